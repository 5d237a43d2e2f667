// The client operations on entries placed in the lists directly (a cache without threads):
// finding, locking, closing and releasing, the drops, unknown serials, and the status copies.
#include "CacheFixtures.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "engine/RenderSystem.h"
#include "media/metadata/MetaData.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

entryFileCache* PlaceNamed(FileCache& cache, CacheList which, uint64_t serial, const char* name,
                           uint64_t id) {
    entryFileCache* entry = FileCacheTestAccess::Place(cache, which, serial, 0, id);
    entry->name = name;
    return entry;
}

std::vector<uint64_t> ReadySerials(FileCache& cache) {
    std::scoped_lock lock(FileCacheTestAccess::ListLock(cache));
    std::vector<uint64_t> serials;
    for (entryFileCache* entry : FileCacheTestAccess::List(cache, CacheList::Ready))
        serials.push_back(entry->serial);
    return serials;
}

} // namespace

TEST(ClientOpsTest, FindSourceAnswersTheStageOfEachList) {
    TestFileCache cache;
    struct {
        CacheList list;
        int state;
        int stage;
    } const cases[] = {{CacheList::Ready, kCacheStateFailed, kCacheStateFailed},
                       {CacheList::Ready, kCacheStateReady, kCacheStateReady},
                       {CacheList::ToDecode, kCacheStateReady, 3},
                       {CacheList::Decoding, kCacheStateReady, 3},
                       {CacheList::Loading, kCacheStateReading, 2},
                       {CacheList::Queued, kCacheStateQueued, 1}};
    uint64_t serial = 10;
    for (const auto& c : cases) {
        const std::string name = "S:\\f" + std::to_string(serial) + ".dpx";
        entryFileCache* entry = PlaceNamed(cache, c.list, serial, name.c_str(), 1);
        entry->state = c.state;
        uint64_t found = 0;
        EXPECT_EQ(cache.FindSource(7, name.c_str(), &found, 0, false, 0, 0), c.stage) << serial;
        EXPECT_EQ(found, serial);
        EXPECT_EQ(entry->ids, (std::set<uint64_t>{1, 7}));
        ++serial;
    }
    // The eye counts even outside stereo mode 1; the region never; keep-data one way only.
    entryFileCache* eye = PlaceNamed(cache, CacheList::Ready, 30, "S:\\eye.dpx", 1);
    eye->eye = 1;
    eye->region[4] = 2;
    uint64_t found = 99;
    EXPECT_EQ(cache.FindSource(7, "S:\\EYE.dpx", &found, 0, false, 0, 0), 0);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(cache.FindSource(7, "S:\\EYE.dpx", &found, 0, false, 0, 1), kCacheStateReady);
    eye->keepData = true;
    EXPECT_EQ(cache.FindSource(7, "S:\\eye.dpx", &found, 0, false, 0, 1), 0);
    EXPECT_EQ(cache.FindSource(7, "S:\\eye.dpx", &found, 0, true, 0, 1), kCacheStateReady);
}

TEST(ClientOpsTest, CacheIdsAreRecordedAndRemovedInTheirShortForm) {
    TestFileCache cache;
    const uint64_t thumbs = (uint64_t)-5; // the thumbnail cache's ids are negated
    uint64_t serial = cache.OpenSource(thumbs, "S:\\a.dpx", 0, nullptr, nullptr, nullptr, 0, false, 0, 0);
    entryFileCache* entry = cache.FindBySerial(serial);
    EXPECT_EQ(entry->ids, std::set<uint64_t>{5});
    cache.ReleaseCacheId(thumbs); // the only user: the queued entry goes at once
    EXPECT_TRUE(FileCacheTestAccess::List(cache, CacheList::Queued).empty());
    entry->DecRef();

    entryFileCache* ready = PlaceNamed(cache, CacheList::Ready, 50, "S:\\b.dpx", 0);
    EXPECT_EQ(cache.GetState(thumbs, 50, 0), kCacheStateReady);
    EXPECT_EQ(ready->ids, std::set<uint64_t>{5});
    cache.CloseSource(thumbs, 50);
    EXPECT_TRUE(ready->ids.empty());
}

TEST(ClientOpsTest, ReleasingAndDropping) {
    TestFileCache cache;
    cache.AddMirror("M:\\mirror");
    cache.ChooseMirror(1, "S:\\x.dpx", 0, nullptr, nullptr);
    PlaceNamed(cache, CacheList::Queued, 1, "S:\\q1.dpx", 3);
    PlaceNamed(cache, CacheList::Queued, 2, "S:\\q2.dpx", 4);
    PlaceNamed(cache, CacheList::Queued, 3, "S:\\q3.dpx", 0)->lockCount.Add(1); // locked: stays
    entryFileCache* loading = PlaceNamed(cache, CacheList::Loading, 4, "S:\\l.dpx", 3);
    {
        std::scoped_lock lock(FileCacheTestAccess::ListLock(cache));
        FileCacheTestAccess::LoadQueue(cache).push_back(loading);
    }
    entryFileCache* toDecode = PlaceNamed(cache, CacheList::ToDecode, 5, "S:\\t.dpx", 3);
    entryFileCache* ready = PlaceNamed(cache, CacheList::Ready, 6, "S:\\r.dpx", 3);
    ready->AddId(4);

    cache.ReleaseCacheId(3);
    EXPECT_EQ(FileCacheTestAccess::List(cache, CacheList::Queued).size(), 2u); // q2 (id 4) and q3
    EXPECT_TRUE(FileCacheTestAccess::List(cache, CacheList::Loading).empty());
    EXPECT_TRUE(FileCacheTestAccess::LoadQueue(cache).empty());
    EXPECT_EQ(toDecode->ids, std::set<uint64_t>{3}); // decoding entries keep the id
    EXPECT_EQ(ready->ids, std::set<uint64_t>{4});    // ready entries stay, without it
    EXPECT_EQ(FileCacheTestAccess::Pending(cache, 0), 0);

    cache.RemoveIdFromReady(4);
    EXPECT_TRUE(ready->ids.empty());
    FileCacheTestAccess::List(cache, CacheList::Queued).front()->RemoveId(4);
    cache.CancelUnused(); // q2 has no user any more; q3 is still locked
    EXPECT_EQ(FileCacheTestAccess::List(cache, CacheList::Queued).size(), 1u);

    cache.DropToDecode();
    EXPECT_TRUE(FileCacheTestAccess::List(cache, CacheList::ToDecode).empty());
    PlaceNamed(cache, CacheList::Ready, 7, "S:\\r7.dpx", 1);
    cache.DropReady(6);
    EXPECT_EQ(ReadySerials(cache), std::vector<uint64_t>{7});
}

TEST(ClientOpsTest, AOneOffDropLeavesAFrameThatAnotherUserHoldsOrLocks) {
    TestFileCache cache;
    PlaceNamed(cache, CacheList::Ready, 1, "S:\\own.dpx", 9);    // only the dropping user
    PlaceNamed(cache, CacheList::Ready, 2, "S:\\none.dpx", 0);   // nobody
    PlaceNamed(cache, CacheList::Ready, 3, "S:\\shared.dpx", 9); // also a view's
    PlaceNamed(cache, CacheList::Ready, 4, "S:\\other.dpx", 5);  // a view's only
    entryFileCache* locked = PlaceNamed(cache, CacheList::Ready, 5, "S:\\locked.dpx", 9);
    {
        std::scoped_lock lock(FileCacheTestAccess::ListLock(cache));
        for (entryFileCache* entry : FileCacheTestAccess::List(cache, CacheList::Ready))
            if (entry->serial == 3) entry->AddId(5);
    }
    locked->lockCount.Add(1);
    for (uint64_t serial = 1; serial <= 5; ++serial)
        cache.DropReadyUnlessShared(9, serial);
    EXPECT_EQ(ReadySerials(cache), (std::vector<uint64_t>{3, 4, 5}));
    locked->lockCount.Add(-1);
}

TEST(ClientOpsTest, LockingMovesAnEntryToTheFrontAndHandsOutItsData) {
    TestFileCache cache;
    for (uint64_t serial = 1; serial <= 3; ++serial) {
        entryFileCache* entry = PlaceNamed(cache, CacheList::Ready, serial, "S:\\f.dpx", 1);
        entry->level = 2;
        entry->levelUsed = 0;
        entry->fileData = FileBuffer::Alloc(16);
        entry->dataSize = 16;
    }
    void* data = nullptr;
    uint64_t size = 0;
    int32_t level = -1, levelUsed = -1;
    ASSERT_EQ(cache.LockFile(3, &data, nullptr, &size, &level, &levelUsed), 1);
    EXPECT_NE(data, nullptr);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(levelUsed, 0);
    EXPECT_EQ(ReadySerials(cache), (std::vector<uint64_t>{3, 1, 2}));
    ASSERT_EQ(cache.LockFile(2, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ReadySerials(cache), (std::vector<uint64_t>{2, 3, 1}));
    // The most recently locked entries are trimmed last.
    cache.UnlockFile(3);
    cache.UnlockFile(2);
    cache.RemoveIdFromReady(1);
    cache.SetMemoryLimit(20);
    cache.Trim();
    EXPECT_EQ(ReadySerials(cache), (std::vector<uint64_t>{2}));
}

TEST(ClientOpsTest, SerialsThatNameNoEntry) {
    TestFileCache cache;
    PlaceNamed(cache, CacheList::Ready, 1, "S:\\f.dpx", 1);
    ImagePair info;
    info.source.width = 5;
    EXPECT_EQ(cache.GetInfo(42, &info), 0);
    EXPECT_EQ(info.source.width, 0u);
    EXPECT_EQ(info.target.depth, 0);
    EXPECT_EQ(cache.GetMetaData(42), nullptr);
    cache.UnlockFile(42);
    cache.CloseSource(1, 42);
    cache.DropReady(42);
    EXPECT_EQ(ReadySerials(cache), std::vector<uint64_t>{1});

    testing::internal::CaptureStdout();
    RenderTexture* texture = reinterpret_cast<RenderTexture*>(&info);
    EXPECT_EQ(cache.LockFile(42, nullptr, &texture, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(texture, nullptr);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "ERROR: LockFile() image lost!\nERROR: LockFile() image lost!\nWARNING: file can't be locked\n");
}

TEST(ClientOpsTest, MetadataAndStatusCopiesHoldReferencesOfTheirOwn) {
    TestFileCache cache;
    MetaData* record = new MetaData();
    record->IncRef(); // the test's
    record->IncRef(); // handed to OpenSource
    uint64_t serial = cache.OpenSource(1, "S:\\a.dpx", 0, nullptr, nullptr, record, 0, false, 0, 0);
    EXPECT_EQ(record->refCount.load(), 2); // the test's and the entry's
    MetaData* got = cache.GetMetaData(serial);
    EXPECT_EQ(got, record);
    EXPECT_EQ(record->refCount.load(), 3);
    got->DecRef();

    PlaceNamed(cache, CacheList::Loading, 2, "S:\\l.dpx", 1);
    PlaceNamed(cache, CacheList::ToDecode, 3, "S:\\t.dpx", 1);
    PlaceNamed(cache, CacheList::Decoding, 4, "S:\\d.dpx", 1)->textureBytes = 77;
    {
        std::vector<CacheEntryCopy> queued = cache.ListQueued();
        ASSERT_EQ(queued.size(), 1u);
        EXPECT_EQ(queued[0].serial, serial);
        EXPECT_EQ(queued[0].name, "S:\\a.dpx");
        EXPECT_EQ(queued[0].metaData.get(), record);
        EXPECT_EQ(record->refCount.load(), 3);
        std::vector<CacheEntryCopy> copied = queued; // copies count too
        EXPECT_EQ(record->refCount.load(), 4);
        EXPECT_EQ(cache.ListLoading().size(), 1u);
        EXPECT_EQ(cache.CountQueuedAndLoading(), 2u); // to decode and decoding not counted
        std::vector<CacheEntryCopy> decoding = cache.ListDecoding();
        ASSERT_EQ(decoding.size(), 2u);
        EXPECT_EQ(decoding[0].serial, 4u); // decoding first, then to decode
        EXPECT_EQ(decoding[0].textureBytes, 77u);
        EXPECT_EQ(decoding[1].serial, 3u);
    }
    EXPECT_EQ(record->refCount.load(), 2); // the copies freed nothing of the entry
    entryFileCache* entry = cache.FindBySerial(serial);
    EXPECT_EQ(entry->metaData, record);
    entry->DecRef();
    record->DecRef();
}

TEST(ClientOpsTest, ALockWhoseEntryLeftEveryListFailsCleanly) {
    TestFileCache cache; // no threads: a requeued entry stays queued
    RenderSystem bare;
    entryFileCache* emptied = PlaceNamed(cache, CacheList::Ready, 1, "S:\\gone.dpx", 1);
    emptied->renderSystem = &bare; // emptied by a trim: no data, no texture
    std::atomic<int> answer{-1};
    RenderTexture* texture = nullptr;
    testing::internal::CaptureStdout();
    std::thread locking([&] { answer = cache.LockFile(1, nullptr, &texture, nullptr, nullptr, nullptr); });
    // Requeued to be read again; then a flush takes it off every list.
    EXPECT_TRUE(WaitFor([&] {
        std::scoped_lock lock(FileCacheTestAccess::ListLock(cache));
        return FileCacheTestAccess::List(cache, CacheList::Queued).size() == 1;
    }));
    cache.Flush();
    EXPECT_TRUE(WaitFor([&] { return answer.load() == 0; }));
    locking.join();
    EXPECT_EQ(texture, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING: file can't be locked\n"),
              std::string::npos);
}

// A render's release of its own frames: the ready frames that only it held leave the cache; a
// frame another user shares (its id recorded by ShareSource), a locked one, and an unused one it
// never held stay; its queued frames go as with ReleaseCacheId.
TEST(ClientOpsTest, ReleasingAUsersFramesDropsOnlyWhatNobodyElseHolds) {
    TestFileCache cache;
    constexpr uint64_t kRender = 3, kPlayer = 4;
    struct {
        uint64_t serial;
        uint64_t firstId; // 0: none
        bool sharedWithPlayer, locked, stays;
    } const cases[] = {
        {1, kRender, false, false, false}, // the render's alone
        {2, kRender, true, false, true},   // the player shares it
        {3, kRender, false, true, true},   // locked while it is drawn
        {4, 0, false, false, true},        // nobody's, but never the render's
        {5, kPlayer, false, false, true},  // the player's alone
    };
    for (const auto& c : cases) {
        entryFileCache* entry = PlaceNamed(cache, CacheList::Ready, c.serial,
                                           ("S:\\r" + std::to_string(c.serial) + ".dpx").c_str(), c.firstId);
        if (c.sharedWithPlayer) cache.ShareSource(kPlayer, c.serial);
        if (c.locked) entry->lockCount.Add(1);
    }
    PlaceNamed(cache, CacheList::Queued, 9, "S:\\q.dpx", kRender);

    cache.ReleaseCacheIdAndFrames(kRender);
    std::vector<uint64_t> expected;
    for (const auto& c : cases)
        if (c.stays) expected.push_back(c.serial);
    EXPECT_EQ(ReadySerials(cache), expected);
    for (uint64_t serial : ReadySerials(cache)) {
        entryFileCache* entry = cache.FindBySerial(serial);
        EXPECT_EQ(entry->ids.count(kRender), 0u) << serial;
        entry->DecRef();
    }
    EXPECT_TRUE(FileCacheTestAccess::List(cache, CacheList::Queued).empty());
}

// A serial that no list holds any more answers "gone", so that its source opens the frame again;
// one still on its way answers 0 (wait), and so does serial 0 (a source the cache never opened).
// Sharing a serial that has gone records nothing.
TEST(ClientOpsTest, AStateOfAFrameThatLeftEveryListIsGone) {
    TestFileCache cache;
    PlaceNamed(cache, CacheList::Queued, 1, "S:\\q.dpx", 3);
    PlaceNamed(cache, CacheList::Decoding, 2, "S:\\d.dpx", 3);
    PlaceNamed(cache, CacheList::Ready, 3, "S:\\r.dpx", 3);
    struct {
        uint64_t serial;
        int state;
    } const cases[] = {{1, 0}, {2, 0}, {3, kCacheStateReady}, {4, kCacheStateGone}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(cache.GetState(3, c.serial, 0), c.state) << c.serial;
    cache.DropReady(3);
    EXPECT_EQ(cache.GetState(3, 3, 0), kCacheStateGone);
    cache.ShareSource(4, 3);
    EXPECT_EQ(cache.FindBySerial(3), nullptr);
}
