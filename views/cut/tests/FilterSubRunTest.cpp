// "Create from Filter" run for real: the script runs through the application's Lua runs with the
// real object API on the cut view fixture's project, asking the project's clip filter through the
// cut view; it makes the packed sub, leaves no half undo step behind, and quotes names that would
// break its text.
#include "views/cut/tests/CutViewFixture.h"

#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "views/cut/ClipFilter.h"
#include "platform/StringUtil.h"
#include "views/cut/VersionValues.h"

#include <algorithm>

#include <string>

namespace {

class FilterSubRunTest : public CutViewFixture {
public:
    void SetUp() override {
        CutViewFixture::SetUp();
        if (HasFatalFailure()) return;
        project->ReadOnly = 0;
        TruncateUndoHistory(0);
        // The status filter "Final" under the name of the entries that made it.
        auto* filter = new orvel::MenuFilter("Shot 10/A", "Final", nullptr, ScriptVal());
        filter->IncRef();
        project->SetFilter(filter); // takes our reference
    }
    void TearDown() override {
        TruncateUndoHistory(0);
        if (project) project->SetFilter(nullptr);
        CutViewFixture::TearDown();
    }

    static void SetVersionText(_TrackM* on, int32_t clip, int32_t version, const char* name,
                               const char* text) {
        if (ParamValue* param = ClipFindVersion(TrackClipAt(on, clip), version)->FindParam(name))
            param->SetString(text);
    }
    // The sub of that name, or null.
    Thumb_Item* Sub(const std::string& name) {
        for (int32_t i = 0; i < project->SubCount(); ++i)
            if (Thumb_Item* each = project->SubGet(i); each->Name() && name == each->Name()) return each;
        return nullptr;
    }
    // Per clip: "[in,out)" and, per version with an item, the index of its item in `media` with
    // its status and assignee. (A clip made by the script's ItemInsert of no item keeps the empty
    // version the object API gives an empty clip, after the versions inserted before it.)
    std::string Describe(_TrackM* on, const std::vector<Thumb_Item*>& media) {
        std::string text;
        for (int32_t c = 0; on && c < TrackClipCount(on); ++c) {
            _ClipM* clip = TrackClipAt(on, c);
            text += "[" + std::to_string(int(NodeGetValueAt(clip, kClipParamIn))) + "," +
                    std::to_string(int(NodeGetValueAt(clip, kClipParamOut))) + ")";
            for (int32_t v = 0; v < ClipVersionCount(clip); ++v) {
                const auto* item = static_cast<Thumb_Item*>(ClipGetVersionItem(clip, v));
                if (!item) continue;
                const auto at = std::find(media.begin(), media.end(), item);
                StrBuf status, assign;
                GetVersionStatus(on, c, v, status);
                GetVersionAssign(on, c, v, assign);
                text += " m" + std::to_string(at - media.begin()) + ":" + status.Text() + "/" + assign.Text();
            }
            text += ";";
        }
        return text;
    }
    bool Create(const char* subName) {
        testing::internal::CaptureStdout();
        CreateSubFromFilter(&app, subName);
        output = testing::internal::GetCapturedStdout();
        return true;
    }
    std::string output;
};

} // namespace

TEST_F(FilterSubRunTest, PacksThePassingVersionsIntoANewSubAsOneUndoStep) {
    // Main: clip 0 [0, 10) with m0 WIP and m1 Final, clip 1 [10, 20) with m2 WIP only, clip 2
    // [20, 30) with m3 and m4 Final; Other: one clip whose version is Final.
    Build({2, 1, 2});
    std::vector<Thumb_Item*> media;
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t v = 0; v < ClipVersionCount(TrackClipAt(track, c)); ++v)
            media.push_back(static_cast<Thumb_Item*>(ClipGetVersionItem(TrackClipAt(track, c), v)));
    ASSERT_EQ(media.size(), 5u);
    const char* statuses[3][2] = {{"WIP", "Final"}, {"WIP", nullptr}, {"Final", "Final"}};
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t v = 0; v < 2 && statuses[c][v]; ++v)
            SetVersionText(track, c, v, "status", statuses[c][v]);
    SetVersionText(track, 0, 1, "assign", "ann");
    SetVersionText(track, 2, 1, "assign", "bob");
    _TrackM* other = project->TrackCreate(sub, "Other");
    ASSERT_NE(other, nullptr);
    ASSERT_NE(project->ItemInsert(other, media[0], -1, true), nullptr);
    SetVersionText(other, 0, 0, "status", "Final");
    Show();
    const std::string before = Describe(track, media);

    project->SetNeedsSaving(false);
    Create("Reel");
    Thumb_Item* made = Sub("Reel_Shot_10_A");
    ASSERT_NE(made, nullptr) << output;
    // Packed from 0, each clip as long as before, with only its passing versions and their values.
    EXPECT_EQ(Describe(project->TrackGet(made, "Main"), media),
              "[0,10) m1:Final/ann;[10,20) m3:Final/None m4:Final/bob;")
        << output;
    // The filter answers for the cut view's grid, which shows the first track: the other track
    // comes over by name, without clips.
    ASSERT_NE(project->TrackGet(made, "Other"), nullptr);
    EXPECT_EQ(TrackClipCount(project->TrackGet(made, "Other")), 0);
    EXPECT_EQ(Describe(track, media), before) << "the loaded sub is left as it was";
    EXPECT_TRUE(project->NeedsSaving);
    // SubCreate and TrackCreate of the object API cannot be undone and empty the edit history
    // while a run records: no record is left whose undo would take back only the clips.
    EXPECT_TRUE(UndoRecords().empty());
    testing::internal::CaptureStdout();
    ProjectOps().Undo();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(Sub("Reel_Shot_10_A"), nullptr);
    EXPECT_EQ(TrackClipCount(project->TrackGet(made, "Main")), 2);
}

TEST_F(FilterSubRunTest, SubNamesThatWouldBreakTheScriptRoundTrip) {
    // The object API makes sub names identifiers; names from elsewhere (an older project) may hold
    // anything, and the script must still find the sub by its name and add to nothing else.
    Thumb_Item* picked = Media("p", 4, 10, 200, 10);
    ASSERT_NE(picked, nullptr);
    for (const char* name : {"say \"cut\"", "back\\slash\\", "long]]bracket", "two\nlines"}) {
        SCOPED_TRACE(name);
        Thumb_Item* hostile = project->SubCreate("hostile");
        ASSERT_NE(hostile, nullptr);
        hostile->name = name;
        _TrackM* main = project->TrackCreate(hostile, "Main");
        ASSERT_NE(project->ItemInsert(main, picked, -1, true), nullptr);
        SetVersionText(main, 0, 0, "status", "Final");
        testing::internal::CaptureStdout();
        cut->LoadSub(hostile);
        cut->BuildSlots(0);
        testing::internal::GetCapturedStdout();

        const int32_t subs = project->SubCount();
        Create(name);
        ASSERT_EQ(project->SubCount(), subs + 1) << output;
        std::string made = std::string(name) + "_Shot_10_A";
        ToIdentifier(made.data());
        ASSERT_NE(Sub(made), nullptr) << output;
        EXPECT_EQ(TrackClipCount(project->TrackGet(Sub(made), "Main")), 1);
        EXPECT_EQ(output.find("rror"), std::string::npos) << output;
    }
}
