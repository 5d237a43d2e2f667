#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: first the normal build, then
# the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer (display tests under
# Xvfb both times; the source-layout checks only once). At its end, and when a phase fails, it
# prints each phase's wall time and the CPU time its commands took.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

# Display tests each take an X server of their own for the time they run; four servers let them
# run beside each other as the other tests do, on any number of CPUs. They wait for windows, frames
# and processes much of their time and make up about half of the suite: on 2 CPUs, with two servers
# and three jobs, they ran two at a time and left the CPUs idle (the sanitizer tests took 1,654 s
# there against 1,161 s with four servers and four jobs, on the same loaded machine). At least two:
# orvel/tests/DefaultSkinTest.cpp is built into two display programs, and CTest gives its case,
# listed twice under one name, both programs' requests (two servers).
DISPLAYS=4

phase_lines=()
phase_name=""
phase_start=0
phase_cpu=0
# cpu_now: the CPU time (user + system, in hundredths of a second) of every finished child of this
# shell, from the second line of the `times` builtin, which must run in this shell, not in a subshell.
cpu_file="$(mktemp)"
children_cpu() {
    times >"$cpu_file"
    cpu_now=$(awk 'function secs(t,  m) { m = t; sub(/m.*/, "", m); sub(/^[0-9]+m/, "", t); sub(/s$/, "", t); return m * 60 + t }
        NR == 2 { printf "%d\n", (secs($1) + secs($2)) * 100 }' "$cpu_file")
}
begin_phase() {
    phase_name="$1"
    phase_start=$SECONDS
    children_cpu
    phase_cpu=$cpu_now
}
end_phase() {
    children_cpu
    local cpu=$((cpu_now - phase_cpu))
    phase_lines+=("$(printf '%-18s %5d s wall %7d s CPU%s' "$phase_name" $((SECONDS - phase_start)) $((cpu / 100)) "${1:-}")")
    phase_name=""
}
# The sanitizer build's process group while it runs beside the tests (see below).
asan_pid=""
stop_asan_build() {
    [ -n "$asan_pid" ] && kill -- "-$asan_pid" 2>/dev/null
    asan_pid=""
    return 0
}
# free_space: the space left for the builds and for the tests' temporary files (the tests write
# media of several hundred megabytes there), as df prints it.
free_space() {
    local tmp="${TMPDIR:-/tmp}"
    printf 'builds %s, temporary files (%s) %s' "$(df -h --output=avail "$ROOT" | tail -1 | tr -d ' ')" \
        "$tmp" "$(df -h --output=avail "$tmp" | tail -1 | tr -d ' ')"
}
space_at_start="$(free_space)"
print_phases() {
    local status=$?
    stop_asan_build
    [ -n "$phase_name" ] && end_phase "  (failed)"
    echo "Phases (wall time, CPU time of their commands; $(nproc) CPUs, $DISPLAYS X servers):"
    printf '  %s\n' "${phase_lines[@]}"
    echo "  total              $SECONDS s wall"
    echo "Free disk space at the start: $space_at_start; at the end: $(free_space)"
    rm -f "$cpu_file"
    return "$status"
}
trap print_phases EXIT
# Stopped from outside, it still ends the sanitizer build that runs beside the tests.
trap 'exit 143' TERM
trap 'exit 130' INT

# time_scale <factor of the pass>: the factor by which the tests' waits and CTest's time limits
# stretch (script/testing/WaitFor.h, cmake/PallexTimeScale.cmake), read by the tests from
# PALLEX_TEST_TIME_SCALE: the caller's own value (1 unless set) times the pass's factor, times the
# machine's 1-minute load per CPU when that is above one (other developers' builds and tests
# share the CPUs), at most 1000. A limit only bounds the wait for an event that is due, so a
# larger one costs nothing while the tests pass.
time_scale() {
    awk -v base="${PALLEX_TEST_TIME_SCALE:-1}" -v pass="$1" -v cpus="$(nproc)" '{
        if (base + 0 < 1) base = 1
        perCpu = $1 / cpus
        scale = base * pass * (perCpu > 1 ? perCpu : 1)
        printf "%.2f\n", (scale > 1000 ? 1000 : scale)
    }' /proc/loadavg
}

# The tests wait about half of their time (for processes, servers, windows and sockets): one job
# more than the CPUs keeps the CPUs busy, and at least as many jobs as X servers.
TEST_JOBS=$((JOBS + 1 > DISPLAYS ? JOBS + 1 : DISPLAYS))
run_tests() {
    local dir="$1"; shift
    local status=0
    (cd "$dir" && with_test_displays "$DISPLAYS" bash -c \
        'ctest --output-on-failure -j "$0" --resource-spec-file "$PALLEX_RESOURCE_SPEC" "$@"' "$TEST_JOBS" "$@") ||
        status=$?
    [ "$status" -eq 0 ] || print_failures "$dir/Testing/Temporary/LastTest.log"
    return "$status"
}
# A failed test's output is printed where it ran, in the middle of thousands of lines: print the
# lines that tell why (failed checks, sanitizer and abort reports) and the end of its output again
# below the summary, at most 30 lines for each of the first four failed tests.
print_failures() {
    [ -f "$1" ] || return 0
    awk '
        / Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); n = 0; inside = 0; next }
        /^Output:$/ { inside = 1; next }
        /^<end of output>$/ { inside = 0; next }
        inside && !(n == 0 && /^-+$/) { lines[n++] = $0; next }
        /^Test Failed\.|^Test Fail/ {
            if (++failed > 4) next
            print "---- output of the failed test " name
            shown = 0
            for (i = 0; i < n && shown < 18; i++)
                if (lines[i] ~ /Failure|Expected|Which is|Value of|Actual|ERROR|Sanitizer|FATAL|Aborted|Tracer|runtime error/) {
                    print "  " substr(lines[i], 1, 200); shown++
                }
            print "  ... its last lines:"
            for (i = (n > 12 ? n - 12 : 0); i < n; i++) print "  " substr(lines[i], 1, 200)
        }' "$1"
}

begin_phase "deps check"
bash "$ROOT/setup/deps.sh"
end_phase

begin_phase "normal build"
configure_and_build "$ROOT/build"
end_phase

# The sanitizer build starts beside the normal tests: they wait for processes, windows and sockets
# about half of their time, and the build, at the lowest priority, takes only the CPU time that
# they leave. It runs in a process group of its own, which a failed phase ends whole: the background
# job's process leads no group, so setsid makes the new session and group in place, with its pid.
asan_start=$SECONDS
setsid nice -n 19 bash -c 'source "$0/setup/env.sh" && configure_and_build "$0/build-asan" -DPALLEX_SANITIZE=ON -DPALLEX_LIBRARY_ONLY=OFF -DPALLEX_TEST_SUITES=ON' \
    "$ROOT" </dev/null &
asan_pid=$!

begin_phase "normal tests"
scale="$(time_scale 1)"
echo "Test time scale: $scale (load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) CPUs)"
PALLEX_TEST_TIME_SCALE="$scale" run_tests "$ROOT/build"
end_phase "  (time scale $scale)"

begin_phase "sanitizer build"
status=0
wait "$asan_pid" || status=$?
asan_pid=""
[ "$status" -eq 0 ] || exit "$status"
end_phase "  ($((SECONDS - asan_start)) s since it began beside the normal tests)"

begin_phase "sanitizer tests"
# The pass's own jobs, each several times slower and the helper programs they start as well, load
# the machine more than the normal pass: its waits stretch twice as far again (beside the factor
# of 4 that the sanitizer builds' waits take by themselves).
scale="$(time_scale 2)"
echo "Test time scale: $scale (load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) CPUs)"
# llvmpipe draws on the calling thread here, and Mesa keeps no shader cache on disk (whose writer
# is a thread of its own): LeakSanitizer's tracer, which stops every thread at a test's exit,
# crashed on the driver's worker threads in some display tests every time (the run checked
# nothing). The pictures are the same either way.
PALLEX_TEST_TIME_SCALE="$scale" LP_NUM_THREADS=0 MESA_SHADER_CACHE_DISABLE=true run_tests "$ROOT/build-asan" -LE layout
end_phase "  (time scale $scale)"
# This pass runs a test suite per process: a case that skipped shows only in its suite's output.
grep -h '^\[  SKIPPED \] [A-Za-z_]' "$ROOT/build-asan/Testing/Temporary/LastTest.log" 2>/dev/null |
    sort -u | sed 's/^\[  SKIPPED \] /skipped in the sanitizer pass: /' || true

# The README's main command, after the tests so that nothing rebuilds under a running test.
begin_phase "run check"
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$ROOT/setup/check_run.sh"
end_phase
