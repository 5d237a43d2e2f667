// The thumbnail picture pool on the real render system: its growth steps and lending order, the
// move of a thumbnail into main memory and back (pixels read back), a render system that makes no
// pictures, the "thumb" program's opaque drawing, and the purge.
#include "media/items/tests/MediaItemsTestSupport.h"

#include "project/ProjectServices.h"

namespace {

class ThumbPicturePoolTest : public MediaItemsTest {
protected:
    void TearDown() override {
        for (Thumb_Item* item : items)
            item->DecRef();
        items.clear();
        MediaItemsTest::TearDown();
    }
    Thumb_Item* NewItem() {
        auto* item = new Thumb_Render(engine, project);
        items.push_back(item);
        return item;
    }
    static size_t InUse() {
        size_t count = 0;
        for (const ThumbPictureSlot* slot : ThumbPicturePool::Slots())
            count += slot->inUse ? 1 : 0;
        return count;
    }
    // A main-memory RGBA texture whose red rises along x, green along y, alpha 255.
    RenderTexture* PatternTexture() {
        TextureDesc desc;
        desc.width = ThumbPicturePool::kWidth;
        desc.height = ThumbPicturePool::kHeight;
        desc.channels = 4;
        desc.bitsPerChannel = 8;
        desc.usage = kTextureUsageCpu;
        RenderTexture* texture = system->CreateTexture(desc);
        if (!texture) return nullptr;
        std::vector<uint8_t> rgba(size_t(desc.width) * desc.height * 4);
        for (uint32_t y = 0; y < desc.height; ++y)
            for (uint32_t x = 0; x < desc.width; ++x) {
                uint8_t* p = &rgba[(size_t(y) * desc.width + x) * 4];
                p[0] = uint8_t(x);
                p[1] = uint8_t(y);
                p[2] = 77;
                p[3] = 255;
            }
        PixelBuf image;
        image.data = rgba.data();
        image.rowBytes = desc.width * 4;
        image.width = desc.width;
        image.height = int32_t(desc.height);
        image.channels = 4;
        image.depth = 8;
        image.layout = kLayoutTopFirst | kLayoutRedFirst;
        TextureLock access;
        if (texture->WriteStart(&access, 0)) {
            PixelBuf into;
            into.data = access.pixels;
            into.rowBytes = access.rowPitch;
            into.width = uint32_t(std::max(access.width, 0));
            into.height = access.height;
            into.depth = int32_t(access.bitsPerChannel);
            into.channels = int32_t(access.channels);
            into.kind = int32_t(access.kind);
            into.layout = kLayoutTopFirst | access.layoutCode;
            ConvertImage(&image, &into);
            texture->WriteEnd();
        }
        return texture;
    }
    // The picture's 192 x 144 RGB values, row by row as the texture holds them.
    static std::vector<uint8_t> PictureRgb(RenderPicture* picture) {
        uint32_t stride = 0;
        const std::vector<uint8_t> texels = ReadTexels(picture ? picture->texture : nullptr, &stride);
        std::vector<uint8_t> rgb;
        if (stride < ThumbPicturePool::kWidth ||
            texels.size() < size_t(stride) * ThumbPicturePool::kHeight * 4)
            return rgb;
        for (uint32_t y = 0; y < ThumbPicturePool::kHeight; ++y)
            for (uint32_t x = 0; x < ThumbPicturePool::kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb.push_back(texels[(size_t(y) * stride + x) * 4 + size_t(c)]);
        return rgb;
    }

    std::vector<Thumb_Item*> items;
};

TEST_F(ThumbPicturePoolTest, GrowthStepsTowardsTheTargetAndOneBeyond) {
    ASSERT_TRUE(ThumbPicturePool::Slots().empty());
    ASSERT_EQ(ThumbPicturePool::Target(), 63);
    const size_t picturesBefore = system->pictures.size();
    struct Step {
        int acquisitions;
        size_t slots, inUse;
    } const steps[] = {
        {1, 51, 1},                // one lent, 50 spares
        {50, 51, 51},              // the spares are lent
        {1, 63, 52},               // all lent: one more and 11 spares up to the target
        {11, 63, 63}, {1, 64, 64}, // beyond the target one at a time
    };
    for (const Step& step : steps) {
        for (int i = 0; i < step.acquisitions; ++i) {
            Thumb_Item* item = NewItem();
            EXPECT_TRUE(item->AcquireThumbPicture());
            ASSERT_NE(item->thumbPicture, nullptr);
            EXPECT_TRUE(item->AcquireThumbPicture()); // held already: nothing new
        }
        EXPECT_EQ(ThumbPicturePool::Slots().size(), step.slots);
        EXPECT_EQ(InUse(), step.inUse);
    }
    EXPECT_EQ(system->pictures.size(), picturesBefore + 64);
    // Every picture is set up for drawing thumbnails: opaque program, blend 9, whole pixels.
    ASSERT_NE(ThumbPicturePool::Program(), nullptr);
    for (const ThumbPictureSlot* slot : ThumbPicturePool::Slots()) {
        ASSERT_NE(slot->picture, nullptr);
        EXPECT_EQ(slot->picture->texture->desc.width, 192u);
        EXPECT_EQ(slot->picture->texture->desc.height, 144u);
        EXPECT_EQ(slot->picture->texture->desc.channels, 3u);
        EXPECT_EQ(slot->picture->material->blendCode, 9);
        EXPECT_EQ(slot->picture->material->furtherWords[6], 0);
        EXPECT_EQ(slot->picture->material->shader, ThumbPicturePool::Program()->params);
    }
}

TEST_F(ThumbPicturePoolTest, ASmallerTargetAndTheOrderOfLending) {
    ThePlx->maxCachedThumbs = 3;
    Thumb_Item* a = NewItem();
    Thumb_Item* b = NewItem();
    ASSERT_TRUE(a->AcquireThumbPicture());
    EXPECT_EQ(ThumbPicturePool::Slots().size(), 3u);
    ASSERT_TRUE(b->AcquireThumbPicture());
    RenderPicture* first = a->thumbPicture;
    // Taken slots go to the end, a given-back one to the front, from which the next is lent.
    EXPECT_EQ(ThumbPicturePool::Slots().back()->picture, b->thumbPicture);
    a->ReleaseImages();
    EXPECT_EQ(a->thumbPicture, nullptr);
    EXPECT_EQ(ThumbPicturePool::Slots().front()->picture, first);
    EXPECT_FALSE(ThumbPicturePool::Slots().front()->inUse);
    Thumb_Item* c = NewItem();
    ASSERT_TRUE(c->AcquireThumbPicture());
    EXPECT_EQ(c->thumbPicture, first);
    EXPECT_EQ(ThumbPicturePool::Slots().size(), 3u);
}

TEST_F(ThumbPicturePoolTest, DetachAndAdoptKeepThePixels) {
    Thumb_Item* item = NewItem();
    item->ownPicture = PatternTexture();
    ASSERT_NE(item->ownPicture, nullptr);
    // Into the pool: the pattern is uploaded and the own texture goes.
    item->AdoptRenderedThumb();
    ASSERT_NE(item->thumbPicture, nullptr);
    EXPECT_EQ(item->ownPicture, nullptr);
    const std::vector<uint8_t> shown = PictureRgb(item->thumbPicture);
    ASSERT_EQ(shown.size(), size_t(192) * 144 * 3);
    // The written red ramp follows x along every row, whichever way the rows run, beside the
    // constant blue.
    for (uint32_t x : {0u, 50u, 191u}) {
        const uint8_t* p = &shown[(size_t(10) * 192 + x) * 3];
        EXPECT_EQ(p[0], x) << x;
        EXPECT_EQ(p[2], 77) << x;
    }

    // Out of the pool into main memory: the slot is free again.
    RenderPicture* lent = item->thumbPicture;
    const size_t textures = system->textures.size();
    item->DetachThumbPicture();
    EXPECT_EQ(item->thumbPicture, nullptr);
    ASSERT_NE(item->ownPicture, nullptr);
    EXPECT_EQ(item->ownPicture->desc.usage, kTextureUsageCpu);
    EXPECT_EQ(system->textures.size(), textures + 1);
    EXPECT_EQ(InUse(), 0u);
    // Another item takes the freed picture and paints it over.
    Thumb_Item* other = NewItem();
    ASSERT_TRUE(other->AcquireThumbPicture());
    EXPECT_EQ(other->thumbPicture, lent);
    ASSERT_TRUE(lent->BeginTarget());
    lent->texture->Clear(1.0f, 1.0f, 1.0f, 1.0f);
    lent->EndTarget();

    // Back into a pool picture: the same pixels, and no own texture left.
    item->AdoptRenderedThumb();
    ASSERT_NE(item->thumbPicture, nullptr);
    EXPECT_NE(item->thumbPicture, lent);
    EXPECT_EQ(item->ownPicture, nullptr);
    EXPECT_EQ(system->textures.size(), textures);
    EXPECT_EQ(PictureRgb(item->thumbPicture), shown);
}

TEST_F(ThumbPicturePoolTest, ARenderSystemThatMakesNoPicturesLendsNothing) {
    RenderSystem noDevice;
    Thumb_Item* item = NewItem();
    item->renderSystem = &noDevice;
    EXPECT_FALSE(item->AcquireThumbPicture());
    EXPECT_EQ(item->thumbPicture, nullptr);
    // No slot stays lent to an item that holds nothing to give back.
    EXPECT_EQ(InUse(), 0u);
    // A detach without a pool picture, and an adopt without an own texture, do nothing.
    item->DetachThumbPicture();
    item->AdoptRenderedThumb();
    EXPECT_EQ(item->ownPicture, nullptr);
    EXPECT_EQ(item->thumbPicture, nullptr);
    item->renderSystem = system;
}

TEST_F(ThumbPicturePoolTest, AThumbnailDrawsOpaqueOverAnything) {
    Thumb_Item* item = NewItem();
    ASSERT_TRUE(item->AcquireThumbPicture());
    RenderPicture* thumb = item->thumbPicture;
    // A texture whose alpha is 0 stands in for the picture's own while it is drawn.
    TextureDesc clear;
    clear.width = 192;
    clear.height = 144;
    clear.channels = 4;
    clear.bitsPerChannel = 8;
    clear.usage = kTextureUsageOffscreenTarget;
    RenderPicture* transparent = system->CreateRenderPicture(clear);
    ASSERT_NE(transparent, nullptr);
    ASSERT_TRUE(transparent->BeginTarget());
    transparent->texture->Clear(0.0f, 0.0f, 1.0f, 0.0f);
    transparent->EndTarget();
    RenderPicture* red = system->CreateRenderPicture(clear);
    ASSERT_NE(red, nullptr);

    RenderTexture* own = thumb->texture;
    auto drawOverRed = [&](ShaderProgram* program) {
        thumb->SetShader(program);
        thumb->texture = transparent->texture;
        thumb->SetTexture(0, transparent->texture);
        EXPECT_TRUE(red->BeginTarget());
        red->texture->Clear(1.0f, 0.0f, 0.0f, 1.0f);
        thumb->position[0] = thumb->position[1] = 0;
        thumb->Draw();
        red->EndTarget();
        thumb->texture = own;
        thumb->SetTexture(0, own);
        uint32_t stride = 0;
        const std::vector<uint8_t> texels = ReadTexels(red->texture, &stride);
        EXPECT_GE(texels.size(), size_t(stride) * 144 * 4);
        return texels.size() >= 4
                   ? std::vector<uint8_t>(texels.begin() + ptrdiff_t((72 * stride + 96) * 4),
                                          texels.begin() + ptrdiff_t((72 * stride + 96) * 4 + 3))
                   : std::vector<uint8_t>{};
    };
    // Without the program the zero alpha lets the red through (the blend mode at work) ...
    EXPECT_EQ(drawOverRed(nullptr), (std::vector<uint8_t>{255, 0, 0}));
    // ... with it the blue is drawn opaque.
    EXPECT_EQ(drawOverRed(ThumbPicturePool::Program()), (std::vector<uint8_t>{0, 0, 255}));
    system->ReleaseRenderPicture(transparent);
    system->ReleaseRenderPicture(red);
}

TEST_F(ThumbPicturePoolTest, ThePurgeThroughTheProjectServicesFreesTheFreeSlotsOnly) {
    Thumb_Item* kept = NewItem();
    Thumb_Item* given = NewItem();
    ASSERT_TRUE(kept->AcquireThumbPicture());
    ASSERT_TRUE(given->AcquireThumbPicture());
    given->ReleaseImages();
    const size_t pictures = system->pictures.size();
    ASSERT_EQ(ThumbPicturePool::Slots().size(), 51u);
    Projects().PurgeUnusedThumbPictures(engine);
    ASSERT_EQ(ThumbPicturePool::Slots().size(), 1u);
    EXPECT_EQ(ThumbPicturePool::Slots().front()->picture, kept->thumbPicture);
    EXPECT_EQ(system->pictures.size(), pictures - 50);
    // The program stays while a picture of its system is lent; it goes with the last one.
    EXPECT_NE(ThumbPicturePool::Program(), nullptr);
    kept->ReleaseImages();
    Projects().PurgeUnusedThumbPictures(engine);
    EXPECT_TRUE(ThumbPicturePool::Slots().empty());
    EXPECT_EQ(ThumbPicturePool::Program(), nullptr);
    // A new picture makes the program again.
    ASSERT_TRUE(kept->AcquireThumbPicture());
    EXPECT_NE(ThumbPicturePool::Program(), nullptr);
}

} // namespace
