// The timeline panel's edits run for real: on a project built through the model, each text runs
// through the application's Lua runs with the real object API, shows in the script console once,
// leaves one undo step, and undoing it restores the track; the audio lane's slip drag likewise.
#include "engine/Engine2D.h"
#include "engine/tests/WavFixture.h"
#include "views/timeline/TrackLanes.h"
#include "views/timeline/apptests/PanelRunFixture.h"
#include "views/timeline/tests/SilentAudioOut.h"

#include <functional>

namespace {

class TimelineEditRunTest : public PanelRunFixture {
protected:
    TimelineEditRunTest() { app->echo = true; }
};

} // namespace

TEST_F(TimelineEditRunTest, EachEditIsOneConsoleEntryAndOneUndoStep) {
    // Main: clip 0 [0, 24) shows A from media 3.5, clip 1 [24, 60) B, clip 2 [61, 73) a gap clip.
    const std::string start = Model();
    struct Edit {
        const char* name;
        std::function<void()> run;
        std::string want; // the model after the run
        const char* record = "";
    };
    const std::vector<Edit> edits = {
        {"split at the in point + 1", [&] { panel->Controls().SetFrame(1), panel->SplitAt(-1); },
         "[0,1 d0/0 m3][1,24 d0/0 m4][24,61 d0/0 m0][61,73 d0/0 m-]"},
        {"end clip 1 at 40", [&] { panel->EndClipAt(40); }, "[0,24 d0/0 m3][24,40 d0/0 m0][40,52 d0/0 m-]"},
        {"set in 12 frames into clip 1", [&] { panel->SlipInTo(36); },
         "[0,24 d0/0 m3][24,61 d0/0 m12][61,73 d0/0 m-]"},
        {"fit clip 1 to its 3 media frames", [&] { panel->FitClip(30); },
         "[0,24 d0/0 m3][24,27 d0/0 m0][27,39 d0/0 m-]"},
        {"dissolve on the inner cut", [&] { panel->ToggleDissolve(main, 24, false); },
         "[0,24 d0/10 m3][24,61 d10/0 m0][61,73 d0/0 m-]", "Dissolve"},
        {"dissolve after the last clip", [&] { panel->ToggleDissolve(main, 80, false); },
         "[0,24 d0/0 m3][24,61 d0/0 m0][61,73 d0/10 m-]", "Dissolve"},
        {"delete the first clip", [&] { panel->DeleteClipAt(5); }, "[24,61 d0/0 m0][61,73 d0/0 m-]",
         "Delete"},
        {"delete clip 1", [&] { panel->DeleteClipAt(30); }, "[0,61 d0/0 m3][61,73 d0/0 m-]", "Delete"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        TruncateUndoHistory(0);
        host.runs = 0;
        const uint32_t lines = App_Plx::ConsoleLineCount();
        project->SetNeedsSaving(false);
        testing::internal::CaptureStdout();
        edit.run();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Model(), edit.want) << printed;
        EXPECT_GT(App_Plx::ConsoleLineCount(), lines) << "echoed";
        EXPECT_TRUE(project->NeedsSaving);
        ASSERT_EQ(UndoRecords().size(), 1u) << "one undo step";
        EXPECT_STREQ(UndoRecords()[0]->name.Text() ? UndoRecords()[0]->name.Text() : "", edit.record);
        testing::internal::CaptureStdout();
        ProjectOps().Undo();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Model(), start) << "undo restores the track";
    }
}

TEST_F(TimelineEditRunTest, HostileNamesRoundTripThroughTheTexts) {
    // The project, sub and track names reach the object API byte for byte: the edit finds its
    // clip and applies, and nothing else runs.
    const std::string start = Model();
    const std::vector<std::string> names = {"a\"b",    "a\\b",    "x]]y",        "line\nbreak",
                                            "100%d%s", "caf\xe9", "caf\xc3\xa9", "\") os.exit(1) --"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        project->Name = name;
        sub->name = name + "_sub";
        main->node->name = name + "_track";
        TruncateUndoHistory(0);
        testing::internal::CaptureStdout();
        panel->EndClipAt(40);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(Model(), "[0,24 d0/0 m3][24,40 d0/0 m0][40,52 d0/0 m-]") << printed;
        testing::internal::CaptureStdout();
        ProjectOps().Undo();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(Model(), start);
    }
}

// The audio lane's slip drag on the sub's real sound: 12 frames at 24 fps move the sound by half a
// second live; the release records one undo step that restores the slip before the drag.
TEST_F(TimelineEditRunTest, AudioSlipDragIsOneUndoStep) {
    SilentAudioScope silent;
    TempFolder folder;
    const std::string path = folder / "reel.wav";
    ASSERT_TRUE(WriteWav(path, 48000, 1, 48000, [](int64_t, int) { return int16_t(1000); }));
    Engine2D sounds; // loads the project's sounds; never opened for drawing
    project->Engine = &sounds;
    testing::internal::CaptureStdout();
    project->LoadAudio(sub, path.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_NE(project->GetNodeAudio(main->node), nullptr);
    project->SetAudioSlip(sub, 0.25);

    orvel::TrackAudioView* lane = panel->audioLane;
    panel->Controls().targetFps = 24;
    panel->trackLane->SetBounds(0, 0, 1000, 50);
    panel->visibleStart = 0.0f;
    panel->visibleEnd = 10.0f; // a frame a pixel
    auto pointAt = [&](int32_t px) {
        panel->hasPointerOverride = true;
        panel->pointerOverride[0] = px;
        panel->pointerOverride[1] = 5;
    };
    TruncateUndoHistory(0);
    project->SetNeedsSaving(false);
    pointAt(100);
    lane->LeftButtonDown(0);
    ASSERT_EQ(lane->dragMode, 1);
    pointAt(112);
    lane->MouseMove(0);
    EXPECT_DOUBLE_EQ(project->GetAudioSlip(sub), 0.75);
    EXPECT_TRUE(UndoRecords().empty()) << "the drag itself is not recorded";
    const uint32_t lines = App_Plx::ConsoleLineCount();
    testing::internal::CaptureStdout();
    lane->LeftButtonUp(0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host.runs, 1);
    EXPECT_GT(App_Plx::ConsoleLineCount(), lines) << "echoed";
    EXPECT_DOUBLE_EQ(project->GetAudioSlip(sub), 0.75);
    EXPECT_TRUE(project->NeedsSaving);
    ASSERT_EQ(UndoRecords().size(), 1u) << "one undo step";
    testing::internal::CaptureStdout();
    ProjectOps().Undo();
    testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(project->GetAudioSlip(sub), 0.25) << "undo restores the slip";

    // Alt pans the panel instead; a locked sound refuses the drag.
    lane->LeftButtonDown(4);
    EXPECT_EQ(lane->dragMode, 0);
    EXPECT_EQ(panel->dragMode, 1);
    panel->LeftButtonUp(0);
    project->AudioLock = 1;
    lane->LeftButtonDown(0);
    EXPECT_EQ(lane->dragMode, 0);
    project->AudioLock = 0;

    project->RemoveSubAudio(); // the sounds go back before their engine
    project->Engine = nullptr;
}
