// The render step on a render engine of the test display: a track of clips whose frames a serving
// fake cache hands out, rendered through a queue as the main loop drives it, and the files written
// read back with the image readers (sizes, frame ranges, stereo, rescale, burn-ins); and the rules
// of the set-up (frame size, names, audio share, time code) as tables.
#include "graph/tests/FrameRenderSupport.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "media/formats/ImageTypes.h"
#include "media/formats/tests/HalfFrameFile.h"
#include "media/formats/tests/ImageFixtures.h"
#include "engine/AudioClip.h"
#include "media/movies/MovieFlags.h"
#include "orvel/tests/TestSkin.h"
#include "project/ProjectServices.h"
#include "render/FitAspectRect.h"
#include "render/QueueControls.h"
#include "render/RenderQueueHost.h"
#include "render/RenderStep.h"
#include "render/tests/ScriptMemberCall.h"
#include "media/movies/MovieServerClient.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TestHostApp.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/TempFolder.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>

extern "C" {
#include <jpeglib.h>
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

// ---- The rules, as tables ----

TEST(RenderStepRules, FrameSizes) {
    struct Case {
        int32_t sw, sh, w, h, alignment, ew, eh;
    } cases[] = {
        {1920, 1080, -50, 0, 1, 960, 540},     // half the project
        {1920, 1080, -50, 0, 8, 960, 540},     // aligned already
        {1920, 1080, 1001, 563, 8, 1008, 563}, // a movie: width up to 8, height from the aspect
        {1920, 1080, 1001, 563, 1, 1001, 563}, // a sequence
        {1920, 1080, 0, 0, 1, 1920, 1080},     // the source size
        {2048, 1080, 0, 540, 1, 2048, 540},    // a side of 0 takes the source's
        {0, 0, 0, 0, 8, 0, 0},                 // nothing known
        {3, 2, 3, 2, 8, 8, 8},                 // at least the alignment
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        QueueFrameSize(c.sw, c.sh, c.w, c.h, c.alignment, &w, &h);
        EXPECT_EQ(w, c.ew) << c.sw << "x" << c.sh << " " << c.w << "x" << c.h << " / " << c.alignment;
        EXPECT_EQ(h, c.eh) << c.sw << "x" << c.sh << " " << c.w << "x" << c.h << " / " << c.alignment;
    }
}

TEST(RenderStepRules, EyeAndSidecarNamesChangeTheFileNameOnly) {
    struct Case {
        const char* path;
        int32_t eye;
        bool sequence;
        const char* expected;
    } cases[] = {
        {"\\out\\shot_#.tif", 0, true, "\\out\\shot_left_#.tif"},
        {"\\out\\shot_#.tif", 1, true, "\\out\\shot_right_#.tif"},
        {"\\out\\shot.mov", 0, false, "\\out\\shot_left.mov"},
        {"\\out\\shot.mov", 1, false, "\\out\\shot_right.mov"},
        // A dot of a folder is no extension.
        {"\\out.v2\\shot", 0, false, "\\out.v2\\shot_left"},
        {"\\out#1\\shot.tif", 1, true, "\\out#1\\shot.tif_right"},
        {"\\out\\shot.#.dpx", 0, true, "\\out\\shot._left_#.dpx"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueueEyeFileName(c.path, c.eye, c.sequence), c.expected) << c.path;
    EXPECT_EQ(QueueWavFileName("\\out\\shot.mov"), "\\out\\shot.wav");
    EXPECT_EQ(QueueWavFileName("\\out.v2\\shot"), "\\out.v2\\shot.wav");
    EXPECT_EQ(QueueWavFileName("/out/shot.final.avi"), "/out/shot.final.wav");
}

TEST(RenderStepRules, StereoCodesTimecodesAndProxyPaths) {
    const int32_t codes[] = {0, 1, 3, 4, 10, 11, 6, 7, 2, 8, 9};
    for (int32_t mode = 0; mode < 11; ++mode)
        EXPECT_EQ(QueueStereoCode(mode), codes[mode]) << mode;
    EXPECT_EQ(QueueStereoCode(11), 0);

    struct Case {
        int32_t frame;
        double fps;
        const char* text;
    } cases[] = {
        {0, 25.0, "00:00:00:00  "},
        {25 * 3661 + 7, 25.0, "01:01:01:07  "},
        {30, 29.97, "00:00:01:00  "}, // 30 frames a second, no drop-frame counting
        {125, 120.0, "00:00:01:005  "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QueueTimecodeText(c.frame, c.fps), c.text) << c.frame << " at " << c.fps;

    EXPECT_TRUE(QueueProxyPathInside("\\proxy\\Proxy1\\show\\shot\\a.0001.jpg"));
    EXPECT_TRUE(QueueProxyPathInside("\\proxy\\Proxy1\\a..b\\a.0001.jpg"));
    EXPECT_FALSE(QueueProxyPathInside("\\proxy\\Proxy1\\..\\..\\etc\\a.0001.jpg"));
    EXPECT_FALSE(QueueProxyPathInside("/proxy/Base/../x.tif"));
}

TEST(RenderStepRules, AudioSharesSumToTheExactSampleCount) {
    for (int32_t frame = 0; frame < 48; ++frame)
        EXPECT_EQ(QueueFrameAudioBytes(48000, 2, 16, frame, 24.0), 8000) << frame;
    int64_t sum = 0;
    bool varies = false;
    for (int32_t frame = 0; frame < 300; ++frame) {
        const int64_t bytes = QueueFrameAudioBytes(48000, 2, 16, frame, 29.97);
        varies = varies || bytes != QueueFrameAudioBytes(48000, 2, 16, 0, 29.97);
        sum += bytes;
    }
    EXPECT_TRUE(varies);
    EXPECT_EQ(sum, int64_t(std::trunc(48000.0 * 300 / 29.97)) * 4);
    EXPECT_EQ(QueueFrameAudioBytes(48000, 2, 16, 3, 0.0), 0);
}

// ---- Rendering ----

class StepProjects : public TrackProjects {
public:
    PlxProject* FindProjectOfGraph(GraphLibB* library) override { return library ? Project() : nullptr; }
    RenderLib* RenderEngine(PlxProject* project) override { return project ? engine : nullptr; }
    std::string ProjectName(PlxProject* project) override { return project ? "show" : std::string(); }
    void FrameSize(PlxProject* project, int32_t* w, int32_t* h) override {
        *w = project ? width : 0;
        *h = project ? height : 0;
    }
    std::string ItemName(void* item) override { return item ? "plate" : std::string(); }
    RenderLib* engine = nullptr;
    int32_t width = 64, height = 48;
};

class StepPlayerHost : public PlayerHost {
public:
    void* PanelTrack() override { return track; }
    void Wake() override { ++wakes; }
    void* track = nullptr;
    int wakes = 0;
};

class StepRenderHost : public RenderQueueHost {
public:
    void ShowError(const char* text, int32_t code) override { errors.push_back(text ? text : ""); }
    // The post-render script, with the error of the watched queue when it was queued.
    void QueueScriptFile(const char* path, bool) override {
        scripts.push_back(std::string(path ? path : "") + " | " + (watched ? watched->error : ""));
    }
    void DrawBurnIn(RenderLib*, DrawContext*, void* item, int32_t x, int32_t y, int32_t w,
                    int32_t h) override {
        annotated.push_back(item);
        // An annotation: a magenta box in the top left quarter of its rectangle.
        if (engine2d) {
            engine2d->SetFillColor(255, 0, 255, 255);
            engine2d->FillRect(float(x + w / 16), float(y + h / 8), float(x + w / 4), float(y + h / 4));
        }
    }
    std::vector<std::string> ChatLines(PlxProject*, void* item, int32_t width) override {
        chatWidth = width;
        return item ? chat : std::vector<std::string>{};
    }
    bool RenderItemLibrary(void* item, GraphLibB** library) override {
        for (const auto& [each, own] : renderItems)
            if (each == item) {
                *library = own;
                return true;
            }
        return false;
    }
    std::string ItemStereoMode(void* item) override { return item == stereoItem ? "$Horizontal" : ""; }
    // Items that render through their own graph, with the library each gives.
    std::vector<std::pair<void*, GraphLibB*>> renderItems;
    void* stereoItem = nullptr;
    std::vector<std::string> chat;
    int32_t chatWidth = 0;
    std::vector<std::string> errors;
    std::vector<std::string> scripts;
    _Queue3* watched = nullptr;
    std::vector<void*> annotated;
    Engine2D* engine2d = nullptr;
};

const FontKey kBurnInCells{"BurnInCells", 10};

// A frame of codes from an 8-bit colour function.
FrameCodes Painted(uint32_t width, uint32_t height,
                   const std::function<std::array<uint8_t, 3>(uint32_t, uint32_t)>& colour) {
    FrameCodes codes;
    codes.width = width;
    codes.height = height;
    codes.rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const std::array<uint8_t, 3> c = colour(x, y);
            for (int k = 0; k < 3; ++k)
                codes.rgb[(size_t(y) * width + x) * 3 + size_t(k)] = uint16_t(c[size_t(k)] * 257);
        }
    return codes;
}

std::array<uint8_t, 3> Rgb(uint8_t r, uint8_t g, uint8_t b) {
    return {r, g, b};
}

// An image file read back into 8-bit RGBA.
struct ReadImage {
    bool ok = false;
    ImageInfo info;
    std::vector<uint8_t> rgba;
    std::array<int, 3> At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgba[(size_t(y) * info.width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

ReadImage ReadFile(const std::string& path) {
    ReadImage image;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return image;
    const int32_t type = ImageTypeFromName(path.c_str());
    ImageReader handle;
    if (!handle.PreReadMemory(path.c_str(), type, bytes.data(), bytes.size(), &image.info, nullptr, "File",
                              nullptr))
        return image;
    handle.Close();
    TestTarget target(image.info.width, int32_t(image.info.height), 4, kLayoutTopFirst | kLayoutRedFirst);
    ImageInfo again;
    image.ok = ReadMemoryImage(bytes, type, path.c_str(), &again, &target.buf);
    image.rgba = target.bytes;
    return image;
}

bool Near(const std::array<int, 3>& got, int r, int g, int b, int tolerance = 3) {
    return std::abs(got[0] - r) <= tolerance && std::abs(got[1] - g) <= tolerance &&
           std::abs(got[2] - b) <= tolerance;
}

std::string Text(const std::array<int, 3>& c) {
    return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
}

class RenderStepTest : public FrameRenderTest {
public:
    void SetUp() override {
        FrameRenderTest::SetUp();
        if (HasFatalFailure()) return;
        stepProjects.engine = engine;
        SetProjectServices(&stepProjects);
        SetPlayerHost(&playerHost);
        SetRenderQueueHost(&renderHost);
        SetViewerEngine(nullptr);
        testing::internal::CaptureStdout();
        ASSERT_TRUE(display.Open(true, engine->GetRenderDevice()));
        testing::internal::GetCapturedStdout();
        {
            // Burn-in text in solid cells: the context's current font.
            TempCurrentFolder fonts;
            std::filesystem::create_directories("system/fonts");
            const std::vector<uint8_t> cells = test_skin::SyntheticFont();
            std::ofstream("system/fonts/BurnInCells_10.dfnt", std::ios::binary)
                .write(reinterpret_cast<const char*>(cells.data()), std::streamsize(cells.size()));
            ASSERT_TRUE(display.Context()->LoadFont(&kBurnInCells));
            display.Context()->SetFont(&kBurnInCells);
        }
        renderHost.engine2d = &display;
        controls = new QueueControls(nullptr);
        // The sub: a library of the engine in the project, with one track.
        GraphLibB* reel = engine->libbAdd("reel", TrackProjects::Project());
        reelTrack = GraphAddTrack(reel->GraphAdd("main"), nullptr);
        ASSERT_NE(reelTrack, nullptr);
        subItem.library = reel;
        projects.items.push_back(&subItem);
        stepProjects.items = projects.items;
    }
    void TearDown() override {
        if (controls) {
            controls->CancelRenders();
            controls->DecRef();
        }
        controls = nullptr;
        // The step's viewer gives its pictures back before the engine closes.
        UnbindRenderStepViewer(RenderStepViewerOutput());
        SetRenderQueueHost(nullptr);
        SetPlayerHost(nullptr);
        testing::internal::CaptureStdout();
        display.Close();
        testing::internal::GetCapturedStdout();
        FrameRenderTest::TearDown();
    }

    // A clip of count frames of the colour appended to the edited track.
    TrackFakeItem* AddClip(const char* stem, int32_t count, const FrameCodes& codes) {
        TrackFakeItem* item = MediaItem(stem, count);
        for (int32_t i = 0; i < count; ++i)
            Serve(PathOf(stem, i), codes);
        EXPECT_NE(TrackInsertClip(reelTrack, item, -1, true), nullptr);
        TrackRebuild(reelTrack);
        stepProjects.items = projects.items;
        return item;
    }
    // A queue over the edited track with one Sequence output of the format into the folder.
    _Queue3Out* SequenceOutput(const TempFolder& folder, const char* format = "tif",
                               const char* name = "shot_#") {
        queue = controls->QueueCreate("q");
        queue->SetSourceNode(reelTrack);
        _Queue3Out* output = queue->OutputCreate("o");
        output->SetInterface("Sequence");
        output->SetFormat(format);
        output->DefaultBits();
        output->SetFilename((folder.Path() + "/" + name + "." + format).c_str());
        return output;
    }
    // Renders as the main loop does (passes of up to ten steps inside the render bracket, a
    // pause between passes for the movie jobs' threads) until the control is done, for at most a
    // minute; the number of steps.
    // afterStep, when given, runs after every step, as another user of the frames between passes.
    int Run(int limit = 1000000, const std::function<void()>& afterStep = {}) {
        controls->Render(queue);
        testing::internal::CaptureStdout();
        int steps = 0;
        const auto deadline = WaitEnd(std::chrono::seconds(60));
        while (controls->IsRendering() && steps < limit && std::chrono::steady_clock::now() < deadline) {
            display.Context()->renderStart();
            for (int n = 0; n < 10 && steps < limit; ++n) {
                ++steps;
                const bool more = RenderQueueStep(controls, &display, system);
                if (afterStep) afterStep();
                if (!more) break;
            }
            display.Context()->renderEnd();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        log = testing::internal::GetCapturedStdout();
        return steps;
    }
    static std::vector<std::string> Files(const TempFolder& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
            if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    StepProjects stepProjects;
    StepPlayerHost playerHost;
    StepRenderHost renderHost;
    Engine2D display;
    QueueControls* controls = nullptr;
    _Queue3* queue = nullptr;
    _TrackM* reelTrack = nullptr;
    TrackFakeItem subItem;
    std::string log;
};

const auto kTopRedBottomBlue = [](uint32_t, uint32_t y) {
    return y < 24 ? Rgb(220, 30, 30) : Rgb(30, 30, 220);
};

TEST_F(RenderStepTest, ATrackRendersFrameByFrameIntoATifSequence) {
    AddClip("a", 12, Painted(64, 48, kTopRedBottomBlue));
    AddClip("b", 12, Painted(64, 48, [](uint32_t, uint32_t) { return Rgb(40, 200, 60); }));
    TempFolder folder;
    SequenceOutput(folder);
    Run();
    EXPECT_FALSE(controls->IsRendering());
    const std::vector<std::string> files = Files(folder);
    ASSERT_EQ(files.size(), 24u);
    EXPECT_EQ(files.front(), "shot_0000.tif");
    EXPECT_EQ(files.back(), "shot_0023.tif");
    EXPECT_NE(log.find("Render done"), std::string::npos);
    EXPECT_GE(playerHost.wakes, 24);
    EXPECT_EQ(queue->error, ""); // a render that reached its end

    const ReadImage first = ReadFile(folder / "shot_0003.tif");
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.info.width, 64u);
    EXPECT_EQ(first.info.height, 48u);
    EXPECT_TRUE(Near(first.At(32, 5), 220, 30, 30)) << Text(first.At(32, 5));
    EXPECT_TRUE(Near(first.At(32, 42), 30, 30, 220)) << Text(first.At(32, 42));
    const ReadImage second = ReadFile(folder / "shot_0015.tif");
    ASSERT_TRUE(second.ok);
    EXPECT_TRUE(Near(second.At(10, 10), 40, 200, 60)) << Text(second.At(10, 10));
}

TEST_F(RenderStepTest, AFrameRangeWritesExactlyItsFramesAndOnlyTheFirstOutputRenders) {
    AddClip("a", 24, Painted(64, 48, kTopRedBottomBlue));
    TempFolder folder, other;
    _Queue3Out* output = SequenceOutput(folder);
    output->frameStart = 10, output->frameStartSet = true;
    output->frameEnd = 12, output->frameEndSet = true;
    _Queue3Out* second = queue->OutputCreate("second");
    second->SetFilename((other.Path() + "/never_#.tif").c_str());
    Run();
    EXPECT_EQ(Files(folder), (std::vector<std::string>{"shot_0010.tif", "shot_0011.tif", "shot_0012.tif"}));
    EXPECT_TRUE(Files(other).empty());
    EXPECT_EQ(second->writers[0], nullptr);
}

TEST_F(RenderStepTest, HalfTheProjectSizeAndTenBitDpx) {
    AddClip("a", 2, Painted(128, 96, [](uint32_t, uint32_t) { return Rgb(200, 100, 50); }));
    stepProjects.width = 128, stepProjects.height = 96;
    TempFolder folder;
    _Queue3Out* output = SequenceOutput(folder, "dpx");
    output->width = -50;
    Run();
    ASSERT_EQ(Files(folder).size(), 2u);
    const ReadImage frame = ReadFile(folder / "shot_0001.dpx");
    ASSERT_TRUE(frame.ok) << log;
    EXPECT_EQ(frame.info.width, 64u);
    EXPECT_EQ(frame.info.height, 48u);
    EXPECT_EQ(frame.info.depth, 10u);
    EXPECT_TRUE(Near(frame.At(32, 24), 200, 100, 50, 4)) << Text(frame.At(32, 24));
}

// ---- Channel order of every written format, read back by readers of their own ----

// A picture read by a reader that is not ours: 8-bit R, G, B, top row first.
struct OwnReading {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::string error;
    std::array<int, 3> At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

OwnReading ReadTiffOwn(const std::string& path) {
    OwnReading out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return out.error = "libtiff cannot open it", out;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &out.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &out.height);
    std::vector<uint32_t> raster(size_t(out.width) * out.height);
    if (!TIFFReadRGBAImageOriented(tif, out.width, out.height, raster.data(), ORIENTATION_TOPLEFT, 0))
        out.error = "libtiff cannot decode it";
    for (uint32_t p : raster) {
        out.rgb.push_back(uint8_t(TIFFGetR(p)));
        out.rgb.push_back(uint8_t(TIFFGetG(p)));
        out.rgb.push_back(uint8_t(TIFFGetB(p)));
    }
    TIFFClose(tif);
    return out;
}

OwnReading ReadPngOwn(const std::string& path) {
    OwnReading out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out.error = image.message, out;
    image.format = PNG_FORMAT_RGB;
    out.width = image.width, out.height = image.height;
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) out.error = image.message;
    png_image_free(&image);
    return out;
}

OwnReading ReadJpegOwn(const std::string& path) {
    OwnReading out;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return out.error = "no file", out;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = info.output_width, out.height = info.output_height;
    out.rgb.resize(size_t(out.width) * out.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &out.rgb[size_t(info.output_scanline) * out.width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return out;
}

// A 10-bit RGB DPX decoded by hand: the big-endian data offset and size from the header, then one
// word a pixel with red in bits 22-31, green in 12-21 and blue in 2-11 (kept as 10-bit values).
OwnReading ReadDpxWordsOwn(const std::string& path, std::vector<std::array<int, 3>>* words) {
    OwnReading out;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto be32 = [&](size_t at) {
        return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 |
               uint32_t(bytes[at + 3]);
    };
    if (bytes.size() < 1920 || std::memcmp(bytes.data(), "SDPX", 4) != 0) return out.error = "no DPX", out;
    const uint32_t offset = be32(4);
    out.width = be32(772), out.height = be32(776);
    if (bytes[803] != 10 || offset + uint64_t(out.width) * out.height * 4 > bytes.size())
        return out.error = "not a whole 10-bit file", out;
    for (size_t i = 0; i < size_t(out.width) * out.height; ++i) {
        const uint32_t word = be32(offset + 4 * i);
        const std::array<int, 3> v{int(word >> 22 & 0x3FF), int(word >> 12 & 0x3FF), int(word >> 2 & 0x3FF)};
        words->push_back(v);
        for (int c = 0; c < 3; ++c)
            out.rgb.push_back(uint8_t(v[size_t(c)] * 255 / 1023));
    }
    return out;
}

// The first picture of a movie as FFmpeg's own decoder and scaler give it.
OwnReading ReadMovieOwn(const std::string& path) {
    OwnReading out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) return out.error = "no movie", out;
    avformat_find_stream_info(format, nullptr);
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* context = index >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    bool got = false;
    if (context && avcodec_parameters_to_context(context, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) == 0) {
        while (!got && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(context, packet) == 0)
                got = avcodec_receive_frame(context, frame) == 0;
            av_packet_unref(packet);
        }
        if (!got && avcodec_send_packet(context, nullptr) == 0)
            got = avcodec_receive_frame(context, frame) == 0;
    }
    if (got) {
        out.width = uint32_t(frame->width), out.height = uint32_t(frame->height);
        out.rgb.resize(size_t(out.width) * out.height * 3);
        SwsContext* scale =
            sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                           frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        uint8_t* planes[4] = {out.rgb.data()};
        int strides[4] = {int(out.width * 3)};
        if (!scale || sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides) <= 0)
            out.error = "FFmpeg cannot convert the picture";
        sws_freeContext(scale);
    } else {
        out.error = "FFmpeg decodes no picture";
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return out;
}

// A frame of four quadrants: red, green, blue and white at their own levels.
const auto kQuadrants = [](uint32_t x, uint32_t y) {
    if (y < 24) return x < 32 ? Rgb(200, 0, 0) : Rgb(0, 180, 0);
    return x < 32 ? Rgb(0, 0, 160) : Rgb(230, 230, 230);
};

// Every format the queue writes, rendered from the quadrant frame and read back by a reader that
// shares no code with ours: each quadrant's centre has its own colour in its own channels. A MOV
// goes through the movie server, which a private script server starts, as for the program.
TEST_F(RenderStepTest, EveryWrittenFormatKeepsEachChannelInItsPlace) {
    servertest::PrivateScripting scripting;
    static ScriptConfig config = TestHostApp::Config("render-step-tests", 0);
    scripting.Start(config);
    AddClip("a", 1, Painted(64, 48, kQuadrants));
    struct Case {
        const char* interfaceName;
        const char* format;
        const char* file; // the written file, the frame's name for a sequence
        int tolerance;    // in 8-bit steps
    } cases[] = {
        {"Sequence", "dpx", "shot_0000.dpx", 4}, {"Sequence", "tif", "shot_0000.tif", 3},
        {"Sequence", "png", "shot_0000.png", 3}, {"Sequence", "jpg", "shot_0000.jpg", 10},
        {"AVI", "avi", "shot.avi", 10},          {"Quicktime", "avc1", "shot.mov", 10},
    };
    struct Probe {
        uint32_t x, y;
        int r, g, b;
    } probes[] = {{16, 12, 200, 0, 0}, {48, 12, 0, 180, 0}, {16, 36, 0, 0, 160}, {48, 36, 230, 230, 230}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TempFolder folder;
        queue = controls->QueueCreate("q");
        queue->SetSourceNode(reelTrack);
        _Queue3Out* output = queue->OutputCreate("o");
        output->SetInterface(c.interfaceName);
        output->SetFormat(c.format);
        output->DefaultBits();
        const bool sequence = std::string(c.interfaceName) == "Sequence";
        const std::string extension = std::string(c.file).substr(std::string(c.file).rfind('.') + 1);
        output->SetFilename((folder.Path() + (sequence ? "/shot_#." : "/shot.") + extension).c_str());
        Run();
        const std::string path = folder / c.file;
        std::vector<std::array<int, 3>> words;
        const std::string format = c.format;
        const OwnReading image = format == "dpx"   ? ReadDpxWordsOwn(path, &words)
                                 : format == "tif" ? ReadTiffOwn(path)
                                 : format == "png" ? ReadPngOwn(path)
                                 : format == "jpg" ? ReadJpegOwn(path)
                                                   : ReadMovieOwn(path);
        ASSERT_EQ(image.error, "") << log;
        ASSERT_EQ(image.width, 64u);
        ASSERT_EQ(image.height, 48u);
        for (const Probe& p : probes) {
            EXPECT_TRUE(Near(image.At(p.x, p.y), p.r, p.g, p.b, c.tolerance))
                << p.x << "," << p.y << ": " << Text(image.At(p.x, p.y));
            if (words.empty()) continue;
            // The 10-bit words themselves: each level times 1023 / 255.
            const std::array<int, 3> word = words[size_t(p.y) * 64 + p.x];
            const int levels[3] = {p.r, p.g, p.b};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(word[size_t(k)], levels[k] * 1023 / 255, 12)
                    << p.x << "," << p.y << " channel " << k;
        }
        controls->DeleteQueueAt(0);
    }
    DropMovieServer();
}

// A side-by-side plate: the left eye red, the right eye blue.
class StereoStepTest : public RenderStepTest {
public:
    void SetUp() override {
        RenderStepTest::SetUp();
        if (HasFatalFailure()) return;
        TrackFakeItem* plate = AddClip("pair", 2, Painted(128, 48, [](uint32_t x, uint32_t) {
                                           return x < 64 ? Rgb(220, 30, 30) : Rgb(30, 30, 220);
                                       }));
        LoaderOf(plate)->SetStereoMode("$Horizontal");
    }
};

// Every stereo mode but the dual stream on the red-left, blue-right pair: the size of the written
// frame and probes of both eyes in it.
TEST_F(StereoStepTest, EveryStereoModeComposesBothEyesIntoOneFrame) {
    struct Probe {
        uint32_t x, y;
        int r, g, b;
    };
    struct Case {
        const char* mode;
        int32_t outputWidth, outputHeight;
        uint32_t width, height;
        std::vector<Probe> probes;
    } cases[] = {
        // Side by side, the right eye from x W on; scaled, each in half the width.
        {"HORIZ", 1920, 1080, 3840, 1080, {{960, 540, 220, 30, 30}, {1920 + 960, 540, 30, 30, 220}}},
        {"HORIZSCALED", 1920, 1080, 1920, 1080, {{480, 540, 220, 30, 30}, {1440, 540, 30, 30, 220}}},
        // Left above right, each at full size; scaled, each in half the height.
        {"VERT", 64, 48, 64, 96, {{32, 24, 220, 30, 30}, {32, 72, 30, 30, 220}}},
        {"VERTSCALED", 64, 48, 64, 48, {{32, 12, 220, 30, 30}, {32, 36, 30, 30, 220}}},
        // The left eye's red and the right eye's green and blue, added.
        {"ANAGLYPH", 64, 48, 64, 48, {{32, 24, 220, 30, 220}}},
        // Rows of the eyes in turn; cells of the left eye on black.
        {"INTERLACED", 64, 48, 64, 48, {{32, 10, 220, 30, 30}, {32, 11, 30, 30, 220}}},
        {"CHECKERBOARD", 64, 48, 64, 48, {{10, 10, 220, 30, 30}, {11, 10, 0, 0, 0}, {11, 11, 220, 30, 30}}},
        // Half the difference left minus right, around mid grey.
        {"DIFFERENCE", 64, 48, 64, 48, {{32, 24, 223, 128, 33}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempFolder folder;
        _Queue3Out* output = SequenceOutput(folder);
        output->width = c.outputWidth, output->height = c.outputHeight;
        output->SetStereoMode(c.mode);
        output->frameStart = output->frameEnd = 1;
        output->frameStartSet = output->frameEndSet = true;
        Run();
        const ReadImage frame = ReadFile(folder / "shot_0001.tif");
        ASSERT_TRUE(frame.ok) << log;
        EXPECT_EQ(frame.info.width, c.width);
        EXPECT_EQ(frame.info.height, c.height);
        for (const Probe& p : c.probes)
            EXPECT_TRUE(Near(frame.At(p.x, p.y), p.r, p.g, p.b, 4))
                << p.x << "," << p.y << ": " << Text(frame.At(p.x, p.y));
        controls->DeleteQueueAt(0);
    }
}

TEST_F(StereoStepTest, DualStreamWritesOneSequencePerEye) {
    TempFolder folder;
    _Queue3Out* output = SequenceOutput(folder);
    output->SetStereoMode("DUALSTREAM");
    Run();
    EXPECT_EQ(Files(folder), (std::vector<std::string>{"shot_left_0000.tif", "shot_left_0001.tif",
                                                       "shot_right_0000.tif", "shot_right_0001.tif"}));
    const ReadImage left = ReadFile(folder / "shot_left_0001.tif");
    const ReadImage right = ReadFile(folder / "shot_right_0001.tif");
    ASSERT_TRUE(left.ok && right.ok);
    EXPECT_TRUE(Near(left.At(32, 24), 220, 30, 30)) << Text(left.At(32, 24));
    EXPECT_TRUE(Near(right.At(32, 24), 30, 30, 220)) << Text(right.At(32, 24));
}

// A media item rendering through its own graph: a sub's item renders its track; a media item
// its media node, with the right eye's pipeline for a stereo loader; an item without a library
// ends its output at once.
TEST_F(RenderStepTest, AnItemSourceRendersItsTrackOrItsMediaNode) {
    AddClip("a", 3, Painted(64, 48, [](uint32_t, uint32_t) { return Rgb(40, 200, 60); }));
    TrackFakeItem* pair = MediaItem("pair", 2);
    for (int32_t i = 0; i < 2; ++i)
        Serve(PathOf("pair", i), Painted(128, 48, [](uint32_t x, uint32_t) {
                  return x < 64 ? Rgb(220, 30, 30) : Rgb(30, 30, 220);
              }));
    LoaderOf(pair)->SetStereoMode("$Horizontal");
    pair->node = pair->library->GraphFind("comp")->FindNode("Loader1");
    stepProjects.items = projects.items;
    TrackFakeItem lost;
    renderHost.renderItems = {{&subItem, subItem.library}, {pair, pair->library}, {&lost, nullptr}};
    renderHost.stereoItem = pair;

    struct Case {
        void* item;
        int32_t endFrame;
        bool rightEye;
        std::vector<std::string> files;
        std::array<int, 3> colour;
    } cases[] = {
        {&subItem, 3, true, {"shot_0000.tif", "shot_0001.tif", "shot_0002.tif"}, {40, 200, 60}},
        {pair, 2, true, {"shot_0000.tif", "shot_0001.tif"}, {220, 30, 30}},
        {&lost, 0, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endFrame);
        TempFolder folder;
        _Queue3Out* output = SequenceOutput(folder);
        queue->SetSourceNode(nullptr);
        queue->SetSourceItem(c.item);
        controls->Render(queue);
        testing::internal::CaptureStdout();
        display.Context()->renderStart();
        RenderQueueStep(controls, &display, system);
        display.Context()->renderEnd();
        log = testing::internal::GetCapturedStdout();
        if (c.files.empty()) {
            EXPECT_NE(log.find("ERROR: reference not found"), std::string::npos) << log;
            EXPECT_FALSE(controls->IsRendering());
            continue;
        }
        EXPECT_EQ(queue->endFrame, c.endFrame);
        EXPECT_NE(output->pipelines[0], nullptr);
        EXPECT_EQ(output->pipelines[2] != nullptr, c.rightEye);
        Run();
        EXPECT_EQ(Files(folder), c.files);
        const ReadImage frame = ReadFile(folder / "shot_0001.tif");
        ASSERT_TRUE(frame.ok) << log;
        EXPECT_EQ(frame.info.width, 64u);
        EXPECT_TRUE(Near(frame.At(32, 24), c.colour[0], c.colour[1], c.colour[2])) << Text(frame.At(32, 24));
        controls->DeleteQueueAt(0);
    }
}

TEST_F(RenderStepTest, RescaleModesPlaceATwoToOneSourceInASquareOutput) {
    // Four upright stripes of 50 pixels: A, B, C, D.
    const std::array<uint8_t, 3> stripes[4] = {Rgb(220, 30, 30), Rgb(30, 220, 30), Rgb(30, 30, 220),
                                               Rgb(220, 220, 30)};
    AddClip("wide", 1,
            Painted(200, 100, [&](uint32_t x, uint32_t) { return stripes[std::min(x / 50, 3u)]; }));
    struct Probe {
        uint32_t x, y;
        int stripe; // -1 black
    };
    struct Case {
        const char* mode;
        std::vector<Probe> probes;
    } cases[] = {
        {"ASPECT", {{10, 50, 0}, {35, 50, 1}, {60, 50, 2}, {90, 50, 3}, {50, 10, -1}, {50, 90, -1}}},
        {"FIT", {{10, 50, 0}, {35, 50, 1}, {60, 50, 2}, {90, 50, 3}, {10, 5, 0}, {90, 95, 3}}},
        {"NOSCALE", {{10, 50, 1}, {60, 50, 2}, {10, 5, 1}, {90, 95, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempFolder folder;
        _Queue3Out* output = SequenceOutput(folder);
        output->width = 100, output->height = 100;
        output->SetRescaleMode(c.mode);
        Run();
        const ReadImage frame = ReadFile(folder / "shot_0000.tif");
        ASSERT_TRUE(frame.ok);
        ASSERT_EQ(frame.info.width, 100u);
        for (const Probe& p : c.probes) {
            const std::array<int, 3> got = frame.At(p.x, p.y);
            const std::array<uint8_t, 3> want = p.stripe < 0 ? Rgb(0, 0, 0) : stripes[p.stripe];
            EXPECT_TRUE(Near(got, want[0], want[1], want[2], 4)) << p.x << "," << p.y << ": " << Text(got);
        }
        controls->DeleteQueueAt(0);
    }
    const FittedRect landscape = FitAspectRect(1920, 1080, 1000, 1000);
    EXPECT_EQ((std::array<int32_t, 4>{landscape.x, landscape.y, landscape.width, landscape.height}),
              (std::array<int32_t, 4>{0, 219, 1000, 563}));
    const FittedRect portrait = FitAspectRect(1080, 1920, 1000, 1000);
    EXPECT_EQ((std::array<int32_t, 4>{portrait.x, portrait.y, portrait.width, portrait.height}),
              (std::array<int32_t, 4>{219, 0, 563, 1000}));
}

TEST_F(RenderStepTest, BurnInsDrawTheTimecodeFrameCommentsAndAnnotation) {
    AddClip("a", 4, Painted(320, 180, [](uint32_t, uint32_t) { return Rgb(70, 110, 150); }));
    playerHost.track = reelTrack;
    renderHost.chat = {"fix the sky", "", "and the crane"};
    TempFolder folder;
    _Queue3Out* output = SequenceOutput(folder);
    output->width = 320, output->height = 180;
    output->frameStart = output->frameEnd = 2;
    output->frameStartSet = output->frameEndSet = true;
    output->SetOption("timecode");
    output->SetOption("comments");
    output->SetOption("paint");
    Run();
    const ReadImage frame = ReadFile(folder / "shot_0002.tif");
    ASSERT_TRUE(frame.ok);
    ASSERT_EQ(frame.info.width, 320u);
    std::vector<uint8_t> rgb;
    for (size_t i = 0; i < frame.rgba.size(); i += 4)
        rgb.insert(rgb.end(), frame.rgba.begin() + int64_t(i), frame.rgba.begin() + int64_t(i) + 3);
    WritePng("render_burn_ins.png", rgb, 320, 180);
    // Whatever the glyphs, text changes the picture in its box and nowhere else.
    auto changed = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        int count = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                count += Near(frame.At(x, y), 70, 110, 150, 4) ? 0 : 1;
        return count;
    };
    EXPECT_GT(changed(15, 10, 110, 28), 0) << "the time code, top left";
    EXPECT_GT(changed(220, 10, 316, 28), 0) << "Frame 2  Shot 1, top right";
    EXPECT_GT(changed(15, 150, 120, 168), 0) << "the chat line near the bottom";
    EXPECT_EQ(changed(130, 60, 210, 120), 0) << "the middle of the picture";
    EXPECT_TRUE(Near(frame.At(50, 40), 255, 0, 255)) << "the annotation: " << Text(frame.At(50, 40));
    EXPECT_EQ(renderHost.annotated.size(), 1u);
    EXPECT_EQ(renderHost.chatWidth, 320 - 40);
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/render_burn_ins.png", rgb, 320, 180));
}

TEST_F(RenderStepTest, WithoutPaintTheFrameTextHasNoShot) {
    AddClip("a", 1, Painted(64, 48, [](uint32_t, uint32_t) { return Rgb(70, 110, 150); }));
    playerHost.track = reelTrack;
    constexpr uint32_t kWidth = 400;
    TempFolder timecode, plain;
    _Queue3Out* output = SequenceOutput(timecode);
    output->width = int32_t(kWidth);
    output->SetOption("timecode");
    Run();
    controls->DeleteQueueAt(0);
    SequenceOutput(plain)->width = int32_t(kWidth);
    Run();
    const ReadImage with = ReadFile(timecode / "shot_0000.tif");
    const ReadImage without = ReadFile(plain / "shot_0000.tif");
    ASSERT_TRUE(with.ok && without.ok);
    ASSERT_EQ(with.info.width, kWidth);
    // "Frame 0  " right-aligned (9 cells of 7 pixels) ends 6 pixels from the edge; "Shot 1  "
    // would take the 56 pixels before it, well right of the time code (13 cells from x 20).
    const uint32_t frameLeft = kWidth - 6 - 63;
    int frameText = 0, shotText = 0;
    for (uint32_t y = 5; y < 40; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const std::array<int, 3> plainPixel = without.At(x, y);
            if (Near(with.At(x, y), plainPixel[0], plainPixel[1], plainPixel[2], 4)) continue;
            if (x >= frameLeft - 2 && x < kWidth - 4) ++frameText;
            if (x >= frameLeft - 56 && x < frameLeft - 4) ++shotText;
        }
    EXPECT_GT(frameText, 0);
    EXPECT_EQ(shotText, 0);
}

// A 16-bit PCM WAV file of the seconds of a 48 kHz stereo ramp.
std::string WriteWave(const TempFolder& folder, const char* name, double seconds) {
    const uint32_t frames = uint32_t(48000 * seconds), bytes = frames * 4;
    std::vector<uint8_t> file(44 + bytes);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    auto put16 = [&](size_t at, uint16_t v) { file[at] = uint8_t(v), file[at + 1] = uint8_t(v >> 8); };
    std::memcpy(&file[0], "RIFF", 4);
    put32(4, 36 + bytes);
    std::memcpy(&file[8], "WAVEfmt ", 8);
    put32(16, 16);
    put16(20, 1);
    put16(22, 2);
    put32(24, 48000);
    put32(28, 48000 * 4);
    put16(32, 4);
    put16(34, 16);
    std::memcpy(&file[36], "data", 4);
    put32(40, bytes);
    for (uint32_t i = 0; i < frames * 2; ++i)
        put16(44 + size_t(i) * 2, uint16_t(1000 + i % 20000));
    const std::string path = folder / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return path;
}

TEST_F(RenderStepTest, AMovieWithItsAudioShareAndTheWaveSidecar) {
    AddClip("a", 24, Painted(64, 48, kTopRedBottomBlue));
    TempFolder folder;
    // Half a second of sound for a second of frames: the rest is written as silence.
    AudioClip* clip = display.LoadSound(WriteWave(folder, "sound.wav", 0.5).c_str());
    ASSERT_NE(clip, nullptr);
    struct Case {
        const char* stereo;
        std::vector<std::string> movies;
        std::vector<uint32_t> sidecarBytes; // after each sidecar's header
    } cases[] = {
        {"NONE", {"shot.avi"}, {24 * 8000}},
        {"DUALSTREAM", {"shot_left.avi", "shot_right.avi"}, {24 * 8000, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stereo);
        TempFolder out;
        queue = controls->QueueCreate("q");
        queue->SetSourceNode(reelTrack);
        queue->audio.clip = clip;
        _Queue3Out* output = queue->OutputCreate("o");
        output->SetInterface("AVI");
        output->SetFormat("avi");
        output->SetFilename((out.Path() + "/shot.avi").c_str());
        output->SetStereoMode(c.stereo);
        output->SetSaveRawAudio(true);
        Run();
        for (size_t n = 0; n < c.movies.size(); ++n) {
            const std::string movie = out / c.movies[n];
            // The movie's own header, read by the demuxer.
            AVFormatContext* format = nullptr;
            ASSERT_EQ(avformat_open_input(&format, movie.c_str(), nullptr, nullptr), 0) << movie << log;
            ASSERT_GE(avformat_find_stream_info(format, nullptr), 0);
            const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            ASSERT_GE(video, 0);
            const AVStream* stream = format->streams[video];
            EXPECT_EQ(stream->nb_frames, 24) << movie;
            EXPECT_EQ(stream->codecpar->width, 64) << movie;
            EXPECT_EQ(stream->codecpar->height, 48) << movie;
            // The AVI header keeps the frame time in whole milliseconds (41 ms at 24 fps).
            EXPECT_NEAR(av_q2d(stream->avg_frame_rate), 24.0, 0.5) << movie;
            avformat_close_input(&format);
            const std::string sidecar = QueueWavFileName(movie);
            ASSERT_TRUE(std::filesystem::exists(sidecar)) << sidecar;
            EXPECT_EQ(std::filesystem::file_size(sidecar), 44u + c.sidecarBytes[n]) << sidecar;
        }
        controls->DeleteQueueAt(0);
    }
    display.ReleaseSound(clip);
}

// A sequence of real files read through the real frame cache.
class RealCacheStepTest : public RenderStepTest {
public:
    FileCacheFactory Factory() override { return &MakeFileCache; }
    // Eight grey 64 x 48 DPX files "shot.0001.dpx" .. in the folder, read by the loader of a clip
    // appended to the edited track.
    void AddGreySequence(const TempFolder& media) {
        auto* sequence = new FileSequence();
        sequence->SetFolder(media.Path().c_str(), nullptr);
        sequence->SetAffixes("shot.", ".dpx");
        const std::vector<uint16_t> grey(64 * 48 * 4, 0x3800); // 0.5
        for (int32_t n = 1; n <= 8; ++n) {
            char name[32];
            std::snprintf(name, sizeof name, "shot.%04d.dpx", n);
            ASSERT_TRUE(WriteHalfFrameFile(media / name, grey.data(), 64, 48)) << name;
            sequence->AddEntry(name, n);
        }
        TrackFakeItem* item = Item(8, "shot");
        _Loader* loader = LoaderOf(item);
        ASSERT_NE(loader, nullptr);
        loader->sequence = sequence;
        ASSERT_NE(TrackInsertClip(reelTrack, item, -1, true), nullptr);
        TrackRebuild(reelTrack);
    }
};

// A source frame the cache cannot read ends the render at that frame: the frames before it are
// written, nothing from it on; the error names the frame and the file, in the log, to the user and
// on the queue, where the post-render script and scripts find it. Run's ceiling is the limit: a
// render that waited for the frame for good would still be running there.
TEST_F(RealCacheStepTest, AMissingSourceFrameEndsTheRenderWithAnErrorNamingIt) {
    TempFolder media, out;
    ASSERT_NO_FATAL_FAILURE(AddGreySequence(media));
    // The fourth file (frame 3) goes after the sequence was listed, as a file lost on a share.
    std::filesystem::remove(media / "shot.0004.dpx");

    SequenceOutput(out);
    renderHost.watched = queue;
    Run();
    ASSERT_FALSE(controls->IsRendering()) << "the render never ended\n" << log;
    EXPECT_EQ(Files(out), (std::vector<std::string>{"shot_0000.tif", "shot_0001.tif", "shot_0002.tif"}));
    EXPECT_NE(queue->error.find("Frame 3 "), std::string::npos) << queue->error;
    EXPECT_NE(queue->error.find("shot.0004.dpx"), std::string::npos) << queue->error;
    EXPECT_NE(log.find("ERROR: " + queue->error + "\n"), std::string::npos) << log;
    EXPECT_EQ(renderHost.errors, std::vector<std::string>{queue->error});
    EXPECT_EQ(renderHost.scripts, std::vector<std::string>{"RenderPost.lua | " + queue->error});
    const ScriptVal read = CallScriptMember(queue, "Error");
    ASSERT_TRUE(read.IsString());
    EXPECT_EQ(std::string(read.ToString("")), queue->error);

    // A new start of the queue clears it.
    controls->Render(queue);
    EXPECT_EQ(queue->error, "");
    EXPECT_TRUE(CallScriptMember(queue, "Error").IsNil());
    controls->CancelRenders();
}

// A render never comes back to a frame it has written: under a budget that holds the whole
// sequence (the application's is most of the machine's memory), the frame cache still keeps none
// of the written frames but the last, so that each next frame decodes into the memory they gave
// back instead of memory never touched.
TEST_F(RealCacheStepTest, WrittenFramesLeaveTheFrameCache) {
    TempFolder media, out;
    ASSERT_NO_FATAL_FAILURE(AddGreySequence(media));
    FileCache* cache = engine->GetFrameCache();
    ASSERT_NE(cache, nullptr);
    cache->SetMemoryLimit(int64_t(20) << 30);

    SequenceOutput(out);
    Run();
    ASSERT_FALSE(controls->IsRendering()) << "the render never ended\n" << log;
    ASSERT_EQ(Files(out).size(), 8u) << log;
    std::string kept;
    for (const CacheEntryCopy& entry : cache->ListReady())
        kept += entry.name + "\n";
    EXPECT_LE(cache->ListReady().size(), 1u) << kept;
}

// Another user of the same frames while a render runs, as the player beside the proxy panel is: it
// asks for the first frame just after the render wrote it and let it go, while the render's loader
// still names that frame. The frame is read again for it rather than waited on for good; and a
// second render of the same sources, which finds the player's source of that frame, finishes too.
TEST_F(RealCacheStepTest, AFrameTheRenderLetGoIsReadAgainForItsOtherUsers) {
    TempFolder media, first, second;
    ASSERT_NO_FATAL_FAILURE(AddGreySequence(media));
    FileCache* cache = engine->GetFrameCache();
    ASSERT_NE(cache, nullptr);
    RenderInstance* player = Instance(reelTrack);
    ASSERT_NE(player, nullptr);
    FrameResult shown;
    auto showFirstFrame = [&] {
        player->SetTime(0, 24);
        RenderRequest request = Request(10);
        if (engine->Render(player, &shown, &request)) engine->ReleaseOutput(player);
    };
    // Enough steps for eight frames many times over; a render waiting for a frame for good uses
    // them all.
    constexpr int kStepLimit = 4000;

    SequenceOutput(first);
    Run(kStepLimit, [&] {
        if (!Files(first).empty()) showFirstFrame();
    });
    ASSERT_FALSE(controls->IsRendering()) << "the first render never ended\n" << log;
    EXPECT_EQ(Files(first).size(), 8u) << log;
    EXPECT_TRUE(WaitFor(
        [&] {
            showFirstFrame();
            cache->WaitForReady(5);
            return shown.done && shown.state == 1;
        },
        std::chrono::seconds(20)))
        << "the player's first frame never became ready (state " << shown.state << ")";

    SequenceOutput(second);
    Run(kStepLimit);
    ASSERT_FALSE(controls->IsRendering()) << "the second render never ended\n" << log;
    EXPECT_EQ(Files(second).size(), 8u) << log;
}

// The engine's renders of one pipeline answer "not ready" the first times they are asked.
class SlowViewerEngine : public ViewerEngine {
public:
    RenderPicture* Render(RenderLib* engine, RenderInstance* instance, FrameResult* result,
                          RenderRequest* request) override {
        if (refusals > 0 && (!slow || instance == slow)) {
            --refusals;
            result->done = 0;
            result->state = 0;
            return nullptr;
        }
        return ViewerEngine::Render(engine, instance, result, request);
    }
    int refusals = 0;
    RenderInstance* slow = nullptr; // null: every pipeline
};

TEST_F(RenderStepTest, AFrameNotReadyIsTriedAgainWithTheSameNumber) {
    AddClip("a", 3, Painted(64, 48, kTopRedBottomBlue));
    SlowViewerEngine slow;
    slow.refusals = 1;
    SetViewerEngine(&slow);
    TempFolder folder;
    _Queue3Out* output = SequenceOutput(folder);
    controls->Render(queue);
    // The first step sets up and asks: its first render is refused. Then pipeline 0 refuses
    // twice more.
    EXPECT_TRUE(RenderQueueStep(controls, &display, system));
    EXPECT_EQ(output->currentFrame, 0);
    slow.slow = output->pipelines[0];
    slow.refusals = 2;
    for (int n = 0; n < 2; ++n) {
        EXPECT_TRUE(RenderQueueStep(controls, &display, system));
        EXPECT_EQ(output->currentFrame, 0);
    }
    EXPECT_TRUE(Files(folder).empty());
    EXPECT_TRUE(RenderQueueStep(controls, &display, system));
    EXPECT_EQ(output->currentFrame, 1);
    Run();
    EXPECT_EQ(Files(folder).size(), 3u);
    controls->CancelRenders();
    SetViewerEngine(nullptr);
}

TEST_F(RenderStepTest, ACancelClosesTheWritersAndRestoresTheProgramValues) {
    AddClip("a", 12, Painted(64, 48, kTopRedBottomBlue));
    TempFolder folder;
    _Queue3Out* output = SequenceOutput(folder);
    queue->SetQuality(4);
    MovieQualityLevel.Set(1);
    controls->Render(queue);
    testing::internal::CaptureStdout();
    for (int n = 0; n < 3; ++n)
        RenderQueueStep(controls, &display, system);
    EXPECT_NE(output->writers[0], nullptr);
    EXPECT_EQ(MovieQualityLevel.Get(), 4);
    controls->CancelRenders();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(output->writers[0], nullptr);
    EXPECT_EQ(output->renderTarget, nullptr);
    EXPECT_EQ(output->pipelines[0], nullptr);
    EXPECT_EQ(RenderStepViewerOutput(), nullptr);
    EXPECT_EQ(MovieQualityLevel.Get(), 1);
    EXPECT_FALSE(WatcherPaused.Get());
}

// ---- Proxies ----

TEST_F(RenderStepTest, AMirrorCopiesOnlyWhatIsOutOfDate) {
    TempFolder media, proxies;
    // Three source files of one clip; the last is 30,000,000 bytes and goes through the file copy.
    TrackFakeItem* item = Item(3, "m");
    _Loader* loader = LoaderOf(item);
    ASSERT_NE(loader, nullptr);
    auto* sequence = new FileSequence();
    sequence->SetFolder(media.Path().c_str(), nullptr);
    sequence->SetAffixes("m.", ".tif");
    std::string internal = media.Path();
    std::replace(internal.begin(), internal.end(), '/', '\\');
    // The proxy keeps the last three components of the media path (the default depth of 1).
    const std::filesystem::path mediaPath(media.Path());
    const std::string folderName =
        mediaPath.parent_path().filename().string() + "/" + mediaPath.filename().string();
    const FrameCodes codes = Painted(64, 48, kTopRedBottomBlue);
    std::vector<std::string> copies;
    for (int32_t i = 1; i <= 3; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "m.%04d.tif", i);
        sequence->AddEntry(name, i);
        Serve(internal + "\\" + name, codes);
        std::ofstream file(media / name, std::ios::binary);
        file << std::string(size_t(100 * i), char('a' + i));
        if (i == 3) {
            file.seekp(30000000 - 1);
            file.put('z');
        }
        copies.push_back(proxies.Path() + "/show/Base/" + folderName + "/" + name);
    }
    delete loader->sequence;
    loader->sequence = sequence;
    ASSERT_NE(TrackInsertClip(reelTrack, item, -1, true), nullptr);
    TrackRebuild(reelTrack);
    stepProjects.items = projects.items;
    cache->AddMirror(proxies.Path().c_str());

    auto mirror = [&](bool update) {
        queue = controls->QueueCreate("mirror");
        queue->SetSourceNode(reelTrack);
        _Queue3Out* output = queue->OutputCreate("base");
        output->derivedName = true;
        output->cloning = true;
        output->targetProxyLevel = 1;
        output->updateMode = update;
        Run();
        EXPECT_FALSE(controls->IsRendering());
    };
    mirror(true);
    for (size_t i = 0; i < copies.size(); ++i) {
        ASSERT_TRUE(std::filesystem::exists(copies[i])) << copies[i] << log;
        EXPECT_EQ(std::filesystem::file_size(copies[i]), i < 2 ? 100u * (i + 1) : 30000000u);
    }
    EXPECT_NE(log.find("Copying file 30000000 bytes"), std::string::npos);
    // Proxies newer than their sources are up to date, whatever they hold: nothing is copied.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (const std::string& copy : copies)
        std::ofstream(copy, std::ios::binary) << "kept";
    mirror(true);
    for (const std::string& copy : copies)
        EXPECT_EQ(std::filesystem::file_size(copy), 4u) << copy;
    // The update mode off copies every file.
    mirror(false);
    for (size_t i = 0; i < copies.size(); ++i)
        EXPECT_EQ(std::filesystem::file_size(copies[i]), i < 2 ? 100u * (i + 1) : 30000000u) << copies[i];
    // No temporary file is left beside the proxies.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(proxies.Path()))
        EXPECT_NE(entry.path().filename().string().rfind(".~", 0), 0u) << entry.path();

    // Links planted at a proxy's name or at its temporary's (proxy folders are shared) are
    // refused, never written through, whichever way the file is copied; the others are copied.
    const std::string sentinel = proxies.Write("sentinel", "kept");
    const std::filesystem::path large(copies[2]);
    const std::string largeTemporary = (large.parent_path() / (".~" + large.filename().string())).string();
    std::filesystem::remove(copies[0]);
    std::filesystem::create_symlink(sentinel, copies[0]);
    std::filesystem::create_symlink(sentinel, largeTemporary);
    testing::internal::CaptureStderr();
    mirror(false);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("ERROR: '" + copies[0] + "' is a symbolic link"), std::string::npos) << said;
    EXPECT_NE(said.find("ERROR: '" + largeTemporary + "' is a symbolic link"), std::string::npos) << said;
    EXPECT_EQ(ReadText(sentinel), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(copies[0]));
    EXPECT_TRUE(std::filesystem::is_symlink(largeTemporary));
    EXPECT_EQ(std::filesystem::file_size(copies[1]), 200u);
}

TEST_F(RenderStepTest, AProxyOutputTakesItsSizeFromTheFirstPictureAndReadersNeverSeeHalfAFile) {
    TempFolder media, proxies;
    TrackFakeItem* item = Item(2, "p");
    _Loader* loader = LoaderOf(item);
    ASSERT_NE(loader, nullptr);
    auto* sequence = new FileSequence();
    sequence->SetFolder(media.Path().c_str(), nullptr);
    sequence->SetAffixes("p.", ".tif");
    std::string internal = media.Path();
    std::replace(internal.begin(), internal.end(), '/', '\\');
    const FrameCodes codes = Painted(
        2048, 1080, [](uint32_t x, uint32_t) { return x < 1024 ? Rgb(220, 30, 30) : Rgb(30, 30, 220); });
    for (int32_t i = 1; i <= 2; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "p.%04d.tif", i);
        sequence->AddEntry(name, i);
        Serve(internal + "\\" + name, codes);
        media.Write(name, "source");
    }
    delete loader->sequence;
    loader->sequence = sequence;
    ASSERT_NE(TrackInsertClip(reelTrack, item, -1, true), nullptr);
    TrackRebuild(reelTrack);
    stepProjects.items = projects.items;
    cache->AddMirror(proxies.Path().c_str());
    const std::filesystem::path mediaPath(media.Path());
    const std::string proxy = proxies.Path() + "/show/Proxy1/" + mediaPath.parent_path().filename().string() +
                              "/" + mediaPath.filename().string() + "/p.0001.tif";

    // A reader polls the first proxy while it is written (twice, the second time over the first).
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, partial{0};
    std::thread reader([&] {
        while (!stop.load()) {
            if (std::filesystem::exists(proxy)) {
                const ReadImage seen = ReadFile(proxy);
                reads.fetch_add(1);
                if (!seen.ok || seen.info.width != 1024 || seen.info.height != 540) partial.fetch_add(1);
            }
            std::this_thread::yield();
        }
    });
    for (int pass = 0; pass < 2; ++pass) {
        queue = controls->QueueCreate("proxies");
        queue->SetSourceNode(reelTrack);
        _Queue3Out* output = queue->OutputCreate("level1");
        output->derivedName = true;
        output->targetProxyLevel = 2;
        output->width = -50;
        output->SetInterface("Sequence");
        output->SetFormat("tif");
        Run();
        EXPECT_FALSE(controls->IsRendering());
        EXPECT_TRUE(controls->queues.empty()) << "a finished proxy queue is pruned";
    }
    stop = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(partial.load(), 0);
    const ReadImage frame = ReadFile(proxy);
    ASSERT_TRUE(frame.ok) << proxy << log;
    EXPECT_EQ(frame.info.width, 1024u);
    EXPECT_EQ(frame.info.height, 540u);
    EXPECT_TRUE(Near(frame.At(256, 270), 220, 30, 30)) << Text(frame.At(256, 270));
    EXPECT_TRUE(Near(frame.At(768, 270), 30, 30, 220)) << Text(frame.At(768, 270));
    EXPECT_NE(log.find(" write frame '"), std::string::npos);
}

// ---- Mended faults ----

TEST_F(RenderStepTest, ATargetBeyondTheDeviceEndsTheOutputAtOnce) {
    AddClip("a", 12, Painted(64, 48, kTopRedBottomBlue));
    TempFolder folder;
    _Queue3Out* output = SequenceOutput(folder);
    // Twice the width (side by side) passes the device's largest texture.
    GLint largest = 0;
    {
        std::scoped_lock lock(GLLock());
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    }
    ASSERT_GT(largest, 0);
    output->width = std::max(8192, largest / 2 + 8), output->height = 64;
    output->SetStereoMode("HORIZ");
    const int steps = Run();
    EXPECT_EQ(steps, 1);
    EXPECT_FALSE(controls->IsRendering());
    EXPECT_NE(log.find("FATAL ERROR: RENDERTARGET failed"), std::string::npos);
    EXPECT_EQ(renderHost.errors, std::vector<std::string>{"FATAL ERROR: RENDERTARGET failed\n"});
    EXPECT_TRUE(Files(folder).empty());
}

TEST_F(RenderStepTest, AFrameRateOfZeroIsRefused) {
    AddClip("a", 12, Painted(64, 48, kTopRedBottomBlue));
    projects.fps = 0.0;
    stepProjects.fps = 0.0;
    TempFolder folder;
    SequenceOutput(folder);
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(log.find("has no valid frame rate"), std::string::npos);
    EXPECT_TRUE(Files(folder).empty());
}

TEST_F(RenderStepTest, DeletingTheRenderingOutputLeavesTheNextStepSound) {
    AddClip("a", 12, Painted(64, 48, kTopRedBottomBlue));
    TempFolder folder;
    SequenceOutput(folder);
    controls->Render(queue);
    testing::internal::CaptureStdout();
    for (int n = 0; n < 3; ++n)
        RenderQueueStep(controls, &display, system);
    ASSERT_NE(RenderStepViewerOutput(), nullptr);
    queue->DeleteOutputAt(0); // as the script's delete does
    EXPECT_EQ(RenderStepViewerOutput(), nullptr);
    _Queue3Out* next = queue->OutputCreate("next");
    next->SetFilename((folder.Path() + "/next_#.tif").c_str());
    for (int n = 0; n < 40 && controls->IsRendering(); ++n)
        RenderQueueStep(controls, &display, system);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(controls->IsRendering());
    int nextFiles = 0;
    for (const std::string& name : Files(folder))
        nextFiles += name.rfind("next_", 0) == 0 ? 1 : 0;
    EXPECT_EQ(nextFiles, 12);
}

} // namespace
