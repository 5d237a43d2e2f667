// The main window's skin and global keys: key hits are set in the main window's input slots as the
// input queue leaves them, the project, review-tool and operation services are recording fakes, and
// the Lua runner records the files it is asked to start.
#include "app/tests/MainWindowFixture.h"
#include "engine/WinView.h"
#include "platform/InputState.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "render/QueueControls.h"
#include "scripting/panes/View_Script.h"
#include "views/ReviewToolServices.h"
#include "views/PaneViews.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Bits for the modifiers argument of Hit, joined with |. Hit reads only these two; the 4 in the
// first case table is Alt, which that test presses itself.
constexpr uint32_t kShift = 1, kCtrl = 2;

// Counts the calls and does nothing else. Assigning a new FakeOps to the fixture's member sets
// both counts to zero while the object keeps its address, so the registration made in SetUp stays
// valid between cases.
struct FakeOps : ProjectOperations {
    void Undo() override { ++undos; }
    void Redo() override { ++redos; }
    int undos = 0, redos = 0;
};

// Rendering is on from the start, and CancelRenders only counts: it does not turn rendering off. A
// test that wants an idle queue must set the flag itself.
struct FakeQueues : QueueControls {
    bool IsRendering() override { return rendering; }
    void CancelRenders() override { ++cancels; }
    bool rendering = true;
    int cancels = 0;
};

struct FakeProjects : ProjectServices {
    PlxProject* ActiveProject() override { return active; }
    // The project is compared by address and never read through, so a test may pass any distinct
    // pointer as the active project.
    QueueControls* QueueControlsOf(PlxProject* project) override {
        return project == active ? queues : nullptr;
    }
    PlxProject* active = nullptr;
    QueueControls* queues = nullptr;
};

struct FakeTools : ReviewToolServices {
    void ContextHelp() override { ++helps; }
    // Answers for the Render tool alone; for every other tool both questions give false, whatever
    // the two flags say.
    bool ToolExists(Tool tool) override { return tool == Tool::Render && panelExists; }
    bool ToolActive(Tool tool) override { return tool == Tool::Render && panelOpen; }
    int helps = 0;
    bool panelExists = false, panelOpen = false;
};

struct StartRecorder : LanguageRunner {
    bool RunString(const char*, bool) override { return true; }
    bool RunFile(const char*, bool) override { return true; }
    void StartString(const char*, bool, DebugState*) override {}
    // Only this entry point records. A script run through RunFile or RunString would succeed
    // without showing up in the started list.
    void StartFile(const char* path, bool, DebugState*) override { started.push_back(path); }
    std::vector<std::string> started;
};

struct EditorStandIn : KeyboardControl {
    bool HandleKeys() override { return false; }
};

class AppGlobalKeysTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so without this check
        // the lines below would go on with a main window that may not exist.
        if (HasFatalFailure()) return;
        // Both the shared input state and the window's own slots are emptied, so that no key or
        // button left from an earlier test counts as a hit here.
        ResetSharedInputState();
        main->GetInput()->Clear();
        SetProjectOperations(&ops);
        SetProjectServices(&projects);
        SetReviewToolServices(&tools);
        runner = new StartRecorder;
        UseRunner(runner);
        projects.queues = &queues;
    }
    // The services are members of this fixture, so they are unregistered before they are
    // destroyed. The focus is cleared as well, because it may point to a control that was local to
    // the test body and is already gone.
    void TearDown() override {
        SetProjectOperations(nullptr);
        SetProjectServices(nullptr);
        SetReviewToolServices(nullptr);
        SetHoverWindow(nullptr);
        main->focusedControl = nullptr;
        MainWindowFixture::TearDown();
        // The shortcut runs' edit records go with the test.
        TruncateUndoHistory(0);
    }

    // The keys hit since the last pass, with the modifiers held now.
    void Hit(std::initializer_list<uint32_t> keys, uint32_t modifiers) {
        // Hits add up: a key from an earlier call stays hit until a handler takes it or the input
        // is cleared. The modifiers, in contrast, are replaced on each call, so passing 0 releases
        // Shift and Ctrl, and Alt is always released.
        InputSlot* slots = main->GetInput()->Slots();
        for (uint32_t key : keys) {
            slots[key].amount = 1;
            slots[key].down = 1;
        }
        slots[VK_SHIFT].down = (modifiers & kShift) != 0;
        slots[VK_CONTROL].down = (modifiers & kCtrl) != 0;
        slots[VK_MENU].down = 0;
    }
    // A handler that takes a key sets its amount back to zero, so a nonzero amount means that the
    // hit is still there for someone else.
    bool StillHit(uint32_t key) { return main->GetInput()->Slot(key).amount != 0; }
    // Closing is deferred: a window asked to close is found in this queue first, so the tests look
    // here and not for a vanished window.
    bool Queued(Window* window) {
        return std::find(app.closeQueue.begin(), app.closeQueue.end(), window) != app.closeQueue.end();
    }
    // The docked chat log and entry of the main window, each with its view (the window owns it).
    void AddChatPanes() {
        // Both panes get the same kind of view in the same mode; only the names tell the log from
        // the entry when FindChatPanes looks for them.
        for (const char* name : {"ChatLog", "ChatEntry"}) {
            WinView* pane = main->AddWinView(name, true);
            auto* view = new View_Script(SPM_Chat);
            view->Init(name, app.currentEngine);
            view->Attach(pane);
            pane->AddView(view);
        }
    }

    FakeOps ops;
    FakeProjects projects;
    FakeTools tools;
    FakeQueues queues;
    StartRecorder* runner = nullptr; // owned by the language record
};

TEST_F(AppGlobalKeysTest, GlobalKeysActInTheirOrderAndSayWhetherToRedraw) {
    const struct Case {
        const char* name;
        std::initializer_list<uint32_t> keys;
        uint32_t modifiers;
        int undos, redos;
        bool redraw;
    } cases[] = {
        {"Ctrl+Z undoes", {'Z'}, kCtrl, 1, 0, true},
        {"Shift+Ctrl+Z redoes", {'Z'}, kShift | kCtrl, 0, 1, true},
        {"Ctrl+Y redoes", {'Y'}, kCtrl, 0, 1, true},
        {"Ctrl+Z and Ctrl+Y: one redo, one undo", {'Z', 'Y'}, kCtrl, 1, 1, true},
        {"Z alone is no key", {'Z'}, 0, 0, 0, false},
        {"Alt is no Ctrl", {'Z'}, 4, 0, 0, false},
    };
    // Counts and input start afresh for each case. Without the Clear, the Z that the "Z alone"
    // case leaves untaken would still be hit in the next one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ops = FakeOps();
        main->GetInput()->Clear();
        Hit(c.keys, c.modifiers);
        // This has to follow Hit, which releases Alt on every call.
        if (c.modifiers & 4) main->GetInput()->Slot(VK_MENU).down = 1;
        EXPECT_EQ(app.HandleGlobalKeys(main), c.redraw);
        EXPECT_EQ(ops.undos, c.undos);
        EXPECT_EQ(ops.redos, c.redos);
    }
}

// A redo made by Shift+Ctrl+Z ends the undo keys for the pass, so redos is 1 and not 2. A plain
// Ctrl+Z does not: in the table above, Z with Y gives one undo and one redo in the same pass.
TEST_F(AppGlobalKeysTest, ShiftCtrlZKeepsCtrlYForTheNextPass) {
    Hit({'Z', 'Y'}, kShift | kCtrl);
    EXPECT_TRUE(app.HandleGlobalKeys(main));
    EXPECT_EQ(ops.redos, 1);
    EXPECT_TRUE(StillHit('Y')); // not tested in this pass: one redo per pass
}

// Several keys hit together all act in one pass. The input is not cleared between the steps, so
// the final check also relies on the first pass having taken H: a leftover hit could toggle the
// key help once more than intended.
TEST_F(AppGlobalKeysTest, OverlayTogglesAndHelp) {
    Hit({'H', VK_F1, VK_F1 + 4}, 0);
    EXPECT_TRUE(app.HandleGlobalKeys(main));
    EXPECT_TRUE(app.keyHelpShown);
    EXPECT_TRUE(app.annotationsShown);
    EXPECT_EQ(tools.helps, 1);
    Hit({'I'}, kCtrl);
    EXPECT_TRUE(app.HandleGlobalKeys(main));
    EXPECT_TRUE(app.cacheStatsShown);
    Hit({'H'}, 0);
    app.HandleGlobalKeys(main);
    EXPECT_FALSE(app.keyHelpShown);
}

TEST_F(AppGlobalKeysTest, ShortcutScriptsTheHighestHitWinsAndCtrlF12BeatsAll) {
    // Index i belongs to the key VK_F1 + i and to the script numbered i + 1. For F7 that is index
    // 6 and "Scripts:short7.lua", the one expected when F3 is hit with it.
    for (int i = 0; i < 12; ++i)
        app.shortcutScripts[i].Set(("Scripts:short" + std::to_string(i + 1) + ".lua").c_str());
    app.shortcutScripts[4].Clear(); // Ctrl+F5 has no script
    const struct Case {
        const char* name;
        std::initializer_list<uint32_t> keys;
        std::vector<std::string> started;
    } cases[] = {
        {"F3 with F7", {VK_F1 + 2, VK_F1 + 6}, {"Scripts:short7.lua"}},
        {"F12 beats F11 and F1", {VK_F1, VK_F1 + 10, VK_F1 + 11}, {"Scripts:short12.lua"}},
        {"F5 has no script", {VK_F1 + 4}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner->started.clear();
        main->GetInput()->Clear();
        Hit(c.keys, kCtrl);
        // A shortcut script alone asks no redraw.
        EXPECT_FALSE(app.HandleGlobalKeys(main));
        EXPECT_EQ(runner->started, c.started);
        // The losing keys are taken too, as is a key without a script; otherwise F3 would start
        // its own script in the pass after F7 won.
        for (uint32_t key : c.keys)
            EXPECT_FALSE(StillHit(key)) << key; // every hit was taken
    }
}

// F4 takes the main window to the whole screen without a frame and back to its place.
TEST_F(AppGlobalKeysTest, F4TogglesTheMainWindowsFullScreen) {
    // The size is kept before the first press, since the second press must bring back exactly
    // these values. The greater-than checks need a screen larger than the fixture's window in both
    // directions.
    const uint32_t width = main->clientWidth, height = main->clientHeight;
    Hit({VK_F1 + 3}, 0);
    EXPECT_TRUE(app.HandleGlobalKeys(main));
    EXPECT_TRUE(main->borderless);
    EXPECT_EQ(main->GetScreenX(), 0);
    EXPECT_EQ(main->GetScreenY(), 0);
    EXPECT_GT(main->clientWidth, width);
    EXPECT_GT(main->clientHeight, height);
    Hit({VK_F1 + 3}, 0);
    EXPECT_TRUE(app.HandleGlobalKeys(main));
    EXPECT_FALSE(main->borderless);
    EXPECT_EQ(main->clientWidth, width);
    EXPECT_EQ(main->clientHeight, height);
}

TEST_F(AppGlobalKeysTest, ShiftFFlushesAndRedraws) {
    Hit({'F'}, kShift);
    EXPECT_TRUE(app.HandleGlobalKeys(main));
    EXPECT_FALSE(StillHit('F'));
}

// Only the chat entry's own editor, focused in the window under the pointer, keeps the keys from
// the global keys: another focused control of that window, or no pointer over it, leaves them on.
TEST_F(AppGlobalKeysTest, TypingInTheChatEntryReachesNoGlobalKey) {
    AddChatPanes();
    View_Script* entry = nullptr;
    View_Script* log = app.FindChatPanes(main, &entry);
    ASSERT_NE(log, nullptr);
    ASSERT_NE(entry, nullptr);
    // The controls are synced before the table below is built, because the table copies the editor
    // pointers. The asserts then make sure that neither is null, which would turn an editor case
    // into the "no control" case.
    entry->SyncControl();
    log->SyncControl();
    ASSERT_NE(entry->GetNativeHandle(), nullptr);
    ASSERT_NE(log->GetNativeHandle(), nullptr);
    EditorStandIn other;
    const struct Case {
        const char* name;
        KeyboardControl* focus;
        bool hovered;
        bool blocked;
    } cases[] = {
        {"the entry's editor", entry->GetNativeHandle(), true, true},
        {"the chat log's editor", log->GetNativeHandle(), true, false},
        {"another control", &other, true, false},
        {"no control", nullptr, true, false},
        {"the entry's editor, pointer elsewhere", entry->GetNativeHandle(), false, false},
    };
    // The block needs both conditions at once. With the entry's editor focused and the pointer
    // over the window, the pass returns false, undos stays 0 and Z stays hit; in each other row
    // the same keys give one undo.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ops = FakeOps();
        main->GetInput()->Clear();
        SetHoverWindow(c.hovered ? main : nullptr);
        main->focusedControl = c.focus;
        Hit({'Z'}, kCtrl);
        EXPECT_EQ(app.HandleGlobalKeys(main), !c.blocked);
        EXPECT_EQ(ops.undos, c.blocked ? 0 : 1);
        EXPECT_EQ(StillHit('Z'), c.blocked); // a blocked key is left to the entry
    }
}

// Everything else Escape could act on is made ready at the same time: an open string entry, the
// docked chat, and a running render whose panel is closed. The checks can then show that the first
// press stops at the key help.
TEST_F(AppGlobalKeysTest, EscapeWithTheKeyHelpOnOnlyClosesIt) {
    Window* entry = app.CreateWindow(WK_Rename, "rename");
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(app.FindStringOkView(nullptr), nullptr);
    app.keyHelpShown = true;
    app.chatPanesShown = true;
    // The address serves only as an identity for the fake project service.
    PlxProject* project = reinterpret_cast<PlxProject*>(&queues);
    projects.active = project;
    tools.panelExists = true;
    Hit({VK_ESCAPE}, 0);
    EXPECT_TRUE(app.HandleSkinKeys(main));
    EXPECT_FALSE(app.keyHelpShown);
    EXPECT_FALSE(Queued(entry));
    EXPECT_TRUE(app.chatPanesShown);
    EXPECT_EQ(queues.cancels, 0);
    // The next Escape cancels the string entry: its window is queued for closing.
    Hit({VK_ESCAPE}, 0);
    EXPECT_TRUE(app.HandleSkinKeys(main));
    EXPECT_TRUE(Queued(entry));
}

TEST_F(AppGlobalKeysTest, EscapeCancelsTheRenderOnlyWhileItsPanelIsClosed) {
    projects.active = reinterpret_cast<PlxProject*>(&queues);
    tools.panelExists = true;
    tools.panelOpen = true;
    Hit({VK_ESCAPE}, 0);
    EXPECT_FALSE(app.HandleSkinKeys(main));
    EXPECT_EQ(queues.cancels, 0);
    EXPECT_TRUE(StillHit(VK_ESCAPE)); // left to the panel
    tools.panelOpen = false;
    // No new Hit is needed here: the Escape refused while the panel was open is still in its slot,
    // and the same hit now cancels the render.
    EXPECT_TRUE(app.HandleSkinKeys(main));
    EXPECT_EQ(queues.cancels, 1);
    // Not rendering: nothing to cancel, and the key stays.
    queues.rendering = false;
    // The cancel above took the key, so it must be hit again before the idle queue can be tried.
    Hit({VK_ESCAPE}, 0);
    EXPECT_FALSE(app.HandleSkinKeys(main));
    EXPECT_EQ(queues.cancels, 1);
}

TEST_F(AppGlobalKeysTest, ShiftEscapeReloadsTheSkin) {
    Hit({VK_ESCAPE}, kShift);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(app.HandleSkinKeys(main));
    const std::string printed = testing::internal::GetCapturedStdout();
    // rfind with position 0 matches only at the very start, so this is a prefix test: the reload
    // may print more after its first line.
    EXPECT_EQ(printed.rfind("Reload Skin.\n", 0), 0u) << printed;
}

// With no string entry opened, no active project set and the key help off, nothing ahead of the
// chat claims the key.
TEST_F(AppGlobalKeysTest, EscapeClosesTheDockedChat) {
    app.chatPanesShown = true;
    Hit({VK_ESCAPE}, 0);
    EXPECT_TRUE(app.HandleSkinKeys(main));
    EXPECT_FALSE(app.chatPanesShown);
}

} // namespace
