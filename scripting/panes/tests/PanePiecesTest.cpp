// The small panes of the application's tool windows on the test display with the default skin:
// the script editor's title bar and its buttons at two window widths, the rename window's OK bar
// and string edit, the popup list, and a rename window read back from the X server and kept as a
// PNG file beside the test's other output.
#include "app/App_Plx.h"
#include "engine/WinView.h"
#include "orvel/Skin.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/WaitFor.h"
#include "scripting/panes/View_Popup.h"
#include "scripting/panes/View_Script.h"
#include "scripting/panes/View_String.h"
#include "scripting/panes/View_Title.h"
#include "scripting/panes/tests/ScriptPaneTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace scriptpane_test;
namespace fs = std::filesystem;

namespace {

testing::Environment* const s_Server = testing::AddGlobalTestEnvironment(new ScriptServerEnvironment);

class PanePiecesTest : public PaneFixture {
protected:
    void SetUp() override {
        PaneFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        output = fs::current_path();
        fs::current_path(fs::read_symlink("/proc/self/exe").parent_path()); // the default skin's folder
        testing::internal::CaptureStdout();
        orvel::LoadSkin("default", true);
        const std::string loading = testing::internal::GetCapturedStdout();
        ASSERT_NE(loading.find("Loading skin 'default'"), std::string::npos) << loading;
    }
    void TearDown() override {
        if (!output.empty()) {
            // The skin's pictures belong to the engine: they go before the teardown closes it.
            orvel::UnloadSkins();
            fs::current_path(output);
        }
        PaneFixture::TearDown();
    }

    // The pointer moved to (x, y) of the window, then, with click, a left press and release; the
    // application's input step runs as each pass runs it. True when a step counted the input as
    // handled.
    bool Pointer(Window* window, int32_t x, int32_t y, bool click) {
        SetHoverWindow(window);
        Post(window, MSG_MOUSEMOVE, 0, PackPoint(x, y));
        if (click) {
            Post(window, MSG_LBUTTONDOWN, 0, PackPoint(x, y));
            Post(window, MSG_LBUTTONUP, 0, PackPoint(x, y));
        }
        bool handled = false;
        do {
            window->GetInput()->ProcessPending();
            if (app.HandleInput(window)) handled = true;
        } while (window->GetInput()->QueueLength() > 0);
        return handled;
    }
    // The kinds of file request asked since the requests were last cleared.
    std::vector<RequesterKind> Asked() {
        std::vector<RequesterKind> kinds;
        for (const RequesterRequest& request : requester.requests)
            kinds.push_back(request.kind);
        return kinds;
    }
    bool Queued(Window* window) {
        return std::find(app.closeQueue.begin(), app.closeQueue.end(), window) != app.closeQueue.end();
    }
    // Resizes the window and runs passes until its panes are laid out for the new size.
    void Resize(Window* window, int32_t width, int32_t height) {
        window->SetRect(50, 50, width, height, false);
        ASSERT_TRUE(PassUntil([&] {
            DispatchPendingMessages();
            return int32_t(window->clientWidth) == width && window->winViews.front()->width == width;
        })) << window->clientWidth;
    }
    View_Title* Title(Window* window, const char* pane) {
        return dynamic_cast<View_Title*>(app.GetPaneView(window, app.FindPane(window, pane)));
    }
    struct Rename {
        Window* window;
        View_String* edit;
        View_StringOK* ok;
    };
    Rename OpenRename() {
        Window* window = app.CreateWindow(WK_Rename, nullptr);
        EXPECT_NE(window, nullptr);
        if (!window) return {};
        Pass();
        return {window,
                dynamic_cast<View_String*>(app.GetPaneView(window, app.FindPane(window, "LeftSingle"))),
                dynamic_cast<View_StringOK*>(app.GetPaneView(window, app.FindPane(window, "RightSingle")))};
    }

    fs::path output;
};

} // namespace

TEST_F(PanePiecesTest, TitleBarButtonsActOnTheEditorWhereverTheWindowsWidthPutsRun) {
    OpenEditor();
    SetScript("titled = 1\n");
    View_Title* title = Title(editorWindow, "TopSingle");
    ASSERT_NE(title, nullptr);
    for (int32_t width : {600, 900}) {
        SCOPED_TRACE(width);
        Resize(editorWindow, width, 400);
        View_Title::Button buttons[View_Title::kButtons];
        title->MeasureButtons(buttons);
        // Each button is hit a few pixels right of where it is drawn, half-way down its text.
        const int32_t y = buttons[0].top + buttons[0].height / 2;
        ASSERT_GT(buttons[0].height, 4);
        uint32_t console = App_Plx::ConsoleLineCount();
        const struct {
            const char* name;
            int32_t x;
            std::function<bool()> acted;
        } cases[] = {
            {"open asks for a file to load", 11,
             [&] { return Asked() == std::vector<RequesterKind>{RequesterKind::Open}; }},
            {"save asks for a file to save to", 101,
             [&] { return Asked() == std::vector<RequesterKind>{RequesterKind::Save}; }},
            {"watch links a watch pane", 191,
             [&] {
                 const bool linked = editor->partner != nullptr;
                 editor->partner->partner = nullptr; // unlinked: the next width links again
                 editor->partner = nullptr;
                 return linked;
             }},
            {"run starts the text", width - 50,
             [&] { return CountPieces(console, "------run script-------") == 1; }},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            requester.requests.clear();
            console = App_Plx::ConsoleLineCount();
            EXPECT_TRUE(Pointer(editorWindow, c.x + 3, y, true));
            EXPECT_TRUE(c.acted());
            ASSERT_TRUE(PassUntil([&] {
                std::scoped_lock hold(editor->debug->lock);
                return !editor->debug->running && !editor->debug->startPending;
            }));
            // Watch opened its window: the editor window gets the pointer back.
            DispatchPendingMessages();
        }
        // Between Watch and Run the bar is empty: a click there is handled and does nothing.
        requester.requests.clear();
        console = App_Plx::ConsoleLineCount();
        EXPECT_TRUE(Pointer(editorWindow, (191 + width - 50) / 2 + 40, y, true));
        EXPECT_TRUE(requester.requests.empty());
        EXPECT_EQ(CountPieces(console, "------run script-------"), 0);
        // Just left of Run's x is not Run.
        EXPECT_TRUE(Pointer(editorWindow, width - 50 - 6, y, true));
        EXPECT_EQ(CountPieces(console, "------run script-------"), 0);
        // Without a click the bar leaves the input to others.
        EXPECT_FALSE(Pointer(editorWindow, 11 + 3, y, false));
        EXPECT_TRUE(requester.requests.empty());
    }
}

TEST_F(PanePiecesTest, TheOkBarsHalvesDecideByThePointerAndNeitherIsHotAtTheHalf) {
    const struct {
        const char* name;
        int32_t offset; // from the half of the bar
        bool okHot, cancelHot, closes, result;
    } cases[] = {
        {"left of the half is OK", -1, true, false, true, true},
        {"exactly at the half is neither", 0, false, false, false, false},
        {"right of the half is Cancel", 1, false, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rename rename = OpenRename(); // each case has a window of its own
        ASSERT_NE(rename.ok, nullptr);
        // The bar keeps the split 100 pixels from the window's right edge.
        Window* window = rename.window;
        EXPECT_EQ(window->splitPositions[0], int32_t(window->clientWidth) - 100);
        WinView* bar = rename.ok->Target();
        EXPECT_EQ(bar->x + bar->width, int32_t(window->clientWidth));
        const int32_t x = bar->x + bar->width / 2 + c.offset, y = bar->y + 10;
        Pointer(window, x, y, false);
        EXPECT_EQ(rename.ok->okHot, c.okHot);
        EXPECT_EQ(rename.ok->cancelHot, c.cancelHot);
        Pointer(window, x, y, true);
        EXPECT_EQ(Queued(window), c.closes);
        EXPECT_EQ(rename.ok->result, c.result);
    }
}

TEST_F(PanePiecesTest, ALineBreakInTheStringEditConfirmsTheRenameWindowOnTheNextInputPass) {
    const struct {
        const char* name;
        std::function<void(EditorControl&)> edit;
        const char* text;
        bool confirms;
    } cases[] = {
        {"pasted name without a break", [](EditorControl& c) { c.DoKey(EditorKey::Paste); }, "name", false},
        {"pasted name with a line feed", [](EditorControl& c) { c.DoKey(EditorKey::Paste); }, "name\n", true},
        {"typed name and Enter",
         [](EditorControl& c) {
             for (char each : std::string("name"))
                 c.TypeCharacter(uint32_t(each));
             c.DoKey(EditorKey::Enter);
         },
         "name\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Rename rename = OpenRename(); // each case has a window of its own
        ASSERT_NE(rename.edit, nullptr);
        EditorControl* control = rename.edit->GetNativeHandle();
        ASSERT_NE(control, nullptr);
        const std::string clip = c.text;
        control->SetClipboard([clip] { return clip; }, [](const std::string&) {});
        c.edit(*control);
        EXPECT_FALSE(Queued(rename.window)); // nothing closes before the pane's input pass
        WinView* left = rename.edit->Target();
        Pointer(rename.window, left->x + 20, left->y + 20, false);
        EXPECT_EQ(rename.edit->GetText(), c.text);
        EXPECT_EQ(Queued(rename.window), c.confirms);
        EXPECT_EQ(rename.ok->result, c.confirms);
    }
}

TEST_F(PanePiecesTest, AClickOnThePopupsSecondRowClosesItWithThatRowHot) {
    Window* window = app.CreateWindow(WK_Popup, "choices");
    ASSERT_NE(window, nullptr);
    auto* popup = dynamic_cast<View_Popup*>(app.GetPaneView(window, app.FindPane(window, "Full")));
    ASSERT_NE(popup, nullptr);
    PopupItem first{"first"}, second{"second"}, third{"third"};
    std::vector<PopupItem*> items = {&first, &second, &third};
    popup->items = &items;
    Pass();
    auto hot = [&] { return std::vector<bool>{first.hot, second.hot, third.hot}; };
    // Rows are 20 pixels apart with a one-pixel gap below each, and reach across the content
    // rectangle's height in x.
    const struct {
        int32_t x, y;
        std::vector<bool> hot;
    } moves[] = {
        {20, 5, {true, false, false}},    {20, 19, {false, false, false}}, {20, 20, {false, true, false}},
        {20, 45, {false, false, true}},   {20, 70, {false, false, false}}, {99, 30, {false, true, false}},
        {100, 30, {false, false, false}},
    };
    for (const auto& m : moves) {
        SCOPED_TRACE(testing::Message() << m.x << ", " << m.y);
        Pointer(window, m.x, m.y, false);
        EXPECT_EQ(hot(), m.hot);
        EXPECT_FALSE(Queued(window));
    }
    EXPECT_TRUE(Pointer(window, 30, 30, true));
    EXPECT_TRUE(Queued(window));
    EXPECT_EQ(hot(), (std::vector<bool>{false, true, false}));
    app.ProcessCloseQueue();
}

TEST_F(PanePiecesTest, ARenameWindowOnTheDisplay) {
    Rename rename = OpenRename();
    ASSERT_NE(rename.edit, nullptr);
    Window* window = rename.window;
    KeepContents(static_cast<SDL_Window*>(window->GetSdlWindow()));
    rename.edit->GetNativeHandle()->Send(SCI_SETTEXT, 0, Text("shot_name"));
    WinView* bar = rename.ok->Target();
    // The pointer over OK: it is drawn hot.
    Pointer(window, bar->x + 20, bar->y + 10, false);
    ASSERT_TRUE(rename.ok->okHot);

    Picture p;
    p.width = int(window->clientWidth);
    p.height = int(window->clientHeight);
    const unsigned long id = XWindowId(static_cast<SDL_Window*>(window->GetSdlWindow()));
    ASSERT_NE(id, 0u);
    // Mapping takes a moment on the display: draw until two read-backs in a row agree.
    std::vector<uint8_t> previous;
    const bool steady = WaitFor(
        [&] {
            DispatchPendingMessages();
            rename.ok->okHot = true;
            window->drawnThisPass = 0;
            app.RequestFullDraw(window);
            app.DrawWindow(window);
            app.PresentWindow(window);
            previous = std::move(p.rgb);
            p.rgb = ShownRgb(id, p.width, p.height);
            return p.rgb.size() == size_t(p.width) * size_t(p.height) * 3 && p.rgb == previous &&
                   Near(p.At(5, 5), Rgb{68, 68, 68});
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(WritePng((output / "pane_rename_window.png").string(), p.rgb, p.width, p.height));
    ASSERT_TRUE(steady) << Text(p.At(5, 5));

    // The string edit: its background 0x444444 over the left pane, its text in 0xDDE0DD.
    WinView* left = rename.edit->Target();
    EXPECT_EQ(left->width, bar->x);
    auto count = [&](int x0, int y0, int x1, int y1, const Rgb& colour) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += Near(p.At(x, y), colour) ? 1 : 0;
        return n;
    };
    EXPECT_TRUE(Near(p.At(left->width - 5, p.height - 5), (Rgb{68, 68, 68})));
    EXPECT_GT(count(0, 0, 120, 20, Rgb{221, 224, 221}), 10);
    // The bar: "OK" hot in white and "Cancel" in grey 155 (the text's brightest pixels) on the
    // window's background.
    auto brightest = [&](int x0, int x1) {
        int most = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = x0; x < x1; ++x)
                most = std::max(most, p.At(x, y)[1]);
        return most;
    };
    const int half = bar->x + bar->width / 2;
    EXPECT_GE(brightest(bar->x, half), 250);
    EXPECT_NEAR(brightest(half, bar->x + bar->width), 155, 3);
    EXPECT_FALSE(Near(p.At(bar->x + 5, p.height - 5), (Rgb{68, 68, 68})));
}
