// Guides: the reader, the placement over a frame, reloading, and the drawing read back from a
// window on the test display over a grey frame (with a golden picture of the safe-area guide).
// Run with PLX_UPDATE_GOLDEN=1 to write the golden picture again.
#include "views/guides/ProjectGuide.h"

#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "RenderDevices/RDevice_OpenGL/SkinName.h"
#include "engine/Engine2D.h"
#include "engine/RenderDevice.h"
#include "engine/WinView.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>

namespace {

// Wraps shape elements into a whole guide text. Another root name makes a text the reader must
// refuse; an empty name leaves out the "Name" attribute altogether, which is how the fallback to
// the file name gets tested.
std::string GuideXml(const std::string& shapes, const std::string& root = "Guide",
                     const std::string& name = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
           (name.empty() ? "" : " Name=\"" + name + "\"") + ">\n<Overlays>\n" + shapes + "</Overlays>\n</" +
           root + ">\n";
}

// Parses and checks the result in one go. It uses EXPECT because the ASSERT macros return without
// a value and so can't stand in a function that returns the shapes.
std::vector<GuideShape> Parse(const std::string& text, bool expected = true) {
    std::vector<GuideShape> shapes;
    std::string name;
    EXPECT_EQ(ParseGuideText(text.c_str(), shapes, name), expected);
    return shapes;
}

// A table of small guides, each with one shape and a check on its fields, or no check where the
// reader must skip the elements. Whole texts that test roots, the first "Overlays" and the shape
// cap follow after the table.
TEST(GuideReader, AttributesKindsAndRootsAsTheFileGivesThem) {
    struct Case {
        const char* name;
        std::string shapes;
        std::function<void(const GuideShape&)> check; // null: no shape expected
    };
    const Case cases[] = {
        {"defaults", "<HLine Y1=\"50%\"/>",
         [](const GuideShape& s) {
             EXPECT_EQ(s.kind, GuideShape::kHLine);
             EXPECT_FLOAT_EQ(s.y[0], 50);
             EXPECT_EQ(s.yUnits[0], '%');
             EXPECT_EQ(s.colour[3], 1.0f);
             EXPECT_FLOAT_EQ(s.fillColour[3], 0.5f);
             EXPECT_EQ(s.pattern, -1);
             EXPECT_EQ(s.blend, 10);
             EXPECT_EQ(s.fillMode, 0);
         }},
        {"all four corners with units",
         "<Line X1=\"5L\" Y1=\"-3.5T\" X2=\"10R\" Y2=\"0C\" X3=\"7\" Y3=\"2B\" X4=\"1C\" Y4=\"9x\"/>",
         [](const GuideShape& s) {
             EXPECT_EQ(s.kind, GuideShape::kLine);
             // X3 is "7" and ends in a digit, so its unit is 0. The length 4 is needed on both
             // sides, or the strings would end at that zero and X4's C would go unchecked.
             EXPECT_EQ(std::string(s.xUnits, 4), std::string("LR\0C", 4));
             // The reader keeps any closing letter, even the x of "9x"; it is the placement that
             // doesn't know it and answers 0.
             EXPECT_EQ(std::string(s.yUnits, 4), "TCBx");
             EXPECT_FLOAT_EQ(s.y[0], -3.5f);
             EXPECT_FLOAT_EQ(s.x[2], 7);
         }},
        {"numbers in exponent form; infinities and NaNs are 0", "<Line X1=\"5e1%\" Y1=\"inf%\" X2=\"nanL\"/>",
         [](const GuideShape& s) {
             EXPECT_FLOAT_EQ(s.x[0], 50);
             EXPECT_FLOAT_EQ(s.y[0], 0);
             EXPECT_FLOAT_EQ(s.x[1], 0);
             // The number is refused but the unit is still read, as it is taken from the last
             // character on its own: "nanL" becomes 0L, the frame's left edge.
             EXPECT_EQ(s.xUnits[1], 'L');
         }},
        {"opaque red", "<VLine Color=\"FF0000\"/>",
         [](const GuideShape& s) {
             // Six digits carry no alpha, so the fourth value is still the default 1.
             EXPECT_EQ((std::array<float, 4>{s.colour[0], s.colour[1], s.colour[2], s.colour[3]}),
                       (std::array<float, 4>{1, 0, 0, 1}));
         }},
        {"red at alpha 128", "<VLine Color=\"FF000080\" FillColor=\"00ff0040\"/>",
         [](const GuideShape& s) {
             // Eight digits give the alpha too: 80 in hex is 128, and 40 in the fill is 64.
             EXPECT_FLOAT_EQ(s.colour[3], 128 / 255.0f);
             EXPECT_FLOAT_EQ(s.fillColour[1], 1);
             EXPECT_FLOAT_EQ(s.fillColour[3], 64 / 255.0f);
         }},
        {"too short and malformed colours keep the defaults", "<VLine Color=\"FFF\" FillColor=\"GG0000\"/>",
         [](const GuideShape& s) {
             // "FFF" has fewer than six digits and "GG" is no hex pair, so both colours stay as
             // the shape was made: white for the line, black for the fill.
             EXPECT_FLOAT_EQ(s.colour[1], 1);
             EXPECT_FLOAT_EQ(s.fillColour[0], 0);
         }},
        {"pattern with and without 0x",
         "<Rectangle Pattern=\"0xF0F0\" BlendMode=\"XOR\" FillMode=\"Outside\"/>",
         [](const GuideShape& s) {
             EXPECT_EQ(s.kind, GuideShape::kRectangle);
             // A pattern that was read has its upper half clear, unlike the default -1. The
             // capitals in "XOR" and "Outside" also show that values are compared without regard
             // to case, while element names are not.
             EXPECT_EQ(s.pattern, 0xF0F0);
             EXPECT_EQ(s.blend, 16);
             EXPECT_EQ(s.fillMode, 2);
         }},
        {"unknown modes leave the defaults",
         "<Rectangle Pattern=\"zz\" BlendMode=\"add\" FillMode=\"both\"/>",
         [](const GuideShape& s) {
             // "zz" has no hex digit to start with, so nothing is stored; a 0 here would mean a
             // line with no lit pixels.
             EXPECT_EQ(s.pattern, -1);
             EXPECT_EQ(s.blend, 10);
             EXPECT_EQ(s.fillMode, 0);
         }},
        {"element names count case", "<hline Y1=\"1%\"/><Circle/>", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<GuideShape> shapes = Parse(GuideXml(c.shapes));
        if (!c.check) {
            EXPECT_TRUE(shapes.empty());
            continue;
        }
        // Must be an ASSERT: the check below reads the first element, which has to exist.
        ASSERT_EQ(shapes.size(), 1u);
        c.check(shapes[0]);
    }

    // Three texts that give no shapes: a root in the wrong case and an unclosed root both fail,
    // while a proper root without "Overlays" succeeds with an empty list.
    EXPECT_TRUE(Parse(GuideXml("<HLine/>", "guide"), false).empty());
    EXPECT_TRUE(Parse("<Guide><HLine/>", false).empty());
    EXPECT_TRUE(Parse("<Guide><Other><HLine/></Other></Guide>").empty());
    // Only the first "Overlays" counts; the root's "Name" is the guide's name.
    std::vector<GuideShape> shapes;
    std::string name;
    ASSERT_TRUE(
        ParseGuideText("<Guide Name=\"Bildrand ÄÖ\"><Overlays><VLine/></Overlays><Overlays><HLine/><HLine/>"
                       "</Overlays></Guide>",
                       shapes, name));
    // One shape proves that the first block alone was read: the second alone would give two, both
    // together three.
    EXPECT_EQ(shapes.size(), 1u);
    EXPECT_EQ(name, "Bildrand ÄÖ");
    // A hostile file cannot make more shapes than the cap.
    std::string many;
    // Five elements more than the cap, so the count can only come out right if reading stops at
    // the cap itself.
    for (size_t i = 0; i < kMaxGuideShapes + 5; ++i)
        many += "<HLine/>";
    EXPECT_EQ(Parse(GuideXml(many)).size(), kMaxGuideShapes);
}

// Each unit is used once across and once down. In the near frame 50% of 200 is 100, and from the
// left edge at 20 that gives 120; 10L is 30, 10R is 210, and 4C is 4 right of the middle at 120,
// so 124.
TEST(GuidePlacement, UnitsMapToWindowPoints) {
    GuideShape shape;
    const float x[4] = {50, 10, 10, 4};
    const char xUnits[4] = {'%', 'L', 'R', 'C'};
    const float y[4] = {50, 0, 10, 3};
    const char yUnits[4] = {'%', 'C', 'B', 'T'};
    std::copy(x, x + 4, shape.x);
    std::copy(xUnits, xUnits + 4, shape.xUnits);
    std::copy(y, y + 4, shape.y);
    std::copy(yUnits, yUnits + 4, shape.yUnits);
    // Two zooms of a 200 x 100 frame: 1 and 2 window pixels a frame pixel.
    const GuideFrame near{20, 10, 220, 110, 1, 1};
    // The same frame at twice the size around the same middle (120, 60). Middle-based points
    // without an offset stay put, while offsets double: 10L is -80 + 20 = -60 and 3T is -40 + 6 =
    // -34.
    const GuideFrame far{-80, -40, 320, 160, 2, 2};
    const GuidePoints a = PlaceGuideShape(shape, near), b = PlaceGuideShape(shape, far);
    EXPECT_EQ((std::array<float, 4>{a.x[0], a.x[1], a.x[2], a.x[3]}),
              (std::array<float, 4>{120, 30, 210, 124}));
    EXPECT_EQ((std::array<float, 4>{a.y[0], a.y[1], a.y[2], a.y[3]}),
              (std::array<float, 4>{60, 60, 100, 13}));
    EXPECT_EQ((std::array<float, 4>{b.x[0], b.x[1], b.x[2], b.x[3]}),
              (std::array<float, 4>{120, -60, 300, 128}));
    EXPECT_EQ((std::array<float, 4>{b.y[0], b.y[1], b.y[2], b.y[3]}),
              (std::array<float, 4>{60, 60, 140, -34}));
    // Without a known unit a coordinate lies at 0, whatever was placed before.
    shape.xUnits[0] = 0;
    // L is a unit across only, so down it counts as unknown.
    shape.yUnits[0] = 'L';
    const GuidePoints c = PlaceGuideShape(shape, near);
    EXPECT_EQ(c.x[0], 0);
    EXPECT_EQ(c.y[0], 0);
}

// Follows one guide through its life: first read, a changed file that nobody asked to reload, the
// requested reload, and a missing file after Clear. Only the first and third may return true.
TEST(GuideLoad, AChangedFileIsReadAgainOnlyOnReloadAndReplacesTheShapes) {
    TempFolder folder;
    const std::string path = folder.Write("safe.xml", GuideXml("<HLine/><VLine/>", "Guide", "Safe area"));
    ProjectGuide guide(nullptr);
    // No reload request is needed here, as a guide without shapes reads its file at once.
    EXPECT_TRUE(guide.Load(path.c_str()));
    EXPECT_EQ(guide.name, "Safe area");
    EXPECT_EQ(guide.shapes.size(), 2u);

    const auto before = std::filesystem::last_write_time(path);
    folder.Write("safe.xml", GuideXml("<Line/>"));
    // The time is moved on by hand, since two writes in quick succession may carry the same time
    // and the file would then not count as newer.
    std::filesystem::last_write_time(path, before + std::chrono::minutes(1));
    EXPECT_FALSE(guide.Load(path.c_str()));
    EXPECT_EQ(guide.shapes.size(), 2u);
    EXPECT_EQ(guide.name, "Safe area"); // not read again: the file's name stays

    guide.reload = 1;
    EXPECT_TRUE(guide.Load(path.c_str()));
    EXPECT_EQ(guide.reload, 0);
    ASSERT_EQ(guide.shapes.size(), 1u);
    EXPECT_EQ(guide.shapes[0].kind, GuideShape::kLine);
    EXPECT_EQ(guide.name, "safe.xml"); // the new file has no "Name"

    guide.Clear();
    EXPECT_TRUE(guide.path.empty() && guide.name.empty() && guide.shapes.empty());
    // After Clear the guide has no shapes, so Load does try the file, gets no text and returns
    // false.
    EXPECT_FALSE(guide.Load((folder / "missing.xml").c_str()));
    EXPECT_TRUE(guide.shapes.empty());
}

// Feeds damaged copies of two valid guides to the parser. There is no right answer for a mutant,
// only two rules: a refused text leaves no shapes, and every shape has one of the four kinds that
// DrawGuide handles.
TEST(GuideReader, MutatedFilesAreReadSafely) {
    auto bytes = [](const std::string& text) { return MutationBytes(text.begin(), text.end()); };
    const std::vector<MutationBytes> fixtures = {
        bytes(GuideXml("<Rectangle X1=\"5%\" Y1=\"5%\" X2=\"95%\" Y2=\"95%\" FillMode=\"outside\" "
                       "FillColor=\"00000080\"/>\n<HLine Y1=\"0C\" Pattern=\"0xF0F0\" BlendMode=\"xor\"/>\n",
                       "Guide", "Safe")),
        bytes(GuideXml(
            "<VLine X1=\"10R\" Color=\"FF000080\"/>\n<Line X1=\"1L\" Y1=\"2T\" X2=\"3C\" Y2=\"4B\"/>\n")),
    };
    MutationLoopOptions options;
    options.name = "guide files";
    options.count = 20000; // parsing one is quick
    RunMutationLoop(options, fixtures, [](const MutationBytes& mutant) {
        // The copy into a string supplies the terminator that the parser's C string needs; a zero
        // byte inside a mutant simply ends the text early.
        const std::string text(mutant.begin(), mutant.end());
        std::vector<GuideShape> shapes;
        std::string name;
        if (!ParseGuideText(text.c_str(), shapes, name)) {
            ASSERT_TRUE(shapes.empty());
        }
        for (const GuideShape& shape : shapes) {
            ASSERT_GE(shape.kind, 1);
            ASSERT_LE(shape.kind, 4);
        }
    });
}

// ---- Drawing ----

constexpr int kWidth = 160, kHeight = 120;
// The frame: 120 x 100 window pixels, one window pixel a frame pixel.
constexpr GuideFrame kFrame{20, 10, 140, 110, 1, 1};
// Halfway between black and white, so a darkened pixel (64), an untouched one (128) and a white
// line (255) stay well apart.
constexpr int kGrey = 128;

using Rgb = std::array<int, 3>;

// Rows follow each other from the top, three bytes a pixel: (80, 60) starts at (60 * 160 + 80) * 3
// = 29040. Nothing is checked here, so the caller must know that the picture has its full size.
Rgb PixelAt(const std::vector<uint8_t>& rgb, int x, int y) {
    const size_t i = (size_t(y) * kWidth + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

// Each channel may differ by a few steps, which leaves room for the rounding of blended colours.
bool Near(Rgb a, Rgb b, int tolerance = 4) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[size_t(i)] - b[size_t(i)]) > tolerance) return false;
    return true;
}

// Stands in for the project services with five slots that a test fills by hand. The project
// argument is ignored, so tests can pass null; a slot may be on and still hold no guide.
class FakeSlots : public ProjectServices {
public:
    ProjectGuide* GuideSlot(PlxProject*, int32_t slot, bool* on) override {
        *on = on_[size_t(slot)];
        return guides[size_t(slot)];
    }
    std::array<ProjectGuide*, 5> guides{};
    std::array<bool, 5> on_{};
};

class GuideDrawTest : public ::testing::Test {
protected:
    // Each step builds on the one before: the engine opens on the device, and the window and its
    // view on the engine. A failed ASSERT leaves the rest undone, which is why TearDown asks
    // whether there is a window.
    void SetUp() override {
        folder = std::make_unique<TempCurrentFolder>();
        SetSkinName("");
        ASSERT_TRUE(device.Open(0, 3));
        ASSERT_TRUE(engine.Open(true, &device));
        CurrentEngine = &engine;
        engine.Context()->AttachWindow(nullptr);
        RDevice_OpenGL::SetWindowPixelFormat();
        window = std::make_unique<Window>(nullptr, &engine);
        ASSERT_TRUE(window->Open("guides", 1100, 880, kWidth, kHeight, false, 1));
        sdl = static_cast<SDL_Window*>(window->GetSdlWindow());
        KeepContents(sdl);
        view = window->AddWinView("guides", true);
        view->SetClearColour(0, 0, 0);
        view->SetRect(0, 0, kWidth, kHeight);
    }
    void TearDown() override {
        // Comes first because the services a test installed are a local of its body and are
        // already gone by now. The rest is taken down in reverse: view and window, then the
        // engine, then the device.
        SetProjectServices(nullptr);
        if (window) {
            window->RemoveWinView(view);
            RDevice_OpenGL::ForgetWindow(sdl);
            window.reset();
        }
        CurrentEngine = nullptr;
        testing::internal::CaptureStdout();
        engine.Close();
        testing::internal::GetCapturedStdout();
        device.Close();
        folder.reset();
    }

    // The window after drawing the grey frame and then `draw`.
    std::vector<uint8_t> Draw(const std::function<void()>& draw) {
        // The drawing has to run between the start and end calls of the view and the context. The
        // grey is painted anew each time, so no case sees the lines of the one before, and the
        // picture is read after Present.
        EXPECT_TRUE(view->RenderStart());
        DrawContext* context = engine.Context();
        context->renderStart();
        engine.SetFillColor(kGrey, kGrey, kGrey, 255);
        engine.FillRect(kFrame.left, kFrame.top, kFrame.right, kFrame.bottom);
        draw();
        context->renderEnd();
        view->RenderEnd();
        window->Present();
        return ShownRgb(sdl, kWidth, kHeight);
    }
    // Parses straight into the guide's list, without a file or Load. The null owner will do, as
    // neither parsing nor drawing looks at it.
    std::vector<uint8_t> DrawShapes(const std::string& shapes) {
        ProjectGuide guide(nullptr);
        std::string name;
        EXPECT_TRUE(ParseGuideText(GuideXml(shapes).c_str(), guide.shapes, name));
        return Draw([&] { DrawGuide(engine, guide, kFrame); });
    }

    std::unique_ptr<TempCurrentFolder> folder;
    RenderDevice device;
    Engine2D engine;
    std::unique_ptr<Window> window;
    SDL_Window* sdl = nullptr;
    WinView* view = nullptr;
};

// Without a "FillColor" the fill is the default, black at half alpha. On the test frame 5% of 120
// is 6 and 5% of 100 is 5, hence the edges at 26 and 15.
const char* const kSafeArea = "<Rectangle X1=\"5%\" Y1=\"5%\" X2=\"95%\" Y2=\"95%\" FillMode=\"outside\"/>";

TEST_F(GuideDrawTest, ShapesAreDrawnOverTheFrame) {
    // The colour dark is the grey under that default fill: half of 128 is 64. A line in red at
    // alpha 128 mixes about half and half in the same way: (255 + 128) / 2 is near 191 for red,
    // and 64 is left of green and blue.
    const Rgb grey{kGrey, kGrey, kGrey}, white{255, 255, 255}, dark{kGrey / 2, kGrey / 2, kGrey / 2};
    // A probe is a window pixel with the colour it should show. Probes sit on a line, right beside
    // it, and in each of the four outside bands; (5, 5) lies off the frame and must stay black, as
    // the bands end at the frame's edges.
    struct Probe {
        int x, y;
        Rgb colour;
    };
    struct Case {
        const char* name;
        std::string shapes;
        std::vector<Probe> probes;
    };
    // The safe area: x 26 to 134, y 15 to 105.
    const Case cases[] = {
        {"safe area darkens outside, keeps inside, outlines in white",
         kSafeArea,
         {{80, 12, dark},
          {80, 108, dark},
          {22, 60, dark},
          {137, 60, dark},
          {80, 60, grey},
          {30, 20, grey},
          {26, 60, white},
          {80, 15, white},
          {5, 5, {0, 0, 0}}}},
        {"inside fill",
         "<Rectangle X1=\"10L\" Y1=\"10T\" X2=\"50L\" Y2=\"50T\" FillMode=\"inside\" "
         "FillColor=\"0000FFFF\"/>",
         {{50, 40, {0, 0, 255}}, {80, 80, grey}, {30, 20, white}}},
        {"HLine at 50%",
         "<HLine Y1=\"50%\"/>",
         {{25, 60, white}, {135, 60, white}, {80, 58, grey}, {80, 62, grey}}},
        {"HLine at 0C is the same row",
         "<HLine Y1=\"0C\"/>",
         {{25, 60, white}, {135, 60, white}, {80, 58, grey}}},
        {"VLine 10 frame pixels from the right",
         "<VLine X1=\"10R\"/>",
         {{130, 20, white}, {130, 100, white}, {128, 60, grey}}},
        {"opaque red", "<VLine X1=\"50%\" Color=\"FF0000\"/>", {{80, 60, {255, 0, 0}}}},
        {"red at alpha 128", "<VLine X1=\"50%\" Color=\"FF000080\"/>", {{80, 60, {191, 64, 64}}}},
        {"too short a colour stays white", "<VLine X1=\"50%\" Color=\"FFF\"/>", {{80, 60, white}}},
        {"unit-less coordinate lies at 0", "<VLine X1=\"50\"/>", {{80, 60, grey}, {0, 60, white}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> frame = DrawShapes(c.shapes);
        // PixelAt indexes without a check, so a short picture has to stop the test here.
        ASSERT_EQ(frame.size(), size_t(kWidth * kHeight * 3));
        for (const Probe& p : c.probes) {
            const Rgb got = PixelAt(frame, p.x, p.y);
            EXPECT_TRUE(Near(got, p.colour))
                << "at (" << p.x << ", " << p.y << ") got " << got[0] << ", " << got[1] << ", " << got[2];
        }
    }
    // The probes test single pixels; comparing the whole picture also catches a change anywhere
    // between them.
    const std::vector<uint8_t> safe = DrawShapes(kSafeArea);
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/safe_area.png", safe, kWidth, kHeight));
}

TEST_F(GuideDrawTest, APatternDashesTheLineAndTheDefaultIsSolid) {
    // Turns 32 pixels of a row into text, # for lit. That is two full turns of a 16-bit pattern,
    // and 200 lies between the grey and the white line.
    auto litAlongRow = [](const std::vector<uint8_t>& frame, int y) {
        std::string lit;
        for (int x = 40; x < 72; ++x)
            lit += PixelAt(frame, x, y)[0] > 200 ? '#' : '.';
        return lit;
    };
    const std::string solid = litAlongRow(DrawShapes("<HLine Y1=\"50%\"/>"), 60);
    EXPECT_EQ(solid, std::string(32, '#'));
    const std::string dashed = litAlongRow(DrawShapes("<HLine Y1=\"50%\" Pattern=\"F0F0\"/>"), 60);
    // Runs of four lit and four dark pixels.
    EXPECT_NE(dashed.find("####...."), std::string::npos) << dashed;
    // Half of the 32 pixels are lit wherever the pattern happens to begin, because the stretch
    // covers whole turns of it.
    EXPECT_EQ(std::count(dashed.begin(), dashed.end(), '#'), 16) << dashed;
    // Stippling is off again after the guide: a plain line drawn next is solid.
    std::string after;
    // Guide and plain line go into one Draw call, so that the line meets the context just as
    // DrawGuide left it. The guide's own line is at 10 + 20 = 30, clear of row 60.
    const std::vector<uint8_t> frame = Draw([&] {
        ProjectGuide guide(nullptr);
        std::string name;
        ParseGuideText(GuideXml("<HLine Y1=\"20%\" Pattern=\"F0F0\"/>").c_str(), guide.shapes, name);
        DrawGuide(engine, guide, kFrame);
        // DrawGuide puts back blend and stipple but not the colour, so the plain line sets its
        // own.
        engine.Context()->SetColor(1, 1, 1, 1);
        engine.Context()->Line(kFrame.left, 60, kFrame.right, 60);
    });
    EXPECT_EQ(litAlongRow(frame, 60), std::string(32, '#'));
}

TEST_F(GuideDrawTest, OnlySwitchedOnSlotsDrawAndARequestedReloadReadsTheNewerFile) {
    FakeSlots slots;
    SetProjectServices(&slots);
    const std::string path = folder->Write("g.xml", GuideXml("<HLine Y1=\"50%\"/>"));
    ProjectGuide shown(nullptr), hidden(nullptr);
    shown.Load(path.c_str());
    hidden.Load(folder->Write("h.xml", GuideXml("<VLine X1=\"50%\"/>")).c_str());
    // Slot 0 is on but empty, slot 1 has a guide but is off, and slot 2 has both; only the last
    // may draw.
    slots.guides = {nullptr, &hidden, &shown, nullptr, nullptr};
    slots.on_ = {true, false, true, false, false};
    std::vector<uint8_t> frame = Draw([&] { DrawGuideSlots(engine, nullptr, kFrame); });
    // (30, 60) lies on the horizontal line alone and (80, 30) on the vertical one alone, so the
    // two pixels tell which guide was drawn.
    EXPECT_TRUE(Near(PixelAt(frame, 30, 60), {255, 255, 255}));
    EXPECT_TRUE(Near(PixelAt(frame, 80, 30), {kGrey, kGrey, kGrey}));

    const auto before = std::filesystem::last_write_time(path);
    folder->Write("g.xml", GuideXml("<VLine X1=\"50%\"/>"));
    std::filesystem::last_write_time(path, before + std::chrono::minutes(1));
    shown.reload = 1;
    frame = Draw([&] { DrawGuideSlots(engine, nullptr, kFrame); });
    EXPECT_EQ(shown.reload, 0);
    // The two pixels have changed places: the vertical line is there and the horizontal one is
    // gone, so the new shapes replaced the old ones instead of joining them.
    EXPECT_TRUE(Near(PixelAt(frame, 30, 60), {kGrey, kGrey, kGrey}));
    EXPECT_TRUE(Near(PixelAt(frame, 80, 30), {255, 255, 255}));
}

} // namespace
