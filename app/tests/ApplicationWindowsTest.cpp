// The application's top-level windows on the X display: secondary windows of every kind with
// their places and panes, finding and closing windows, the log panes' redraw mark from another
// thread, the view under the mouse, and the desktop opener through a stub program.
#include "app/App_Plx.h"
#include "app/tests/MainWindowFixture.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/RenderDevice.h"
#include "engine/tests/RecordingSink.h"
#include "orvel/Tool.h"
#include "RenderDevices/LowLevel2/tests/TestPathMapHost.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/OpenerRecorder.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "scripting/panes/View_Script.h"
#include "scripting/panes/View_Title.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Drives the application object's window calls on a real display and checks the windows, panes and
// views that result. The fixture supplies app and its 1200 by 800 main window, and most expected
// places follow from that size; the rename window's follows from the usable screen area. Closing
// takes two steps: CloseWindow only queues, and ProcessCloseQueue closes what is queued. The
// ApplicationShellTest cases need no window; they put a recording program in place of the desktop
// opener, which is process-wide state, and reset it at their end.
class ApplicationWindowsTest : public MainWindowFixture {
protected:
    ApplicationWindowsTest() : MainWindowFixture(1200, 800) {}

    void SetUp() override {
        MainWindowFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the windows are used.
        if (HasFatalFailure()) return;
        DispatchPendingMessages();
        RectI usable{}, all{};
        ASSERT_TRUE(GetScreenRects(usable, all));
        Dw = usable.right - usable.left;
        Dh = usable.bottom - usable.top;
    }
    // Size of the usable screen area, not of the whole screen; both stay 0 until SetUp has run.
    int Dw = 0, Dh = 0;
};

// Position on the screen together with the size of the client area.
struct Placed {
    int x, y, w, h;
};

Placed PlaceOf(Window* window) {
    return {window->GetScreenX(), window->GetScreenY(), int(window->clientWidth), int(window->clientHeight)};
}

// As a vector, all four numbers are compared and printed by one EXPECT_EQ, in the order x, y,
// width, height.
std::vector<int> Values(const Placed& p) {
    return {p.x, p.y, p.w, p.h};
}

// Keeps the order of winViews, so comparing the result checks the order of the panes as well as
// their names.
std::vector<std::string> PaneNames(Window* window) {
    std::vector<std::string> names;
    for (WinView* pane : window->winViews)
        names.emplace_back(pane->name);
    return names;
}

} // namespace

// The windows pile up through this test, so later counts and duplicate checks depend on what was
// created earlier.
TEST_F(ApplicationWindowsTest, MainWindowAndSecondaryWindowsOfEveryKind) {
    EXPECT_EQ(app.MainWindow(), main);
    EXPECT_EQ(MainWindowHandle, main->GetHandle());
    EXPECT_STREQ(main->GetTitle(), "pallex");
    EXPECT_EQ(main->appLayoutMode, 2u);
    EXPECT_EQ(main->splitPositions[0], 1200);
    // The pass's pending-input mark: set on every window, cleared when its input is processed.
    app.FlagAllInput();
    EXPECT_EQ(main->GetInput()->pendingInput, 1);
    app.ProcessAllInput();
    EXPECT_EQ(main->GetInput()->pendingInput, 0);
    EXPECT_EQ(Values(PlaceOf(main)), (std::vector<int>{0, 0, 1200, 800}));
    // Kind 0 finds the main window whatever the name: its title is "pallex", not "anything".
    EXPECT_EQ(app.FindWindow(0, "anything"), main);

    Window* editor = app.CreateWindow(1, "one");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetParent(), main);
    // Half the main window in each direction, 1200 / 2 = 600 and 800 / 2 = 400, starting at its
    // middle column.
    EXPECT_EQ(Values(PlaceOf(editor)), (std::vector<int>{600, 50, 600, 400}));
    EXPECT_EQ(PaneNames(editor), (std::vector<std::string>{"TopSingle", "BottomSingle"}));
    WinView* titlePane = app.FindPane(editor, "TopSingle");
    EXPECT_EQ((std::vector<int>{titlePane->x, titlePane->y, titlePane->width, titlePane->height}),
              (std::vector<int>{0, 0, 600, 26}));
    EXPECT_NE(dynamic_cast<View_Title*>(app.GetPaneView(editor, titlePane)), nullptr);
    EXPECT_EQ(titlePane->clearColourSet, 1);
    WinView* body = app.FindPane(editor, "BottomSingle");
    EXPECT_EQ(body->clearColourSet, 0); // the script pane paints through its editor control
    int32_t count = 0;
    // With a null window the search is not tied to one window: the count becomes 2 once a second
    // editor exists.
    View_Script* script = app.FindScriptEditor(nullptr, &count);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->mode, SPM_Editor);
    EXPECT_EQ(count, 1);

    // A second editor of the same name is made; a second log of the same name is not.
    Window* editor2 = app.CreateWindow(1, "one");
    EXPECT_NE(editor2, nullptr);
    EXPECT_NE(editor2, editor);
    // Of two windows with the same kind and name, the one created first is found.
    EXPECT_EQ(app.FindWindow(1, "one"), editor);
    app.FindScriptEditor(nullptr, &count);
    EXPECT_EQ(count, 2);
    Window* log = app.CreateWindow(2, "out");
    ASSERT_NE(log, nullptr);
    // The lower right quarter of the main window: both the position and the size are (600, 400).
    EXPECT_EQ(Values(PlaceOf(log)), (std::vector<int>{600, 400, 600, 400}));
    EXPECT_EQ(app.CreateWindow(2, "out"), nullptr);

    for (int kind : {0, 3, 4})
        EXPECT_EQ(app.CreateWindow(kind, "x"), nullptr) << kind;
    testing::internal::CaptureStdout();
    EXPECT_EQ(app.CreateWindow(13, "x"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FAILED: creating uniq name for Window\n");

    // CreateWindow takes its jitter from rand(), so drawing twice from the same seed foretells it.
    // Reseeding afterwards restarts the sequence for the window. jx is drawn only because it comes
    // before jy.
    std::srand(7);
    const int jx = WindowJitter();
    const int jy = WindowJitter();
    std::srand(7);
    Window* rename = app.CreateWindow(7, "r", Dw - 100);
    ASSERT_NE(rename, nullptr);
    // A 400 wide window asked for at Dw - 100 would overrun the usable width by 300, so it is
    // moved left to Dw - 400. The vertical place is 2% of the usable height plus the second
    // jitter: for a Dh of 1000 that is 20 + jy.
    EXPECT_EQ(Values(PlaceOf(rename)), (std::vector<int>{Dw - 400, int(Dh * 0.02) + jy, 400, 200}));
    EXPECT_EQ(rename->appLayoutMode, 3u);
    EXPECT_NE(app.FindStringOkView(rename), nullptr);
    // The rename window used up the earlier draws, so the seed is set again to make jy valid for
    // the player.
    std::srand(7);
    Window* player = app.CreateWindow(5, "p", -1, -1, 300, 200);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetScreenY(), jy);
    EXPECT_EQ(player->clientWidth, 300u);
    (void)jx;

    Window* chat = app.CreateWindow(11, "c", 50, 50);
    ASSERT_NE(chat, nullptr);
    // The requested position (50, 50) does not show in the result: the chat window takes the upper
    // left quarter.
    EXPECT_EQ(Values(PlaceOf(chat)), (std::vector<int>{0, 0, 600, 400}));
    EXPECT_EQ(PaneNames(chat),
              (std::vector<std::string>{"Title", "ChatLog", "ChatEntry", "BottomRightSingle"}));
    EXPECT_EQ(app.FindPane(chat, "ChatLog")->height, 335);
    EXPECT_EQ(app.FindPane(chat, "ChatEntry")->height, 40);
    View_Script* entry = nullptr;
    // The log's view is the return value and the entry's comes back through the pointer, so each
    // is checked before entry is used.
    ASSERT_NE(app.FindChatPanes(chat, &entry), nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->wordWrap);

    Window* bug = app.CreateWindow(9, "b");
    ASSERT_NE(bug, nullptr);
    EXPECT_EQ(app.FindPane(bug, "TopSingle")->height, 55);
    auto* summary = dynamic_cast<View_Script*>(app.GetPaneView(bug, app.FindPane(bug, "TopSingle")));
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->GetText(), "<short oneline description of the bug>\n");

    Window* out = app.CreateWindow(6, "o", 20, 30, 320, 240);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(app.FindSdiView(), app.GetPaneView(out, app.FindPane(out, "Full")));
    EXPECT_NE(app.FindPlayerView(out), nullptr);
    // Here a null window finds nothing, unlike FindScriptEditor, where null widens the search.
    EXPECT_EQ(app.FindPlayerView(nullptr), nullptr);
    // The program-out view carries a tool window of its own, which receives its window's input
    // and goes with the window.
    View_SDI* sdi = app.FindSdiView();
    ASSERT_NE(sdi->toolWindow, nullptr);
    auto* outTool = static_cast<orvel_Tool*>(sdi->toolWindow);
    EXPECT_TRUE(outTool->IsActive(sdi));
    EXPECT_EQ(outTool->GetHwnd(), out->GetHandle());
    app.CloseWindow(out);
    app.ProcessCloseQueue();
    // After the close outTool is only compared as an address, never dereferenced, because the tool
    // goes with its window.
    EXPECT_TRUE(std::find(ToolWindowList.begin(), ToolWindowList.end(), outTool) == ToolWindowList.end());

    Window* watch = app.CreateWindow(12, "w");
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(Values(PlaceOf(watch)), (std::vector<int>{0, 50, 600, 400}));
    Window* popup = app.CreateWindow(8, "pop");
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->clientWidth, 200u);

    // Everything goes with the teardown, which may run again.
    app.Teardown();
    EXPECT_TRUE(app.windows.empty());
    EXPECT_EQ(MainWindowHandle, 0u);
    app.Teardown();
}

// Refreshing the windows flushes the device of every engine, not only the current one's.
TEST_F(ApplicationWindowsTest, RefreshFlushesEveryEnginesDevice) {
    // Declared before the engines so that they are destroyed after them: the sinks keep pointers
    // to these vectors.
    std::vector<RecordedOp> first, second;
    Engine2D a, b;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(a.OpenWithSink(false, std::make_unique<RecordingSink>(&first)));
    ASSERT_TRUE(b.OpenWithSink(false, std::make_unique<RecordingSink>(&second)));
    testing::internal::GetCapturedStdout();
    // The application gets plain pointers to local objects, so they must leave the list again
    // before this test ends.
    app.engines.push_back(&a);
    app.engines.push_back(&b);
    // Drops what opening the engines recorded, so that only the operations of the refresh remain.
    first.clear();
    second.clear();
    app.RefreshWindows();
    // Removes just these two by address and leaves the application's own engines in the list. It
    // comes before the checks and the Close calls, so the application no longer reaches engines
    // that are closed or out of scope.
    app.engines.erase(std::remove_if(app.engines.begin(), app.engines.end(),
                                     [&](Engine2D* engine) { return engine == &a || engine == &b; }),
                      app.engines.end());
    // Exactly one recorded operation for each device, seen here as opcode -1.
    EXPECT_EQ(OpcodesOf(first), std::vector<int>{-1});
    EXPECT_EQ(OpcodesOf(second), std::vector<int>{-1});
    testing::internal::CaptureStdout();
    a.Close();
    b.Close();
    testing::internal::GetCapturedStdout();
}

TEST_F(ApplicationWindowsTest, ClosingQueuesChildrenFirstAndClosesEachWindowOnce) {
    // The hook is a plain function pointer, so its lambda cannot capture; a static can be used
    // without capturing. It outlives the test, hence the clear before use.
    static std::vector<std::string> closed;
    closed.clear();
    auto record = +[](Window* window, uint64_t) { closed.emplace_back(window->GetTitle()); };
    Window* editor = app.CreateWindow(1, "e");
    Window* log = app.CreateWindow(2, "l");
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(log, nullptr);
    for (Window* window : {main, editor, log})
        window->closeHook = record;

    app.CloseWindow(log);
    app.CloseWindow(main);
    EXPECT_EQ(app.windows.size(), 3u); // nothing closes at once
    // One entry from closing the log itself, then three from closing main: its two children and
    // main last. The log is therefore queued twice.
    ASSERT_EQ(app.closeQueue.size(), 4u);
    EXPECT_EQ(app.closeQueue[0], log);
    EXPECT_EQ(app.closeQueue[3], main);
    app.ProcessCloseQueue();
    // Four entries give only three closes: the log's second entry does not run its hook again. The
    // hook can still read the title, so it runs while the window exists.
    EXPECT_EQ(closed, (std::vector<std::string>{"Log 'l'", "ScriptEditor 'e'", "pallex"}));
    EXPECT_TRUE(app.windows.empty());
    EXPECT_TRUE(app.closeQueue.empty());
    EXPECT_EQ(app.CreateWindow(1, "e"), nullptr); // no main window
}

TEST_F(ApplicationWindowsTest, LogPanesMarkedFromAnotherThreadOnTheMainThread) {
    Window* log = app.CreateWindow(2, "l");
    Window* editor = app.CreateWindow(1, "e");
    ASSERT_NE(log, nullptr);
    auto* logView = dynamic_cast<View_Script*>(app.GetPaneView(log, app.FindPane(log, "Full")));
    auto* editorView = app.FindScriptEditor(editor, nullptr);
    ASSERT_NE(logView, nullptr);
    ASSERT_NE(editorView, nullptr);
    // Both marks are cleared first, so a mark seen later can only have been set after this point.
    logView->redraw = false;
    editorView->redraw = false;
    std::thread worker([&] { app.MarkLogPanesDirty(); });
    // Joining before the check keeps the flag from being read while the worker runs, and shows
    // that the worker's call alone does not set it.
    worker.join();
    EXPECT_FALSE(logView->redraw); // not marked on the worker
    // The mark arrives only when this thread dispatches its messages, so each try dispatches
    // before it looks.
    EXPECT_TRUE(WaitFor([&] {
        DispatchPendingMessages();
        return logView->redraw;
    }));
    // The editor's view has the same class as the log's, so the choice cannot rest on the view's
    // type alone.
    EXPECT_FALSE(editorView->redraw);
    EXPECT_TRUE(app.WindowNeedsRedraw(log));
}

TEST_F(ApplicationWindowsTest, ViewUnderTheMouseSkipsChatPanes) {
    Window* chat = app.CreateWindow(11, "c");
    ASSERT_NE(chat, nullptr);
    // The hover window and the pointer position are set directly, so the result does not depend on
    // where the real mouse is.
    SetHoverWindow(chat);
    // A reference into the window's own input state: the assignments below are what the search
    // reads.
    InputSlot& pointer = chat->GetInput()->Slot(INPUT_POINTER);
    pointer.x = 20;
    pointer.y = 100; // inside "ChatLog"
    EXPECT_EQ(app.FindViewUnderMouse(chat), nullptr);
    pointer.y = 390; // inside "ChatEntry"
    EXPECT_EQ(app.FindViewUnderMouse(chat), nullptr);
    pointer.y = 10;
    EXPECT_NE(dynamic_cast<View_Title*>(app.FindViewUnderMouse(chat)), nullptr);
    EXPECT_EQ(app.GetHoverAppWindow(), chat);
    // The hover window is set through a free function, outside app, so it is cleared before the
    // chat window goes.
    SetHoverWindow(nullptr);
    EXPECT_EQ(app.GetHoverAppWindow(), nullptr);
}

TEST(ApplicationShellTest, OpenerGetsTheFileOrFolderAsOneArgument) {
    TempFolder folder;
    SetDesktopOpener(WriteOpenerRecorder(folder.Path()).c_str());
    // Blanks and quotes would split or alter the name if it were parsed as a command line; the
    // record must show it whole.
    const std::string file = folder.Path() + "/a file \"quoted\" here.txt";
    std::ofstream(file) << "x";

    Application::ShellExecute("open", nullptr, nullptr, nullptr, 0);
    Application::ShellExecute(nullptr, file.c_str(), nullptr, nullptr, 0);
    Application::ShellExecute("open", file.c_str(), nullptr, nullptr, 0);
    // The recorder writes each argument followed by a "--" line. Taking the record also empties
    // it, so the next check sees only later calls.
    EXPECT_EQ(TakeOpenerRecord(folder.Path()), file + "\n--\n"); // the calls without both texts ran nothing

    Application::ShellExecute("explore", folder.Path().c_str(), nullptr, nullptr, 0);
    EXPECT_EQ(TakeOpenerRecord(folder.Path()), folder.Path() + "\n--\n");

    RevealInExplorer(file.c_str());
    // Revealing a file opens the folder that holds it, not the file.
    EXPECT_EQ(TakeOpenerRecord(folder.Path()), folder.Path() + "\n--\n");
    // This folder is never created; its name still reaches the opener as written.
    const std::string nested = folder.Path() + "/sub dir \"x\"";
    RevealInExplorer((nested + "/clip.mov").c_str());
    EXPECT_EQ(TakeOpenerRecord(folder.Path()), nested + "\n--\n");

    // An executable file is started itself with its parameters split.
    const std::string tool = WriteOpenerRecorder(folder.Path());
    // The recorder stands in for the executable here, so its record shows the split: the quotes
    // join "two three" into one argument and are removed.
    Application::ShellExecute("open", tool.c_str(), "one \"two three\"", nullptr, 0);
    EXPECT_EQ(TakeOpenerRecord(folder.Path()), "one\n--\ntwo three\n--\n");

    testing::internal::CaptureStdout();
    // A verb that is not handled is named on the console.
    Application::ShellExecute("print", file.c_str(), nullptr, nullptr, 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("print"), std::string::npos);
    SetDesktopOpener(nullptr);
}

// Without an active project a path-map prefix is expanded through the application's table, and
// the folder is found as the file layer finds it: backslashes are separators and a name that
// differs in case names the folder that exists.
TEST(ApplicationShellTest, RevealExpandsPrefixesWithoutAProjectAndResolvesTheFolder) {
    TempFolder folder;
    SetDesktopOpener(WriteOpenerRecorder(folder.Path()).c_str());
    std::filesystem::create_directory(folder.Path() + "/sub dir");
    std::ofstream(folder.Path() + "/sub dir/clip.mov") << "x";
    // Builds the backslash form of the folder, so that /tmp/x becomes \tmp\x.
    std::string internal = folder.Path();
    std::replace(internal.begin(), internal.end(), '/', '\\');
    // The application's table while no project is active.
    TestPathMapHost host({{"Shots:", internal + "\\"}});
    // A prefix with the exact spelling, a prefix with different case, and a full path without a
    // prefix; each must open the folder in its spelling on disk.
    const struct {
        std::string path;
        std::string opened;
    } cases[] = {
        {"Shots:sub dir\\clip.mov", folder.Path() + "/sub dir"},
        {"Shots:SUB DIR\\Clip.mov", folder.Path() + "/sub dir"},
        {internal + "\\Sub Dir\\clip.mov", folder.Path() + "/sub dir"},
    };
    for (const auto& c : cases) {
        RevealInExplorer(c.path.c_str());
        EXPECT_EQ(TakeOpenerRecord(folder.Path()), c.opened + "\n--\n") << c.path;
    }
    SetDesktopOpener(nullptr);
}

// Windows that come and go: a window opened after others were closed draws and presents into its
// own drawable, never into one that went with a closed window (SDL may give the new window the
// address of a closed one).
TEST_F(ApplicationWindowsTest, AWindowOpenedAfterOthersClosedDrawsAndPresents) {
    // Does by hand, for one window, the steps of drawing and presenting; drawnThisPass is reset
    // because the test calls DrawWindow several times outside the application's own loop.
    const auto paint = [&](Window* window) {
        DispatchPendingMessages();
        window->drawnThisPass = 0;
        app.RequestFullDraw(window);
        app.DrawWindow(window);
        app.PresentWindow(window);
    };
    const auto corner = [](Window* window) {
        return ShownRgb(static_cast<SDL_Window*>(window->GetSdlWindow()), 4, 4);
    };
    paint(main);
    // What a rename window shows when no window has closed yet.
    Window* rename = app.CreateWindow(WK_Rename, nullptr);
    ASSERT_NE(rename, nullptr);
    paint(rename);
    const std::vector<uint8_t> drawn = corner(rename);
    // 4 by 4 pixels of 3 bytes make 48; a failed grab of another size would make the later
    // comparisons worthless.
    ASSERT_EQ(drawn.size(), 48u);
    // The reference must not be all black, or a window that showed nothing could pass as equal to
    // it.
    EXPECT_NE(drawn, std::vector<uint8_t>(48, 0));
    app.CloseWindow(rename);
    app.ProcessCloseQueue();

    // Each round closes two drawn windows before opening a new one. Whether an address is used
    // again is up to the allocator, so several rounds give it more chances.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Window* first = app.CreateWindow(WK_Popup, "one");
        Window* second = app.CreateWindow(WK_Popup, "two");
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        paint(first);
        paint(second);
        app.CloseWindow(first);
        app.CloseWindow(second);
        app.ProcessCloseQueue();
        rename = app.CreateWindow(WK_Rename, nullptr);
        ASSERT_NE(rename, nullptr);
        paint(rename);
        // The new window must show the same pixels as the reference taken before any window had
        // closed.
        EXPECT_EQ(corner(rename), drawn);
        paint(main);
        app.CloseWindow(rename);
        app.ProcessCloseQueue();
    }
}
