// Capability derivation, texture size rounding, blend states and the texture format table: the
// rules the device start applies, checked with drivers that are not the one under test.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "RenderDevices/RDevice_OpenGL/DeviceCaps.h"
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/TextureFormats.h"

namespace {

// Adjacent literals join into one string, so the space ending the first two keeps names apart.
// With this list the table below expects the non-power-of-two, separate blend, float and BGRA
// flags set, and no warning. The blend equation flag isn't driven by it: the GL 1.2 row uses the
// same list and expects false.
const char* kFullExtensions =
    "GL_ARB_texture_float GL_ARB_half_float_pixel GL_ARB_texture_non_power_of_two GL_ARB_texture_rectangle "
    "GL_ARB_pixel_buffer_object GL_ARB_framebuffer_object GL_EXT_bgra GL_EXT_blend_func_separate";

// Each row feeds in made-up driver strings. Alignment is 1 when the vendor is NVIDIA in whatever
// letter case, otherwise 64. Either the ARB or the EXT framebuffer extension avoids the warning,
// while lacking framebuffer or pixel buffer objects raises it. Without rectangle textures the
// non-power-of-two flag stays false even if its extension is listed. The blend equation follows
// the version: false at 1.2 and 1.3, true from 1.4.
TEST(DeviceCaps, DerivesFlagsFromDriverReport) {
    struct Case {
        const char* name;
        const char* vendor;
        const char* extensions;
        const char* version;
        int alignment;
        bool versionOk, warn, nonPow, noRect, blendEquation, separate, floatTex, bgra;
    } cases[] = {
        {"mesa full", "Mesa/X.org", kFullExtensions, "4.5 (Compatibility Profile) Mesa 22.3.6", 64, true,
         false, true, false, true, true, true, true},
        {"nvidia mixed case", "nViDiA Corporation", kFullExtensions,
         "4.5 (Compatibility Profile) Mesa 22.3.6", 1, true, false, true, false, true, true, true, true},
        {"no rectangle clears non-pow", "ATI",
         "GL_ARB_texture_non_power_of_two GL_ARB_pixel_buffer_object GL_EXT_framebuffer_object", "2.1.8 ATI",
         64, true, false, false, true, true, false, false, false},
        {"GL 1.2 fails", "Mesa", kFullExtensions, "1.2 Mesa 22.3.6", 64, false, false, true, false, false,
         true, true, true},
        {"GL 1.3 without PBOs warns", "Mesa",
         "GL_ARB_texture_rectangle GL_ARB_texture_non_power_of_two GL_EXT_framebuffer_object", "1.3", 64,
         true, true, true, false, false, false, false, false},
        {"no framebuffer objects warns", "NVIDIA", "GL_ARB_pixel_buffer_object GL_ARB_texture_rectangle",
         "3.3.0 NVIDIA 535.1", 1, true, true, false, false, true, false, false, false},
        {"GL 1.4 has the blend equation", "Intel", kFullExtensions, "1.4.0 - Build 8.14", 64, true, false,
         true, false, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapabilityResult r = DeriveCapabilities(CapabilityInput{c.vendor, c.extensions, c.version});
        EXPECT_EQ(r.textureAlignment, c.alignment);
        // A version that is too low doesn't clear the extension flags: the 1.2 row still expects
        // non-power-of-two, float and BGRA support.
        EXPECT_EQ(r.versionOk, c.versionOk);
        EXPECT_EQ(r.warnMissingBuffers, c.warn);
        EXPECT_EQ(r.caps.nonPowerOfTwo, c.nonPow);
        EXPECT_EQ(r.caps.noRectangleTextures, c.noRect);
        EXPECT_EQ(r.caps.blendEquation, c.blendEquation);
        EXPECT_EQ(r.caps.separateBlend, c.separate);
        EXPECT_EQ(r.caps.floatTextures, c.floatTex);
        EXPECT_EQ(r.caps.bgra, c.bgra);
    }
}

// Version 1 keeps its minor number, while 2.1 and 4.5 both come out as 2.0. "1.0", empty text,
// text that starts with a word and "12." all give 0.0, which ranks below every accepted version.
TEST(DeviceCaps, ReadsTheVersionText) {
    struct Case {
        const char* text;
        int major, minor;
    } cases[] = {
        {"4.5 (Compatibility Profile) Mesa 22.3.6", 2, 0},
        {"2.1 Mesa 10.0", 2, 0},
        {"1.5.0", 1, 5},
        {"1.3", 1, 3},
        {"1.0", 0, 0},
        {"", 0, 0},
        {"OpenGL ES 3.2", 0, 0},
        {"12.", 0, 0},
    };
    for (const Case& c : cases) {
        CapabilityResult r = DeriveCapabilities(CapabilityInput{"", "", c.text});
        // Major and minor are compared as one number, so 1.5 is 15 and 2.0 is 20.
        EXPECT_EQ(r.glMajor * 10 + r.glMinor, c.major * 10 + c.minor) << c.text;
    }
}

// Without non-power-of-two support each side goes up to a power of two, 100x50 becoming 128x64,
// and lacking rectangle textures as well makes both sides the larger result, 128. With support, a
// 2D side goes up to a multiple of the alignment, and one that already fits, such as 128, stays
// put. A depth other than 0 marks a 3D texture.
TEST(DeviceCaps, RoundsTextureSizes) {
    struct Case {
        bool nonPow, noRect;
        int alignment;
        uint32_t depth, width, height, expectWidth, expectHeight;
    } cases[] = {
        {false, false, 64, 0, 100, 50, 128, 64},   // powers of two
        {false, true, 64, 0, 100, 50, 128, 128},   // square without rectangle textures
        {true, false, 64, 0, 100, 50, 128, 64},    // multiples of 64
        {true, false, 1, 0, 100, 50, 100, 50},     // NVIDIA: as asked
        {true, false, 64, 4, 100, 50, 100, 50},    // 3D sizes are not aligned
        {false, false, 64, 0, 5000, 10, 5000, 16}, // above 4096 unchanged, the smallest size is 16
        {false, false, 64, 3, 100, 50, 128, 64},   // power rounding applies to 3D as well
        {true, false, 64, 0, 128, 64, 128, 64},
    };
    for (const Case& c : cases) {
        DeviceCapabilities caps;
        caps.nonPowerOfTwo = c.nonPow;
        caps.noRectangleTextures = c.noRect;
        // The function overwrites the sizes through its pointers, so it works on copies and the
        // row keeps the requested size for the failure message.
        uint32_t w = c.width, h = c.height;
        RoundTextureSize(caps, c.alignment, c.depth, &w, &h);
        EXPECT_EQ(w, c.expectWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.expectHeight) << c.width << "x" << c.height;
    }
}

// The second argument says whether separate blending is available, the third whether the blend
// equation is.
TEST(DeviceCaps, BlendCodesFollowTheDriverFlags) {
    // Code 6 subtracts only with the blend equation; without it, it adds.
    BlendState s = BlendStateForCode(6, true, true);
    // Reverse subtract takes the source away from what is already in the target.
    EXPECT_EQ(s.equation, static_cast<uint32_t>(GL_FUNC_REVERSE_SUBTRACT));
    s = BlendStateForCode(6, true, false);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.equation, 0u);
    EXPECT_EQ(s.resetEquation, 0u);
    // Factors of one on both sides make the fallback a plain sum of source and target.
    EXPECT_EQ(s.srcColour, static_cast<uint32_t>(GL_ONE));
    EXPECT_EQ(s.dstColour, static_cast<uint32_t>(GL_ONE));
    // Without separate blending, 9 and 13 draw unblended and 6 and 10 blend by alpha.
    EXPECT_FALSE(BlendStateForCode(9, false, true).enabled);
    EXPECT_FALSE(BlendStateForCode(13, false, true).enabled);
    EXPECT_EQ(BlendStateForCode(10, false, true).srcColour, static_cast<uint32_t>(GL_SRC_ALPHA));
    // Having the blend equation isn't enough for code 6: without separate blending it loses the
    // subtraction too.
    EXPECT_EQ(BlendStateForCode(6, false, true).equation, 0u);
    EXPECT_FALSE(BlendStateForCode(6, false, true).separate);
}

// The format table and the half-float switch are shared by the whole process, so a change made in
// one test would reach the next. Teardown turns the switch back on and resets the rows that a test
// may have rewritten.
class TextureFormatTable : public ::testing::Test {
protected:
    void SetUp() override { ResetTextureFormats(); }
    void TearDown() override {
        SetFloat16Rendering(true);
        ResetTextureFormats();
    }
};

// Rows are looked up by bits per channel, channel count and data kind, where 0 is integer, 1 half
// float and 2 float.
TEST_F(TextureFormatTable, RowsAndVariants) {
    const TextureFormatRow* rgb8 = FindTextureFormat(8, 3, 0);
    ASSERT_NE(rgb8, nullptr);
    EXPECT_EQ(rgb8->layoutCode, 8u);
    EXPECT_EQ(FindTextureFormat(8, 2, 0)->layoutCode, 4u);
    EXPECT_EQ(FindTextureFormat(10, 4, 0)->layoutCode, 4u);
    // Combinations without a row give null, here five channels and 32-bit integers, so a caller
    // has to check before using the result.
    EXPECT_EQ(FindTextureFormat(8, 5, 0), nullptr);
    EXPECT_EQ(FindTextureFormat(32, 4, 0), nullptr);

    // Half-float variant: 16-bit integers are stored as half floats.
    const TextureFormatRow* short16 = FindTextureFormat(16, 4, 0);
    EXPECT_EQ(short16->storageKind, 1u);
    EXPECT_EQ(short16->storageBits, 16u);
    EXPECT_EQ(FindTextureFormat(8, 4, 0)->storageBits, 8u);

    SetFloat16Rendering(false);
    // Looked up again because the switch changes which storage the same key answers with: 16-bit
    // half float before, 8-bit integer now.
    short16 = FindTextureFormat(16, 4, 0);
    EXPECT_EQ(short16->storageKind, 0u);
    EXPECT_EQ(short16->storageBits, 8u);
    // Even 32-bit float data drops to 8-bit storage while the switch is off.
    EXPECT_EQ(FindTextureFormat(32, 1, 2)->storageBits, 8u);
}

TEST_F(TextureFormatTable, AdjustedToTheDriver) {
    DeviceCapabilities caps;
    caps.floatTextures = false;
    caps.bgra = false;
    // This edits the active table in place, so the lookups below see the result. Without BGRA the
    // three-channel 8-bit row moves from layout code 8 to 4.
    AdjustTextureFormats(ActiveTextureFormats(), caps);
    EXPECT_EQ(FindTextureFormat(8, 3, 0)->layoutCode, 4u);
    // Half-float and float rows both fall back to 8-bit integer storage.
    for (auto [bits, kind] : {std::pair{16u, 1u}, std::pair{32u, 2u}}) {
        const TextureFormatRow* r = FindTextureFormat(bits, 4, kind);
        EXPECT_EQ(r->storageKind, 0u);
        EXPECT_EQ(r->storageBits, 8u);
    }
    // Integer rows keep their half-float storage: only float data needs float textures.
    EXPECT_EQ(FindTextureFormat(16, 4, 0)->storageBits, 16u);
}

} // namespace
