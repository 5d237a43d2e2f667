// The frame cache object: its lists and settings, finding entries, the client operations, and
// the factory that start-up installs. The budget is in CacheTrim.cpp, mirror folders, proxy
// paths and cache ids in ProxyPaths.cpp.
#include "media/cache/base/FileCache.h"

#include "media/cache/entryFileCache.h"
#include "media/metadata/MetaData.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"

#include <algorithm>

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
// OpenSource queues entries; the scheduler, loaders and decoders that read and decode them are
// still to come. Until then the operations that use the read frames give the answers of a cache
// in which no frame becomes ready.

namespace {
// Whether an entry has the form of a request: level, region, name ignoring case, stereo mode,
// the eye when the stereo mode is 1, and no keep-data flag unless the request has one.
bool SameForm(const entryFileCache* entry, const char* name, const int32_t region[5], int32_t level,
              bool keepData, int32_t stereoMode, int32_t eye) {
    return entry->level == level && std::equal(region, region + 5, entry->region) &&
           EqualsNoCase(entry->name.c_str(), name) && (!entry->keepData || keepData) &&
           entry->stereoMode == stereoMode && (stereoMode != 1 || entry->eye == eye);
}
} // namespace

uint64_t FileCache::OpenSource(uint64_t cacheId, const char* name, int32_t frame, const int32_t* region,
                               RenderSystem* system, MetaData* metaData, int32_t level, bool keepData,
                               int32_t stereoMode, int32_t eye) {
    if (m_Quit.Get() || !name) {
        if (metaData) metaData->DecRef();
        return 0;
    }
    const uint64_t shortId = ShortCacheId(cacheId);
    const int32_t zeros[5] = {0, 0, 0, 0, 0};
    if (!region) region = zeros;
    PurgeFailed();
    {
        std::scoped_lock lock(m_ListLock);
        for (auto* list : {&m_Queued, &m_Loading, &m_LoadQueue, &m_Decoding, &m_ToDecode, &m_Ready})
            for (entryFileCache* entry : *list)
                if (SameForm(entry, name, region, level, keepData, stereoMode, eye)) {
                    entry->AddId(shortId);
                    uint64_t serial = entry->serial;
                    if (metaData) metaData->DecRef();
                    return serial;
                }
    }
    uint64_t serial;
    {
        std::scoped_lock counter(m_NextSerial);
        serial = m_NextSerial.Value()++;
    }
    std::optional<std::string> idName = NameOfCacheId(shortId);
    auto* entry = new entryFileCache(this, cacheId, serial, name, frame, idName ? idName->c_str() : nullptr,
                                     metaData, keepData, stereoMode, eye);
    entry->renderSystem = system;
    entry->level = entry->levelUsed = level;
    std::copy(region, region + 5, entry->region);
    Trim();
    {
        std::scoped_lock lock(m_ListLock);
        m_Queued.push_back(entry); // the constructor's reference goes to the lists
    }
    if (metaData) metaData->DecRef();
    return serial;
}

int FileCache::FindSource(uint64_t, const char*, uint64_t* serial, int32_t, bool, int32_t, int32_t) {
    if (serial) *serial = 0;
    return 0;
}

int FileCache::GetState(uint64_t cacheId, uint64_t serial, int32_t level) {
    std::scoped_lock lock(m_ListLock);
    for (entryFileCache* entry : m_Ready)
        if (entry->serial == serial && entry->level == level) {
            entry->AddId(cacheId);
            return entry->state;
        }
    return 0;
}

void FileCache::PurgeFailed() {
    std::scoped_lock lock(m_ListLock);
    for (auto it = m_Ready.begin(); it != m_Ready.end();) {
        entryFileCache* entry = *it;
        if (entry->state == kCacheStateFailed) {
            it = m_Ready.erase(it);
            entry->DecRef();
        } else {
            ++it;
        }
    }
}

uint64_t FileCache::GetFileSize(uint64_t serial) {
    std::scoped_lock lock(m_ListLock);
    for (entryFileCache* entry : m_Ready)
        if (entry->serial == serial) return entry->dataSize;
    return 0;
}

float FileCache::GetLoadSeconds(uint64_t serial) {
    std::scoped_lock lock(m_ListLock);
    for (entryFileCache* entry : m_Ready)
        if (entry->serial == serial) return (float)entry->loadSeconds;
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
