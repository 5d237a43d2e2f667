#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program with the given arguments (it needs
# an X display: without one, run this under `xvfb-run -a`). With "--lua" first, the rest is a Lua
# file and its arguments for the stand-alone runner, whose exit status is the script's result.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ROOT/setup/deps.sh"
configure_and_build "$ROOT/build"
if [ "${1:-}" = "--lua" ]; then
    shift
    exec "$ROOT/build/bin/orvelLua" "$@"
fi
exec "$ROOT/build/bin/Pallex" "$@"
