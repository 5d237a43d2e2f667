// Drawn frames read back as floats against references computed here: the loader's bypass and
// log-to-linear conversion, a version's colour correction and crop, the right eye of a
// side-by-side frame, and a 10-bit DPX sequence through the real frame cache.
#include "graph/tests/FrameRenderSupport.h"

#include "media/cache/base/FileCache.h"
#include "media/formats/DpxCodec.h"
#include "media/formats/tests/HalfFrameFile.h"
#include "script/testing/TempFolder.h"

#include <array>
#include <fstream>
#include <iterator>
#include <cstring>
#include <cmath>
#include <functional>

namespace {

using Rgb = std::array<double, 3>;

// The value as a half float holds it (round to nearest).
double FramePixelHalf(double value) {
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent);
    return std::ldexp(std::nearbyint(std::ldexp(mantissa, 11)), exponent - 11);
}
// The expected colour at an output pixel (x along a row, y the row, the frame's first row 0).
using Reference = std::function<Rgb(uint32_t x, uint32_t y)>;

class FramePixelTest : public FrameRenderTest {
public:
    void SetUp() override {
        FrameRenderTest::SetUp();
        if (HasFatalFailure()) return;
        codes = Gradient(64, 48);
        plate = MediaItem("plate", 4);
        ASSERT_NE(TrackInsertClip(track, plate, -1, true), nullptr);
        TrackRebuild(track);
        loader = LoaderOf(plate);
        version = ClipFindVersion(TrackClipAt(track, 0), 0);
        ASSERT_NE(version, nullptr);
    }
    // The texel of the frame as the shader reads it: code / 65535 held as a half float.
    Rgb Texel(uint32_t x, uint32_t y) const {
        Rgb t;
        for (int c = 0; c < 3; ++c)
            t[size_t(c)] = FramePixelHalf(codes.At(x, y, c) / 65535.0);
        return t;
    }
    // Renders the frame and compares every pixel with the reference.
    void Check(const char* what, const Reference& reference, uint32_t width = 64, uint32_t height = 48,
               uint32_t viewFlags = 0) {
        RenderInstance* instance = Instance();
        FrameResult result;
        RenderPicture* target = nullptr;
        for (int i = 0; i < 20 && !result.done; ++i) {
            RenderRequest request = Request(10);
            request.viewFlags = viewFlags;
            target = engine->Render(instance, &result, &request);
            if (target) engine->ReleaseOutput(instance);
        }
        ASSERT_NE(target, nullptr) << what;
        ASSERT_EQ(result.state, 1) << what;
        ASSERT_EQ(target->texture->desc.width, width) << what;
        ASSERT_EQ(target->texture->desc.height, height) << what;
        uint32_t stride = 0;
        const std::vector<float> texels = ReadBack(target, &stride, &storageRows);
        storageColumns = stride;
        ASSERT_GE(stride, width) << what;
        ASSERT_GE(texels.size(), size_t(stride) * height * 4) << what;
        int failures = 0;
        for (uint32_t y = 0; y < height && failures < 5; ++y)
            for (uint32_t x = 0; x < width && failures < 5; ++x) {
                const Rgb expected = reference(x, y);
                // The frame's first row went into texture row 0, and the pass keeps rows where
                // they are.
                const float* got = &texels[(size_t(y) * stride + x) * 4];
                for (int c = 0; c < 3; ++c) {
                    const double tolerance = std::fabs(expected[size_t(c)]) / 1024.0 + 1e-3;
                    if (std::fabs(got[c] - expected[size_t(c)]) > tolerance) {
                        ADD_FAILURE() << what << " at (" << x << ", " << y << ") channel " << c << ": "
                                      << got[c] << " for " << expected[size_t(c)];
                        ++failures;
                    }
                }
            }
    }
    // The loader's conversion of one channel value.
    static double LogToLinear(double v, double black, double white, double stock, double conversion) {
        const double gammascale = 0.002 / conversion / stock;
        const double gain = 1.0 / (1.0 - std::pow(10.0, (black - white) * gammascale));
        return std::pow(10.0, (v * 1023.0 - white) * gammascale) * gain - (gain - 1.0);
    }

    FrameCodes codes;
    // The size the device allocated for the last target (it rounds sizes up); the full-target
    // quad's texture coordinates span it.
    uint32_t storageColumns = 0, storageRows = 0;
    TrackFakeItem* plate = nullptr;
    _Loader* loader = nullptr;
    _ClipV* version = nullptr;
};

} // namespace

TEST_F(FramePixelTest, BypassAndTheLogConversion) {
    Serve(PathOf("plate", 0), codes);
    Check("bypass", [&](uint32_t x, uint32_t y) { return Texel(x, y); });

    struct Case {
        const char* what;
        double black, white, stock, conversion;
    } const cases[] = {{"default conversion", 95, 685, 0.6, 1.0}, {"own conversion", 64, 900, 0.5, 1.2}};
    for (const Case& c : cases) {
        loader->SetConversion(false, c.black, c.white, c.stock, c.conversion);
        Check(c.what, [&](uint32_t x, uint32_t y) {
            Rgb t = Texel(x, y);
            for (double& v : t)
                v = LogToLinear(v, c.black, c.white, c.stock, c.conversion);
            return t;
        });
    }
}

TEST_F(FramePixelTest, ColourCorrectionAndCrop) {
    Serve(PathOf("plate", 0), codes);
    ColorAdjustValues colour;
    version->GetColorAdjust(colour);
    const double gain[3] = {1.25, 0.9, 1.1}, offset[3] = {0.02, -0.01, 0.03}, gamma[3] = {1.0, 2.0, 0.8};
    for (int c = 0; c < 3; ++c) {
        colour[c * 3] = float(gain[c]);
        colour[c * 3 + 1] = float(offset[c]);
        colour[c * 3 + 2] = float(gamma[c]);
    }
    colour[9] = 0.5f;  // saturation
    colour[10] = 0.1f; // temperature
    version->SetColorAdjust(colour);
    const auto correct = [&](Rgb t) {
        for (int c = 0; c < 3; ++c)
            t[size_t(c)] = std::pow(std::max(t[size_t(c)] * gain[c] + offset[c], 0.0), 1.0 / gamma[c]);
        const double lum = t[0] * 0.2125 + t[1] * 0.7154 + t[2] * 0.0721;
        for (double& v : t)
            v = lum + (v - lum) * 0.5;
        t[0] *= 1.0 - 0.1;
        t[2] *= 1.0 + 0.1;
        return t;
    };
    Check("colour", [&](uint32_t x, uint32_t y) { return correct(Texel(x, y)); });

    // A crop quadrilateral: left edge leaning in at the bottom, top edge lowered.
    CropValues crop;
    version->GetCrop(crop);
    crop[0] = 0.1f;  // top-left x
    crop[4] = 0.2f;  // bottom-left x
    crop[1] = 0.25f; // top-left y
    crop[3] = 0.25f; // top-right y
    version->SetCrop(crop);
    CropValues stored;
    version->GetCrop(stored);
    Check("crop", [&](uint32_t x, uint32_t y) {
        // Texture coordinates at the pixel centre, as the shader sees them (t along the rows).
        const double s = (x + 0.5) / storageColumns, t = (y + 0.5) / storageRows;
        const double tlx = stored[0], tly = stored[1], trx = stored[2], try_ = stored[3], blx = stored[4],
                     bly = stored[5], brx = stored[6], bry = stored[7];
        const bool outside = s < tlx + (blx - tlx) * t || s > 1 - trx + (trx - brx) * t ||
                             t < tly + (try_ - tly) * s || t > 1 - bly + (bly - bry) * s;
        // The crop blacks the frame out before the colour is corrected.
        return correct(outside ? Rgb{0, 0, 0} : Texel(x, y));
    });
}

TEST_F(FramePixelTest, TheRightEyeOfASideBySideFrame) {
    // Both halves as wide as the device's size step, so that the eye's texture coordinates
    // fall on texel centres.
    codes = Gradient(128, 48);
    Serve(PathOf("plate", 0), codes);
    loader->SetStereoMode("$Horizontal");
    Check(
        "right eye", [&](uint32_t x, uint32_t y) { return Texel(64 + x, y); }, 64, 48, 4);
    Check(
        "left eye", [&](uint32_t x, uint32_t y) { return Texel(x, y); }, 64, 48, 8);
}

// ---- The shortcut of a plain frame ----

namespace {

// A frame rendered through the engine: the target's whole storage as floats, and how the pass
// gave it.
struct RenderedFrame {
    std::vector<float> texels;
    bool direct = false;
    uint64_t draws = 0;
};

class DirectFrameTest : public FramePixelTest {
public:
    // Renders the time on the instance (a new one when none) until done, the shortcut allowed or
    // not.
    RenderedFrame RenderFrame(bool directInput, RenderInstance* instance = nullptr, float time = 0,
                              uint32_t viewFlags = 0) {
        RenderedFrame out;
        if (!instance) instance = Instance();
        instance->SetTime(time, 24);
        FrameResult result;
        RenderPicture* target = nullptr;
        for (int i = 0; i < 20 && !result.done; ++i) {
            RenderRequest request = Request(10);
            request.viewFlags = viewFlags;
            request.directInput = directInput ? 1 : 0;
            target = engine->Render(instance, &result, &request);
            if (target) engine->ReleaseOutput(instance);
        }
        EXPECT_EQ(result.state, 1);
        if (!target) {
            ADD_FAILURE() << "no picture";
            return out;
        }
        uint32_t stride = 0;
        out.texels = ReadBack(target, &stride);
        const GPUPass* pass = OutputPass(instance);
        out.direct = pass && pass->directBound;
        out.draws = pass ? pass->draws : 0;
        return out;
    }
    // The loader reads "<stem>.0001.tif" from now on: the cache knows a frame by its path, so a
    // new stem serves a new frame.
    void Restem(const std::string& stem) {
        auto* sequence = new FileSequence();
        sequence->SetFolder("/media/", nullptr);
        sequence->SetAffixes((stem + ".").c_str(), ".tif");
        sequence->AddEntry((stem + ".0001.tif").c_str(), 1);
        delete loader->sequence;
        loader->sequence = sequence;
    }
    // Every texel, padding included, the same.
    static void ExpectSameTexels(const RenderedFrame& a, const RenderedFrame& b, const char* what) {
        ASSERT_FALSE(a.texels.empty()) << what;
        ASSERT_EQ(a.texels.size(), b.texels.size()) << what;
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < a.texels.size(); ++i)
            if (std::memcmp(&a.texels[i], &b.texels[i], sizeof(float)) != 0 && differing++ == 0) first = i;
        EXPECT_EQ(differing, 0u) << what << ": first at float " << first << ", " << a.texels[first]
                                 << " against " << b.texels[first];
    }
};

} // namespace

TEST_F(DirectFrameTest, APlainFrameGoesStraightIntoTheTargetAsThePassWouldDrawIt) {
    ColorAdjustValues colour0;
    version->GetColorAdjust(colour0);
    CropValues crop0;
    version->GetCrop(crop0);
    struct Case {
        const char* what;
        std::function<void()> change;
        bool direct;
        int32_t depth = 16; // as the cache describes the file
        uint32_t viewFlags = 0;
    } const cases[] = {
        {"a plain 16-bit frame", [] {}, true},
        {"a 10-bit frame", [] {}, true, 10},
        {"16-bit rendering off", [] { SetFloat16Rendering(false); }, true},
        // An 8-bit frame is stored in 8 bits, the target in half floats.
        {"an 8-bit frame", [] {}, false, 8},
        {"the log conversion", [&] { loader->SetConversion(false, 95, 685, 0.6, 1.0); }, false},
        {"a colour change",
         [&] {
             ColorAdjustValues colour;
             version->GetColorAdjust(colour);
             colour[0] = 1.25f; // red gain
             version->SetColorAdjust(colour);
         },
         false},
        {"a crop",
         [&] {
             CropValues crop;
             version->GetCrop(crop);
             crop[0] = 0.1f;
             version->SetCrop(crop);
         },
         false},
        {"one eye of a side-by-side frame", [&] { loader->SetStereoMode("$Horizontal"); }, false, 16, 4},
    };
    int n = 0;
    for (const Case& c : cases) {
        c.change();
        const std::string stem = "case" + std::to_string(n++);
        Restem(stem);
        Serve(PathOf(stem.c_str(), 0), codes, c.depth);
        const RenderedFrame drawn = RenderFrame(false, nullptr, 0, c.viewFlags);
        const RenderedFrame shortcut = RenderFrame(true, nullptr, 0, c.viewFlags);
        EXPECT_FALSE(drawn.direct) << c.what;
        EXPECT_EQ(drawn.draws, 1u) << c.what;
        EXPECT_EQ(shortcut.direct, c.direct) << c.what;
        EXPECT_EQ(shortcut.draws, c.direct ? 0u : 1u) << c.what;
        ExpectSameTexels(shortcut, drawn, c.what);

        SetFloat16Rendering(true);
        loader->SetConversion(true, 95, 685, 0.6, 1.0);
        loader->SetStereoMode("none");
        version->SetColorAdjust(colour0);
        version->SetCrop(crop0);
    }
}

TEST_F(DirectFrameTest, TheTargetFollowsTheFramesAndThePassDrawsOverIt) {
    const FrameCodes second = Gradient(64, 48, 40000);
    Serve(PathOf("plate", 0), codes);
    Serve(PathOf("plate", 1), second);
    RenderInstance* instance = Instance();
    const RenderedFrame first = RenderFrame(true, instance, 0);
    ASSERT_TRUE(first.direct);
    ExpectSameTexels(first, RenderFrame(false, nullptr, 0), "frame 0");
    const RenderedFrame next = RenderFrame(true, instance, 1);
    EXPECT_TRUE(next.direct);
    ExpectSameTexels(next, RenderFrame(false, nullptr, 1), "frame 1");
    EXPECT_NE(first.texels, next.texels);
    // The same instance asked without the shortcut draws the frame over the copied one, and with
    // it again copies the frame back in.
    ExpectSameTexels(RenderFrame(false, instance, 0), first, "drawn over");
    EXPECT_EQ(RenderFrame(true, instance, 1).draws, 1u);
    ExpectSameTexels(RenderFrame(true, instance, 1), next, "copied back");
}

// ---- Through the real frame cache ----

namespace {

class RealCacheFrameTest : public FrameRenderTest {
public:
    FileCacheFactory Factory() override { return &MakeFileCache; }
};

} // namespace

TEST_F(RealCacheFrameTest, ADpxSequenceIsDrawnFrameByFrame) {
    // Three 10-bit frames whose code values differ per frame, written as the render queue writes.
    TempFolder folder;
    constexpr uint32_t kWidth = 64, kHeight = 48;
    auto code = [](uint32_t frame, uint32_t x, uint32_t y, int c) -> uint32_t {
        return (x * 16 + y * 7 + uint32_t(c) * 100 + frame * 150) % 1024;
    };
    std::vector<std::vector<uint8_t>> written;
    auto* sequence = new FileSequence();
    sequence->SetFolder(folder.Path().c_str(), nullptr);
    sequence->SetAffixes("shot.", ".dpx");
    for (uint32_t frame = 0; frame < 3; ++frame) {
        // Half floats in red, green, blue, alpha order; the writer truncates value x 1023, so
        // each value sits in the middle of its code.
        std::vector<float> rgba(size_t(kWidth) * kHeight * 4, 1.0f);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c)
                    rgba[(size_t(y) * kWidth + x) * 4 + size_t(c)] =
                        (float(code(frame, x, y, c)) + 0.5f) / 1023.0f;
        std::vector<uint16_t> halves(rgba.size());
        FloatsToHalves(rgba.data(), halves.data(), uint32_t(rgba.size()));
        char name[32];
        std::snprintf(name, sizeof name, "shot.%04u.dpx", frame + 1);
        ASSERT_TRUE(WriteHalfFrameFile(folder / name, halves.data(), kWidth, kHeight)) << name;
        sequence->AddEntry(name, int32_t(frame + 1));
        // The reference starts from the code values the file holds.
        std::ifstream file(folder / name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 1920u + size_t(kWidth) * kHeight * 4);
        written.push_back(std::move(bytes));
    }
    TrackFakeItem* item = Item(3, "shot");
    _Loader* shot = LoaderOf(item);
    ASSERT_NE(shot, nullptr);
    shot->sequence = sequence;
    shot->SetConversion(false, 95, 685, 0.6, 1.0);
    ASSERT_NE(TrackInsertClip(track, item, -1, true), nullptr);
    TrackRebuild(track);

    RenderInstance* instance = Instance();
    FileCache* frames = engine->GetFrameCache();
    ASSERT_NE(frames, nullptr);
    for (uint32_t frame = 0; frame < 3; ++frame) {
        instance->SetTime(float(frame), 24);
        FrameResult result;
        RenderPicture* target = nullptr;
        for (int ask = 0; ask < 4000 && !result.done; ++ask) {
            RenderRequest request = Request(10);
            target = engine->Render(instance, &result, &request);
            if (target) engine->ReleaseOutput(instance);
            if (!result.done) frames->WaitForReady(5);
        }
        ASSERT_EQ(result.done, 1) << frame;
        ASSERT_EQ(result.state, 1) << frame;
        ASSERT_NE(target, nullptr) << frame;
        ASSERT_EQ(result.outputs.size(), 1u) << frame;
        char name[32];
        std::snprintf(name, sizeof name, "shot.%04u.dpx", frame + 1);
        const std::string& shown = result.outputs[0]->name;
        EXPECT_EQ(shown.substr(shown.size() - std::strlen(name)), name) << shown;

        uint32_t stride = 0;
        const std::vector<float> texels = ReadBack(target, &stride);
        ASSERT_GE(texels.size(), size_t(stride) * kHeight * 4);
        int failures = 0;
        for (uint32_t y = 0; y < kHeight && failures < 5; ++y)
            for (uint32_t x = 0; x < kWidth && failures < 5; ++x)
                for (int c = 0; c < 3; ++c) {
                    const uint8_t* word = &written[frame][1920 + (size_t(y) * kWidth + x) * 4];
                    const uint32_t packed =
                        uint32_t(word[0]) << 24 | uint32_t(word[1]) << 16 | uint32_t(word[2]) << 8 | word[3];
                    const uint32_t v = (packed >> (22 - 10 * c)) & 1023;
                    if (c == 1 && v != code(frame, x, y, 1)) {
                        ADD_FAILURE() << "the file's green at (" << x << ", " << y << ") is " << v;
                        ++failures;
                    }
                    const double expected = FramePixelTest::LogToLinear(
                        FramePixelHalf((v << 6 | v >> 4) / 65535.0), 95, 685, 0.6, 1.0);
                    const float got = texels[(size_t(y) * stride + x) * 4 + size_t(c)];
                    if (std::fabs(got - expected) > std::fabs(expected) / 1024.0 + 1e-3) {
                        ADD_FAILURE() << "frame " << frame << " at (" << x << ", " << y << ") channel " << c
                                      << ": " << got << " for " << expected;
                        ++failures;
                    }
                }
    }
}
