#pragma once
// The canonical form of an internal path: "." elements dropped, each ".." removes the element
// before it. A pure text operation: it never looks at the file system and never follows links.
// The root ("\", a "\\server\share\" network root or a "Name:\" prefix) is never removed by "..";
// a relative path keeps the ".." elements that have nothing left to remove. Both separators are
// recognised and kept as written; a closing separator stays when the input had one.
#include "script/ScriptApi.h"

#include <string>

ORVEL_API std::string CanonicalPath(const char* path);
