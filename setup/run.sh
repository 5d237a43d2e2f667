#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program's main job. Until the main program
# exists this runs the demo of the scripting library.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bash "$ROOT/setup/deps.sh"
configure_and_build "$ROOT/build"
exec "$ROOT/build/bin/pallex_demo" "$@"
