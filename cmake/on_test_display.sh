#!/usr/bin/env bash
# Runs one display test on an X server of its own: windows, focus, the clipboard and synthetic
# input of one test never meet another's. setup/test.sh starts several X servers and hands CTest a
# resource file naming them; CTest then gives each display test one server (the environment
# variable CTEST_RESOURCE_GROUP_0_X_DISPLAY holds "id:<display number>,slots:1"). A plain
# `ctest -j` without that file runs display tests on $DISPLAY, one at a time, under a lock in the
# build folder. The test list (--gtest_list_tests) needs no display and takes no lock.
# Usage: on_test_display.sh <lock folder> <test program> [arguments...]
set -euo pipefail
lock_dir="$1"
shift
for arg in "$@"; do
    [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done
if [ -n "${CTEST_RESOURCE_GROUP_COUNT:-}" ]; then
    given="${CTEST_RESOURCE_GROUP_0_X_DISPLAY:?no X display given to this test}"
    number="${given#id:}"
    number="${number%%,*}"
    export DISPLAY=":$number"
    exec "$@"
fi
mkdir -p "$lock_dir"
name="${DISPLAY:-none}"
exec 9>"$lock_dir/display-${name//[^A-Za-z0-9]/_}.lock"
flock 9
"$@"
