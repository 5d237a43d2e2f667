#pragma once
// DirScanner walks the folders that a path text names (path-map prefixes and semicolon lists
// allowed; a prefix that maps to several folders is walked in each), optionally into their
// subfolders, and reports every file and every folder it visits to callbacks:
//   begin of a folder, its files, end of that folder, then its subfolders in turn (depth first).
// Folder texts end with a backslash. A recursive walk never enters a folder that is already on
// the way down to it (a link back to a parent), so it always ends.
//
// A scanner belongs to the thread that runs its scan; callbacks run on that thread. Different
// scanners may run on different threads at once.
#include "script/util/FolderSearch.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class DirScanner {
public:
    // fullName: the folder (with a closing backslash) or the file path; relativeName points into
    // it, past the scanned root. Both are valid only during the call.
    typedef void (*Callback)(const char* fullName, const char* relativeName, void* userData);

    explicit DirScanner(void* userData);
    ~DirScanner();
    DirScanner(const DirScanner&) = delete;
    DirScanner& operator=(const DirScanner&) = delete;

    // Null for any report that is not wanted.
    void SetCallbacks(Callback onFile, Callback onFolderBegin, Callback onFolderEnd);
    // Walks every folder the text names, after mapping it with the application's path maps.
    void Scan(const char* text, bool recursive);
    // Walks one folder (internal or native form) and, when recursive, its subfolders. Relative
    // names are what follows the first strlen(root) characters.
    void ScanFolder(const char* folder, const char* root, bool recursive);

private:
    void Walk(const std::string& folder, size_t rootLength, bool recursive);

    Callback m_OnFile = nullptr;
    Callback m_OnFolderBegin = nullptr;
    Callback m_OnFolderEnd = nullptr;
    void* m_UserData;
    FolderSearch m_Search;                             // one open search at a time
    std::vector<std::pair<uint64_t, uint64_t>> m_Walk; // (device, inode) of the folders being walked
};
