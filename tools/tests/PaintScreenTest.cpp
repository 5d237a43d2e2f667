// The paint tool over a pane of the main window on the test display, with the test skin: its panel
// with the colour swatches as the display shows it, its keys through the window's input queue, and
// nothing at all without the skin's paint pictures.
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "platform/InputState.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/TempFolder.h"
#include "script/util/NativePath.h"
#include "graph/RenderLib.h"
#include "tools/PaintTool.h"
#include "tools/tests/PaintTestSupport.h"
#include "tools/tests/ToolScreenSupport.h"
#include "views/PaneViews.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace tool_screen;

namespace {

// The player's frame: black, since a stored layer holds a stroke's colour times its alpha, and the
// overlay blends that by the alpha again.
const Rgb kFrame = {0, 0, 0};

class PaintPane : public PaneView {
public:
    void Draw() override {
        SetFullViewport();
        if (tool && tool->IsActive()) tool->Draw(this);
    }
    Paint_Tool* tool = nullptr;
};

// A player pane that draws only the annotation overlay over its clear colour (the frame), then
// the tool while it paints, as the player's draw pass orders them.
class OverlayPlayer : public View_Player {
public:
    OverlayPlayer() : View_Player(false) {}
    void Draw() override {
        SetFullViewport();
        if (!tool) return;
        tool->DrawOverlay(this, library, item, nullptr, 0, image);
        if (tool->IsActive()) {
            tool->CopyContentRect(this);
            tool->Draw(this);
        }
    }
    Paint_Tool* tool = nullptr;
    RenderLib* library = nullptr;
    void* item = nullptr;
    float image[4] = {0, 0, 640, 180};
};

} // namespace

class PaintScreenTest : public PaneScreenFixture<PaintPane> {
public:
    // The overlay draws the render library's pictures in the window, as in the program.
    PaintScreenTest() : PaneScreenFixture(kWidth, kHeight, "paint", true) {}

    void SetUp() override {
        PaneScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        tool = new Paint_Tool();
        tool->IncRef();
        pane->tool = tool;
        SetHoverWindow(main);
    }
    void TearDown() override {
        if (player) {
            player->tool = nullptr;
            if (WinView* target = app.FindPane(main, "Player")) target->RemoveView(player);
            player->Shutdown();
            player->DecRef();
        }
        if (tool) {
            tool->Close();
            tool->DecRef();
        }
        if (project) project->DecRef();
        projects.reset();
        clock.reset();
        PaneScreenFixture::TearDown();
    }
    // The application's render library, a project whose annotation folder lies in a temporary
    // folder, and the tool painting on the item's frame 0 (frame layer) with them.
    void OpenOnProject(brelView* on) {
        library = renderLib;
        project = new PlxProject(nullptr, nullptr, nullptr, nullptr);
        project->AnnotationFolder.Set(InternalPath((folder.Path() + "/annotation/").c_str()).c_str(),
                                      project);
        // Installed after the application's own.
        projects = std::make_unique<PaintProjects>();
        clock = std::make_unique<PaintClock>();
        projects->project = project;
        projects->chat.project = project;
        projects->chat.name = "shot";
        tool->Init(on, library, nullptr, 0);
        tool->SelectSlot(0); // the frame layer, whatever the last close left
        app.currentEngine->Context()->renderStart();
        tool->Bind(library, app.currentEngine, &item, 0);
        app.currentEngine->Context()->renderEnd();
    }
    // A player pane over the whole window that draws the overlay of the item with the tool.
    void AddPlayer() {
        WinView* target = main->AddWinView("Player", true);
        target->SetRect(0, 0, kWidth, kHeight);
        app.ApplyLayout(main);
        player = new OverlayPlayer();
        player->Init("player", app.currentEngine);
        player->SetClearColor(kFrame[0], kFrame[1], kFrame[2]);
        player->AddToWinView(target);
        player->Attach(target);
        player->UpdateLayout();
        player->tool = tool;
        player->library = library;
        player->item = &item;
    }
    // A stroke along canvas row y from x0 to x1 in the selected colour, rasterised as a draw pass
    // does; the button's release drops the kept last point.
    void Stroke(float x0, float x1, float y) {
        app.currentEngine->Context()->renderStart();
        for (float x : {x0, x1})
            tool->AddStrokePoint({false, x, y, 0.3f, tool->Slot()});
        tool->Rasterise();
        app.currentEngine->Context()->renderEnd();
        const_cast<std::vector<StrokePoint>&>(tool->Points()).clear();
    }
    // A left click at (x, y) through the window's queue: the tool's input pass, then a draw of
    // the window, whose pass takes the click that the input pass left.
    void Click(int x, int y) {
        PointAt(x, y);
        PushInput(main, INPUT_LEFT, 10, x, y);
        tool->CopyContentRect(pane);
        tool->Process(pane, 0);
        main->drawnThisPass = 0;
        pane->redraw = true;
        testing::internal::CaptureStdout();
        app.DrawWindow(main);
        testing::internal::GetCapturedStdout();
        PushInput(main, INPUT_LEFT, 0, x, y);
        main->ClearInput();
    }
    std::string File(int32_t frame) const {
        char name[32];
        std::snprintf(name, sizeof name, "anno_%04d.tif", frame);
        return folder.Path() + "/annotation/shot/" + name;
    }
    void Open() {
        tool->Init(pane, nullptr, nullptr, 0);
        tool->CopyContentRect(pane);
    }
    // A key press (with Alt when asked) through the window's queue, then the tool's input pass.
    bool Key(uint32_t key, bool alt = false) {
        InputState* input = main->GetInput();
        if (alt) input->PushEvent(main->GetHandle(), VK_MENU, 1, false, 0, 0);
        input->PushEvent(main->GetHandle(), key, 1, false, 0, 0);
        input->PushEvent(main->GetHandle(), key, 0, false, 0, 0);
        if (alt) input->PushEvent(main->GetHandle(), VK_MENU, 0, false, 0, 0);
        input->ProcessPending();
        tool->CopyContentRect(pane);
        const bool used = tool->Process(pane, 0);
        main->ClearInput();
        return used;
    }

    Paint_Tool* tool = nullptr;
    TempFolder folder;
    std::unique_ptr<PaintProjects> projects;
    std::unique_ptr<PaintClock> clock; // the autosave waits for the test
    PlxProject* project = nullptr;
    RenderLib* library = nullptr;
    OverlayPlayer* player = nullptr;
    int item = 0; // the media item stands in by address
};

namespace {

// A stroke's colour over the frame, or the frame itself.
bool Red(const Rgb& p) {
    return p[0] >= p[1] + 15 && p[0] >= p[2] + 15;
}
bool Green(const Rgb& p) {
    return p[1] >= p[0] + 15 && p[1] >= p[2] + 15;
}
bool Blue(const Rgb& p) {
    return p[2] >= p[0] + 15 && p[2] >= p[1] + 15;
}

} // namespace

TEST_F(PaintScreenTest, KeysAsOneTable) {
    const struct {
        const char* what;
        uint32_t key;
        bool consumed;
        int32_t colour; // after the key; the tool starts with colour 1
        bool open;      // still painting after the next pass
    } cases[] = {
        {"1 red", '1', true, 0, true},          {"3 blue", '3', true, 2, true},
        {"Up consumed", VK_UP, true, 1, true},  {"Down consumed", VK_DOWN, true, 1, true},
        {"Left steps", VK_LEFT, true, 1, true}, {"Right steps", VK_RIGHT, true, 1, true},
        {"Q closes", 'Q', true, 1, false},      {"Esc closes", VK_ESCAPE, true, 1, false},
        {"Tab closes", VK_TAB, true, 1, false}, {"Delete without a file", VK_DELETE, true, 1, true},
        {"X nothing", 'X', false, 1, true},
    };
    for (const auto& c : cases) {
        Open();
        tool->SelectColour(1);
        EXPECT_EQ(Key(c.key), c.consumed) << c.what;
        EXPECT_EQ(tool->Colour(), c.colour) << c.what;
        tool->Process(pane, 0);
        EXPECT_EQ(tool->IsActive(), c.open) << c.what;
        tool->Close();
    }
}

TEST_F(PaintScreenTest, DeleteRemovesTheCurrentLayersFileAndCloses) {
    TempFolder folder;
    PaintProjects projects;
    PlxProject* project = new PlxProject(nullptr, nullptr, nullptr, nullptr);
    project->AnnotationFolder.Set(InternalPath((folder.Path() + "/annotation/").c_str()).c_str(), project);
    projects.project = project;
    projects.chat.project = project;
    projects.chat.name = "shot";
    const std::string clipFile = folder.Write("annotation/shot/anno_-001.tif");
    projects.chat.AddAnnotation(-1);
    int item = 0;
    Open();
    tool->Bind(nullptr, nullptr, &item, 0);
    // The frame layer has no file: nothing happens, the tool stays open.
    EXPECT_TRUE(Key(VK_DELETE));
    EXPECT_TRUE(tool->IsActive());
    EXPECT_TRUE(std::filesystem::exists(clipFile));
    // The clip layer's file goes, with its entry, and the tool closes.
    tool->SelectSlot(1);
    EXPECT_TRUE(Key(VK_DELETE));
    EXPECT_FALSE(tool->IsActive());
    EXPECT_FALSE(std::filesystem::exists(clipFile));
    EXPECT_EQ(projects.chat.FindAnnotation(-1), nullptr);
    EXPECT_EQ(Paint_Tool::RememberedSlot(), 1);
    tool->SelectSlot(0);
    Open();
    EXPECT_EQ(tool->Slot(), 1) << "the next opening starts on the remembered layer";
    project->DecRef();
}

TEST_F(PaintScreenTest, ThePanelShowsTheSwatchesAndWithoutThePicturesNothingIsHandled) {
    ASSERT_TRUE(ShowWithFocus(main));
    Open();
    const Picture shot = Shown();
    // The panel at the top centre: 280 x 120 from x = 260, y = 30; the red swatch at (280, 88).
    const RectI panel = tool->Panel();
    EXPECT_EQ(panel.left, kWidth / 2 - 140);
    EXPECT_EQ(panel.top, 30);
    const Rgb red = shot.At(panel.left + 28, panel.top + 66);
    EXPECT_GT(red[0], red[1] + 80) << Text(red);
    const Rgb blue = shot.At(panel.left + 68, panel.top + 66);
    EXPECT_GT(blue[2], blue[0] + 80) << Text(blue);
    EXPECT_TRUE(Close(shot.At(20, 180), kClear)) << Text(shot.At(20, 180));

    // Without the skin's paint pictures no key is taken.
    testing::internal::CaptureStdout();
    orvel::UnloadSkins();
    testing::internal::GetCapturedStdout();
    tool->SelectColour(0);
    EXPECT_FALSE(Key('2'));
    EXPECT_EQ(tool->Colour(), 0);
    EXPECT_FALSE(Key('Q'));
    EXPECT_TRUE(tool->IsActive());
}

TEST_F(PaintScreenTest, APlayerPaneSamplesThePointerOverTheImage) {
    // A player pane over the whole window; the image drawn at (0, 0) to (640, 360) is the canvas.
    WinView* target = main->AddWinView("Player", true);
    target->SetRect(0, 0, kWidth, kHeight);
    auto* player = new View_Player(false);
    player->Init("player", app.currentEngine);
    player->AddToWinView(target);
    player->Attach(target);
    player->UpdateLayout();
    target->RemoveView(player);
    tool->Init(player, nullptr, nullptr, 0);
    const float image[4] = {0, 0, 640, 360};
    tool->DrawOverlay(player, nullptr, nullptr, nullptr, 0, image);
    InputState* input = main->GetInput();
    auto pass = [&] {
        SetHoverWindow(main); // the queries answer for the hover window only
        while (input->QueueLength() != 0)
            input->ProcessPending();
        tool->CopyContentRect(player);
        return tool->Process(player, 0);
    };
    const struct {
        const char* what;
        uint64_t button;
        float x, y;
        bool space;
        float size; // 0: no point
    } cases[] = {
        {"left", INPUT_LEFT, 320, 180, false, 0.3f},
        {"right erases", INPUT_RIGHT, 320, 180, false, 0.7f},
        {"space erases", INPUT_LEFT, 320, 180, true, 0.7f},
        {"inside the panel", INPUT_LEFT, 400, 100, false, 0.0f},
    };
    for (const auto& c : cases) {
        if (c.space) input->PushEvent(main->GetHandle(), VK_SPACE, 1, false, c.x, c.y);
        input->PushEvent(main->GetHandle(), INPUT_POINTER, 0, false, c.x, c.y);
        input->PushEvent(main->GetHandle(), c.button, 10, false, c.x, c.y);
        EXPECT_FALSE(pass()) << c.what;
        if (c.size > 0) {
            ASSERT_EQ(tool->Points().size(), 1u) << c.what;
            const StrokePoint& p = tool->Points().back();
            EXPECT_FLOAT_EQ(p.size, c.size) << c.what;
            EXPECT_EQ(p.erase, c.size > 0.5f) << c.what;
            EXPECT_NEAR(p.x, c.x * 2, 0.01f) << c.what; // 640 pixels over 1280 canvas pixels
            EXPECT_NEAR(p.y, c.y * 2, 0.01f) << c.what;
        } else {
            EXPECT_TRUE(tool->Points().empty()) << c.what;
        }
        input->PushEvent(main->GetHandle(), c.button, 0, false, c.x, c.y);
        if (c.space) input->PushEvent(main->GetHandle(), VK_SPACE, 0, false, c.x, c.y);
        pass();
        main->ClearInput();
        tool->Process(player, 1); // the draw pass drops the points once the buttons are up
        EXPECT_TRUE(tool->Points().empty()) << c.what;
    }
    // A pen sample of pressure 0.5 paints at 0.25.
    input->PushEvent(main->GetHandle(), INPUT_POINTER, 0, false, 100, 100);
    input->PushEvent(main->GetHandle(), INPUT_LEFT, 10, false, 100, 200);
    while (input->QueueLength() != 0)
        input->ProcessPending();
    input->penDrivesPointer = true; // as the tablet's packets set it
    input->PushPenSample(main->GetHandle(), 100, 200, false, 0.5f, 1.0f, 0.0f);
    pass();
    input->penDrivesPointer = false;
    ASSERT_FALSE(tool->Points().empty());
    EXPECT_FLOAT_EQ(tool->Points().back().size, 0.25f);
    main->ClearInput();
    tool->Close();
    player->Shutdown();
    player->DecRef();
}

TEST_F(PaintScreenTest, AStoredAnnotationShowsOverTheFrameOfThePlayer) {
    ASSERT_TRUE(ShowWithFocus(main));
    OpenOnProject(pane);
    if (HasFatalFailure()) return;
    AddPlayer();

    // A stroke across the canvas at row 180 (the image's row 45); Q closes the tool, which stores
    // it as frame 0's file.
    Stroke(100, 1180, 180);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Key('Q'));
    EXPECT_TRUE(tool->CloseRequested());
    EXPECT_TRUE(tool->Process(pane, 0));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(tool->IsActive());
    ASSERT_NE(projects->chat.FindAnnotation(0), nullptr) << log;
    ASSERT_TRUE(std::filesystem::exists(File(0)));

    app.annotationsShown = true;
    const Picture shot = ShownWindow(app, main, player);
    // On the stroke (image x 50 to 590 at row 45): red over the frame; beside it the frame.
    for (int x : {100, 320, 560}) {
        const Rgb p = shot.At(x, 45);
        EXPECT_TRUE(Red(p)) << x << ": " << Text(p);
    }
    for (const auto& [x, y] : {std::pair{320, 120}, std::pair{20, 45}, std::pair{700, 45}})
        EXPECT_TRUE(Close(shot.At(x, y), kFrame)) << x << ", " << y << ": " << Text(shot.At(x, y));
}

TEST_F(PaintScreenTest, ClicksOnThePanelsRowsXBoxesAndSwatches) {
    ASSERT_TRUE(ShowWithFocus(main));
    OpenOnProject(pane);
    if (HasFatalFailure()) return;
    // The panel spans x 260 to 540 from y 30: rows' boxes at x 376 to 496, their X boxes at 506 to
    // 529, the frame row at y 80 to 100, the clip row at 110 to 130; colour swatches from (280, 88)
    // and erase swatches from (280, 110), 20 apart.
    Click(304, 92);
    ASSERT_EQ(tool->Panel().left, 260);
    EXPECT_EQ(tool->Colour(), 1) << "the green swatch";
    Click(284, 92);
    EXPECT_EQ(tool->Colour(), 0) << "the red swatch";

    // "Clip annotation" writes the pending strokes into the frame's file first.
    Stroke(100, 600, 200);
    Click(420, 120);
    EXPECT_EQ(tool->Slot(), 1);
    EXPECT_FALSE(tool->Modified());
    EXPECT_TRUE(std::filesystem::exists(File(0)));
    // The clip layer's X without a file does nothing.
    Click(517, 120);
    EXPECT_TRUE(tool->IsActive());
    Click(420, 90);
    EXPECT_EQ(tool->Slot(), 0) << "\"Frame annotation\"";

    // The green erase swatch keys the layer's green strokes into the canvas.
    EXPECT_FALSE(tool->EraseMode());
    Click(304, 114);
    EXPECT_TRUE(tool->EraseMode());
    EXPECT_TRUE(tool->Modified());
    app.currentEngine->Context()->renderStart();
    tool->Save();
    app.currentEngine->Context()->renderEnd();

    // The frame layer's X deletes its file and closes the tool.
    Click(517, 90);
    EXPECT_FALSE(tool->IsActive());
    EXPECT_FALSE(std::filesystem::exists(File(0)));
    EXPECT_EQ(projects->chat.FindAnnotation(0), nullptr);
}

TEST_F(PaintScreenTest, PendingStrokesAddToTheLayerAndAltTwoSubtractsItsGreenOnes) {
    ASSERT_TRUE(ShowWithFocus(main));
    OpenOnProject(pane);
    if (HasFatalFailure()) return;
    AddPlayer();
    // The image (0, 0) to (640, 180) is the canvas at half its width and a quarter of its height;
    // strokes from canvas x 100 to 500 lie left of the panel.
    Stroke(100, 500, 200); // red, shown at row 50
    Picture shot = ShownWindow(app, main, player);
    EXPECT_FALSE(std::filesystem::exists(File(0))) << "still pending";
    EXPECT_TRUE(Red(shot.At(150, 50))) << "added to the layer: " << Text(shot.At(150, 50));
    EXPECT_TRUE(Close(shot.At(150, 90), kFrame)) << Text(shot.At(150, 90));

    tool->SelectColour(1);
    Stroke(100, 500, 500); // green, shown at row 125
    app.currentEngine->Context()->renderStart();
    tool->Save();
    app.currentEngine->Context()->renderEnd();
    shot = ShownWindow(app, main, player);
    EXPECT_TRUE(Red(shot.At(150, 50))) << Text(shot.At(150, 50));
    EXPECT_TRUE(Green(shot.At(150, 125))) << Text(shot.At(150, 125));

    // Alt+2 in the draw pass: the green strokes are subtracted from the layer as shown.
    PushInput(main, VK_MENU, 1, 700, 180);
    PushInput(main, '2', 1, 700, 180);
    shot = ShownWindow(app, main, player);
    PushInput(main, '2', 0, 700, 180);
    PushInput(main, VK_MENU, 0, 700, 180);
    main->ClearInput();
    EXPECT_TRUE(tool->EraseMode());
    EXPECT_TRUE(Red(shot.At(150, 50))) << Text(shot.At(150, 50));
    EXPECT_TRUE(Close(shot.At(150, 125), kFrame)) << "subtracted: " << Text(shot.At(150, 125));

    // Closed with a save, the stored picture keeps the red strokes only.
    EXPECT_TRUE(Key('Q'));
    tool->Process(pane, 0);
    ASSERT_FALSE(tool->IsActive());
    shot = ShownWindow(app, main, player);
    EXPECT_TRUE(Red(shot.At(150, 50))) << Text(shot.At(150, 50));
    EXPECT_TRUE(Close(shot.At(150, 125), kFrame)) << Text(shot.At(150, 125));
}

TEST_F(PaintScreenTest, GSwitchesTheShownLayerAndHiddenAnnotationsOrTwoViewersShowNothing) {
    ASSERT_TRUE(ShowWithFocus(main));
    OpenOnProject(pane);
    if (HasFatalFailure()) return;
    AddPlayer();
    // Red on the frame layer (row 50 on the screen), blue on the clip layer (row 150).
    Stroke(100, 500, 200);
    tool->SelectColour(2);
    app.currentEngine->Context()->renderStart();
    tool->SelectSlot(1);
    app.currentEngine->Context()->renderEnd();
    Stroke(100, 500, 600);
    app.currentEngine->Context()->renderStart();
    tool->SelectSlot(0);
    app.currentEngine->Context()->renderEnd();
    ASSERT_TRUE(std::filesystem::exists(File(-1)));
    Picture shot = ShownWindow(app, main, player);
    EXPECT_TRUE(Red(shot.At(150, 50))) << Text(shot.At(150, 50));
    EXPECT_TRUE(Close(shot.At(150, 150), kFrame)) << "only the current layer: " << Text(shot.At(150, 150));

    // G with strokes pending: they go into the frame's file, and the clip layer is shown.
    tool->SelectColour(1);
    Stroke(100, 500, 400);
    PushInput(main, 'G', 1, 700, 180);
    shot = ShownWindow(app, main, player);
    PushInput(main, 'G', 0, 700, 180);
    main->ClearInput();
    EXPECT_EQ(tool->Slot(), 1);
    EXPECT_FALSE(tool->Modified());
    EXPECT_TRUE(Close(shot.At(150, 50), kFrame)) << "the frame layer hidden: " << Text(shot.At(150, 50));
    EXPECT_TRUE(Blue(shot.At(150, 150))) << Text(shot.At(150, 150));

    // The show-annotations switch off hides them.
    app.annotationsShown = false;
    shot = ShownWindow(app, main, player);
    EXPECT_TRUE(Close(shot.At(150, 150), kFrame)) << Text(shot.At(150, 150));
    app.annotationsShown = true;

    // Two viewers in the player's layout: nothing drawn, and the idle strokes are not saved.
    auto* layouts = new PlayerLayout_Tool(project);
    layouts->IncRef();
    layouts->ActiveLayout()->EnsureViewer(false);
    layouts->ActiveLayout()->ViewerCreate("second");
    ASSERT_EQ(layouts->ActiveLayout()->ViewerCount(), 2);
    projects->layoutTool = layouts;
    const auto written = std::filesystem::last_write_time(File(-1));
    Stroke(100, 500, 650);
    clock->now += 5;
    shot = ShownWindow(app, main, player);
    EXPECT_TRUE(Close(shot.At(150, 150), kFrame)) << Text(shot.At(150, 150));
    EXPECT_TRUE(tool->Modified());
    EXPECT_EQ(std::filesystem::last_write_time(File(-1)), written);
    projects->layoutTool = nullptr;
    layouts->DecRef();
}
