#!/usr/bin/env bash
# The README's main command, checked on the display this runs on (setup/test.sh starts it under
# xvfb-run after the tests): `bash setup/run.sh` shows the main window and ends with status 0 on
# Ctrl+Q within 60 s, and `bash setup/run.sh --lua` of a script returning 3 ends with status 3.
# Data, profile and script-server folders are temporary.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/sockets"
export PALLEX_ALLDATA_DIR="$work/data" PALLEX_PROFILE_DIR="$work/profiles"
export ORVELSCRIPT_SOCKET_DIR="$work/sockets" ORVELSCRIPT_PORT="$((20000 + RANDOM % 20000))"

bash "$ROOT/setup/run.sh" >"$work/pallex.log" 2>&1 &
pid=$!
# run.sh ends in exec, so the program keeps the pid of the shell that started it.
window="$(timeout 300 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1 || true)"
if [ -z "$window" ]; then
    echo "ERROR: setup/run.sh showed no window" >&2
    cat "$work/pallex.log" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
fi
xdotool windowfocus --sync "$window"
# Held as a user holds them: the main loop polls the key while Ctrl is down.
xdotool keydown ctrl+q
status=""
for _ in $(seq 600); do
    if ! kill -0 "$pid" 2>/dev/null; then
        status=0
        wait "$pid" || status=$?
        break
    fi
    sleep 0.1
done
xdotool keyup ctrl+q || true
if [ "$status" != 0 ]; then
    echo "ERROR: Ctrl+Q did not end setup/run.sh with status 0 within 60 s (status '${status:-running}')" >&2
    cat "$work/pallex.log" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
fi

echo 'return 3' >"$work/three.lua"
status=0
bash "$ROOT/setup/run.sh" --lua "$work/three.lua" >"$work/lua.log" 2>&1 || status=$?
if [ "$status" != 3 ]; then
    echo "ERROR: setup/run.sh --lua of a script returning 3 ended with $status" >&2
    cat "$work/lua.log" >&2
    exit 1
fi
echo "setup/run.sh: the main window ends on Ctrl+Q, and a Lua script's result is the exit status"
