// The render system: start and the shared frame cache, render textures, shader programs, the
// picture pool and picture drawing (geometry, and one wipe read back from the GPU).
#include "RenderSystemFixture.h"

#include "settings/base/ConfigValues.h"

#include <cmath>
#include <cstdlib>

namespace {

// Its uniforms are gain and tex0; the program test sets the first and also a name that is not
// here.
const char* kFragment = "uniform float gain;\n"
                        "uniform sampler2D tex0;\n"
                        "void main() { gl_FragColor = texture2D(tex0, gl_TexCoord[0].xy) * gain; }\n";

// Leaves the second texture coordinates and the colour at their defaults, so what a clipped draw
// puts into u1 is its own work.
DeviceVertex Vertex(float x, float y, float u, float v) {
    DeviceVertex d;
    d.x = x;
    d.y = y;
    d.u0 = u;
    d.v0 = v;
    return d;
}

} // namespace

// Follows the user count of the shared cache through 1, 2, 1 and 0, then starts that fail or have
// no factory. The rs of the fixture is shut down here already, so TearDown shuts it down a second
// time.
TEST_F(RenderSystemTest, StartSharesTheFrameCacheUntilTheLastShutdown) {
    EXPECT_NE(m_StartText.find("CPUID: '"), std::string::npos);
    EXPECT_NE(m_StartText.find("Initializing OpenGL engine\n"), std::string::npos);
    EXPECT_GE(rs.threadCount, 1);
    EXPECT_TRUE(cache->openGL);
    EXPECT_EQ(cache->secondSizeLimit, 3800u);
    EXPECT_GT(cache->largestTextureSize, 0u);
    EXPECT_EQ(SharedFileCacheUsers(), 1);

    // A configured core count fixes the thread count of a system started afterwards, here 3.
    // Setting it back to 0 below keeps the value from reaching later tests, as it is not tied to a
    // system.
    SetConfiguredCores(3);
    {
        RenderSystem second;
        testing::internal::CaptureStdout();
        ASSERT_NE(RenderSystemInit(&second, RenderSystemSetup{}), nullptr);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(second.threadCount, 3);
        // The second start must find the existing cache and not make another, which would also
        // move s_Last to a new object.
        EXPECT_EQ(second.frameCache, rs.frameCache);
        EXPECT_EQ(SharedFileCacheUsers(), 2);
        second.Shutdown();
    }
    SetConfiguredCores(0);
    EXPECT_EQ(SharedFileCache(), cache);
    EXPECT_EQ(SharedFileCacheUsers(), 1);
    // The count is taken from a static member because the shutdown that stops the decoders deletes
    // the cache too, and reading a member of it afterwards would be reading freed memory.
    const int stops = FakeFileCache::s_StopDecoderCalls;
    rs.Shutdown();
    EXPECT_EQ(FakeFileCache::s_StopDecoderCalls, stops + 1);
    EXPECT_EQ(SharedFileCache(), nullptr);
    EXPECT_EQ(SharedFileCacheUsers(), 0);

    RenderSystem refused;
    testing::internal::CaptureStdout();
    EXPECT_EQ(RenderSystemInit(&refused, RenderSystemSetup{0, 1, nullptr}), nullptr);
    // The capture is closed inside the check, and the message tells a refused device from a
    // failure further on in the start.
    EXPECT_NE(testing::internal::GetCapturedStdout().find("FAILED: Open Rendering Device\n"),
              std::string::npos);
    EXPECT_EQ(SharedFileCache(), nullptr); // no cache for a device that did not open

    // Without a frame-cache maker installed a render system runs without a cache.
    SetFileCacheFactory(nullptr);
    RenderSystem bare;
    testing::internal::CaptureStdout();
    ASSERT_NE(RenderSystemInit(&bare, RenderSystemSetup{}), nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(bare.frameCache, nullptr);
    EXPECT_EQ(SharedFileCache(), nullptr);
    // Loading goes through the frame cache, so without one it has to answer null and not follow
    // the null pointer.
    EXPECT_EQ(picture2load(&bare, "/images/a.png"), nullptr);
    bare.Shutdown();
}

// Usage bit 1 wins over 2 and over 8: both 3 and 9 give 8. Bit 0x20 adds 32 to a target kind, 8 +
// 32 = 40 and 4 + 32 = 36, but adds nothing to 0x28 or when it stands alone.
TEST(TextureKindFlagsTest, UsageFlagsChooseTheDeviceKind) {
    struct {
        uint64_t usage;
        uint32_t kind;
    } cases[] = {{0, 0},     {1, 8}, {2, 4}, {3, 8},    {0x21, 40},
                 {0x22, 36}, {8, 3}, {9, 8}, {0x28, 3}, {0x20, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(TextureKindFlags(c.usage), c.kind) << c.usage;
}

TEST_F(RenderSystemTest, TexturesAreCountedListedAndCopied) {
    // A usage of 0 maps to no device kind, so no texture is made and nothing is listed, as the
    // count of 2 below confirms.
    TextureDesc none = Desc(8, 8, 0);
    EXPECT_EQ(rs.CreateTexture(none), nullptr);

    TextureDesc cpu = Desc(8, 4, kTextureUsageCpu);
    TextureDesc d = Desc(8, 4, kTextureUsageOffscreenTarget);
    RenderTexture* a = rs.CreateTexture(cpu);
    RenderTexture* b = rs.CreateTexture(d);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(rs.textures.size(), 2u);
    EXPECT_EQ(rs.textures.front().get(), b); // newest first
    TextureLock allocated;
    a->GetInfo(&allocated);
    // The byte size follows the allocated width and height, which may be larger than the 8 x 4
    // asked for.
    EXPECT_EQ(a->ByteSize(), (uint64_t)allocated.width * 4 * allocated.height);

    testing::internal::CaptureStdout();
    EXPECT_FALSE(a->CopyTo(nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: copy null\n"), std::string::npos);

    TextureLock lock;
    auto* p = static_cast<uint8_t*>(a->WriteStart(&lock, 0));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(a->pixels, p);
    // Green and alpha are bytes 1 and 3 whether red or blue comes first, so opaque green can be
    // written and checked without asking for the channel order.
    for (size_t i = 0; i < (size_t)lock.rowPitch * lock.height; ++i)
        p[i] = i % 4 == 1 || i % 4 == 3 ? 255 : 0; // opaque green
    a->WriteEnd();
    EXPECT_TRUE(a->CopyTo(b));
    std::vector<uint8_t> pixels = Read(b, lock);
    ASSERT_GE(pixels.size(), 4u);
    EXPECT_NEAR(pixels[0], 0, 2);
    EXPECT_NEAR(pixels[1], 255, 2);

    // With the extra reference b needs two releases. The first must leave both textures listed,
    // while a, which was never shared, goes at its only release.
    b->AddRef();
    rs.ReleaseTexture(b);
    EXPECT_EQ(rs.textures.size(), 2u);
    rs.ReleaseTexture(b);
    rs.ReleaseTexture(a); // created once: gone at the first release
    EXPECT_TRUE(rs.textures.empty());
}

TEST_F(RenderSystemTest, ShaderProgramsCompileOrAreRefused) {
    ShaderProgram* good = rs.CreateShader("gain", kFragment, (int)std::strlen(kFragment));
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->name, "gain");
    good->SetFloat("gain", 0.5f);
    // A name the shader lacks is simply passed over: the call must not fail or spoil the program.
    good->SetFloat4("missing", 1, 2, 3, 4);
    good->SetQuiet(true);
    // The quiet setting is kept inverted in the parameters, as report being false.
    EXPECT_FALSE(good->params->report);

    const char* broken = "void main() { this is not a shader }";
    testing::internal::CaptureStdout();
    EXPECT_EQ(rs.CreateShader("broken", broken, (int)std::strlen(broken)), nullptr);
    testing::internal::GetCapturedStdout();
    // The one shader left is good, so the broken one was removed from the list or never entered
    // it.
    ASSERT_EQ(rs.shaders.size(), 1u);
    rs.ReleaseShader(good);
    EXPECT_TRUE(rs.shaders.empty());
}

TEST_F(RenderSystemTest, PoolReusesFreePicturesOfTheSameDescriptionAndTrims) {
    TextureDesc d = Desc(16, 16);
    RenderPicture* first = Picture2CreateRoll(&rs, d);
    RenderPicture* second = Picture2CreateRoll(&rs, d);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The first picture is still in use at the second request, so an equal description is not
    // enough for reuse: the picture must have been released too.
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->pooled);
    Picture2ReleaseRoll(&rs, first);
    // The same pointer comes back once the picture is free, so nobody may hold on to a picture
    // after releasing it.
    EXPECT_EQ(Picture2CreateRoll(&rs, d), first);

    Picture2ReleaseRoll(&rs, first);
    // The size is the same but the usage is not. Handing out the free first picture here would
    // give the caller a texture of the wrong device kind.
    TextureDesc otherUsage = Desc(16, 16, kTextureUsageOffscreenTarget);
    RenderPicture* third = Picture2CreateRoll(&rs, otherUsage);
    EXPECT_NE(third, first);
    Picture2ReleaseRoll(&rs, third);
    Picture2ReleaseRoll(&rs, second);

    testing::internal::CaptureStdout();
    TextureDesc empty = Desc(0, 16);
    EXPECT_EQ(Picture2CreateRoll(&rs, empty), nullptr);
    EXPECT_EQ(rs.CreateRenderPicture(empty), nullptr);
    // The size is valid this time but there is no usage. The info line with 16 x 16 must come from
    // this request, because the earlier ones have a width of 0.
    TextureDesc noKind = Desc(16, 16, 0);
    EXPECT_EQ(Picture2CreateRoll(&rs, noKind), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Picture2CreateRoll() failed\n"), std::string::npos);
    EXPECT_NE(out.find("ERROR: TextureGet() failed\n"), std::string::npos);
    EXPECT_NE(out.find(" info: 16 x 16 (c 4, b 8)\n"), std::string::npos);
}

TEST_F(RenderSystemTest, APooledPictureComesBackUnplacedWhateverItsLastUserLeft) {
    TextureDesc d = Desc(16, 16);
    RenderPicture* picture = Picture2CreateRoll(&rs, d);
    ASSERT_NE(picture, nullptr);
    // As a thumbnail leaves a frame's picture after drawing it scaled down into its card.
    picture->position[0] = 3, picture->position[1] = 21;
    picture->pivot[0] = picture->pivot[1] = 8;
    picture->scale[0] = picture->scale[1] = 0.09375f;
    picture->rotation = 90;
    picture->colour[1] = 0.5f;
    Picture2ReleaseRoll(&rs, picture);

    ASSERT_EQ(Picture2CreateRoll(&rs, d), picture);
    float x = -1, y = -1;
    // One point checks the placement as a whole. With nothing left over, (10, 12) maps to itself,
    // while the old position alone would move it to (13, 33).
    picture->Transform(10, 12, x, y);
    EXPECT_FLOAT_EQ(x, 10);
    EXPECT_FLOAT_EQ(y, 12);
    for (float channel : picture->colour)
        EXPECT_EQ(channel, 1.0f);
    Picture2ReleaseRoll(&rs, picture);
}

TEST_F(RenderSystemTest, PoolKeepsFourFreePicturesWhenItMakesOne) {
    std::vector<RenderPicture*> made;
    // The sizes run from 4 x 4 to 9 x 4. As all differ, no request can be met from the pool and
    // the list really grows to six.
    for (uint32_t i = 0; i < 6; ++i) {
        TextureDesc size = Desc(4 + i, 4);
        made.push_back(Picture2CreateRoll(&rs, size));
        ASSERT_NE(made.back(), nullptr);
    }
    for (RenderPicture* picture : made)
        Picture2ReleaseRoll(&rs, picture);
    // Free pictures are trimmed only when the pool makes a new one, so this picture, made
    // directly, still finds made[0] alive and brings the list to seven.
    RenderPicture* kept = rs.CreateRenderPicture(made[0]->texture->desc); // not pooled: never trimmed
    ASSERT_EQ(rs.pictures.size(), 7u);
    auto listed = [this] {
        std::vector<RenderPicture*> pointers;
        for (const auto& p : rs.pictures)
            pointers.push_back(p.get());
        return pointers;
    };
    // Plain pointers are noted before the trim. Those of the trimmed pictures dangle afterwards,
    // so the test compares pointers and never follows them.
    std::vector<RenderPicture*> before = listed();
    TextureDesc fresh = Desc(32, 32);
    RenderPicture* picture = Picture2CreateRoll(&rs, fresh);
    ASSERT_NE(picture, nullptr);
    // The two free pooled pictures that came last in the list are gone.
    std::vector<RenderPicture*> expected = {picture, before[0], before[1], before[2], before[3], before[4]};
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(before[0], kept);
}

TEST_F(RenderSystemTest, DrawTurnsAndScalesAboutThePivot) {
    TextureDesc d = Desc(8, 4);
    RenderPicture* picture = rs.CreateRenderPicture(d);
    ASSERT_NE(picture, nullptr);
    picture->pivot[0] = 4;
    picture->pivot[1] = 2;
    picture->position[0] = 100;
    picture->position[1] = 50;
    picture->rotation = 90;
    picture->Draw();
    // (0, 0) is (-4, -2) from the pivot; turned by 90 degrees it is (-2, 4).
    const float turned[4][2] = {{98, 54}, {98, 46}, {102, 46}, {102, 54}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(picture->batch->vertices[i].x, turned[i][0], 1e-4) << i;
        EXPECT_NEAR(picture->batch->vertices[i].y, turned[i][1], 1e-4) << i;
        // The second coordinate set is the drawn position plus half a pixel, so it follows the
        // turned corner and not the texture: x = 98 gives 98.5.
        EXPECT_NEAR(picture->batch->vertices[i].u1, turned[i][0] + 0.5f, 1e-4) << i;
    }
    TextureLock allocated; // the margin of a larger allocation is never shown
    picture->texture->GetInfo(&allocated);
    // The far corner stops at the part in use. For an allocation 16 wide, u0 would be 8 / 16 = 0.5
    // and not 1.
    EXPECT_FLOAT_EQ(picture->batch->vertices[2].u0, 8.0f / allocated.width);
    EXPECT_FLOAT_EQ(picture->batch->vertices[2].v0, 4.0f / allocated.height);
    picture->rotation = 0;
    // Offsets from the pivot double: (-4, -2) becomes (-8, -4), giving (92, 46), and (4, 2)
    // becomes (8, 4), giving (108, 54).
    picture->scale[0] = picture->scale[1] = 2;
    picture->Draw();
    EXPECT_FLOAT_EQ(picture->batch->vertices[0].x, 92);
    EXPECT_FLOAT_EQ(picture->batch->vertices[0].y, 46);
    EXPECT_FLOAT_EQ(picture->batch->vertices[2].x, 108);
    EXPECT_FLOAT_EQ(picture->batch->vertices[2].y, 54);

    // A copy shares the texture and adds a reference to it, but has a batch and material of its
    // own. Sharing those would let one picture's draw change the vertices or settings of the
    // other.
    RenderPicture copy(*picture);
    EXPECT_EQ(copy.texture, picture->texture);
    EXPECT_EQ(picture->texture->References(), 2);
    EXPECT_NE(copy.batch, picture->batch);
    EXPECT_NE(copy.material, picture->material);
    EXPECT_FLOAT_EQ(copy.batch->vertices[2].x, 108);

    RenderPicture empty(&rs);
    testing::internal::CaptureStdout();
    // A picture without a texture reports and returns, where going on would follow a null texture.
    empty.Draw();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tried to render empty image\n");
}

TEST_F(RenderSystemTest, ClippedDrawKeepsOneSideOfTheLine) {
    TextureDesc d = Desc(16, 16);
    RenderPicture* picture = rs.CreateRenderPicture(d);
    ASSERT_NE(picture, nullptr);
    const DeviceVertex quad[4] = {Vertex(0, 0, 0, 0), Vertex(16, 0, 1, 0), Vertex(16, 16, 1, 1),
                                  Vertex(0, 16, 0, 1)};
    const float rect[4] = {0, 0, 1, 1};
    DeviceVertexBatch* batch = picture->batch;

    // The line's normal (D.y, -D.x) points to +x for a line going up: corners on that side go.
    picture->DrawClipped(quad, 8, -100, 8, 100, true, rect);
    ASSERT_EQ(batch->count, 4u);
    const float half[4][3] = {{0, 0, 0}, {8, 0, 0.5f}, {8, 16, 0.5f}, {0, 16, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(batch->vertices[i].x, half[i][0], 1e-4) << i;
        EXPECT_NEAR(batch->vertices[i].y, half[i][1], 1e-4) << i;
        EXPECT_NEAR(batch->vertices[i].u0, half[i][2], 1e-4) << i;
        EXPECT_NEAR(batch->vertices[i].u1, half[i][2], 1e-4) << i;
    }

    // A line far to the right keeps everything, or (flipped) draws nothing.
    picture->DrawClipped(quad, 1000, -100, 1000, 100, true, rect);
    EXPECT_EQ(batch->count, 4u);
    EXPECT_FLOAT_EQ(batch->vertices[1].x, 16);
    // Shrinking the batch first makes the count of 4 below meaningful: it has to come from the
    // flipped call itself and not from the draw before it.
    batch->Resize(1);
    picture->DrawClipped(quad, 1000, -100, 1000, 100, false, rect);
    EXPECT_EQ(batch->count, 4u); // resized to the quad, but no points left to draw
    EXPECT_FLOAT_EQ(batch->vertices[1].x, 16);

    // A diagonal cut keeps a triangle of three points, a cut across a corner five.
    picture->DrawClipped(quad, -1, 17, 17, -1, true, rect);
    EXPECT_EQ(batch->count, 3u);
    // The line y = x - 13 meets the edges at (13, 0) and (16, 3). Losing corner (16, 0) and
    // gaining both crossings makes 4 - 1 + 2 = 5 points; the flipped call keeps just that corner
    // with the crossings.
    picture->DrawClipped(quad, 12, -1, 17, 4, true, rect);
    EXPECT_EQ(batch->count, 5u);
    picture->DrawClipped(quad, 12, -1, 17, 4, false, rect);
    EXPECT_EQ(batch->count, 3u);
    EXPECT_NEAR(batch->vertices[0].x, 13, 1e-4); // crossing, corner (16, 0), crossing
    EXPECT_NEAR(batch->vertices[1].x, 16, 1e-4);
    EXPECT_NEAR(batch->vertices[2].y, 3, 1e-4);
}

TEST_F(RenderSystemTest, WipeDrawnIntoAPictureReadsBack) {
    TextureDesc d = Desc(16, 16, kTextureUsageOffscreenTarget);
    RenderPicture* source = rs.CreateRenderPicture(d);
    RenderPicture* target = rs.CreateRenderPicture(d);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    // The two pictures have no colour component but 0 or 255 and differ in red and blue, so each
    // pixel shows which of them it came from and can be compared exactly.
    source->Fill(1, 0, 0, 1);
    target->Fill(0, 0, 1, 1);
    const DeviceVertex quad[4] = {Vertex(0, 0, 0, 0), Vertex(16, 0, 1, 0), Vertex(16, 16, 1, 1),
                                  Vertex(0, 16, 0, 1)};
    const float rect[4] = {0, 0, 1, 1};
    ASSERT_TRUE(target->BeginTarget());
    // The source's texture is drawn while the target is bound, with the same cut at x = 8 as in
    // the geometry test: columns left of it turn red and the rest stays blue.
    source->DrawClipped(quad, 8, -100, 8, 100, true, rect);
    target->EndTarget();

    TextureLock lock;
    std::vector<uint8_t> pixels = Read(target->texture, lock);
    ASSERT_GE(lock.width, 16);
    ASSERT_GE(lock.height, 16);
    // The read-back pixels are in the channel order of the lock.
    for (uint32_t y : {1u, 8u, 14u}) {
        EXPECT_EQ(LockedRgb(pixels, lock, 3, y), (std::array<int, 3>{255, 0, 0})) << y;
        EXPECT_EQ(LockedRgb(pixels, lock, 12, y), (std::array<int, 3>{0, 0, 255})) << y;
    }
}
