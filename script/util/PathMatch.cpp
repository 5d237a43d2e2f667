// Matching names under the segments of a KsPath and listing its folders.
#include "script/util/KsPath.h"

#include "script/core/ScriptVal.h"
#include "script/util/CanonicalPath.h"
#include "script/util/FolderSearch.h"
#include "script/util/NativePath.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Candidates, search texts and full paths longer than this are outside the limits and count as
// not existing.
constexpr size_t kMaxText = KsPath::k_MaxPath - 1;

bool IsMatchSeparator(char c) {
    return c == '\\' || c == '/';
}
bool EndsWithSeparator(const std::string& text) {
    return !text.empty() && IsMatchSeparator(text.back());
}

enum class Kind { Any, File, Folder };

// The status query of a candidate. A text that still holds a path-map prefix never reaches the
// file system (and is not reported: asking about it is an ordinary miss here).
bool Query(const std::string& candidate, bool& isFolder) {
    if (candidate.empty() || candidate.size() > kMaxText || IsUnexpandedPrefix(candidate.c_str()))
        return false;
    FolderEntry entry;
    if (!QueryFileEntry(candidate.c_str(), entry)) return false;
    isFolder = entry.IsDir();
    return true;
}

std::string Candidate(const char* segment, const char* name) {
    return std::string(segment) + (name ? name : "");
}

bool CopyResult(const std::string& text, char* result) {
    if (!result || text.size() > kMaxText) return false;
    std::memcpy(result, text.c_str(), text.size() + 1);
    return true;
}

// The depth of a candidate: 0 when its parent folder exists, 1 its grandparent and so on; -1 when
// no part exists. The search ends at a drive or root, and at the server name of a network path.
int DepthOf(std::string candidate) {
    for (int depth = 0;; ++depth) {
        size_t at = candidate.rfind('\\');
        if (at == std::string::npos) at = candidate.rfind('/');
        if (at == std::string::npos || candidate.empty() || candidate.back() == ':') return -1;
        if (at > 0 && IsMatchSeparator(candidate[at - 1])) return -1; // the start of a network share name
        std::string shortened;
        if (at == 0 || candidate[at - 1] == ':')
            shortened = candidate.substr(0, at + 1); // the root keeps its separator
        else
            shortened = candidate.substr(0, at);
        bool isFolder = false;
        if (Query(shortened, isFolder)) return depth;
        candidate.resize(at);
    }
}

void StoreEntry(ScriptVal& table, int number, const std::string& root, const std::string& folder,
                const std::string& fullPath, const FolderEntry& found) {
    ScriptVal& entry = table.FindKey(number);
    entry = SVT_Table;
    entry.FindKey("Name") = found.name.c_str();
    entry.FindKey("Parent") = folder.c_str();
    entry.FindKey("FullPath") = fullPath.c_str();
    size_t skip = root.size() + (!root.empty() && !EndsWithSeparator(root) ? 1 : 0);
    entry.FindKey("RelativePath") = skip < fullPath.size() ? fullPath.c_str() + skip : "";
    // Sizes of 4 GiB and more do not fit: they are reported as 0xFFFFFFFF.
    entry.FindKey("Size") = uint32_t(found.size > UINT32_MAX ? UINT32_MAX : found.size);
    entry.FindKey("IsArchive") = found.IsArchive();
    entry.FindKey("IsHidden") = found.IsHidden();
    entry.FindKey("IsReadOnly") = found.IsReadOnly();
    entry.FindKey("IsSystem") = found.IsSystem();
    entry.FindKey("IsDir") = found.IsDir();
    const long long write = found.writeTime;
    entry.FindKey("CreateTime") = found.createTime == -1 ? write : (long long)found.createTime;
    entry.FindKey("AccessTime") = found.accessTime == -1 ? write : (long long)found.accessTime;
    entry.FindKey("WriteTime") = write;
}

// The folder, a backslash when it needs one, and the name. An empty folder is the current folder.
std::string Below(const std::string& folder, const std::string& name) {
    if (folder.empty() || EndsWithSeparator(folder)) return folder + name;
    return folder + "\\" + name;
}

} // namespace

bool KsPath::Exists(const char* name) const {
    std::scoped_lock lock(m_Lock);
    bool isFolder;
    for (int i = 0; i < m_Count; ++i)
        if (Query(Candidate(m_Segments[i], name), isFolder)) return true;
    return false;
}

bool KsPath::IsFile(const char* name) const {
    std::scoped_lock lock(m_Lock);
    bool isFolder;
    for (int i = 0; i < m_Count; ++i)
        if (Query(Candidate(m_Segments[i], name), isFolder) && !isFolder) return true;
    return false;
}

bool KsPath::IsDir(const char* name) const {
    std::scoped_lock lock(m_Lock);
    bool isFolder;
    for (int i = 0; i < m_Count; ++i)
        if (Query(Candidate(m_Segments[i], name), isFolder) && isFolder) return true;
    return false;
}

bool KsPath::GetFirstMatch(const char* name, char* result) const {
    std::scoped_lock lock(m_Lock);
    for (int i = 0; i < m_Count; ++i) {
        std::string candidate = Candidate(m_Segments[i], name);
        bool isFolder = false;
        bool found = Query(candidate, isFolder);
        // "\shots\" is also found as the folder "\shots"; a root keeps its separator.
        if (!found && candidate.size() > 1 && EndsWithSeparator(candidate)) {
            char before = candidate[candidate.size() - 2];
            if (before != ':' && !IsMatchSeparator(before)) {
                candidate.pop_back();
                found = Query(candidate, isFolder);
            }
        }
        if (!found) continue;
        std::string canonical = CanonicalPath(candidate.c_str());
        if (isFolder && !EndsWithSeparator(canonical)) canonical += '\\';
        return CopyResult(canonical, result);
    }
    return false;
}

bool KsPath::GetFirstMatch(const char* name, ScriptVal& result) const {
    char found[k_MaxPath];
    if (!GetFirstMatch(name, found)) return false;
    result = found;
    return true;
}

bool KsPath::GetAllMatches(const char* name, ScriptVal& result) const {
    std::scoped_lock lock(m_Lock);
    result = SVT_Table;
    int number = 0;
    bool isFolder;
    for (int i = 0; i < m_Count; ++i) {
        std::string candidate = Candidate(m_Segments[i], name);
        if (Query(candidate, isFolder)) result.FindKey(++number) = candidate.c_str();
    }
    return number > 0;
}

bool KsPath::GetClosestMatch(const char* name, char* result) const {
    std::scoped_lock lock(m_Lock);
    if (GetFirstMatch(name, result)) return true;
    int best = -1;
    int bestDepth = INT_MAX;
    for (int i = 0; i < m_Count; ++i) {
        std::string candidate = Candidate(m_Segments[i], name);
        if (candidate.size() > kMaxText) continue;
        int depth = DepthOf(candidate);
        if (depth >= 0 && depth < bestDepth) {
            best = i;
            bestDepth = depth;
        }
    }
    if (best < 0) return false;
    return CopyResult(CanonicalPath(Candidate(m_Segments[best], name).c_str()), result);
}

bool KsPath::GetClosestMatch(const char* name, ScriptVal& result) const {
    char found[k_MaxPath];
    if (!GetClosestMatch(name, found)) return false;
    result = found;
    return true;
}

bool KsPath::ReadDir(const char* pattern, ScriptVal& result, bool subfolders, bool flat) const {
    std::scoped_lock lock(m_Lock);
    result = SVT_Table;
    if (!pattern) return false;
    bool any = false;
    for (int i = 0; i < m_Count; ++i)
        any |= ReadSubDir(m_Segments[i], m_Segments[i], pattern, result, subfolders, flat);
    return any;
}

bool KsPath::ReadSubDir(const char* root, const char* folder, const char* pattern, ScriptVal& result,
                        bool subfolders, bool flat) const {
    std::scoped_lock lock(m_Lock);
    if (!root || !folder || !pattern) return false;
    const std::string rootText(root);
    const std::string folderText(folder);
    const std::string search = Below(folderText, pattern);
    if (search.size() > kMaxText || IsUnexpandedPrefix(search.c_str())) return false;

    // Numbering goes on after the numbered entries already there (named subfolder tables do not
    // count, so that the numbers stay consecutive).
    int number = 0;
    while (!result.FindKeyConst(number + 1).IsNil())
        ++number;
    bool any = false;
    FolderSearch listing;
    FolderEntry found;
    for (bool more = listing.First(search.c_str(), found); more; more = listing.Next(found)) {
        any = true;
        if (found.name == "." || found.name == "..") continue;
        std::string fullPath = Below(folderText, found.name);
        if (fullPath.size() > kMaxText) continue;
        StoreEntry(result, ++number, rootText, folderText, fullPath, found);
    }
    if (!subfolders) return any;

    // The subfolders are collected first, so that no listing stays open during the recursion. The
    // length limit also ends a walk through a link that leads back up.
    std::vector<std::string> names;
    FolderSearch folders;
    for (bool more = folders.First(Below(folderText, "*").c_str(), found); more; more = folders.Next(found))
        if (found.IsDir() && found.name != "." && found.name != "..") names.push_back(found.name);
    for (const std::string& name : names) {
        std::string subfolder = Below(folderText, name);
        if (subfolder.size() > kMaxText) continue;
        if (flat) {
            ReadSubDir(root, subfolder.c_str(), pattern, result, true, true);
        } else {
            ScriptVal& nested = result.FindKey(name.c_str());
            nested = SVT_Table;
            ReadSubDir(root, subfolder.c_str(), pattern, nested, true, false);
        }
    }
    return any;
}
