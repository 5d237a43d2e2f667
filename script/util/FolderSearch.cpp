/*
 * Lists the entries of one folder that match a wildcard name, and fetches the status of single
 * paths. FolderSearch::First splits the pattern into folder and name; a name with a wildcard opens
 * a folder stream that Next reads on from, while a plain name goes to QueryFileEntry. Both ways
 * fill their entry through FillEntry. The stream belongs to the FolderSearch and is closed at the
 * end of the listing, by a new First or by Close.
 */
#include "script/util/FolderSearch.h"

#include "script/core/AsciiCase.h"
#include "script/util/NativePath.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

bool HasWildcard(const std::string& name) {
    return name.find_first_of("*?") != std::string::npos;
}

// Fills the entry from the status of `name` in the folder `dirFd` (AT_FDCWD with a path).
bool FillEntry(int dirFd, const char* name, FolderEntry& entry) {
    struct statx status;
    const unsigned mask = STATX_BASIC_STATS | STATX_BTIME;
    // Links are followed, so a link to a folder lists as a folder; a dangling link lists as itself.
    if (statx(dirFd, name, 0, mask, &status) != 0 &&
        statx(dirFd, name, AT_SYMLINK_NOFOLLOW, mask, &status) != 0)
        return false;
    // QueryFileEntry passes a whole path, Next a bare name; the leading dot counts only in the
    // last part.
    const char* base = std::strrchr(name, '/');
    base = base ? base + 1 : name;
    bool isDir = S_ISDIR(status.stx_mode);
    entry.attributes = 0;
    if (isDir) entry.attributes |= kFileAttrDirectory;
    if (base[0] == '.' && std::strcmp(base, ".") != 0 && std::strcmp(base, "..") != 0)
        entry.attributes |= kFileAttrHidden;
    if (!(status.stx_mode & S_IWUSR)) entry.attributes |= kFileAttrReadOnly;
    entry.size = isDir ? 0 : status.stx_size;
    // stx_mask tells whether the file system supplied a birth time; without the bit the field
    // means nothing.
    entry.createTime = (status.stx_mask & STATX_BTIME) ? int64_t(status.stx_btime.tv_sec) : -1;
    entry.accessTime = status.stx_atime.tv_sec;
    entry.writeTime = status.stx_mtime.tv_sec;
    return true;
}

// Iterative wildcard match with one back-tracking point, which is enough for '*' and '?'.
bool Match(const char* pattern, const char* name) {
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && AsciiFold(*pattern) == AsciiFold(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            // The last '*' takes one more character and matching resumes behind it. With "*ab" and
            // "aab", 'b' fails against the second 'a', so the star takes the first 'a' and "ab"
            // then fits the rest.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return *pattern == 0;
}

} // namespace

bool MatchWildcard(const char* pattern, const char* name) {
    if (!pattern || !name) return false;
    // Match would demand a dot and turn down a name such as README.
    if (std::strcmp(pattern, "*.*") == 0) return true;
    return Match(pattern, name);
}

bool QueryFileEntry(const char* path, FolderEntry& entry) {
    std::string resolved;
    if (!ResolveExistingPath(path, resolved)) return false;
    // Filled apart so that entry stays untouched on failure.
    FolderEntry found;
    if (!FillEntry(AT_FDCWD, resolved.c_str(), found)) return false;
    while (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    size_t slash = resolved.rfind('/');
    // "/shots/" gives "shots"; the root has no last part and keeps "/".
    found.name = slash == std::string::npos || resolved.size() == 1 ? resolved : resolved.substr(slash + 1);
    entry = std::move(found);
    return true;
}

bool FolderSearch::First(const char* pattern, FolderEntry& entry) {
    Close();
    if (!pattern || !*pattern) return false;
    std::string native = NativePath(pattern);
    size_t slash = native.rfind('/');
    std::string folder = slash == std::string::npos ? "." : native.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    if (name.empty()) return false;
    if (IsUnexpandedPrefix(pattern)) {
        std::string refused; // reports the refusal
        ResolveExistingPath(pattern, refused);
        return false;
    }
    // No stream is opened, so a following Next returns false.
    if (!HasWildcard(name)) return QueryFileEntry(native.c_str(), entry);
    std::string resolvedFolder;
    if (!ResolveExistingPath(folder.c_str(), resolvedFolder)) return false;
    DIR* dir = opendir(resolvedFolder.c_str());
    if (!dir) return false;
    m_Dir = dir;
    m_Name = name;
    return Next(entry);
}

bool FolderSearch::Next(FolderEntry& entry) {
    DIR* dir = static_cast<DIR*>(m_Dir);
    if (!dir) return false;
    while (dirent* found = readdir(dir)) {
        if (!MatchWildcard(m_Name.c_str(), found->d_name)) continue;
        FolderEntry next;
        // The lookup is relative to the open folder, so it does not depend on the current folder.
        if (!FillEntry(dirfd(dir), found->d_name, next)) continue; // removed since it was read
        next.name = found->d_name;
        entry = std::move(next);
        return true;
    }
    Close();
    return false;
}

void FolderSearch::Close() {
    if (m_Dir) closedir(static_cast<DIR*>(m_Dir));
    // Null marks the stream as closed, so that a second Close or a later Next does nothing.
    m_Dir = nullptr;
}
