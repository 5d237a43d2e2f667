#!/usr/bin/env bash
# Fails when a folder that holds sources has no row in the "Map of the source tree" table of
# README.md, naming the folder. A row names its folder in the first column ("`views/cut/`").
# Test folders ("tests/", "apptests/" and the folders under them) need no row of their own: their
# programs are listed in the row of the folder they test.
#   bash setup/check_source_map.sh [source-root]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sources.sh"
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$ROOT"

list_sources | sed -n 's#/[^/]*$#/#p' | grep -Ev '(^|/)(tests|apptests)/' | sort -u | awk -v readme="$ROOT/README.md" '
BEGIN {
    inside = 0
    while ((getline line < readme) > 0) {
        if (line ~ /^## Map of the source tree/) { inside = 1; continue }
        if (inside && line ~ /^## /) break
        if (!inside || line !~ /^\|/) continue
        cell = line
        sub(/^\|/, "", cell)
        sub(/\|.*$/, "", cell)
        while (match(cell, /`[^`]+`/)) {
            mapped[substr(cell, RSTART + 1, RLENGTH - 2)] = 1
            cell = substr(cell, RSTART + RLENGTH)
        }
        rows++
    }
    close(readme)
    if (rows == 0) { print "ERROR: no map of the source tree in " readme; failed = 1; exit 1 }
}
!($0 in mapped) {
    printf "ERROR: %s holds sources but has no row in the map of the source tree in README.md\n", $0
    failed = 1
}
END { exit failed ? 1 : 0 }
'
