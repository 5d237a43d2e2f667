#pragma once
// The naming rules of graphs, nodes and kinds. Names sort with A-Z folded to a-z, bytes compared
// unsigned, so "_" sorts before the letters; node and graph names are identifiers (every byte but
// an ASCII letter or digit becomes "_"); kind names only turn spaces into "_".
#include <string>
#include <string_view>

// Three-way order of two names: the folded difference at the first unequal byte (the end of the
// shorter name counts as byte 0), 0 when equal under the fold.
int GraphNameCompare(std::string_view a, std::string_view b);
// The name as a node or graph name.
std::string GraphIdentifier(std::string_view name);
// The name as a kind name.
std::string GraphKindName(std::string_view kind);
// "%s%d" of base and number.
std::string GraphNumberedName(const std::string& base, size_t number);
