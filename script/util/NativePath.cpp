#include "script/util/NativePath.h"

#include "script/core/ScriptLog.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace {

// Paths longer than this are not resolved (the system's PATH_MAX).
constexpr size_t kMaxPathLength = 4096;
// Folder indexes kept at once; the least recently used one goes first.
constexpr size_t kMaxCachedFolders = 64;
// A folder changed less than this long before its index was read may change again within the same
// time-stamp tick without its modification time moving (coarse kernel clocks, 2 s on FAT): such an
// index is used once and not kept.
constexpr int64_t kRacyNanoseconds = 1000000000;

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string Fold(const std::string& name) {
    std::string folded(name);
    for (char& c : folded)
        c = FoldAscii(c);
    return folded;
}

int64_t Nanoseconds(const timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The names of one folder by their folded form. Of names that fold alike the byte-wise smallest is
// kept, so the choice does not depend on directory order.
struct FolderIndex {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    timespec changed{}; // status change time: also moves when the modification time is set back
    std::unordered_map<std::string, std::string> byFolded;
};

struct CachedIndex {
    std::shared_ptr<const FolderIndex> index;
    uint64_t lastUse = 0;
};

class FolderIndexCache {
public:
    // Finds the name in `folder` (a native path, "." for the current folder, whose status the
    // caller has just read into `folderStat`) that folds like `name`.
    bool Lookup(const std::string& folder, const struct stat& folderStat, const std::string& name,
                std::string& actual) {
        std::shared_ptr<const FolderIndex> index = Find(folder, folderStat);
        if (!index) {
            index = Build(folder);
            if (!index) return false;
            timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            if (Nanoseconds(now) - Nanoseconds(index->modified) >= kRacyNanoseconds) Store(folder, index);
        }
        auto it = index->byFolded.find(Fold(name));
        if (it == index->byFolded.end()) return false;
        actual = it->second;
        return true;
    }

    void Clear() {
        std::scoped_lock lock(m_Mutex);
        m_Folders.clear();
    }

private:
    std::shared_ptr<const FolderIndex> Find(const std::string& folder, const struct stat& now) {
        std::scoped_lock lock(m_Mutex);
        auto it = m_Folders.find(folder);
        if (it == m_Folders.end()) return nullptr;
        const FolderIndex& index = *it->second.index;
        if (index.device != now.st_dev || index.inode != now.st_ino ||
            Nanoseconds(index.modified) != Nanoseconds(now.st_mtim) ||
            Nanoseconds(index.changed) != Nanoseconds(now.st_ctim)) {
            m_Folders.erase(it);
            return nullptr;
        }
        it->second.lastUse = ++m_UseCounter;
        return it->second.index;
    }

    static std::shared_ptr<const FolderIndex> Build(const std::string& folder) {
        DIR* dir = opendir(folder.c_str());
        if (!dir) return nullptr;
        auto index = std::make_shared<FolderIndex>();
        // The identity and time are taken before the names, so a change while reading shows as a
        // newer modification time on the next lookup.
        struct stat dirStat;
        if (fstat(dirfd(dir), &dirStat) != 0) {
            closedir(dir);
            return nullptr;
        }
        index->device = dirStat.st_dev;
        index->inode = dirStat.st_ino;
        index->modified = dirStat.st_mtim;
        index->changed = dirStat.st_ctim;
        while (dirent* entry = readdir(dir)) {
            std::string name(entry->d_name);
            if (name == "." || name == "..") continue;
            auto [it, added] = index->byFolded.try_emplace(Fold(name), name);
            if (!added && name < it->second) it->second = name;
        }
        closedir(dir);
        return index;
    }

    void Store(const std::string& folder, std::shared_ptr<const FolderIndex> index) {
        std::scoped_lock lock(m_Mutex);
        if (m_Folders.size() >= kMaxCachedFolders && !m_Folders.count(folder)) {
            auto oldest = m_Folders.begin();
            for (auto it = m_Folders.begin(); it != m_Folders.end(); ++it)
                if (it->second.lastUse < oldest->second.lastUse) oldest = it;
            m_Folders.erase(oldest);
        }
        m_Folders[folder] = CachedIndex{std::move(index), ++m_UseCounter};
    }

    std::mutex m_Mutex; // guards m_Folders and m_UseCounter; the indexes themselves are immutable
    std::unordered_map<std::string, CachedIndex> m_Folders;
    uint64_t m_UseCounter = 0;
};

FolderIndexCache& Cache() {
    static FolderIndexCache* cache = new FolderIndexCache; // lives until exit, used by any thread
    return *cache;
}

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// Splits a normalised path (no doubled or trailing '/') at its last separator. "/a" gives "/" and
// "a"; "a" gives "" (the current folder) and "a".
void Split(const std::string& path, std::string& folder, std::string& name) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder.clear();
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Resolves a normalised native path, exact first and then the missing components case-insensitively.
bool ResolveNormalised(const std::string& path, std::string& resolved) {
    if (Exists(path)) {
        resolved = path;
        return true;
    }
    if (errno != ENOENT && errno != ENOTDIR) return false; // permission or other trouble: not a case question
    if (path == "/" || path.empty()) return false;
    std::string folder, name;
    Split(path, folder, name);
    // Usually the folder exists as written (a missing frame of a sequence): one status query of it
    // serves both as the test and as the check of its cached index.
    std::string folderResolved = folder;
    struct stat folderStat;
    if (stat(folder.empty() ? "." : folder.c_str(), &folderStat) != 0) {
        if ((errno != ENOENT && errno != ENOTDIR) || folder.empty() || folder == "/") return false;
        if (!ResolveNormalised(folder, folderResolved)) return false;
        std::string joined = Join(folderResolved, name);
        if (Exists(joined)) {
            resolved = joined;
            return true;
        }
        if (stat(folderResolved.c_str(), &folderStat) != 0) return false;
    }
    if (!S_ISDIR(folderStat.st_mode) || name == "." || name == "..") return false;
    std::string actual;
    if (!Cache().Lookup(folderResolved.empty() ? "." : folderResolved, folderStat, name, actual))
        return false;
    resolved = Join(folderResolved, actual);
    return true;
}

// The existing leading folders resolved, the rest kept as given.
std::string ResolveLeading(const std::string& path) {
    if (path.empty() || path == "/") return path;
    std::string resolved;
    if (ResolveNormalised(path, resolved)) return resolved;
    std::string folder, name;
    Split(path, folder, name);
    return Join(ResolveLeading(folder), name);
}

// Converts to the native form, collapses doubled separators and drops trailing ones (reported in
// `trailing`). False for an empty, over-long or refused path.
bool Normalise(const char* path, std::string& normal, bool& trailing) {
    if (!path || !*path) return false;
    if (IsUnexpandedPrefix(path)) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: path \"%s\" starts with an unexpanded path prefix\n", path);
        return false;
    }
    std::string native = NativePath(path);
    if (native.size() > kMaxPathLength) return false;
    normal.clear();
    for (char c : native)
        if (c != '/' || normal.empty() || normal.back() != '/') normal += c;
    trailing = normal.size() > 1 && normal.back() == '/';
    if (trailing) normal.pop_back();
    return true;
}

} // namespace

std::string NativePath(const char* internalPath) {
    std::string path(internalPath ? internalPath : "");
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

std::string InternalPath(const char* nativePath) {
    std::string path(nativePath ? nativePath : "");
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

bool IsUnexpandedPrefix(const char* path) {
    if (!path || *path == '/' || *path == '\\') return false;
    for (const char* p = path; *p && *p != '/' && *p != '\\'; ++p)
        if (*p == ':') return true;
    return false;
}

bool ResolveExistingPath(const char* path, std::string& resolved) {
    std::string normal;
    bool trailing = false;
    if (!Normalise(path, normal, trailing)) return false;
    std::string result;
    if (!ResolveNormalised(normal, result)) return false;
    resolved = trailing ? result + "/" : result;
    return true;
}

bool ResolveCreatePath(const char* path, std::string& resolved) {
    std::string normal;
    bool trailing = false;
    if (!Normalise(path, normal, trailing)) return false;
    if (normal == "/") {
        resolved = normal;
        return true;
    }
    std::string folder, name;
    Split(normal, folder, name);
    std::string result = Join(ResolveLeading(folder), name);
    resolved = trailing ? result + "/" : result;
    return true;
}

void ForgetFolderIndexes() {
    Cache().Clear();
}
