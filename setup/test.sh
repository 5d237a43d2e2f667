#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first the normal build, then
# the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer (display tests under
# Xvfb both times; the source-layout checks only once).
set -euo pipefail
# The X server runs with -noreset: by default it resets whenever its last client leaves, and a
# display test that connects during the reset finds no X display (SDL then quietly falls back to
# its offscreen driver). Display tests run one at a time, so the server is often without clients.
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ROOT/setup/deps.sh"

configure_and_build "$ROOT/build"
(cd "$ROOT/build" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j "$JOBS")

configure_and_build "$ROOT/build-asan" -DPALLEX_SANITIZE=ON -DPALLEX_LIBRARY_ONLY=OFF
(cd "$ROOT/build-asan" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j "$JOBS" -LE layout)

# The README's main command, after the tests so that nothing rebuilds under a running test.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$ROOT/setup/check_run.sh"
