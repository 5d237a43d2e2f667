# Sourced by the source checks: list_sources prints the C and C++ source files of the tree, one a
# line, relative to the current folder (the source root): tracked and new files of a git
# checkout, or every such file outside the build folders where there is none.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    list_sources() { git ls-files --cached --others --exclude-standard -- '*.h' '*.hpp' '*.c' '*.cpp'; }
else
    list_sources() { find . -path ./build\* -prune -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.c' -o -name '*.cpp' \) -print | sed 's#^\./##'; }
fi
