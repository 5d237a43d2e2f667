#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program's main job. Until the main program
# exists: with a Lua file as argument it runs that script with the stand-alone runner (its exit
# status is the script's result), without arguments the demo of the scripting library.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ROOT/setup/deps.sh"
configure_and_build "$ROOT/build"
if [ $# -gt 0 ]; then
    exec "$ROOT/build/bin/orvelLua" "$@"
fi
exec "$ROOT/build/bin/pallex_demo"
