// The script panes in windows of the application on the test display: the editor's debug runs
// through the script host (keys put into the window's input queue, the window's passes run by the
// test as the main loop runs them), breakpoints, stepping, the watch pane's values, loading and
// saving, the console pane and the focus hand-back of a pane made too small.
#include "app/App_Plx.h"
#include "engine/RenderDevice.h"
#include "engine/WinView.h"
#include "platform/InputState.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "platform/WindowServices.h"
#include "platform/dialogs/Requester.h"
#include "script/util/NativePath.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "scripting/panes/DebugState.h"
#include "scripting/panes/ScriptPaneHost.h"
#include "scripting/panes/View_Script.h"
#include "scripting/panes/tests/ScriptPaneTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace scriptpane_test;

namespace {

// Registered during static initialization, so it is in place before the tests run; googletest
// takes ownership of the object.
testing::Environment* const s_Server = testing::AddGlobalTestEnvironment(new ScriptServerEnvironment);

class ScriptPaneTest : public PaneFixture {};

// The function keys' codes are consecutive, so F5 is four after F1 and F11 is ten after it.
constexpr uint32_t VK_F5 = VK_F1 + 4, VK_F9 = VK_F1 + 8, VK_F10 = VK_F1 + 9, VK_F11 = VK_F1 + 10;

} // namespace

// Takes one debug run from its breakpoint to its end, with the watch pane linked before the start
// so that its expressions are evaluated at the stop.
TEST_F(ScriptPaneTest, DebugRunStopsAtABreakpointShowsWatchesAndEnds) {
    OpenEditor();
    OpenWatchWindow();
    SetScript("local a = 1\n"
              "local b = {x = 1, y = 'two'}\n"
              "a = a + 1\n"
              "print('done', a)\n");
    // Caret and marker lines count from 0, so 2 is the script's third line, "a = a + 1".
    Caret(2);
    // The second argument of Key holds the modifiers: 0 for none, 1 for Shift, 2 for Ctrl.
    Key(editorWindow, 0, VK_F9);
    ASSERT_EQ(editor->mainFile->breakpoints.size(), 1u);
    // SCI_MARKERGET returns a bit mask of the line's markers: bit 0 is the breakpoint, bit 1 the
    // current line's arrow.
    EXPECT_TRUE(editor->SendEditor(SCI_MARKERGET, 2) & 1);

    // Ctrl+W links the watch pane, which takes the editor's record.
    Key(editorWindow, 2, 'W');
    ASSERT_EQ(editor->partner, watch);
    EXPECT_EQ(watch->partner, editor);
    EXPECT_EQ(watch->debug, editor->debug);
    // Watch lines and annotations share their index: 0 is "a", 1 is empty, 2 is the table "b" and
    // 3 is the failing expression.
    watch->AppendText("a\n\nb\nnosuch.field");

    // F5 twice before the run's first message: one run.
    const uint32_t before = App_Plx::ConsoleLineCount();
    Key(editorWindow, 0, VK_F5);
    Key(editorWindow, 0, VK_F5);
    EXPECT_EQ(CountPieces(before, "------run script-------"), 1);

    ASSERT_TRUE(PassUntil([&] { return Paused(); }));
    EXPECT_TRUE(editor->readOnly);
    EXPECT_TRUE(editor->SendEditor(SCI_MARKERGET, 2) & 2); // the current line's arrow
    // The values may arrive after the pause itself, so they get a wait of their own.
    ASSERT_TRUE(PassUntil([&] { return !Annotation(0).empty(); }));
    // The stop comes before the line runs, so a is still 1 here and becomes 2 only after the run
    // continues.
    EXPECT_EQ(Annotation(0), "        1");
    EXPECT_EQ(Annotation(1), ""); // the empty line
    const std::string table = Annotation(2);
    EXPECT_NE(table.find('\n'), std::string::npos) << table; // a table over several lines
    EXPECT_NE(table.find("x = 1"), std::string::npos) << table;
    EXPECT_EQ(table.find('\t'), std::string::npos) << table;
    EXPECT_EQ(Annotation(3).rfind("        error: ", 0), 0u) << Annotation(3);
    // The style tells an error from a value: 128 on the failed expression, 129 on the number.
    EXPECT_EQ(AnnotationStyle(3), 128);
    EXPECT_EQ(AnnotationStyle(0), 129);

    // Ctrl+F5 while paused continues the run to its end.
    Key(editorWindow, 2, VK_F5);
    // The end of the run reaches the editor through passes, so the test waits for both the run's
    // state and the pane's writability before it looks at markers and lines.
    ASSERT_TRUE(PassUntil([&] { return !Running() && !editor->readOnly; }));
    EXPECT_FALSE(editor->SendEditor(SCI_MARKERGET, 2) & 2);
    // The per-line table belongs to a run and is empty again once that run is over.
    EXPECT_EQ(editor->mainFile->lineCount, 0);
    EXPECT_EQ(CountPieces(before, "done\t2"), 1);
}

// Covers the state between running and paused: the script is busy, so neither F5 nor Ctrl+F5 has a
// stop to continue from, and neither may start a second run.
TEST_F(ScriptPaneTest, CtrlF5DuringAWorkingDebugRunDoesNothing) {
    OpenEditor();
    // The gate file must not exist yet. The script spins until it can open it, which keeps the run
    // working for as long as the test needs.
    const std::string gate = folder / "gate";
    SetScript("local gate = '" + gate +
              "'\n"
              "while not io.open(gate) do end\n"
              "print('through')\n");
    // The console outlives a single run, so the count taken here limits the later checks to pieces
    // written after this point.
    const uint32_t before = App_Plx::ConsoleLineCount();
    Key(editorWindow, 0, VK_F5);
    ASSERT_TRUE(PassUntil([&] { return Running(); }));
    Key(editorWindow, 2, VK_F5);
    Key(editorWindow, 0, VK_F5);
    Pass();
    EXPECT_EQ(CountPieces(before, "------run script-------"), 1);
    EXPECT_TRUE(Running());
    // The temporary stream closes at the end of this statement, and the file's existence alone
    // ends the script's loop.
    std::ofstream(gate) << "open";
    ASSERT_TRUE(PassUntil([&] { return !Running(); }));
    EXPECT_EQ(CountPieces(before, "through"), 1);
}

TEST_F(ScriptPaneTest, F10StartsAtTheFirstLineAndShiftF11AtTheTopRunsToTheNextBreakpoint) {
    OpenEditor();
    SetScript("local a = 1\n"
              "local function f() return a end\n"
              "a = f()\n"
              "a = a + 1\n"
              "print('end', a)\n");
    Caret(3);
    Key(editorWindow, 0, VK_F9);
    const uint32_t before = App_Plx::ConsoleLineCount();
    Key(editorWindow, 0, VK_F10);
    // With no run active F10 starts one and stops before the first line, although no breakpoint is
    // there.
    ASSERT_TRUE(PassUntil([&] { return Paused() && StoppedLine() == 0; }));
    // F11 steps into the next line.
    Key(editorWindow, 0, VK_F11);
    ASSERT_TRUE(PassUntil([&] { return Paused() && StoppedLine() == 1; }));
    Key(editorWindow, 1, VK_F11);
    ASSERT_TRUE(PassUntil([&] { return Paused() && StoppedLine() == 3; }));
    Key(editorWindow, 0, VK_F5);
    ASSERT_TRUE(PassUntil([&] { return !Running(); }));
    EXPECT_EQ(CountPieces(before, "end\t2"), 1);
    EXPECT_EQ(CountPieces(before, "------run script-------"), 1);
}

// The breakpoint list and the editor's markers can disagree: a load takes the markers away but
// leaves the list. The next start settles it in favour of the markers.
TEST_F(ScriptPaneTest, BreakpointsWhoseMarkersWentWithALoadedFileAreDroppedAtTheNextStart) {
    OpenEditor();
    SetScript("local a = 1\nlocal b = 2\nprint(a + b)\n");
    Caret(1);
    Key(editorWindow, 0, VK_F9);
    const std::string path = folder.Write("other.lua", "local c = 3\nlocal d = 4\nprint('other', c + d)\n");
    editor->LoadFile(path.c_str());
    // The marker is gone with the old text, while the breakpoint's entry is still in mainFile.
    EXPECT_FALSE(editor->SendEditor(SCI_MARKERGET, 1) & 1);
    // F9 on the old line finds nothing to remove and adds a new breakpoint.
    Caret(1);
    Key(editorWindow, 0, VK_F9);
    EXPECT_EQ(editor->mainFile->breakpoints.size(), 2u);
    Key(editorWindow, 0, VK_F5);
    ASSERT_TRUE(PassUntil([&] { return Paused(); }));
    EXPECT_EQ(StoppedLine(), 1);
    // The start dropped the entry without a marker, so two became one.
    EXPECT_EQ(editor->mainFile->breakpoints.size(), 1u);
    // F9 while paused removes it from the running script's table at once.
    Key(editorWindow, 0, VK_F9);
    EXPECT_TRUE(editor->mainFile->breakpoints.empty());
    // The running script's table has a slot for each line, and a null slot means no stop there.
    // Without this the run could stop again at a breakpoint the editor no longer shows.
    EXPECT_EQ(editor->mainFile->lines[1], nullptr);
    Key(editorWindow, 0, VK_F5);
    ASSERT_TRUE(PassUntil([&] { return !Running(); }));
}

// Tries the two ways a load can come to nothing, a cancelled request and a missing file, before
// one that succeeds.
TEST_F(ScriptPaneTest, LoadingChangesNothingUnlessAFileIsReadAndLeavesNothingToUndo) {
    OpenEditor();
    SetScript("keep = 1\n");
    const std::string title = editorWindow->GetTitle();
    // Answers are queued before the key that uses them, one for each request.
    requester.Cancel();
    Key(editorWindow, 2, 'O');
    requester.Answer(folder / "missing.lua");
    Key(editorWindow, 2, 'O');
    // An empty queue proves that both key presses really asked; otherwise the unchanged text below
    // would prove nothing.
    EXPECT_TRUE(requester.answers.empty());
    EXPECT_EQ(editor->GetText(), "keep = 1\n");
    EXPECT_EQ(editorWindow->GetTitle(), title);
    EXPECT_TRUE(editor->scriptPath.empty());

    const std::string path = folder.Write("load.lua", "x = 1\r\ny = 2\r\n");
    requester.Answer(path);
    Key(editorWindow, 2, 'O');
    // The file's CRLF line ends become single line feeds in the editor.
    EXPECT_EQ(editor->GetText(), "x = 1\ny = 2\n");
    EXPECT_EQ(editor->scriptPath, InternalPath(path.c_str()));
    EXPECT_EQ(editorWindow->GetTitle(), editor->scriptPath);
    // Undo right after a load must not bring back "keep = 1" or an empty text.
    editor->GetNativeHandle()->DoKey(EditorKey::Undo);
    EXPECT_EQ(editor->GetText(), "x = 1\ny = 2\n");
    // Every request is the script load requester; the next one starts from the script path.
    requester.Cancel();
    Key(editorWindow, 2, 'O');
    // Four requests: cancelled, missing file, loaded file, and the cancelled one just above.
    ASSERT_EQ(requester.requests.size(), 4u);
    for (const RequesterRequest& request : requester.requests) {
        EXPECT_EQ(request.kind, RequesterKind::Open);
        EXPECT_EQ(request.title, "Load Script");
    }
    EXPECT_EQ(requester.requests.back().name, path);
}

// Runs the cases in order on one editor, so each starts with the path the previous one left. The
// first three must keep first.lua, and the last moves on to saved.lua.
TEST_F(ScriptPaneTest, SavingKeepsPathAndTitleUnlessTheTextWasWritten) {
    OpenEditor();
    const std::string first = folder.Write("first.lua", "a = 1\n");
    editor->LoadFile(first.c_str());
    // The folders in this path do not exist, so opening the file for writing fails.
    const std::string blocked = folder / "no/such/folder/x.lua";
    struct {
        const char* name;
        std::string text;
        std::string answer; // "": cancelled
        bool written;
        bool errorLine;
    } cases[] = {
        {"empty editor", "", folder / "empty.lua", false, false},
        {"write fails", "b = 2\n", blocked, false, true},
        {"cancelled", "b = 2\n", "", false, false},
        {"written", "b = 2\n", folder / "saved.lua", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Copied before the save, since a successful one replaces scriptPath.
        const std::string path = editor->scriptPath;
        editor->ClearText();
        editor->AppendText(c.text.c_str());
        if (c.answer.empty()) {
            requester.Cancel();
        } else {
            requester.Answer(c.answer);
        }
        // The error line of a failed write goes to standard output, so only the save itself is
        // captured.
        testing::internal::CaptureStdout();
        Key(editorWindow, 2, 'S');
        const std::string out = testing::internal::GetCapturedStdout();
        // The answer is used up even for the empty editor: the file is asked for, and then nothing
        // is written.
        EXPECT_TRUE(requester.answers.empty());
        EXPECT_EQ(requester.requests.back().title, "Save Script");
        EXPECT_EQ(out.find("ERROR") != std::string::npos, c.errorLine) << out;
        struct stat info {};
        // A cancelled case has an empty path, for which stat fails, matching its written value of
        // false.
        EXPECT_EQ(stat(c.answer.c_str(), &info) == 0, c.written);
        EXPECT_EQ(editor->scriptPath, c.written ? InternalPath(c.answer.c_str()) : path);
        EXPECT_EQ(std::string(editorWindow->GetTitle()), editor->scriptPath);
    }
    std::ifstream saved(folder / "saved.lua");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "b = 2\n");
    // The first request started from the loaded file.
    EXPECT_EQ(requester.requests.front().name, first);
}

// A writable console holds its text still while pieces go on collecting, and catches up once it is
// read-only again.
TEST_F(ScriptPaneTest, AConsolePaneShowsNewPiecesOnlyWhileReadOnly) {
    Window* log = app.CreateWindow(WK_Log, "console");
    ASSERT_NE(log, nullptr);
    auto* console = dynamic_cast<View_Script*>(app.GetPaneView(log, app.FindPane(log, "Full")));
    ASSERT_NE(console, nullptr);
    EXPECT_TRUE(console->readOnly);
    App_Plx::EchoScript("first piece\n");
    Redraw(console);
    // Kept as the basis for the later comparisons, because the console may already hold pieces
    // from before this test.
    const std::string shown = console->GetText();
    EXPECT_NE(shown.find("first piece\n"), std::string::npos);

    console->SetReadOnly(false);
    App_Plx::EchoScript("second piece\n");
    Redraw(console);
    EXPECT_EQ(console->GetText(), shown);
    console->SetReadOnly(true);
    Redraw(console);
    // The piece echoed while the pane was writable is appended once, after the unchanged earlier
    // text.
    EXPECT_EQ(console->GetText(), shown + "second piece\n");
    // The view follows the end.
    EXPECT_EQ(console->SendEditor(SCI_LINEFROMPOSITION, console->SendEditor(SCI_GETCURRENTPOS)),
              console->SendEditor(SCI_GETLINECOUNT) - 1);
}

// Shrinks the pane in two steps around the limit: 20 pixels keeps the focus, 7 gives it up.
TEST_F(ScriptPaneTest, APaneMadeTooSmallWhileItsControlHasTheFocusHandsTheFocusOn) {
    OpenEditor();
    ASSERT_TRUE(TakeDesktopFocus(editorWindow));
    // Both the desktop's focus and the window's focused control are needed for HasFocus to hold,
    // which is the state the shrinking must undo.
    editorWindow->focusedControl = editor->GetNativeHandle();
    ASSERT_TRUE(editor->GetNativeHandle()->HasFocus());
    WinView* body = app.FindPane(editorWindow, "BottomSingle");
    body->SetRect(body->x, body->y, body->width, 20);
    // The size is judged in the pane's Update, so SetRect alone would not move the focus.
    editor->Update(0);
    EXPECT_EQ(editorWindow->focusedControl, editor->GetNativeHandle()); // 20 pixels is enough
    body->SetRect(body->x, body->y, body->width, 7);
    editor->Update(0);
    EXPECT_EQ(editorWindow->focusedControl, nullptr);
    // The desktop's focus change comes back as window messages, so it is waited for rather than
    // checked at once.
    EXPECT_TRUE(WaitFor([&] {
        DispatchPendingMessages();
        return app.MainWindow()->HasFocus();
    }));
}

// The watch pane borrows the editor's debug record, so it must let go of both record and partner
// when the editor closes first.
TEST_F(ScriptPaneTest, ClosingTheEditorLeavesItsWatchPaneWithoutARecord) {
    OpenEditor();
    OpenWatchWindow();
    editor->OpenWatch();
    ASSERT_EQ(watch->debug, editor->debug);
    app.CloseWindow(editorWindow);
    // CloseWindow is followed by the queue's processing, which completes the close.
    app.ProcessCloseQueue();
    // Cleared so that nothing later goes through the fixture's pointer to a pane whose window has
    // closed.
    editor = nullptr;
    EXPECT_EQ(watch->partner, nullptr);
    EXPECT_EQ(watch->debug, nullptr);
    // Its text is no longer turned into watches.
    watch->AppendText("a");
    // An update with text but no record must cope with the null debug pointer and leave it null.
    watch->Update(0);
    EXPECT_EQ(watch->debug, nullptr);
}

// The opposite order of closing: the watch pane goes while the run is stopped, and the editor
// keeps the record and control of the run.
TEST_F(ScriptPaneTest, ClosingTheWatchWindowDuringAStoppedRunLeavesTheRunAnsweringTheEditor) {
    OpenEditor();
    OpenWatchWindow();
    SetScript("local a = 1\n"
              "a = a + 1\n"
              "a = a + 1\n"
              "print('after', a)\n");
    Caret(1);
    Key(editorWindow, 0, VK_F9);
    Key(editorWindow, 2, 'W');
    ASSERT_EQ(watch->debug, editor->debug);
    const uint32_t before = App_Plx::ConsoleLineCount();
    Key(editorWindow, 0, VK_F5);
    ASSERT_TRUE(PassUntil([&] { return Paused() && StoppedLine() == 1; }));

    app.CloseWindow(watchWindow);
    app.ProcessCloseQueue();
    watch = nullptr;
    EXPECT_EQ(editor->partner, nullptr);
    // The run still stops where the editor steps it to, then runs on to its end.
    Key(editorWindow, 0, VK_F10);
    ASSERT_TRUE(PassUntil([&] { return Paused() && StoppedLine() == 2; }));
    EXPECT_EQ(CountPieces(before, "after"), 0);
    Key(editorWindow, 0, VK_F5);
    ASSERT_TRUE(PassUntil([&] { return !Running() && !editor->readOnly; }));
    EXPECT_EQ(CountPieces(before, "after\t3"), 1);
}

// Counts windows to tell reuse from creation, and checks that a watch pane serves one editor at a
// time.
TEST_F(ScriptPaneTest, CtrlWOpensTheWatchWindowOnceAndAnotherEditorTakesItsPaneOver) {
    OpenEditor();
    const size_t windows = app.windows.size();
    Key(editorWindow, 2, 'W');
    ASSERT_EQ(app.windows.size(), windows + 1);
    watchWindow = app.FindWindow(WK_ScriptWatch, "watch");
    ASSERT_NE(watchWindow, nullptr);
    watch = app.FindScriptEditor(watchWindow, nullptr);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(editor->partner, watch);
    EXPECT_EQ(watch->debug, editor->debug);
    Key(editorWindow, 2, 'W');
    // The second Ctrl+W finds the open watch window, so the count stays at one more than at the
    // start.
    EXPECT_EQ(app.windows.size(), windows + 1);

    Window* otherWindow = app.CreateWindow(WK_ScriptEditor, "other");
    ASSERT_NE(otherWindow, nullptr);
    View_Script* other = app.FindScriptEditor(otherWindow, nullptr);
    Pass();
    Key(otherWindow, 2, 'W');
    // The second extra window is the other editor itself; its Ctrl+W opened none.
    EXPECT_EQ(app.windows.size(), windows + 2);
    EXPECT_EQ(watch->partner, other);
    EXPECT_EQ(watch->debug, other->debug);
    // The link is cut on the former editor's side too. Otherwise it would still point to a pane
    // that now shows another editor's record.
    EXPECT_EQ(editor->partner, nullptr);
}
