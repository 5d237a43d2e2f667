// The frame cache's memory budget: Trim's two passes and their order, PurgeUnusedReady, finding
// entries by serial, trimming while other threads use the entries, and the spare memory that
// entries give up.
#include "CacheTestAccess.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "media/cache/SpareMemory.h"
#include "media/movies/MovieMemoryCharge.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Four of these make exactly the 200000000 limit of the table test below, so a fifth takes the
// total over it.
constexpr uint64_t kMB50 = 50000000;

// One entry for the table to place. Without a cache id its id set is empty, which makes it unused
// and open to being dropped. With an id it can only be emptied, so it stays in the ready list with
// 0 bytes.
struct Placement {
    CacheList list;
    uint64_t bytes;
    uint64_t cacheId; // 0: none
    // Raises the entry's lock count before the trim, which must then neither drop nor empty it.
    bool locked;
};

// (serial, counted bytes) of the entries of a list, front to back.
std::vector<std::pair<uint64_t, uint64_t>> Contents(FileCache& cache, CacheList which) {
    // The values are copied out under the list lock, so the caller can compare them after the lock
    // is released without touching the entries again.
    std::scoped_lock lock(FileCacheTestAccess::ListLock(cache));
    std::vector<std::pair<uint64_t, uint64_t>> contents;
    for (entryFileCache* entry : FileCacheTestAccess::List(cache, which))
        contents.emplace_back(entry->serial, entry->CountedBytes());
    return contents;
}

using Contents_t = std::vector<std::pair<uint64_t, uint64_t>>;

} // namespace

// Trim starts only when the counted total is above the limit, then works until the total is below
// it. Five unused entries of 50 MB make 250 against a limit of 200. Dropping one leaves 200, which
// is not yet below, so a second goes and 150 remain. Four entries make exactly 200 and lose
// nothing.
TEST(CacheTrimTest, DropsUnusedEntriesFromTheBackThenEmptiesFromTheFront) {
    const Placement unused = {CacheList::Ready, kMB50, 0, false};
    const Placement used = {CacheList::Ready, kMB50, 4, false};
    const Placement lockedUnused = {CacheList::Ready, kMB50, 0, true};
    struct {
        const char* what;
        std::vector<Placement> placed; // serials 1, 2, ... in this order, each at its list's back
        Contents_t ready;              // the ready list afterwards
        // Entries in these lists keep their bytes whatever the total. In the loading case 100 + 50
        // + 50 + 50 make 250, and emptying the one used ready entry gives 200. Trim ends there,
        // still not below the limit, because nothing else may be taken.
        Contents_t others;             // loading, to decode, decoding, queued afterwards
        // Added to the bytes of the entries: 150 MB and two frames of 50 make 250, and dropping
        // one frame leaves exactly 200, so both go.
        int64_t movieCharge = 0;
    } cases[] = {
        {"unused entries: the two at the back go",
         {unused, unused, unused, unused, unused},
         {{1, kMB50}, {2, kMB50}, {3, kMB50}},
         {}},
        {"used entries stay and are emptied from the front until below the limit",
         {used, used, used, used, used},
         {{1, 0}, {2, 0}, {3, kMB50}, {4, kMB50}, {5, kMB50}},
         {}},
        {"a locked entry at the back is passed over",
         {unused, unused, unused, unused, lockedUnused},
         {{1, kMB50}, {2, kMB50}, {5, kMB50}},
         {}},
        {"locked entries are never emptied",
         {{CacheList::Ready, kMB50, 4, true}, used, used, used, used},
         {{1, kMB50}, {2, 0}, {3, 0}, {4, kMB50}, {5, kMB50}},
         {}},
        {"queued entries count nothing",
         {{CacheList::Queued, 4 * kMB50, 0, false}, unused, unused, unused, unused},
         {{2, kMB50}, {3, kMB50}, {4, kMB50}, {5, kMB50}},
         {{1, 4 * kMB50}}},
        {"loading, to-decode and decoding entries count but stay",
         {{CacheList::Loading, 2 * kMB50, 0, false},
          {CacheList::ToDecode, kMB50, 0, false},
          {CacheList::Decoding, kMB50, 0, false},
          used},
         {{4, 0}},
         {{1, 2 * kMB50}, {2, kMB50}, {3, kMB50}}},
        {"the movie readers' charge counts", {unused, unused}, {}, {}, 150000000},
        {"under the limit nothing happens",
         {unused, unused, unused, unused},
         {{1, kMB50}, {2, kMB50}, {3, kMB50}, {4, kMB50}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestFileCache cache;
        cache.SetMemoryLimit(200000000);
        uint64_t serial = 0;
        for (const Placement& p : c.placed) {
            entryFileCache* entry = FileCacheTestAccess::Place(cache, p.list, ++serial, p.bytes, p.cacheId);
            if (p.locked) entry->lockCount.Add(1);
        }
        MovieMemoryCharge.Set(c.movieCharge);
        cache.Trim();
        // The charge is global, so it is cleared at once to keep it out of the next case's total.
        MovieMemoryCharge.Set(0);
        EXPECT_EQ(Contents(cache, CacheList::Ready), c.ready);
        // The lists are joined in the order the table names them, so the expected serials must
        // follow that order too.
        Contents_t others;
        for (CacheList list :
             {CacheList::Loading, CacheList::ToDecode, CacheList::Decoding, CacheList::Queued})
            for (auto& entry : Contents(cache, list))
                others.push_back(entry);
        EXPECT_EQ(others, c.others);
    }
}

// Serials 1 and 4 go. Serial 2 is kept by its id and 3 by its lock, while 5 and 6 have neither but
// are not in the ready list.
TEST(CacheTrimTest, PurgeUnusedReadyRemovesReadyEntriesWithoutIdAndLock) {
    TestFileCache cache;
    FileCacheTestAccess::Place(cache, CacheList::Ready, 1, 10);
    FileCacheTestAccess::Place(cache, CacheList::Ready, 2, 10, 8);
    FileCacheTestAccess::Place(cache, CacheList::Ready, 3, 10)->lockCount.Add(1);
    FileCacheTestAccess::Place(cache, CacheList::Ready, 4, 10);
    FileCacheTestAccess::Place(cache, CacheList::Queued, 5, 10);
    FileCacheTestAccess::Place(cache, CacheList::Decoding, 6, 10);
    cache.PurgeUnusedReady();
    EXPECT_EQ(Contents(cache, CacheList::Ready), (Contents_t{{2, 10}, {3, 10}}));
    EXPECT_EQ(Contents(cache, CacheList::Queued), (Contents_t{{5, 10}}));
    EXPECT_EQ(Contents(cache, CacheList::Decoding), (Contents_t{{6, 10}}));
}

TEST(CacheTrimTest, FindBySerialHandsOutACountedReference) {
    TestFileCache cache;
    entryFileCache* ready = FileCacheTestAccess::Place(cache, CacheList::Ready, 7, 10);
    entryFileCache* queued = FileCacheTestAccess::Place(cache, CacheList::Queued, 7, 10);
    FileCacheTestAccess::Place(cache, CacheList::Decoding, 8, 10);
    EXPECT_EQ(cache.FindBySerial(99), nullptr);

    entryFileCache* found = cache.FindBySerial(7);
    EXPECT_EQ(found, queued); // queued is searched before ready
    // One reference belongs to the list and one to the caller, who must give it back with DecRef.
    EXPECT_EQ(found->refCount.load(), 2);
    // A purge elsewhere takes the entry out of the lists; the caller's reference keeps it alive.
    {
        std::scoped_lock lock(FileCacheTestAccess::ListLock(cache));
        // Clearing the list removes only the pointers and releases nothing, so the list's
        // reference is given back by hand below.
        FileCacheTestAccess::List(cache, CacheList::Queued).clear();
    }
    queued->DecRef(); // the lists' reference
    EXPECT_EQ(found->serial, 7u);
    EXPECT_EQ(found->refCount.load(), 1);
    found->DecRef();
    EXPECT_EQ(cache.FindBySerial(7), ready);
    // Returns the reference taken by the lookup inside the check above; the list keeps its own.
    ready->DecRef();
}

// One thread trims while others place entries, add ids and take references (run once under
// ThreadSanitizer as well).
TEST(CacheTrimTest, TrimmingWhileOtherThreadsUseTheEntries) {
    TestFileCache cache;
    cache.SetMemoryLimit(1000);
    constexpr uint64_t kSerials = 4000;
    std::atomic<uint64_t> placed{0};
    std::atomic<bool> done{false};

    std::thread placer([&] {
        for (uint64_t serial = 1; serial <= kSerials; ++serial) {
            // Every third entry gets an id and can only be emptied; the others may be dropped as
            // soon as they are in the list.
            FileCacheTestAccess::Place(cache, CacheList::Ready, serial, 100, serial % 3 == 0 ? serial : 0);
            // Published after the placing, so a user thread never looks for a serial that has not
            // been in the list yet.
            placed.store(serial);
        }
    });
    std::thread trimmer([&] {
        while (!done.load()) {
            cache.Trim();
            cache.PurgeUnusedReady();
        }
    });
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t)
        users.emplace_back([&, t] {
            for (uint64_t i = 0; i < 3 * kSerials; ++i) {
                uint64_t newest = placed.load();
                if (!newest) continue;
                // Picks one of the newest 16 serials, where trimming and use are most likely to
                // meet. The remainder is below newest, so the serial is at least 1: with newest at
                // 5 it lies between 1 and 5.
                uint64_t serial = newest - (i * 7 + t) % std::min<uint64_t>(newest, 16);
                entryFileCache* entry = cache.FindBySerial(serial);
                // The trimmer may already have dropped the entry, which is a normal outcome here.
                if (!entry) continue;
                {
                    std::scoped_lock lock(FileCacheTestAccess::ListLock(cache));
                    // The id set is changed under the list lock because the trimmer looks at it to
                    // tell used entries from unused ones. From here on the entry can be emptied
                    // but not dropped.
                    entry->AddId(100 + t);
                }
                entry->lockCount.Add(1);
                EXPECT_EQ(entry->serial, serial);
                // The result is ignored since it may change at any moment; the point is to read
                // the size while the trimmer runs.
                entry->CountedBytes();
                entry->lockCount.Add(-1);
                entry->DecRef();
            }
        });
    placer.join();
    for (std::thread& user : users)
        user.join();
    // Set only after the placer and the users have ended, so that trimming goes on during all
    // their work.
    done.store(true);
    trimmer.join();

    // A last pass with no other thread running, since entries that were locked during earlier
    // passes may have been passed over.
    cache.Trim();
    cache.PurgeUnusedReady();
    std::scoped_lock lock(FileCacheTestAccess::ListLock(cache));
    uint64_t counted = 0;
    for (entryFileCache* entry : FileCacheTestAccess::List(cache, CacheList::Ready)) {
        EXPECT_EQ(entry->refCount.load(), 1); // the lists' reference only
        EXPECT_FALSE(entry->ids.empty());     // unused entries were all dropped
        counted += entry->CountedBytes();
    }
    EXPECT_LE(counted, 1000u); // a total at the limit is not above it
}

TEST(CacheTrimTest, SpareBuffersGoToTheNextFileOfTheirSize) {
    SpareMemory spare;
    std::vector<FileBuffer*> made;
    for (uint64_t size : {1000, 1120, 4096}) {
        made.push_back(FileBuffer::Alloc(size));
        spare.GiveBuffer(made.back());
    }
    EXPECT_EQ(spare.Bytes(), 1000u + 1120u + 4096u);
    // The smallest kept buffer made for the size and at most an eighth more; else a new one.
    struct {
        uint64_t size;
        FileBuffer* expected; // null: a new buffer
    } const takes[] = {{1000, made[0]}, {1000, made[1]}, {1000, nullptr}, {3641, made[2]}, {64, nullptr}};
    std::vector<FileBuffer*> taken;
    for (const auto& take : takes) {
        FileBuffer* buffer = spare.TakeBuffer(take.size);
        ASSERT_NE(buffer, nullptr);
        if (take.expected)
            EXPECT_EQ(buffer, take.expected) << take.size;
        else
            EXPECT_TRUE(std::find(made.begin(), made.end(), buffer) == made.end()) << take.size;
        // A reused buffer reports the size asked for, not the larger one it was made with.
        EXPECT_EQ(buffer->GetSize(), take.size);
        taken.push_back(buffer);
    }
    EXPECT_EQ(spare.Bytes(), 0u);
    EXPECT_FALSE(taken[0]->Reuse(1001)); // never beyond what it was made for

    // A mapped file is never kept; the oldest kept go first; nothing is kept once closed.
    TempFolder folder;
    const std::string path = folder.Write("mapped.bin", "mapped");
    spare.GiveBuffer(FileBuffer::MapFile(path.c_str()));
    EXPECT_EQ(spare.Bytes(), 0u);
    for (FileBuffer* buffer : taken)
        spare.GiveBuffer(buffer);
    // The buffers count with the sizes they were made for: 1000, 1120, 1000, 4096 and 64, in the
    // order given. Letting the first three go brings 7280 down to 4160, within the 4161 allowed.
    EXPECT_EQ(spare.ShrinkTo(4096 + 64 + 1), 4096u + 64u); // the last two given stay
    spare.Close();
    EXPECT_EQ(spare.Bytes(), 0u);
    spare.GiveBuffer(FileBuffer::Alloc(10));
    EXPECT_EQ(spare.Bytes(), 0u);
}

TEST(CacheTrimTest, TrimGivesSpareMemoryBackBeforeAnyFrame) {
    TestFileCache cache;
    FileCacheTestAccess::Place(cache, CacheList::Ready, 1, kMB50);
    cache.KeepSpare(FileBuffer::Alloc(kMB50));
    // Frame and spare buffer make 100 MB against 75. The frame is unused and could be dropped, but
    // giving back the spare buffer alone leaves 50, so it stays.
    cache.SetMemoryLimit(int64_t(kMB50 + kMB50 / 2));
    cache.Trim();
    EXPECT_EQ(cache.SpareBytes(), 0u);
    EXPECT_EQ(Contents(cache, CacheList::Ready), (Contents_t{{1, kMB50}}));

    // Only what the budget needs goes: the longest kept first.
    FileBuffer* older = FileBuffer::Alloc(kMB50 / 5);
    cache.KeepSpare(older);
    cache.KeepSpare(FileBuffer::Alloc(kMB50 / 5));
    // Now 50 + 10 + 10 make 70 MB against 62.5; one spare buffer less gives 60, so the other is
    // kept.
    cache.SetMemoryLimit(int64_t(kMB50 + kMB50 / 4));
    cache.Trim();
    EXPECT_EQ(cache.SpareBytes(), kMB50 / 5);
    EXPECT_EQ(Contents(cache, CacheList::Ready), (Contents_t{{1, kMB50}}));
}
