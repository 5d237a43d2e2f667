// Opening frames: one entry per form, the ids of its users, the metadata reference handed over,
// failed entries purged by the next open, and the questions about ready entries.
#include "CacheTestAccess.h"

#include "media/metadata/MetaData.h"

#include <gtest/gtest.h>

namespace {

// A record with the caller's reference and one kept by the test, to watch the count.
MetaData* WatchedRecord() {
    MetaData* record = new MetaData();
    record->IncRef();
    record->IncRef();
    return record;
}

} // namespace

TEST(OpenSourceTest, RequestsOfOneFormShareAnEntry) {
    TestFileCache cache;
    uint64_t named = cache.NewCacheId("showreel");
    MetaData* first = WatchedRecord();
    const uint64_t serial =
        cache.OpenSource(named, "S:\\a\\b.dpx", 0, nullptr, nullptr, first, 2, false, 1, 0);
    ASSERT_EQ(serial, 1u);
    EXPECT_EQ(first->refCount.load(), 2); // the caller's went to the entry, which keeps its own
    {
        entryFileCache* entry = cache.FindBySerial(serial);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->level, 2);
        EXPECT_EQ(entry->levelUsed, 2);
        EXPECT_EQ(entry->cacheIdName, "showreel");
        EXPECT_EQ(entry->metaData, first);
        EXPECT_EQ(entry->state, kCacheStateQueued);
        entry->DecRef();
    }

    const int32_t zeros[5] = {0, 0, 0, 0, 0};
    const int32_t reduced[5] = {0, 0, 0, 0, 1};
    struct {
        const char* what;
        const char* name;
        const int32_t* region;
        int32_t level;
        bool keepData;
        int32_t stereoMode, eye;
        uint64_t cacheId;
        bool shares;
    } cases[] = {
        {"same form, name in other letters", "s:\\A\\B.DPX", zeros, 2, false, 1, 0, (uint64_t)-5, true},
        {"keep-data request matches an entry without", "S:\\a\\b.dpx", nullptr, 2, true, 1, 0, 6, true},
        {"other eye in stereo mode 1", "S:\\a\\b.dpx", nullptr, 2, false, 1, 1, 7, false},
        {"other level", "S:\\a\\b.dpx", nullptr, 3, false, 1, 0, 7, false},
        {"other region", "S:\\a\\b.dpx", reduced, 2, false, 1, 0, 7, false},
        {"other stereo mode", "S:\\a\\b.dpx", nullptr, 2, false, 0, 0, 7, false},
        {"other name", "S:\\a\\c.dpx", nullptr, 2, false, 1, 0, 7, false},
    };
    for (const auto& c : cases) {
        MetaData* record = WatchedRecord();
        uint64_t got = cache.OpenSource(c.cacheId, c.name, 0, c.region, nullptr, record, c.level, c.keepData,
                                        c.stereoMode, c.eye);
        EXPECT_EQ(got == serial, c.shares) << c.what;
        EXPECT_NE(got, 0u) << c.what;
        EXPECT_EQ(record->refCount.load(), c.shares ? 1 : 2) << c.what; // consumed either way
        record->DecRef();
    }
    entryFileCache* entry = cache.FindBySerial(serial);
    EXPECT_EQ(entry->ids, (std::set<uint64_t>{named, 5, 6})); // -5 is recorded as 5
    entry->DecRef();

    // Outside stereo mode 1 the eye does not count; without the flag a keep-data entry is not shared.
    uint64_t flat = cache.OpenSource(1, "S:\\flat.dpx", 0, nullptr, nullptr, nullptr, 0, true, 0, 0);
    EXPECT_EQ(cache.OpenSource(1, "S:\\flat.dpx", 0, nullptr, nullptr, nullptr, 0, true, 0, 1), flat);
    EXPECT_NE(cache.OpenSource(1, "S:\\flat.dpx", 0, nullptr, nullptr, nullptr, 0, false, 0, 0), flat);
    first->DecRef();
}

TEST(OpenSourceTest, AStoppedCacheOpensNothing) {
    TestFileCache cache;
    cache.Stop();
    MetaData* record = WatchedRecord();
    EXPECT_EQ(cache.OpenSource(1, "S:\\a.dpx", 0, nullptr, nullptr, record, 0, false, 0, 0), 0u);
    EXPECT_EQ(record->refCount.load(), 1);
    EXPECT_TRUE(FileCacheTestAccess::List(cache, CacheList::Queued).empty());
    record->DecRef();
}

TEST(OpenSourceTest, ReadyEntriesAnswerStateSizeAndTimeAndFailuresAreRetried) {
    TestFileCache cache;
    entryFileCache* ready = FileCacheTestAccess::Place(cache, CacheList::Ready, 40, 0);
    ready->level = 1;
    ready->dataSize = 1234;
    ready->loadSeconds = 0.5;
    entryFileCache* failed = FileCacheTestAccess::Place(cache, CacheList::Ready, 41, 0);
    failed->state = kCacheStateFailed;
    failed->name = "S:\\failed.dpx";
    FileCacheTestAccess::Place(cache, CacheList::Loading, 42, 0)->dataSize = 99;

    EXPECT_EQ(cache.GetState(3, 40, 1), kCacheStateReady);
    EXPECT_EQ(cache.GetState(3, 40, 0), 0); // other level
    EXPECT_EQ(cache.GetState(3, 42, 0), 0); // still loading
    EXPECT_EQ(cache.GetState(3, 41, 0), kCacheStateFailed);
    EXPECT_EQ(ready->ids, std::set<uint64_t>{3});
    EXPECT_EQ(cache.GetFileSize(40), 1234u);
    EXPECT_FLOAT_EQ(cache.GetLoadSeconds(40), 0.5f);
    EXPECT_EQ(cache.GetFileSize(42), 0u);
    EXPECT_EQ(cache.GetLoadSeconds(99), 0.0f);

    // The next open of any file purges the failed entry; the same form then gets a new one.
    uint64_t other = cache.OpenSource(1, "S:\\other.dpx", 0, nullptr, nullptr, nullptr, 0, false, 0, 0);
    EXPECT_EQ(cache.GetState(3, 41, 0), kCacheStateGone); // its source opens the file again
    uint64_t again = cache.OpenSource(1, "S:\\failed.dpx", 0, nullptr, nullptr, nullptr, 0, false, 0, 0);
    EXPECT_NE(again, 41u);
    EXPECT_NE(again, other);
    EXPECT_EQ(FileCacheTestAccess::List(cache, CacheList::Queued).size(), 2u);
}
