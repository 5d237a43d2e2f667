#!/usr/bin/env bash
# Fails when the program's sources use a path-map prefix ("Scripts:FarmOpenManager.lua",
# "Projects:") that the list of the program's prefixes in app/tests/AppPathMapTest.cpp lacks,
# naming the prefix and the line that uses it. That test expands one path of each listed prefix under
# the default profile: a prefix that slips past the list is a path that may not expand.
# A path literal is a string literal that starts with a capitalised word and a colon and holds no
# blank ("Profile:UserBar.cfg", "Media:"); letter case does not count, as the maps ignore it. A
# single letter is a drive or a label ("C:", "R:"), no prefix.
# Not prefixes of the default profile: "Comp:", the folder of a comp (each comp adds its own map),
# and the bare labels of the user interface and of /proc listed below.
#   bash setup/check_path_prefixes.sh [source-root]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sources.sh"
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$ROOT"

LIST="app/tests/AppPathMapTest.cpp"
NOT_PREFIXES="comp: aspect: bl: br: colorspace: commitlimit: lut: max: memavailable: memtotal: min: opacity:
resolution: rsp: size: skin: speed: spp: tl: tr: type: vmdata: vmhwm: vmpeak: vmrss: vmsize:"

# The listed prefixes: the literals between the list's two marker lines.
listed="$(sed -n '/begin: path prefixes of the program/,/end: path prefixes of the program/p' "$LIST" |
    grep -oE '"[A-Za-z][A-Za-z0-9]*:' | tr -d '"' | tr 'A-Z' 'a-z' | sort -u)"
if [ -z "$listed" ]; then
    echo "ERROR: no list of path prefixes between the marker lines in $LIST"
    exit 1
fi

# Each path literal of the program (tests and the fuzz harnesses' made-up inputs left out),
# comments left out.
list_sources | grep -Ev '(^|/)(tests|apptests)/|^fuzz/' | xargs awk -v listed="$listed" -v skipped="$NOT_PREFIXES" -v list="$LIST" '
BEGIN {
    n = split(listed, a, "\n"); for (i = 1; i <= n; i++) known[a[i]] = 1
    n = split(skipped, a, /[ \n]+/); for (i = 1; i <= n; i++) if (a[i] != "") known[a[i]] = 1
}
{
    line = $0
    sub(/^[ \t]*\/\/.*/, "", line)
    sub(/[ \t]\/\/[ \t].*$/, "", line)
    while (match(line, /"[A-Z][A-Za-z0-9]+:([^ ":][^ "]*)?"/)) {
        literal = substr(line, RSTART + 1, RLENGTH - 2)
        line = substr(line, RSTART + RLENGTH)
        prefix = tolower(substr(literal, 1, index(literal, ":")))
        if ((prefix in known) || (prefix in told)) continue
        printf "ERROR: %s:%d uses the path prefix \"%s\", which the list of the program'"'"'s prefixes in %s lacks\n",
            FILENAME, FNR, prefix, list
        told[prefix] = 1
        failed = 1
    }
}
END { exit failed ? 1 : 0 }
'
