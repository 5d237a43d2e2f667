// The cut view's cards as the program shows them: media dropped into a project whose render engine
// is the application's own (its device and frame cache, the program's order), the sub shown in the
// cut view on a pane of the main window, drawn by the application's window draw and read back from
// the display until the card shows its frame or says that its media is missing.
#include "views/cut/tests/CutViewFixture.h"

#include "app/tests/SkinnedWindowFixture.h"
#include "media/formats/PixelConvert.h"
#include "media/formats/tests/HalfFrameFile.h"
#include "orvel/Skin.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/WaitFor.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kCardShotWidth = 1000, kCardShotHeight = 600;
// The cards' text colour (skin items stay registered for the process: never on the stack).
orvel::SkinColor s_CardText("ThumbItem.TextBrightColor", 1, 1, 1, 1);

// A frame of one colour (8-bit values) as a 10-bit DPX file through the program's writer.
bool WriteDpxFrame(const std::string& path, uint32_t width, uint32_t height, const Rgb& colour) {
    const float rgba[4] = {float(colour[0]) / 255.0f, float(colour[1]) / 255.0f, float(colour[2]) / 255.0f,
                           1.0f};
    uint16_t halves[4];
    FloatsToHalves(rgba, halves, 4);
    std::vector<uint16_t> pixels(size_t(width) * height * 4);
    for (size_t at = 0; at < pixels.size(); at += 4)
        std::copy(std::begin(halves), std::end(halves), pixels.begin() + ptrdiff_t(at));
    return WriteHalfFrameFile(path, pixels.data(), width, height);
}

bool Close(const Rgb& a, const Rgb& b, int tolerance) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

} // namespace

class CutCardScreenTest : public CutViewFixture {
public:
    CutCardScreenTest() : CutViewFixture(kCardShotWidth, kCardShotHeight, true) {}

    void SetUp() override {
        CutViewFixture::SetUp();
        if (HasFatalFailure()) return;
        skin.Load(main);
        if (HasFatalFailure()) return;
        bound = BindGrid();
        cut->UpdateMiconExtents();
    }
    void TearDown() override {
        SetHoverWindow(nullptr);
        if (bound && cut) bound->RemoveView(cut);
        skin.Unload();
        CutViewFixture::TearDown();
    }

    // The sequence folder/<stem>.0001.dpx .. of `frames` frames of one colour (the first written,
    // the others copies of it); the first file's path.
    std::string DpxSequence(const std::string& stem, int frames, uint32_t width, uint32_t height,
                            const Rgb& colour) {
        const std::string folder = temp / stem;
        fs::create_directories(folder);
        char name[64];
        std::snprintf(name, sizeof name, "/%s.%04d.dpx", stem.c_str(), 1);
        const std::string first = folder + name;
        EXPECT_TRUE(WriteDpxFrame(first, width, height, colour)) << first;
        for (int n = 2; n <= frames; ++n) {
            std::snprintf(name, sizeof name, "/%s.%04d.dpx", stem.c_str(), n);
            fs::copy_file(first, folder + name, fs::copy_options::overwrite_existing);
        }
        return first;
    }
    // The media of the file dropped into the project and made the track's next clip.
    Thumb_Item* Clip(const std::string& file) {
        std::vector<Thumb_Item*> items;
        testing::internal::CaptureStdout();
        project->DropFileList({file}, items, 0, false);
        console += testing::internal::GetCapturedStdout();
        EXPECT_EQ(items.size(), 1u) << file;
        if (items.empty()) return nullptr;
        EXPECT_NE(project->ItemInsert(track, items[0], -1, true), nullptr);
        return items[0];
    }
    // One pass of the application's drawing of the main window with the cut view marked, shown.
    void Pass() {
        testing::internal::CaptureStdout();
        Pump();
        main->drawnThisPass = 0;
        cut->redraw = true;
        app.DrawWindow(main);
        app.PresentWindow(main);
        console += testing::internal::GetCapturedStdout();
    }
    Picture Shown() {
        Picture picture;
        picture.width = kCardShotWidth;
        picture.height = kCardShotHeight;
        picture.rgb = ShownRgb(XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow())), picture.width,
                               picture.height);
        return picture;
    }
    // Passes until the picture satisfies `until` (60 s at most, for the frame cache's threads);
    // the last picture.
    Picture PassUntil(const std::function<bool(const Picture&)>& until) {
        Picture shown;
        WaitFor(
            [&] {
                Pass();
                shown = Shown();
                return !shown.rgb.empty() && until(shown);
            },
            std::chrono::seconds(60));
        return shown;
    }
    // The card of the clip's version 0 as the last pass placed it.
    RectI Card(int32_t clip) {
        Thumb_Item* card = cut->GridItem(clip, 0);
        return card ? card->GetRect() : RectI{};
    }
    // Pixels of the card's middle strip within the tolerance of the colour.
    static int CountIn(const Picture& p, const RectI& r, const Rgb& colour, int tolerance) {
        int count = 0;
        for (int y = std::max(r.top, 0); y < std::min(r.bottom, p.height); ++y)
            for (int x = std::max(r.left, 0); x < std::min(r.right, p.width); ++x)
                count += Close(p.At(x, y), colour, tolerance) ? 1 : 0;
        return count;
    }

    TestSkinOnWindow skin;
    WinView* bound = nullptr;
    std::string console;
};

// A 10-bit DPX sequence of the program's size and a PNG sequence, clips of the shown sub: each
// card takes its frame's colour in the fitted band of its picture, black above and below, at the
// card's size in the grid.
TEST_F(CutCardScreenTest, ClipCardsShowTheirFramesInTheFittedBand) {
    struct Case {
        const char* what;
        Rgb colour;
        int32_t width, height;
    } const cases[] = {
        {"dpx", {190, 70, 120}, 2048, 1080},
        {"png", {200, 60, 150}, 64, 36},
    };
    ASSERT_NE(Clip(DpxSequence("plate", 4, 2048, 1080, cases[0].colour)), nullptr);
    {
        std::vector<uint8_t> rgb;
        for (int i = 0; i < 64 * 36; ++i)
            rgb.insert(rgb.end(), {uint8_t(cases[1].colour[0]), uint8_t(cases[1].colour[1]),
                                   uint8_t(cases[1].colour[2])});
        for (const char* name : {"still.0001.png", "still.0002.png"})
            ASSERT_TRUE(WritePng(temp / name, rgb, 64, 36));
        ASSERT_NE(Clip(temp / "still.0001.png"), nullptr);
    }
    Show();
    ShowGridColumns(0.0f, 3.0f);
    Push(INPUT_POINTER, 0, {5, 5}); // off the cards: no hover overlay

    auto middle = [&](const Picture& p, int32_t clip) {
        const RectI card = Card(clip);
        return p.At((card.left + card.right) / 2, (card.top + card.bottom) / 2);
    };
    const Picture shown = PassUntil([&](const Picture& p) {
        return Card(1).right > Card(1).left && Close(middle(p, 0), cases[0].colour, 24) &&
               Close(middle(p, 1), cases[1].colour, 24);
    });
    for (int32_t clip = 0; clip < 2; ++clip) {
        const Case& c = cases[clip];
        const RectI card = Card(clip);
        const int32_t w = card.right - card.left, h = card.bottom - card.top;
        ASSERT_GT(w, 150) << c.what << ": the card at the grid's size";
        const int32_t band = w * c.height / c.width;
        struct Probe {
            int32_t x, y;
            Rgb expected;
        } const probes[] = {
            {card.left + w / 10, card.top + h / 2, c.colour},
            {card.left + w / 2, card.top + h / 2, c.colour},
            {card.right - w / 10, card.top + h / 2, c.colour},
            {card.left + w / 2, card.top + (h - band) / 2 + 4, c.colour},
            {card.left + w / 2, card.bottom - (h - band) / 2 - 4, c.colour},
            {card.left + w / 2, card.top + (h - band) / 4, {0, 0, 0}},
            {card.right - w / 10, card.bottom - (h - band) / 4, {0, 0, 0}},
        };
        for (const Probe& probe : probes)
            EXPECT_TRUE(Close(shown.At(probe.x, probe.y), probe.expected, 24))
                << c.what << " at " << probe.x - card.left << ", " << probe.y - card.top
                << " of the card: " << Text(shown.At(probe.x, probe.y)) << " against "
                << Text(probe.expected);
    }
    if (HasFailure())
        WritePng(fs::current_path() / "cut_cards_shown.png", shown.rgb, shown.width, shown.height);
}

// Media that went after the drop and a frame cut short: each card says "Missing" in its middle (the
// skin's bright text colour) and shows no picture of the frame.
TEST_F(CutCardScreenTest, ACardWhoseMediaIsGoneOrDamagedSaysMissing) {
    const Rgb colour = {180, 60, 180};
    const std::string gone = DpxSequence("gone", 2, 64, 36, colour);
    const std::string damaged = DpxSequence("damaged", 2, 320, 180, colour);
    ASSERT_NE(Clip(gone), nullptr);
    ASSERT_NE(Clip(damaged), nullptr);
    fs::remove_all(fs::path(gone).parent_path());
    fs::resize_file(damaged, fs::file_size(damaged) / 2);
    Show();
    ShowGridColumns(0.0f, 3.0f);
    Push(INPUT_POINTER, 0, {5, 5});

    s_CardText.Resolve();
    const Rgb text = {int(s_CardText.red * 255.0f + 0.5f), int(s_CardText.green * 255.0f + 0.5f),
                      int(s_CardText.blue * 255.0f + 0.5f)};
    // The text's cells around the card's middle ("Missing" is centred 3 pixels below it).
    auto inkAtMiddle = [&](const Picture& p, int32_t clip) {
        const RectI card = Card(clip);
        const int32_t x = (card.left + card.right) / 2, y = (card.top + card.bottom) / 2;
        return CountIn(p, {x - 40, y - 12, x + 40, y + 16}, text, 8);
    };
    const Picture shown = PassUntil([&](const Picture& p) {
        return Card(1).right > Card(1).left && inkAtMiddle(p, 0) > 150 && inkAtMiddle(p, 1) > 150;
    });
    for (int32_t clip = 0; clip < 2; ++clip) {
        Thumb_Item* card = cut->GridItem(clip, 0);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->renderState, 2) << clip;
        EXPECT_GT(inkAtMiddle(shown, clip), 150) << clip << ": the text's cells";
        EXPECT_EQ(CountIn(shown, Card(clip), colour, 24), 0) << clip << ": no picture of the frame";
    }
    if (HasFailure()) {
        WritePng(fs::current_path() / "cut_cards_missing.png", shown.rgb, shown.width, shown.height);
        ADD_FAILURE() << console;
    }
}
