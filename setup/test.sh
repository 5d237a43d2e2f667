#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first the normal build
# (display tests under Xvfb), then the scripting library's tests under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ROOT/setup/deps.sh"

configure_and_build "$ROOT/build"
(cd "$ROOT/build" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$JOBS")

configure_and_build "$ROOT/build-asan" -DPALLEX_SANITIZE=ON -DPALLEX_LIBRARY_ONLY=ON
(cd "$ROOT/build-asan" && ctest --output-on-failure -j "$JOBS" -L script)
