// The frame cache object: its lists and settings, finding entries, the client operations, and
// the factory that start-up installs. The budget is in CacheTrim.cpp, mirror folders, proxy
// paths and cache ids in ProxyPaths.cpp.
#include "media/cache/base/FileCache.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/RDevice_OpenGL/TextureLock.h"
#include "engine/RenderSystem.h"
#include "media/cache/SpareMemory.h"
#include "media/cache/entryFileCache.h"
#include "media/formats/ImageTypes.h"
#include "media/metadata/MetaData.h"
#include "media/movies/OpenMovies.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

FileCache::FileCache() {
    Init();
}

// Serials and cache ids count from 1 because 0 means none: OpenSource returns 0 when it refuses a
// request, and ShareSource ignores a zero id or serial. The first OpenSource that creates an entry
// therefore returns 1.
void FileCache::Init() {
    m_Spare = std::make_unique<SpareMemory>();
    m_MemoryLimit.store(kDefaultMemoryLimit);
    m_ProxyPathDepth = kProxyPathDepth;
    m_NextCacheId.Set(1);
    m_NextSerial.Set(1);
    // The extensions are set under the list lock because SetLevelExtension and MakeProxyPath use
    // them under it.
    std::scoped_lock lock(m_ListLock);
    for (auto& extension : m_LevelExtensions)
        extension.reset();
    // Levels 0 and 1 get no extension. From level 2 up, MakeProxyPath puts the level's extension
    // in place of a three-letter one, so "shot.dpx" becomes "shot.tif" at level 2 and "shot.jpg"
    // at level 3.
    m_LevelExtensions[2] = ".tif";
    m_LevelExtensions[3] = ".jpg";
    m_LevelExtensions[4] = ".jpg";
    m_LevelExtensions[5] = ".jpg";
}

void FileCache::SetOsCacheFlags(bool allImages, bool jpegOnly) {
    m_ReadThroughAll.store(allImages);
    m_ReadThroughJpeg.store(jpegOnly);
}

// Returns null for an unknown serial. Any other result carries a reference that the caller must
// give back with DecRef, unlike the bare pointer from FindIn.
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

MetaDataRef::MetaDataRef(const MetaDataRef& other) : m_Record(other.m_Record) {
    if (m_Record) m_Record->IncRef();
}

// The new record is counted before the old one is released. On self-assignment both are the same
// record, and releasing first could destroy it when this is its last reference.
MetaDataRef& MetaDataRef::operator=(const MetaDataRef& other) {
    if (other.m_Record) other.m_Record->IncRef();
    if (m_Record) m_Record->DecRef();
    m_Record = other.m_Record;
    return *this;
}

MetaDataRef::~MetaDataRef() {
    if (m_Record) m_Record->DecRef();
}

// Takes no lock and adds no reference, so the caller must hold the list lock for the call and for
// as long as it uses the result. The lists are searched in the order given.
entryFileCache* FileCache::FindIn(std::initializer_list<std::list<entryFileCache*>*> lists, uint64_t serial) {
    for (auto* list : lists)
        for (entryFileCache* entry : *list)
            if (entry->serial == serial) return entry;
    return nullptr;
}

// Compares addresses and does not look inside the entry. The caller must hold the list lock.
bool FileCache::InAnyList(const entryFileCache* entry) {
    for (auto* list : {&m_Queued, &m_Loading, &m_ToDecode, &m_Decoding, &m_Ready})
        if (std::find(list->begin(), list->end(), entry) != list->end()) return true;
    return false;
}

namespace {
// Whether an entry has the form of a request: level, region, name ignoring case, stereo mode,
// the eye when the stereo mode is 1, and no keep-data flag unless the request has one.
bool SameForm(const entryFileCache* entry, const char* name, const int32_t region[5], int32_t level,
              bool keepData, int32_t stereoMode, int32_t eye) {
    // With stereo mode 0, requests for eye 0 and eye 1 share one entry; with mode 1 they get two.
    // An entry without the keep-data flag serves both kinds of request.
    return entry->level == level && std::equal(region, region + 5, entry->region) &&
           EqualsNoCase(entry->name.c_str(), name) && (!entry->keepData || keepData) &&
           entry->stereoMode == stereoMode && (stereoMode != 1 || entry->eye == eye);
}
} // namespace

// Shares an entry of the same form if one is listed, whatever its stage, and otherwise queues a
// new one. The frame number is not part of the comparison. The call uses up the caller's metaData
// reference on every return path, so a caller that still needs the record must hold another.
// Nothing is read here: the result is a serial for RequestFile or LockFile, or 0 when the cache is
// stopping or the name is null.
uint64_t FileCache::OpenSource(uint64_t cacheId, const char* name, int32_t frame, const int32_t* region,
                               RenderSystem* system, MetaData* metaData, int32_t level, bool keepData,
                               int32_t stereoMode, int32_t eye) {
    if (m_Quit.Get() || !name) {
        if (metaData) metaData->DecRef();
        return 0;
    }
    const uint64_t shortId = ShortCacheId(cacheId);
    const int32_t zeros[5] = {0, 0, 0, 0, 0};
    // A null region counts as five zeros, so it matches entries opened with an all-zero region.
    if (!region) region = zeros;
    // Failed entries sit in the ready list, so without this step the search below could hand out
    // an old failure instead of queuing a new read.
    PurgeFailed();
    {
        std::scoped_lock lock(m_ListLock);
        for (auto* list : {&m_Queued, &m_Loading, &m_LoadQueue, &m_Decoding, &m_ToDecode, &m_Ready})
            for (entryFileCache* entry : *list)
                if (SameForm(entry, name, region, level, keepData, stereoMode, eye)) {
                    // The id marks the entry as used by this client; Unused() and ReleaseUnused
                    // keep an entry while it has any id.
                    entry->AddId(shortId);
                    uint64_t serial = entry->serial;
                    if (metaData) metaData->DecRef();
                    return serial;
                }
    }
    uint64_t serial;
    {
        // The counter has its own lock, so taking a serial does not need the list lock.
        std::scoped_lock counter(m_NextSerial);
        serial = m_NextSerial.Value()++;
    }
    std::optional<std::string> idName = NameOfCacheId(shortId);
    auto* entry = new entryFileCache(this, cacheId, serial, name, frame, idName ? idName->c_str() : nullptr,
                                     metaData, keepData, stereoMode, eye);
    entry->renderSystem = system;
    entry->level = entry->levelUsed = level;
    std::copy(region, region + 5, entry->region);
    // Makes room before the new entry is listed. Trim takes the list lock itself.
    Trim();
    {
        std::scoped_lock lock(m_ListLock);
        m_Queued.push_back(entry); // the constructor's reference goes to the lists
    }
    SignalScheduler();
    if (metaData) metaData->DecRef();
    return serial;
}

// Looks for a match without queuing anything, and returns its stage or 0 if there is none. A match
// is not a pure query: it also records the cache id on the entry, which then counts as used until
// that id is removed.
int FileCache::FindSource(uint64_t cacheId, const char* name, uint64_t* serial, int32_t level, bool keepData,
                          int32_t stereoMode, int32_t eye) {
    if (serial) *serial = 0;
    WakeLoaders();
    if (!name) return 0;
    const uint64_t shortId = ShortCacheId(cacheId);
    std::scoped_lock lock(m_ListLock);
    // The region is not compared; the eye always is.
    auto matches = [&](const entryFileCache* entry) {
        // Differs from SameForm for the eye: an entry opened with stereo mode 0 and eye 0 is not
        // found here with eye 1, although OpenSource would share it.
        return entry->level == level && EqualsNoCase(entry->name.c_str(), name) &&
               entry->stereoMode == stereoMode && entry->eye == eye && (!entry->keepData || keepData);
    };
    // The list an entry is in gives the stage to report. Stage 0 stands for the ready list, where
    // the entry's own state is returned, so a failed entry reports its failure. Ready comes first
    // because entries that differ just in region all match, and a finished one is preferred to one
    // still on its way.
    struct {
        std::list<entryFileCache*>* list;
        int stage;
    } const stages[] = {{&m_Ready, 0},
                        {&m_ToDecode, kCacheStateDecoding},
                        {&m_Decoding, kCacheStateDecoding},
                        {&m_Loading, kCacheStateReading},
                        {&m_Queued, kCacheStateQueued}};
    for (const auto& stage : stages)
        for (entryFileCache* entry : *stage.list)
            if (matches(entry)) {
                entry->AddId(shortId);
                if (serial) *serial = entry->serial;
                return stage.stage ? stage.stage : entry->state;
            }
    return 0;
}

// Three kinds of result: the state of a ready entry at this level, kCacheStateGone when no list
// has the serial, and 0 otherwise. Zero thus covers an entry still on its way, a ready entry at
// another level, serial 0 and a stopping cache.
int FileCache::GetState(uint64_t cacheId, uint64_t serial, int32_t level) {
    WakeLoaders();
    std::scoped_lock lock(m_ListLock);
    for (entryFileCache* entry : m_Ready)
        if (entry->serial == serial && entry->level == level) {
            entry->AddId(ShortCacheId(cacheId)); // the form OpenSource records
            return entry->state;
        }
    if (serial && !Quitting() && !FindIn({&m_Queued, &m_Loading, &m_ToDecode, &m_Decoding, &m_Ready}, serial))
        return kCacheStateGone;
    return 0;
}

// Drops failed entries whatever ids or locks they have. LockFile allows for this with its last
// check of the lists.
void FileCache::PurgeFailed() {
    PurgeReady([](entryFileCache* entry) { return entry->state == kCacheStateFailed; });
}

// Answers for ready entries; one that is still queued, loading or decoding gives 0, the same as an
// unknown serial.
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

// Returns the movie type if it is not zero, else the image type. On failure the caller's info is
// zeroed, so it holds no leftovers from an earlier call.
int FileCache::GetInfo(uint64_t serial, ImagePair* info) {
    std::scoped_lock lock(m_ListLock);
    entryFileCache* entry = FindIn({&m_Queued, &m_Loading, &m_Decoding, &m_ToDecode, &m_Ready}, serial);
    if (!entry || !entry->GetInfo(info)) {
        if (info) *info = ZeroImagePair();
        return 0;
    }
    return entry->movieType ? entry->movieType : entry->imageType;
}

// The reference is added under the list lock, before another thread can drop the entry and its
// record with it. The caller must release the result with DecRef.
MetaData* FileCache::GetMetaData(uint64_t serial) {
    std::scoped_lock lock(m_ListLock);
    entryFileCache* entry = FindIn({&m_Ready, &m_ToDecode, &m_Decoding, &m_Loading, &m_Queued}, serial);
    if (!entry || !entry->metaData) return nullptr;
    entry->metaData->IncRef();
    return entry->metaData;
}

// Returns whether the serial is listed. The scheduler is signalled outside the list lock, and not
// again for an entry that was already wanted, so repeated requests do not keep waking it.
bool FileCache::MarkWanted(uint64_t serial) {
    bool wasWanted = false;
    entryFileCache* entry;
    {
        std::scoped_lock lock(m_ListLock);
        entry = FindIn({&m_Queued, &m_Loading, &m_LoadQueue, &m_Decoding, &m_ToDecode, &m_Ready}, serial);
        if (entry) {
            wasWanted = entry->wanted;
            entry->wanted = true;
        }
    }
    if (!entry || !wasWanted) SignalScheduler();
    return entry != nullptr;
}

// Blocks until the entry is ready (1), or until it has left the lists or the cache stops (0). The
// list lock is held just for each look, because other threads must be able to move the entry in
// between; a caller should not hold it either. Being ready includes having failed: the state is
// not checked here.
int FileCache::RequestFile(uint64_t cacheId, uint64_t serial) {
    const uint64_t shortId = ShortCacheId(cacheId);
    const bool found = MarkWanted(serial);
    for (;;) {
        uint64_t seen;
        {
            std::scoped_lock ready(m_ReadyMutex);
            // The generation is read before the lists are searched. If an entry becomes ready
            // after the search but before the wait, the number already differs from the one seen,
            // say 8 against 7, and the wait ends at once instead of missing the change.
            seen = m_ReadyGeneration;
        }
        {
            std::scoped_lock lock(m_ListLock);
            for (auto it = m_Ready.begin(); it != m_Ready.end(); ++it)
                if ((*it)->serial == serial) {
                    entryFileCache* entry = *it;
                    entry->AddId(shortId);
                    // The front of the ready list is the most recently used end; TrimFrames drops
                    // unused entries from the back. Splicing moves the node without touching the
                    // reference count.
                    m_Ready.splice(m_Ready.begin(), m_Ready, it);
                    return 1;
                }
            // Waiting ends when the entry has left every list, or the cache stops.
            if (!found || !FindIn({&m_Queued, &m_Loading, &m_ToDecode, &m_Decoding}, serial)) return 0;
        }
        if (Quitting()) return 0;
        std::unique_lock ready(m_ReadyMutex);
        // The 5 ms limit sends the loop back to the lists even when the generation stays the same,
        // so an entry that was dropped from the queue also ends the wait.
        m_ReadyChanged.wait_for(ready, std::chrono::milliseconds(5),
                                [&] { return m_ReadyGeneration != seen || Quitting(); });
    }
}

// Waits for any change of the ready generation after the call began, not for a particular entry.
// False means the time ran out; true can also mean that the cache is stopping.
bool FileCache::WaitForReady(uint32_t milliseconds) {
    std::unique_lock ready(m_ReadyMutex);
    const uint64_t seen = m_ReadyGeneration;
    return m_ReadyChanged.wait_for(ready, std::chrono::milliseconds(milliseconds),
                                   [&] { return m_ReadyGeneration != seen || Quitting(); });
}

// Moves the entry to the front of the queue, together with the reference the lists hold, so no
// count changes. An entry that is in the loading list, or in no list, is left as it is.
void FileCache::Requeue(entryFileCache* entry) {
    bool moved = false;
    {
        std::scoped_lock lock(m_ListLock);
        for (auto* list : {&m_Queued, &m_Ready, &m_ToDecode, &m_Decoding}) {
            auto it = std::find(list->begin(), list->end(), entry);
            if (it != list->end()) {
                list->erase(it);
                moved = true;
            }
        }
        if (moved) {
            // Read again from the start: the scheduler moves only entries a loader finished.
            entry->state = kCacheStateQueued;
            m_Queued.push_front(entry);
        }
    }
    if (moved) SignalScheduler();
}

// Pins the entry, reads it again if a trim emptied it, then hands out either its texture or its
// file data. The pin is a lock count plus a reference, taken under the list lock; the steps after
// it run without that lock for long stretches, so the lists are checked once more before success.
// On 1 the lock count stays raised until the caller calls UnlockFile; on 0 everything taken here
// has been given back.
int FileCache::LockFile(uint64_t serial, void** data, RenderTexture** texture, uint64_t* size, int32_t* level,
                        int32_t* levelUsed) {
    if (data) *data = nullptr;
    if (size) *size = 0;
    entryFileCache* entry = nullptr;
    for (int attempt = 0; attempt < 2 && !entry; ++attempt) {
        {
            std::scoped_lock lock(m_ListLock);
            for (auto it = m_Ready.begin(); it != m_Ready.end(); ++it)
                if ((*it)->serial == serial) {
                    entry = *it;
                    // Counted as locked at once, so that no trim empties what this call hands out.
                    entry->IncRef();
                    entry->lockCount.Add(1);
                    m_Ready.splice(m_Ready.begin(), m_Ready, it);
                    break;
                }
        }
        if (!entry) LogPrintf(2, "ERROR: LockFile() image lost!\n");
    }
    // Undoes the pin, if there is one, and clears the caller's texture. It also serves the case
    // where no entry was found.
    auto fail = [&] {
        if (entry) {
            entry->lockCount.Add(-1);
            entry->DecRef();
        }
        if (texture) {
            LogPrintf(1, "WARNING: file can't be locked\n");
            *texture = nullptr;
        }
        return 0;
    };
    if (!entry) return fail();

    bool hasData, emptied;
    uint64_t firstId;
    {
        // The list lock is taken before the entry lock. Ids change under the list lock, while the
        // data and texture are read under the entry lock.
        std::scoped_lock lock(m_ListLock);
        std::scoped_lock hold(entry->entryLock);
        hasData = entry->fileData != nullptr;
        // Emptied by a trim while unused: read and decode it again.
        emptied = !hasData && !entry->texture && !entry->keepData && entry->state == kCacheStateReady &&
                  entry->renderSystem;
        firstId = entry->ids.empty() ? 0 : *entry->ids.begin();
    }
    if (!hasData) {
        // Room is made before the entry is read again. The entry itself keeps its place, because
        // its lock count is already at least 1 and TrimFrames skips such entries.
        Trim();
        if (emptied) Requeue(entry);
        // Also reached when the entry has a texture but no file data; it is then normally still in
        // the ready list and the request returns at once.
        if (!RequestFile(firstId, serial)) return fail(); // it has left every list
    }

    if (level) *level = entry->level;
    if (levelUsed) *levelUsed = entry->levelUsed;
    RenderTexture* made = nullptr;
    bool isMovie;
    {
        std::scoped_lock hold(entry->entryLock);
        made = entry->texture;
        isMovie = MovieTypeFromName(entry->path.c_str()) != 0;
    }
    if (!made && isMovie && MakeTexture(entry)) {
        // A movie frame that no decoder decoded: decoded now, into its new texture.
        std::scoped_lock hold(entry->entryLock);
        made = entry->texture;
        TextureLock mapped;
        if (made->WriteStart(&mapped, 0)) {
            PixelBuf& target = entry->pixelTarget;
            target.data = mapped.pixels;
            target.rowBytes = mapped.rowPitch;
            // A negative width would turn into a huge unsigned number, -1 into 4294967295, so it
            // is raised to 0 first.
            target.width = (uint32_t)std::max(mapped.width, 0);
            target.height = mapped.height;
            target.depth = (int32_t)mapped.bitsPerChannel;
            target.channels = (int32_t)mapped.channels;
            target.kind = (int32_t)mapped.kind;
            target.layout = mapped.layoutCode;
            DecodeMovieFrame(entry->path.c_str(), 0, 0, &target);
        }
        made->WriteEnd();
    }
    // A texture takes precedence over file data: when there is one, data stays null and size stays
    // 0 as set at the start.
    if (made) {
        if (texture)
            *texture = made;
        else
            std::printf("lockfile returned 0 values\n");
    } else {
        if (texture) *texture = nullptr;
        std::scoped_lock hold(entry->entryLock);
        // The pointer is used by the caller after the entry lock is released. From then on the
        // lock count is what keeps TrimFrames from emptying the entry.
        if (data && entry->fileData) *data = entry->fileData->GetData();
        if (size && entry->fileData) *size = entry->dataSize;
    }
    // The lists keep the entry alive while it is locked; the call's reference goes under the
    // list lock, so that it is never the last one while the entry is listed.
    std::scoped_lock lock(m_ListLock);
    // DropReady and PurgeFailed ignore lock counts, so the entry may have been dropped while this
    // call worked. What was already handed out is then withdrawn, since the reference released in
    // fail() may be the last one.
    if (!InAnyList(entry)) {
        if (data) *data = nullptr;
        if (size) *size = 0;
        return fail();
    }
    entry->DecRef();
    return 1;
}

// Gives back the lock count of one successful LockFile. At 0 the entry may be emptied by a trim,
// and dropped too once it has no ids.
void FileCache::UnlockFile(uint64_t serial) {
    std::scoped_lock lock(m_ListLock);
    if (entryFileCache* entry = FindIn({&m_Ready}, serial)) entry->lockCount.Add(-1);
}

// Removes the client's id and leaves the entry listed, so a later OpenSource of the same form can
// still share it. Freeing it is left to Trim and the purge calls.
void FileCache::CloseSource(uint64_t cacheId, uint64_t serial) {
    const uint64_t shortId = ShortCacheId(cacheId);
    std::scoped_lock lock(m_ListLock);
    for (auto* list : {&m_Queued, &m_Loading, &m_Decoding, &m_ToDecode, &m_Ready})
        if (entryFileCache* entry = FindIn({list}, serial)) entry->RemoveId(shortId);
}

void FileCache::ShareSource(uint64_t cacheId, uint64_t serial) {
    if (!cacheId || !serial) return;
    std::scoped_lock lock(m_ListLock);
    if (entryFileCache* entry = FindIn({&m_Queued, &m_Loading, &m_ToDecode, &m_Decoding, &m_Ready}, serial))
        entry->AddId(ShortCacheId(cacheId));
}

// Drops queued and loading entries that have neither an id nor a lock, after taking away shortId
// if asked to. Ready entries lose the id but stay in their list, where they remain available until
// the budget needs their memory.
void FileCache::ReleaseUnused(bool removeId, uint64_t shortId) {
    {
        std::scoped_lock lock(m_ListLock);
        for (auto* list : {&m_Queued, &m_Loading})
            for (auto it = list->begin(); it != list->end();) {
                entryFileCache* entry = *it;
                if (removeId) entry->RemoveId(shortId);
                if (entry->LockCount() >= 1 || !entry->ids.empty()) {
                    ++it;
                    continue;
                }
                it = list->erase(it);
                // The load queue lists some of the loading entries a second time without a
                // reference of its own. The entry must leave both lists before the single DecRef,
                // or the queue would keep a pointer to a destroyed entry.
                if (list == &m_Loading) m_LoadQueue.remove(entry);
                entry->DecRef();
            }
    }
    if (removeId) RemoveIdFromReady(shortId);
    {
        std::scoped_lock lock(m_ListLock);
        // ChooseMirror picks the mirror with the lowest count. With counts 3, 1, 2 it would take
        // the second; after this reset all are 0 and it tries the first.
        for (MirrorFolder& mirror : m_Mirrors)
            mirror.pending = 0;
    }
    WakeLoaders();
}

void FileCache::ReleaseCacheId(uint64_t cacheId) {
    ReleaseUnused(true, ShortCacheId(cacheId));
}

void FileCache::CancelUnused() {
    ReleaseUnused(false, 0);
}

void FileCache::RemoveIdFromReady(uint64_t cacheId) {
    const uint64_t shortId = ShortCacheId(cacheId);
    std::scoped_lock lock(m_ListLock);
    for (entryFileCache* entry : m_Ready)
        entry->RemoveId(shortId);
}

void FileCache::DropToDecode() {
    std::scoped_lock lock(m_ListLock);
    while (!m_ToDecode.empty()) {
        entryFileCache* entry = m_ToDecode.front();
        // CloseSource finds the entry through the lists, so it has to run before the entry is
        // taken off. It locks the list lock again, which works because that lock is re-entrant.
        CloseSource(0, entry->serial);
        m_ToDecode.pop_front();
        entry->DecRef();
    }
}

// Drops the entry even if it is locked or has ids; DropReadyUnlessShared is the variant that
// respects both.
void FileCache::DropReady(uint64_t serial) {
    PurgeReady([serial](entryFileCache* entry) { return entry->serial == serial; });
}

// An entry with ids 4 and 7 stays when client 4 asks, because 7 still uses it; with 4 alone, or
// with no id, it is dropped unless locked.
void FileCache::DropReadyUnlessShared(uint64_t cacheId, uint64_t serial) {
    const uint64_t shortId = ShortCacheId(cacheId);
    PurgeReady([serial, shortId](entryFileCache* entry) {
        if (entry->serial != serial || entry->LockCount() >= 1) return false;
        for (uint64_t id : entry->ids)
            if (id != shortId) return false;
        return true;
    });
}

// Makes copies under a single hold of the list lock, so an entry cannot move between the given
// lists halfway and show up twice or not at all. The copies stay usable after the entries are
// gone.
std::vector<CacheEntryCopy> FileCache::CopyLists(std::initializer_list<std::list<entryFileCache*>*> lists) {
    std::vector<CacheEntryCopy> copies;
    std::scoped_lock lock(m_ListLock);
    for (auto* list : lists)
        for (entryFileCache* entry : *list) {
            CacheEntryCopy copy;
            copy.serial = entry->serial;
            copy.state = entry->state;
            copy.name = entry->name;
            copy.lockCount = entry->LockCount();
            copy.loadSeconds = entry->loadSeconds;
            copy.decodeSeconds = entry->decodeSeconds;
            copy.dataSize = entry->dataSize;
            copy.level = entry->level;
            copy.levelUsed = entry->levelUsed;
            copy.textureBytes = entry->textureBytes;
            copy.keepData = entry->keepData;
            copy.stereoMode = entry->stereoMode;
            copy.eye = entry->eye;
            // This reference belongs to the copy, whose MetaDataRef releases it in its destructor.
            // It keeps the record alive after the entry lets go of it.
            if (entry->metaData) entry->metaData->IncRef();
            copy.metaData = MetaDataRef(entry->metaData);
            copies.push_back(std::move(copy));
        }
    return copies;
}

std::vector<CacheEntryCopy> FileCache::ListQueued() {
    return CopyLists({&m_Queued});
}

std::vector<CacheEntryCopy> FileCache::ListLoading() {
    return CopyLists({&m_Loading});
}

// Entries being decoded come first, then those waiting for a decoder.
std::vector<CacheEntryCopy> FileCache::ListDecoding() {
    return CopyLists({&m_Decoding, &m_ToDecode});
}

std::vector<CacheEntryCopy> FileCache::ListReady() {
    return CopyLists({&m_Ready});
}

// The load queue is not added, because its entries are already in the loading list and would count
// twice.
size_t FileCache::CountQueuedAndLoading() {
    std::scoped_lock lock(m_ListLock);
    return m_Queued.size() + m_Loading.size();
}

// The caller gets a plain pointer; nothing here keeps or deletes the object.
FileCache* MakeFileCache(int loaderThreads, int threadCount) {
    return new FileCache(loaderThreads, threadCount);
}
