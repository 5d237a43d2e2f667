// The paint tool's layers on the OpenGL device (Mesa under the test display): strokes rasterised
// into the canvas, merged into the layers and written as annotation files, read back with libtiff;
// the files of other users read back in; the burn-in.
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "RenderDevices/RDevice_OpenGL/TextureLock.h"
#include "app/App_Plx.h"
#include "engine/Engine2D.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "engine/tests/TiffFixture.h"
#include "graph/RenderLib.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/ImageFormat.h"
#include "platform/LoopClock.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/TempFolder.h"
#include "script/util/NativePath.h"
#include "render/RenderQueueHost.h"
#include "tools/PaintTool.h"
#include "tools/ReviewToolsInstall.h"
#include "tools/tests/PaintTestSupport.h"
#include "views/ReviewToolServices.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using Rgba = std::array<int, 4>;

// Counts the message boxes of failed writes.
class BoxCounter : public ReviewToolServices {
public:
    // The object installs itself for as long as it lives and leaves null behind, not the services
    // set before it, so a test declares one as a local before its save.
    BoxCounter() { SetReviewToolServices(this); }
    ~BoxCounter() override { SetReviewToolServices(nullptr); }
    // The comparison adds 1 for a box of kind 4 and 0 for other kinds, so unrelated boxes don't
    // disturb the count.
    void ShowDialogBox(int32_t kind, brelView*, PlxProject*, const char*) override { boxes += kind == 4; }
    int boxes = 0;
};

// Result of both ReadTiff and ReadPicture. The latter fills only the size, the pixels and ok, and
// leaves the TIFF tag fields at zero.
struct TiffRead {
    bool ok = false;
    uint32_t width = 0, height = 0;
    uint16_t samples = 0, bits = 0, compression = 0, photometric = 0, planar = 0;
    std::vector<uint8_t> pixels; // RGBA rows, top first
    // There is no bounds check: after a failed open or a refused format the pixels are empty, so
    // callers test ok first wherever the read may fail.
    Rgba At(uint32_t x, uint32_t y) const {
        // Widened before multiplying so that large sizes don't wrap in 32 bits. In a picture 1280
        // wide, (300, 100) gives (100 * 1280 + 300) * 4 = 513200, the offset of its red byte.
        const size_t i = (size_t(y) * width + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
    }
};

// A file that is missing or can't be opened comes back with ok false, the same as an undecodable
// one; the concurrent reader test relies on this to notice a gap between two versions.
TiffRead ReadTiff(const std::string& path) {
    TiffRead r;
    TIFF* tiff = TIFFOpen(path.c_str(), "r");
    if (!tiff) return r;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &r.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &r.height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &r.samples);
    TIFFGetField(tiff, TIFFTAG_BITSPERSAMPLE, &r.bits);
    TIFFGetField(tiff, TIFFTAG_COMPRESSION, &r.compression);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &r.photometric);
    TIFFGetField(tiff, TIFFTAG_PLANARCONFIG, &r.planar);
    // Only four 8-bit samples per pixel are decoded, because the buffer below holds width * 4
    // bytes per row and At() steps by four.
    r.ok = r.samples == 4 && r.bits == 8 && r.width && r.height;
    if (r.ok) {
        r.pixels.resize(size_t(r.width) * r.height * 4);
        // The first row that fails to decode clears ok and ends the loop, so a file cut short
        // counts as unreadable even though its header was fine.
        for (uint32_t y = 0; y < r.height && r.ok; ++y)
            r.ok = TIFFReadScanline(tiff, r.pixels.data() + size_t(y) * r.width * 4, y, 0) >= 0;
    }
    TIFFClose(tiff);
    return r;
}

// The margin of 30 over both other channels accepts blended or softened strokes but rejects
// mixtures: (200, 180, 0) fails because 200 is not above 210. A transparent pixel fails whatever
// its colour.
bool Reddish(const Rgba& p) {
    return p[3] > 0 && p[0] > p[1] + 30 && p[0] > p[2] + 30;
}
bool Greenish(const Rgba& p) {
    return p[3] > 0 && p[1] > p[0] + 30 && p[1] > p[2] + 30;
}
// Exact zero in all four channels, for places where nothing was drawn. Erased places are tested by
// a low alpha instead, since subtraction may leave a trace.
bool Clear(const Rgba& p) {
    return p == Rgba{0, 0, 0, 0};
}

} // namespace

// Each test gets a fresh render library, engine, project and tool, with the tool bound to frame 0
// of one item. Tests draw through Stroke and Release, save, and then judge the files on disk or
// the pictures read back from the device.
class PaintToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Device pauses return at once, so tests don't spend real time on them.
        SetDevicePauseFunction([](unsigned) {});
        SetFileCacheFactory(&MakeFileCache);
        // Capturing starts before the library is made, so that start-up output also reaches the
        // log shown for a failed test.
        testing::internal::CaptureStdout();
        library = std::make_unique<RenderLib>("sys/", 3);
        ASSERT_NE(library->GetRenderDevice(), nullptr);
        ASSERT_TRUE(RDevice_OpenGL::Attach(library->GetRenderDevice()->GLDevice(), nullptr));
        ASSERT_TRUE(engine.Open(true, library->GetRenderDevice()));
        engine.Context()->renderStart(); // as inside a window's draw
        project = new PlxProject(nullptr, nullptr, nullptr, nullptr);
        // The project setting takes the path as InternalPath returns it, whereas File() and the
        // tests address the same folder by its native path.
        annotationFolder = InternalPath((folder.Path() + "/annotation/").c_str());
        project->AnnotationFolder.Set(annotationFolder.c_str(), project);
        projects.project = project;
        projects.chat.project = project;
        // This must match the name PaintProjects gives the item and the "shot" folder built into
        // File(); otherwise the tests would look for the files in the wrong place.
        projects.chat.name = "shot";
        tool = new Paint_Tool();
        // The fixture holds its own reference until TearDown, which is why a test may hand a
        // second one to a tool slot and let that slot give it up.
        tool->IncRef();
        tool->Bind(library.get(), &engine, &item, 0);
    }
    // Takes things down in reverse: the tool goes while the render context is still started, then
    // the engine, then the library they draw with. Tests that already closed the tool reach Close
    // a second time here.
    void TearDown() override {
        tool->Close();
        tool->DecRef();
        project->DecRef();
        engine.Context()->renderEnd();
        engine.Close();
        library.reset();
        SetFileCacheFactory(nullptr);
        SetDevicePauseFunction(nullptr);
        output += testing::internal::GetCapturedStdout();
        // The captured text is shown only for a failed test, and includes what was printed during
        // the teardown above.
        if (HasFailure()) std::fputs(output.c_str(), stderr);
    }
    // What the tool printed so far.
    const std::string& Log() {
        // Fetching the captured text ends the capture, so it is started again at once. The text is
        // appended to output, so each call returns everything since SetUp and not just the latest
        // part.
        output += testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return output;
    }

    // The sign counts towards the four places: frame 0 gives anno_0000.tif and frame -1, used for
    // the clip layer, gives anno_-001.tif.
    std::string File(int32_t frame) const {
        char name[32];
        std::snprintf(name, sizeof name, "anno_%04d.tif", frame);
        return folder.Path() + "/annotation/shot/" + name;
    }
    // A horizontal stroke across the canvas at row y, from x0 to x1.
    void Stroke(float x0, float x1, float y, bool erase = false) {
        // The points carry the currently selected slot, so a test selects the slot before it
        // draws. Eraser points have 0.7 where brush points have 0.3.
        tool->AddStrokePoint({erase, x0, y, erase ? 0.7f : 0.3f, tool->Slot()});
        tool->AddStrokePoint({erase, x1, y, erase ? 0.7f : 0.3f, tool->Slot()});
        tool->Rasterise();
        tool->AddStrokePoint({erase, x1, y, 0, tool->Slot()}); // the kept point is dropped at release
    }
    // Stands in for the end of a stroke by emptying the tool's point list, which Points() only
    // exposes as const. The canvas is untouched, so what was rasterised stays pending until a
    // save.
    void Release() { const_cast<std::vector<StrokePoint>&>(tool->Points()).clear(); }
    // The pixels of a picture of the device (off-screen target), RGBA rows top first.
    TiffRead ReadPicture(RenderPicture* picture) {
        // Works in up to three steps: draw the picture into an off-screen target if it isn't one,
        // copy that to a CPU texture, then lock it and repack the rows. A null picture or a failed
        // step returns ok false with no pixels.
        TiffRead r;
        if (!picture) return r;
        RenderSystem* system = library->GetRenderSystem();
        TextureDesc desc = picture->texture->desc;
        // Texture targets are read through an off-screen target of the same size.
        RenderPicture* offscreen = nullptr;
        if (!(desc.usage & kTextureUsageOffscreenTarget)) {
            desc.usage = kTextureUsageOffscreenTarget;
            offscreen = system->CreateRenderPicture(desc);
            if (!offscreen || !offscreen->BeginTarget()) return r;
            // Cleared to transparent so that the pixels read back come from the picture alone,
            // which the Clear checks depend on.
            offscreen->texture->Clear(0, 0, 0, 0);
            if (picture->material) picture->material->blendCode = 12;
            // Placed at the origin at scale 1 and without a shader, so that one texel lands on one
            // pixel of the equally large target. These settings stay on the picture after the
            // read.
            picture->position[0] = picture->position[1] = 0;
            picture->scale[0] = picture->scale[1] = 1;
            picture->SetShader(nullptr);
            picture->Draw();
            offscreen->EndTarget();
            picture = offscreen;
        }
        // Only the usage changes; size and format stay those of the source, as the copy goes texel
        // for texel.
        desc.usage = kTextureUsageCpu;
        RenderTexture* readback = system->CreateTexture(desc);
        TextureLock lock;
        // The pointer is null if the texture couldn't be made, copied or locked, and the result
        // then stays not ok.
        const auto* p = readback && picture->texture->CopyTo(readback)
                            ? static_cast<const uint8_t*>(readback->WriteStart(&lock, 0))
                            : nullptr;
        if (p) {
            const bool blueFirst = (lock.layoutCode & kLayoutChannelOrderMask) == kLayoutBlueFirst;
            r.width = desc.width;
            r.height = desc.height;
            r.pixels.resize(size_t(r.width) * r.height * 4);
            for (uint32_t y = 0; y < r.height; ++y)
                for (uint32_t x = 0; x < r.width; ++x) {
                    // Source rows are rowPitch bytes apart, which may be more than width * 4,
                    // while the destination rows are packed.
                    const uint8_t* s = p + size_t(y) * lock.rowPitch + size_t(x) * 4;
                    uint8_t* d = &r.pixels[(size_t(y) * r.width + x) * 4];
                    // Swaps red and blue when the device stores blue first: bytes 10, 20, 200, 255
                    // become 200, 20, 10, 255. Otherwise they are copied in order.
                    d[0] = s[blueFirst ? 2 : 0], d[1] = s[1], d[2] = s[blueFirst ? 0 : 2], d[3] = s[3];
                }
            r.ok = true;
            readback->WriteEnd();
        }
        if (readback) system->ReleaseTexture(readback);
        // By now picture may point to this same off-screen target; it is released once, and the
        // caller's picture is left to its owner.
        if (offscreen) system->ReleaseRenderPicture(offscreen);
        return r;
    }

    App_Plx app; // the show-annotations switch, the failure box
    TempFolder folder;
    std::string annotationFolder;
    std::string output;
    std::unique_ptr<RenderLib> library;
    Engine2D engine;
    PlxProject* project = nullptr;
    // This and the clock install themselves when the fixture is constructed, before SetUp, and go
    // only after TearDown, so the tool finds them throughout its life.
    PaintProjects projects;
    PaintClock clock;
    Paint_Tool* tool = nullptr;
    int item = 0; // the media item stands in by address
};

TEST_F(PaintToolTest, TheFiveShadersCompileAndTheBrushesLoad) {
    for (int i = 0; i < 5; ++i)
        EXPECT_NE(Paint_Tool::Shader(i), nullptr) << i;
    ASSERT_NE(tool->Canvas(), nullptr);
    EXPECT_EQ(tool->Canvas()->texture->desc.width, 1280u);
    EXPECT_EQ(tool->Canvas()->texture->desc.height, 720u);
}

TEST_F(PaintToolTest, StrokesOfThreeFramesAndTheClipLayerWriteTheirFiles) {
    // Slot 0 holds the frame layer, drawn on three frames; slot 1 is the clip layer, whose file
    // goes by frame -1. Every stroke has its own row, so a stroke in the wrong file can be told
    // apart.
    const struct {
        int32_t slot, frame;
        float row;
    } strokes[] = {{0, 0, 100}, {0, 1, 200}, {0, 2, 300}, {1, -1, 400}};
    for (const auto& s : strokes) {
        tool->SelectSlot(s.slot);
        tool->Bind(library.get(), &engine, &item, s.frame);
        Stroke(100, 600, s.row);
        Release();
        EXPECT_TRUE(tool->Modified());
        // The canvas holds the red stroke before any save.
        const TiffRead canvas = ReadPicture(tool->Canvas());
        ASSERT_TRUE(canvas.ok);
        EXPECT_TRUE(Reddish(canvas.At(300, uint32_t(s.row))));
        tool->Save();
        // A save moves the stroke: it appears in the layer here and is gone from the canvas two
        // lines below.
        EXPECT_TRUE(Reddish(ReadPicture(tool->Layer(s.slot).picture).At(300, uint32_t(s.row)))) << "merged";
        EXPECT_FALSE(tool->Modified()) << s.frame;
        EXPECT_TRUE(Clear(ReadPicture(tool->Canvas()).At(300, uint32_t(s.row))));
    }
    for (const auto& s : strokes) {
        const TiffRead file = ReadTiff(File(s.frame));
        ASSERT_TRUE(file.ok) << File(s.frame);
        EXPECT_EQ(file.width, 1280u);
        EXPECT_EQ(file.height, 720u);
        EXPECT_EQ(file.compression, COMPRESSION_LZW);
        EXPECT_EQ(file.photometric, PHOTOMETRIC_RGB);
        EXPECT_EQ(file.planar, PLANARCONFIG_CONTIG);
        // Along the stroke, and not beside it nor on the other strokes' rows.
        for (float x : {150.0f, 300.0f, 550.0f})
            EXPECT_TRUE(Reddish(file.At(uint32_t(x), uint32_t(s.row)))) << s.frame << " at " << x;
        EXPECT_TRUE(Clear(file.At(300, uint32_t(s.row) + 40))) << s.frame;
        EXPECT_TRUE(Clear(file.At(50, uint32_t(s.row)))) << s.frame;
        // Looks at another stroke's row: row 200 for the stroke at 100, and row 100 for the rest.
        // It would catch a layer that kept the previous frame's pixels.
        EXPECT_TRUE(Clear(file.At(300, s.row == 100 ? 200 : 100))) << s.frame;
        EXPECT_NE(projects.chat.FindAnnotation(s.frame), nullptr);
    }
    EXPECT_NE(Log().find("Saving old drawing -1\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/annotation/shot/anno_-001.tif"));
}

TEST_F(PaintToolTest, AltTwoTakesTheGreenStrokesOutOfTheLayerOnly) {
    Stroke(100, 600, 100);
    Release();
    tool->SelectColour(1);
    Stroke(100, 600, 300);
    Release();
    tool->Save();
    // Loads the saved picture into the layer, so that the colour is taken out of what the file
    // holds and not out of strokes on the canvas.
    ASSERT_TRUE(tool->LoadAnnotation(&engine, &item, 0));
    ASSERT_NE(tool->Layer(0).picture, nullptr);

    // Takes the same colour index that SelectColour got for the green stroke; the red one at row
    // 100 must survive.
    tool->EraseColor(1);
    EXPECT_TRUE(tool->EraseMode());
    tool->Rasterise(); // marks the canvas modified without a dab
    EXPECT_TRUE(tool->Modified());
    tool->Save();
    const TiffRead file = ReadTiff(File(0));
    ASSERT_TRUE(file.ok);
    EXPECT_TRUE(Reddish(file.At(300, 100)));
    EXPECT_FALSE(Greenish(file.At(300, 300)));
    EXPECT_LT(file.At(300, 300)[3], 20);
}

TEST_F(PaintToolTest, TheEraserSavesPendingBrushStrokesFirstThenSubtracts) {
    Stroke(100, 600, 100);
    Release();
    // The eraser's first segment writes the brush strokes before it draws.
    tool->AddStrokePoint({true, 300, 60, 0.7f, 0});
    // The eraser runs down x = 300 from row 60 to 140 and so crosses the brush stroke at row 100.
    tool->AddStrokePoint({true, 300, 140, 0.7f, 0});
    tool->Rasterise();
    Release();
    EXPECT_TRUE(tool->EraseMode());
    // Read before the second save: the file already holds the whole red stroke, which shows that
    // Rasterise itself saved the pending strokes.
    const TiffRead first = ReadTiff(File(0));
    ASSERT_TRUE(first.ok);
    EXPECT_TRUE(Reddish(first.At(300, 100)));
    tool->Save();
    const TiffRead erased = ReadTiff(File(0));
    ASSERT_TRUE(erased.ok);
    EXPECT_LT(erased.At(300, 100)[3], 20);
    // Far from the eraser's path at x = 300, so the rest of the stroke has to remain.
    EXPECT_TRUE(Reddish(erased.At(550, 100)));
}

TEST_F(PaintToolTest, WithoutAProjectFileEverySavePointWarnsAndKeepsTheStrokes) {
    // GetChat and FindAnnotatedChat now return null, as for a project that hasn't been saved.
    projects.hasFile = false;
    Stroke(100, 600, 100);
    Release();
    for (int i = 0; i < 2; ++i)
        tool->Save();
    EXPECT_TRUE(tool->Modified());
    EXPECT_TRUE(Reddish(ReadPicture(tool->Canvas()).At(300, 100)));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/annotation"));
    const std::string log = Log();
    size_t count = 0;
    for (size_t at = 0;
         (at = log.find("WARNING: Annotation not found ! (Project not saved?)\n", at)) != std::string::npos;
         ++at)
        ++count;
    // One warning for each of the two saves: the strokes stay pending, so the second save tries
    // again and warns again.
    EXPECT_EQ(count, 2u) << log;
}

TEST_F(PaintToolTest, AnUnwritableTargetRetriesForTenSecondsOfTheClockWithABoxEachTime) {
    BoxCounter boxes;
    std::filesystem::create_directories(File(0)); // a folder of the file's name
    Stroke(100, 600, 100);
    Release();
    // Sleep only moves this clock forward, so the ten seconds pass without real waiting.
    const double start = clock.now;
    tool->Save();
    EXPECT_GE(clock.now - start, 10.0);
    EXPECT_LT(clock.now - start, 10.5);
    // About 100 boxes in ten seconds means a pause of roughly 0.1 s per try. The ranges leave room
    // for rounding, as a sum of many 0.1 steps may fall just short of 10 and need one more try.
    EXPECT_GE(boxes.boxes, 100);
    EXPECT_LE(boxes.boxes, 102);
    EXPECT_TRUE(tool->Modified());
    EXPECT_TRUE(std::filesystem::is_directory(File(0)));
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path() + "/annotation/shot"),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_NE(Log().find("couldn't save drawing\n"), std::string::npos);
}

// A link planted at the annotation's name (another user of the shared folder could plant one) is
// neither written through nor replaced: the save fails as for an unwritable target.
TEST_F(PaintToolTest, ALinkAtTheAnnotationsNameIsRefused) {
    BoxCounter boxes;
    const std::string sentinel = folder.Write("sentinel", "the victim's own bytes");
    std::filesystem::create_directories(std::filesystem::path(File(0)).parent_path());
    std::filesystem::create_symlink(sentinel, File(0));
    Stroke(100, 600, 100);
    Release();
    tool->Save();
    EXPECT_TRUE(tool->Modified());
    EXPECT_GE(boxes.boxes, 1);
    // Both checks are needed: writing through the link would change the sentinel, while renaming a
    // finished file over it would leave the sentinel intact but turn the link into an ordinary
    // file.
    EXPECT_EQ(ReadText(sentinel), "the victim's own bytes");
    EXPECT_TRUE(std::filesystem::is_symlink(File(0)));
    EXPECT_NE(Log().find("couldn't save drawing\n"), std::string::npos);
}

TEST_F(PaintToolTest, AnItemNameThatLeavesTheFolderWritesNothing) {
    // With the backslashes read as separators, annotation/a/../../x climbs out of the annotation
    // folder and ends at x beside it, the first place checked below.
    projects.name = projects.chat.name = "a\\..\\..\\x";
    Stroke(100, 600, 100);
    Release();
    tool->Save();
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/x"));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() + "/annotation"));
    size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 0u);
}

TEST_F(PaintToolTest, AReaderNeverSeesAnIncompleteFileWhileSavesRun) {
    Stroke(100, 600, 100);
    Release();
    // The file has to exist before the reader starts, because a missing file counts as torn.
    tool->Save();
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, torn{0};
    const std::string path = File(0);
    std::thread reader([&] {
        // These handlers are global to libtiff; without them a failed read would print its
        // messages from this thread.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
        while (!done) {
            const TiffRead r = ReadTiff(path);
            ++reads;
            // A file that is briefly absent fails here just like a half-written one, so each save
            // has to replace the old version in a single step.
            if (!r.ok || r.width != 1280) ++torn;
        }
    });
    // The strokes go down from row 150 to row 395 in steps of 5, so every pass has something new
    // to save.
    for (int i = 0; i < 50; ++i) {
        tool->AddStrokePoint({false, 100, float(150 + i * 5), 0.3f, 0});
        tool->AddStrokePoint({false, 600, float(150 + i * 5), 0.3f, 0});
        tool->Rasterise();
        Release();
        tool->Save();
    }
    done = true;
    // Joined before the counters are judged, so that the last read is included.
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(PaintToolTest, AFileOfAnotherUserIsReloadedAndPendingStrokesMergeIntoIt) {
    Stroke(100, 600, 100);
    Release();
    tool->Save();
    ASSERT_TRUE(tool->LoadAnnotation(&engine, &item, 0));
    // Another process writes a newer picture with a stroke of its own (green, row 500).
    {
        // A second tool on the same item plays the other user. The first tool isn't told of its
        // save and can learn of it only from the file.
        Paint_Tool other;
        other.Bind(library.get(), &engine, &item, 0);
        other.SelectColour(1);
        other.AddStrokePoint({false, 100, 500, 0.3f, 0});
        other.AddStrokePoint({false, 600, 500, 0.3f, 0});
        other.Rasterise();
        other.Save();
    }
    // Moves the write time five seconds on, so that the file is plainly newer than the loaded one
    // even when both saves fall within one tick of the file system's clock.
    const auto later = std::filesystem::last_write_time(File(0)) + std::chrono::seconds(5);
    std::filesystem::last_write_time(File(0), later);
    ASSERT_TRUE(tool->LoadAnnotation(&engine, &item, 0));
    EXPECT_TRUE(Greenish(ReadPicture(tool->Layer(0).picture).At(300, 500)));
    // A local stroke (row 300) pending, then saved: both strokes are in the file.
    Stroke(100, 600, 300);
    Release();
    // Makes the file look newer once more while a local stroke is pending, so the save has to
    // combine the two instead of overwriting the green stroke.
    std::filesystem::last_write_time(File(0), later + std::chrono::seconds(5));
    tool->Save();
    const TiffRead file = ReadTiff(File(0));
    ASSERT_TRUE(file.ok);
    EXPECT_TRUE(Greenish(file.At(300, 500)));
    EXPECT_TRUE(Reddish(file.At(300, 300)));
}

TEST_F(PaintToolTest, AHeaderBeyondTheSizeRuleLeavesTheLayerEmpty) {
    std::filesystem::create_directories(folder.Path() + "/annotation/shot");
    TiffLayout layout;
    // At four bytes a pixel this header claims 100000 * 100000 * 4 = 40 billion bytes, though only
    // 64 are supplied; the size has to be refused from the header.
    layout.width = layout.height = 100000;
    layout.samples = 4;
    layout.pixels.assign(64, 0);
    ASSERT_TRUE(WriteTiff(File(0), layout));
    // The entry is added by hand because the file wasn't saved by the tool. LoadAnnotation then
    // returns true for the known frame although the layer stays empty.
    projects.chat.AddAnnotation(0);
    EXPECT_TRUE(tool->LoadAnnotation(&engine, &item, 0));
    EXPECT_EQ(tool->Layer(0).picture, nullptr);
    EXPECT_EQ(tool->Layer(0).entry, nullptr);
    // A frame without an entry empties the layer.
    EXPECT_FALSE(tool->LoadAnnotation(&engine, &item, 3));
}

TEST_F(PaintToolTest, TheBurnInStretchesTheClipThenTheFrameAnnotationOverTheTarget) {
    tool->SelectSlot(1);
    Stroke(0, 1280, 100); // clip layer: red across the top
    Release();
    tool->Save();
    tool->SelectSlot(0);
    tool->SelectColour(2);
    Stroke(0, 1280, 100); // frame layer: blue over it
    Stroke(0, 1280, 600);
    Release();
    tool->Save();
    // Closed so that the burn-in doesn't start from the layers left open by the drawing above.
    tool->Close();

    RenderSystem* system = library->GetRenderSystem();
    TextureDesc desc;
    desc.width = 640;
    desc.height = 360;
    desc.channels = 4;
    desc.bitsPerChannel = 8;
    desc.usage = kTextureUsageOffscreenTarget;
    RenderPicture* target = system->CreateRenderPicture(desc);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(tool->LoadBurnIn(library.get(), &engine, &item, 0));
    ASSERT_TRUE(target->BeginTarget());
    target->texture->Clear(0, 0, 0, 1);
    tool->DrawBurnIn(library.get(), &engine, &item, 0, 0, 640, 360);
    target->EndTarget();
    const TiffRead shot = ReadPicture(target);
    ASSERT_TRUE(shot.ok);
    // The target is half the canvas in both directions: canvas rows 100 and 600 land on 50 and
    // 300, while 150 corresponds to the unpainted row 300.
    const Rgba top = shot.At(320, 50), bottom = shot.At(320, 300), between = shot.At(320, 150);
    EXPECT_GT(top[2], top[0]) << "the frame layer over the clip layer";
    EXPECT_GT(bottom[2], bottom[0] + 20);
    // Nearly black, the colour the target was cleared to, so the empty parts of both layers must
    // not darken or tint the shot.
    EXPECT_LT(between[0] + between[1] + between[2], 10);
    system->ReleaseRenderPicture(target);
}

// A render's burn-in reaches the installed paint tool through the render queue's host.
TEST_F(PaintToolTest, TheRenderQueuesHostBurnsInThroughTheInstalledPaintTool) {
    tool->SelectSlot(0);
    tool->SelectColour(2);
    Stroke(0, 1280, 600); // frame layer: blue across the lower part
    Release();
    tool->Save();
    tool->Close();
    ToolSlot& slot = InstalledReviewTools().Slot(ReviewToolServices::Tool::Paint);
    // The slot is shared beyond this test, so it must be empty before the fixture's tool is put
    // in.
    ASSERT_EQ(slot.instance, nullptr);
    tool->IncRef(); // the slot's reference
    slot.instance = tool;

    RenderSystem* system = library->GetRenderSystem();
    TextureDesc desc;
    desc.width = 640;
    desc.height = 360;
    desc.channels = 4;
    desc.bitsPerChannel = 8;
    desc.usage = kTextureUsageOffscreenTarget;
    RenderPicture* target = system->CreateRenderPicture(desc);
    ASSERT_NE(target, nullptr);
    // The host is given the engine's context, not the engine itself as in the direct calls of the
    // test above.
    RenderHost().LoadBurnIn(library.get(), engine.Context(), &item, 0);
    ASSERT_TRUE(target->BeginTarget());
    target->texture->Clear(0, 0, 0, 1);
    RenderHost().DrawBurnIn(library.get(), engine.Context(), &item, 0, 0, 640, 360);
    target->EndTarget();
    const TiffRead shot = ReadPicture(target);
    ASSERT_TRUE(shot.ok);
    const Rgba top = shot.At(320, 50), bottom = shot.At(320, 300);
    EXPECT_GT(bottom[2], bottom[0] + 20) << "the frame layer burnt in";
    EXPECT_LT(top[0] + top[1] + top[2], 10);
    system->ReleaseRenderPicture(target);
    // Empties the slot and gives up its reference; the fixture's own reference keeps the tool
    // alive for TearDown.
    InstalledReviewTools().DeleteTool(ReviewToolServices::Tool::Paint);
}

TEST_F(PaintToolTest, MutatedAnnotationFilesLoadAndDrawWithoutFault) {
    Stroke(100, 600, 100);
    Release();
    tool->Save();
    std::ifstream in(File(0), std::ios::binary);
    const MutationBytes original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Guards against an empty or failed read, which would leave the loop with nothing worth
    // mutating.
    ASSERT_GT(original.size(), 100u);
    MutationLoopOptions options;
    options.name = "annotation files";
    options.count = 100;
    const std::string path = File(0);
    int frame = 0;
    RunMutationLoop(options, {original}, [&](const MutationBytes& mutant) {
        // Each mutant under a frame of its own, so that it is read afresh.
        ++frame;
        char name[32];
        std::snprintf(name, sizeof name, "anno_%04d.tif", frame);
        WriteMutantFile(folder.Path() + "/annotation/shot/" + name, mutant);
        projects.chat.AddAnnotation(frame);
        // The result is ignored, since a mutant may still be a valid picture or may be refused.
        // The test asks only that loading, binding and drawing get through each one.
        tool->LoadAnnotation(&engine, &item, frame);
        tool->Bind(library.get(), &engine, &item, frame);
        tool->DrawBurnIn(library.get(), &engine, &item, 0, 0, 64, 36);
        std::filesystem::remove(folder.Path() + "/annotation/shot/" + name);
    });
}

TEST_F(PaintToolTest, TheOverlaySavesAfterAnIdleSecondAndOnAFrameChangeWhileAnnotationsShow) {
    const float image[4] = {0, 0, 640, 360};
    app.annotationsShown = false;
    Stroke(100, 600, 100);
    Release();
    // Well past the idle second, so only the hidden annotations can be holding the save back.
    clock.now += 5;
    tool->DrawOverlay(nullptr, library.get(), &item, nullptr, 0, image);
    EXPECT_TRUE(tool->Modified()) << "hidden annotations stop the autosave";
    EXPECT_FALSE(std::filesystem::exists(File(0)));

    app.annotationsShown = true;
    clock.now += 0.5;
    tool->DrawOverlay(nullptr, library.get(), &item, nullptr, 0, image);
    EXPECT_FALSE(tool->Modified()) << "saved after a second without strokes";
    EXPECT_TRUE(Reddish(ReadTiff(File(0)).At(300, 100)));

    // Strokes pending on frame 0 go into its file when the overlay shows frame 1.
    Stroke(100, 600, 300);
    Release();
    // The clock hasn't moved since the stroke, so this save comes from the change of frame and not
    // from idling.
    tool->DrawOverlay(nullptr, library.get(), &item, nullptr, 1, image);
    EXPECT_FALSE(tool->Modified());
    EXPECT_EQ(tool->Frame(), 1);
    EXPECT_TRUE(Reddish(ReadTiff(File(0)).At(300, 300)));
    // The pending stroke belonged to frame 0, so merely showing frame 1 must not create a file for
    // it.
    EXPECT_FALSE(std::filesystem::exists(File(1)));
}
