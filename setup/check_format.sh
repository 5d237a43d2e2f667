#!/usr/bin/env bash
# Fails when a C or C++ source file differs from what clang-format makes of it with the
# repository's .clang-format. To mend: clang-format -i <file>.
#   bash setup/check_format.sh [source-root]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/sources.sh"
ROOT="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$ROOT"

files=()
while IFS= read -r file; do
    [[ -f "$file" ]] && files+=("$file")
done < <(list_sources)

report="$(mktemp)"
trap 'rm -f "$report"' EXIT
# One clang-format call per batch of files, the batches side by side, keeps the check short.
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 64 -P "$(nproc)" clang-format --dry-run -Werror 2>"$report"; then
    grep -E '^[^ ].*(error|warning):' "$report" | sed 's/:[0-9]*:[0-9]*: .*//' | sort -u |
        sed 's/^/ERROR: not formatted with .clang-format: /'
    exit 1
fi
echo "${#files[@]} files formatted"
