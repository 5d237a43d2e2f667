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
# libraries keep until exit (setup/lsan.supp says which and why).
export ASAN_OPTIONS="${ASAN_OPTIONS:-allocator_may_return_null=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/setup/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-allocator_may_return_null=1}"
# Tests never wait on the assertion question: it answers Skip unless a test asks otherwise.
export KESTRUN_ASSERT_ANSWER="${KESTRUN_ASSERT_ANSWER:-skip}"

# configure_and_build <build-folder> [cmake options...]
# Quiet: the output goes to <build-folder>/build.log and is shown, without the progress lines,
# only when the configuration or the build fails.
configure_and_build() {
    local dir="$1"; shift
    mkdir -p "$dir"
    local log="$dir/build.log"
    if ! { cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" &&
           cmake --build "$dir" -j "$JOBS"; } >"$log" 2>&1; then
        grep -vE '^\[ *[0-9]+%\] (Building|Built target|Linking|Generating|Scanning)|^-- ' "$log" >&2 || true
        echo "ERROR: the build in $dir failed; the whole output is in $log" >&2
        return 1
    fi
}
