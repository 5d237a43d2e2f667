// The player pane's input pass with real keys, modifiers, clicks and wheel steps pushed through a
// window's input queue: the key map with exact modifiers, the loop clicks, the zoom keys and
// wheel, slow motion, the corner and context menus, the popup menus' choices, the control-surface
// hooks, the key-help page, and the dialog and notes actions against recording stand-ins.
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "engine/tests/RecordingSink.h"
#include "media/formats/ExrChannelGroups.h"
#include "orvel/DragValue.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/Menu.h"
#include "orvel/Tool.h"
#include "orvel/ToolMain.h"
#include "orvel/View.h"
#include "platform/InputState.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "settings/ConfigKeys.h"
#include "views/KeyHelp.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/tests/TimelineTestSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string>* s_Calls = nullptr;
void Record(const std::string& call) {
    if (s_Calls) s_Calls->push_back(call);
}

// Stands in for the application around the player: questions are answered from plain fields that a
// test sets beforehand, and actions are written to the call list as text with the arguments that
// matter to a test.
class KeyMapHost : public TimelineHost {
public:
    const AppConfigValues* Config() override { return &config; }
    orvel::TrackView* TrackPanel() override { return panel; }
    bool CutViewShown() override { return true; }
    void* GetLoadedTrack() override { return track; }
    bool ControlsHidden() override { return hidden; }
    void ToggleLoopToCurrentClip() override { Record("ToggleLoopToCurrentClip"); }
    void ToggleMute() override { Record("ToggleMute"); }
    void ToggleControls() override { Record("ToggleControls"); }
    void ToggleFullScreen() override { Record("ToggleFullScreen"); }
    bool IsFullScreen() override { return fullScreen; }
    void OpenPaintTool() override { Record("OpenPaintTool"); }
    void OpenProxyTool() override { Record("OpenProxyTool"); }
    void OpenScriptEditor() override { Record("OpenScriptEditor"); }
    void FlushCaches(bool compositor) override { Record(compositor ? "FlushCaches(1)" : "FlushCaches(0)"); }
    std::vector<std::string> ScriptMenuNames() override { return scripts; }
    void RequestViewSwitch(Window*, int32_t mode) override {
        Record("RequestViewSwitch(" + std::to_string(mode) + ")");
    }
    bool ChatPanesShown() override { return chatShown; }
    void CloseChatPanes() override { Record("CloseChatPanes"); }
    // Notes only whether an item came with the request: a null item means that the notes of the
    // project itself are wanted.
    void OpenChat(PlxProject* project, void* item, int32_t, int32_t) override {
        Record(item ? "OpenChat(item)" : "OpenChat(project)");
    }
    void RefreshChatPanes(PlxProject*, void* item) override {
        Record(item ? "Refresh(item)" : "Refresh(project)");
    }
    void SetProjectChatMode(bool on) override { projectMode = on; }
    bool ProjectChatMode() override { return projectMode; }
    // Makes an empty view that carries the asked id, which is enough for the player to find it
    // again by id. The text in the call list lets a test count how often a dialog was really made
    // rather than opened again.
    orvel::View* NewPlayerDialog(int32_t id) override {
        Record("NewPlayerDialog(" + std::to_string(id) + ")");
        orvel::View* view = orvel::NewView(0);
        view->id = id;
        made.push_back(view);
        return view;
    }
    void SetDialogTargets(orvel::View*, PlxProject*, void* track, int32_t clip, int32_t version) override {
        Record("SetDialogTargets(" + std::to_string(clip) + "," + std::to_string(version) + ")");
        (void)track;
    }
    // The track is a pointer and would make an unstable text, so it is checked here against the
    // loaded one; the clip index and the version go into the text.
    void CopyClipAsComp(void* shownTrack, int32_t clip, int32_t version) override {
        Record("CopyClipAsComp(" + std::to_string(clip) + "," + std::to_string(version) + ")");
        EXPECT_EQ(shownTrack, track);
    }
    // The text has the order kind, id, item, while the tests fill a MenuChoice with the item ahead
    // of the kind and the id.
    void RunMenuBarCommand(PaneView*, int32_t kind, int32_t id, int32_t item, bool) override {
        Record("RunMenuBarCommand(" + std::to_string(kind) + "," + std::to_string(id) + "," +
               std::to_string(item) + ")");
    }
    KeyHelp* KeyHelpRegistry() override { return &keyHelp; }

    AppConfigValues config;
    orvel::TrackView* panel = nullptr;
    bool hidden = false, fullScreen = false, chatShown = false, projectMode = false;
    std::vector<std::string> scripts;
    // Dialogs in the order they were made, as bare pointers without a reference. A test that looks
    // at one after it may have left its window must take its own reference first.
    std::vector<orvel::View*> made;
    KeyHelp keyHelp;
};

// Stands in for the tool panels and the popup menus. The flags decide what the player believes is
// open, and the choice field is what an open menu answers.
class KeyMapTools : public ReviewToolServices {
public:
    bool ToolActive(Tool tool) override {
        // Proxy and Paint follow their own flags; for another tool the comparison with Paint fails
        // and the answer is false.
        return tool == Tool::Proxy ? proxyActive : tool == Tool::Paint && paintActive;
    }
    void CloseTool(Tool tool) override { Record(tool == Tool::Paint ? "ClosePaint" : "CloseTool"); }
    void ShowDialogBox(int32_t kind, brelView*, PlxProject*, const char*) override {
        Record("ShowDialogBox(" + std::to_string(kind) + ")");
    }
    // Joins the kind, the id and the entry titles with commas, as in "OpenMenu(1,1,Skip Frames,All
    // Frames)". The nested lists of the last argument are left out of the text.
    void OpenMenu(int32_t kind, int32_t id, brelView*, const std::vector<std::string>& items,
                  const std::vector<std::vector<std::string>>&) override {
        std::string text = "OpenMenu(" + std::to_string(kind) + "," + std::to_string(id);
        for (const std::string& item : items)
            text += "," + item;
        Record(text + ")");
    }
    bool MenuOpenOn(brelView*) override { return menuOpen; }
    // Gives the same choice on each pass until the test changes it, so a second HandleInput with
    // the menu still open acts on it again.
    MenuChoice MenuInput(brelView*) override { return choice; }
    bool proxyActive = false, paintActive = false, menuOpen = false;
    MenuChoice choice;
};

class KeyMapProjects : public TimelineProjects {
public:
    PlayerLayout_Tool* LayoutTool(PlxProject* project) override { return project ? tool : nullptr; }
    void FrameSize(PlxProject*, int32_t* width, int32_t* height) override {
        *width = 1920;
        *height = 1080;
    }
    // An empty path stands for a project that has not been saved; the notes and paint test clears
    // it to get the save question.
    std::string FilePath(PlxProject*) override { return path; }
    double FPS(PlxProject*) override { return 24.0; }
    // The nested timeline's library gives the address of subItem. A null library fails the first
    // test and goes on to the base lookup, so an unset subLibrary cannot match it.
    void* FindItemByGraph(PlxProject* project, GraphLibB* library) override {
        if (library && library == subLibrary) return &subItem;
        return TimelineProjects::FindItemByGraph(project, library);
    }
    std::string ItemName(void* item) override { return item == &subItem ? "Reel" : ""; }
    GraphLibB* subLibrary = nullptr;
    // Serves by its address alone, as the identity of the nested item; its value is not read.
    int subItem = 0;
    PlayerLayout_Tool* tool = nullptr;
    std::string path = "/shows/reel.plx";
};

// The player with its virtual operations recorded (the zooms also run).
class RecordingPlayer : public View_Player {
public:
    // The call is noted before the real zoom runs. The real one is needed because the next F press
    // steps on from the mode that this zoom leaves behind.
    void ZoomAll() override {
        Record("ZoomAll");
        View_Player::ZoomAll();
    }
    void ZoomViewerFit() override {
        Record("ZoomViewerFit");
        View_Player::ZoomViewerFit();
    }
    void ZoomNative() override {
        Record("ZoomNative");
        View_Player::ZoomNative();
    }
    // Noted without running the real operation, so a key's row is judged by the call and does not
    // depend on the versions a clip has.
    void PrevVersion() override { Record("PrevVersion"); }
    void NextVersion() override { Record("NextVersion"); }
    void SelectVersion(int32_t n) override { Record("SelectVersion(" + std::to_string(n) + ")"); }
    void SelectProxyMode(int32_t mode, bool) override {
        Record("SelectProxyMode(" + std::to_string(mode) + ")");
    }
    void SetStereoMode(int32_t mode) override { Record("SetStereoMode(" + std::to_string(mode) + ")"); }
    // A saving call reads "SetStereoView(0,save)", which does not contain "SetStereoView(0)". The
    // key rows that expect the short text therefore also demand that nothing is saved.
    void SetStereoView(int32_t view, bool save) override {
        Record("SetStereoView(" + std::to_string(view) + (save ? ",save)" : ")"));
    }
    // Runs the real operation too, because the click test reads the loop points from the controls
    // afterwards.
    void SetLoopInHere() override {
        Record("LoopIn");
        View_Player::SetLoopInHere();
    }
    void SetLoopOutHere() override {
        Record("LoopOut");
        View_Player::SetLoopOutHere();
    }
    // The toggle form begins with the plain text, so a substring search accepts both forms; tests
    // that need to tell them apart compare the whole string.
    void OpenColorAdjust(bool toggle) override {
        Record(toggle ? "OpenColorAdjust(toggle)" : "OpenColorAdjust");
        if (runDialogs) View_Player::OpenColorAdjust(toggle);
    }
    void OpenMetadata(bool) override { Record("OpenMetadata"); }
    void OpenStereoAdjust(bool) override { Record("OpenStereoAdjust"); }
    void OpenStereoCrop(bool) override { Record("OpenStereoCrop"); }
    void OpenPlayerColorAdjust() override { Record("OpenPlayerColorAdjust"); }
    void ToggleVersionCompare() override { Record("ToggleVersionCompare"); }
    void OpenMediaNotes() override {
        Record("OpenMediaNotes");
        if (runDialogs) View_Player::OpenMediaNotes();
    }
    // Off, the dialog keys are just noted. On, the colour adjust and the media notes also run the
    // player's own code.
    bool runDialogs = false;
};

// Puts the recording player in a window whose input queue the tests fill themselves. An event goes
// through Send into the window's input state, one HandleInput call reads that state, and the
// effects show in the controls, the viewer and the call list. The services are process-wide, so
// TearDown must undo what SetUp installs.
class PlayerKeyMapTest : public TimelineTest {
protected:
    void SetUp() override {
        TimelineTest::SetUp();
        s_Calls = &calls;
        host.panel = panel;
        host.track = track;
        host.controls = &bar();
        SetPlayerHost(&host);
        // These services take the place of the timeline's own, so they need the same items for the
        // lookups of the base class to keep working.
        projects.items = timeline.items;
        projects.subLibrary = sub->lib;
        projects.editable = true;
        panel->subLibrary = sub->lib;
        SetProjectServices(&projects);
        SetReviewToolServices(&tools);
        layoutTool = new PlayerLayout_Tool(TrackProjects::Project());
        // The fixture's own reference, given back in TearDown.
        layoutTool->IncRef();
        projects.tool = layoutTool;
        layoutTool->ActiveLayout()->EnsureViewer();
        // The display settings are one shared object, so values left by an earlier test would
        // carry over into this one. Display mode 1 is the one the menu shows as "Anaglyph".
        PlayerDisplay& display = ThePlayerDisplay();
        display.stereoView = 0;
        display.stereoMode = 0;
        display.stereoDisplayMode = 1;
        display.swapEyes = false;
        display.quadStereoEnabled = false;

        // Keeps what the engine prints while opening out of the test's log. GoogleTest allows one
        // capture of stdout at a time, so each must be ended before the next begins.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(engine.OpenWithSink(false, std::make_unique<RecordingSink>(&ops)));
        testing::internal::GetCapturedStdout();
        window = std::make_unique<Window>(nullptr, &engine);
        // Keys and buttons held at the end of an earlier test must not count as held here: the
        // rows ask for exact modifiers, and one stuck Ctrl would make them fail.
        ResetSharedInputState();
        SetHoverWindow(window.get());
        // The drag state is shared between tests as well, so a drag left running is ended before
        // the first event.
        orvel::DragValue::End();
        target = window->AddWinView("Full", true);
        target->SetRect(0, 0, 1600, 900);
        player = std::make_unique<RecordingPlayer>();
        player->Init("Player", &engine);
        player->AddToWinView(target);
        player->Attach(target);
        player->UpdateLayout();
        // 1600 x 900 pixels over a world range of 1600 x 900 units makes one unit per pixel, with
        // the origin in the middle. Expected zoom and pan distances can then be read directly as
        // pixels.
        player->mainViewport.SetContentRect({0, 0, 1600, 900});
        player->mainViewport.SetWindowRect({0, 0, 1600, 900});
        player->mainViewport.SetWorldRangeX(-800, 800);
        player->mainViewport.SetWorldRangeY(-450, 450);
        // Puts the pointer at the middle of the pane, where the keys and the wheel are meant to
        // reach the player.
        Send(INPUT_POINTER, 0, 800, 450);
        // Drops whatever the set-up itself recorded, so that tests can compare the whole list.
        calls.clear();
    }
    void TearDown() override {
        orvel::DragValue::End();
        // The owner is kept outside the fixture and may still refer to this test's player, so it
        // is cleared before the player is destroyed.
        orvel::DragValue::State().owner = nullptr;
        SetHoverWindow(nullptr);
        if (hostTool) {
            // The tool and the pane point at each other. Both links are cut before the reference
            // is given back, so that neither side reaches the other while it is taken down.
            hostTool->SetHostPane(nullptr);
            player->toolWindow = nullptr;
            hostTool->DecRef();
        }
        // The player shuts down while the window and the engine it was set up with still exist;
        // then the window goes, and the engine it draws with goes last.
        player->Shutdown();
        player.reset();
        // A bare pointer to a view that the window made, so it is dropped together with the
        // window.
        target = nullptr;
        window.reset();
        testing::internal::CaptureStdout();
        engine.Close();
        testing::internal::GetCapturedStdout();
        projects.tool = nullptr;
        layoutTool->DecRef();
        SetReviewToolServices(nullptr);
        // Puts the timeline's services back before the base class tears down, since the ones
        // installed here are a member of this fixture.
        SetProjectServices(&timeline);
        // The list is a member of the fixture and ends with it; a later Record must find null and
        // not a dead list.
        s_Calls = nullptr;
        TimelineTest::TearDown();
    }
    // Pushes one event and applies it before returning, so the next HandleInput sees its result.
    // The amount is 1 or 0 for a key pressed or let go, 10 or 0 for a button, and the number of
    // steps for the wheel.
    void Send(uint64_t code, int16_t amount, float x = 800, float y = 450) {
        InputState* input = window->GetInput();
        input->PushEvent(window->GetHandle(), code, amount, false, x, y);
        while (input->QueueLength() != 0)
            input->ProcessPending();
    }
    // Sends one event for each bit set: 1 is Shift, 2 is Ctrl, 4 is Alt. For example 3 sends Shift
    // and then Ctrl. The same call with 0 lets them go.
    void Modifiers(uint32_t modifiers, int16_t down) {
        if (modifiers & 1) Send(VK_SHIFT, down);
        if (modifiers & 2) Send(VK_CONTROL, down);
        if (modifiers & 4) Send(VK_MENU, down);
    }
    // Holds the modifiers, presses the key, runs one input pass and lets everything go.
    bool Press(uint32_t key, uint32_t modifiers) {
        Modifiers(modifiers, 1);
        Send(key, 1);
        const bool used = player->HandleInput();
        // The releases are applied without a further input pass, so what the call list shows came
        // from the one pass with the key held.
        Send(key, 0);
        Modifiers(modifiers, 0);
        return used;
    }
    // Press, one input pass, release. The button goes down after the modifiers so that the pass
    // sees them together.
    bool Click(uint64_t button, uint32_t modifiers, float x = 800, float y = 450) {
        Modifiers(modifiers, 1);
        Send(button, 10, x, y);
        const bool used = player->HandleInput();
        Send(button, 0, x, y);
        Modifiers(modifiers, 0);
        // A left press may have begun a drag; ended here, it cannot run on into the next click of
        // the same test.
        orvel::DragValue::End();
        return used;
    }
    // Fills left, right, low, high in that order: the first two entries are the x range and the
    // last two the y range.
    void Ranges(float out[4]) {
        player->mainViewport.GetWorldRangeX(out[0], out[1]);
        player->mainViewport.GetWorldRangeY(out[2], out[3]);
    }
    layoutViewer* Viewer() { return layoutTool->ActiveLayout()->GetCurrentViewer(); }
    // The host tool window laid over the pane, for the menus and dialogs.
    orvel_Tool* AttachHostTool() {
        // The reference taken here is given back in TearDown, which knows just this one tool, so a
        // test should call this at most once.
        hostTool = new orvel_Tool();
        hostTool->IncRef();
        hostTool->Attach(player.get());
        return hostTool;
    }
    // What the pane's state and the stand-ins show, as one text.
    std::string State() {
        // A key's effect is either a changed field or a recorded call. Putting both in one string
        // lets a row name either of them, and lets two states be compared whole.
        orvel::PlayerControls& c = bar();
        layoutViewer* v = Viewer();
        char text[256];
        std::snprintf(text, sizeof text,
                      "frame=%d in=%d out=%d rate=%g speed=%d/%d skip=%d ch=%d flip=%d flop=%d ov=%d swap=%d "
                      "lut=%p tool=%d",
                      c.frame, c.loopIn, c.loopOut, c.rateOffset, c.speedNumerator, c.speedDenominator,
                      int(c.skipFrames), v->channel, int(v->flip), int(v->flop), int(player->overlayClipInfo),
                      int(ThePlayerDisplay().swapEyes), static_cast<void*>(v->lut),
                      int(layoutTool->IsOpen()));
        // Fields are separated by spaces, so a row can end its text with one to pin the number:
        // "frame=1 " does not match "frame=10 ".
        std::string state = text;
        for (const std::string& call : calls)
            state += " " + call;
        // The count of operations run through the host, which is how the split and cut keys show.
        state += " runs=" + std::to_string(host.runs.size());
        return state;
    }

    std::vector<std::string> calls;
    KeyMapHost host;
    KeyMapProjects projects;
    KeyMapTools tools;
    PlayerLayout_Tool* layoutTool = nullptr;
    // The engine's sink writes here through a pointer. The list is declared before the engine so
    // that it is destroyed after it.
    std::vector<RecordedOp> ops;
    Engine2D engine;
    std::unique_ptr<Window> window;
    WinView* target = nullptr;
    std::unique_ptr<RecordingPlayer> player;
    orvel_Tool* hostTool = nullptr;
};

// The same bits that Modifiers tests, to be joined with |.
constexpr uint32_t S = 1, C = 2, A = 4;

TEST_F(PlayerKeyMapTest, EveryKeyReachesItsActionOnceAndNotWithAnExtraModifier) {
    // Clips A [5, 10), B [10, 15), C [20, 30). The check names the change the key makes: a call
    // recorded once, or a field of the state text.
    struct Row {
        // One key press with its expected effect. "modifiers" is the exact set that must work,
        // "extra" is added to it for the press that must do nothing, and "expect" is looked for as
        // a piece of the state text.
        const char* name;
        uint32_t key, modifiers, extra;
        const char* expect;
    };
    // The numbers follow from the reset state: frame 8 in clip A, loop 2 to 25, speed 100/100.
    // Ctrl+Right reaches 10, where B starts, while Ctrl+Left stops at 5, the start of A itself.
    // The middle of [5, 10) is 7 in whole frames, and End gives 24 because the out point is not
    // part of the loop. On the keypad 2 chooses view 3 (stereo) and 3 chooses view 2 (right eye).
    const std::vector<Row> rows = {
        {"Ctrl+Right next clip", VK_RIGHT, C, A, "frame=10 "},
        {"Ctrl+Left previous clip", VK_LEFT, C, A, "frame=5 "},
        {"Ctrl+Shift+Right next filtered clip", VK_RIGHT, C | S, A, "frame=10 "},
        {"Home to the loop in point", VK_HOME, 0, A, "frame=2 "},
        {"End to the end of the loop", VK_END, 0, A, "frame=24 "},
        {"Alt+Keypad 0 middle of the clip", 96, A, S, "frame=7 "},
        {"Alt+X swaps the eyes", 'X', A, C, "swap=1"},
        {"F next zoom", 'F', 0, S | A, "ZoomAll"},
        {"Ctrl+1 zoom 1:1", '1', C, A, "ZoomNative"},
        {"Ctrl+F zoom fit", 'F', C, S, "ZoomViewerFit"},
        {"S splits", 'S', 0, C, "runs=1"},
        {"Shift+S ends the cut", 'S', S, C, "runs=1"},
        {"V opens the layout tool", 'V', 0, S, "tool=1"},
        {"R red", 'R', 0, C, "ch=1"},
        {"G green", 'G', 0, C, "ch=2"},
        {"B blue", 'B', 0, C, "ch=3"},
        {"A alpha", 'A', 0, C, "ch=4"},
        {"Shift+X flip", 'X', S, C, "flip=1"},
        {"Shift+Y flop", 'Y', S, C, "flop=1"},
        {"Ctrl+C copies the comp", 'C', C, S, "CopyClipAsComp(0,0)"},
        {"J metadata", 'J', 0, S, "OpenMetadata"},
        {"Z stereo toggle", 'Z', 0, S, "SetStereoMode(-1)"},
        {"Ctrl+Keypad 0 mono", 96, C, S, "SetStereoView(0)"},
        {"Ctrl+Keypad 1 left", 97, C, S, "SetStereoView(1)"},
        {"Ctrl+Keypad 2 stereo", 98, C, S, "SetStereoView(3)"},
        {"Ctrl+Keypad 3 right", 99, C, S, "SetStereoView(2)"},
        {"I loop in", 'I', 0, C, "LoopIn"},
        {"O loop out", 'O', 0, C, "LoopOut"},
        {"Shift+I removes the in point", 'I', S, C, "in=0 "},
        {"P clears the loop", 'P', 0, C, "out=0 "},
        {"Shift+L clears the loop", 'L', S, C, "out=0 "},
        {"L loops the clip", 'L', 0, S | A, "ToggleLoopToCurrentClip"},
        {"F3 controls", 114, 0, S, "ToggleControls"},
        {"F6 overlay", 117, 0, S, "ov=1"},
        {"Up rate +1", VK_UP, 0, S, "rate=1 "},
        {"Down rate -1", VK_DOWN, 0, S, "rate=-1 "},
        {"Ctrl+PgUp faster", VK_PRIOR, C, S, "speed=125/100"},
        {"Ctrl+PgDn slower", VK_NEXT, C, S, "speed=100/200"},
        {"Alt+Up older version", VK_UP, A, S, "PrevVersion"},
        {"Alt+Down newer version", VK_DOWN, A, S, "NextVersion"},
        {"Alt+1 version 1", '1', A, S, "SelectVersion(1)"},
        {"Alt+9 version 9", '9', A, S, "SelectVersion(9)"},
        {"Alt+0 version 10", '0', A, S, "SelectVersion(10)"},
        {"Alt+minus last version", 189, A, S, "SelectVersion(1000000)"},
        {"Ctrl+Home skip frames", VK_HOME, C, S, "skip=1"},
        {"Shift+0 proxy 1", '0', S, A, "SelectProxyMode(1)"},
        {"Shift+4 proxy 5", '4', S, A, "SelectProxyMode(5)"},
        {"M mute", 'M', 0, S, "ToggleMute"},
        {"Shift+A media notes", 'A', S, C, "OpenMediaNotes"},
        {"Alt+P paint", 'P', A, S, "OpenPaintTool"},
        {"Alt+C colour adjust", 'C', A, S, "OpenColorAdjust"},
        {"Ctrl+Alt+C player colour adjust", 'C', C | A, S, "OpenPlayerColorAdjust"},
        {"Ctrl+Alt+V version compare", 'V', C | A, S, "ToggleVersionCompare"},
        {"Alt+S stereo adjust", 'S', A, S, "OpenStereoAdjust"},
        {"Alt+F flip", 'F', A, S, "flip=1"},
        {"Ctrl+Alt+F flop", 'F', C | A, S, "flop=1"},
        {"Tab to the cut view", VK_TAB, 0, S, "RequestViewSwitch(1)"},
        {"Esc to the cut view", VK_ESCAPE, 0, S, "RequestViewSwitch(1)"},
    };
    // Brings back one starting state before each press. The values are chosen to differ from what
    // the rows expect: the loop starts at 2, for example, so that "in=0 " can come only from the
    // key.
    auto reset = [&] {
        orvel::PlayerControls& c = bar();
        // Playback is stopped first, so that the frame set next stays where it is put.
        c.DoCommand(0);
        c.SetFrame(8);
        c.loopIn = 2;
        c.loopOut = 25;
        c.rateOffset = 0;
        c.ResetSpeed();
        c.skipFrames = false;
        Viewer()->channel = 0;
        Viewer()->SetFlipFlop(false, false);
        player->overlayClipInfo = false;
        ThePlayerDisplay().swapEyes = false;
        if (layoutTool->IsOpen()) layoutTool->Close();
        host.runs.clear();
        // Cleared after the other steps, because closing the layout tool or moving the frame could
        // have left calls in the list.
        calls.clear();
        // From mode 0 the F key goes to ZoomAll, which its row expects; without this the result
        // would depend on the zoom rows before it.
        player->zoomMode = 0;
    };
    for (const Row& row : rows) {
        reset();
        const std::string before = State();
        Press(row.key, row.modifiers);
        const std::string after = State();
        // A text that is there before the press would prove nothing about the key, so this guards
        // the row itself.
        EXPECT_EQ(before.find(row.expect), std::string::npos) << row.name << ": already so before";
        const size_t at = after.find(row.expect);
        EXPECT_NE(at, std::string::npos) << row.name << ": " << after;
        if (at != std::string::npos) {
            // A second match means that one press ran its action twice, for example through two
            // entries of the key map.
            EXPECT_EQ(after.find(row.expect, at + 1), std::string::npos) << row.name << ": more than once";
        }
        reset();
        Press(row.key, row.modifiers | row.extra);
        // Compares the whole state rather than the row's own text, so the extra modifier must not
        // set off some other action either.
        EXPECT_EQ(State(), before) << row.name << " with an extra modifier";
    }
}

// A modifier and a key that arrive in one pass, the modifier let go first (as xdotool and a quick
// hand send them): the key still reaches its row once, on the pass that applies it.
TEST_F(PlayerKeyMapTest, AModifiedKeyQueuedWithItsModifierInOnePassIsNotLost) {
    // Frame 12 lies in [10, 15), the clip at index 1, hence the 1 in "CopyClipAsComp(1,0)".
    bar().SetFrame(12); // clip B
    const struct {
        uint32_t key, modifier;
        const char* call;
    } cases[] = {{'C', C, "CopyClipAsComp(1,0)"}, {'F', C, "ZoomViewerFit"}, {'C', A, "OpenColorAdjust"}};
    for (const auto& c : cases) {
        calls.clear();
        const uint32_t modifierKey = c.modifier == C ? VK_CONTROL : VK_MENU;
        InputState* input = window->GetInput();
        // Queues modifier down, key down, modifier up and key up before anything is applied. Send
        // would empty the queue after each event and hide the case this test is about.
        for (const auto& [code, down] : {std::pair{modifierKey, 1}, {c.key, 1}, {modifierKey, 0}, {c.key, 0}})
            input->PushEvent(window->GetHandle(), code, int16_t(down), false, 800, 450);
        // Four events are waiting, so six passes are enough even if a pass applies just one of
        // them, and the spare ones would show an action that repeats.
        for (int pass = 0; pass < 6; ++pass) {
            input->ProcessPending();
            player->HandleInput();
        }
        // Counts whole strings: 0 would be a lost key and 2 a repeated one.
        EXPECT_EQ(std::count(calls.begin(), calls.end(), c.call), 1) << c.call << ": " << State();
    }
}

TEST_F(PlayerKeyMapTest, ShiftClicksSetTheLoopAndMoreModifiersDoNot) {
    bar().SetFrame(12);
    player->HandleInput();
    // The loop point is taken from the current frame, 12, and not from where the pointer is.
    Click(INPUT_LEFT, S);
    EXPECT_EQ(bar().loopIn, 12) << "Shift + left click: loop in";
    Click(INPUT_RIGHT, S);
    EXPECT_EQ(bar().loopOut, 12) << "Shift + right click: loop out";
    EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const std::string& c) {
        return c.rfind("OpenMenu", 0) == 0;
    })) << "Shift + right click outside the corner opens no menu";
    // Neither value is 12 or 0, so a wrongly set in point and a wrongly cleared loop would both
    // show.
    bar().loopIn = 3;
    bar().loopOut = 20;
    Click(INPUT_LEFT, S | C);
    EXPECT_EQ(bar().loopIn, 3) << "Ctrl + Shift + left click does not set the loop";
    Click(INPUT_MIDDLE, S);
    EXPECT_EQ(bar().loopIn, 0);
    EXPECT_EQ(bar().loopOut, 0) << "Shift + middle click clears the loop";
}

TEST_F(PlayerKeyMapTest, ALeftDragOverThePictureScrubsUnlessThePaintToolHasIt) {
    for (const bool painting : {false, true}) {
        SCOPED_TRACE(painting ? "painting" : "not painting");
        // The same press, move and release run in both rounds; this flag is the one difference
        // between them.
        tools.paintActive = painting;
        bar().SetFrame(12);
        player->HandleInput();
        Send(INPUT_LEFT, 10, 800, 450);
        player->HandleInput();
        // 20 pixels to the left of the press. Each event gets its own input pass, so the player
        // sees the press, the move and the release one after another.
        Send(INPUT_POINTER, 0, 780, 450);
        player->HandleInput();
        Send(INPUT_LEFT, 0, 780, 450);
        player->HandleInput();
        orvel::DragValue::End();
        // Only the direction of the scrub is checked, not how many frames a pixel is worth.
        if (painting)
            EXPECT_EQ(bar().frame, 12) << "the stroke moved the frame it is painted on: " << State();
        else
            EXPECT_LT(bar().frame, 12) << "a drag to the left scrubs back: " << State();
    }
}

TEST_F(PlayerKeyMapTest, FCyclesTheZoomModesOnOneViewer) {
    // Starts the cycle from a known mode; its own call is dropped from the list.
    player->ZoomAll();
    calls.clear();
    for (int i = 0; i < 4; ++i)
        Press('F', 0);
    // With a single viewer the cycle does not come back to ZoomAll: after it, F alternates between
    // fitting the viewer and 1:1.
    EXPECT_EQ(calls,
              (std::vector<std::string>{"ZoomViewerFit", "ZoomNative", "ZoomViewerFit", "ZoomNative"}));
}

TEST_F(PlayerKeyMapTest, SlowMotionLadderAndItsLimits) {
    // Below normal speed the numerator stays at 100 and the denominator moves in steps of 100 up
    // to 500. Above it the denominator stays at 100 and the numerator climbs through uneven steps
    // to 400, with 125 next after 100 and 300 next after 250. At 100/500 and 400/100 a further
    // step leaves the pair as it is.
    struct Case {
        int32_t n, m;
        bool faster;
        int32_t wantN, wantM;
    } cases[] = {
        {100, 100, false, 100, 200}, {100, 400, false, 100, 500}, {100, 500, false, 100, 500},
        {400, 100, false, 300, 100}, {300, 100, false, 250, 100}, {125, 100, false, 100, 100},
        {100, 200, true, 100, 100},  {100, 100, true, 125, 100},  {175, 100, true, 200, 100},
        {250, 100, true, 300, 100},  {300, 100, true, 400, 100},  {400, 100, true, 400, 100},
    };
    for (const Case& each : cases) {
        // The speed functions change their arguments in place, so they work on copies and the case
        // keeps its starting values for the messages.
        int32_t n = each.n, m = each.m;
        (each.faster ? View_Player::SpeedFaster : View_Player::SpeedSlower)(n, m);
        EXPECT_EQ(n, each.wantN) << each.n << "/" << each.m;
        EXPECT_EQ(m, each.wantM) << each.n << "/" << each.m;
    }
    // Through the keys: four presses reach 100/500 and more stay; the rate follows.
    for (int i = 0; i < 6; ++i)
        Press(VK_NEXT, C);
    // From 100/100 the first four presses give 200, 300, 400 and 500 as the denominator; the last
    // two change nothing.
    EXPECT_EQ(bar().speedNumerator, 100);
    EXPECT_EQ(bar().speedDenominator, 500);
    // 24 frames a second at 100/500 come to 4.8.
    EXPECT_DOUBLE_EQ(bar().targetFps, 24.0 * 100 / 500);
    bar().speedNumerator = 100;
    bar().speedDenominator = 100;
    Press(VK_NEXT, C);
    // One step down from 100/100 is 100/200, and 100 * 100 / 200 is 50.
    EXPECT_EQ(bar().speedNumerator * 100 / bar().speedDenominator, 50) << "the line shows 50 %";
}

TEST_F(PlayerKeyMapTest, WheelAndPageKeysZoomByPixelsEachSide) {
    float r[4];
    Ranges(r);
    // World units per pixel, here 1600 / 1600 = 1, so one wheel step should move each side in by
    // 30 units, to -770 and 770.
    const float perPixel = (r[1] - r[0]) / 1600.0f;
    Send(INPUT_WHEEL, 1);
    EXPECT_TRUE(player->HandleInput());
    float after[4];
    Ranges(after);
    EXPECT_FLOAT_EQ(after[0], r[0] + 30 * perPixel);
    EXPECT_FLOAT_EQ(after[1], r[1] - 30 * perPixel);
    // Read again because a pixel is now worth less: 1540 / 1600 = 0.9625 units. The 50 pixels of
    // Page Down are then 48.125 units on each side, giving -818.125 and 818.125.
    Ranges(r);
    Press(VK_NEXT, 0);
    Ranges(after);
    const float step = (r[1] - r[0]) / 1600.0f;
    EXPECT_FLOAT_EQ(after[0], r[0] - 50 * step) << "Page Down zooms out";
    EXPECT_FLOAT_EQ(after[1], r[1] + 50 * step);
    // Units per pixel must agree on both axes after the two zooms, or the picture would look
    // stretched.
    EXPECT_NEAR((after[3] - after[2]) / 900.0f, (after[1] - after[0]) / 1600.0f, 1e-4) << "square pixels";
}

TEST_F(PlayerKeyMapTest, RightClicksOpenTheCornerOrTheContextMenu) {
    AttachHostTool();
    // The corner: within 90 pixels of the right edge and 20 of the top.
    Click(INPUT_RIGHT, 0, 1600 - 90, 20);
    // Exactly 90 pixels from the right and 20 from the top still counts as the corner, so both
    // limits are inclusive.
    EXPECT_EQ(calls, std::vector<std::string>{"OpenMenu(1,1,Skip Frames,All Frames)"});
    calls.clear();
    // One pixel further left falls outside. The context menu is a popup of the host tool and does
    // not go through OpenMenu, so the call list stays empty.
    Click(INPUT_RIGHT, 0, 1600 - 91, 20);
    EXPECT_TRUE(calls.empty());
    orvel::View* popup = hostTool->GetPopup();
    ASSERT_NE(popup, nullptr) << "outside the corner the context menu opens";
    popup->Close();
    // The frame-skip choices, and a tool window open keeps the menus shut.
    tools.menuOpen = true;
    // The kind and id, both 1, match the menu opened above, and item 0 is its first entry, "Skip
    // Frames".
    tools.choice = {true, 0, 0, 1, 1, false};
    EXPECT_TRUE(player->HandleInput());
    EXPECT_TRUE(bar().skipFrames);
    // Item 1 is "All Frames", which turns skipping off again.
    tools.choice.item = 1;
    player->HandleInput();
    EXPECT_FALSE(bar().skipFrames);
}

TEST_F(PlayerKeyMapTest, MenuBarPopupChoicesGoToItsCommandAndNothingElseRuns) {
    tools.menuOpen = true;
    for (int32_t kind : {5, 6, 7}) {
        calls.clear();
        const std::string before = State();
        // Item 3 of the menu with id 2; the recorded text puts them the other way round, after the
        // kind.
        tools.choice = {true, 3, 0, kind, 2, false};
        Send('S', 1); // a key in the same pass stays unread: the menu takes the pass
        EXPECT_TRUE(player->HandleInput());
        Send('S', 0);
        EXPECT_EQ(calls, std::vector<std::string>{"RunMenuBarCommand(" + std::to_string(kind) + ",2,3)"});
        // S alone would split the cut and count as a run, so zero shows that the key was not acted
        // on.
        EXPECT_EQ(host.runs.size(), 0u);
    }
    calls.clear();
    // The first field false and the item -1 describe a menu that is open with no choice made. The
    // pass still counts as used, so keys and clicks do not reach the player beneath it.
    tools.choice = {false, -1, 0, 5, 2, false};
    EXPECT_TRUE(player->HandleInput()) << "nothing chosen yet: the pass is used";
    EXPECT_TRUE(calls.empty());
}

TEST_F(PlayerKeyMapTest, TabStaysWhileTheProxyPanelIsOpen) {
    tools.proxyActive = true;
    Press(VK_TAB, 0);
    // The same key asks for the cut view in the key table; here the open proxy panel is the
    // difference.
    EXPECT_TRUE(calls.empty());
}

TEST_F(PlayerKeyMapTest, ControlSurfaceHooksMoveAndTurnTheSliceLine) {
    PlayerLayout_Layout* layout = layoutTool->ActiveLayout();
    layout->viewport.SetContentRect({0, 0, 1600, 900});
    // The slice distances are fractions of the layout's visible width, so 0.1 means 200 of these
    // 2000 units.
    layout->viewport.SetWorldRangeX(-1000, 1000);
    const float w = 2000.0f;
    layout->sliceAngle = 30.0f;
    // Control 2 moves the centre along a direction set by the slice angle. At 30 degrees a step of
    // 200 units gives about (100, -173.2).
    player->AdjustValue(2, 0.1f);
    const float theta = 30.0f * 3.1415927f / 180.0f;
    EXPECT_NEAR(layout->sliceCenter[0], std::sin(theta) * 0.1f * w, 1e-3);
    EXPECT_NEAR(layout->sliceCenter[1], -std::cos(theta) * 0.1f * w, 1e-3);
    layout->sliceCenter[0] = layout->sliceCenter[1] = 0;
    // Controls 3 and 4 move along x and y whatever the angle: 0.05 * 2000 = 100 units, with y
    // going down for a positive turn.
    player->AdjustValue(3, 0.05f);
    player->AdjustValue(4, 0.05f);
    EXPECT_FLOAT_EQ(layout->sliceCenter[0], 100.0f);
    EXPECT_FLOAT_EQ(layout->sliceCenter[1], -100.0f);
    player->AdjustValue(5, 15.0f);
    EXPECT_FLOAT_EQ(layout->sliceAngle, 45.0f);
    // Both start with the wrong answer, so the checks below prove that GetValue wrote them.
    float value = -1;
    bool isDefault = true;
    EXPECT_TRUE(player->GetValue(5, &value, &isDefault));
    EXPECT_FLOAT_EQ(value, 45.0f);
    EXPECT_FALSE(isDefault);
    EXPECT_TRUE(player->ResetValue(5));
    player->GetValue(5, &value, &isDefault);
    EXPECT_TRUE(isDefault) << "0 is the default";
    // 513-515: pan and zoom of the canvas.
    float r[4], after[4];
    Ranges(r);
    // A delta of 1 is worth 10 pixels, and the range moves against it: 2 gives -20 pixels, which
    // is -20 units at one unit per pixel.
    player->AdjustValue(513, 2.0f);
    Ranges(after);
    EXPECT_FLOAT_EQ(after[0] - r[0], -20.0f * (r[1] - r[0]) / 1600.0f);
    Ranges(r);
    // The factor is 1 + 1 = 2, so the visible width halves from 1600 to 800 units.
    player->AdjustValue(515, 1.0f);
    Ranges(after);
    EXPECT_NEAR(after[1] - after[0], (r[1] - r[0]) / 2.0f, 1e-2) << "factor delta + 1";
    // External keys, on press only.
    calls.clear();
    // This release must leave nothing behind: the list checked below holds just the two presses.
    player->ExternalKey(16, false);
    player->ExternalKey(16, true);
    player->ExternalKey(17, true);
    EXPECT_EQ(calls, (std::vector<std::string>{"OpenColorAdjust", "OpenPlayerColorAdjust"}));
    // Slice mode needs the main tool window's timeline panel.
    auto* main = new orvel_ToolMain();
    main->IncRef();
    // A global pointer that the slice key looks at. It is set to null again before the tool's
    // reference is given back, so that later code does not meet a dead window.
    MainToolWindow = main;
    layoutViewer* viewer = Viewer();
    player->ExternalKey(1, false);
    EXPECT_FALSE(layout->sliceActive) << "releases do nothing";
    player->ExternalKey(1, true);
    EXPECT_TRUE(layout->sliceActive);
    EXPECT_EQ(layout->sliceViewer, viewer);
    MainToolWindow = nullptr;
    main->DecRef();
}

TEST_F(PlayerKeyMapTest, KeyHelpPageHasItsRowsInOrder) {
    const KeyHelpPage* page = host.keyHelp.FindPage(2);
    ASSERT_NE(page, nullptr);
    // Stops the test on a different count, because the loop below indexes the page by row.
    ASSERT_EQ(page->keys.size(), 61u);
    const std::string title(55, ' ');
    // Pairs of key and description in display order. An empty pair is a blank line, and a section
    // title is indented by 55 spaces with no description.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {title + "--- Player view ---", ""},
        {"Tab/Esc", "Go to Thumb view"},
        {"", ""},
        {"Space", "Play/Stop"},
        {"Left/Right", "Step frame backward/forward"},
        {"Left click", "Scrub frames"},
        {"Shift + Left/Right", "Jump to prev/next annotation"},
        {"Ctrl + Left/Right", "Go to prev/next cut"},
        {"", ""},
        {"Up/Down", "Increase/Decrease frame rate"},
        {"Ctrl + Home/End", "Play all/skip frames"},
        {"Alt + Up/Down", "Switch to older/newer version"},
        {"Alt + <numbers>", "Switch to <number> version"},
        {"Ctrl + Pgup/Pgdn", "Change slow motion playback"},
        {"", ""},
        {"Pgup/Pgdn/Wheel", "Zoom in/out"},
        {"F", "Switch zoom level"},
        {"S", "Split cut"},
        {"Shift + S", "Set cut out to current frame"},
        {"", ""},
        {"R, G, B, A", "To view channels"},
        {"E", "Rotate EXR channel group"},
        {"Ctrl + Keypad 0, 1, 2, 3", "Mono, Left, Stereo, Right"},
        {"", ""},
        {"I, O (+ Shift)", "Set loop region start/end (remove)"},
        {"P or Shift + L", "Remove loop region"},
        {"L", "Toggle clip loop"},
        {"Shift + Left/Right click", "Set loop region start/end"},
        {"Shift + Middle click", "Remove loop region"},
        {"M", "Audio mute"},
        {"Ctrl + L", "Toggle viewer LUT on/off"},
        {"", ""},
        {"Shift + A", "Open media notes editor"},
        {"Shift + 0,1,2,3,4", "Enable/Disable Proxy"},
        {"F3", "Toggle track controls"},
        {"F5", "Toggle paint annotations"},
        {"F6", "Toggle Clip info overlay"},
        {"", ""},
        {"Alt + P", "Open/Close the PaintTool"},
        {"Alt + C", "Open/Close the ColorAdjust"},
        {"Alt + S", "Open/Close the StereoAdjust"},
        {"Ctrl + Alt + C", "Open/Close the PlayerColorAdjust"},
        {title + "--- Track view ---", ""},
        {"Left click (+ Shift)", "Drag cut or slip (roll edit)"},
        {"", ""},
        {"F", "Focus to current frame"},
        {"S", "Split cut"},
        {"Shift + S", "Set cut out to current frame"},
        {title + "--- Global keys ---", ""},
        {"Middle click, Alt + Left click", "Pan"},
        {"Middle + Left click, Ctrl + Alt + Left click", "Zoom"},
        {"", ""},
        {"F4", "Switch to full screen"},
        {"Ctrl + Shift + L", "Open script editor and log window"},
        {"Ctrl + F1-F12", "Run script defined in config"},
        {"Ctrl + Q", "Close window/Quit"},
        {"Shift + F", "Flush file cache"},
        {"Ctrl + Z", "Undo"},
        {"Ctrl + Y", "Redo"},
        {"", ""},
        {"Ctrl + Shift + B", "Report a bug!"},
    };
    // Checks the expected table itself: the loop runs over this table, so a row missing here would
    // leave part of the page unread.
    ASSERT_EQ(rows.size(), 61u);
    for (size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(page->keys[row], rows[row].first) << row;
        EXPECT_EQ(page->descriptions[row], rows[row].second) << row;
    }
    // A second Init adds no rows.
    player->Init("Player", &engine);
    EXPECT_EQ(host.keyHelp.FindPage(2)->keys.size(), 61u);
}

// ---- The context menu ----

orvel::MenuItem* FindItem(orvel::View* menu, const std::string& title) {
    // Accepting null lets the nested lookup pass on the submenu of an entry that has none; the
    // answer is then null, as for a title that was not found.
    if (!menu) return nullptr;
    // Separators have no title and are skipped. The first child with the title decides, and one
    // that is not a menu item also gives null.
    for (orvel::View* child : menu->children)
        if (child->title && title == child->title) return dynamic_cast<orvel::MenuItem*>(child);
    return nullptr;
}

// Looks for an item one level down: first the entry in the menu, then the title in that entry's
// submenu. A failure at either step gives null.
orvel::MenuItem* FindItem(orvel::View* menu, const std::string& sub, const std::string& title) {
    orvel::MenuItem* entry = FindItem(menu, sub);
    return entry ? FindItem(entry->subMenu, title) : nullptr;
}

// Titles in display order, with "-" for a child that has none, such as a separator. The menu must
// not be null.
std::vector<std::string> Titles(orvel::View* menu) {
    std::vector<std::string> titles;
    for (orvel::View* child : menu->children)
        titles.push_back(child->title ? child->title : "-");
    return titles;
}

// Adds to the key map fixture the host tool that the popup opens in, and an empty list of EXR
// channel groups that a test can fill.
class PlayerMenuTest : public PlayerKeyMapTest {
protected:
    void SetUp() override {
        PlayerKeyMapTest::SetUp();
        AttachHostTool();
        // Swaps the shared list with an empty one, so the entries of the EXR submenu are those the
        // test adds.
        savedGroups.swap(ExrChannelGroups);
    }
    void TearDown() override {
        // Closed while the host tool still exists; the base class gives the tool back.
        if (orvel::View* popup = hostTool->GetPopup()) popup->Close();
        // Swapping back restores the earlier groups and moves the test's own into savedGroups,
        // which frees them with the fixture.
        ExrChannelGroups.swap(savedGroups);
        PlayerKeyMapTest::TearDown();
    }
    // Closes a popup that is still open and builds the menu anew, so its ticks reflect the state
    // at this moment. Take items from the newest menu, not from one opened earlier.
    orvel::View* Open() {
        if (orvel::View* popup = hostTool->GetPopup()) popup->Close();
        player->OpenContextMenu();
        return hostTool->GetPopup();
    }
    std::vector<std::unique_ptr<ExrChannelGroup>> savedGroups;
};

TEST_F(PlayerMenuTest, EntriesAndTicksFollowTheState) {
    host.scripts = {"Publish", "Archive"};
    player->overlayClipInfo = true;
    host.fullScreen = false;
    host.hidden = true;
    Viewer()->channel = 2;
    Viewer()->SetFlipFlop(false, true);
    ThePlayerDisplay().swapEyes = true;
    orvel::View* menu = Open();
    ASSERT_NE(menu, nullptr);
    // Compares the complete list, so an added, missing or moved entry fails here and not only a
    // renamed one.
    EXPECT_EQ(Titles(menu),
              (std::vector<std::string>{"Player", "Viewer", "Crop", "Stereo", "EXR Channels",
                                        "Media Notes...", "Project Notes...", "Metadata...",
                                        "Color Adjust...", "Stereo Adjust...", "Stereo Crop...", "Paint...",
                                        "Proxy Tool...", "Version Compare...", "Scripts", "Flush Cache..."}));
    // The expected ticks follow from the state set above and in SetUp: channel 2 ticks "Show
    // Green" and display mode 1 ticks "Anaglyph". Entries that must stay unticked are included, so
    // a menu that ticked everything would fail.
    const struct {
        const char* sub;
        const char* item;
        bool ticked;
    } ticks[] = {
        {"Player", "Overlay Clip Info", true},
        {"Player", "Full Screen", false},
        {"Player", "Hide Controls", true},
        {"Player", "Slice", false},
        {"Viewer", "Show Green", true},
        {"Viewer", "Show Color", false},
        {"Viewer", "Flip", false},
        {"Viewer", "Flop", true},
        {"Crop", "None", true},
        {"Stereo", "None", true},
        {"Stereo", "Anaglyph", true},
        {"Stereo", "Swap Eyes", true},
    };
    for (const auto& each : ticks) {
        orvel::MenuItem* item = FindItem(menu, each.sub, each.item);
        ASSERT_NE(item, nullptr) << each.item;
        EXPECT_EQ(item->selected, each.ticked) << each.sub << " / " << each.item;
    }
    orvel::MenuItem* scripts = FindItem(menu, "Scripts");
    ASSERT_NE(scripts, nullptr);
    EXPECT_EQ(Titles(scripts->subMenu),
              (std::vector<std::string>{"Script Editor...", "-", "Publish", "Archive"}));
    // A script entry runs through the project operations by its position; nothing is pasted.
    FindItem(menu, "Player", "Zoom Viewer 1:1")->LeftButtonDown(0);
    // LeftButtonDown runs the item's action directly, without an input pass, so the zoom must be
    // the latest call.
    EXPECT_EQ(calls.back(), "ZoomNative");
}

TEST_F(PlayerMenuTest, StereoIsTickedExactlyAtEyeSelectionThreeAndQuadBufferNeedsTheSwitch) {
    for (int32_t view : {0, 1, 2, 3}) {
        ThePlayerDisplay().stereoView = view;
        for (int32_t mode : {1, 5, 9}) {
            ThePlayerDisplay().stereoDisplayMode = mode;
            // The menu is opened again for each combination because the ticks are made from the
            // state at opening.
            orvel::MenuItem* item = FindItem(Open(), "Stereo", "Stereo");
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->selected, view == 3) << view << " " << mode;
        }
    }
    orvel::MenuItem* quad = FindItem(Open(), "Stereo", "Quad Buffer");
    ASSERT_NE(quad, nullptr);
    ASSERT_TRUE(quad->enableTest);
    EXPECT_FALSE(quad->enableTest(quad)) << "without \"QUADSTEREO\"";
    // The same item answers differently without a new menu: the switch is read when the test is
    // called, unlike the ticks.
    ThePlayerDisplay().quadStereoEnabled = true;
    EXPECT_TRUE(quad->enableTest(quad));
}

TEST_F(PlayerMenuTest, TheThirdExrLayerSelectsLayerTwo) {
    // The fixture emptied the list, so these three take the positions 0, 1 and 2, and "specular"
    // must select 2.
    for (const char* name : {"RGBA", "diffuse", "specular"}) {
        ExrChannelGroup* group = AddDefaultExrChannelGroup();
        group->name.Set(name);
    }
    SetCurrentExrChannelGroup(0);
    orvel::MenuItem* third = FindItem(Open(), "EXR Channels", "specular");
    ASSERT_NE(third, nullptr);
    third->LeftButtonDown(0);
    EXPECT_EQ(CurrentExrChannelGroup(), 2);
    EXPECT_TRUE(FindItem(Open(), "EXR Channels", "specular")->selected);
    EXPECT_FALSE(FindItem(Open(), "EXR Channels", "RGBA")->selected);
    // The current index is not part of the list that TearDown swaps back, so 2 would otherwise
    // stay selected for the groups restored there.
    SetCurrentExrChannelGroup(0);
}

TEST_F(PlayerMenuTest, DialogsAreFoundByIdAndTheToggleClosesTheFirstOne) {
    player->runDialogs = true;
    // Without a source the dialog is made but nothing is shown.
    FindItem(Open(), "Color Adjust...")->LeftButtonDown(0);
    // The real OpenColorAdjust ran and asked for dialog 3, yet nothing is shown because there is
    // no source to adjust.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "NewPlayerDialog(3)"), 1);
    EXPECT_FALSE(player->IsDialogShown(3));
    // Two colour adjust dialogs shown (as "Color Adjust..." twice makes them): the menu bar's
    // toggle closes the first one found and leaves the second.
    orvel::View* first = host.NewPlayerDialog(3);
    orvel::View* second = host.NewPlayerDialog(3);
    // Closing takes the first dialog out of the root view, which may drop the last reference to
    // it. This one keeps it alive for the checks and is given back below.
    first->IncRef();
    hostTool->AddView(first, true, -1, -1, -1, -1);
    hostTool->AddView(second, true, -1, -1, -1, -1);
    EXPECT_TRUE(player->IsDialogShown(3));
    // Making the two dialogs by hand also recorded calls; they are dropped so that the list shows
    // just what the toggle does.
    calls.clear();
    player->OpenColorAdjust(true);
    EXPECT_FALSE(first->IsOpen());
    EXPECT_EQ(first->parent, nullptr) << "taken out of the root";
    EXPECT_TRUE(second->IsOpen());
    EXPECT_TRUE(player->IsDialogShown(3));
    EXPECT_EQ(calls, std::vector<std::string>{"OpenColorAdjust(toggle)"}) << "no new dialog";
    first->DecRef();
    // Version compare: made once, closed, then opened and closed by each toggle.
    player->View_Player::ToggleVersionCompare();
    // The call above names View_Player explicitly, which bypasses the recording override and runs
    // the real toggle.
    ASSERT_TRUE(player->IsDialogShown(2));
    orvel::View* compare = host.made.back();
    EXPECT_TRUE(compare->IsOpen());
    player->View_Player::ToggleVersionCompare();
    EXPECT_FALSE(compare->IsOpen());
    // The third state of the dialog is closed but kept, so the second toggle made no new one.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "NewPlayerDialog(2)"), 1);
    // Player colour adjust: one dialog, opened again and given the project without a target.
    Viewer()->channel = 3;
    // The channel was set to 3 just before, so the check for 0 below shows that opening this
    // dialog returns the viewer to colour.
    player->View_Player::OpenPlayerColorAdjust();
    player->View_Player::OpenPlayerColorAdjust();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "NewPlayerDialog(1)"), 1);
    // Clip -1 with version 0 says that no clip is meant. It is given at both openings, although
    // the dialog is made once.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetDialogTargets(-1,0)"), 2);
    EXPECT_EQ(Viewer()->channel, 0) << "back to colour";
}

// Leaving the player closes the player colour adjust and the version compare over it; the clip's
// colour adjust belongs to the clip and stays.
TEST_F(PlayerMenuTest, LeavingThePlayerClosesItsColourAdjustAndVersionCompare) {
    player->View_Player::OpenPlayerColorAdjust();
    player->View_Player::ToggleVersionCompare();
    // The clip's own colour adjust is made by hand and added directly, as the test concerns how it
    // is treated on leaving, not how it is opened.
    orvel::View* clipAdjust = host.NewPlayerDialog(3);
    hostTool->AddView(clipAdjust, true, -1, -1, -1, -1);
    std::vector<orvel::View*> shown;
    for (int32_t id : {1, 2}) {
        orvel::View* dialog = hostTool->GetRootView()->FindViewById(id);
        ASSERT_NE(dialog, nullptr) << id;
        ASSERT_TRUE(dialog->IsOpen()) << id;
        dialog->IncRef(); // looked at after closing, which may take it out of the window
        shown.push_back(dialog);
    }
    // The call by which the player is left here; the dialogs with the ids 1 and 2 must close in
    // it.
    player->Reload(0);
    EXPECT_FALSE(shown[0]->IsOpen()) << "player colour adjust";
    EXPECT_FALSE(shown[1]->IsOpen()) << "version compare";
    EXPECT_TRUE(clipAdjust->IsOpen());
    for (orvel::View* dialog : shown)
        dialog->DecRef();
    // Shown again, the player opens its colour adjust as before.
    player->View_Player::OpenPlayerColorAdjust();
    // Looked up by id again rather than through the earlier pointers, whose references have been
    // given back.
    orvel::View* again = hostTool->GetRootView()->FindViewById(1);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->IsOpen());
}

TEST_F(PlayerMenuTest, NotesAndPaintAskToSaveAnUnsavedProjectFirst) {
    projects.path.clear();
    for (const char* entry : {"Media Notes...", "Project Notes...", "Paint..."}) {
        calls.clear();
        FindItem(Open(), entry)->LeftButtonDown(0);
        // The list holds the question and nothing more. For the media notes this also shows that
        // the path is tested before OpenMediaNotes is called, which would have left its own entry.
        EXPECT_EQ(calls, std::vector<std::string>{"ShowDialogBox(3)"}) << entry;
    }
    projects.path = "/shows/reel.plx";
    calls.clear();
    FindItem(Open(), "Project Notes...")->LeftButtonDown(0);
    EXPECT_EQ(calls, std::vector<std::string>{"OpenChat(project)"});
    EXPECT_TRUE(host.projectMode);
    // The panes follow the project while in project-notes mode.
    host.chatShown = true;
    calls.clear();
    // The first call loads the panes for the project; the second finds the same target and must
    // not load them again.
    player->FollowChat();
    player->FollowChat();
    EXPECT_EQ(calls, std::vector<std::string>{"Refresh(project)"}) << "loaded again only on a change";
    // Shift+A closes the shown panes.
    calls.clear();
    Press('A', S);
    // With the panes shown, the key closes them and does not reach OpenMediaNotes, which it calls
    // in the key table where no panes are shown.
    EXPECT_EQ(calls, std::vector<std::string>{"CloseChatPanes"});
}

} // namespace
