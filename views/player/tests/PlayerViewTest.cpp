// The player pane with the real transport bar and timeline panel on the three-clip track, a real
// layout tool, an installed loop clock and hosts that record what the pane asks of them: the
// sound rule, seeking, zoom, the drop scripts, the watcher's pause flag and the "PlayerView"
// script class.
#include "engine/AudioClip.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "engine/tests/RecordingSink.h"
#include "media/movies/MovieFlags.h"
#include "orvel/DragValue.h"
#include "orvel/MainWindowParts.h"
#include "orvel/ToolMain.h"
#include "orvel/base/DocScriptSymbol.h"
#include "platform/Cursor.h"
#include "platform/InputState.h"
#include "platform/Window.h"
#include "script/core/ScriptArgs.h"
#include "settings/ConfigKeys.h"
#include "platform/VirtualKeys.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/layout/tests/LayoutTestSupport.h"
#include "views/player/View_Player.h"
#include "views/timeline/tests/TimelineTestSupport.h"

#include <lua.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// ---- The sound rule ----

struct SoundCase {
    // Printed with a failed check, so the failing row of the table can be told from the others.
    const char* name;
    bool forward, ready;
    int32_t frame;
    // The slip is in seconds and is taken off the picture's time: frame 10 at 24 fps with slip 2.0
    // gives 10 / 24 * 48000 - 2 * 48000 = 20000 - 96000 = -76000, a place before the sound's first
    // sample.
    double fps, slip;
    bool playing;
    // Where the sound stands now, in sample frames like the expected place. The difference between
    // the two is the drift that the tolerance rows probe.
    uint64_t position;
    PlayerSoundStep::Action action;
    int64_t expected;
};

// The rows come in pairs around each limit. At 24 fps a drift of 12000 sample frames (0.25 s) is
// left alone and 12001 seeks. At 2 fps one picture lasts 0.5 s, so 24000 is still accepted and
// 24001 seeks. The row at 0.25 fps expects 2 / 1 * 48000 = 96000; dividing by the real rate would
// give 384000. Frame 241 lands on 482000, beyond the 480000 the sound holds, and so stops it.
TEST(PlayerSoundTest, TheSoundFollowsThePictureWithinItsTolerance) {
    // 48 kHz, 10 s of sound (480000 sample frames).
    const SoundCase cases[] = {
        {"starts after the play head: silent", true, true, 10, 24, 2.0, false, 0, PlayerSoundStep::None,
         -76000},
        {"reached: starts", true, true, 48, 24, 0.0, false, 96000, PlayerSoundStep::Start, 96000},
        {"starts and seeks when far", true, true, 48, 24, 0.0, false, 0, PlayerSoundStep::StartAndSeek,
         96000},
        {"past its end: stops", true, true, 241, 24, 0.0, true, 480000, PlayerSoundStep::Stop, 482000},
        {"before its start while playing: stops", true, true, 0, 24, 1.0, true, 0, PlayerSoundStep::Stop,
         -48000},
        {"24 fps: a quarter second of drift is kept", true, true, 48, 24, 0.0, true, 96000 + 12000,
         PlayerSoundStep::None, 96000},
        {"24 fps: beyond a quarter second seeks", true, true, 48, 24, 0.0, true, 96000 + 12001,
         PlayerSoundStep::Seek, 96000},
        {"2 fps: half a second is kept", true, true, 4, 2, 0.0, true, 96000 - 24000, PlayerSoundStep::None,
         96000},
        {"2 fps: beyond half a second seeks", true, true, 4, 2, 0.0, true, 96000 - 24001,
         PlayerSoundStep::Seek, 96000},
        {"rates below 1 count as 1", true, true, 2, 0.25, 0.0, true, 96000, PlayerSoundStep::None, 96000},
        {"stopped transport stops the sound", false, true, 48, 24, 0.0, true, 96000, PlayerSoundStep::Stop,
         96000},
        {"picture not ready stops it", true, false, 48, 24, 0.0, true, 96000, PlayerSoundStep::Stop, 96000},
        {"stopped and silent: nothing", false, true, 48, 24, 0.0, false, 0, PlayerSoundStep::None, 96000},
    };
    // The expected place is compared in each row, also where the action is None or Stop, so the
    // function has to work it out before it decides.
    for (const SoundCase& each : cases) {
        const PlayerSoundStep step = DecidePlayerSound(each.forward, each.ready, each.frame, each.fps,
                                                       each.slip, 48000, 480000, each.playing, each.position);
        EXPECT_EQ(step.action, each.action) << each.name;
        EXPECT_EQ(step.expected, each.expected) << each.name;
    }
}

// ---- The pane on fakes ----

class PlayerTestHost : public TimelineHost {
public:
    const AppConfigValues* Config() override { return &config; }
    orvel::TrackView* TrackPanel() override { return panel; }
    bool CutViewShown() override { return cutShown; }
    void* GetLoadedTrack() override { return track; }
    // The player's Draw asks this first: the stereo mode it draws in is recorded here.
    bool ControlsHidden() override {
        // Recording from inside this query catches the mode while the draw is running. Reading the
        // display after the draw would miss a mode that is set for one draw and put back, which is
        // what the program out does.
        drawModes.push_back(ThePlayerDisplay().stereoMode);
        return hidden;
    }
    // Queued scripts are kept apart from the scripts that are run at once, so a test can check the
    // two lists and their order separately.
    void QueueScript(const char* text) override { queued.push_back(text); }
    bool PlayerShown() override { return playerShown; }
    int32_t ProgramOutMode() override { return forcedMode; }
    void ShowHostMenuBar(PaneView*, bool show) override { menuBar.push_back(show); }
    std::vector<bool> menuBar;
    AppConfigValues config;
    bool playerShown = true;
    // A negative value means that no mode is forced. Zero is a real mode, so it cannot serve as
    // the default here.
    int32_t forcedMode = -1;
    std::vector<int32_t> drawModes;
    orvel::TrackView* panel = nullptr;
    // With cutShown set, the sequence length comes from the panel's track; the tests that seek or
    // scrub set it.
    bool cutShown = false, hidden = false;
    std::vector<std::string> queued;
};

class PlayerTestProjects : public TimelineProjects {
public:
    PlayerLayout_Tool* LayoutTool(PlxProject* project) override { return project ? tool : nullptr; }
    void FrameSize(PlxProject*, int32_t* width, int32_t* height) override {
        *width = frameWidth;
        *height = frameHeight;
    }
    // The count is checked first because operator[] would add an empty entry to the map for an
    // unknown item.
    std::string ItemName(void* item) override { return names.count(item) ? names[item] : ""; }
    void* FindItemByGraph(PlxProject* project, GraphLibB* library) override {
        // The null check matters while subLibrary is still null: without it a null library would
        // compare equal and be answered with subItem.
        if (library && library == subLibrary) return &subItem;
        return TimelineProjects::FindItemByGraph(project, library);
    }
    int32_t ItemLength(void*) override { return 17; }
    void MarkImported(void* item) override { imported.push_back(item); }
    void StereoPair(PlxProject*, int32_t* effective, int32_t* display) override {
        *effective = pair[0];
        *display = pair[1];
    }
    void SetStereoPair(PlxProject*, int32_t effective, int32_t display) override {
        pair[0] = effective;
        pair[1] = display;
    }
    // The item given a loader node (a stand-in that is never read).
    BaseNode* ItemLoader(void* item) override {
        // The null check keeps a null item from matching the default null loaderItem. The address
        // of an int stands for the node, so the result may be compared with null but must not be
        // dereferenced.
        return item && item == loaderItem ? reinterpret_cast<BaseNode*>(&loaderStandIn) : nullptr;
    }
    void* loaderItem = nullptr;
    int loaderStandIn = 0;
    PlayerLayout_Tool* tool = nullptr;
    int32_t frameWidth = 1920, frameHeight = 1080;
    std::map<void*, std::string> names;
    GraphLibB* subLibrary = nullptr;
    int subItem = 0;
    std::vector<void*> imported;
    // The effective mode is at index 0 and the display mode at index 1. StereoPair and
    // SetStereoPair both rely on that order.
    int32_t pair[2] = {0, 0};
};

// The timeline's fixture with the player's fakes as its host and project side.
class PlayerViewTest : public TimelineFixture<PlayerTestHost, PlayerTestProjects> {
protected:
    void SetUp() override {
        // The base comes first: it provides the panel and the sub that the next lines hand to the
        // fakes.
        TimelineFixture::SetUp();
        host.panel = panel;
        timeline.subLibrary = sub->lib;
        panel->subLibrary = sub->lib;
        timeline.names[&timeline.subItem] = "Reel";
        // This name holds a double quote, a line break and a piece of Lua. Pasted unescaped into a
        // script, the quote would end the string early and the rest would be read as code.
        timeline.names[&dropped] = "shot\"1\nprint('x')";
        tool = new PlayerLayout_Tool(TrackProjects::Project());
        // The fixture holds its own reference from here until TearDown, so the tool outlives the
        // player and whatever else takes and drops references to it.
        tool->IncRef();
        timeline.tool = tool;
        // The display is one object shared by the whole process, and tests here leave values in
        // it, such as a display mode of 2. Each test therefore starts from mono by setting all
        // three fields.
        ThePlayerDisplay().stereoView = 0;
        ThePlayerDisplay().stereoMode = 0;
        ThePlayerDisplay().stereoDisplayMode = 0;
        player = std::make_unique<View_Player>(true);
        // 1600 x 900 pixels show a world of 1600 x 900 units, so the tests start at one unit for
        // each pixel with the origin in the middle.
        player->mainViewport.SetContentRect({0, 0, 1600, 900});
        player->mainViewport.SetWindowRect({0, 0, 1600, 900});
        player->mainViewport.SetWorldRangeX(-800, 800);
        player->mainViewport.SetWorldRangeY(-450, 450);
    }
    void TearDown() override {
        // The player goes first, while the tool is still alive. The fake then forgets the tool
        // before the reference is dropped, so it cannot hand out a pointer to a deleted object.
        player.reset();
        timeline.tool = nullptr;
        tool->DecRef();
        TimelineFixture::TearDown();
    }
    PlayerLayout_Layout* Layout() { return tool->ActiveLayout(); }
    // Fills left, right, low and high in that order, the same order that FitRect writes.
    void Ranges(float out[4]) {
        player->mainViewport.GetWorldRangeX(out[0], out[1]);
        player->mainViewport.GetWorldRangeY(out[2], out[3]);
    }

    PlayerLayout_Tool* tool = nullptr;
    std::unique_ptr<View_Player> player;
    int dropped = 0;
};

// Requests are clamped to 0 and the last frame, and the panel is centred on the clamped frame, not
// on the one asked for. The last row matters for what follows: it leaves the bar on the last
// frame, so asking for five frames more lands on the frame already shown.
TEST_F(PlayerViewTest, SeekFrameKeepsToTheSequence) {
    host.cutShown = true; // the length is the panel's track's
    const int32_t last = panel->GetLength() - 1;
    ASSERT_GT(last, 12);
    struct {
        int32_t asked, landed;
    } cases[] = {{12, 12}, {100, last}, {-5, 0}, {last, last}};
    for (const auto& each : cases) {
        player->SeekFrame(each.asked, true);
        EXPECT_EQ(bar().GetFrame(), each.landed) << each.asked;
        EXPECT_EQ(panel->centeredFrame, each.landed) << each.asked;
    }
    // The flag is cleared by hand as a marker. A seek that really moved would be expected to touch
    // it; a seek that lands on the current frame must leave it false.
    bar().frameReady = false;
    player->SeekFrame(last + 5, true);
    EXPECT_FALSE(bar().frameReady) << "the frame shown already: nothing moves";
}

TEST_F(PlayerViewTest, ZoomOneToOneMapsOnePicturePixelToOneScreenPixel) {
    host.hidden = true; // no controls bar: the whole 1600 x 900 area
    player->ZoomNative();
    EXPECT_EQ(player->zoomMode, 3);
    EXPECT_FLOAT_EQ(player->WorldToWindowDX(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(player->WorldToWindowDY(1.0f), 1.0f);
    // With the controls bar the picture keeps its scale, and the content rectangle is given back.
    host.hidden = false;
    player->ZoomNative();
    EXPECT_FLOAT_EQ(player->WorldToWindowDX(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(player->WorldToWindowDY(1.0f), 1.0f);
    // The zoom may shrink the content rectangle by the bar while it works, but the full 900 pixels
    // have to be back when it returns, or later calls would measure a smaller area.
    EXPECT_EQ(player->mainViewport.GetContentRect().height, 900);
}

// The height decides for one viewer because 1080 / 840 = 1.286 units per pixel is more than 1920 /
// 1600 = 1.2. The range is then widened by 30 pixels, about 38.6 units, at each end. That gives
// roughly -578.6 to 578.6, which is 900 pixels at the same scale, and 1600 pixels show about 2057
// units across.
TEST_F(PlayerViewTest, ZoomAllAndViewerFitFrameTheLayoutAboveTheControlsBar) {
    float r[4];
    // One viewer of 1920 x 1080 at the origin in 1600 x (900 - 60): the height decides.
    Layout()->EnsureViewer();
    player->ZoomAll();
    Ranges(r);
    EXPECT_EQ(player->zoomMode, 1);
    const float perPixel = 1080.0f / 840.0f;
    EXPECT_NEAR(r[2], -540.0f - 30.0f * perPixel, 0.1f) << "the bar's 60 pixels lie below the fit";
    EXPECT_NEAR(r[3], 540.0f + 30.0f * perPixel, 0.1f);
    EXPECT_NEAR(r[1] - r[0], 1600.0f * perPixel, 1.0f);
    player->ZoomViewerFit();
    float fit[4];
    Ranges(fit);
    EXPECT_EQ(player->zoomMode, 2);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(fit[i], r[i], 0.01f) << "one viewer: the layout is the viewer";
    // Two viewers side by side: zoom all takes both (the width decides), the fit one viewer.
    layoutViewer* second = Layout()->ViewerCreate("second");
    // The second viewer starts where the first ends, so the pair covers -960 to 2880. These 3840
    // units over 1600 pixels make 2.4 units per pixel, more than the 1.286 the height needs, so
    // now the width decides.
    second->SetPosition(1920, 0);
    player->ZoomAll();
    Ranges(r);
    EXPECT_FLOAT_EQ(r[0], -960.0f);
    EXPECT_FLOAT_EQ(r[1], 2880.0f);
    // At 2.4 units per pixel the tolerance of 2.5 is about one pixel, which leaves room for
    // rounding in the vertical centring.
    EXPECT_NEAR((r[2] + r[3]) * 0.5f, 0.0f, 2.5f);
    player->ZoomViewerFit();
    Ranges(fit);
    EXPECT_NEAR(fit[1] - fit[0], 1600.0f * perPixel, 1.0f);
}

TEST(PlayerFitTest, FitRectHalvesAsWholeNumbers) {
    // The arguments are the content's left, low, right and high, then the window's width and
    // height. A 100 x 100 content in a 200 x 100 window takes one unit per pixel from the height,
    // so 200 units are shown across, centred on 50: -50 to 150.
    float out[4];
    // Wide content: the height decides and the width is centred.
    View_Player::FitRect(0, 0, 100, 100, 200, 100, out);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{-50, 150, 0, 100}));
    // Tall content: the width decides and the height is centred.
    View_Player::FitRect(-10, 0, 90, 50, 100, 200, out);
    EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{-10, 90, -75, 125}));
}

// Runs the drop script in a Lua state whose App() records what the script asks for.
std::vector<std::string> RunDropScript(const std::string& script) {
    lua_State* L = luaL_newstate();
    // The stubs need the standard library for setmetatable, getmetatable and tostring.
    luaL_openlibs(L);
    // Looking up a name on the fake object yields a function that logs the call and returns
    // another object with the same metatable. Chains such as App():Project():ItemGet( ... )
    // therefore work to any depth without a stub for each method. App itself is a plain function
    // and leaves no entry.
    const char* stubs = R"(
calls = {}
local function rec(name) return function(self, ...) local a = {...}
  calls[#calls + 1] = name .. ":" .. tostring(a[1]) return setmetatable({}, getmetatable(self)) end end
local meta = {} meta.__index = function(t, k) return rec(k) end
function App() return setmetatable({}, meta) end
)";
    std::vector<std::string> calls;
    if (luaL_dostring(L, stubs) != 0 || luaL_dostring(L, script.c_str()) != 0) {
        calls.push_back(std::string("error: ") + lua_tostring(L, -1));
    } else {
        lua_getglobal(L, "calls");
        // Lua arrays start at 1 and the first nil marks the end. That nil and the table stay on
        // the stack at the break; closing the state releases them.
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) break;
            // The string is copied into the vector here, which has to happen before the pop and
            // the close, since Lua owns the memory behind the pointer.
            calls.push_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    lua_close(L);
    return calls;
}

// Where the play head stands picks the command: on a clip the item becomes a version of that clip,
// and in a gap it is inserted into the track. The lines before that fetch the project, item, sub
// and track and are the same in both cases.
TEST_F(PlayerViewTest, DropScriptsInsertAtThePlayHeadWithQuotedNames) {
    // Frame 7 lies in clip 0 ([5, 10)); frame 17 in the gap before clip 2.
    struct {
        int32_t frame;
        const char* tail;
    } cases[] = {
        {7, "clip = track:ClipGet( 0 )\nclip:VersionInsert( item, 0 )\n"},
        {17, "track:ItemInsert( item, 0 )\n"},
    };
    for (const auto& each : cases) {
        // Runs and queued scripts are cleared for each case so that they can be compared whole.
        // The imported list is left to grow, which is why two entries are expected after the loop.
        host.runs.clear();
        bar().SetFrame(each.frame);
        player->DropItems({&dropped});
        ASSERT_EQ(host.runs.size(), 1u) << each.frame;
        const TimelineHost::Run& run = host.runs[0];
        EXPECT_FALSE(run.undo);
        EXPECT_TRUE(run.echo);
        const std::string header =
            "project = App():Project()\nitem = project:ItemGet( \"shot\\\"1\\nprint('x')\" )\n"
            "sub = project:SubGet( \"Reel\" )\ntrack = sub:TrackGet( \"" +
            track->node->name + "\" )\n";
        EXPECT_EQ(run.text, header + each.tail);
        // The name is one string argument: the quote and the line break run nothing.
        const std::vector<std::string> calls = RunDropScript(run.text);
        ASSERT_FALSE(calls.empty());
        // Entry 0 is the Project call and entry 1 the ItemGet call. The logged argument is the raw
        // name again, with its real quote and line break, so the escaping survives the round trip
        // through Lua.
        EXPECT_EQ(calls[1], "ItemGet:shot\"1\nprint('x')");
        EXPECT_EQ(host.queued,
                  (std::vector<std::string>{"App():OpenView(\"cut\")\n", "App():OpenView(\"player\")\n"}));
        host.queued.clear();
    }
    EXPECT_EQ(timeline.imported, (std::vector<void*>{&dropped, &dropped}));
}

TEST_F(PlayerViewTest, DropWithoutAShownTrackInsertsNothingButMarksTheItem) {
    // Without a track there is nowhere to insert, so no script is run and no view is opened.
    // Marking the item as imported does not depend on the track.
    panel->track = nullptr;
    player->DropItems({&dropped});
    EXPECT_TRUE(host.runs.empty());
    EXPECT_TRUE(host.queued.empty());
    EXPECT_EQ(timeline.imported, std::vector<void*>{&dropped});
    player->DropItems({});
    EXPECT_EQ(timeline.imported.size(), 1u) << "an empty drop marks nothing";
}

TEST_F(PlayerViewTest, PlayingForwardPausesTheWatcherAndHidesTheCursor) {
    Layout()->EnsureViewer();
    tool->AttachView(player.get());
    ResetCursorState();
    // Cursor state is global, so it is reset before and after the test. Otherwise idle time
    // counted elsewhere could hide the cursor early, or this test could leave it hidden.
    bar().DoCommand(4);
    // Starts from false, so that the true seen next can only have come from the Process call.
    WatcherPaused.Set(false);
    player->Process(1);
    EXPECT_TRUE(WatcherPaused.Get());
    // Moving the mouse shows the cursor; while playing forward with the read-ahead ready, the
    // pass hides it again a second later.
    ShowCursorNow();
    player->Update(0.0f);
    // The idle time adds up over calls: after 0.5 s the cursor still shows, and after 0.5 + 0.6 =
    // 1.1 s the one-second limit has passed and it hides.
    UpdateCursor(0.5);
    EXPECT_FALSE(IsCursorHidden());
    UpdateCursor(0.6);
    EXPECT_TRUE(IsCursorHidden());
    bar().playState = orvel::kStopped;
    player->Process(1);
    EXPECT_FALSE(WatcherPaused.Get());
    player->Update(0.0f);
    EXPECT_FALSE(IsCursorHidden()) << "stopped: the cursor shows at once";
    // The same 1.1 s that hid the cursor during playback must have no effect now, which shows that
    // stopping also ends the hiding and not just its current result.
    UpdateCursor(1.1);
    EXPECT_FALSE(IsCursorHidden());
    EXPECT_EQ(GetCurrentCursorShape(), 1) << "the arrow";
    ResetCursorState();
}

// The question has a side effect: the call that answers true also takes note of the frame and
// wakes the host's loop. A second call for the same frame answers false, so a caller must act on
// the first true.
TEST_F(PlayerViewTest, NeedsRedrawAnswersOncePerFrameAndWakesTheLoop) {
    const int wakes = host.wakes;
    EXPECT_FALSE(player->NeedsRedraw());
    player->currentFrame = 5;
    EXPECT_TRUE(player->NeedsRedraw());
    EXPECT_EQ(host.wakes, wakes + 1);
    EXPECT_FALSE(player->NeedsRedraw());
}

// ---- Input through a window whose device records ----

class PlayerInputTest : public PlayerViewTest {
protected:
    void SetUp() override {
        PlayerViewTest::SetUp();
        testing::internal::CaptureStdout();
        // Output is captured around the opening, and again around the closing, to keep what the
        // engine prints out of the test log. The sink writes through a pointer to ops, so ops must
        // outlive the engine.
        ASSERT_TRUE(engine.OpenWithSink(false, std::make_unique<RecordingSink>(&ops)));
        testing::internal::GetCapturedStdout();
        window = std::make_unique<Window>(nullptr, &engine);
        // Input state, the hover window and the running drag are shared between tests, so
        // leftovers are cleared before the first event is sent.
        ResetSharedInputState();
        SetHoverWindow(window.get());
        orvel::DragValue::End();
        target = window->AddWinView("Full", true);
        target->SetRect(0, 0, 1600, 900);
        player->Init("Player", &engine);
        player->AddToWinView(target);
        player->Attach(target);
        player->UpdateLayout();
        // The pane is laid out while it is in the WinView and is then taken out of it. From here
        // the tests call HandleInput and Draw on the pane directly, and the fixture's unique_ptr
        // is its owner.
        target->RemoveView(player.get());
        host.cutShown = true;
    }
    void TearDown() override {
        orvel::DragValue::End();
        // The drag state is global and may still name the player as its owner; it is cleared
        // before the player is destroyed.
        orvel::DragValue::State().owner = nullptr;
        SetHoverWindow(nullptr);
        player->Shutdown();
        // The order runs from user to used: the player, then the window, then the engine the
        // window was built on. The base TearDown resets the player once more, which does nothing
        // on an empty pointer.
        player.reset();
        window.reset();
        testing::internal::CaptureStdout();
        engine.Close();
        testing::internal::GetCapturedStdout();
        PlayerViewTest::TearDown();
    }
    // An amount of 0 is a release and any other amount a press. The loop drains the queue, so the
    // event has reached the input state on return, but the pane reacts only at its next
    // HandleInput.
    void Send(uint64_t code, int16_t amount, float x, float y) {
        InputState* input = window->GetInput();
        input->PushEvent(window->GetHandle(), code, amount, false, x, y);
        while (input->QueueLength() != 0)
            input->ProcessPending();
    }
    void Move(float x) {
        Send(INPUT_POINTER, 0, x, 450);
        player->HandleInput();
    }

    // Declared before the engine so that it is destroyed after it: members are destroyed in
    // reverse order, and the engine's sink points here.
    std::vector<RecordedOp> ops;
    Engine2D engine;
    std::unique_ptr<Window> window;
    WinView* target = nullptr;
};

// Steps are counted from where the pointer stood at the last step. From 800 to 799 is one pixel
// left and goes from frame 10 to 9. From 799, pixel 800 is only one to the right and changes
// nothing, while 801 is two and brings frame 10 back.
TEST_F(PlayerInputTest, ScrubbingStepsBackAtOnePixelAndOnAtTwo) {
    bar().SetFrame(10);
    Send(INPUT_LEFT, 10, 800, 450);
    EXPECT_TRUE(player->HandleInput());
    // 6 is the id under which the pane's scrub drag runs; 0, checked at the end, means that no
    // drag is running.
    EXPECT_EQ(orvel::DragValue::ActiveId(), 6);
    Move(799);
    EXPECT_EQ(bar().GetFrame(), 9) << "one pixel left steps back";
    Move(800);
    EXPECT_EQ(bar().GetFrame(), 9) << "one pixel right does nothing yet";
    Move(801);
    EXPECT_EQ(bar().GetFrame(), 10) << "the second pixel steps on";
    bar().DoCommand(4);
    // The pointer has not moved since the last pass. Playback stops because the drag is still
    // held, not because a frame was stepped.
    Move(801);
    EXPECT_EQ(bar().playState, orvel::kStopped) << "a running drag stops playback";
    Send(INPUT_LEFT, 0, 801, 450);
    player->HandleInput();
    EXPECT_EQ(orvel::DragValue::ActiveId(), 0) << "the release ends the drag";
}

TEST_F(PlayerInputTest, WithControlsHiddenTheMenuBarShowsOnlyNearTheTop) {
    host.hidden = true;
    struct {
        float y;
        bool shown;
    } cases[] = {{300, false}, {23, true}, {24, false}, {0, true}};
    for (const auto& each : cases) {
        Send(INPUT_POINTER, 0, 700, each.y);
        ops.clear();
        player->Draw();
        EXPECT_EQ(player->menuBarShown, each.shown) << each.y;
        EXPECT_EQ(host.menuBar.back(), each.shown) << each.y;
    }
    host.hidden = false;
    Send(INPUT_POINTER, 0, 700, 300);
    player->Draw();
    EXPECT_TRUE(player->menuBarShown) << "controls shown: always";
}

// ---- The program out ----

bool s_DisplayFrame = false;
bool ReadProgramOutPreference(const char* key, bool* value) {
    // Returning false tells the caller that the key is unknown here, and the value is then left
    // untouched.
    if (std::string(key) != "ProgramOut.DisplayFrame") return false;
    *value = s_DisplayFrame;
    return true;
}

TEST_F(PlayerViewTest, ProgramOutForcesItsStereoModeForItsOwnDrawAndStaysWithinTheFit) {
    // The reader is a global hook. The old one is kept and put back at the end so that later tests
    // read their own preferences.
    const orvel::BoolPreferenceReader saved = orvel::ReadBoolPreference;
    orvel::ReadBoolPreference = &ReadProgramOutPreference;
    Layout()->EnsureViewer();
    View_SDI output;
    output.mainViewport.SetContentRect({0, 0, 800, 450});
    output.mainViewport.SetWindowRect({0, 0, 800, 450});
    output.mainViewport.SetLinked(&player->mainViewport);
    output.mainViewport.SetAspectLock(true);
    PlayerDisplay& display = ThePlayerDisplay();
    display.stereoMode = 1; // Anaglyph in the player
    // An empty drawn list means that the player's draw never ran. Otherwise it holds the one mode
    // seen during that draw, which can differ from the player's own mode 1.
    struct {
        bool displayFrame, playerShown;
        int32_t forced;
        std::vector<int32_t> drawn;
    } cases[] = {
        {false, false, 3, {}},  // nothing to repeat: black, the player's draw does not run
        {false, true, 3, {3}},  // forced for the output
        {true, false, 3, {3}},  // the picture shows while the player is hidden
        {false, true, -1, {1}}, // negative: the user's mode
        {false, true, 0, {0}},
    };
    for (const auto& each : cases) {
        s_DisplayFrame = each.displayFrame;
        host.playerShown = each.playerShown;
        host.forcedMode = each.forced;
        host.drawModes.clear();
        output.Draw();
        EXPECT_EQ(host.drawModes, each.drawn) << each.forced;
        // Checked after each draw: the forced mode must have been put back, since the player draws
        // from the same shared field.
        EXPECT_EQ(display.stereoMode.load(), 1) << "the player keeps its mode";
    }
    display.stereoMode = 0;
    host.drawModes.clear();
    output.Draw();
    EXPECT_EQ(host.drawModes, std::vector<int32_t>{0}) << "mono is never forced into stereo";
    // The player zoomed far out: the output stops at the fitted viewer (1920 x 1080 in 800 x 450).
    player->mainViewport.SetWorldRangeX(-8000, 8000);
    player->mainViewport.SetWorldRangeY(-4500, 4500);
    output.Draw();
    EXPECT_FLOAT_EQ(output.fitScale, 2.4f);
    float left, right, low, high;
    output.mainViewport.GetWorldRangeX(left, right);
    output.mainViewport.GetWorldRangeY(low, high);
    EXPECT_FLOAT_EQ(left, -960.0f);
    EXPECT_FLOAT_EQ(right, 960.0f);
    EXPECT_FLOAT_EQ(high - low, 1080.0f);
    orvel::ReadBoolPreference = saved;
}

// ---- The script class ----

ScriptVal CallPlayer(View_Player* player, const char* member, std::vector<ScriptVal> arguments = {},
                     bool set = false) {
    return CallScriptMember(PlayerViewInfo(), static_cast<orvel::Object*>(player), member,
                            std::move(arguments), set);
}

TEST_F(PlayerViewTest, TheScriptClassHasItsMembersWithTheirKindsAndDocumentation) {
    EXPECT_STREQ(PlayerViewInfo().m_Name, "PlayerView");
    // Only the low 16 bits of the flags are compared, so higher bits may differ freely. The two
    // stereo members, which the stereo test both reads and sets, carry 0x302; the others listed
    // carry 1.
    const std::map<std::string, uint32_t> flags = {
        {"ZoomAll", 1},       {"ZoomFit", 1},        {"ZoomNative", 1},    {"ClipInfoOverlayActivate", 1},
        {"SliceActivate", 1}, {"StereoMode", 0x302}, {"StereoShow", 0x302}};
    for (const auto& [name, expected] : flags) {
        ScriptSymbol* symbol = PlayerViewInfo().FindSymbol(name.c_str(), 0);
        ASSERT_NE(symbol, nullptr) << name;
        EXPECT_EQ(symbol->m_Flags & 0xFFFFu, expected) << name;
        // The static_cast does no check at run time, so each member listed must really have been
        // registered as a DocScriptSymbol.
        EXPECT_NE(static_cast<orvel::DocScriptSymbol*>(symbol)->docTags, nullptr) << name;
    }
    EXPECT_EQ(player->GetScriptInfo(), &PlayerViewInfo());
    View_SDI output;
    // The output view shares the player's script class, so a script sees the same members on both.
    EXPECT_EQ(output.GetScriptInfo(), &PlayerViewInfo());
}

// Only a real boolean sets the switch; a missing argument, a number or a string flips it. The
// overlay goes on and off with two empty calls, stays on after true twice, goes off with 1.0 and
// on again with "yes". A caller that passes 1 to mean "on" therefore gets a toggle.
TEST_F(PlayerViewTest, ScriptSwitchesSetWithABooleanAndToggleOtherwise) {
    View_Player* p = player.get();
    CallPlayer(p, "ClipInfoOverlayActivate");
    CallPlayer(p, "ClipInfoOverlayActivate");
    EXPECT_FALSE(p->overlayClipInfo) << "twice without argument: as it was";
    CallPlayer(p, "ClipInfoOverlayActivate", {ScriptVal(true)});
    CallPlayer(p, "ClipInfoOverlayActivate", {ScriptVal(true)});
    EXPECT_TRUE(p->overlayClipInfo) << "twice with true: on";
    CallPlayer(p, "ClipInfoOverlayActivate", {ScriptVal(1.0)});
    EXPECT_FALSE(p->overlayClipInfo) << "a number toggles";
    CallPlayer(p, "ClipInfoOverlayActivate", {ScriptVal("yes")});
    EXPECT_TRUE(p->overlayClipInfo) << "a string toggles";

    Layout()->EnsureViewer();
    // Slice mode needs the main tool window's timeline panel.
    auto* main = new orvel_ToolMain();
    main->IncRef();
    MainToolWindow = main;
    bar().DoCommand(4);
    CallPlayer(p, "SliceActivate", {ScriptVal(true)});
    EXPECT_TRUE(p->IsSliceActive());
    EXPECT_EQ(bar().playState, orvel::kStopped) << "switching slice on stops playback";
    // 0.0 turns slice mode off only because it was on: it is a number and so toggles. The call
    // without an argument that follows turns it on again.
    CallPlayer(p, "SliceActivate", {ScriptVal(0.0)});
    EXPECT_FALSE(p->IsSliceActive());
    CallPlayer(p, "SliceActivate");
    EXPECT_TRUE(p->IsSliceActive());
    main->DecRef();

    CallPlayer(p, "ZoomFit");
    EXPECT_EQ(p->zoomMode, 2);
}

// Two values are kept apart: the mode shown now and the display mode chosen for stereo. Showing 0
// (mono) leaves the chosen mode at 2, so StereoMode still reads 2 while StereoShow reads 0. The
// second argument of StereoShow decides whether the project is marked for saving.
TEST_F(PlayerViewTest, ScriptStereoReadsTheDisplayModeAndShowsWithoutSaving) {
    View_Player* p = player.get();
    const int marks = timeline.needsSaving;
    CallPlayer(p, "StereoShow", {ScriptVal(3.0), ScriptVal(false)}, true);
    EXPECT_EQ(ThePlayerDisplay().stereoView.load(), 3);
    EXPECT_EQ(timeline.needsSaving, marks) << "save false marks nothing";
    CallPlayer(p, "StereoMode", {ScriptVal(2.0)}, true);
    EXPECT_EQ(ThePlayerDisplay().stereoDisplayMode, 2);
    CallPlayer(p, "StereoShow", {ScriptVal(0.0), ScriptVal(false)}, true);
    EXPECT_EQ(CallPlayer(p, "StereoMode").ToNumber(-1), 2.0) << "the display mode while mono shows";
    EXPECT_EQ(CallPlayer(p, "StereoShow").ToNumber(-1), 0.0);
}

// ---- The layout tool over the player ----

// The popup menu, hint box and carried items as the tool uses them, recorded.
class ToolRecordingReviewTools : public ReviewToolServices {
public:
    void OpenMenu(int32_t kind, int32_t, brelView* pane, const std::vector<std::string>& items,
                  const std::vector<std::vector<std::string>>& submenus) override {
        opened++;
        menuKind = kind;
        menuPane = pane;
        topItems = items;
        menus = submenus;
    }
    // The menu counts as open while a choice is waiting and only on the pane that opened it. A
    // test must therefore right-click first, which records the pane, and set the choice
    // afterwards.
    bool MenuOpenOn(brelView* pane) override { return choice.kind != 0 && pane == menuPane; }
    MenuChoice MenuInput(brelView*) override {
        MenuChoice taken = choice;
        // Taking the choice also clears it, so one choice acts in one pass only and the menu
        // counts as closed after it.
        choice = {};
        return taken;
    }
    void AddHint(const char* text) override { hints.push_back(text); }
    int32_t CarriedCount() override { return int32_t(carried.size()); }
    CarriedEntry Carried(int32_t index) override {
        // The sign is checked before the conversion to size_t, where a negative index would become
        // a huge number. An index out of range gives an empty entry.
        return index >= 0 && size_t(index) < carried.size() ? carried[size_t(index)] : CarriedEntry{};
    }
    void ClearMouseItems() override { carried.clear(); }

    int opened = 0;
    int32_t menuKind = 0;
    brelView* menuPane = nullptr;
    std::vector<std::string> topItems, hints;
    std::vector<std::vector<std::string>> menus;
    MenuChoice choice;
    std::vector<CarriedEntry> carried;
};

class LayoutToolInputTest : public PlayerInputTest {
protected:
    void SetUp() override {
        PlayerInputTest::SetUp();
        // A global pointer to a member of this fixture: it is set back to null in TearDown, before
        // tools is destroyed.
        SetReviewToolServices(&tools);
        // The layout gets its viewer before the tool opens, so there is a thumbnail to click or
        // drop on from the first pass.
        Layout()->EnsureViewer();
        tool->Open(player.get());
    }
    void TearDown() override {
        SetReviewToolServices(nullptr);
        PlayerInputTest::TearDown();
    }
    // A key pressed and released with the pointer at (x, y); the pass's result.
    bool Key(uint32_t key, float x, float y) {
        Send(INPUT_POINTER, 0, x, y);
        Send(key, 1, x, y);
        const bool used = player->HandleInput();
        Send(key, 0, x, y);
        return used;
    }
    bool Click(uint64_t button, float x, float y) {
        Send(INPUT_POINTER, 0, x, y);
        Send(button, 10, x, y);
        const bool used = player->HandleInput();
        Send(button, 0, x, y);
        return used;
    }
    size_t Runs() { return host.runs.size(); }

    // The panel of a 1600 x 900 pane is 625, 615 to 975, 855; the thumbnail area 695, 695 to 905, 813.
    const float inX = 800, inY = 640;
    ToolRecordingReviewTools tools;
};

TEST_F(LayoutToolInputTest, KeysReachTheToolOnlyOverThePanel) {
    for (uint32_t key : {uint32_t(VK_RIGHT), uint32_t(VK_UP), uint32_t('Q'), uint32_t(VK_ESCAPE)}) {
        // The pointer is far outside the panel. Escape closes the tool over the panel, so the tool
        // staying open here shows that the pointer's place decides who gets the key.
        Key(key, 100, 100);
        EXPECT_TRUE(tool->IsOpen()) << key;
    }
    EXPECT_EQ(Runs(), 0u) << "no edit outside the panel";

    EXPECT_TRUE(Key(VK_RIGHT, inX, inY));
    ASSERT_EQ(Runs(), 1u);
    // The viewer sits at the origin and moves right by one frame width, 1920, the width the
    // project fake reports.
    EXPECT_NE(host.runs[0].text.find("viewer:Position( 1920, 0 )\n"), std::string::npos) << host.runs[0].text;
    EXPECT_TRUE(host.runs[0].undo);
    EXPECT_TRUE(host.runs[0].echo);

    EXPECT_TRUE(Key(VK_ESCAPE, inX, inY));
    EXPECT_FALSE(tool->IsOpen());
    tool->Open(player.get());
    EXPECT_TRUE(Key('V', inX, inY));
    EXPECT_FALSE(tool->IsOpen());
}

TEST_F(LayoutToolInputTest, TheRightClickMenuListsTheLayoutsAndItsChoicesAct) {
    tools.carried.push_back({&dropped, nullptr, -1, 0});
    tools.carried.push_back({&dropped, nullptr, -1, 0});
    // Carried items: no menu (the left button is down while they are carried, so no drop either).
    Send(INPUT_LEFT, 10, inX, inY);
    Click(INPUT_RIGHT, inX, inY);
    EXPECT_EQ(tools.opened, 0);
    EXPECT_EQ(tools.carried.size(), 2u);
    Send(INPUT_LEFT, 0, inX, inY);
    tools.carried.clear();

    tool->LayoutCreate("other");
    // Over the thumbnail of the one viewer (the whole area), then over no thumbnail.
    EXPECT_TRUE(Click(INPUT_RIGHT, 800, 750));
    ASSERT_EQ(tools.opened, 1);
    EXPECT_EQ(tools.menuKind, 4);
    // The number after "->" is the index of the submenu in the second list: "Layouts" opens
    // menus[0] and "Viewer" opens menus[1].
    EXPECT_EQ(tools.topItems, (std::vector<std::string>{"Reset", "Layouts ->0", "Viewer ->1"}));
    ASSERT_EQ(tools.menus.size(), 2u);
    EXPECT_EQ(tools.menus[0],
              (std::vector<std::string>{"Store Layout", "Delete Layout", "default", "other"}));
    EXPECT_EQ(tools.menus[1], (std::vector<std::string>{"Align to Grid", "Clear Viewer", "Remove Viewer"}));
    Click(INPUT_RIGHT, inX, inY);
    EXPECT_EQ(tools.menus[1], std::vector<std::string>{"Align to Grid"});

    // Layouts, item 3: "other" becomes active; then "Delete Layout" deletes it.
    tools.choice = {true, 3, 1, 4, 0, false};
    EXPECT_TRUE(player->HandleInput());
    EXPECT_EQ(tool->ActiveLayout()->name, "other");
    Click(INPUT_RIGHT, inX, inY);
    // The first entry depends on the active layout: "Store Layout" for "default" and "Clone
    // layout" for a named one. Its index stays 0, so the choice is carried out by position, not by
    // text.
    EXPECT_EQ(tools.menus[0][0], "Clone layout");
    tools.choice = {true, 1, 1, 4, 0, false};
    player->HandleInput();
    EXPECT_EQ(tool->LayoutGet("other"), nullptr);
    EXPECT_EQ(tool->ActiveLayout()->name, "default");
    // "Store Layout": the new "default" has its viewer after the same pass.
    tools.choice = {true, 0, 1, 4, 0, false};
    Send(INPUT_POINTER, 0, inX, inY);
    player->HandleInput();
    // Storing renames the old default in place at index 0 and makes a new "default", which becomes
    // active. That is why two layouts exist from here on.
    EXPECT_EQ(tool->GetLayout(0)->name, "stored");
    EXPECT_EQ(tool->ActiveLayout()->name, "default");
    EXPECT_EQ(tool->ActiveLayout()->ViewerCount(), 1);
    // A menu of another owner is left alone.
    tools.choice = {true, 0, 1, 3, 0, false};
    Send(INPUT_POINTER, 0, 100, 100);
    // Item 0 would store a third layout if the tool took this choice. The check fails only if the
    // pass was used and the count also changed, because something else in the pane may use the
    // pass.
    EXPECT_FALSE(player->HandleInput() && tool->LayoutCount() != 2);
    EXPECT_EQ(tool->LayoutCount(), 2);
}

TEST_F(LayoutToolInputTest, ADropOntoAThumbnailRunsTheMakeViewerText) {
    // Without a loader the drop only clears the carried items.
    tools.carried.push_back({&dropped, nullptr, -1, 0});
    Send(INPUT_POINTER, 0, 800, 750);
    testing::internal::CaptureStdout();
    player->HandleInput();
    // (The first pass may also report the skin items a bare skin lacks.)
    const std::string printed = testing::internal::GetCapturedStdout();
    // Cutting from the first match drops anything printed earlier, and comparing to the end
    // requires that nothing follows the message.
    EXPECT_EQ(printed.substr(printed.find("make viewer")), "make viewer\n");
    EXPECT_TRUE(tools.carried.empty());
    EXPECT_EQ(Runs(), 0u);

    // Off the thumbnails: cleared, nothing printed.
    tools.carried.push_back({&dropped, nullptr, -1, 0});
    Send(INPUT_POINTER, 0, inX, inY);
    testing::internal::CaptureStdout();
    player->HandleInput();
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("make viewer"), std::string::npos);
    EXPECT_TRUE(tools.carried.empty());

    // An item with a loader onto the second of two viewers: its name quoted, offset 0 without a
    // clip.
    timeline.loaderItem = &dropped;
    Layout()->ViewerCreate("right")->SetPosition(1920, 0);
    tools.carried.push_back({&dropped, nullptr, -1, 0});
    // Two viewers side by side share the thumbnail area from 695 to 905, so they meet at x = 800.
    // The pointer at 850 is over the right one, hence ViewerGet( 1 ) in the script.
    Send(INPUT_POINTER, 0, 850, 750);
    testing::internal::CaptureStdout();
    player->HandleInput();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(Runs(), 1u);
    EXPECT_EQ(host.runs[0].text, "proj = App():Project( \"\" )\nplc = proj:PlayerLayoutControl()\n"
                                 "layout = plc:LayoutGet( \"default\" )\nviewer = layout:ViewerGet( 1 )\n"
                                 "viewer:SourceReferenceName( \"shot\\\"1\\nprint('x')\" )\n"
                                 "viewer:FrameOffset( 0 )\n");
    EXPECT_TRUE(tools.carried.empty());
}

} // namespace
