// Media sources against a fake frame cache: sharing, paths, state, frame upload and picture
// loading.
#include "RenderSystemFixture.h"

#include "orvel/base/TagList.h"
#include "platform/ProgramFolders.h"
#include "platform/WindowServices.h"

#include <cstring>
#include <vector>

namespace {

PixelBuf Image(uint32_t width, int32_t height, int32_t channels) {
    PixelBuf image;
    image.width = width;
    image.height = height;
    image.depth = 8;
    image.channels = channels;
    return image;
}

} // namespace

TEST_F(RenderSystemTest, EqualRequestsShareOneSource) {
    MediaSource* a =
        rs.CreateMediaSource(kMediaTagCacheId, 7, kMediaTagFileName, "/shots/a.exr", kMediaTagFrame, 12, 0);
    MediaSource* b =
        rs.CreateMediaSource(kMediaTagCacheId, 9, kMediaTagFileName, "/shots/a.exr", kMediaTagFrame, 12, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a->cacheId, 7u); // the first request's id stays
    EXPECT_EQ(a->references, 2);
    ASSERT_EQ(cache->entries.size(), 1u);
    EXPECT_EQ(cache->entries[0].openedWithId, 7u);
    EXPECT_EQ(cache->entries[0].level, 12); // the frame tag is the cache's level
    EXPECT_EQ(cache->entries[0].frame, 0);

    struct {
        const char* name;
        int32_t frame, viewMode, viewIndex;
        bool shares;
    } cases[] = {
        {"/shots/a.exr", 12, 0, 0, true},  {"/shots/A.exr", 12, 0, 0, false},
        {"/shots/a.exr", 13, 0, 0, false}, {"/shots/a.exr", 12, 1, 0, false},
        {"/shots/a.exr", 12, 0, 1, false},
    };
    for (const auto& c : cases) {
        MediaSource* s =
            rs.CreateMediaSource(kMediaTagCacheId, 3, kMediaTagFileName, c.name, kMediaTagFrame, c.frame,
                                 kMediaTagViewMode, c.viewMode, kMediaTagViewIndex, c.viewIndex, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s == a, c.shares) << c.name << " " << c.frame << " " << c.viewMode << " " << c.viewIndex;
        rs.ReleaseMediaSource(s);
    }

    // A negative id reaches the cache's open with its 32 bits kept; the source keeps its absolute value.
    MediaSource* negative = rs.CreateMediaSource(kMediaTagCacheId, -5, kMediaTagFileName, "/shots/n.exr", 0);
    ASSERT_NE(negative, nullptr);
    EXPECT_EQ(negative->cacheId, 5u);
    EXPECT_EQ(cache->entries.back().openedWithId, 0xFFFFFFFBu);
    EXPECT_EQ(cache->entries.back().metaData->refCount.load(), 1); // handed over, not kept twice
    rs.ReleaseMediaSource(negative);

    // A sharing request shares a plain source; a plain request never shares a sharing one.
    MediaSource* sharing = rs.CreateMediaSource(kMediaTagCacheId, 4, kMediaTagFileName, "/shots/a.exr",
                                                kMediaTagFrame, 12, kMediaTagSharing, 1, 0);
    EXPECT_EQ(sharing, a);
    MediaSource* s1 =
        rs.CreateMediaSource(kMediaTagCacheId, 5, kMediaTagFileName, "/shots/s.exr", kMediaTagSharing, 1, 0);
    MediaSource* s2 = rs.CreateMediaSource(kMediaTagCacheId, 6, kMediaTagFileName, "/shots/s.exr", 0);
    EXPECT_NE(s1, s2);
    rs.ReleaseMediaSource(s1);
    rs.ReleaseMediaSource(s2);

    EXPECT_EQ(rs.CreateMediaSource(kMediaTagCacheId, 5, kMediaTagFrame, 1, 0), nullptr); // no file name
    testing::internal::CaptureStdout();
    MediaSource* noId = rs.CreateMediaSource(kMediaTagFileName, "/shots/z.exr", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "cacheId 0 ??\n");
    rs.ReleaseMediaSource(noId);

    rs.ReleaseMediaSource(a);
    rs.ReleaseMediaSource(a);
    EXPECT_EQ(cache->entries[0].closes, 0);
    rs.ReleaseMediaSource(a); // the last reference
    EXPECT_EQ(cache->entries[0].closes, 1);

    // The open flag takes part in matching only: two sources over one cache entry.
    MediaSource* plain = rs.CreateMediaSource(kMediaTagCacheId, 3, kMediaTagFileName, "/shots/o.exr", 0);
    MediaSource* flagged =
        rs.CreateMediaSource(kMediaTagCacheId, 3, kMediaTagFileName, "/shots/o.exr", kMediaTagOpenFlag, 1, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, flagged);
    EXPECT_EQ(plain->serial, flagged->serial);
    rs.ReleaseMediaSource(plain);
    rs.ReleaseMediaSource(flagged);
}

TEST_F(RenderSystemTest, RelativeNamesResolveAgainstTheProgramOrMediaFolder) {
    char mediaFolder[] = "/projects/p1/media/";
    char* savedMedia = ProjectMediaFolder;
    ProjectMediaFolder = mediaFolder;
    struct {
        const char* name;
        bool programRelative;
        std::string path;
    } cases[] = {
        {"clip\\a.dpx", true, std::string(ProgramFolder) + "clip\\a.dpx"},
        {"clip\\b.dpx", false, "/projects/p1/media/clip\\b.dpx"},
        {"/abs/c.dpx", true, "/abs/c.dpx"},
        {"\\abs\\d.dpx", false, "\\abs\\d.dpx"},
    };
    for (const auto& c : cases) {
        MediaSource* s = rs.CreateMediaSource(kMediaTagCacheId, 1, kMediaTagFileName, c.name,
                                              kMediaTagProgramRelative, c.programRelative ? 1 : 0, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->fullPath, c.path) << c.name;
        EXPECT_EQ(s->name, c.name);
        EXPECT_EQ(cache->entries.back().path, c.path);
        rs.ReleaseMediaSource(s);
    }
    ProjectMediaFolder = savedMedia;
}

TEST_F(RenderSystemTest, PollReportsStatesAndDescribesOnce) {
    MediaSource* s = rs.CreateMediaSource(kMediaTagCacheId, 2, kMediaTagFileName, "/f.exr", 0);
    ASSERT_NE(s, nullptr);
    FakeEntry& e = cache->entries.back();
    EXPECT_EQ(s->Poll(), kMediaPending);
    e.state = 3;
    EXPECT_EQ(s->Poll(), kMediaPending);
    e.state = kCacheStateFailed;
    EXPECT_EQ(s->Poll(), kMediaFailed);

    e.state = kCacheStateReady;
    e.info.source = Image(4096, 2160, 3);
    e.info.target = Image(2048, 1080, 4);
    TextureDesc frame, source;
    EXPECT_EQ(s->GetInfo(&frame, &source), kMediaReady);
    EXPECT_EQ(frame.width, 2048u);
    EXPECT_EQ(frame.channels, 4u);
    EXPECT_EQ(source.width, 4096u);
    EXPECT_EQ(source.height, 2160u);
    EXPECT_EQ(frame.usage, 0u);
    e.info.target = Image(1, 1, 1); // kept from the first time
    EXPECT_EQ(s->GetInfo(&frame, nullptr), kMediaReady);
    EXPECT_EQ(frame.width, 2048u);
    ImagePair format;
    EXPECT_TRUE(s->GetFormat(&format));
    EXPECT_EQ(format.source.width, 4096u);
    EXPECT_EQ(format.target.width, 2048u);
    EXPECT_EQ(format.target.channels, 4);

    MetaData* meta = nullptr;
    ASSERT_TRUE(s->GetMetaData(&meta));
    EXPECT_EQ(meta, e.metaData);
    EXPECT_EQ(meta->refCount.load(), 2); // the cache's and ours
    meta->DecRef();
    rs.ReleaseMediaSource(s);
}

TEST_F(RenderSystemTest, CopyToTextureTakesTheCachedTextureOrData) {
    MediaSource* s = rs.CreateMediaSource(kMediaTagCacheId, 2, kMediaTagFileName, "/f.exr", 0);
    ASSERT_NE(s, nullptr);
    FakeEntry& e = cache->entries.back();
    // The device allocates at least 64 pixels a side: a frame as wide as the allocation fits.
    TextureDesc d = Desc(64, 2, kTextureUsageCpu);
    RenderTexture* target = rs.CreateTexture(d);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(s->CopyToTexture(target), kMediaPending);
    EXPECT_EQ(e.locks, 0);

    // A data buffer: the rows go into the texture.
    e.state = kCacheStateReady;
    e.info.target = e.info.source = Image(64, 2, 4);
    for (int i = 0; i < 64 * 2 * 4; ++i)
        e.data.push_back((uint8_t)(i * 7));
    EXPECT_EQ(s->CopyToTexture(target), kMediaReady);
    EXPECT_EQ(e.locks, 1);
    EXPECT_EQ(e.unlocks, 1);
    TextureLock lock;
    auto* p = static_cast<uint8_t*>(target->WriteStart(&lock, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, e.data.data(), 256), 0);
    EXPECT_EQ(std::memcmp(p + lock.rowPitch, e.data.data() + 256, 256), 0);
    target->WriteEnd();

    // An 8-bit three-channel frame (blue first, as the cache decodes it) into the four-channel
    // texture: the samples in order and an opaque alpha.
    e.info.target = Image(64, 2, 3);
    e.data.assign(64 * 2 * 3, 0);
    for (int i = 0; i < 64 * 2 * 3; ++i)
        e.data[i] = (uint8_t)(i * 5 + 1);
    EXPECT_EQ(s->CopyToTexture(target), kMediaReady);
    p = static_cast<uint8_t*>(target->WriteStart(&lock, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(lock.layoutCode, 8u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint8_t* from = e.data.data() + (y * 64 + x) * 3;
            const uint8_t* to = p + y * lock.rowPitch + x * 4;
            ASSERT_EQ(std::vector<uint8_t>(to, to + 4),
                      (std::vector<uint8_t>{from[0], from[1], from[2], 255}))
                << x << ", " << y;
        }
    target->WriteEnd();

    // A cached texture of the same size is copied; another size is refused.
    TextureDesc same = Desc(64, 2, kTextureUsageCpu);
    e.texture = rs.CreateTexture(same);
    EXPECT_EQ(s->CopyToTexture(target), kMediaReady);
    TextureDesc other = Desc(8, 8, kTextureUsageCpu);
    RenderTexture* wrongSize = rs.CreateTexture(other);
    testing::internal::CaptureStdout();
    EXPECT_EQ(s->CopyToTexture(wrongSize), kMediaFailed);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("WARNING:: textures doesnt match when copying\n"),
              std::string::npos);
    EXPECT_EQ(e.locks, e.unlocks);
    rs.ReleaseMediaSource(s);
}

// An 8-bit frame, red on the left and blue on the right, handed over in the channel order of
// the PNG and JPEG readers (blue first), keeps its colours through the frame upload, the copy
// into a picture, a draw into another picture, and the read-back into main memory.
TEST_F(RenderSystemTest, AnEightBitFrameKeepsItsColoursThroughTheDevice) {
    MediaSource* s = rs.CreateMediaSource(kMediaTagCacheId, 2, kMediaTagFileName, "/halves.png", 0);
    ASSERT_NE(s, nullptr);
    FakeEntry& e = cache->entries.back();
    e.state = kCacheStateReady;
    const std::array<int, 3> red{255, 0, 0}, blue{0, 0, 255};
    DeviceVertex quad[4];
    const float corners[4][2] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
    for (int i = 0; i < 4; ++i) {
        quad[i].x = corners[i][0];
        quad[i].y = corners[i][1];
        quad[i].u0 = corners[i][0] / 64;
        quad[i].v0 = corners[i][1] / 64;
    }
    const float whole[4] = {0, 0, 1, 1};
    for (int32_t channels : {3, 4}) {
        SCOPED_TRACE(channels);
        e.info.source = e.info.target = Image(64, 64, channels);
        e.data.clear();
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint8_t bgr[3] = {uint8_t(x < 32 ? 0 : 255), 0, uint8_t(x < 32 ? 255 : 0)};
                e.data.insert(e.data.end(), bgr, bgr + 3);
                if (channels == 4) e.data.push_back(255);
            }
        TextureDesc cpu = Desc(64, 64, kTextureUsageCpu),
                    offscreen = Desc(64, 64, kTextureUsageOffscreenTarget);
        RenderTexture* frame = rs.CreateTexture(cpu);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(s->CopyToTexture(frame), kMediaReady);

        // As a pass binds its input: the cached frame copied into a picture, then drawn.
        RenderPicture* picture = rs.CreateRenderPicture(offscreen);
        RenderPicture* shown = rs.CreateRenderPicture(offscreen);
        ASSERT_TRUE(picture && shown);
        ASSERT_TRUE(frame->CopyTo(picture->texture));
        EXPECT_EQ(GLRgb(picture->texture, 8, 20), red);
        EXPECT_EQ(GLRgb(picture->texture, 56, 40), blue);
        shown->Fill(0, 1, 0, 1);
        ASSERT_TRUE(shown->BeginTarget());
        picture->DrawClipped(quad, 1000, -100, 1000, 100, true, whole);
        shown->EndTarget();
        EXPECT_EQ(GLRgb(shown->texture, 8, 20), red);
        EXPECT_EQ(GLRgb(shown->texture, 56, 40), blue);

        // Read back through a lock: the colours in the lock's channel order ...
        TextureLock lock;
        const std::vector<uint8_t> drawn = Read(shown->texture, lock);
        EXPECT_EQ(LockedRgb(drawn, lock, 8, 20), red);
        EXPECT_EQ(LockedRgb(drawn, lock, 56, 40), blue);
        // ... and copied into main memory: the very bytes the frame upload wrote.
        RenderTexture* back = rs.CreateTexture(cpu);
        ASSERT_NE(back, nullptr);
        ASSERT_TRUE(picture->texture->CopyTo(back));
        TextureLock uploaded, copied;
        const std::vector<uint8_t> written = Read(frame, uploaded);
        ASSERT_FALSE(written.empty());
        EXPECT_EQ(Read(back, copied), written);
        EXPECT_EQ(LockedRgb(written, uploaded, 8, 20), red);

        for (RenderPicture* p : {picture, shown})
            rs.ReleaseRenderPicture(p);
        for (RenderTexture* t : {frame, back})
            rs.ReleaseTexture(t);
    }
    rs.ReleaseMediaSource(s);
}

// A data frame whose width or height differs from the texture's is refused whole: nothing of
// it reaches the texture, and the answer says it did not fit.
TEST_F(RenderSystemTest, CopyToTextureRefusesAFrameOfAnotherSize) {
    MediaSource* s = rs.CreateMediaSource(kMediaTagCacheId, 2, kMediaTagFileName, "/g.exr", 0);
    ASSERT_NE(s, nullptr);
    FakeEntry& e = cache->entries.back();
    e.state = kCacheStateReady;
    TextureDesc d = Desc(64, 2, kTextureUsageCpu);
    RenderTexture* target = rs.CreateTexture(d);
    ASSERT_NE(target, nullptr);
    TextureLock lock;
    ASSERT_NE(target->WriteStart(&lock, 0), nullptr);
    const int32_t width = lock.width, height = lock.height;
    target->WriteEnd();

    // The device rounds the allocation up: the access size is no measure of the frame's.
    const int32_t w = int32_t(d.width), h = int32_t(d.height);
    const struct {
        int32_t width, height;
    } cases[] = {{w, h + 1}, {w + 8, h}, {w / 2, h}, {w, height}, {width, height + 3}};
    for (const auto& c : cases) {
        auto* p = static_cast<uint8_t*>(target->WriteStart(&lock, 0));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0x11, size_t(lock.rowPitch) * size_t(height));
        target->WriteEnd();
        e.info.target = Image(uint32_t(c.width), c.height, 4);
        e.data.assign(size_t(c.width) * size_t(c.height) * 4, 0xEE);
        testing::internal::CaptureStdout();
        EXPECT_EQ(s->CopyToTexture(target), kMediaFailed) << c.width << " x " << c.height;
        EXPECT_NE(
            testing::internal::GetCapturedStdout().find("sorry image size different when copying texture"),
            std::string::npos);
        p = static_cast<uint8_t*>(target->WriteStart(&lock, 0));
        ASSERT_NE(p, nullptr);
        const std::vector<uint8_t> untouched(size_t(width) * 4, 0x11);
        for (int32_t y = 0; y < height; ++y)
            ASSERT_EQ(std::vector<uint8_t>(p + size_t(y) * lock.rowPitch,
                                           p + size_t(y) * lock.rowPitch + width * 4),
                      untouched)
                << c.width << " x " << c.height << ", row " << y;
        target->WriteEnd();
    }
    EXPECT_EQ(e.locks, e.unlocks);
    rs.ReleaseMediaSource(s);
}

TEST_F(RenderSystemTest, PictureLoadWaitsForTheFrame) {
    cache->initialState = kCacheStateReady;
    cache->initialInfo.target = cache->initialInfo.source = Image(2, 2, 4);
    cache->initialData.assign(16, 200);
    RenderPicture* picture = picture2load(&rs, "/images/a.png");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(rs.pictures.front().get(), picture);
    EXPECT_EQ(picture->texture->desc.usage, kTextureUsageRenderTarget);
    EXPECT_EQ(cache->entries.back().drops, 1);
    EXPECT_TRUE(rs.mediaSources.empty());

    cache->initialInfo.target = Image(2, 2, 3);
    cache->initialData.assign(12, 100);
    testing::internal::CaptureStdout();
    EXPECT_NE(picture2load(&rs, "/images/rgb.png"), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("FAIL: picture load macro 3 channels\n"),
              std::string::npos);

    cache->initialState = kCacheStateFailed;
    EXPECT_EQ(picture2load(&rs, "/images/broken.png"), nullptr);
}

TEST_F(RenderSystemTest, PictureLoadOfASourceThatNeverComesEnds) {
    cache->refuseOpen = true; // no frame-cache source: nothing to wait for
    EXPECT_EQ(picture2load(&rs, "/images/none.png"), nullptr);

    cache->refuseOpen = false;
    cache->initialState = 1; // pending for ever
    SetPictureLoadTimeout(0.2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(picture2load(&rs, "/images/slow.png"), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    SetPictureLoadTimeout(kPictureLoadTimeoutSeconds);
    EXPECT_NE(out.find("ERROR: picture load of /images/slow.png timed out"), std::string::npos);
    EXPECT_TRUE(rs.mediaSources.empty());
    EXPECT_EQ(cache->entries.back().drops, 1);
}
