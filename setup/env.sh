# Sourced by the setup scripts: build folders and compiler cache settings.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"
# A fresh clone elsewhere on this machine reuses the developer's compiler cache.
export CCACHE_BASEDIR="$(dirname "$ROOT")"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
export LIBGL_ALWAYS_SOFTWARE=1
# Tests never wait on the assertion question: it answers Skip unless a test asks otherwise.
export KESTRUN_ASSERT_ANSWER="${KESTRUN_ASSERT_ANSWER:-skip}"

# configure_and_build <build-folder> [cmake options...]
configure_and_build() {
    local dir="$1"; shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}
