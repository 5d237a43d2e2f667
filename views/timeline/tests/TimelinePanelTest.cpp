// The timeline panel on the three-clip track: the mapping between time and pixels with its zoom
// and drags, the key table, markers and the marked-frame searches, and the texts of the edits,
// with a player host and project side that record what the panel asks of them.
#include "graph/LoaderRef.h"
#include "orvel/base/Object.h"
#include "platform/VirtualKeys.h"
#include "project/EditHistory.h"
#include "script/util/LuaQuote.h"
#include "views/timeline/TrackLanes.h"
#include "views/timeline/tests/TimelineTestSupport.h"

#include <cmath>
#include <functional>
#include <map>
#include <memory>

namespace {

// Records the panel's calls on the application and the panes above it.
class PanelHost : public TimelineHost {
public:
    // Records the text and reports success without running it, so the clips keep their layout
    // after an edit. Later steps can therefore ask for the same script again and get the same
    // text.
    bool RunScript(int32_t language, const char* text, bool undo, bool echo) override {
        EXPECT_EQ(language, 1);
        EXPECT_TRUE(undo);
        EXPECT_TRUE(echo);
        scripts.push_back(text);
        calls.push_back("run");
        return true;
    }
    void AddProjectHook(const orvel::Hook& hook) override { hooks.push_back(hook); }
    // Removes the first hook registered for this target and returns at once, because the erase
    // invalidates the iterator the loop would go on with. An unknown target changes nothing.
    void RemoveProjectHook(void* target) override {
        for (auto at = hooks.begin(); at != hooks.end(); ++at)
            if (at->target == target) {
                hooks.erase(at);
                return;
            }
    }
    bool PlayerShown() override { return playerShown; }
    // Moves the bar's play head as well as logging the call, so a test can check either. The
    // controls pointer must be set before a seek; SetUp does that.
    void SeekFrame(int32_t frame, bool tellPanel) override {
        EXPECT_TRUE(tellPanel);
        controls->SetFrame(frame);
        calls.push_back("seek " + std::to_string(frame));
    }
    // The slip is written by std::to_string with six decimals, so 0.5 is logged as "audio
    // 0.500000". A null entry is logged without its slip.
    void SetAudioSource(void* entry, double slip) override {
        calls.push_back(entry ? "audio " + std::to_string(slip) : "audio none");
    }
    void PrevVersion() override { calls.push_back("prev version"); }
    void NextVersion() override { calls.push_back("next version"); }
    void SelectVersion(int32_t n) override { calls.push_back("version " + std::to_string(n)); }
    void SetLoopInHere() override { calls.push_back("loop in here"); }
    void SetLoopOutHere() override { calls.push_back("loop out here"); }
    void SelectProxyMode(int32_t mode, bool force) override {
        EXPECT_FALSE(force);
        calls.push_back("proxy " + std::to_string(mode));
    }
    void* CutViewTrack() override { return cutTrack; }
    void ShowCutViewFirstTrack() override { calls.push_back("cut first track"); }
    void RequestViewSwitch(Window* window, int32_t mode) override {
        calls.push_back("view " + std::to_string(mode));
    }

    std::vector<orvel::Hook> hooks;
    std::vector<std::string> scripts, calls;
    bool playerShown = false;
    // Handed out as the cut view's track. The key table sets it to the panel's own track for the
    // rows that need the cut view and to null for the others.
    void* cutTrack = nullptr;
};

// Names, the sub item, permission, saving, chats and audio of the one fake project.
class PanelProjects : public TimelineProjects {
public:
    std::string ProjectName(PlxProject*) override { return projectName; }
    // Looks before indexing, since operator[] on the map would add an empty entry for an unknown
    // item.
    std::string ItemName(void* item) override { return names.count(item) ? names[item] : ""; }
    // The null check comes first so that a null library does not match a subLibrary that is still
    // null. Libraries other than the sub's go to the base class.
    void* FindItemByGraph(PlxProject* project, GraphLibB* library) override {
        if (library && library == subLibrary) return &subItem;
        return TimelineProjects::FindItemByGraph(project, library);
    }
    PlxProject* FindProjectOfGraph(GraphLibB* library) override { return library ? Project() : nullptr; }
    // The bar asks silently whether its clip fields may be edited; edits ask with the message.
    bool AllowChanges(PlxProject*, bool showMessage) override {
        if (showMessage) ++askedWithMessage;
        return !readOnly;
    }
    void SetNeedsSaving(PlxProject*) override { ++needsSaving; }
    void WriteRecentProjects() override { ++recentWrites; }
    // A chat that exists but holds no annotations counts as none. The result points into the map,
    // so it is valid until that chat is erased or the map is cleared.
    ProjectChat* FindAnnotatedChat(PlxProject*, const char* name) override {
        auto found = chats.find(name);
        return found != chats.end() && !found->second.annotations.empty() ? &found->second : nullptr;
    }
    std::string ItemDropScript(BaseNode*) override { return dropCall; }
    void* GetNodeAudio(PlxProject*, BaseNode*) override { return audioEntry; }
    double GetNodeAudioSlip(PlxProject*, BaseNode*) override { return 0.5; }

    std::string projectName = "Proj";
    GraphLibB* subLibrary = nullptr;
    int subItem = 0;
    std::map<void*, std::string> names;
    // Keyed by item name, the same strings that ItemName gives out, for example "shotB".
    std::map<std::string, ProjectChat> chats;
    // While this is empty, a split script fetches the item by name with ItemGet; otherwise the
    // call is written into the script to make a fresh item.
    std::string dropCall;
    void* audioEntry = nullptr;
    bool readOnly = false;
    int needsSaving = 0, recentWrites = 0, askedWithMessage = 0;
};

// Puts the recording host and project side under the base fixture's three-clip track. Each test
// gets a new fixture object, so the counters start at zero and the call lists are not carried from
// one test to the next.
class TimelinePanelTest : public TimelineTest {
protected:
    // The base set-up runs first because it supplies the panel, track, items and sub used here.
    // The host must be in place before the new panel is made, as the panel registers its hook
    // while it is being constructed. The lane is then fixed at x 100 to 300, which the pixel
    // numbers in the mapping test rely on.
    void SetUp() override {
        TimelineTest::SetUp();
        SetPlayerHost(&host2);
        // The panel made again with this host, so that its registration is seen.
        panel->DecRef();
        panel = orvel::NewTrackView();
        panel->IncRef();
        host2.track = track;
        host2.controls = &bar();
        projects2.items = timeline.items;
        projects2.subLibrary = sub->lib;
        // Names follow item order: index 0 is "shotA", 1 is "shotB" and 2 is "shotC". The cast
        // keeps the sum a character, which a string can append.
        for (size_t i = 0; i < projects2.items.size(); ++i)
            projects2.names[projects2.items[i]] = std::string("shot") + char('A' + i);
        projects2.names[&projects2.subItem] = "Reel";
        SetProjectServices(&projects2);
        panel->SetTrack(track);
        bar().length = 30;
        panel->trackLane->x = 100;
        panel->trackLane->width = 200;
    }
    // Puts the base fixture's project services back before the base tear-down runs, so that the
    // global pointer does not outlive projects2, which is destroyed with the fixture.
    void TearDown() override {
        TruncateUndoHistory(0); // the edit history is the process's
        SetProjectServices(&timeline);
        TimelineTest::TearDown();
    }
    // The project-shown message through the panel's registered hook (its bar has one of its own).
    void ShowProject() {
        // Picks the hook by its target, as the bar's hook is in the same list. If none is found,
        // the assertion leaves this helper but not the test that called it.
        const orvel::Hook* shown = nullptr;
        for (const orvel::Hook& hook : host2.hooks)
            if (hook.target == panel) shown = &hook;
        ASSERT_NE(shown, nullptr);
        shown->func(shown->target, nullptr, 0x60020001, shown->id, shown->data, nullptr);
    }
    // Sets the horizontal position alone; the vertical one keeps its last value. The override lets
    // a drag go far outside the lane, for example to x -550.
    void Pointer(int32_t px) {
        panel->hasPointerOverride = true;
        panel->pointerOverride[0] = px;
    }
    _ClipV* Version(int32_t clip) { return ClipGetVersion(Clip(clip), 0); }
    // The opening lines that most edit scripts share, from the project down to the clip, whose
    // number counts from 0. It holds for the names "Proj" and "Reel" given in SetUp.
    std::string Header(int32_t clip) {
        return "proj = App():Project( \"Proj\" )\nsub = proj:SubGet( \"Reel\" )\ntrack = sub:TrackGet( \"" +
               track->node->name + "\" )\nclip = track:ClipGet( " + std::to_string(clip) + " )\n";
    }

    PanelHost host2;
    PanelProjects projects2;
};

// The tolerance grows with the expected value b: 0.0001 up to a size of 1, then in proportion, so
// 0.05 at 500. Pass the reference value second.
bool Near(float a, float b) {
    return std::fabs(a - b) < 1e-4f * std::max(1.0f, std::fabs(b));
}

} // namespace

// Follows the visible range through showing a project, wheel zoom, zoom drag, pan and centring.
// Range values are in hundreds of frames, so a visibleStart of -1 is frame -100. The lane stays
// 200 pixels wide, so a range 1.0 wide is 100 frames, or 0.5 frames per pixel.
TEST_F(TimelinePanelTest, MappingZoomAndDrags) {
    // A new panel shows frames -100 to 100 over the lane's 200 pixels from x 100.
    EXPECT_FLOAT_EQ(panel->visibleStart, -1.0f);
    EXPECT_FLOAT_EQ(panel->visibleEnd, 1.0f);
    EXPECT_EQ(panel->FrameToX(-100), 100);
    EXPECT_EQ(panel->FrameToX(100), 300);
    EXPECT_EQ(panel->XToFrame(200), 0);
    // Showing a project zooms to 2 pixels per frame about the middle.
    ShowProject();
    EXPECT_FLOAT_EQ(panel->FramesPerPixel(), 0.5f);
    EXPECT_TRUE(Near(panel->visibleStart, -0.5f) && Near(panel->visibleEnd, 0.5f));
    // Converting a pixel to a time and back must give the same pixel, at the lane's edges as well
    // as inside it.
    for (int32_t px : {100, 137, 200, 299})
        EXPECT_NEAR(panel->TimeToX(panel->XToTime(float(px))), float(px), 1e-3f) << px;

    // Wheel notches: whole frames per pixel, never closer than 0.1.
    struct Wheel {
        float fpp;
        int32_t delta;
        float want;
    };
    // A notch of 1 zooms in and -1 zooms out. From 3 frames per pixel the steps lead to 2 or 4;
    // from 1 the next whole number down would be 0, so the floor of 0.1 applies, and a further
    // notch in stays there.
    for (const Wheel& w : {Wheel{0.5f, -1, 1.0f}, Wheel{0.5f, 1, 0.1f}, Wheel{3.0f, 1, 2.0f},
                           Wheel{3.0f, -1, 4.0f}, Wheel{1.0f, 1, 0.1f}, Wheel{0.1f, 1, 0.1f}}) {
        panel->Zoom(0.0f, w.fpp);
        // Taken after the starting zoom is set and before the wheel turns, since it is the time
        // under x 150 at that scale which has to stay in place.
        const float anchor = panel->XToTime(150.0f);
        panel->WheelZoom(150, w.delta);
        EXPECT_TRUE(Near(panel->FramesPerPixel(), w.want))
            << w.fpp << " " << w.delta << ": " << panel->FramesPerPixel();
        EXPECT_TRUE(Near(panel->XToTime(150.0f), anchor)) << "the time under the pointer stays";
    }

    // Zoom drags: 499 pixels or more to the left widen 500 times, 500 to the right halve.
    struct Drag {
        int32_t dx;
        float factor;
    };
    // The rows agree with a factor of 500 / max(1, 500 + dx): -499 gives 500 / 1, 500 gives 500 /
    // 1000, and -800 is held at the same 500 as -499.
    for (const Drag& d : {Drag{-499, 500.0f}, Drag{-800, 500.0f}, Drag{500, 0.5f}, Drag{0, 1.0f}}) {
        panel->visibleStart = -0.5f, panel->visibleEnd = 0.5f;
        panel->BeginZoomDrag(250, 10);
        // With the range -0.5 to 0.5, x 250 is three quarters across the lane, so the anchor is
        // 0.25.
        const float anchor = panel->XToTime(250.0f);
        Pointer(250 + d.dx);
        panel->MouseMove(0);
        EXPECT_TRUE(Near(panel->visibleEnd - panel->visibleStart, 1.0f * d.factor)) << d.dx;
        // The start moves away from the anchor by the zoom factor. For the halving drag that is
        // 0.25 + (-0.75 * 0.5) = -0.125, and with a span of 0.5 the range ends at 0.375.
        EXPECT_TRUE(Near(anchor + (-0.5f - anchor) * d.factor, panel->visibleStart)) << d.dx;
        panel->LeftButtonUp(0);
        EXPECT_EQ(panel->dragMode, 0);
    }

    // A pan follows the pointer; a left click during it turns it into a zoom at the pointer.
    panel->visibleStart = -0.5f, panel->visibleEnd = 0.5f;
    panel->BeginPanDrag(200, 10);
    Pointer(250);
    panel->MouseMove(0);
    // 50 pixels to the right at 0.5 frames per pixel is 25 frames, or 0.25 in range units, taken
    // off both ends.
    EXPECT_TRUE(Near(panel->visibleStart, -0.75f) && Near(panel->visibleEnd, 0.25f));
    EXPECT_EQ(panel->XToFrame(250), 0) << "frame 0 stays under the pointer";
    EXPECT_TRUE(panel->LeftButtonDown(1)) << "with a modifier the pan goes on";
    EXPECT_EQ(panel->dragMode, 1);
    // Without a modifier the same click changes drag mode 1, the pan, into mode 2, the zoom. Its
    // anchor is the time now under x 250, which the pan has made 0.
    panel->LeftButtonDown(0);
    EXPECT_EQ(panel->dragMode, 2);
    EXPECT_TRUE(Near(panel->dragAnchor, 0.0f));
    // Releasing the middle button ends the drag even though a left click turned it into a zoom.
    panel->MiddleButtonUp(0);
    EXPECT_EQ(panel->dragMode, 0);

    // Centring keeps the span; the range may start before frame 0.
    panel->CenterOnFrame(10);
    // Frame 10 is 0.1 in range units, and half of the unchanged span of 1.0 lies on either side,
    // so the view runs from frame -40 to 60.
    EXPECT_TRUE(Near(panel->visibleStart, -0.4f) && Near(panel->visibleEnd, 0.6f));

    // The destructor leaves the view registry.
    panel->DecRef();
    EXPECT_TRUE(host2.hooks.empty());
    panel = orvel::NewTrackView();
    panel->IncRef();
}

// Sends one key per row to the same panel and compares the return value, the host's calls and the
// bar's state. Rows that should miss must return false and leave no call, with the frame and play
// state as they were.
TEST_F(TimelinePanelTest, KeyTable) {
    // Clips A [5, 10), B [10, 15), C [20, 30); every row starts at frame 12, stopped, no loop.
    const uint32_t S = 1, C = 2, A = 4;
    struct Row {
        const char* name;
        uint32_t key, modifiers;
        bool playerShown, cutView;
        bool handled;
        std::string wantCalls; // the host's calls, joined by "; "
        // The defaults describe a key that moves nothing: still at frame 12 and stopped. A loop
        // value of -1 means that point is not compared, while 0 is a real expectation, a cleared
        // point.
        int32_t wantFrame = 12, wantState = 0, wantLoopIn = -1, wantLoopOut = -1;
    };
    // Expected frames come from the clips and the length of 30. End goes to the last frame, 29.
    // From 12, inside B, Ctrl+Left goes to B's in point at 10 and Ctrl+Right passes over the gap
    // to C at 20. Play state 4 is forward and 8 backward. The loop keys take B's range, 10 to 15.
    const std::vector<Row> rows = {
        {"Space plays", VK_SPACE, 0, false, false, true, "", 12, 4},
        {"Shift+Space ping-pongs", VK_SPACE, S, false, false, true, "", 12, 4},
        {"Shift+Alt+Space ping-pongs", VK_SPACE, S | A, false, false, true, "", 12, 4},
        {"Ctrl+Space plays backward", VK_SPACE, C, false, false, true, "", 12, 8},
        {"Ctrl+Alt+Space plays backward", VK_SPACE, C | A, false, false, true, "", 12, 8},
        {"Alt+Space misses", VK_SPACE, A, false, false, false, ""},
        {"End", VK_END, 0, false, false, true, "", 29},
        {"Shift+End misses", VK_END, S, false, false, false, ""},
        {"Home", VK_HOME, 0, false, false, true, "", 0},
        {"Alt+keypad 0 goes to the clip's middle", 96, A, false, false, true, "", 12},
        {"keypad 0 misses", 96, 0, false, false, false, ""},
        {"Left steps back", VK_LEFT, 0, false, false, true, "", 11},
        {"Right steps on", VK_RIGHT, 0, false, false, true, "", 13},
        {"Ctrl+Left: previous clip", VK_LEFT, C, false, false, true, "", 10},
        {"Ctrl+Right: next clip", VK_RIGHT, C, false, false, true, "", 20},
        {"Shift+Ctrl+Right: next filtered clip", VK_RIGHT, S | C, false, false, true, "", 20},
        {"Alt+Right misses", VK_RIGHT, A, false, false, false, ""},
        {"Alt+Up: older version", VK_UP, A, true, false, true, "prev version"},
        {"Alt+Up without the player is consumed", VK_UP, A, false, false, true, ""},
        {"Alt+Down: newer version", VK_DOWN, A, true, false, true, "next version"},
        {"Up misses", VK_UP, 0, true, false, false, ""},
        {"Alt+3", '3', A, true, false, true, "version 3"},
        {"Alt+0 is version 10", '0', A, true, false, true, "version 10"},
        {"Ctrl+5", '5', C, true, false, true, "version 5"},
        {"Alt+5 misses", '5', A, true, false, false, ""},
        {"Alt+main minus: the last version", 189, A, true, false, true, "version 1000000"},
        {"Alt+keypad minus misses", 109, A, true, false, false, ""},
        {"F centres and wakes", 'F', 0, false, false, true, ""},
        {"I with the player", 'I', 0, true, false, true, "loop in here"},
        {"I with the cut view", 'I', 0, false, true, true, "", 12, 0, 10},
        {"O with the cut view", 'O', 0, false, true, true, "", 12, 0, -1, 15},
        {"I with neither view misses", 'I', 0, false, false, false, ""},
        {"Shift+O clears the out point", 'O', S, false, false, true, "", 12, 0, 8, 0},
        {"L toggles the loop to the clip", 'L', 0, false, false, true, "", 12, 0, 10, 15},
        {"Shift+L clears the loop", 'L', S, false, false, true, "", 12, 0, 0, 0},
        {"P clears the loop", 'P', 0, false, false, true, "", 12, 0, 0, 0},
        {"S splits", 'S', 0, false, false, true, "run"},
        {"Shift+S ends the clip", 'S', S, false, false, true, "run"},
        {"Ctrl+S misses", 'S', C, true, false, false, ""},
        {"main slash toggles a marker", 191, 0, false, false, true, ""},
        {"keypad slash misses", 111, 0, false, false, false, ""},
        {"Escape with the player: the cut view", VK_ESCAPE, 0, true, false, true, "view 1"},
        {"Escape without the player misses", VK_ESCAPE, 0, false, false, false, ""},
        {"Shift+Escape misses", VK_ESCAPE, S, true, false, false, ""},
        {"Shift+2 with the player: proxy 3", '2', S, true, false, true, "proxy 3"},
        {"Shift+2 without the player misses", '2', S, false, false, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one panel, so the state a previous key left behind is overwritten before
        // the next one.
        bar().frame = 12, bar().playState = 0, bar().pingPong = false;
        // Loop keys start from the range 8 to 18, which matches no clip edge, so both a changed
        // and an untouched point show. Shift+O, for example, must clear the out point and leave
        // the in point at 8.
        const bool loopKey = row.key == 'I' || row.key == 'O' || row.key == 'L' || row.key == 'P';
        bar().loopIn = loopKey ? 8 : 0, bar().loopOut = loopKey ? 18 : 0;
        host2.calls.clear();
        host2.playerShown = row.playerShown;
        host2.cutTrack = row.cutView ? track : nullptr;
        // The wake count is never reset, so the F row compares it with the value from just before
        // the key.
        const int wakes = host2.wakes;
        EXPECT_EQ(panel->KeyDown(row.key, row.modifiers), row.handled);
        std::string calls;
        for (const std::string& call : host2.calls)
            calls += (calls.empty() ? "" : "; ") + call;
        EXPECT_EQ(calls, row.wantCalls);
        EXPECT_EQ(bar().frame, row.wantFrame);
        EXPECT_EQ(bar().playState, row.wantState);
        if (row.wantLoopIn >= 0) {
            EXPECT_EQ(bar().loopIn, row.wantLoopIn);
        }
        if (row.wantLoopOut >= 0) {
            EXPECT_EQ(bar().loopOut, row.wantLoopOut);
        }
        if (row.key == 'F') {
            EXPECT_EQ(panel->centeredFrame, 12);
            EXPECT_EQ(host2.wakes, wakes + 1);
        }
        bar().DoCommand(0);
    }
    // S and Shift+S gave the split and end texts of the current frame.
    ASSERT_EQ(host2.scripts.size(), 2u);
    // Asking again gives the same text because the host did not run the first one and the last row
    // left the play head at 12.
    EXPECT_EQ(host2.scripts[0], panel->SplitScript(12));
    EXPECT_EQ(host2.scripts[1], panel->EndClipScript(12));
    // The proxy keys: the key of the mode selected last switches proxies off.
    host2.playerShown = true;
    host2.calls.clear();
    // The Shift+2 row has already chosen a proxy mode, so the memory is cleared first. A digit d
    // asks for mode d + 1; the second 0 repeats the current choice and therefore asks for mode 0.
    panel->proxyKeyMode = 0;
    for (uint32_t key : {'0', '0', '4', '1'})
        panel->KeyDown(key, S);
    EXPECT_EQ(host2.calls, (std::vector<std::string>{"proxy 1", "proxy 0", "proxy 5", "proxy 2"}));
}

// Marks are stored by media frame but sought by track frame, so the expected numbers convert
// between the two: track frame = clip's in point + media frame - the version's in point, which is
// 0 here.
TEST_F(TimelinePanelTest, MarkersAndMarkedFrames) {
    // Clip A [5, 10) shows shotA from media frame 0, B [10, 15) shotB, C [20, 30) shotC.
    // Toggling twice leaves none, and marks the project as needing saving each time.
    panel->ToggleMarker(7);
    ASSERT_NE(Version(0)->markers.count(2), 0u) << "media frame 7 - 5 + 0";
    panel->ToggleMarker(7);
    EXPECT_TRUE(Version(0)->markers.empty());
    EXPECT_EQ(projects2.needsSaving, 2);
    // Frame 17 lies between B's out point, 15, and C's in point, 20, so there is no version to
    // hold a marker and nothing to save.
    panel->ToggleMarker(17);
    EXPECT_EQ(projects2.needsSaving, 2) << "no clip in the gap";
    projects2.readOnly = true;
    panel->ToggleMarker(7);
    EXPECT_TRUE(Version(0)->markers.empty()) << "a read-only project refuses";
    projects2.readOnly = false;

    // Replaces the chat's annotations for the item of that name. Frames are media frames, and -1
    // stands for an annotation on the whole clip.
    auto annotate = [&](const char* item, std::vector<int32_t> frames) {
        ProjectChat& chat = projects2.chats[item];
        chat.annotations.clear();
        for (int32_t f : frames) {
            chat.annotations.push_back(std::make_unique<AnnotationFrame>());
            chat.annotations.back()->frame = f;
        }
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool next;
        int32_t from, want; // want -1: the play head stays
    };
    auto marker = [&](int32_t clip, int32_t media) {
        // Copies the clip and frame into the returned function, because it is called long after
        // marker() has returned and its parameters are gone.
        return [=, this] {
            // Releases the reference that AddMarker hands back; the marker stays in the version's
            // map. A null result is skipped.
            if (Marker* made = Version(clip)->AddMarker(media)) made->DecRef();
        };
    };
    // Marker 3 in B is 10 + 3 = 13. With marker 4 and annotation 2, frame 12 comes before 14.
    // Starting in a gap, the forward search begins at the first clip, so from 17 it goes back to
    // 5. A whole-clip annotation gives the first frame when searching forward, 20 for C, and the
    // last when searching backward, 9 for A. Annotation 9 in B would be 19, beyond its out point
    // 15.
    const std::vector<Case> cases = {
        {"a marker later in the clip", marker(1, 3), true, 10, 13},
        {"the nearer of a marker and an annotation",
         [&] {
             marker(1, 4)();
             annotate("shotB", {2});
         },
         true, 10, 12},
        {"from a gap: the first clip's in point, exactly", marker(0, 0), true, 2, 5},
        {"from the gap after B: the first clip's in point", [&] { annotate("shotA", {0}); }, true, 17, 5},
        {"a later clip's marker at its first frame", marker(2, 0), true, 11, 20},
        {"a later clip-wide annotation stops at its first frame", [&] { annotate("shotC", {-1}); }, true, 11,
         20},
        {"an earlier clip-wide annotation stops at its last frame", [&] { annotate("shotA", {-1}); }, false,
         12, 9},
        {"a marker earlier in the clip", marker(1, 1), false, 14, 11},
        {"an annotation past the clip's media is not a mark", [&] { annotate("shotB", {9}); }, true, 10, -1},
        {"nothing marked leaves the play head", [] {}, true, 6, -1},
        {"nothing before leaves the play head", [] {}, false, 12, -1},
        {"backward from a gap finds nothing", marker(0, 1), false, 17, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Markers and chats from the case before would count as marks in this one. The first key
        // is read again on each pass because the removal changes the map.
        for (int32_t i = 0; i < 3; ++i)
            while (!Version(i)->markers.empty())
                Version(i)->RemoveMarker(Version(i)->markers.begin()->first);
        projects2.chats.clear();
        c.arrange();
        bar().frame = c.from;
        host2.calls.clear();
        c.next ? panel->NextMarkedFrame(c.from) : panel->PrevMarkedFrame(c.from);
        // When nothing is found there must be no seek at all, not even one to the current frame.
        if (c.want < 0) {
            EXPECT_TRUE(host2.calls.empty());
            EXPECT_EQ(bar().frame, c.from);
        } else {
            // Exactly one seek is expected, and the view is centred on the frame found.
            EXPECT_EQ(host2.calls, std::vector<std::string>{"seek " + std::to_string(c.want)});
            EXPECT_EQ(panel->centeredFrame, c.want);
        }
    }
}

// Compares the script text for each edit first, then carries the edits out through the host, and
// last repeats them on a read-only project.
TEST_F(TimelinePanelTest, EditTexts) {
    // Split at I + 1 gives a one-frame first clip; at I, on the out point or outside nothing.
    bar().SetFrame(11);
    // Clip B is number 1 and covers [10, 15). Split at 11, it keeps [10, 11), and the new clip at
    // number 2 ends at the old out point, 15, with its media starting 11 - 10 = 1 frame in.
    EXPECT_EQ(panel->SplitScript(11),
              "proj = App():Project()\nsub = proj:SubGet( \"Reel\" )\ntrack = sub:TrackGet( \"" +
                  track->node->name +
                  "\" )\nclip = track:ClipGet( 1 )\nclip:OutPoint( 11 )\n"
                  "item = proj:ItemGet( \"shotB\" )\nclip2 = track:ItemInsert( item, 2 )\n"
                  "clip2:OutPoint( 15 )\nclip2:VersionInPoint( 0, 1 )\n");
    // The clip to split is the one under the play head, here B at frame 11, not the one at the
    // given frame. That is why 7 yields nothing although it lies inside A.
    for (int32_t at : {10, 15, 7})
        EXPECT_EQ(panel->SplitScript(at), "") << at;
    // A loader with a drop call: a fresh item with every reference, each name quoted.
    projects2.dropCall = "DropFiles( \"b\" )";
    _Loader* loader = GetObjectLoader(projects2.items[1]);
    ASSERT_NE(loader, nullptr);
    auto* reference = new LoaderRef;
    // Holds a backslash, a Lua closing bracket pair, a line break and a quote. In the expected
    // text the backslash is doubled, the break and the quote are escaped, and the brackets stay as
    // they are.
    reference->file = "c:\\comp]]\n\".comp";
    reference->output = 2;
    reference->useCompRange = 1;
    reference->globalStart = 3, reference->globalEnd = 40;
    loader->refs.push_back(reference);
    // -1 means the play head's frame, still 11, so this is again a split of B.
    const std::string split = panel->SplitScript(-1);
    EXPECT_NE(split.find("tempitem = proj:DropFiles( \"b\" )\n"
                         "tempitem:RefFilename(\"c:\\\\comp]]\\n\\\".comp\", 2, 1, 3, 40)\n"
                         "clip2 = track:ItemInsert( tempitem, 2 )\n"),
              std::string::npos)
        << split;
    // The test owns the reference, so it is taken out of the loader's list before it is deleted;
    // otherwise the loader would keep a dangling pointer.
    loader->refs.clear();
    delete reference;

    EXPECT_EQ(panel->EndClipScript(12), Header(1) + "clip:OutPoint( 12 )\n");
    // The 2 is 22 - 20, the distance into clip C. The script adds the version's present in point
    // itself when it runs.
    EXPECT_EQ(panel->SlipInScript(22),
              Header(2) + "item = clip:VersionGet( 0 )\nlength = item:Length()\n"
                          "slip = clip:VersionInPoint( 0 )\nclip:VersionInPoint( 0, 2 + slip )\n");
    EXPECT_EQ(panel->FitScript(6), Header(0) + "item = clip:VersionGet( 0 )\nlength = item:Length()\n"
                                               "mediain = clip:VersionInPoint( 0 )\ninp = clip:InPoint()\n"
                                               "clip:OutPoint( inp + length - mediain )\n");
    // The first three lines of the header, without the clip, as the delete scripts fetch their
    // clips themselves.
    const std::string header3 = Header(0).substr(0, Header(0).find("clip = "));
    // The first clip has no predecessor, so the following clip is extended back. Both clips and
    // the out point are fetched before the delete, since deleting shifts the numbers of the clips
    // behind it.
    EXPECT_EQ(panel->DeleteScript(5),
              header3 + "clipnext = track:ClipGet( 1 )\nclip = track:ClipGet( 0 )\n"
                        "delout = clip:OutPoint()\ntrack:ClipDelete( 0 )\nif clipnext then\n"
                        "\tclipnext:InPoint( delout )\nend\n");
    // A clip with a predecessor gives its range to it instead: B's out point moves to C's, closing
    // the hole.
    EXPECT_EQ(panel->DeleteScript(21), header3 +
                                           "clipprev = track:ClipGet( 1 )\nclip = track:ClipGet( 2 )\n"
                                           "delout = clip:OutPoint()\nif clipprev and clip then\n"
                                           "\ttrack:ClipDelete( 2 )\n\tclipprev:OutPoint( delout )\nend\n");
    // Joining the four texts lets a single comparison show that none of them produces anything in
    // a gap.
    for (int32_t gap : {2, 17})
        EXPECT_EQ(panel->EndClipScript(gap) + panel->SlipInScript(gap) + panel->FitScript(gap) +
                      panel->DeleteScript(gap),
                  "")
            << gap;

    // Runs: each through the host with undo and echo, then the project needs saving; Set In
    // moves the play head to the clip's in point; Fit prints its slot.
    host2.calls.clear();
    panel->SlipInTo(22);
    // The seek goes to 20, the clip's in point, and not to the frame 22 that was passed in.
    EXPECT_EQ(host2.calls, (std::vector<std::string>{"run", "seek 20"}));
    EXPECT_EQ(projects2.needsSaving, 1);
    testing::internal::CaptureStdout();
    panel->FitClip(6);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fit slot 0\n");
    // Read-only refuses every edit but Fit.
    projects2.readOnly = true;
    host2.scripts.clear();
    // The slip above left the play head at 20, an in point, where a split has no text anyway. At
    // 11 a split would be possible, so its absence shows the refusal.
    bar().SetFrame(11);
    panel->SplitAt(-1);
    panel->EndClipAt(12);
    panel->SlipInTo(12);
    // Capturing starts before the delete and the dissolve, so anything they printed would also
    // make the comparison fail. Slot 1 is clip B, under frame 12.
    testing::internal::CaptureStdout();
    panel->DeleteClipAt(12);
    panel->ToggleDissolve(track, 10, false);
    panel->FitClip(12);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "fit slot 1\n");
    EXPECT_EQ(host2.scripts, std::vector<std::string>{panel->FitScript(12)});
}

TEST_F(TimelinePanelTest, HostileNamesAreQuoted) {
    // Each name goes into the text as one Lua string literal, whatever bytes it holds.
    const std::vector<std::string> names = {"a\"b",    "a\\b",    "x]]y",       "line\nbreak",
                                            "100%d%s", "caf\xe9", "caf\xc3\xa9"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The same name is given to the project, the sub and the first clip's item, so one quoted
        // form can be looked for in all three places.
        projects2.projectName = name;
        projects2.names[&projects2.subItem] = name;
        projects2.names[projects2.items[0]] = name;
        std::string quoted;
        AppendLuaQuoted(quoted, name);
        const std::string end = panel->EndClipScript(6);
        // Position 0 is required, so the script must begin with these two lines and not merely
        // contain them.
        EXPECT_EQ(end.find("proj = App():Project( " + quoted + " )\nsub = proj:SubGet( " + quoted + " )\n"),
                  0u)
            << end;
        // The play head has to be inside clip A, whose item carries the name, because the split
        // takes its clip from there. Frame 7 is within [5, 10).
        bar().SetFrame(6);
        EXPECT_NE(panel->SplitScript(7).find("item = proj:ItemGet( " + quoted + " )\n"), std::string::npos);
    }
}

// Goes from no sound to a sound and back, checking that the audio lane appears and disappears with
// it and that the track lane gives up height and gets it back.
TEST_F(TimelinePanelTest, TickShowsTheAudioLaneAndHandsOverTheSound) {
    // Only the address matters: a non-null handle that the fake project returns and the host tests
    // for null.
    static int entry = 0;
    panel->SetBounds(0, 0, 600, 200);
    // Measured after the bounds are set and while no audio lane is shown, as the height to return
    // to at the end.
    const int32_t laneHeight = panel->trackLane->height;
    panel->Notify(1);
    EXPECT_FALSE(panel->audioLane->shown);
    EXPECT_EQ(host2.calls, std::vector<std::string>{"audio none"});
    projects2.audioEntry = &entry;
    host2.calls.clear();
    panel->Notify(2);
    EXPECT_TRUE(panel->audioLane->shown);
    EXPECT_EQ(panel->audioLane->minHeight, 40);
    EXPECT_EQ(panel->audioLane->preferredHeight, 40);
    EXPECT_GE(panel->audioLane->height, 40);
    EXPECT_EQ(panel->audioLane->weight, 1.0f);
    EXPECT_LT(panel->trackLane->height, laneHeight) << "the lanes were laid out again";
    // The old source is dropped before the new one is handed over, hence two calls in one pass.
    EXPECT_EQ(host2.calls, (std::vector<std::string>{"audio none", "audio 0.500000"}));
    projects2.audioEntry = nullptr;
    panel->Notify(3);
    EXPECT_FALSE(panel->audioLane->shown);
    EXPECT_EQ(panel->trackLane->height, laneHeight);
}

// Without a track the panel asks the cut view for its first one, but only if a project is active.
// The two halves differ in nothing but the noProject switch.
TEST_F(TimelinePanelTest, WithoutATrackAsksTheCutViewOnlyWhileAProjectIsActive) {
    panel->SetTrack(nullptr);
    host2.calls.clear();
    // The bar asks for the track on every pass: with no project the cut view has nothing to give.
    projects2.noProject = true;
    EXPECT_EQ(panel->GetTrack(), nullptr);
    EXPECT_TRUE(host2.calls.empty());
    projects2.noProject = false;
    // Still null after asking, because this host records the request and does not supply a track.
    EXPECT_EQ(panel->GetTrack(), nullptr);
    EXPECT_EQ(host2.calls, std::vector<std::string>{"cut first track"});
    // A shown track is given as it is.
    panel->SetTrack(track);
    host2.calls.clear();
    EXPECT_EQ(panel->GetTrack(), track);
    EXPECT_TRUE(host2.calls.empty());
}
