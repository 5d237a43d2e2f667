#pragma once
// FileCache: the process-wide frame cache as the render system sees it. The render system makes
// it through CreateFileCache, opens and finds sources (one per file, frame and view), polls
// their state and locks ready frames to copy them into textures.
//
// This is the interface with the least behaviour: a cache with no entries (every source stays
// unknown, no frame is ever ready). The frame cache proper derives from it and is installed with
// SetFileCacheFactory; so are the fakes of the tests. All operations may be called from any thread.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class MetaData;
class RenderSystem;
class RenderTexture;

// The cache's handle of one source; opaque outside the cache.
struct CacheSource;

// Six words each: width, height, bits per channel, channels, pixel type, device word.
struct CacheImageDesc {
    uint32_t width = 0, height = 0, bitsPerChannel = 0, channels = 0, pixelType = 0, deviceWord = 0;
};
struct CacheImageInfo {
    CacheImageDesc source; // the image as stored
    CacheImageDesc frame;  // the decoded frame
};

// Entry states that GetState answers.
constexpr int kCacheStateReady = 4;
constexpr int kCacheStateFailed = 5;

class FileCache {
public:
    FileCache(int loaderThreads, int decodingThreads);
    virtual ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // The next cache id; the name (may be null) is remembered with it.
    uint64_t NewCacheId(const char* name);

    // Searches for an entry of that path, frame and view that the sharing flag allows; nonzero
    // with *source set when found.
    virtual int FindSource(uint64_t cacheId, const char* fullPath, int32_t frame, bool sharing,
                           int32_t viewMode, int32_t viewIndex, CacheSource** source);
    // The source of a matching or new entry queued for loading; null while stopping. The cache
    // takes its own reference to the metadata.
    virtual CacheSource* OpenSource(int64_t cacheId, const char* fullPath, bool openFlag, int reserved,
                                    const int32_t region[5], RenderSystem* system, MetaData* metaData,
                                    int32_t frame, bool sharing, int32_t viewMode, int32_t viewIndex);
    // kCacheStateReady, kCacheStateFailed, other values pending; 0 when not among the ready.
    virtual int GetState(uint64_t cacheId, CacheSource* source, int32_t frame);
    // Nonzero type code, or 0 with the record zeroed.
    virtual int GetImageInfo(CacheSource* source, CacheImageInfo* info);
    // A new reference to the entry's metadata (the caller releases it), or false.
    virtual bool GetMetaData(MetaData** out, uint64_t cacheId, CacheSource* source);
    virtual bool Request(CacheSource* source);
    // Locks the ready entry: either *texture holds the frame, or *data and *size its bytes; the
    // entry's frame goes to *frame. Prints "WARNING: file can't be locked" and answers false
    // when there is no ready entry.
    virtual bool LockFile(CacheSource* source, void** data, RenderTexture** texture, uint64_t* size,
                          int32_t* frame, int32_t* secondFrame);
    virtual void UnlockFile(CacheSource* source);
    virtual void CloseSource(uint64_t cacheId, CacheSource* source);
    virtual void DropSource(CacheSource* source);
    virtual void ForgetCacheId(uint64_t cacheId);
    virtual void Stop();
    virtual void WaitConversions();
    virtual void Flush();

    // Set by the render system when it starts.
    bool openGL = false;
    uint32_t largestTextureSize = 8192;
    uint32_t secondSizeLimit = 2048;

protected:
    int m_LoaderThreads;
    int m_DecodingThreads;
    bool m_Quit = false;

private:
    std::mutex m_IdLock;
    uint64_t m_NextId = 1;
    std::vector<std::pair<uint64_t, std::string>> m_IdNames;
};

// Makes the process-wide cache; the default makes the interface's empty cache.
using FileCacheFactory = FileCache* (*)(int loaderThreads, int decodingThreads);
FileCache* CreateFileCache(int loaderThreads, int decodingThreads);
// Null restores the default. For the frame cache's start and for tests.
void SetFileCacheFactory(FileCacheFactory factory);
