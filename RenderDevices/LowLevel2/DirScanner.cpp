/*
 * Turns a path text into folder walks. Scan maps the text and hands its segments to ScanFolder,
 * which resets the chain of folders in m_Walk and starts the recursive Walk. Walk reports a
 * folder, lists it through m_Search, then descends. The whole recursion shares both members, so a
 * callback must not start another scan on the same scanner.
 */
#include "RenderDevices/LowLevel2/DirScanner.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "script/util/KsPath.h"
#include "script/util/NativePath.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

DirScanner::DirScanner(void* userData) : m_UserData(userData) {}

DirScanner::~DirScanner() {
    m_Search.Close();
}

void DirScanner::SetCallbacks(Callback onFile, Callback onFolderBegin, Callback onFolderEnd) {
    m_OnFile = onFile;
    m_OnFolderBegin = onFolderBegin;
    m_OnFolderEnd = onFolderEnd;
}

void DirScanner::Scan(const char* text, bool recursive) {
    KsPath path(text);
    AppMapPath(path);
    for (int i = 1; i <= path.GetNumSegments(); ++i) {
        const char* segment = path.GetSegment(i);
        if (segment) ScanFolder(segment, segment, recursive);
    }
}

void DirScanner::ScanFolder(const char* folder, const char* root, bool recursive) {
    m_Walk.clear();
    Walk(folder ? folder : "", root ? strlen(root) : 0, recursive);
    m_Walk.clear();
}

void DirScanner::Walk(const std::string& folder, size_t rootLength, bool recursive) {
    std::string full = folder;
    if (full.empty() || (full.back() != '/' && full.back() != '\\')) full += '\\';
    // With the root "data\" (5 characters) the file "data\sub\a.txt" gets the relative name
    // "sub\a.txt". The min keeps the pointer inside the text when root is longer than the folder.
    const char* relative = full.c_str() + std::min(rootLength, full.size());

    // A folder already on the way down is a link back up: walking it again would never end.
    std::string resolved;
    struct stat info;
    bool known = ResolveExistingPath(full.c_str(), resolved) && stat(resolved.c_str(), &info) == 0;
    std::pair<uint64_t, uint64_t> identity{known ? uint64_t(info.st_dev) : 0,
                                           known ? uint64_t(info.st_ino) : 0};
    if (known && std::find(m_Walk.begin(), m_Walk.end(), identity) != m_Walk.end()) return;

    if (m_OnFolderBegin) m_OnFolderBegin(full.c_str(), relative, m_UserData);

    // Subfolders are only collected during the listing: descending inside the loop would reuse
    // m_Search and lose the place in this folder.
    std::vector<std::string> subfolders;
    FolderEntry entry;
    m_Search.Close();
    if (m_Search.First((full + "*").c_str(), entry)) {
        do {
            if (entry.IsDir()) {
                if (recursive && entry.name != "." && entry.name != "..")
                    subfolders.push_back(full + entry.name + "\\");
            } else {
                std::string file = full + entry.name;
                if (m_OnFile)
                    m_OnFile(file.c_str(), file.c_str() + std::min(rootLength, file.size()), m_UserData);
            }
        } while (m_Search.Next(entry));
    }
    m_Search.Close();

    if (m_OnFolderEnd) m_OnFolderEnd(full.c_str(), relative, m_UserData);

    if (!recursive) return;
    // Pushed only around the descent, so m_Walk holds just the ancestors: a folder reached through
    // two sibling links is walked twice.
    if (known) m_Walk.push_back(identity);
    for (const std::string& subfolder : subfolders)
        Walk(subfolder, rootLength, recursive);
    if (known) m_Walk.pop_back();
}
