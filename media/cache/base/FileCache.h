#pragma once
// FileCache: the process-wide frame cache. It reads image files (and frames of movie files),
// has them decoded into textures of the render system, keeps them while memory allows, and hands
// them to the render system's media sources, the GPU passes, thumbnails and the disk read test.
//
// Clients name an entry by its serial (u64, 0 = none), which OpenSource and FindSource hand out,
// and name themselves by a cache id from NewCacheId. The client operations are virtual: the
// render system reaches the cache only through them and through the factory of
// engine/RenderSystem.h, so that this header is all the engine needs and tests can install a
// fake. The bodies live in media/cache/ (plxMediaCache), above the engine.
//
// Entries (entryFileCache, media/cache/entryFileCache.h) pass through six lists in this order:
// queued, loading (with the load queue of the loading entries no loader has taken yet),
// to decode, decoding, ready. An entry is in exactly one of queued, loading, to decode, decoding
// and ready. The lists together hold one reference to an entry; a thread working on an entry
// holds one of its own for that time, and an entry leaving the lists for good is released. The
// ready list is ordered by use: its front is the most recently used end.
//
// Locks, outermost first: the list lock (re-entrant; the six lists, the mirror folders, the level
// extensions, the cache-id names and every entry's id set); then an entry's lock or its count
// lock; then a MetaData lock; then the render system's texture lock and the device's GL lock.
// The spare memory's lock comes after the list lock and an entry's lock, before the
// texture lock. Nothing takes the list lock while holding one of the last two. The next-serial and
// next-cache-id counters, the quit flag and the idle decoder count each have a lock of their
// own, taken alone or inside the list lock.
//
// Threads: every operation may be called from any thread.
#include "media/formats/ImageFormat.h"
#include "platform/Locked.h"
#include "platform/SyncEvent.h"
#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class MetaData;
class RenderSystem;
class FileBuffer;
class RenderTexture;
class SpareMemory;
class entryFileCache;

// A folder that holds proxies, and the reads pending on it.
struct MirrorFolder {
    std::string path;    // ends in a backslash
    int32_t pending = 0; // may go below 0 after a reset while reads were under way
};

// Entry states. FindSource reports kCacheStateDecoding for entries in the to-decode and
// decoding lists; no entry holds it.
constexpr int kCacheStateQueued = 1;
constexpr int kCacheStateReading = 2;
constexpr int kCacheStateDecoding = 3;
constexpr int kCacheStateReady = 4;
constexpr int kCacheStateFailed = 5;
// GetState's answer for a serial no list holds any more: the entry was dropped (by its users'
// release or by the budget) while a source still names it. No entry holds it either.
constexpr int kCacheStateGone = 6;

// Read modes of an entry (entryFileCache::Classify).
constexpr int kReadUnbuffered = 1; // whole file, unbuffered, into an aligned block
constexpr int kReadByName = 2;     // not read; the decoder opens the file by its name
constexpr int kReadThrough = 3;    // whole file through the system file cache
constexpr int kReadMapped = 4;     // file mapped into memory (keep-data entries)

constexpr int kProxyLevelSlots = 10; // extension slots; levels 0 to 5 have folders
constexpr int kProxyFolderLevels = 6;
constexpr uint32_t kProxyPathDepth = 4;
constexpr int64_t kDefaultMemoryLimit = 500000000;

// An image pair with every field 0: the answer when there is nothing to describe.
inline ImagePair ZeroImagePair() {
    PixelBuf zero;
    zero.depth = 0;
    zero.channels = 0;
    return ImagePair{zero, zero};
}

// A counted reference to a metadata record (or none): copying adds one, destruction drops one.
class MetaDataRef {
public:
    MetaDataRef() = default;
    explicit MetaDataRef(MetaData* adopted) : m_Record(adopted) {} // takes over a reference
    MetaDataRef(const MetaDataRef& other);
    MetaDataRef& operator=(const MetaDataRef& other);
    ~MetaDataRef();
    MetaData* get() const { return m_Record; }

private:
    MetaData* m_Record = nullptr;
};

// An entry as the cache status overlay shows it: plain values and a reference to its metadata.
// A copy owns neither file data nor a texture.
struct CacheEntryCopy {
    uint64_t serial = 0;
    int state = 0;
    std::string name;
    int64_t lockCount = 0;
    double loadSeconds = 0;
    double decodeSeconds = 0;
    uint64_t dataSize = 0;
    int32_t level = 0;
    int32_t levelUsed = 0;
    uint64_t textureBytes = 0;
    bool keepData = false;
    int32_t stereoMode = 0;
    int32_t eye = 0;
    MetaDataRef metaData;
};

// The pauses between thread starts (100 ms) go through here; tests replace it so that they do
// not wait. Null restores the real sleep.
using CachePauseFunction = void (*)(unsigned milliseconds);
void SetCachePauseFunction(CachePauseFunction function);

// Decoder threads for a thread count: at most 32; without a configured core count ("CORES=" 0)
// half of it, but at least 4.
int DecoderThreadCount(int threadCount, int configuredCores);

// The recorded form of a cache id: its low 32 bits as a signed int, made positive. Computed in
// 64 bits, so that -2,147,483,648 records 2,147,483,648.
uint64_t ShortCacheId(uint64_t cacheId);

class FileCache {
public:
    // The cache of the running program, with its loader and thread counts.
    FileCache(int loaderThreads, int threadCount);
    virtual ~FileCache();
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // ---- Client operations ---------------------------------------------------------------------
    // Calling order: NewCacheId once; per frame FindSource, else OpenSource; GetState until 4 or
    // 5; LockFile, use the texture or data, UnlockFile; CloseSource when the frame is done.

    // A new cache id (never repeated in a run); a name given is kept with it.
    virtual uint64_t NewCacheId(const char* name);
    // The serial of a matching or new entry, or 0. Consumes the caller's MetaData reference on
    // every path. region: five ints (x, y, width, height, reduction), null for zeros.
    virtual uint64_t OpenSource(uint64_t cacheId, const char* name, int32_t frame, const int32_t* region,
                                RenderSystem* system, MetaData* metaData, int32_t level, bool keepData,
                                int32_t stereoMode, int32_t eye);
    // The stage of a matching entry (its state when ready, 3 to decode, 2 loading, 1 queued), 0
    // when none; *serial receives its serial.
    virtual int FindSource(uint64_t cacheId, const char* name, uint64_t* serial, int32_t level, bool keepData,
                           int32_t stereoMode, int32_t eye);
    // kCacheStateReady or kCacheStateFailed for a ready entry of that serial and level;
    // kCacheStateGone when no list holds the serial (the caller opens its source again instead of
    // waiting for good); else 0, also for serial 0 and while the cache stops.
    virtual int GetState(uint64_t cacheId, uint64_t serial, int32_t level);
    // The movie type, else the image type, of the entry; 0 with the pair zeroed when it has none.
    virtual int GetInfo(uint64_t serial, ImagePair* info);
    // A reference of the caller's own to the entry's metadata, or null.
    virtual MetaData* GetMetaData(uint64_t serial);
    virtual bool MarkWanted(uint64_t serial);
    // Locks a ready entry: 1 with its texture or its file data (owned by the entry, valid until
    // UnlockFile), else 0 with "WARNING: file can't be locked". Every out may be null.
    virtual int LockFile(uint64_t serial, void** data, RenderTexture** texture, uint64_t* size,
                         int32_t* level, int32_t* levelUsed);
    virtual void UnlockFile(uint64_t serial);
    virtual void CloseSource(uint64_t cacheId, uint64_t serial);
    // Records the id with the entry of the serial, in whichever list: a user that shares a source
    // another user opened is a user of its frame too, so that the other's release leaves the frame
    // to it. Nothing when no list holds the serial.
    virtual void ShareSource(uint64_t cacheId, uint64_t serial);
    virtual void DropReady(uint64_t serial);
    // DropReady for a one-off user such as a picture load: the entry stays when it is locked or
    // records a cache id other than this one, since another user still shows it.
    virtual void DropReadyUnlessShared(uint64_t cacheId, uint64_t serial);
    virtual void RemoveIdFromReady(uint64_t cacheId);
    // ---- Shutdown and flush ----------------------------------------------------------------------
    // Empties the load queue, sets the quit flag and wakes every thread; pending counts become 0.
    virtual void Stop();
    // Sets the quit flag and ends the decoders (waiting for them).
    virtual void StopDecoders();
    // Drops every queued, loading, to-decode and ready entry and waits until every decoder waits
    // again (entries being decoded come back to the ready list when done).
    virtual void Flush();
    // Sets the quit flag, ends the loaders (waiting for them), drops the ready and loading
    // entries.
    void StopLoaders();
    // Drops the loading entries and empties the load queue.
    void DropLoading();

    // ---- More client operations ----------------------------------------------------------------
    // Waits until the entry of the serial is ready (adding the id, moving it to the front): 1;
    // 0 when it is in no list, or the cache stops.
    int RequestFile(uint64_t cacheId, uint64_t serial);
    // Puts an entry back at the front of the queued list, to be read and decoded again.
    void Requeue(entryFileCache* entry);
    // Waits until an entry enters the ready list, the cache stops, or the time is up: true unless
    // the time ran out. A caller polling for a frame waits here between polls.
    virtual bool WaitForReady(uint32_t milliseconds);
    // Removes the id from every queued and loading entry and drops those nobody uses any more;
    // removes it from every ready entry; resets the mirrors' pending counts; wakes the loaders.
    virtual void ReleaseCacheId(uint64_t cacheId);
    // ReleaseCacheId for a user that never comes back to its frames (a render): besides, the ready
    // entries that held the id and now have no user and no lock leave the cache, so that the next
    // frames decode into the memory they give back. Entries that another id still holds, or that
    // are locked, stay; so do unused entries that never held the id.
    void ReleaseCacheIdAndFrames(uint64_t cacheId);
    // ReleaseCacheId without removing an id.
    void CancelUnused();
    // Drops every entry waiting for a decoder.
    void DropToDecode();
    // Copies for the status overlay: the queued, the loading, and the decoding then to-decode
    // entries; and the ready ones, most recently used first.
    std::vector<CacheEntryCopy> ListQueued();
    std::vector<CacheEntryCopy> ListLoading();
    std::vector<CacheEntryCopy> ListDecoding();
    std::vector<CacheEntryCopy> ListReady();
    // The sizes of the queued and the loading list summed, read together under the list lock.
    size_t CountQueuedAndLoading();

    // ---- Threads ---------------------------------------------------------------------------------
    // Signals the wake event of every loader.
    void WakeLoaders();
    // Makes the entry's main-memory texture unless it has one: two attempts, purging unused
    // ready entries after each failure. False without a texture.
    bool MakeTexture(entryFileCache* entry);
    // Replaces the decoders by disk-test threads: kind 1 reads only, kind 2 decodes into a
    // scratch buffer.
    void SetTestMode(int kind);
    // The event set after every frame a decoder hands back (the application's wake event); null
    // for none.
    void SetWakeEvent(SyncEvent* event) { m_WakeEvent.store(event); }
    int LoaderCount() const { return (int)m_Loaders.size(); }
    int DecoderCount() const { return m_DecoderCount.load(); }

    // ---- Settings the application hands over ---------------------------------------------------
    // The byte budget (500,000,000 until the application sets its own at start-up).
    void SetMemoryLimit(int64_t bytes) { m_MemoryLimit.store(bytes); }
    int64_t MemoryLimit() const { return m_MemoryLimit.load(); }
    // Read-through: image files (all, or JPEG only) are read through the system file cache.
    void SetOsCacheFlags(bool allImages, bool jpegOnly);
    bool ReadThroughAll() const { return m_ReadThroughAll.load(); }
    bool ReadThroughJpeg() const { return m_ReadThroughJpeg.load(); }

    // ---- Memory budget ---------------------------------------------------------------------------
    // Brings the counted bytes (file data and textures of every entry outside the queued list,
    // plus MovieMemoryCharge) under the limit: first drops unused, unlocked ready entries from
    // the least recently used end, then empties unlocked ready entries from the most recently
    // used end. Locked entries and entries outside the ready list stay as they are. The spare
    // memory below then keeps only what the limit leaves over.
    void Trim();
    // Memory an entry gives up is kept for the next frames of the same size (loaders read into
    // the buffers, decoders into the textures) until Trim needs it or the cache stops; a mapped
    // file, and a texture somebody else still holds, are released at once.
    void KeepSpare(FileBuffer* buffer);
    void KeepSpare(RenderSystem* system, RenderTexture* texture);
    uint64_t SpareBytes();
    // Removes and releases every ready entry without cache id and lock.
    void PurgeUnusedReady();
    // Removes and releases every failed ready entry, so that the next request tries again.
    void PurgeFailed();

    // Of a ready entry (0 otherwise): the bytes read and the seconds the read took.
    uint64_t GetFileSize(uint64_t serial);
    float GetLoadSeconds(uint64_t serial);

    // ---- Mirror folders, proxy paths and cache ids ----------------------------------------------
    void ClearMirrors();
    // Appends a folder (a closing backslash added, '/' turned into '\'); nothing for null or "".
    void AddMirror(const char* folder);
    // Level 0 to 9; null clears the level's extension.
    void SetLevelExtension(int32_t level, const char* extension);
    // The proxy of a source file at a level under mirror folder selector % count, or none: no
    // folders, a level outside 0 to 5, a source path with a ".." component, or a subfolder that
    // is ".", ".." or holds a separator (so no proxy path leaves its mirror folder).
    std::optional<std::string> MakeProxyPath(uint64_t selector, int32_t level, const char* sourcePath,
                                             uint32_t frame, const char* subfolder);
    // MakeProxyPath for every mirror folder in order (none where it gives none).
    std::vector<std::optional<std::string>> ListProxyPaths(const char* sourcePath, uint32_t frame,
                                                           int32_t level, const char* subfolder);
    // A loader's choice: among the folders with the smallest pending count, the first that gives
    // a proxy path; its count rises by one. -1 when none gives one (read the source file).
    int32_t ChooseMirror(int32_t level, const char* sourcePath, uint32_t frame, const char* subfolder,
                         std::string* proxyPath);
    std::vector<MirrorFolder> ListMirrors();
    // The name kept with an id, or none.
    std::optional<std::string> NameOfCacheId(uint64_t cacheId);
    void FreeCacheId(uint64_t cacheId);

    // ---- Entries ---------------------------------------------------------------------------------
    // A counted reference to the first entry of that serial in queued, loading, decoding, to
    // decode, ready; the caller releases it (DecRef). Null when there is none.
    entryFileCache* FindBySerial(uint64_t serial);

    // Set by the render system when it starts.
    bool openGL = false;
    uint32_t largestTextureSize = 8192;
    uint32_t secondSizeLimit = 2048;

protected:
    // A cache that starts no threads: for fakes and tests.
    FileCache();

    bool Quitting() const { return m_Quit.Get(); }

    int m_LoaderThreads = 0;
    int m_ThreadCount = 0;

private:
    friend class FileCacheTestAccess;
    struct LoadJob;

    void Init();
    // The counted bytes of the entries outside the queued list; list lock held.
    uint64_t CountedBytesLocked();
    // Trim's two passes over the frames while the counted total is above the limit; the total
    // drops by what they free. List lock held.
    void TrimFrames(int64_t& total, int64_t limit);
    // Removes and releases every ready entry the predicate picks; list lock taken.
    void PurgeReady(const std::function<bool(entryFileCache*)>& picks);
    // Front of the ready list; wakes the threads waiting for an entry to become ready. List lock
    // held.
    void InsertReady(entryFileCache* entry);
    // The entry of the serial in the lists named, first match; list lock held.
    entryFileCache* FindIn(std::initializer_list<std::list<entryFileCache*>*> lists, uint64_t serial);
    bool InAnyList(const entryFileCache* entry);
    void ReleaseUnused(bool removeId, uint64_t shortId);
    std::vector<CacheEntryCopy> CopyLists(std::initializer_list<std::list<entryFileCache*>*> lists);

    static uint32_t SchedulerThread(Thread* self, void* data);
    static uint32_t LoaderThread(Thread* self, void* data);
    static uint32_t DecodeThread(Thread* self, void* data);
    void Schedule();
    void Load(LoadJob& job);
    void DecodeWaiting(Thread* self);
    // Whether the front to-decode entry may start now; list lock held, list not empty.
    bool FrontAdmitted(int kind, bool* beside = nullptr);
    bool Decode(entryFileCache* entry, double* seconds);
    bool TestDecode(entryFileCache* entry, int kind);
    void HandBack(entryFileCache* entry, bool failed);
    void StartDecoders(int count, int kind);
    // Asks every decoder to stop and wakes them until all have ended.
    void EndDecoders(bool report);
    void SetWake();
    // Counts one request for a queued entry to move to the load queue and wakes the scheduler.
    void SignalScheduler();
    SyncEvent* LoaderWakeEvent(int index);

    std::unique_ptr<Thread> m_Scheduler;
    std::vector<std::unique_ptr<Thread>> m_Loaders;
    std::vector<std::unique_ptr<Thread>> m_Decoders;
    std::mutex m_WakeLock; // guards the loader wake events
    std::vector<std::unique_ptr<SyncEvent>> m_LoaderWake;
    SyncEvent m_SchedulerEvent;
    // Signals since the scheduler's last pass. The event is auto-reset, so signals given while the
    // scheduler works coalesce into one wake-up; the count keeps one move per signal.
    std::atomic<uint64_t> m_SchedulerSignals{0};
    SyncEvent m_DecodeEvent;
    LockedValue<int> m_NextLoaderIndex;
    std::atomic<int> m_DecoderCount{0};
    entryFileCache* m_DecodingAlone = nullptr; // an entry that may not share the decoders; list lock
    std::atomic<int> m_TestKind{0};            // 0 decoders, 1 or 2 disk-test threads
    std::atomic<SyncEvent*> m_WakeEvent{nullptr};
    std::atomic<uint64_t> m_WakeSets{0}; // times the wake event was set (diagnostics)
    // Entries entering the ready list: RequestFile waits on it.
    std::mutex m_ReadyMutex;
    std::condition_variable m_ReadyChanged;
    uint64_t m_ReadyGeneration = 0;

    CritSec m_ListLock;
    std::list<entryFileCache*> m_Queued;
    std::list<entryFileCache*> m_Loading;
    std::list<entryFileCache*> m_LoadQueue; // shares the loading list's references
    std::list<entryFileCache*> m_ToDecode;
    std::list<entryFileCache*> m_Decoding;
    std::list<entryFileCache*> m_Ready;

    std::vector<MirrorFolder> m_Mirrors;
    std::optional<std::string> m_LevelExtensions[kProxyLevelSlots];
    uint32_t m_ProxyPathDepth = kProxyPathDepth;
    std::map<uint64_t, std::string> m_CacheIdNames;

    LockedValue<uint64_t> m_NextCacheId;
    LockedValue<uint64_t> m_NextSerial;
    LockedFlag m_Quit;
    LockedValue<uint64_t> m_IdleDecoders;
    std::atomic<int64_t> m_MemoryLimit{kDefaultMemoryLimit};
    std::atomic<bool> m_ReadThroughAll{false};
    std::atomic<bool> m_ReadThroughJpeg{false};
    std::unique_ptr<SpareMemory> m_Spare;
};

// Makes the frame cache of the running program; start-up installs it with SetFileCacheFactory
// (engine/RenderSystem.h) before the first render system starts.
FileCache* MakeFileCache(int loaderThreads, int threadCount);
