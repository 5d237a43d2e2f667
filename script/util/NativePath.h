#pragma once
// The one boundary between the program's internal paths (backslash separators, "Name:" path-map
// prefixes) and the file system's native paths ('/' separators).
//
// `NativePath` and `InternalPath` are pure text conversions. The resolution functions below make
// the native file system look case-insensitive, as the program assumes: status queries and opens
// use `ResolveExistingPath`, creates use `ResolveCreatePath`. All functions may be called from any
// thread.
#include "script/ScriptApi.h"

#include <string>

// Either separator: internal paths use backslashes, but '/' from the system is taken as well.
inline bool IsPathSeparator(char c) {
    return c == '\\' || c == '/';
}

// Backslashes become '/'. Nothing else changes.
ORVEL_API std::string NativePath(const char* internalPath);
// '/' becomes a backslash. For what comes in from the system (command line, listings, requesters).
ORVEL_API std::string InternalPath(const char* nativePath);

// True when the path is relative and its first component holds ':': an unexpanded path-map
// prefix ("Comp:shots\a.exr"), which must never reach the file system.
ORVEL_API bool IsUnexpandedPrefix(const char* path);

// Resolves an existing file or folder. The path (internal or native form) is tried exactly first;
// when that fails, every missing component is looked up case-insensitively (ASCII letters only)
// in its folder. Of several names that differ only in case the byte-wise smallest is taken, so the
// choice never depends on directory order. On success `resolved` receives the native path (a
// trailing separator kept) and the result is true; a missing path gives false. A refused path
// (see `IsUnexpandedPrefix`) gives false and an error line.
ORVEL_API bool ResolveExistingPath(const char* path, std::string& resolved);

// Resolves the path of a file or folder about to be created: the existing leading folders are
// resolved as above, the rest (the last name at least) is kept exactly as given. False only for
// an empty or refused path.
ORVEL_API bool ResolveCreatePath(const char* path, std::string& resolved);

// Drops every cached folder index. Indexes are rebuilt on demand and are also dropped on their own
// when their folder changes; this is for tests and for callers that want memory back.
ORVEL_API void ForgetFolderIndexes();
