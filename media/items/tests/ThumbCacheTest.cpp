// The thumbnail cache: the look hash (checked against the published algorithm's verification
// value), the cache file names, and the load and save on a real render engine and frame cache
// with files written here, including damaged cached files.
#include "media/items/tests/MediaItemsTestSupport.h"

#include "engine/MediaSource.h"
#include "graph/GraphLib.h"
#include "graph/RenderNode.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "engine/Engine2D.h"
#include "engine/tests/RecordingSink.h"
#include "media/items/ThumbCache.h"
#include "media/items/ThumbCard.h"
#include "platform/ProgramFolders.h"
#include "platform/StringUtil.h"
#include "script/testing/MutationLoop.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

std::string HexDigits(const uint64_t hash[2]) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string digits;
    for (int half = 0; half < 2; ++half)
        for (int byte = 0; byte < 8; ++byte) {
            const unsigned value = unsigned(hash[half] >> (8 * byte)) & 0xFF;
            digits += kDigits[value >> 4];
            digits += kDigits[value & 15];
        }
    return digits;
}

TEST(ThumbLookHash, MatchesThePublishedAlgorithm) {
    // The verification of the algorithm's reference test suite: the hashes of the keys 0, 1, ...,
    // n - 1 (n = 0 to 255, seed 256 - n) hashed together; the first four bytes little-endian.
    uint8_t key[256];
    uint8_t hashes[256 * 16];
    for (int n = 0; n < 256; ++n) {
        key[n] = uint8_t(n);
        uint64_t hash[2];
        MurmurHash3_x64_128(key, size_t(n), uint32_t(256 - n), hash);
        for (int b = 0; b < 16; ++b)
            hashes[n * 16 + b] = uint8_t(hash[b / 8] >> (8 * (b % 8)));
    }
    uint64_t final[2];
    MurmurHash3_x64_128(hashes, sizeof hashes, 0, final);
    EXPECT_EQ(uint32_t(final[0] & 0xFFFFFFFF), 0x6384BA69u);

    struct Case {
        const char* key;
        const char* digits;  // all 32
        const char* trimmed; // as the file name takes them
    } const cases[] = {
        {"", "00000000000000000000000000000000", ""},
        {"hello", "029BBD41B3A7D8CB191DAE486A901E5B", "029BBD41B3A7D8CB191DAE486A901E5B"},
        {"k279", "3EDAEECA553F9BBE5B8F6E2C68D1F000", "3EDAEECA553F9BBE5B8F6E2C68D1F"},
    };
    for (const Case& c : cases) {
        uint64_t hash[2];
        MurmurHash3_x64_128(c.key, std::strlen(c.key), 0, hash);
        EXPECT_EQ(HexDigits(hash), c.digits) << c.key;
        EXPECT_EQ(ThumbLookDigits(c.key), c.trimmed) << c.key;
    }
    // A key longer than the old fixed buffer of 1,024 bytes is hashed whole.
    const std::string longKey(1500, 'a');
    std::string changed = longKey;
    changed[1400] = 'b';
    EXPECT_NE(ThumbLookDigits(longKey), ThumbLookDigits(changed));
}

// An item whose frame name the test chooses (no loader: no look key).
struct NamedItem : Thumb_Item {
    explicit NamedItem(PlxProject* owner, std::string frame) : Thumb_Item(owner), frame(std::move(frame)) {}
    char* GetFrameName() override { return frame.empty() ? nullptr : strdup(frame.c_str()); }
    std::string frame;
};

class ThumbCacheTest : public MediaItemsTest {
protected:
    void SetUp() override {
        MediaItemsTest::SetUp();
        if (HasFatalFailure()) return;
        cacheFolder = folder / "cache/";
        ThePlx->cachePath.Set(cacheFolder.c_str());
        ThePlx->thumbnailCacheOn = true;
    }
    std::string NameOf(Thumb_Item* item) {
        StrBuf name;
        ThumbCacheName(item, name);
        return name.Text() ? name.Text() : "";
    }
    // Asks until the answer is no longer 0 (the frame cache reads meanwhile); counts the 0s.
    int32_t LoadUntilSettled(Thumb_Item* item, int32_t* zeros = nullptr) {
        int32_t answer = 0;
        for (int i = 0; i < 4000; ++i) {
            answer = cachethumbload(item, nullptr);
            if (answer != 0) break;
            if (zeros) ++*zeros;
            if (FileCache* cache = system->frameCache) cache->WaitForReady(5);
        }
        return answer;
    }
    // A 192 x 144 sequence of one frame: red above, blue below, a green square at the left.
    Thumb_Render* QuadrantItem(const std::string& stem) {
        WriteSequence(stem, "png", 2, 192, 144, [](int32_t, uint32_t x, uint32_t y) {
            if (x < 40 && y > 20 && y < 60) return Rgb8{0, 220, 0};
            return y < 72 ? Rgb8{220, 20, 20} : Rgb8{20, 20, 220};
        });
        return DropItem(FramePath(stem, "png", 0));
    }
    static int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t stride) {
        int worst = 0;
        for (uint32_t y = 0; y < 144; ++y)
            for (uint32_t x = 0; x < 192; ++x)
                for (int c = 0; c < 3; ++c) {
                    const size_t i = (size_t(y) * stride + x) * 4 + size_t(c);
                    worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
                }
        return worst;
    }
    std::string cacheFolder;
};

TEST_F(ThumbCacheTest, NamesFollowTheFramePathAndTheLook) {
    ThePlx->proxyPathDepth = 4;
    // Depth 4 keeps the last six parts of the expanded frame name.
    auto* deep = new NamedItem(project, "\\jobs\\show\\seq\\shot\\plates\\take1\\img.0001.dpx");
    EXPECT_EQ(NameOf(deep), cacheFolder + "show_seq_shot_plates_take1_img_0001_dpx.jpg");
    // Fewer backslashes than depth + 2: the whole path, ':' becoming '_'.
    auto* shallow = new NamedItem(project, "D:\\plates\\img.0001.dpx");
    EXPECT_EQ(NameOf(shallow), cacheFolder + "D__plates_img_0001_dpx.jpg");
    ThePlx->proxyPathDepth = 1;
    EXPECT_EQ(NameOf(deep), cacheFolder + "plates_take1_img_0001_dpx.jpg");
    // No project, no frame name, no cache folder: no name.
    auto* orphan = new NamedItem(nullptr, "\\a\\b.dpx");
    EXPECT_EQ(NameOf(orphan), "");
    auto* nameless = new NamedItem(project, "");
    EXPECT_EQ(NameOf(nameless), "");
    ThePlx->cachePath.Set("");
    EXPECT_EQ(NameOf(deep), "");
    ThePlx->cachePath.Set(cacheFolder.c_str());
    for (Thumb_Item* item : {static_cast<Thumb_Item*>(deep), static_cast<Thumb_Item*>(shallow),
                             static_cast<Thumb_Item*>(orphan), static_cast<Thumb_Item*>(nameless)})
        item->DecRef();
}

TEST_F(ThumbCacheTest, EveryChangedSettingChangesTheName) {
    ThePlx->proxyPathDepth = 500;
    WriteSequence("look", "png", 3, 8, 8, [](int32_t, uint32_t, uint32_t) { return Rgb8{9, 9, 9}; });
    Thumb_Render* media = DropItem(FramePath("look", "png", 0));
    ASSERT_NE(media, nullptr);
    // Nothing changed (bypass on, aspects 1): no hash part.
    std::string plain = (folder / "look.0001.png");
    ToIdentifier(plain.data());
    EXPECT_EQ(NameOf(media), cacheFolder + plain + ".jpg");
    EXPECT_EQ(ThumbLookKey(media), "");

    // The same media under a clip version of a sub: the chain reaches the dropped item's loader
    // through its name, "Loader1" (GetGraphLoader).
    ASSERT_EQ(GetThumbItemLoader(media)->node->name, "Loader1");
    Thumb_Render* sub = nullptr;
    _ClipV* version = ShowInCut(media, &sub);
    ASSERT_NE(version, nullptr);
    auto* shown = new Thumb_Render(engine, project);
    shown->SetNode(project, sub->library, version->node->graph, version->node);
    EXPECT_EQ(NameOf(shown), NameOf(media));

    std::set<std::string> names{NameOf(shown)};
    struct Change {
        const char* what;
        std::function<void()> apply, undo;
    };
    ColorAdjustValues colour;
    std::copy(std::begin(kColorAdjustDefaults), std::end(kColorAdjustDefaults), colour);
    StereoAdjustValues stereo;
    std::copy(std::begin(kStereoAdjustDefaults), std::end(kStereoAdjustDefaults), stereo);
    CropValues crop = {};
    version->GetCrop(crop);
    const Change changes[] = {
        {"conversion", [&] { media->SetConversion(false, 95, 685, 0.6f, 1.0f); },
         [&] { media->SetConversion(true, 95, 685, 0.6f, 1.0f); }},
        {"aspect", [&] { media->SetSettings(2.0f, 1.0f, 0); }, [&] { media->SetSettings(1.0f, 1.0f, 0); }},
        {"colour",
         [&] {
             ColorAdjustValues c;
             std::copy(std::begin(colour), std::end(colour), c);
             c[0] += 0.5f;
             version->SetColorAdjust(c);
         },
         [&] { version->SetColorAdjust(colour); }},
        {"stereo",
         [&] {
             StereoAdjustValues s = {stereo[0] + 3, stereo[1], stereo[2]};
             version->SetStereoAdjust(s);
         },
         [&] { version->SetStereoAdjust(stereo); }},
        {"crop",
         [&] {
             CropValues c;
             std::copy(std::begin(crop), std::end(crop), c);
             c[0] += 0.25f;
             version->SetCrop(c);
         },
         [&] { version->SetCrop(crop); }},
    };
    for (const Change& change : changes) {
        change.apply();
        const std::string name = NameOf(shown);
        EXPECT_TRUE(names.insert(name).second) << change.what << ": " << name;
        EXPECT_NE(ThumbLookKey(shown), "") << change.what;
        change.undo();
        EXPECT_EQ(ThumbLookKey(shown), "") << change.what;
    }
    // The loader's settings show in the stand-alone item's name too; the clip's do not reach it.
    media->SetConversion(false, 95, 685, 0.6f, 1.0f);
    EXPECT_EQ(ThumbLookKey(media), "95 685 0.600000 1.000000 ");
    media->SetSettings(2.0f, 0.5f, 0);
    EXPECT_EQ(ThumbLookKey(media), "95 685 0.600000 1.000000 2.00 0.50 ");
    shown->DecRef();
}

TEST_F(ThumbCacheTest, ASavedThumbnailIsShownAgainWithoutRendering) {
    Thumb_Render* rendered = QuadrantItem("quad");
    ASSERT_NE(rendered, nullptr);
    ASSERT_EQ(RenderUntilSettled(rendered, 2), 0);
    ASSERT_NE(rendered->thumbPicture, nullptr);
    uint32_t stride = 0;
    const std::vector<uint8_t> shownBefore = ReadTexels(rendered->thumbPicture->texture, &stride);
    const std::string name = NameOf(rendered);
    ASSERT_FALSE(fs::exists(name));
    rendered->SaveThumb();
    ASSERT_TRUE(fs::exists(name)) << name;
    EXPECT_GT(fs::file_size(name), 100u);
    // The same frame again: nothing is written.
    fs::remove(name);
    rendered->SaveThumb();
    EXPECT_FALSE(fs::exists(name));
    // Another frame is saved; back on the first it is saved again.
    rendered->SetFrame(int64_t(1), false);
    ASSERT_EQ(RenderUntilSettled(rendered, 2), 0);
    rendered->SaveThumb();
    EXPECT_TRUE(fs::exists(NameOf(rendered)));
    rendered->SetFrame(int64_t(0), false);
    ASSERT_EQ(RenderUntilSettled(rendered, 2), 0);
    rendered->SaveThumb();
    ASSERT_TRUE(fs::exists(name));

    // A new item of the same media and look, in a pool whose pictures hold something else.
    auto* again = new Thumb_Render(engine, project);
    again->SetNode(project, rendered->library, rendered->library->mainGraph,
                   GetThumbItemLoader(rendered)->node);
    ASSERT_EQ(NameOf(again), name);
    rendered->ReleaseImages();
    int32_t zeros = 0;
    EXPECT_EQ(cachethumbload(again, nullptr), 0);
    EXPECT_EQ(LoadUntilSettled(again, &zeros), 1);
    EXPECT_EQ(again->mediaSource, nullptr);
    EXPECT_EQ(again->cacheId, 0u);
    EXPECT_EQ(again->lastSavedFrame, 0);
    EXPECT_EQ(again->lastRenderedFrame, 0);
    EXPECT_TRUE(again->frameResult.done);
    ASSERT_NE(again->thumbPicture, nullptr);
    EXPECT_EQ(cachethumbload(again, nullptr), 1); // holds its picture
    uint32_t loadedStride = 0;
    const std::vector<uint8_t> loaded = ReadTexels(again->thumbPicture->texture, &loadedStride);
    ASSERT_EQ(loadedStride, stride);
    // JPEG at quality 90 of flat areas with sharp edges.
    EXPECT_LE(MaxDifference(shownBefore, loaded, stride), 60);
    int close = 0;
    for (uint32_t y = 0; y < 144; y += 4)
        for (uint32_t x = 0; x < 192; x += 4) {
            const size_t i = (size_t(y) * stride + x) * 4;
            bool near = true;
            for (int c = 0; c < 3; ++c)
                near = near && std::abs(int(shownBefore[i + size_t(c)]) - int(loaded[i + size_t(c)])) <= 8;
            close += near;
        }
    EXPECT_GT(close, 48 * 36 * 9 / 10);
    again->DecRef();
}

TEST_F(ThumbCacheTest, ARelativeCacheFolderIsTheProgramFoldersWhateverTheCurrentFolder) {
    // The program folder is a folder of the test; the current folder is another one.
    struct RestoreProgramFolder {
        std::string saved = ProgramFolder;
        ~RestoreProgramFolder() { std::strcpy(ProgramFolder, saved.c_str()); }
    } restore;
    std::string internal = folder / "program/";
    std::replace(internal.begin(), internal.end(), '/', '\\');
    ASSERT_LT(internal.size(), sizeof ProgramFolder);
    std::strcpy(ProgramFolder, internal.c_str());
    TempCurrentFolder elsewhere;
    ThePlx->cachePath.Set("thumbs\\");

    Thumb_Render* rendered = QuadrantItem("relative");
    ASSERT_NE(rendered, nullptr);
    ASSERT_EQ(RenderUntilSettled(rendered, 2), 0);
    rendered->SaveThumb();
    const std::string name = NameOf(rendered);
    ASSERT_EQ(name.rfind("thumbs\\", 0), 0u) << name;
    EXPECT_TRUE(fs::exists(folder / ("program/thumbs/" + name.substr(7)))) << name;
    EXPECT_FALSE(fs::exists(elsewhere / "thumbs"));

    auto* again = new Thumb_Render(engine, project);
    again->SetNode(project, rendered->library, rendered->library->mainGraph,
                   GetThumbItemLoader(rendered)->node);
    rendered->ReleaseImages();
    EXPECT_EQ(LoadUntilSettled(again), 1);
    again->DecRef();
}

TEST_F(ThumbCacheTest, NothingIsWrittenWhileTheCacheIsOffAndWriteFailuresAreReported) {
    Thumb_Render* item = QuadrantItem("off");
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(RenderUntilSettled(item, 2), 0);
    ThePlx->thumbnailCacheOn = false;
    item->SaveThumb();
    EXPECT_FALSE(fs::exists(cacheFolder));
    EXPECT_EQ(item->lastSavedFrame, -1);

    // A cache folder under a plain file cannot be made, root or not.
    ThePlx->thumbnailCacheOn = true;
    folder.Write("blocker", "x");
    const std::string blocked = folder / "blocker/cache/";
    ThePlx->cachePath.Set(blocked.c_str());
    const std::string name = NameOf(item);
    testing::internal::CaptureStdout();
    item->SaveThumb();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("save failed '" + name + "'\n"), std::string::npos) << printed;

    // A link planted at the thumbnail's name (the cache may be shared) is refused, never written
    // through.
    ThePlx->cachePath.Set(cacheFolder.c_str());
    const std::string linked = NameOf(item);
    const std::string sentinel = folder.Write("sentinel", "kept");
    fs::create_directories(fs::path(linked).parent_path());
    fs::create_symlink(sentinel, linked);
    item->lastSavedFrame = -1; // the failed save above counts as done for this frame
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    item->SaveThumb();
    const std::string refused = testing::internal::GetCapturedStdout();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(refused.find("save failed '" + linked + "'\n"), std::string::npos) << refused;
    EXPECT_NE(said.find("is a symbolic link"), std::string::npos) << said;
    EXPECT_EQ(ReadText(sentinel), "kept");
    EXPECT_TRUE(fs::is_symlink(linked));
}

TEST_F(ThumbCacheTest, FilesThatCannotServeAreNotTriedAgain) {
    Thumb_Render* item = QuadrantItem("serve");
    ASSERT_NE(item, nullptr);
    const std::string name = NameOf(item);

    // No file: 2, then 3 for ever, with nothing held.
    EXPECT_EQ(cachethumbload(item, nullptr), 2);
    EXPECT_TRUE(item->cacheFailed);
    EXPECT_EQ(cachethumbload(item, nullptr), 3);

    // A cached file of the wrong size: read, refused, never tried again.
    WriteSequence("wide", "jpg", 1, 320, 240, [](int32_t, uint32_t, uint32_t) { return Rgb8{1, 2, 3}; });
    fs::create_directories(cacheFolder);
    fs::copy_file(FramePath("wide", "jpg", 0), name);
    auto* second = new Thumb_Render(engine, project);
    second->SetNode(project, item->library, item->library->mainGraph, GetThumbItemLoader(item)->node);
    ASSERT_EQ(NameOf(second), name);
    EXPECT_EQ(LoadUntilSettled(second), 2);
    EXPECT_EQ(second->mediaSource, nullptr);
    EXPECT_EQ(second->cacheId, 0u);
    EXPECT_EQ(second->thumbPicture, nullptr);
    EXPECT_EQ(cachethumbload(second, nullptr), 3);
    EXPECT_EQ(second->mediaSource, nullptr);
    second->DecRef();

    // Media written after the cached file: 3 without the flag (the next save replaces the file).
    auto* third = new Thumb_Render(engine, project);
    third->SetNode(project, item->library, item->library->mainGraph, GetThumbItemLoader(item)->node);
    fs::last_write_time(name, fs::last_write_time(FramePath("serve", "png", 0)) - std::chrono::seconds(10));
    EXPECT_EQ(cachethumbload(third, nullptr), 3);
    EXPECT_FALSE(third->cacheFailed);
    EXPECT_EQ(third->mediaSource, nullptr);
    third->DecRef();

    // No render system: the warning and 2.
    auto* loose = new NamedItem(project, "\\a\\b.dpx");
    testing::internal::CaptureStdout();
    EXPECT_EQ(cachethumbload(loose, nullptr), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: cachethumbload ResLib missing\n");
    loose->DecRef();
}

// A frame cache whose entries are always ready at 192 x 144 and whose lock gives no texture.
class RefusingCache : public FileCache {
public:
    uint64_t NewCacheId(const char*) override { return ++ids; }
    uint64_t OpenSource(uint64_t, const char*, int32_t, const int32_t*, RenderSystem*, MetaData* metaData,
                        int32_t, bool, int32_t, int32_t) override {
        if (metaData) metaData->DecRef();
        return 77;
    }
    int FindSource(uint64_t, const char*, uint64_t*, int32_t, bool, int32_t, int32_t) override { return 0; }
    int GetState(uint64_t, uint64_t, int32_t) override { return kCacheStateReady; }
    int GetInfo(uint64_t, ImagePair* info) override {
        info->source.width = info->target.width = 192;
        info->source.height = info->target.height = 144;
        info->target.channels = 3;
        info->target.depth = 8;
        return 1;
    }
    int LockFile(uint64_t, void**, RenderTexture** texture, uint64_t*, int32_t*, int32_t*) override {
        ++locks;
        if (texture) *texture = nullptr;
        return 1;
    }
    void UnlockFile(uint64_t) override { ++unlocks; }
    void CloseSource(uint64_t, uint64_t) override { ++closes; }
    uint64_t ids = 100;
    int locks = 0, unlocks = 0, closes = 0;
};

TEST_F(ThumbCacheTest, ALockWithoutTextureIsRenderedNotShownWithAnotherItemsPicture) {
    // The pool's next picture holds another item's red-and-blue thumbnail.
    Thumb_Render* other = QuadrantItem("other");
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(RenderUntilSettled(other, 2), 0);
    other->ReleaseImages();

    WriteSequence("green", "png", 1, 16, 16, [](int32_t, uint32_t, uint32_t) { return Rgb8{0, 200, 0}; });
    // Dropped as a user drops it: nothing else asks the item to render again.
    Thumb_Render* item = DropItem(FramePath("green", "png", 0), false);
    ASSERT_NE(item, nullptr);
    fs::create_directories(cacheFolder);
    folder.Write("cache/" + NameOf(item).substr(cacheFolder.size()), "stands in");

    RefusingCache fake;
    FileCache* real = system->frameCache;
    system->frameCache = &fake;
    const int32_t answer = LoadUntilSettled(item);
    system->frameCache = real;
    EXPECT_EQ(answer, 2);
    EXPECT_EQ(fake.locks, 1);
    EXPECT_EQ(fake.unlocks, 1);
    EXPECT_EQ(fake.closes, 1); // the source went back
    EXPECT_EQ(item->mediaSource, nullptr);
    EXPECT_EQ(item->cacheId, 0u);
    EXPECT_TRUE(item->cacheFailed);

    // Rendered instead: the picture shows the item's own green.
    ASSERT_EQ(RenderUntilSettled(item, 2), 0);
    ASSERT_NE(item->thumbPicture, nullptr);
    uint32_t stride = 0;
    const std::vector<uint8_t> texels = ReadTexels(item->thumbPicture->texture, &stride);
    ASSERT_GE(texels.size(), size_t(stride) * 144 * 4);
    // The file's green through the item's default conversion: green, far above red and blue.
    for (uint32_t y : {10u, 72u, 130u}) {
        const uint8_t* p = &texels[(size_t(y) * stride + 96) * 4];
        EXPECT_GT(p[1], 100) << y;
        EXPECT_LT(p[0] * 2, p[1]) << y;
        EXPECT_LT(p[2] * 2, p[1]) << y;
    }
}

TEST_F(ThumbCacheTest, DamagedCachedFilesAreRefusedOrShown) {
    // A valid cached thumbnail, then its mutants, each under a name of its own so that the frame
    // cache reads every one afresh.
    WriteSequence("seed", "jpg", 1, 192, 144, [](int32_t, uint32_t x, uint32_t y) {
        return Rgb8{uint8_t(x), uint8_t(y), uint8_t(x ^ y)};
    });
    std::ifstream in(FramePath("seed", "jpg", 0), std::ios::binary);
    const MutationBytes original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(original.size(), 100u);
    fs::create_directories(cacheFolder);
    uint64_t index = 0;
    MutationLoopOptions options;
    options.name = "cached thumbnail";
    options.count = 300;
    RunMutationLoop(options, {original}, [&](const MutationBytes& mutant) {
        const std::string frame = "\\m\\" + std::to_string(index++);
        auto* probe = new NamedItem(project, frame);
        probe->renderSystem = system;
        const std::string name = NameOf(probe);
        ASSERT_TRUE(WriteMutantFile(name, mutant));
        int32_t answer = 0;
        {
            QuietStdout quiet;
            answer = LoadUntilSettled(probe);
        }
        EXPECT_TRUE(answer == 1 || answer == 2) << answer;
        EXPECT_EQ(probe->mediaSource, nullptr);
        EXPECT_EQ(answer == 1, probe->thumbPicture != nullptr);
        probe->DecRef();
        fs::remove(name);
    });
}

// A small view that drives its items as the cut view does on each drawing pass: take back a
// thumbnail kept in main memory, try the cache for an item without a picture (not the one under
// the pointer), render within the pass's budget, draw the card, let the render go; at the end
// of the pass the items from MAXCACHEDTHUMBS on keep their thumbnails in main memory. Unloading
// saves every item's thumbnail.
class ProtocolView {
public:
    void Pass() {
        int32_t used = 0;
        for (Thumb_Item* item : items) {
            item->AdoptRenderedThumb();
            bool render = true;
            if (ThePlx->thumbnailCacheOn && item != underPointer && !item->cacheFailed &&
                !item->thumbPicture) {
                const int32_t answer = cachethumbload(item, nullptr);
                ++loads[answer];
                if (answer == 1) render = false;
                if (answer == 0) {
                    ++used;
                    render = false;
                }
            }
            const bool needed = !item->thumbPicture || item->renderState != 0;
            if (render && (!needed || used < budget)) {
                if (needed) ++used;
                item->Render(static_cast<brelView*>(nullptr), nullptr, 2);
            }
            DrawThumbItem(item, 1.0f, false, false);
            item->ReleaseRender(false);
        }
        for (size_t i = size_t(std::max(ThePlx->maxCachedThumbs, 0)); i < items.size(); ++i)
            items[i]->DetachThumbPicture();
    }
    bool AllShown() const {
        for (Thumb_Item* item : items)
            if (item->renderState != 0 || (!item->thumbPicture && !item->ownPicture)) return false;
        return true;
    }
    void Unload() {
        for (Thumb_Item* item : items) {
            item->SaveThumb();
            item->ReleaseRender(false);
        }
    }

    std::vector<Thumb_Item*> items;
    Thumb_Item* underPointer = nullptr;
    int32_t budget = 4;
    int32_t loads[4] = {0, 0, 0, 0};
};

TEST_F(ThumbCacheTest, AViewDrivesThePoolTheCacheAndTheRenders) {
    Engine2D recorder;
    std::vector<RecordedOp> ops;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(recorder.OpenWithSink(true, std::make_unique<RecordingSink>(&ops)));
    testing::internal::GetCapturedStdout();
    CurrentEngine = &recorder;
    ThePlx->maxCachedThumbs = 10;
    constexpr int kItems = 12;
    std::vector<Thumb_Render*> media;
    for (int i = 0; i < kItems; ++i) {
        const std::string stem = "view" + std::to_string(i);
        WriteSequence(stem, "png", 1, 16, 12, [i](int32_t, uint32_t, uint32_t) {
            return Rgb8{uint8_t(20 * i), 100, uint8_t(240 - 20 * i)};
        });
        media.push_back(DropItem(FramePath(stem, "png", 0)));
        ASSERT_NE(media.back(), nullptr);
    }
    auto runPasses = [&](ProtocolView& view) {
        testing::internal::CaptureStdout();
        recorder.Context()->renderStart();
        bool shown = false;
        for (int pass = 0; pass < 2000 && !shown; ++pass) {
            view.Pass();
            shown = view.AllShown();
            if (!shown) system->frameCache->WaitForReady(5);
        }
        recorder.Context()->renderEnd();
        testing::internal::GetCapturedStdout();
        return shown;
    };

    // First showing: nothing cached, every item is rendered.
    ProtocolView first;
    first.items.assign(media.begin(), media.end());
    ASSERT_TRUE(runPasses(first));
    EXPECT_EQ(first.loads[2], kItems);
    for (int i = 0; i < kItems; ++i) {
        // The items from the limit on keep their thumbnails in main memory between passes.
        EXPECT_EQ(media[size_t(i)]->thumbPicture != nullptr, i < 10) << i;
        EXPECT_EQ(media[size_t(i)]->ownPicture != nullptr, i >= 10) << i;
    }
    // The next pass takes them back into pool pictures before drawing and detaches them again.
    testing::internal::CaptureStdout();
    recorder.Context()->renderStart();
    first.Pass();
    recorder.Context()->renderEnd();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(media[11]->ownPicture, nullptr);
    // Unloading saves every thumbnail: the detached ones are not in a pool picture then, so they
    // are taken back first, as a pass does.
    for (Thumb_Render* item : media)
        item->AdoptRenderedThumb();
    first.Unload();
    for (Thumb_Render* item : media)
        EXPECT_TRUE(fs::exists(NameOf(item))) << NameOf(item);

    // Shown again by new items of the same media: from the cache, without a render, except the
    // item under the pointer.
    ProtocolView second;
    std::vector<Thumb_Render*> again;
    for (Thumb_Render* item : media) {
        auto* copy = new Thumb_Render(engine, project);
        copy->SetNode(project, item->library, item->library->mainGraph, GetThumbItemLoader(item)->node);
        item->ReleaseImages();
        again.push_back(copy);
        second.items.push_back(copy);
    }
    second.underPointer = again[3];
    ASSERT_TRUE(runPasses(second));
    EXPECT_EQ(second.loads[1], kItems - 1);
    EXPECT_EQ(second.loads[2] + second.loads[3], 0);
    for (int i = 0; i < kItems; ++i)
        EXPECT_EQ(again[size_t(i)]->renderInstance != nullptr, i == 3) << i;
    for (Thumb_Render* copy : again)
        copy->DecRef();
    CurrentEngine = nullptr;
    testing::internal::CaptureStdout();
    recorder.Close();
    testing::internal::GetCapturedStdout();
}

} // namespace
