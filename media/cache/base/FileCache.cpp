/*
 * Provides a frame cache that keeps no frames, and the replaceable factory through which caches
 * are created. Lookups, requests and locks answer zero, null or false; closing and flushing do
 * nothing. Its only working state is the cache ids with their names and the quit flag.
 */
#include "media/cache/base/FileCache.h"

#include <cstdio>
#include <cstring>

FileCache::FileCache(int loaderThreads, int decodingThreads)
    : m_LoaderThreads(loaderThreads), m_DecodingThreads(decodingThreads) {}

FileCache::~FileCache() = default;

uint64_t FileCache::NewCacheId(const char* name) {
    // One lock covers the counter and the name list, so concurrent callers get distinct ids. A
    // null name still uses up an id.
    std::scoped_lock lock(m_IdLock);
    uint64_t id = m_NextId++;
    if (name) m_IdNames.emplace_back(id, name);
    return id;
}

int FileCache::FindSource(uint64_t, const char*, int32_t, bool, int32_t, int32_t, CacheSource** source) {
    if (source) *source = nullptr;
    return 0;
}

CacheSource* FileCache::OpenSource(int64_t, const char*, bool, int, const int32_t*, RenderSystem*, MetaData*,
                                   int32_t, bool, int32_t, int32_t) {
    return nullptr;
}

int FileCache::GetState(uint64_t, CacheSource*, int32_t) {
    return 0;
}

int FileCache::GetImageInfo(CacheSource*, CacheImageInfo* info) {
    if (info) *info = CacheImageInfo{};
    return 0;
}

bool FileCache::GetMetaData(MetaData** out, uint64_t, CacheSource*) {
    if (out) *out = nullptr;
    return false;
}

bool FileCache::Request(CacheSource*) {
    return false;
}

// The out parameters stay unwritten, so a caller must check the result before reading them.
bool FileCache::LockFile(CacheSource*, void**, RenderTexture**, uint64_t*, int32_t*, int32_t*) {
    std::printf("WARNING: file can't be locked\n");
    std::fflush(stdout);
    return false;
}

void FileCache::UnlockFile(CacheSource*) {}
void FileCache::CloseSource(uint64_t, CacheSource*) {}
void FileCache::DropSource(CacheSource*) {}
void FileCache::ForgetCacheId(uint64_t) {}

void FileCache::Stop() {
    m_Quit = true;
}

void FileCache::WaitConversions() {
    m_Quit = true;
    std::printf("Waiting conversions to quit\n");
    std::fflush(stdout);
}

void FileCache::Flush() {}

namespace {
FileCache* MakeEmptyCache(int loaderThreads, int decodingThreads) {
    return new FileCache(loaderThreads, decodingThreads);
}
std::mutex g_FactoryLock;
FileCacheFactory g_Factory = &MakeEmptyCache;
} // namespace

FileCache* CreateFileCache(int loaderThreads, int decodingThreads) {
    FileCacheFactory factory;
    {
        std::scoped_lock lock(g_FactoryLock);
        // Only the pointer is copied under the lock: a factory that itself installed another would
        // otherwise deadlock on this non-recursive mutex.
        factory = g_Factory;
    }
    return factory(loaderThreads, decodingThreads);
}

void SetFileCacheFactory(FileCacheFactory factory) {
    std::scoped_lock lock(g_FactoryLock);
    // Null restores the default, which keeps g_Factory non-null and lets CreateFileCache call it
    // unchecked.
    g_Factory = factory ? factory : &MakeEmptyCache;
}
