#pragma once
// What the frame cache's tests share: a cache that starts no threads, and an accessor that places
// entries in its lists directly, with counted bytes given as texture bytes, so that budgets of
// hundreds of megabytes need no allocation.
#include "media/cache/base/FileCache.h"
#include "media/cache/entryFileCache.h"

#include <list>
#include <mutex>

class TestFileCache : public FileCache {
public:
    TestFileCache() = default;
};

enum class CacheList { Queued, Loading, ToDecode, Decoding, Ready };

class FileCacheTestAccess {
public:
    static std::list<entryFileCache*>& List(FileCache& cache, CacheList which) {
        switch (which) {
        case CacheList::Queued:
            return cache.m_Queued;
        case CacheList::Loading:
            return cache.m_Loading;
        case CacheList::ToDecode:
            return cache.m_ToDecode;
        case CacheList::Decoding:
            return cache.m_Decoding;
        case CacheList::Ready:
            break;
        }
        return cache.m_Ready;
    }
    static CritSec& ListLock(FileCache& cache) { return cache.m_ListLock; }
    static std::list<entryFileCache*>& LoadQueue(FileCache& cache) { return cache.m_LoadQueue; }
    // Counters of the threads.

    static uint64_t WakeSets(FileCache& cache) { return cache.m_WakeSets.load(); }
    // One scheduler signal, and one scheduler pass, as the scheduler thread runs it.
    static void SignalScheduler(FileCache& cache) { cache.SignalScheduler(); }
    static void Schedule(FileCache& cache) { cache.Schedule(); }
    static uint64_t IdleDecoders(FileCache& cache) { return cache.m_IdleDecoders.Get(); }
    static int LoaderIndexesTaken(FileCache& cache) { return cache.m_NextLoaderIndex.Get(); }
    static size_t WakeEvents(FileCache& cache) {
        std::scoped_lock lock(cache.m_WakeLock);
        return cache.m_LoaderWake.size();
    }
    static int32_t Pending(FileCache& cache, size_t mirror) {
        std::scoped_lock lock(cache.m_ListLock);
        return cache.m_Mirrors[mirror].pending;
    }

    // A new entry of that serial at the back of the list (the list takes the constructor's
    // reference). Cache id 0 leaves the id set empty.
    static entryFileCache* Place(FileCache& cache, CacheList which, uint64_t serial, uint64_t bytes,
                                 uint64_t cacheId = 0) {
        auto* entry =
            new entryFileCache(&cache, cacheId, serial, "frame.dpx", 0, nullptr, nullptr, false, 0, 0);
        if (cacheId == 0) entry->ids.clear();
        entry->textureBytes = bytes;
        entry->state = which == CacheList::Ready ? kCacheStateReady : kCacheStateQueued;
        std::scoped_lock lock(cache.m_ListLock);
        List(cache, which).push_back(entry);
        return entry;
    }
};
