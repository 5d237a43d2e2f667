// Frame cache entries: their id sets, read classification and image descriptions over real DPX,
// JPEG and PNG files and a real movie.
#include "CacheFixtures.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "media/formats/ImageTypes.h"
#include "media/formats/ImageWriter.h"
#include "media/metadata/MetaData.h"
#include "media/movies/OpenMovies.h"
#include "media/movies/tests/MovieFixtures.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

// The caller owns the one reference the new entry starts with and ends it with DecRef. A record
// passed in isn't handed over: the entry takes a reference of its own, so the test must still drop
// the one it holds.
entryFileCache* NewEntry(FileCache* cache, uint64_t cacheId, bool keepData = false,
                         MetaData* record = nullptr) {
    return new entryFileCache(cache, cacheId, 1, "frame", 0, nullptr, record, keepData, 0, 0);
}

// Checks both halves field by field, data pointer and layout included. Callers pass a pair that an
// earlier successful GetInfo filled, so a value left over from that call fails here.
void ExpectZero(const ImagePair& pair) {
    for (const PixelBuf* image : {&pair.source, &pair.target}) {
        EXPECT_EQ(image->data, nullptr);
        EXPECT_EQ(image->rowBytes, 0u);
        EXPECT_EQ(image->width, 0u);
        EXPECT_EQ(image->height, 0);
        EXPECT_EQ(image->depth, 0);
        EXPECT_EQ(image->channels, 0);
        EXPECT_EQ(image->kind, 0);
        EXPECT_EQ(image->layout, 0u);
    }
}

// The path is copied into the returned string while the record's lock is still held, since the
// lock is released only after the return value is built.
std::string FilePath(MetaData* record) {
    std::scoped_lock hold(record->lock);
    return record->GetData("File")->FindKey("Path").ToString("");
}

} // namespace

// The recorded id is the magnitude of the low 32 bits taken as a signed number, while
// readThroughRequest follows the sign of the full 64 bits. So 0xFFFFFFFB records 5 like -5 does,
// but doesn't ask for read-through. INT_MIN has no positive 32-bit counterpart and must come out
// as 2147483648, not as a negative number widened to 64 bits.
TEST(EntryTest, IdSetsRecordShortIds) {
    TestFileCache cache;
    struct {
        uint64_t cacheId;
        uint64_t recorded;
        bool readThrough;
    } cases[] = {
        {7, 7, false},
        {(uint64_t)-5, 5, true},
        {0xFFFFFFFBu, 5, false}, // -5 as the render system passes it: 32 bits, not negative as 64
        {(uint64_t)(int64_t)INT_MIN, 2147483648u, true},
        {0x500000007u, 7, false}, // only the low 32 bits count
    };
    for (const auto& c : cases) {
        entryFileCache* entry = NewEntry(&cache, c.cacheId);
        EXPECT_EQ(entry->ids, std::set<uint64_t>{c.recorded}) << c.cacheId;
        EXPECT_EQ(entry->readThroughRequest, c.readThrough) << c.cacheId;
        EXPECT_EQ(entry->refCount.load(), 1);
        EXPECT_EQ(entry->state, kCacheStateQueued);
        entry->DecRef();
    }

    entryFileCache* entry = NewEntry(&cache, 3);
    // Adding the same id twice must leave one element and print nothing; the output is captured
    // separately from the next step so that the warning can only come from id 0.
    testing::internal::CaptureStdout();
    entry->AddId(9);
    entry->AddId(9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    testing::internal::CaptureStdout();
    // Id 0 draws a warning but is recorded all the same, as the set below shows.
    entry->AddId(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: Trying to get file with 0 ID\n");
    EXPECT_EQ(entry->ids, (std::set<uint64_t>{0, 3, 9}));
    EXPECT_EQ(*entry->ids.begin(), 0u); // the smallest id is the one a lock requests with
    entry->RemoveId(3);
    // 42 was never added: removing an unknown id leaves the set as it is.
    entry->RemoveId(42);
    EXPECT_EQ(entry->ids, (std::set<uint64_t>{0, 9}));
    entry->DecRef();
}

// The all-images flag covers every image type, the JPEG flag only JPEG. A covered image is read
// through, or mapped if its data is to be kept. Without a covering flag a negative cache id still
// gives read-through, and keeping data doesn't turn that into mapping. Movie frames and unknown
// types stay unbuffered whatever the flags say.
TEST(EntryTest, ClassifyChoosesTheReadMode) {
    TestFileCache cache;
    struct {
        const char* path;
        bool allImages, jpegOnly, keepData, negativeId;
        int32_t imageType, movieType;
        int readMode;
    } cases[] = {
        {"a.jpg", false, false, false, false, kImageJpeg, 0, kReadUnbuffered},
        {"a.jpg", false, true, false, false, kImageJpeg, 0, kReadThrough},
        {"a.jpg", false, true, true, false, kImageJpeg, 0, kReadMapped},
        {"a.dpx", true, false, false, false, kImageDpx, 0, kReadThrough},
        {"a.dpx", false, true, false, false, kImageDpx, 0, kReadUnbuffered},
        {"a.dpx", true, true, true, false, kImageDpx, 0, kReadMapped},
        {"clip.mov_###3", true, true, true, true, 0, 1, kReadUnbuffered},
        {"notes.txt", true, false, false, false, 0, 0, kReadUnbuffered},
        {"a.jpg", false, false, false, true, kImageJpeg, 0, kReadThrough},
        {"a.png", false, false, true, true, kImagePng, 0, kReadThrough},
    };
    for (const auto& c : cases) {
        // Both flags are set anew for each case, before Classify, because the cache outlives the
        // loop's entries.
        cache.SetOsCacheFlags(c.allImages, c.jpegOnly);
        entryFileCache* entry = NewEntry(&cache, c.negativeId ? (uint64_t)-2 : 2, c.keepData);
        entry->Classify(c.path);
        EXPECT_EQ(entry->imageType, c.imageType) << c.path;
        EXPECT_EQ(entry->movieType, c.movieType) << c.path;
        EXPECT_EQ(entry->readMode, c.readMode) << c.path << " all " << c.allImages << " jpeg " << c.jpegOnly
                                               << " keep " << c.keepData << " negative " << c.negativeId;
        entry->DecRef();
    }
}

TEST(EntryTest, GetInfoDescribesFileDataAndTheDecodedForm) {
    TempFolder folder;
    const std::string dpx = WriteImage(folder, "a.dpx", 6, 4);
    const std::string jpg = WriteImage(folder, "b.jpg", 8, 6);
    const std::string png = WriteImage(folder, "c.png", 10, 2);
    ASSERT_FALSE(dpx.empty());
    ASSERT_FALSE(jpg.empty());
    ASSERT_FALSE(png.empty());

    // Row bytes are width * channels * bytes per sample, with 10-bit samples counted as two bytes:
    // 6 * 3 * 2 = 36 for the DPX source, and 6 * 3 = 18 for its 8-bit target. A last region value
    // of 1 halves the target, 6x4 to 3x2, unless the region gives a size: the PNG's target is then
    // 640x360 with 640 * 3 = 1920 bytes per row.
    struct {
        std::string path;
        int32_t region[5];
        bool float16;
        PixelBuf source, target; // width, height, depth, channels, kind and row bytes compared
        bool canDecodeBesideOthers;
    } cases[] = {
        {dpx, {}, true, {nullptr, 36, 6, 4, 10, 3, 0}, {nullptr, 36, 6, 4, 16, 3, 0}, false},
        {dpx, {}, false, {nullptr, 36, 6, 4, 10, 3, 0}, {nullptr, 18, 6, 4, 8, 3, 0}, false},
        {dpx, {0, 0, 0, 0, 1}, true, {nullptr, 36, 6, 4, 10, 3, 0}, {nullptr, 18, 3, 2, 16, 3, 0}, false},
        {jpg, {}, true, {nullptr, 24, 8, 6, 8, 3, 0}, {nullptr, 24, 8, 6, 8, 3, 0}, true},
        {jpg, {0, 0, 0, 0, 1}, true, {nullptr, 24, 8, 6, 8, 3, 0}, {nullptr, 12, 4, 3, 8, 3, 0}, true},
        {png,
         {0, 0, 640, 360, 1},
         true,
         {nullptr, 30, 10, 2, 8, 3, 0},
         {nullptr, 1920, 640, 360, 8, 3, 0},
         true},
    };
    for (const auto& c : cases) {
        // This setting belongs to no object and outlasts the case, so each case sets it before its
        // entry is described.
        SetFloat16Rendering(c.float16);
        TestFileCache cache;
        MetaData* record = new MetaData();
        record->IncRef();
        entryFileCache* entry = NewEntry(&cache, 1, false, record);
        EXPECT_EQ(record->refCount.load(), 2);
        entry->path = c.path;
        // No loader runs for this entry, so the test supplies the path, the mapped data and its
        // size itself.
        entry->fileData = FileBuffer::MapFile(c.path.c_str());
        ASSERT_NE(entry->fileData, nullptr);
        entry->dataSize = entry->fileData->GetSize();
        std::memcpy(entry->region, c.region, sizeof c.region);

        ImagePair info;
        ASSERT_TRUE(entry->GetInfo(&info)) << c.path;
        const PixelBuf* got[] = {&info.source, &info.target};
        const PixelBuf* want[] = {&c.source, &c.target};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(c.path + (i ? " target" : " source") + " reduction " + std::to_string(c.region[4]) +
                         (c.float16 ? " float16" : " 8-bit"));
            EXPECT_EQ(got[i]->width, want[i]->width);
            EXPECT_EQ(got[i]->height, want[i]->height);
            EXPECT_EQ(got[i]->depth, want[i]->depth);
            EXPECT_EQ(got[i]->channels, want[i]->channels);
            // Compared with the constant for both halves; the kind column of the table isn't read.
            EXPECT_EQ(got[i]->kind, kSampleUnsigned);
            EXPECT_EQ(got[i]->rowBytes, want[i]->rowBytes);
        }
        EXPECT_EQ(entry->imageInfo.target.width, info.target.width); // kept as the last result
        EXPECT_EQ(entry->CanDecodeFromMemory(), c.canDecodeBesideOthers) << c.path;
        EXPECT_EQ(FilePath(record), c.path);
        EXPECT_EQ(record->state, kMetaStateComplete);
        // GetInfo filled the record but kept no further reference: still the test's and the
        // entry's.
        EXPECT_EQ(record->refCount.load(), 2) << c.path;

        // Freed data: the size stays, the description fails with the record zeroed.
        entry->FreeData();
        EXPECT_EQ(entry->fileData, nullptr);
        EXPECT_EQ(entry->dataSize, std::filesystem::file_size(c.path));
        EXPECT_FALSE(entry->GetInfo(&info));
        ExpectZero(info);
        ExpectZero(entry->imageInfo);
        EXPECT_EQ(record->refCount.load(), 2);
        // The entry's last reference goes, and with it the entry's hold on the record: 2 becomes
        // 1.
        entry->DecRef();
        EXPECT_EQ(record->refCount.load(), 1);
        record->DecRef();
    }
    // Put back after the loop, as the last case's value would otherwise carry over into later
    // tests in this process.
    SetFloat16Rendering(true);
}

TEST(EntryTest, GetInfoOfAMovieFrameAsksTheMovieReaders) {
    TempFolder folder;
    const std::string movie = folder / "clip.avi";
    std::string error;
    ASSERT_TRUE(WriteMovieFixture(movie, MovieFixture{}, &error)) << error;

    TestFileCache cache;
    MetaData* record = new MetaData();
    record->IncRef();
    entryFileCache* entry = NewEntry(&cache, 1, false, record);
    // The suffix names a frame inside the movie file. No file data is set and Classify isn't
    // called here: GetInfo works out the types from the path and describes the frame without
    // loaded data.
    entry->path = movie + "_###3";
    ImagePair info;
    ASSERT_TRUE(entry->GetInfo(&info));
    EXPECT_EQ(entry->imageType, 0);
    EXPECT_EQ(entry->movieType, 2);
    EXPECT_EQ(info.source.width, 128u);
    EXPECT_EQ(info.source.height, 96);
    EXPECT_EQ(info.source.depth, 8);
    EXPECT_EQ(info.source.channels, 4);
    EXPECT_EQ(info.source.layout, kLayoutTopFirst | kLayoutRedFirst);
    EXPECT_EQ(info.target.rowBytes, 128u * 4);
    EXPECT_EQ(FilePath(record), movie); // the frame name cut at "_###"
    EXPECT_EQ(record->state, kMetaStateComplete);
    EXPECT_EQ(record->refCount.load(), 2);

    // A path with neither image nor movie type, and no path at all, describe nothing.
    for (const char* path : {"notes.txt", ""}) {
        // The same entry and pair are reused, so the movie's description from above must be wiped
        // by each failing call.
        entry->path = path;
        EXPECT_FALSE(entry->GetInfo(&info)) << path;
        ExpectZero(info);
    }
    EXPECT_EQ(record->refCount.load(), 2);
    entry->DecRef();
    record->DecRef();
    // Closes the movie that describing the frame may have left open, before the temporary folder
    // goes out of scope.
    CloseAllOpenMovies();
}
