#pragma once
// Path maps: a ScriptVal table whose keys are from-prefixes ("Profile:") and whose string values
// are to-prefixes (one folder or a semicolon list). Entries are applied in the table's key order.
//
// Prefix test: a from-prefix matches a text when the text starts with it, ASCII case ignored and
// '\' and '/' counted as equal; plain text, not folder-aware; an empty prefix matches every text.
// Join rule: the replacement and the rest after the prefix are joined with exactly one separator
// (a replacement ending in a separator drops a separator that starts the rest; otherwise a
// backslash is put between them unless the rest starts with a separator). An empty replacement
// leaves the rest as it stands.
//
// Writable texts are changed in place within `size` bytes; a result that does not fit is refused
// (false or 0) and leaves the text unchanged. KsPath::Map and KsPath::ReverseMap are the path
// forms of these operations.
#include "script/ScriptApi.h"
#include "script/util/KsPath.h"

class ScriptVal;

// Replaces a leading from-prefix of the text by the single to-prefix.
ORVEL_API bool _ReplacePath(char* path, const char* from, const char* to, int size = KsPath::k_MaxPath);
// Replaces the prefix in every segment that starts with it by each folder of the to-list; false
// (path unchanged) when no segment matched or the to-list gives no folder.
ORVEL_API bool ReplacePath(KsPath& path, const char* from, const char* to);
// One mapping pass over a path or semicolon list, written back (normalised, with the fit rule of
// KsPath::GetAllSegments) even when nothing matched. The number of replacements.
ORVEL_API int MapPath(char* path, const ScriptVal& map, int size);
// Replaces the longest mapped folder that starts the text by its from-prefix. The length of the
// replaced folder, 0 when nothing was replaced.
ORVEL_API int ReverseMapPath(char* path, const ScriptVal& map, int size = KsPath::k_MaxPath);
