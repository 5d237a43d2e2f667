// Mirror folders, proxy paths and cache ids of the frame cache. Everything here runs under the
// list lock (re-entrant: ListProxyPaths and ChooseMirror call MakeProxyPath with it held).
//
// A proxy path is the mirror folder, the subfolder (the project name of the creating cache id),
// the level's folder, then the last depth + 2 components of the source path, with the level's
// extension and, for movie frames, the frame number. Paths are in the internal form: backslash
// separators.
#include "media/cache/base/FileCache.h"

#include "RenderDevices/LowLevel2/PathStrings.h"
#include "media/formats/ImageTypes.h"
#include "platform/StringUtil.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

const char* const kLevelFolders[kProxyFolderLevels] = {"Original", "Base",   "Proxy1",
                                                       "Proxy2",   "Proxy3", "Proxy4"};

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Whether any component of the path is "..".
bool HasParentStep(const char* path) {
    const char* start = path;
    for (const char* p = path;; ++p) {
        if (*p == 0 || IsSeparator(*p)) {
            if (p - start == 2 && start[0] == '.' && start[1] == '.') return true;
            if (*p == 0) return false;
            start = p + 1;
        }
    }
}

// A subfolder must stay one folder below the mirror folder.
bool SafeSubfolder(const char* subfolder) {
    if (std::strcmp(subfolder, ".") == 0 || std::strcmp(subfolder, "..") == 0) return false;
    for (const char* p = subfolder; *p; ++p)
        if (IsSeparator(*p)) return false;
    return true;
}

// The decimal number at text, clamped to the int range; 0 without digits.
long long NumberAt(const char* text) {
    errno = 0;
    long value = std::strtol(text, nullptr, 10);
    if (errno == ERANGE) value = value < 0 ? INT_MIN : INT_MAX;
    return std::clamp<long long>(value, INT_MIN, INT_MAX);
}

} // namespace

void FileCache::ClearMirrors() {
    std::scoped_lock lock(m_ListLock);
    m_Mirrors.clear();
}

void FileCache::AddMirror(const char* folder) {
    if (!folder || !*folder) return;
    char last = folder[std::strlen(folder) - 1];
    char* joined = ConcatStrings(folder, IsSeparator(last) ? "" : "\\", (const char*)nullptr);
    if (!joined) return;
    ToBackslashes(joined);
    MirrorFolder mirror;
    mirror.path = joined;
    std::free(joined);
    std::scoped_lock lock(m_ListLock);
    m_Mirrors.push_back(std::move(mirror));
}

void FileCache::SetLevelExtension(int32_t level, const char* extension) {
    if (level < 0 || level >= kProxyLevelSlots) return;
    std::scoped_lock lock(m_ListLock);
    if (extension)
        m_LevelExtensions[level] = extension;
    else
        m_LevelExtensions[level].reset();
}

std::optional<std::string> FileCache::MakeProxyPath(uint64_t selector, int32_t level, const char* sourcePath,
                                                    uint32_t frame, const char* subfolder) {
    std::scoped_lock lock(m_ListLock);
    if (m_Mirrors.empty() || level < 0 || level >= kProxyFolderLevels || !sourcePath) return std::nullopt;
    // A ".." in the source or a subfolder that is no single folder would give a path outside
    // the mirror folder, and proxies are written there.
    if (HasParentStep(sourcePath) || (subfolder && !SafeSubfolder(subfolder))) return std::nullopt;
    const MirrorFolder& mirror = m_Mirrors[selector % m_Mirrors.size()];
    const std::optional<std::string>& extension = m_LevelExtensions[level];

    // The last depth + 2 components.
    std::string source = sourcePath;
    size_t start = 0;
    uint32_t separators = 0;
    for (size_t i = source.size(); i-- > 0;) {
        if (source[i] == '\\' && ++separators == m_ProxyPathDepth + 2) {
            start = i + 1;
            break;
        }
    }
    std::string tail = source.substr(start);
    std::replace(tail.begin(), tail.end(), ':', '_');

    if (level != 1) {
        if (level >= 2) {
            size_t dot = tail.rfind('.');
            if (dot != std::string::npos && tail.size() - dot == 4 && extension)
                tail.replace(dot, 4, extension->substr(0, 4));
        }
        if (MovieTypeFromName(sourcePath) != 0) {
            // A movie frame "clip.mov_###12": the frame form replaces the extension.
            size_t marker = tail.rfind("###");
            long long number = marker == std::string::npos ? 0 : NumberAt(tail.c_str() + marker + 3);
            size_t dot = tail.rfind('.');
            if (dot != std::string::npos) tail.resize(dot);
            tail += "_" + std::to_string((long long)frame + number);
            if (extension) tail += *extension;
        }
    }
    CollapseDoubleSeparators(tail.data());
    tail.resize(std::strlen(tail.c_str()));

    std::string result = mirror.path;
    if (subfolder) result += std::string(subfolder) + "\\";
    result += kLevelFolders[level];
    result += "\\";
    result += tail;
    return result;
}

std::vector<std::optional<std::string>> FileCache::ListProxyPaths(const char* sourcePath, uint32_t frame,
                                                                  int32_t level, const char* subfolder) {
    std::scoped_lock lock(m_ListLock);
    std::vector<std::optional<std::string>> paths;
    for (size_t i = 0; i < m_Mirrors.size(); ++i)
        paths.push_back(MakeProxyPath(i, level, sourcePath, frame, subfolder));
    return paths;
}

int32_t FileCache::ChooseMirror(int32_t level, const char* sourcePath, uint32_t frame, const char* subfolder,
                                std::string* proxyPath) {
    std::scoped_lock lock(m_ListLock);
    if (m_Mirrors.empty()) return -1;
    int32_t least = INT32_MAX;
    for (const MirrorFolder& mirror : m_Mirrors)
        least = std::min(least, mirror.pending);
    for (size_t i = 0; i < m_Mirrors.size(); ++i) {
        if (m_Mirrors[i].pending > least) continue;
        std::optional<std::string> path = MakeProxyPath(i, level, sourcePath, frame, subfolder);
        if (!path) continue;
        ++m_Mirrors[i].pending;
        if (proxyPath) *proxyPath = std::move(*path);
        return (int32_t)i;
    }
    return -1;
}

std::vector<MirrorFolder> FileCache::ListMirrors() {
    std::scoped_lock lock(m_ListLock);
    return m_Mirrors;
}

uint64_t FileCache::NewCacheId(const char* name) {
    std::scoped_lock lock(m_ListLock);
    uint64_t id;
    {
        std::scoped_lock counter(m_NextCacheId);
        id = m_NextCacheId.Value()++;
    }
    if (name) m_CacheIdNames[id] = name;
    return id;
}

std::optional<std::string> FileCache::NameOfCacheId(uint64_t cacheId) {
    std::scoped_lock lock(m_ListLock);
    auto found = m_CacheIdNames.find(cacheId);
    if (found == m_CacheIdNames.end()) return std::nullopt;
    return found->second;
}

void FileCache::FreeCacheId(uint64_t cacheId) {
    std::scoped_lock lock(m_ListLock);
    m_CacheIdNames.erase(cacheId);
}
