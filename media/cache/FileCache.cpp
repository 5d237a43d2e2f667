// The frame cache object: its lists and settings, finding entries, the client operations, and
// the factory that start-up installs. The budget is in CacheTrim.cpp, mirror folders, proxy
// paths and cache ids in ProxyPaths.cpp.
#include "media/cache/base/FileCache.h"

#include "media/cache/entryFileCache.h"
#include "media/metadata/MetaData.h"
#include "platform/Log.h"

#include <cstdio>
#include <mutex>

FileCache::FileCache() {
    Init();
}

FileCache::FileCache(int loaderThreads, int threadCount)
    : m_LoaderThreads(loaderThreads), m_ThreadCount(threadCount) {
    Init();
}

void FileCache::Init() {
    m_MemoryLimit.store(kDefaultMemoryLimit);
    m_ProxyPathDepth = kProxyPathDepth;
    m_NextCacheId.Set(1);
    m_NextSerial.Set(1);
    std::scoped_lock lock(m_ListLock);
    for (auto& extension : m_LevelExtensions)
        extension.reset();
    m_LevelExtensions[2] = ".tif";
    m_LevelExtensions[3] = ".jpg";
    m_LevelExtensions[4] = ".jpg";
    m_LevelExtensions[5] = ".jpg";
}

FileCache::~FileCache() {
    m_Quit.Set(true);
    std::list<entryFileCache*> released;
    {
        std::scoped_lock lock(m_ListLock);
        for (auto* list : {&m_Queued, &m_Loading, &m_ToDecode, &m_Decoding, &m_Ready})
            released.splice(released.end(), *list);
        m_LoadQueue.clear();
    }
    for (entryFileCache* entry : released)
        entry->DecRef();
}

void FileCache::SetOsCacheFlags(bool allImages, bool jpegOnly) {
    m_ReadThroughAll.store(allImages);
    m_ReadThroughJpeg.store(jpegOnly);
}

entryFileCache* FileCache::FindBySerial(uint64_t serial) {
    std::scoped_lock lock(m_ListLock);
    for (auto* list : {&m_Queued, &m_Loading, &m_Decoding, &m_ToDecode, &m_Ready})
        for (entryFileCache* entry : *list)
            if (entry->serial == serial) {
                entry->IncRef(); // the caller's, so that a trim elsewhere cannot destroy it under them
                return entry;
            }
    return nullptr;
}

// ---- Client operations -----------------------------------------------------------------------------
// The cache threads that fill the lists come with the scheduler, loaders and decoders; until then
// these operations give the answers of a cache in which no frame becomes ready.

uint64_t FileCache::OpenSource(uint64_t, const char*, int32_t, const int32_t*, RenderSystem*,
                               MetaData* metaData, int32_t, bool, int32_t, int32_t) {
    if (metaData) metaData->DecRef();
    return 0;
}

int FileCache::FindSource(uint64_t, const char*, uint64_t* serial, int32_t, bool, int32_t, int32_t) {
    if (serial) *serial = 0;
    return 0;
}

int FileCache::GetState(uint64_t, uint64_t, int32_t) {
    return 0;
}

int FileCache::GetInfo(uint64_t, ImagePair* info) {
    if (info) *info = ZeroImagePair();
    return 0;
}

MetaData* FileCache::GetMetaData(uint64_t) {
    return nullptr;
}

bool FileCache::MarkWanted(uint64_t) {
    return false;
}

int FileCache::LockFile(uint64_t, void** data, RenderTexture** texture, uint64_t* size, int32_t*, int32_t*) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    if (texture) {
        LogPrintf(1, "WARNING: file can't be locked\n");
        *texture = nullptr;
    }
    return 0;
}

void FileCache::UnlockFile(uint64_t) {}
void FileCache::CloseSource(uint64_t, uint64_t) {}
void FileCache::DropReady(uint64_t) {}
void FileCache::RemoveIdFromReady(uint64_t) {}

void FileCache::Stop() {
    m_Quit.Set(true);
}

void FileCache::StopDecoders() {
    std::printf("Waiting conversions to quit\n");
    std::fflush(stdout);
}

void FileCache::Flush() {}

FileCache* MakeFileCache(int loaderThreads, int threadCount) {
    return new FileCache(loaderThreads, threadCount);
}
