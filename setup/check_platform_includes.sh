#!/usr/bin/env bash
# Fails when a source file outside the list below includes an SDL, X11, GTK or GLX header: the
# program reaches those through platform/ (and the OpenGL device through its GL contexts), so
# that a port touches one folder.
#   bash setup/check_platform_includes.sh [source-root]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sources.sh"
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$ROOT"

# The folders (ending in /) and files that may include them.
ALLOWED=(
    platform/                     # the platform stand-ins: windows, input, audio, splash, requesters
    RenderDevices/RDevice_OpenGL/ # the OpenGL device: its contexts on SDL2 and GLX
    script/util/AssertHelper.cpp  # orvelAssert, the assertion dialog program, on its own X connection
    engine/tests/SceneTest.cpp    # reads the drawn window back from the X server
    script/testing/ScreenPicture.cpp # the display tests' read-back from the X server
    script/testing/FileDropEvents.cpp # the display tests' file drops, queued as the window system's events
    script/testing/XdndDrop.cpp   # the display tests' drops from outside the process, on an X connection of their own
)
HEADERS='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL[^/>"]*\.h|SDL2/|X11/|gtk/|gdk/|gdkx\.h|glib\.h|GL/glx)'

allowed() {
    local entry
    for entry in "${ALLOWED[@]}"; do
        if [[ "$entry" == */ ]]; then
            [[ "$1" == "$entry"* ]] && return 0
        else
            [[ "$1" == "$entry" ]] && return 0
        fi
    done
    return 1
}

failed=0
checked=()
while IFS= read -r file; do
    [[ -f "$file" ]] && ! allowed "$file" && checked+=("$file")
done < <(list_sources | sort -u)
while IFS= read -r hit; do
    echo "ERROR: $hit: SDL, X11, GTK and GLX headers belong in platform/ (see setup/check_platform_includes.sh)"
    failed=1
done < <(printf '%s\0' "${checked[@]}" | xargs -0 grep -nHE "$HEADERS" | sed -E 's/^([^:]+:[0-9]+):[[:space:]]*/\1: /' || true)

if [[ $failed -ne 0 ]]; then
    echo "Files that may include them:"
    printf '    %s\n' "${ALLOWED[@]}"
fi
exit $failed
