// The render system's media sources on the real frame cache (Xvfb): a source becomes ready and
// its frame reaches a texture, a picture of the same file holds its pixels and leaves the shared
// frame alone, 10-bit frames stay 16-bit, and a released source's entry stays until a trim needs
// its memory.
#include "CacheFixtures.h"

#include "RenderDevices/RDevice_OpenGL/DeviceRecords.h"
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "RenderDevices/RDevice_OpenGL/TextureLock.h"
#include "engine/MediaSource.h"
#include "engine/RenderDevice.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <mutex>

namespace {

using Rgb = std::array<uint32_t, 3>;

// Pixel (x, 0) of the written PNG: byte i of the file's pixels is (i * 13) & 255.
Rgb WrittenPixel(uint32_t x) {
    return {(x * 39) & 255, (x * 39 + 13) & 255, (x * 39 + 26) & 255};
}

} // namespace

class MediaSourceCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetDevicePauseFunction([](unsigned) {});
        SetCachePauseFunction([](unsigned) {});
        SetFileCacheFactory(&MakeFileCache);
        testing::internal::CaptureStdout();
        RenderDevice* device = RenderSystemInit(&rs, RenderSystemSetup{});
        ASSERT_NE(device, nullptr);
        ASSERT_TRUE(RDevice_OpenGL::Attach(device->GLDevice(), nullptr));
        ASSERT_NE(rs.frameCache, nullptr);
    }
    void TearDown() override {
        rs.Shutdown();
        const std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) std::fputs(out.c_str(), stderr);
        SetFileCacheFactory(nullptr);
        SetDevicePauseFunction(nullptr);
    }

    // A source under a new cache id of its own, as views make them.
    MediaSource* Source(const std::string& path) {
        const auto id = (int32_t)rs.frameCache->NewCacheId(nullptr);
        return rs.CreateMediaSource(kMediaTagCacheId, id, kMediaTagFileName, path.c_str(), 0u);
    }

    // An 8-bit RGBA off-screen target: the device reads its pixels back.
    RenderTexture* Target(uint32_t width, uint32_t height) {
        TextureDesc desc;
        desc.width = width;
        desc.height = height;
        desc.channels = 4;
        desc.bitsPerChannel = 8;
        desc.usage = kTextureUsageOffscreenTarget;
        return rs.CreateTexture(desc);
    }

    // Pixel (x, 0) of a target, in RGB order.
    static Rgb PixelAt(RenderTexture* target, uint32_t x) {
        TextureLock lock;
        const auto* p = static_cast<const uint8_t*>(target->WriteStart(&lock, 0));
        Rgb rgb{9999, 9999, 9999};
        if (p && (int32_t)x < lock.width) {
            const bool blueFirst = (lock.layoutCode & kLayoutChannelOrderMask) == kLayoutBlueFirst;
            const uint8_t* pixel = p + (size_t)x * lock.channels * (lock.bitsPerChannel / 8);
            for (int c = 0; c < 3; ++c)
                rgb[c] = pixel[blueFirst ? 2 - c : c];
        }
        target->WriteEnd();
        return rgb;
    }

    // Draws a texture over the whole target through a shader that samples it unchanged.
    bool DrawInto(RenderTexture* target, RenderTexture* texture) {
        static const char kCopy[] = "uniform sampler2D tex1;\n"
                                    "void main() { gl_FragColor = texture2D(tex1, gl_TexCoord[0].xy); }\n";
        ShaderProgram* copy = rs.CreateShader("copy", kCopy, (int)std::strlen(kCopy));
        if (!copy) return false;
        DeviceMaterial* material = rs.device->CreateMaterial();
        material->shader = copy->params;
        material->SetTexture(0, texture->deviceTexture);
        bool began = target->deviceTexture->BeginTarget();
        if (began) {
            target->DrawFull(material);
            target->deviceTexture->EndTarget();
        }
        rs.device->ReleaseMaterial(material);
        rs.ReleaseShader(copy);
        return began;
    }

    RenderSystem rs;
    TempFolder folder;
};

TEST_F(MediaSourceCacheTest, ASourceShowsItsFrameAndAPictureOfTheSameFileLeavesItShown) {
    const std::string png = WriteImage(folder, "a.png", 8, 4);
    ASSERT_FALSE(png.empty());
    MediaSource* source = Source(png);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(source->serial, 0u);
    ASSERT_TRUE(WaitFor([&] { return source->Poll() == kMediaReady; }));
    TextureDesc frame;
    ASSERT_EQ(source->GetInfo(&frame, nullptr), kMediaReady);
    EXPECT_EQ(frame.width, 8u);
    EXPECT_EQ(frame.height, 4u);
    EXPECT_EQ(frame.bitsPerChannel, 8u);

    RenderTexture* shown = Target(8, 4);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(source->CopyToTexture(shown), kMediaReady);
    EXPECT_EQ(PixelAt(shown, 0), WrittenPixel(0));
    EXPECT_EQ(PixelAt(shown, 5), WrittenPixel(5));

    // The picture's texture is a texture target, which the device cannot read back: draw it.
    RenderPicture* picture = picture2load(&rs, png.c_str());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->texture->desc.width, 8u);
    RenderTexture* drawn = Target(8, 4);
    ASSERT_TRUE(DrawInto(drawn, picture->texture));
    EXPECT_EQ(PixelAt(drawn, 0), WrittenPixel(0));
    EXPECT_EQ(PixelAt(drawn, 5), WrittenPixel(5));
    rs.ReleaseRenderPicture(picture);

    // The picture load shared the view's source: the frame is still there for it.
    EXPECT_EQ(source->Poll(), kMediaReady);
    shown->Clear(0, 0, 0, 1);
    EXPECT_EQ(source->CopyToTexture(shown), kMediaReady);
    EXPECT_EQ(PixelAt(shown, 5), WrittenPixel(5));

    // A picture load of its own leaves nothing in the cache.
    const std::string other = WriteImage(folder, "b.png", 8, 4);
    RenderPicture* alone = picture2load(&rs, other.c_str());
    ASSERT_NE(alone, nullptr);
    uint64_t serial = 0;
    EXPECT_EQ(rs.frameCache->FindSource(99, other.c_str(), &serial, 0, false, 0, 0), 0);
    rs.ReleaseRenderPicture(alone);

    rs.ReleaseTexture(drawn);
    rs.ReleaseTexture(shown);
    rs.ReleaseMediaSource(source);
}

TEST_F(MediaSourceCacheTest, ATenBitDpxIsASixteenBitFrame) {
    MediaSource* dpx = Source(WriteTenBitDpx(folder / "a.dpx", {1023, 512, 0, 0, 0, 0}));
    ASSERT_NE(dpx, nullptr);
    ASSERT_TRUE(WaitFor([&] { return dpx->Poll() == kMediaReady; }));
    TextureDesc frame;
    ASSERT_EQ(dpx->GetInfo(&frame, nullptr), kMediaReady);
    EXPECT_EQ(frame.bitsPerChannel, 16u);
    EXPECT_EQ(frame.width, 2u);
    rs.ReleaseMediaSource(dpx);
}

TEST_F(MediaSourceCacheTest, AReleasedSourceStaysReadyUntilATrimNeedsItsMemory) {
    MediaSource* source = Source(WriteImage(folder, "a.png", 8, 4));
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(WaitFor([&] { return source->Poll() == kMediaReady; }));
    const uint64_t serial = source->serial;
    rs.ReleaseMediaSource(source);

    entryFileCache* entry = rs.frameCache->FindBySerial(serial);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, kCacheStateReady);
    {
        std::scoped_lock lock(FileCacheTestAccess::ListLock(*rs.frameCache));
        EXPECT_TRUE(entry->ids.empty());
    }
    EXPECT_NE(entry->texture, nullptr);
    entry->DecRef();

    // Under the limit nothing goes; over it, the unused entry goes.
    auto stays = [&] {
        entryFileCache* found = rs.frameCache->FindBySerial(serial);
        if (found) found->DecRef();
        return found != nullptr;
    };
    rs.frameCache->Trim();
    EXPECT_TRUE(stays());
    rs.frameCache->SetMemoryLimit(1);
    rs.frameCache->Trim();
    EXPECT_FALSE(stays());
}
