#!/usr/bin/env bash
# The program must not link the Python runtime: no undefined Python symbol in the bridge's
# objects (every entry point is resolved by name at run time), and no libpython among the
# program's needed libraries.
#   bash check_unlinked.sh <bridge archive> <program>...
set -euo pipefail
found=$(nm -u "$1" | awk '$1 == "U" {print $2}' | grep -E '^_?Py' || true)
if [[ -n "$found" ]]; then
    echo "ERROR: the bridge refers to Python symbols directly:"
    echo "$found"
    exit 1
fi
for program in "${@:2}"; do
    if readelf -d "$program" | grep NEEDED | grep -i python; then
        echo "ERROR: $program links the Python runtime"
        exit 1
    fi
done
echo "the bridge resolves the runtime by name only"
