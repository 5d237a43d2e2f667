# Sourced by the setup scripts: build folders and compiler cache settings.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"
# A fresh clone elsewhere on this machine reuses the developer's compiler cache.
export CCACHE_BASEDIR="$(dirname "$ROOT")"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export LIBGL_ALWAYS_SOFTWARE=1
# The sanitizer builds: a failed allocation returns null as it does without the sanitizer (the
# bounds tests ask for impossible sizes on purpose), and the leak checker skips what system
# libraries keep until exit (setup/lsan.supp says which and why). The sanitizer does not follow
# the thread-local blocks of libraries opened at run time (the OpenGL driver, Python): its guess of
# such a block's bounds reads a heap block that happens to lie 16 bytes past a page boundary as
# glibc's own header, and the leak check's tracer then crashes scanning a made-up range. Our own
# thread-local data sits in the program's static block, which the check still scans.
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1:intercept_tls_get_addr=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/setup/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-allocator_may_return_null=1}"
# Tests never wait on the assertion question: it answers Skip unless a test asks otherwise.
export KESTRUN_ASSERT_ANSWER="${KESTRUN_ASSERT_ANSWER:-skip}"

# configure_and_build <build-folder> [cmake options...]
# Quiet: the output goes to <build-folder>/build.log and is shown, without the progress lines,
# only when the configuration or the build fails.
# Ninja schedules the many small link and compile steps better than Make; a folder that an older
# checkout configured for Make is configured afresh.
configure_and_build() {
    local dir="$1"; shift
    mkdir -p "$dir"
    local log="$dir/build.log"
    if [ -f "$dir/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
        rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
    fi
    if ! { cmake -G Ninja -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" &&
           cmake --build "$dir" -j "$JOBS"; } >"$log" 2>&1; then
        grep -vE '^\[ *[0-9]+%\] (Building|Built target|Linking|Generating|Scanning)|^\[[0-9]+/[0-9]+\] |^-- ' "$log" >&2 || true
        echo "ERROR: the build in $dir failed; the whole output is in $log" >&2
        return 1
    fi
}

# with_test_displays <count> <command...>
# Starts <count> X servers (Xvfb, 1280x1024x24), runs the command with DISPLAY set to the first and
# PALLEX_RESOURCE_SPEC naming a CTest resource file that lists them all (the resource "x_display",
# one slot each: a display test has a server to itself), then stops the servers. Each server picks
# a free display number itself (-displayfd). -noreset: by default a server resets whenever its last
# client leaves, and a test connecting during the reset finds no display. No key repeats by itself
# (-ardelay): on a loaded machine a synthetic key can stay down past the repeat delay between its
# press and its release, and a typed word then holds a doubled letter.
with_test_displays() {
    local count="$1"; shift
    local dir pids=() numbers=() i number status=0
    dir="$(mktemp -d)"
    for ((i = 0; i < count; i++)); do
        Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp -ardelay 3600000 -arinterval 3600000 3>"$dir/display$i" \
            >"$dir/xvfb$i.log" 2>&1 &
        pids+=($!)
    done
    for ((i = 0; i < count; i++)); do
        number=""
        for _ in $(seq 300); do
            number="$(tr -dc 0-9 <"$dir/display$i")"
            [ -n "$number" ] && break
            kill -0 "${pids[$i]}" 2>/dev/null || break
            sleep 0.1
        done
        if [ -z "$number" ]; then
            echo "ERROR: Xvfb did not start" >&2
            cat "$dir/xvfb$i.log" >&2
            kill "${pids[@]}" 2>/dev/null || true
            rm -rf "$dir"
            return 1
        fi
        numbers+=("$number")
    done
    {
        printf '{"version": {"major": 1, "minor": 0}, "local": [{"x_display": ['
        for ((i = 0; i < count; i++)); do
            [ "$i" -gt 0 ] && printf ', '
            printf '{"id": "%s", "slots": 1}' "${numbers[$i]}"
        done
        printf ']}]}\n'
    } >"$dir/resources.json"
    # The test servers have no session bus. Left unset, libdbus tries to start one for each program
    # that opens a window and, failing, leaves a read buffer behind, which the sanitizer build's
    # leak check then had to look up in the debug information at every display test's exit.
    DISPLAY=":${numbers[0]}" PALLEX_RESOURCE_SPEC="$dir/resources.json" DBUS_SESSION_BUS_ADDRESS="disabled:" \
        "$@" || status=$?
    kill "${pids[@]}" 2>/dev/null || true
    wait "${pids[@]}" 2>/dev/null || true
    rm -rf "$dir"
    return "$status"
}
