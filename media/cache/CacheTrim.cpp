// The frame cache's memory budget: what it counts, and how Trim and PurgeUnusedReady give memory
// back. Releasing an entry may destroy it at once, which releases its texture through its render
// system from within the list lock (the lock order allows it).
#include "media/cache/base/FileCache.h"
#include "media/cache/SpareMemory.h"
#include "media/cache/entryFileCache.h"
#include "media/movies/MovieMemoryCharge.h"

#include <algorithm>
#include <mutex>

namespace {
// An entry nobody uses: no cache id and no lock. List lock held.
bool Unused(entryFileCache* entry) {
    return entry->ids.empty() && entry->LockCount() < 1;
}
} // namespace

uint64_t FileCache::CountedBytesLocked() {
    // Queued entries hold nothing yet; the load queue is part of the loading list.
    uint64_t total = 0;
    for (auto* list : {&m_Loading, &m_Decoding, &m_ToDecode, &m_Ready})
        for (entryFileCache* entry : *list)
            total += entry->CountedBytes();
    return total;
}

void FileCache::Trim() {
    int64_t total = MovieMemoryCharge.Get();
    const int64_t limit = MemoryLimit();
    std::scoped_lock lock(m_ListLock);
    total += (int64_t)CountedBytesLocked();
    if (total + (int64_t)m_Spare->Bytes() <= limit) return;
    TrimFrames(total, limit);
    // What the frames gave up went to the spare memory, which keeps only what the budget leaves
    // over. Spare memory holds no frame, so it never costs one.
    m_Spare->ShrinkTo(uint64_t(std::max<int64_t>(limit - total, 0)));
}

void FileCache::TrimFrames(int64_t& total, int64_t limit) {
    if (total <= limit) return;

    // Pass 1: drop unused entries from the least recently used end.
    for (auto it = m_Ready.end(); it != m_Ready.begin();) {
        --it;
        entryFileCache* entry = *it;
        if (!Unused(entry)) continue;
        total -= (int64_t)entry->CountedBytes();
        it = m_Ready.erase(it);
        entry->DecRef();
        if (total < limit) break;
    }
    if (total <= limit) return;

    // Pass 2: empty unlocked entries from the most recently used end; they stay ready.
    for (entryFileCache* entry : m_Ready) {
        if (entry->LockCount() >= 1) continue;
        total -= (int64_t)entry->CountedBytes();
        entry->DropData();
        if (total < limit) break;
    }
}

void FileCache::PurgeReady(const std::function<bool(entryFileCache*)>& picks) {
    std::scoped_lock lock(m_ListLock);
    for (auto it = m_Ready.begin(); it != m_Ready.end();) {
        entryFileCache* entry = *it;
        if (picks(entry)) {
            it = m_Ready.erase(it);
            entry->DecRef();
        } else {
            ++it;
        }
    }
}

void FileCache::KeepSpare(FileBuffer* buffer) {
    m_Spare->GiveBuffer(buffer);
}

void FileCache::KeepSpare(RenderSystem* system, RenderTexture* texture) {
    m_Spare->GiveTexture(system, texture);
}

uint64_t FileCache::SpareBytes() {
    return m_Spare->Bytes();
}

void FileCache::PurgeUnusedReady() {
    PurgeReady(Unused);
}

void FileCache::ReleaseCacheIdAndFrames(uint64_t cacheId) {
    const uint64_t shortId = ShortCacheId(cacheId);
    PurgeReady([shortId](entryFileCache* entry) {
        if (!entry->ids.count(shortId)) return false;
        entry->RemoveId(shortId);
        return Unused(entry);
    });
    ReleaseCacheId(cacheId);
}
