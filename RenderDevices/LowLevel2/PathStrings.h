#pragma once
// Path strings of the file layer: file-name and folder parts, separator clean-up, escaping for
// script text, display forms of long paths, the relative-path test, a case-insensitive prefix
// skip and the comment stripper of configuration text. All are text operations on zero-terminated
// 8-bit strings; apart from the optional path-map expansion none touches the file system.
//
// A separator is '\\' or '/'. New strings come from the C heap: release them with free.
// Any thread may call every function.
#include <cstdint>

// The part after the last '/', '\\' or ':'; the whole path when it has none.
const char* FindFileName(const char* path);
inline char* FindFileName(char* path) {
    return const_cast<char*>(FindFileName(static_cast<const char*>(path)));
}

// The folder part of a path with a closing backslash and '/' turned into '\\'; a path without an
// inner separator comes back as an unchanged copy. Null for null and for texts shorter than 2.
// With mapFirst the path's map prefixes are expanded first.
char* GetFolder(const char* path, bool mapFirst);

// Every '/' becomes '\\', in place.
void ToBackslashes(char* text);
// Of every two adjacent separators the first is dropped, in place: pairs, not runs, collapse.
void CollapseDoubleSeparators(char* text);
// A copy with every backslash doubled. Only for paths; other text going into generated Lua
// source is quoted with LuaQuoteString.
char* EscapeBackslashes(const char* text);
// Appends '\\' unless the text is empty, already ends in a separator, or the buffer of `size`
// bytes has no room (length + 2 >= size).
void AddTrailingBackslash(char* text, uint64_t size);

// "C:\\a\\...\\c\\d.txt": the text up to the second backslash, "...", and the text from the
// last-but-one backslash, for paths of four backslashes or more; otherwise a copy. 0 for null.
int AbbreviatePath(const char* path, char* out, uint64_t size);
// The path with up to `level` middle pieces replaced by one "...\\" (the first three pieces and
// the last always stay). True when something was dropped; out always receives the text.
bool ShortenPath(const char* path, int32_t level, char* out, uint64_t size);

// False for null and for absolute paths: those that begin with a separator, and those longer
// than 2 characters whose second character is ':'. Everything else ("x\\y", "C:") is relative.
bool IsRelativePath(const char* path, bool mapFirst);

// The rest of text after prefix when text begins with it (ASCII case ignored); null otherwise.
const char* SkipPrefixNoCase(const char* text, const char* prefix);

// Replaces *text (a heap string) by a copy without block comments ("/* */", nested, spanning
// lines) and line comments ("//" or "--" to the end of the line), every line closed by a line
// feed. Returns the new length.
int64_t CleanConfigText(char** text);
