// The viewer's fragment shader text, checked piece by piece against the text the viewers need,
// every combination compiled by the GL driver of the test display, and the dissolve weights.
#include "views/layout/ViewerShader.h"

#include "engine/tests/RenderSystemFixture.h"
#include "settings/base/CropMasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// The same head opens every variant, with all uniforms declared whether used or not. The texts
// below read the picture from tex1, the media LUT from tex2, the viewer LUT from tex3 and the
// picture to subtract from tex4.
const char kHead[] = "uniform sampler2D tex1;\n"
                     "uniform sampler3D tex2;\n"
                     "uniform sampler3D tex3;\n"
                     "uniform sampler2D tex4;\n"
                     "uniform float dissolve;\n"
                     "uniform float opacity;\n"
                     "uniform vec4 gggs;\n"
                     "uniform vec4 bbbt;\n"
                     "uniform vec4 ppp;\n"
                     "void main()\n{\n"
                     " vec4 colorMedia = texture2D( tex1, gl_TexCoord[0].xy );\n";
// Opacity scales alpha last, on top of whatever the dissolve left there.
const char kTail[] = " colorMedia.a *= opacity;\n gl_FragColor = colorMedia;\n}\n";
// True for even rows and false for odd ones: 0.5 gives 0.5, below 0.75, while 1.5 gives 1.5. The
// comparisons are on exact text, so even the leading spaces count.
const char kRows[] = " bool yy = mod(gl_TexCoord[1].y+100000.0, 2.0) < 0.75;\n";
const char kColumns[] = " bool xx = mod(gl_TexCoord[1].x+100000.0, 2.0) < 0.75;\n";
// Gain and offset, then the power, then saturation, then a shift between red and blue. max() keeps
// negative values out of pow(), where GLSL leaves the result undefined. The luminance weights add
// up to 1, so the saturation step leaves a grey unchanged.
const char kAdjust[] =
    " colorMedia = colorMedia * vec4(gggs.r, gggs.g, gggs.b, 1.0) + vec4(bbbt.r, bbbt.g, bbbt.b, 0.0);\n"
    " colorMedia = pow(max(colorMedia, 0.0), ppp);\n"
    "float lum = colorMedia.r * 0.2125 + colorMedia.g * 0.7154 + colorMedia.b * 0.0721;\n"
    "colorMedia = mix(vec4(lum, lum, lum, colorMedia.a), colorMedia, gggs.a);\n"
    "colorMedia = colorMedia * vec4(1.0-bbbt.a, 1.0, 1.0+bbbt.a, 1.0);\n";

ViewerShaderInput Input(int32_t mode, int32_t eye, bool swap = false) {
    ViewerShaderInput in;
    in.stereoMode = mode;
    in.eye = eye;
    in.swapEyes = swap;
    return in;
}

} // namespace

TEST(ViewerShaderText, WholeTextsOfTheModes) {
    struct Case {
        const char* what;
        ViewerShaderInput in;
        std::string expected;
    };
    ViewerShaderInput lutted = Input(0, 0);
    // The lookup is squeezed to run between the centres of the outer texels: for size 17 the scale
    // is 16 / 17 = 0.941176 and the offset 0.5 / 17 = 0.029412.
    lutted.mediaLut = {17, 17, 17};
    // Size 33 gives 32 / 33 = 0.969697 and 0.5 / 33 = 0.015152. The two sizes differ so that a
    // mix-up of the LUTs shows in the text.
    lutted.viewerLut = {33, 33, 33};
    lutted.channel = 2;
    lutted.colorAdjust = true;
    ViewerShaderInput keep = Input(1, 1);
    // Keeping alpha turns "colorMedia.a = dissolve" into "colorMedia.a *= dissolve", so the
    // picture's own alpha survives.
    keep.keepAlpha = true;
    // Swapping the eyes only flips the cut: interlaced eye 1 swapped has the same text as eye 0.
    // In difference mode eye 0 draws the whole result, where equal pictures give 0.5 grey, and eye
    // 1 discards everything. The anaglyph rows put the dissolve on the colours as well as on alpha
    // or instead of it.
    const Case cases[] = {
        {"mono", Input(0, 0), std::string(kHead) + " colorMedia.a = dissolve;\n" + kTail},
        {"interlaced eye 0", Input(2, 0),
         std::string(kHead) + kRows + " if (yy) discard;\n colorMedia.a = dissolve;\n" + kTail},
        {"interlaced eye 1 swapped", Input(2, 1, true),
         std::string(kHead) + kRows + " if (yy) discard;\n colorMedia.a = dissolve;\n" + kTail},
        {"interlaced eye 1", Input(2, 1),
         std::string(kHead) + kRows + " if (!yy) discard;\n colorMedia.a = dissolve;\n" + kTail},
        {"checkerboard eye 0", Input(8, 0),
         std::string(kHead) + kColumns + kRows + " if (xx != yy) discard;\n colorMedia.a = dissolve;\n" +
             kTail},
        {"checkerboard eye 0 swapped", Input(8, 0, true),
         std::string(kHead) + kColumns + kRows + " if (xx == yy) discard;\n colorMedia.a = dissolve;\n" +
             kTail},
        {"difference eye 0", Input(9, 0),
         std::string(kHead) +
             "colorMedia = (colorMedia - texture2D(tex4, gl_TexCoord[0].xy)) * 0.5 + 0.5; colorMedia.a = "
             "dissolve;\n" +
             kTail},
        {"difference eye 1", Input(9, 1),
         std::string(kHead) + "discard;\n colorMedia.a = dissolve;\n" + kTail},
        {"anaglyph left", Input(1, 0),
         std::string(kHead) +
             " colorMedia.a = dissolve;\n colorMedia.a = 1.0;\n colorMedia.gb = vec2( 0.0, 0.0 );\n"
             " colorMedia.r *= dissolve;\n" +
             kTail},
        {"anaglyph right keeping alpha", keep,
         std::string(kHead) +
             " colorMedia.a *= dissolve;\n colorMedia.r = 0.0;\n colorMedia.gb *= vec2( dissolve, dissolve "
             ");\n" +
             kTail},
        {"LUTs, channel and colour", lutted,
         std::string(kHead) +
             "colorMedia.rgb = colorMedia.rgb * vec3( 0.941176, 0.941176, 0.941176 ) + vec3( 0.029412, "
             "0.029412, "
             "0.029412 );\n colorMedia = texture3D( tex2, colorMedia.rgb ).bgra;\n"
             "colorMedia.rgb = colorMedia.rgb * vec3( 0.969697, 0.969697, 0.969697 ) + vec3( 0.015152, "
             "0.015152, "
             "0.015152 );\n colorMedia = texture3D( tex3, colorMedia.rgb ).bgra;\n"
             " colorMedia = colorMedia.ggga;\n" +
             kAdjust + " colorMedia.a = dissolve;\n" + kTail},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BuildViewerShaderText(c.in), c.expected) << c.what;

    // The channel views, and no lines for a missing LUT texture.
    const char* const swizzles[] = {".rrra;\n", ".ggga;\n", ".bbba;\n", ".aaaa;\n"};
    // Channel 0 means no channel view and adds no line, so the swizzles start at channel 1.
    for (int channel = 1; channel <= 4; ++channel) {
        ViewerShaderInput in = Input(0, 0);
        in.channel = channel;
        // One zero dimension is enough to count the LUT as missing, so the expected text has no
        // tex3 lines.
        in.viewerLut = {33, 0, 33};
        EXPECT_EQ(BuildViewerShaderText(in), std::string(kHead) + " colorMedia = colorMedia" +
                                                 swizzles[channel - 1] + " colorMedia.a = dissolve;\n" +
                                                 kTail);
    }
}

TEST(ViewerShaderText, ColourAdjustValues) {
    // Gain, offset and gamma for red, green and blue in turn, then saturation, temperature and two
    // more entries, of which index 11 is the left eye's. These values change no colour, so the
    // adjustment is inactive even when switched on.
    float values[13] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
    EXPECT_FALSE(ColorAdjustActive(true, values));
    values[11] = 0; // not applying to the left eye still leaves identity
    // Index 11 takes part in the check: a 0 there makes the adjustment active although the colour
    // values are still neutral.
    EXPECT_TRUE(ColorAdjustActive(true, values));
    // The switch in the first argument wins over the values.
    EXPECT_FALSE(ColorAdjustActive(false, values));
    float v[13] = {2, 0.1f, 0, 3, 0.2f, 0.5f, 4, 0.3f, 2, -1, 0.25f, 1, 1};
    const ColorAdjustUniforms u = MakeColorAdjustUniforms(v);
    EXPECT_FLOAT_EQ(u.gggs[0], 2);
    EXPECT_FLOAT_EQ(u.gggs[1], 3);
    EXPECT_FLOAT_EQ(u.gggs[2], 4);
    EXPECT_FLOAT_EQ(u.gggs[3], 0); // saturation below 0 goes as 0
    EXPECT_FLOAT_EQ(u.bbbt[0], 0.1f);
    EXPECT_FLOAT_EQ(u.bbbt[2], 0.3f);
    EXPECT_FLOAT_EQ(u.bbbt[3], 0.25f);
    // The shader needs the exponent, which is 1 / gamma: 1 / 0.001 = 1000 here, then 1 / 0.5 = 2
    // and 1 / 2 = 0.5.
    EXPECT_FLOAT_EQ(u.ppp[0], 1000.0f); // gamma 0 taken as 0.001
    EXPECT_FLOAT_EQ(u.ppp[1], 2.0f);
    EXPECT_FLOAT_EQ(u.ppp[2], 0.5f);
    // Alpha goes through the same pow() as the colours, so its exponent has to stay 1.
    EXPECT_FLOAT_EQ(u.ppp[3], 1.0f);
}

TEST(ViewerShaderText, DissolveWeights) {
    // The fields are in point, out point, front dissolve and end dissolve. The arguments after the
    // clip are the clip before it and the clip after it. Here the dissolve spans the cut at 100,
    // from 100 - 10 = 90 to 100 + 10 = 110.
    const DissolveClip a{0, 100, 0, 10}, b{100, 200, 10, 0};
    // A falls over those 20 frames: (110 - 95) / 20 = 0.75. B rises in the next check: (105 - 90)
    // / 20 = 0.75.
    EXPECT_FLOAT_EQ(DissolveWeight(95, a, nullptr, &b), 0.75f);  // A falling, B is input 1
    EXPECT_FLOAT_EQ(DissolveWeight(105, b, &a, nullptr), 0.75f); // B rising
    EXPECT_FLOAT_EQ(DissolveWeight(90, a, nullptr, &b), 1.0f);
    EXPECT_FLOAT_EQ(DissolveWeight(50, a, nullptr, &b), 1.0f);
    // The first clip's front dissolve rises from its own in point; the last clip's end falls to
    // its out point.
    const DissolveClip first{0, 50, 10, 0}, last{0, 50, 0, 10};
    // With no neighbour the dissolve stays inside the clip: (5 - 0) / 10 = 0.5 at the front and
    // (50 - 45) / 10 = 0.5 at the end.
    EXPECT_FLOAT_EQ(DissolveWeight(5, first, nullptr, nullptr), 0.5f);
    EXPECT_FLOAT_EQ(DissolveWeight(45, last, nullptr, nullptr), 0.5f);
    // An empty span gives 1.
    const DissolveClip odd{10, 50, 5, 0}, before{0, 20, 0, 10};
    // The span runs from the earlier clip's 20 - 10 = 10 to this clip's 10 + 5 = 15, so frame 12
    // gives 2 / 5 = 0.4.
    EXPECT_FLOAT_EQ(DissolveWeight(12, odd, &before, nullptr), 0.4f);
    const DissolveClip late{0, 40, 0, 0};
    // The earlier clip ends at 40 with no dissolve, so the span would start at 40 and stop at 15.
    // Nothing is left to divide by, and the weight is 1.
    EXPECT_FLOAT_EQ(DissolveWeight(12, odd, &late, nullptr), 1.0f);
}

// Every combination of inputs compiles on the test display's driver.
class ViewerShaderCompile : public RenderSystemTest {};

TEST_F(ViewerShaderCompile, EveryRowCompiles) {
    int built = 0;
    for (int mode : {0, 1, 2, 3, 8, 9})
        for (int eye = 0; eye < 2; ++eye)
            for (int swap = 0; swap < 2; ++swap)
                for (int luts = 0; luts < 4; ++luts)
                    for (int channel = 0; channel <= 4; ++channel)
                        for (int flags = 0; flags < 4; ++flags) {
                            ViewerShaderInput in = Input(mode, eye, swap != 0);
                            // luts and flags are bit sets, so each loop to 4 covers neither, one,
                            // the other and both.
                            if (luts & 1) in.mediaLut = {17, 17, 17};
                            if (luts & 2) in.viewerLut = {33, 33, 33};
                            in.channel = channel;
                            in.colorAdjust = (flags & 1) != 0;
                            in.keepAlpha = (flags & 2) != 0;
                            const std::string text = BuildViewerShaderText(in);
                            ShaderProgram* program = rs.CreateShader("lut", text.c_str(), int(text.size()));
                            ASSERT_NE(program, nullptr) << text;
                            // Each program is released before the next is built; otherwise 1920 of
                            // them would be alive at the end.
                            rs.ReleaseShader(program);
                            ++built;
                        }
    EXPECT_EQ(built, 6 * 2 * 2 * 4 * 5 * 4);

    // Why the stereo cut lines use mod() and plain literals: the driver refuses fmod() and
    // "f"-suffixed numbers, which would leave those modes without a program.
    std::string refused = BuildViewerShaderText(Input(2, 0));
    // sizeof counts the terminating zero, so 1 is taken off to replace exactly the row line.
    refused.replace(refused.find(kRows), sizeof kRows - 1,
                    " bool yy = fmod(gl_TexCoord[1].y+100000f, 2.0f) < 0.75f;\n");
    // The driver's complaint about this shader is expected, so both streams are captured and
    // dropped to keep it out of the test output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ShaderProgram* program = rs.CreateShader("lut", refused.c_str(), int(refused.size()));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(program, nullptr);
}

TEST(ViewerQuadLayout, FitCentreFlipAndCropMasks) {
    // A 2048 x 858 picture in a 1920 x 1080 project: 1920 x 804.375, centred.
    ViewerQuad q = ComputeViewerQuad(1920, 1080, 2048, 858, 1.0f, 0.5f, false, false, nullptr);
    EXPECT_FLOAT_EQ(q.width, 1920.0f);
    // The scale is 1920 / 2048 = 0.9375, and 858 * 0.9375 = 804.375. The corners are relative to
    // the centre, so each side lies at half the size.
    EXPECT_FLOAT_EQ(q.height, 804.375f);
    EXPECT_FLOAT_EQ(q.corners[0].x, -960.0f);
    EXPECT_FLOAT_EQ(q.corners[0].y, -402.1875f);
    EXPECT_FLOAT_EQ(q.corners[2].x, 960.0f);
    EXPECT_FLOAT_EQ(q.corners[2].y, 402.1875f);
    EXPECT_FLOAT_EQ(q.corners[2].u, 1.0f);
    // The 1.0 and 0.5 passed in are the texture coordinates of the picture's far edges, for a
    // picture that fills only part of its texture.
    EXPECT_FLOAT_EQ(q.corners[2].v, 0.5f);
    EXPECT_EQ(q.barCount, 0);
    // A tall picture fits the height.
    q = ComputeViewerQuad(1920, 1080, 1000, 2000, 1, 1, false, false, nullptr);
    // Here the height limits the scale: 1080 / 2000 = 0.54, and 1000 * 0.54 = 540.
    EXPECT_FLOAT_EQ(q.width, 540.0f);
    EXPECT_FLOAT_EQ(q.height, 1080.0f);
    // Flip swaps left and right texture coordinates, flop top and bottom.
    q = ComputeViewerQuad(1920, 1080, 1920, 1080, 1, 1, true, true, nullptr);
    EXPECT_FLOAT_EQ(q.corners[0].u, 1.0f);
    EXPECT_FLOAT_EQ(q.corners[0].v, 1.0f);
    EXPECT_FLOAT_EQ(q.corners[2].u, 0.0f);
    EXPECT_FLOAT_EQ(q.corners[2].v, 0.0f);

    // 2.39 : 1 at full opacity crops a 16 : 9 picture to its middle band.
    CropMask scope;
    scope.aspectWidth = 2.39f;
    q = ComputeViewerQuad(1920, 1080, 1920, 1080, 1, 1, false, false, &scope);
    // About 803.35 rows remain, so the corners sit near -401.67 and 401.67.
    const float band = 1920.0f / 2.39f;
    EXPECT_FLOAT_EQ(q.corners[0].x, -960.0f);
    EXPECT_NEAR(q.corners[0].y, -band / 2, 1e-3);
    EXPECT_NEAR(q.corners[2].y, band / 2, 1e-3);
    // The texture coordinates are cut along with the corners, so the picture is cropped and not
    // squeezed: about 138.33 / 1080 = 0.128 at one edge and 0.872 at the other.
    EXPECT_NEAR(q.corners[0].v, (1080 - band) / 2 / 1080, 1e-6);
    EXPECT_NEAR(q.corners[2].v, 1 - (1080 - band) / 2 / 1080, 1e-6);
    EXPECT_EQ(q.barCount, 0);
    // At opacity 0.5 the picture stays whole and two bars cover its top and bottom.
    scope.maskOpacity = 0.5f;
    q = ComputeViewerQuad(1920, 1080, 1920, 1080, 1, 1, false, false, &scope);
    EXPECT_FLOAT_EQ(q.corners[0].y, -540.0f);
    ASSERT_EQ(q.barCount, 2);
    EXPECT_FLOAT_EQ(q.bars[0].y0, -540.0f);
    // The bar's inner edge is rounded down to a whole row: floor(138.33) = 138, and 138 - 540 =
    // -402.
    EXPECT_FLOAT_EQ(q.bars[0].y1, std::floor((1080 - band) / 2) - 540.0f);
    EXPECT_FLOAT_EQ(q.bars[1].y1, 540.0f);
    EXPECT_FLOAT_EQ(q.bars[0].alpha, 0.5f);
    EXPECT_FLOAT_EQ(q.bars[1].alpha, 0.5f);
}
