// The cut view's drop strip and progress text on a pane of the main window in the default skin:
// hover by the real X pointer (64 pixels from a button's centre is in, 65 out, the clone button
// never), the strip's fill and the buttons' tints at probe pixels, and the progress text while a
// drop batch is held running.
#include "app/tests/MainWindowFixture.h"
#include "engine/WinView.h"
#include "orvel/DragValue.h"
#include "orvel/Skin.h"
#include "project/ProjectServices.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "views/DropStore.h"
#include "views/PaneViews.h"
#include "views/cut/DropButtons.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

const Rgb kPaneClear = {20, 60, 120};
// The default skin's Desktop colours times 255: the strip, a button, a hovered button (default
// plus hot) and a button whose flag was set (default plus (80, 280, 80), clamped).
const Rgb kStrip = {25, 28, 33};
const Rgb kCold = {140, 145, 158};
const Rgb kHovered = {229, 209, 158};
const Rgb kFlagged = {220, 255, 238};
const Rgb kProgressText = {200, 220, 230};

class DropStripPane : public PaneView {
public:
    void Draw() override {
        SetFullViewport();
        bool drawFlags[5] = {false, cloneOn, false, false, false};
        DrawDropButtons(this, layout, drawFlags, nullptr, true);
        DrawDropProgress(this);
    }
    int32_t layout = 3;
    bool cloneOn = false;
};

class DropButtonsScreenTest : public MainWindowFixture {
public:
    DropButtonsScreenTest() : MainWindowFixture(800, 400) {}

    void SetUp() override {
        previous = std::filesystem::current_path();
        std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path());
        MainWindowFixture::SetUp();
        if (HasFatalFailure()) return;
        testing::internal::CaptureStdout();
        orvel::LoadSkin("default", true);
        const std::string loaded = testing::internal::GetCapturedStdout();
        // The strip's items are all in the default skin (a missing one is reported as it loads).
        EXPECT_EQ(loaded.find("'Desktop."), std::string::npos) << loaded;
        EXPECT_EQ(loaded.find("'DragDrop."), std::string::npos) << loaded;
        DispatchPendingMessages();
        orvel::DragValue::End();
        KeepContents(static_cast<SDL_Window*>(main->GetSdlWindow()));
        target = main->AddWinView("Full", true);
        app.ApplyLayout(main);
        pane = new DropStripPane();
        pane->Init("drops", app.currentEngine);
        pane->SetClearColor(kPaneClear[0], kPaneClear[1], kPaneClear[2]);
        pane->AddToWinView(target);
        pane->Attach(target);
        pane->UpdateLayout();
    }
    void TearDown() override {
        MainWindowFixture::TearDown();
        std::filesystem::current_path(previous);
    }

    void Pass() {
        Pump();
        main->drawnThisPass = 0;
        pane->redraw = true;
        app.DrawWindow(main);
        app.PresentWindow(main);
    }
    Picture Shown() {
        Picture picture;
        picture.width = int(main->clientWidth);
        picture.height = int(main->clientHeight);
        const unsigned long id = XWindowId(static_cast<SDL_Window*>(main->GetSdlWindow()));
        GrabSettled(
            [&] {
                Pass();
                return ShownRgb(id, picture.width, picture.height);
            },
            picture.width, picture.height, picture.rgb, std::chrono::seconds(5));
        return picture;
    }
    // Moves the X pointer to the pane pixel and waits until the pane sees it there.
    bool PointAt(int32_t x, int32_t y) {
        const ViewRect window = pane->mainViewport.GetWindowRect();
        return Ask({"mousemove", "--sync", std::to_string(main->GetScreenX() + window.x + x),
                    std::to_string(main->GetScreenY() + window.y + y)},
                   [&] {
                       const PointI at = pane->ToPaneCoords(pane->GetMousePos());
                       return at.x == x && at.y == y;
                   });
    }
    // The window pixel of a pane pixel.
    Rgb At(const Picture& picture, int32_t x, int32_t y) {
        const ViewRect window = pane->mainViewport.GetWindowRect();
        return picture.At(window.x + x, window.y + y);
    }

    std::filesystem::path previous;
    WinView* target = nullptr;
    DropStripPane* pane = nullptr; // the window releases it with the target
};

// A drop batch held running on a thread of its own: the source hands out `files` names (none
// of them a folder), then waits for Release before it says the queue is empty.
class HeldBatch : public DropSource {
public:
    explicit HeldBatch(int files) : left(files) {}
    char* TakeDroppedFile() override {
        if (left > 0) return strdup(("/held/frame." + std::to_string(left--) + ".png").c_str());
        std::unique_lock lock(mutex);
        waiting = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
        return nullptr;
    }
    void GetDropPoint(float& x, float& y) override { x = y = 0; }
    bool CtrlOnly() override { return false; }
    void WaitUntilHeld() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return waiting; });
    }
    void Release() {
        std::scoped_lock lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    int left;
    std::mutex mutex;
    std::condition_variable changed;
    bool waiting = false, released = false;
};

} // namespace

TEST_F(DropButtonsScreenTest, HoverFollowsTheRealPointerAndTintsTheButton) {
    ASSERT_TRUE(ShowWithFocus(main));
    const ViewRect content = pane->mainViewport.GetContentRect();
    const int32_t w = content.width, h = content.height;
    ASSERT_GE(w, 700);
    const int32_t y = h - 30;
    struct {
        int32_t layout, x, y, hovered;
        bool below;
    } cases[] = {
        {3, DropButtonX(0, w) - 64, y + 5, 0, true},  // 64 pixels left of the trash: in
        {3, DropButtonX(0, w) - 65, y + 5, -1, true}, // 65: out
        {3, DropButtonX(0, w) + 64, y + 5, 0, true},  {3, DropButtonX(2, w) + 10, h - 1, 2, true},
        {3, DropButtonX(1, w), y + 5, -1, true}, // the clone switch is never hovered
        {3, DropButtonX(0, w), y, -1, false},    // on the centre line is not below it
        {3, DropButtonX(3, w), y + 5, -1, true}, // three buttons: none on the left
        {5, DropButtonX(3, w), y + 5, 3, true},       {5, DropButtonX(4, w) - 64, y + 5, 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("layout " + std::to_string(c.layout) + " at " + std::to_string(c.x) + ", " +
                     std::to_string(c.y));
        ASSERT_TRUE(PointAt(c.x, c.y));
        bool flags[5] = {};
        bool below = false;
        EXPECT_EQ(DrawDropButtons(pane, c.layout, flags, &below, false), c.hovered);
        EXPECT_EQ(below, c.below);
        for (int32_t b = 0; b < 5; ++b)
            EXPECT_EQ(flags[b], b == c.hovered) << "flag " << b;
    }
    // A set flag stays set when the pointer leaves; the view clears its flags itself.
    bool flags[5] = {true, false, false, false, false};
    EXPECT_EQ(DrawDropButtons(pane, 3, flags, nullptr, false), -1);
    EXPECT_TRUE(flags[0]);

    // Pointer on the trash, the clone switch on: the strip, a hovered, a flagged and a plain
    // button, and the pane above the strip. The probes lie on the pictures' solid parts: the
    // trash's body left of its slots, the clone's top sheet, the drop arrow's shaft.
    ASSERT_TRUE(PointAt(DropButtonX(0, w) + 30, y + 8));
    pane->cloneOn = true;
    const Picture shown = Shown();
    WritePng("drop_strip.png", shown.rgb, shown.width, shown.height);
    struct {
        int32_t x, y;
        Rgb colour;
        const char* what;
    } probes[] = {
        {w / 2 - 20, h - 3, kStrip, "strip"},
        {DropButtonX(0, w) - 5, y + 10, kHovered, "hovered trash"},
        {DropButtonX(1, w) - 8, y + 10 - 12 + 3, kFlagged, "clone switch on"},
        {DropButtonX(2, w), y + 10 - 12 + 4, kCold, "drop button"},
        {w / 2, y - 10, kPaneClear, "above the strip"},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(Near(At(shown, p.x, p.y), p.colour)) << p.what << ": " << Text(At(shown, p.x, p.y));
}

TEST_F(DropButtonsScreenTest, ProgressTextShowsWhileABatchRuns) {
    const ViewRect content = pane->mainViewport.GetContentRect();
    const int32_t left = content.width / 2, base = content.height / 2 + 5;
    // Light pixels of the text's box; exact, the text's colour where a glyph covers a pixel whole.
    int exact = 0;
    auto textPixels = [&](const Picture& picture) {
        int n = 0;
        exact = 0;
        for (int32_t y = base - 30; y < base + 30; ++y)
            for (int32_t x = left - 5; x < std::min(content.width, left + 260); ++x) {
                const Rgb c = At(picture, x, y);
                if (c[0] > 120 && c[1] > 120) ++n;
                if (Near(c, kProgressText)) ++exact;
            }
        return n;
    };
    EXPECT_EQ(textPixels(Shown()), 0) << "no batch";

    // 13 names into a project that may be edited: two dots while the batch is held open.
    struct EditableProject : ProjectServices {
        bool AllowChanges(PlxProject*, bool) override { return true; }
    } editable;
    ProjectServices& installed = Projects();
    SetProjectServices(&editable);
    HeldBatch batch(13);
    testing::internal::CaptureStdout();
    std::thread poll([&] { RunDropBatch(batch); });
    batch.WaitUntilHeld();
    ASSERT_EQ(DropProgressDots(), 2);
    const Picture running = Shown();
    WritePng("drop_progress.png", running.rgb, running.width, running.height);
    batch.Release();
    poll.join();
    SetProjectServices(&installed);
    testing::internal::GetCapturedStdout();
    EXPECT_GT(textPixels(running), 100) << "the text right of the middle";
    EXPECT_GT(exact, 0) << "in its colour";
    // Left of the middle stays clear.
    for (int32_t x = left - 40; x < left - 8; x += 4)
        EXPECT_TRUE(Near(At(running, x, base - 5), kPaneClear)) << x;

    EXPECT_EQ(textPixels(Shown()), 0) << "gone once the batch is over";
    std::vector<std::string> files;
    DropGroups groups;
    TakeDrops(files, groups, nullptr, false); // leave the store empty for the other tests
    EXPECT_EQ(groups.size(), 1u);
}
