// The track lane's drags for real: on a project built through the model, a press, moves and a
// release on the lane change the track live, then run the builder's text through the
// application's Lua runs with the real object API; one undo step gives the start back.
#include "orvel/Tool.h"
#include "project/EditScripts.h"
#include "views/timeline/TrackTrackView.h"
#include "views/timeline/apptests/PanelRunFixture.h"

#include <functional>

namespace {

class TrackLaneDragTest : public PanelRunFixture {
protected:
    TrackLaneDragTest() {
        host.luaUndoEcho = true;
        panel->Controls().SetFrame(30); // clip 1 [24, 61) is the current clip
        tool = new orvel_Tool();
        tool->IncRef();
        panel->SetWindow(tool);
        lane = panel->trackLane;
        lane->SetBounds(100, 50, 400, 50);
        // 4 pixels a frame from frame 0 at x 100: clip 0 [0, 24) ends at 196, clip 1 [24, 61)
        // at 344; clip 1's media (3 frames from 0) spans 196 to 208.
        panel->visibleStart = 0.0f;
        panel->visibleEnd = 1.0f;
    }
    ~TrackLaneDragTest() override {
        panel->SetWindow(nullptr);
        tool->DecRef();
    }

    void Point(int32_t px) { tool->pointerX = px, tool->pointerY = 80; }
    void Press(int32_t px, uint32_t modifiers) {
        Point(px);
        lane->LeftButtonDown(modifiers);
    }
    void Move(int32_t px) {
        Point(px);
        lane->MouseMove(0);
    }
    void Release(int32_t px) {
        Point(px);
        testing::internal::CaptureStdout();
        lane->LeftButtonUp(0);
        testing::internal::GetCapturedStdout();
    }

    orvel_Tool* tool = nullptr;
    orvel::TrackTrackView* lane = nullptr;
};

} // namespace

TEST_F(TrackLaneDragTest, EachDragIsLiveThenOneScriptAndOneUndoStep) {
    auto* c0 = static_cast<_Clip*>(clip0);
    auto* c1 = static_cast<_Clip*>(clip1);
    struct Drag {
        const char* name;
        std::function<void()> setUp; // before the start state is taken
        int32_t press;
        uint32_t modifiers;
        int32_t mode;
        std::vector<int32_t> moves;
        std::string live;                  // the model after the last move
        std::function<std::string()> text; // the text the release runs
        std::string committed;             // the model after the release
    };
    const std::vector<Drag> drags = {
        {"out point, ripple",
         nullptr,
         344,
         0,
         3,
         {350, 356},
         "[0,24 d0/0 m3][24,64 d0/0 m0][64,76 d0/0 m-]",
         [&] { return ScriptClipOutPoint(c1, 64, false); },
         "[0,24 d0/0 m3][24,64 d0/0 m0][64,76 d0/0 m-]"},
        {"out point, Shift rolls",
         nullptr,
         344,
         1,
         3,
         {356},
         "[0,24 d0/0 m3][24,64 d0/0 m0][64,73 d0/0 m-]",
         [&] { return ScriptClipOutPoint(c1, 64, true); },
         "[0,24 d0/0 m3][24,64 d0/0 m0][64,73 d0/0 m-]"},
        {"the first clip's in point",
         nullptr,
         100,
         0,
         2,
         {112},
         "[3,27 d0/0 m3][27,64 d0/0 m0][64,76 d0/0 m-]",
         [&] { return ScriptClipInPoint(c0, 3, false); },
         "[3,27 d0/0 m3][27,64 d0/0 m0][64,76 d0/0 m-]"},
        {"slip against the pointer",
         nullptr,
         205,
         0,
         4,
         {197},
         "[0,24 d0/0 m3][24,61 d0/0 m2][61,73 d0/0 m-]",
         [&] { return ScriptVersionInPoint(c1, 0, 2); },
         "[0,24 d0/0 m3][24,61 d0/0 m2][61,73 d0/0 m-]"},
        {"front dissolve",
         [&] { TrackSetClipDissolve(main, clip1, 0, 4); },
         210,
         0,
         5,
         {218},
         "[0,24 d0/0 m3][24,61 d6/0 m0][61,73 d0/0 m-]",
         [&] { return ScriptClipDissolve(c1, false, 6); },
         "[0,24 d0/0 m3][24,61 d6/0 m0][61,73 d0/0 m-]"},
        {"front dissolve past the clip's start: 1 live, removed on release",
         [&] { TrackSetClipDissolve(main, clip1, 0, 4); },
         210,
         0,
         5,
         {150},
         "[0,24 d0/0 m3][24,61 d1/0 m0][61,73 d0/0 m-]",
         [&] { return ScriptClipDissolve(c1, false, -11); },
         "[0,24 d0/0 m3][24,61 d0/0 m0][61,73 d0/0 m-]"},
        {"end dissolve against the pointer",
         [&] { TrackSetClipDissolve(main, clip0, 1, 4); },
         182,
         0,
         6,
         {174},
         "[0,24 d0/6 m3][24,61 d0/0 m0][61,73 d0/0 m-]",
         [&] { return ScriptClipDissolve(c0, true, 6); },
         "[0,24 d0/6 m3][24,61 d0/0 m0][61,73 d0/0 m-]"},
    };
    const std::string pristine = Model();
    for (const Drag& drag : drags) {
        SCOPED_TRACE(drag.name);
        if (drag.setUp) drag.setUp();
        const std::string start = Model();
        TruncateUndoHistory(0);
        host.texts.clear();
        project->SetNeedsSaving(false);
        const std::string wanted = drag.text();
        Press(drag.press, drag.modifiers);
        ASSERT_EQ(lane->dragMode, drag.mode);
        for (int32_t px : drag.moves)
            Move(px);
        EXPECT_EQ(Model(), drag.live) << "live";
        EXPECT_TRUE(UndoRecords().empty()) << "live changes stay out of the history";
        Release(drag.moves.back());
        EXPECT_EQ(lane->dragMode, 0);
        EXPECT_EQ(host.texts, std::vector<std::string>{wanted});
        EXPECT_EQ(Model(), drag.committed);
        EXPECT_TRUE(project->NeedsSaving);
        ASSERT_EQ(UndoRecords().size(), 1u) << "one undo step";
        testing::internal::CaptureStdout();
        ProjectOps().Undo();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Model(), start) << "undo gives the start back";
        // Back to the fixture's track for the next drag.
        for (_ClipM* clip : {clip0, clip1})
            TrackSetClipDissolve(main, clip, 0, 0), TrackSetClipDissolve(main, clip, 1, 0);
        ASSERT_EQ(Model(), pristine);
    }
}

TEST_F(TrackLaneDragTest, ReleasesThatRecordNothing) {
    const std::string start = Model();
    TruncateUndoHistory(0);
    // A cut released at its start pixel.
    Press(344, 0);
    ASSERT_EQ(lane->dragMode, 3);
    Move(380);
    Move(344);
    Release(344);
    EXPECT_TRUE(host.texts.empty());
    EXPECT_EQ(Model(), start);

    // A read-only project: the press shows the message and starts nothing.
    project->ReadOnly = 1;
    testing::internal::CaptureStdout();
    Press(344, 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(lane->dragMode, 0);
    Move(356);
    Release(356);
    EXPECT_EQ(Model(), start);
    project->ReadOnly = 0;

    // A middle release mid-drag ends the drag without a commit and leaves the live value; a
    // later drag of that cut starts from it.
    Press(344, 0);
    Move(356);
    lane->MiddleButtonUp(0);
    EXPECT_EQ(lane->dragMode, 0);
    EXPECT_EQ(Model(), "[0,24 d0/0 m3][24,64 d0/0 m0][64,76 d0/0 m-]");
    Move(380);
    EXPECT_EQ(Model(), "[0,24 d0/0 m3][24,64 d0/0 m0][64,76 d0/0 m-]") << "no drag any more";
    EXPECT_TRUE(host.texts.empty());
    EXPECT_TRUE(UndoRecords().empty());
    Press(356, 0);
    ASSERT_EQ(lane->dragMode, 3);
    EXPECT_EQ(lane->dragStartValue, 64);
    Move(360);
    Release(360);
    EXPECT_EQ(host.texts,
              std::vector<std::string>{ScriptClipOutPoint(static_cast<_Clip*>(clip1), 65, false)});
    EXPECT_EQ(Model(), "[0,24 d0/0 m3][24,65 d0/0 m0][65,77 d0/0 m-]");
}

TEST_F(TrackLaneDragTest, SplitFromTheClipBandActsOnlyInsideTheCurrentClip) {
    // The clip band's menu at K: "Split" splits the clip under the play head (clip 1) at K.
    auto split = [&](int32_t px) {
        for (const auto& row : lane->MenuAt(px, 80, 0))
            if (row.title == "Split") {
                testing::internal::CaptureStdout();
                lane->RunMenuEntry(row);
                testing::internal::GetCapturedStdout();
                return;
            }
        ADD_FAILURE() << "no Split row at " << px;
    };
    const std::string start = Model();
    split(364); // frame 66, in clip 2
    EXPECT_EQ(Model(), start);
    EXPECT_TRUE(host.texts.empty());
    split(260); // frame 40, in clip 1
    // The split text takes the out point as a whole frame (60.5 gives 60).
    EXPECT_EQ(Model(), "[0,24 d0/0 m3][24,40 d0/0 m0][40,60 d0/0 m16][60,72 d0/0 m-]");
}
