#!/usr/bin/env bash
# Fails when a source file includes a file of a folder that stands higher in the library layers,
# or when a source file lies in no folder of the layer table. The table is the comment in the
# top-level CMakeLists.txt between "Library layers, bottom to top" and "End of the layer table";
# a file belongs to the longest folder of the table that starts its path. Includes without a
# folder ("Local.h") stay in the file's own folder; includes of no table folder (system and
# package headers) are not checked.
#   bash setup/check_layers.sh [source-root]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sources.sh"
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$ROOT"

list_sources | sort -u | awk -v root="$ROOT" '
function folder_of(path,    i, best) {
    best = ""
    for (i = 1; i <= n; i++)
        if (index(path, folder[i]) == 1 && length(folder[i]) > length(best)) best = folder[i]
    return best
}
function dirname(path) { return path ~ /\// ? substr(path, 1, match(path, /\/[^\/]*$/)) : "" }
# "a/b/../c" -> "a/c"
function normal(path,    parts, count, out, k, top, stack) {
    count = split(path, parts, "/")
    top = 0
    for (k = 1; k <= count; k++) {
        if (parts[k] == "." || parts[k] == "") continue
        if (parts[k] == ".." && top > 0) { top--; continue }
        stack[++top] = parts[k]
    }
    out = ""
    for (k = 1; k <= top; k++) out = out (k > 1 ? "/" : "") stack[k]
    return out
}
function exists(path,    line) {
    if ((getline line < path) >= 0) { close(path); return 1 }
    return 0
}
BEGIN {
    table = root "/CMakeLists.txt"
    inside = 0
    while ((getline line < table) > 0) {
        if (line ~ /Library layers, bottom to top/) { inside = 1; continue }
        if (line ~ /End of the layer table/) break
        if (inside && match(line, /^#[ \t]+[A-Za-z0-9_.\/-]+\/[ \t]/)) {
            entry = line
            sub(/^#[ \t]+/, "", entry)
            sub(/[ \t].*$/, "", entry)
            folder[++n] = entry
            rank[entry] = n
        }
    }
    close(table)
    if (n == 0) { print "ERROR: no layer table in " table; failed = 1; exit 1 }
}
{
    file = $0
    if (!exists(root "/" file)) next
    own = folder_of(file)
    if (own == "") {
        printf "ERROR: %s lies in no folder of the layer table in CMakeLists.txt\n", file
        failed = 1
        next
    }
    lineNo = 0
    while ((getline text < (root "/" file)) > 0) {
        lineNo++
        if (text !~ /^[ \t]*#[ \t]*include[ \t]*"/) continue
        target = text
        sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", target)
        sub(/".*$/, "", target)
        if (target !~ /\//) continue
        if (target ~ /^\.\.?\//) target = normal(dirname(file) target)
        else if (!exists(root "/" target) && exists(root "/" dirname(file) target)) target = normal(dirname(file) target)
        other = folder_of(target)
        if (other == "" || rank[other] <= rank[own]) continue
        printf "ERROR: %s:%d includes %s, but %s stands above %s in the layer table of CMakeLists.txt\n", file, lineNo, target, other, own
        failed = 1
    }
    close(root "/" file)
}
END { exit failed ? 1 : 0 }
'
