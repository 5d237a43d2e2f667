#pragma once
// Searching one folder for the names that match a wildcard pattern, and the status of one path,
// in the form the program's listings use (name, size, attribute bits, times in seconds since 1970).
//
// Wildcards: '*' matches any run of characters, '?' exactly one, and "*.*" every name (with or
// without a dot). Letters compare without regard to ASCII case. Entries come in directory order.
// A FolderSearch belongs to one thread at a time; separate searches may run on any threads.
#include "script/ScriptApi.h"

#include <cstdint>
#include <string>

// Attribute bits of a listed entry.
enum : uint32_t {
    kFileAttrReadOnly = 0x01,  // the owner may not write it
    kFileAttrHidden = 0x02,    // its name begins with '.' ("." and ".." excepted)
    kFileAttrSystem = 0x04,    // never set here
    kFileAttrDirectory = 0x10, // a folder (a link to a folder included)
    kFileAttrArchive = 0x20,   // never set here
};

struct FolderEntry {
    std::string name;
    uint64_t size = 0;       // bytes of a file; 0 for a folder
    uint32_t attributes = 0; // kFileAttr… bits
    int64_t createTime = -1; // birth time, -1 when the file system does not keep one
    int64_t accessTime = 0;
    int64_t writeTime = 0;

    bool IsDir() const { return attributes & kFileAttrDirectory; }
    bool IsHidden() const { return attributes & kFileAttrHidden; }
    bool IsReadOnly() const { return attributes & kFileAttrReadOnly; }
    bool IsSystem() const { return attributes & kFileAttrSystem; }
    bool IsArchive() const { return attributes & kFileAttrArchive; }
};

// True when the name matches the wildcard pattern (rules above).
ORVEL_API bool MatchWildcard(const char* pattern, const char* name);

// Status of one file or folder; the path (internal or native) is resolved case-insensitively and
// `entry.name` receives the name as it is on disk. False when it does not exist.
ORVEL_API bool QueryFileEntry(const char* path, FolderEntry& entry);

class ORVEL_API FolderSearch {
public:
    FolderSearch() = default;
    ~FolderSearch() { Close(); }
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    // Starts a search: `pattern` is a folder and a name with wildcards ("\shots\*.dpx"; a name
    // without a folder searches the current folder). The folder is resolved case-insensitively.
    // Gives the first match; false when the folder cannot be read or nothing matches. Like the
    // system's own listing, "." and ".." are reported when the pattern matches them: callers that
    // do not want them skip them. A name without wildcards finds at most that one entry.
    bool First(const char* pattern, FolderEntry& entry);
    // The next match; false at the end.
    bool Next(FolderEntry& entry);
    // Ends the search (also done by First, at the end and by the destructor).
    void Close();

private:
    void* m_Dir = nullptr; // the open folder stream (DIR*)
    std::string m_Name;    // the name part of the pattern
};
