#!/usr/bin/env bash
# Runs one display test on an X server of its own: windows, focus, the clipboard and synthetic
# input of one test never meet another's. setup/test.sh starts several X servers and hands CTest a
# resource file naming them; CTest then gives each display test one server (the environment
# variable CTEST_RESOURCE_GROUP_0_X_DISPLAY holds "id:<display number>,slots:1"). A plain
# `ctest -j` without that file runs display tests on $DISPLAY, one at a time, under a lock in the
# build folder. The test list (--gtest_list_tests) needs no display and takes no lock.
# LeakSanitizer's leak check at the end of a test stops every thread of the program; should its
# tracer itself crash ("LeakSanitizer has encountered a fatal error"; setup/env.sh turns off the
# one known cause), the test has passed and no leak was looked at yet. Such a run
# checked nothing and is run again (twice at most). The same goes for a program that a test starts
# and ends: the process tests show its output when its exit code is not 0; a leak report or any other failure stands.
# Usage: on_test_display.sh <lock folder> <test program> [arguments...]
set -euo pipefail
lock_dir="$1"
run_checked() {
    local output status=0
    output="$(mktemp)"
    "$@" > >(tee "$output") 2>&1 || status=$?
    wait
    local tries=1
    while [ "$status" -ne 0 ] && [ "$tries" -lt 3 ] &&
        grep -q "LeakSanitizer has encountered a fatal error" "$output" &&
        ! grep -q "LeakSanitizer: detected memory leaks" "$output"; do
        echo "on_test_display.sh: the leak checker crashed, not the test: running it once more"
        tries=$((tries + 1))
        status=0
        "$@" > >(tee "$output") 2>&1 || status=$?
        wait
    done
    rm -f "$output"
    return "$status"
}
shift
for arg in "$@"; do
    [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done
if [ -n "${CTEST_RESOURCE_GROUP_COUNT:-}" ]; then
    given="${CTEST_RESOURCE_GROUP_0_X_DISPLAY:?no X display given to this test}"
    number="${given#id:}"
    number="${number%%,*}"
    export DISPLAY=":$number"
    run_checked "$@"
    exit
fi
mkdir -p "$lock_dir"
name="${DISPLAY:-none}"
exec 9>"$lock_dir/display-${name//[^A-Za-z0-9]/_}.lock"
flock 9
run_checked "$@"
