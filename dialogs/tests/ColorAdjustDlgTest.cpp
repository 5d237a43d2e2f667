// The colour adjust dialogs on the edit scripts' project (clip 0's versions A and B, clip 1's
// three versions, each with its own colour), with a recording hub over the application's hub
// table and the real script host and edit history for the commits.
#include "dialogs/ClipDialogsInstall.h"
#include "dialogs/ColorAdjustDlg.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "orvel/Button.h"
#include "orvel/GridView.h"
#include "orvel/Label.h"
#include "orvel/Tool.h"
#include "orvel/VirtualSlider.h"
#include "orvel/dialogs/ListFiles.h"
#include "platform/dialogs/Requester.h"
#include "project/ProjectOperations.h"
#include "views/PlayerHost.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Values = std::array<float, 13>;
constexpr Values kIdentity = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};

class ColorAdjustDlgTest : public dialogtests::DialogFixture {
protected:
    ColorAdjustDlgTest() {
        SetClipDialogHub(&hub);
        project->ReadOnly = 0;
        versionA = ClipFindVersion(clip0, 0);
        versionB = ClipFindVersion(clip0, 1);
        SetRequester(&requester);
    }
    ~ColorAdjustDlgTest() override {
        SetRequester(nullptr);
        SetClipDialogHub(nullptr);
        if (tool) tool->DecRef();
    }

    // A dialog held by the test, opened as a window opens it, then aimed at the targets.
    orvel::ColorAdjustDlg* Make(std::vector<RenderNode*> targets) {
        auto* dialog = orvel::NewColorAdjustDlg(0);
        held.emplace_back(dialog);
        dialog->Open();
        dialog->SetTargets(targets, project);
        return dialog;
    }
    static Values Of(_Clip* version) {
        Values values{};
        version->GetColorAdjust(values.data());
        return values;
    }
    // What the controls show, as values: the sliders' values, the eye boxes as 1 or 0.
    static Values Shown(orvel::ColorAdjustDlg* dialog) {
        Values values{};
        for (int i = 0; i < 11; ++i)
            values[size_t(i)] = float(dialog->sliders[size_t(i)]->value);
        values[11] = dialog->eyeBoxes[0]->checked ? 1.0f : 0.0f;
        values[12] = dialog->eyeBoxes[1]->checked ? 1.0f : 0.0f;
        return values;
    }
    // The values as the controls should show them.
    static Values AsShown(Values values) {
        values[11] = values[11] > 0 ? 1.0f : 0.0f;
        values[12] = values[12] > 0 ? 1.0f : 0.0f;
        return values;
    }
    static Values Current(orvel::ColorAdjustDlg* dialog) {
        Values values{};
        std::copy(dialog->Values(), dialog->Values() + 13, values.begin());
        return values;
    }
    void Quiet(const std::function<void()>& step) {
        testing::internal::CaptureStdout();
        step();
        testing::internal::GetCapturedStdout();
    }
    // A tool window holding the dialog whose modifier mask the test sets (2: Ctrl).
    void Hold(orvel::ColorAdjustDlg* dialog, uint32_t modifiers) {
        if (!tool) {
            tool = new orvel_Tool();
            tool->IncRef();
        }
        tool->modifiers = modifiers;
        dialog->SetWindow(tool);
    }

    dialogtests::RecordingHub hub;
    ScriptedRequester requester;
    std::vector<orvel::ObjRef> held;
    orvel_Tool* tool = nullptr;
    _ClipV* versionA = nullptr;
    _ClipV* versionB = nullptr;
};

TEST_F(ColorAdjustDlgTest, TwoTargetsShowTheFirstTakeEachChangeAndGetTheirOwnBackOnCancel) {
    const Values a = Of(versionA), b = Of(versionB);
    ASSERT_NE(a, b);
    orvel::ColorAdjustDlg* dialog = Make({versionA, versionB});
    EXPECT_STREQ(dialog->GetTitle(), "Clip Color Adjust");
    EXPECT_EQ(dialog->preferredWidth, 350);
    EXPECT_EQ(dialog->preferredHeight, 320);
    EXPECT_EQ(Current(dialog), a);
    EXPECT_EQ(Shown(dialog), AsShown(a));
    EXPECT_STREQ(dialog->protocol.nameLabel->GetTitle(), "ShotA") << "the first target's media item";
    EXPECT_FALSE(dialog->Changed());

    dialog->SliderMoved(9, 0.25); // saturation moves alone
    Values expected = a;
    expected[9] = 0.25f;
    EXPECT_EQ(Of(versionA), expected);
    EXPECT_EQ(Of(versionB), expected) << "the same values in both";
    EXPECT_TRUE(dialog->Changed());

    dialog->Commit(0);
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_EQ(Of(versionA), a);
    EXPECT_EQ(Of(versionB), b);
}

TEST_F(ColorAdjustDlgTest, OkWithoutAChangeRunsNothingAndLeavesTheHistory) {
    SetLuaRawApiBinder(BindLuaRawApi);
    TruncateUndoHistory(0);
    orvel::ColorAdjustDlg* dialog = Make({versionA, versionB});
    project->NeedsSaving = 0;
    Quiet([&] { dialog->Commit(1); });
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_TRUE(UndoRecords().empty());
    EXPECT_EQ(project->NeedsSaving, 0);
}

TEST_F(ColorAdjustDlgTest, OkAfterAChangeIsOneUndoStepOfOneScriptPerTarget) {
    SetLuaRawApiBinder(BindLuaRawApi);
    TruncateUndoHistory(0);
    const Values a = Of(versionA), b = Of(versionB);
    orvel::ColorAdjustDlg* dialog = Make({versionA, versionB});
    dialog->SliderMoved(1, double(a[1]) + 0.5); // the brightnesses move together
    const Values edited = Current(dialog);
    EXPECT_FLOAT_EQ(edited[4], a[4] + 0.5f);
    EXPECT_FLOAT_EQ(edited[7], a[7] + 0.5f);
    project->NeedsSaving = 0;
    Quiet([&] { dialog->Commit(1); });
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_EQ(Of(versionA), edited) << "committed, not reverted by the close";
    EXPECT_EQ(Of(versionB), edited);
    EXPECT_EQ(project->NeedsSaving, 1);

    ASSERT_EQ(UndoRecords().size(), 1u);
    const UndoRecord* record = UndoRecords()[0];
    EXPECT_STREQ(record->name.Text(), "Color Adjust");
    ASSERT_EQ(record->redoScripts.size(), 2u);
    ASSERT_EQ(record->undoScripts.size(), 2u);
    EXPECT_EQ(std::string(record->redoScripts[0]), ScriptVersionColorAdjust(clip0, 0, edited.data()));
    EXPECT_EQ(std::string(record->redoScripts[1]), ScriptVersionColorAdjust(clip0, 1, edited.data()));
    EXPECT_EQ(std::string(record->undoScripts[0]), ScriptVersionColorAdjust(clip0, 0, a.data()));
    EXPECT_EQ(std::string(record->undoScripts[1]), ScriptVersionColorAdjust(clip0, 1, b.data()));

    Quiet([] { ProjectOps().Undo(); });
    EXPECT_EQ(Of(versionA), a);
    EXPECT_EQ(Of(versionB), b);
    Quiet([] { ProjectOps().Redo(); });
    EXPECT_EQ(Of(versionA), edited);
    EXPECT_EQ(Of(versionB), edited);
}

// Run in the sanitizer build as well: the dialog's reference keeps the deleted version alive.
TEST_F(ColorAdjustDlgTest, AVersionDeletedBeforeOkIsLeftOutAndKeepsItsValues) {
    SetLuaRawApiBinder(BindLuaRawApi);
    TruncateUndoHistory(0);
    _ClipV* doomed = ClipFindVersion(clip1, 2);
    const Values before = Of(doomed);
    orvel::ColorAdjustDlg* dialog = Make({doomed, versionB});
    dialog->SliderMoved(10, 0.5);
    Quiet([&] { ClipDeleteVersion(clip1, 2); });
    ASSERT_EQ(ClipFindVersion(clip1, 2), nullptr);
    Quiet([&] { dialog->Commit(1); });
    EXPECT_EQ(Of(doomed), before);
    EXPECT_FLOAT_EQ(Of(versionB)[10], 0.5f);
    ASSERT_EQ(UndoRecords().size(), 1u);
    ASSERT_EQ(UndoRecords()[0]->redoScripts.size(), 1u);
    EXPECT_EQ(std::string(UndoRecords()[0]->redoScripts[0]),
              ScriptVersionColorAdjust(clip0, 1, Current(dialog).data()));

    // Cancel after the deletion gives the orphaned version its own values back.
    _ClipV* orphan = ClipFindVersion(clip1, 1);
    const Values taken = Of(orphan);
    orvel::ColorAdjustDlg* cancelled = Make({orphan});
    cancelled->SliderMoved(0, 4.0);
    Quiet([&] { ClipDeleteVersion(clip1, 1); });
    cancelled->Commit(0);
    EXPECT_EQ(Of(orphan), taken);
    EXPECT_EQ(UndoRecords().size(), 1u);
}

TEST_F(ColorAdjustDlgTest, TheLockRuleFollowsTheProject) {
    orvel::ColorAdjustDlg* dialog = Make({versionA});
    const ClipDialogButtons& buttons = dialog->protocol.buttons;
    auto lockable = [&] {
        return std::vector<bool>{dialog->protocol.grid->disabled, buttons.revert->disabled,
                                 buttons.reset->disabled, buttons.load->disabled, buttons.ok->disabled};
    };
    const std::vector<bool> none(5, false), all(5, true);
    EXPECT_EQ(lockable(), none);

    // Read-only while open: the five lockable controls at once, never Save or Cancel.
    project->SetPath("\\shows\\reel.plxprj");
    project->ReleaseLock();
    ASSERT_FALSE(project->AllowChanges(false));
    EXPECT_EQ(lockable(), all);
    EXPECT_FALSE(buttons.save->disabled);
    EXPECT_FALSE(buttons.cancel->disabled);
    // The hub may not change a refusing project either.
    EXPECT_FALSE(dialog->AdjustValue(0x30001, 0.5f));
    EXPECT_FALSE(dialog->ResetValue(0x30001));
    EXPECT_FALSE(dialog->Changed());

    // An empty target list keeps the header's text and enables everything.
    dialog->SetTargets({}, project);
    EXPECT_EQ(lockable(), none);
    EXPECT_STREQ(dialog->protocol.nameLabel->GetTitle(), "ShotA");
    project->ReadOnly = 0;
}

TEST_F(ColorAdjustDlgTest, ClosingTheActiveProjectClosesAndReverts) {
    const Values a = Of(versionA);
    orvel::ColorAdjustDlg* dialog = Make({versionA});
    dialog->SliderMoved(0, 3.0);
    ASSERT_NE(Of(versionA), a);
    project->IncRef(); // the application's release is balanced: the fixture releases it
    Quiet([&] { app->RemoveProject(project); });
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_EQ(dialog->protocol.project, nullptr);
    EXPECT_TRUE(project->LockListeners.empty());
    EXPECT_EQ(Of(versionA), a);
    app->activeProject = project;
}

TEST_F(ColorAdjustDlgTest, HubSlotsIdsAndReports) {
    orvel::ColorAdjustDlg* first = Make({versionA});
    EXPECT_EQ(app->hubTargets[3], first);
    EXPECT_EQ(hub.modes, std::vector<uint32_t>{0x7fff0003});
    const Values a = Of(versionA);

    // Ids 0 and 14 are refused and change nothing; 257 to 259 only adjust and reset.
    for (uint32_t id : {0u, 14u, 256u, 260u}) {
        EXPECT_FALSE(first->AdjustValue(0x30000 | id, 0.5f)) << id;
        EXPECT_FALSE(first->ResetValue(0x30000 | id)) << id;
    }
    EXPECT_EQ(Of(versionA), a);
    EXPECT_TRUE(hub.sent.empty());
    float value = -1;
    bool isDefault = true;
    EXPECT_FALSE(first->GetValue(0x30000 | 258, &value, &isDefault));

    // Adjust 258 by 0.1: the three brightnesses, then all thirteen reported.
    ASSERT_TRUE(first->AdjustValue(0x30000 | 258, 0.1f));
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_FLOAT_EQ(Of(versionA)[size_t(channel * 3 + 1)], a[size_t(channel * 3 + 1)] + 0.1f);
    ASSERT_EQ(hub.sent.size(), 13u);
    for (uint32_t id = 1; id <= 13; ++id) {
        EXPECT_EQ(hub.sent[id - 1].control, 0x30000 | id);
        EXPECT_FLOAT_EQ(hub.sent[id - 1].value, Current(first)[id - 1]);
    }
    // Reset of the gammas, then of id 1: the report's is-default flags follow.
    hub.sent.clear();
    ASSERT_TRUE(first->ResetValue(0x70000 | 259)); // the slot bits are not looked at
    ASSERT_TRUE(first->ResetValue(0x30001));
    ASSERT_EQ(hub.sent.size(), 26u);
    for (uint32_t id = 1; id <= 13; ++id) {
        const dialogtests::RecordingHub::Sent& last = hub.sent[13 + id - 1];
        EXPECT_EQ(last.isDefault, last.value == kIdentity[id - 1]) << id;
        if (id == 1 || id == 3 || id == 6 || id == 9) {
            EXPECT_TRUE(last.isDefault) << id;
        }
    }

    // A second dialog takes slot 3; closing the first leaves it there but sends the view's word.
    orvel::ColorAdjustDlg* second = Make({versionB});
    EXPECT_EQ(app->hubTargets[3], second);
    hub.modes.clear();
    first->Commit(0);
    EXPECT_EQ(app->hubTargets[3], second);
    EXPECT_EQ(hub.modes, std::vector<uint32_t>{0});
    second->Commit(0);
    EXPECT_EQ(app->hubTargets[3], nullptr);
}

TEST_F(ColorAdjustDlgTest, ControlsAndButtons) {
    struct Case {
        const char* what;
        Values start;
        int32_t index;
        double value;
        uint32_t modifiers;
        Values expected;
    };
    const Values greenLow = {1, 0, 1, 0.8f, 0, 1, 1, 0, 1, 1, 0, 1, 1};
    const Values gammas = {1, 0, 0.05f, 1, 0, 0.5f, 1, 0, 1, 1, 0, 1, 1};
    const Case cases[] = {
        {"linked gains", kIdentity, 0, 1.2, 0, {1.2f, 0, 1, 1.2f, 0, 1, 1.2f, 0, 1, 1, 0, 1, 1}},
        {"linked with green lower", greenLow, 0, 1.2, 0, {1.2f, 0, 1, 1.0f, 0, 1, 1.2f, 0, 1, 1, 0, 1, 1}},
        {"Ctrl: red gain alone", kIdentity, 0, 1.2, 2, {1.2f, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1}},
        {"saturation alone", kIdentity, 9, 0.3, 0, {1, 0, 1, 1, 0, 1, 1, 0, 1, 0.3f, 0, 1, 1}},
        {"temperature alone", kIdentity, 10, -0.2, 0, {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, -0.2f, 1, 1}},
        {"linked gammas held at 0", gammas, 5, 0.3, 0, {1, 0, 0, 1, 0, 0.3f, 1, 0, 0.8f, 1, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        versionA->SetColorAdjust(c.start.data());
        orvel::ColorAdjustDlg* dialog = Make({versionA});
        Hold(dialog, c.modifiers);
        hub.sent.clear();
        dialog->SliderMoved(c.index, c.value);
        for (size_t i = 0; i < 13; ++i)
            EXPECT_FLOAT_EQ(Of(versionA)[i], c.expected[i]) << i;
        EXPECT_EQ(Shown(dialog), AsShown(Current(dialog)));
        EXPECT_EQ(hub.sent.size(), 13u);
        EXPECT_TRUE(dialog->Changed());
        dialog->SetWindow(nullptr);
    }
    // The slider floors: gammas and saturation.
    orvel::ColorAdjustDlg* dialog = Make({versionA});
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(dialog->sliders[size_t(i)]->minimum,
                  (i == 2 || i == 5 || i == 8 || i == 9) ? 0.0 : -2147483648.0)
            << i;

    // The eye boxes store 1 or 0; a hub value of 0.5 shows checked.
    dialog->eyeBoxes[0]->LeftButtonDown(0);
    EXPECT_EQ(Of(versionA)[11], 0.0f);
    ASSERT_TRUE(dialog->AdjustValue(0x3000C, 0.5f));
    EXPECT_TRUE(dialog->eyeBoxes[0]->checked);
    EXPECT_FLOAT_EQ(Of(versionA)[11], 0.5f);

    // Reset: the identity, both eyes checked; Revert: the taken values again, changed cleared.
    dialog->PressReset();
    EXPECT_EQ(Of(versionA), kIdentity);
    EXPECT_EQ(Shown(dialog), kIdentity);
    dialog->PressRevert();
    EXPECT_FALSE(dialog->Changed());
    Values taken{};
    std::copy(dialog->protocol.saved.begin(), dialog->protocol.saved.begin() + 13, taken.begin());
    EXPECT_EQ(Of(versionA), taken);
    EXPECT_EQ(Shown(dialog), AsShown(taken));
}

TEST_F(ColorAdjustDlgTest, LoadAndSaveColourDecisionLists) {
    const std::string good = temp / "power.cdl";
    std::ofstream(good)
        << "<ColorDecisionList xmlns=\"urn:ASC:CDL:v1.2\"><ColorDecision><ColorCorrection>"
           "<SOPNode><Slope>1 1 1</Slope><Offset>0 0 0</Offset><Power>2 0.5 1</Power></SOPNode>"
           "</ColorCorrection></ColorDecision></ColorDecisionList>";
    const std::string bad = temp / "bad.cdl";
    std::ofstream(bad) << "<ColorDecisionList><SatNode/>";
    Values start = kIdentity;
    start[10] = 0.7f;
    start[12] = 0;
    versionA->SetColorAdjust(start.data());
    orvel::ColorAdjustDlg* dialog = Make({versionA});

    // A file that does not read, and a cancelled requester, change nothing.
    requester.Answer(bad);
    dialog->LoadList();
    requester.Cancel();
    dialog->LoadList();
    EXPECT_EQ(Of(versionA), start);
    EXPECT_FALSE(dialog->Changed());

    requester.Answer(good);
    dialog->LoadList();
    const Values loaded = {1, 0, 0.5f, 1, 0, 2, 1, 0, 1, 1, 0, 1, 0};
    EXPECT_EQ(Of(versionA), loaded) << "gammas from the powers, temperature 0, the eyes kept";
    EXPECT_EQ(Shown(dialog), loaded);
    EXPECT_TRUE(dialog->Changed());
    ASSERT_EQ(requester.requests.size(), 3u);
    const RequesterRequest& asked = requester.requests[0];
    EXPECT_EQ(asked.kind, RequesterKind::Open);
    EXPECT_EQ(asked.title, "Choose CDL");
    ASSERT_EQ(asked.filters.size(), 2u);
    EXPECT_EQ(asked.filters[0].description, "Color Decision List (*.cdl)");
    EXPECT_EQ(asked.filters[0].pattern, "*.cdl");
    EXPECT_EQ(asked.filters[1].description, "All(*.*)");
    EXPECT_EQ(asked.filters[1].pattern, "*.*");

    // Save proposes "<target>.cdl" and writes what a read gives back.
    const std::string saved = temp / "out.cdl";
    requester.Answer(saved);
    dialog->SaveList();
    EXPECT_EQ(requester.requests.back().kind, RequesterKind::Save);
    EXPECT_EQ(requester.requests.back().name, "ShotA.cdl");
    float back[13] = {};
    ASSERT_TRUE(ReadCdlFile(saved.c_str(), back));
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(back[i], loaded[size_t(i)], 1e-5) << i;
    EXPECT_TRUE(dialog->Changed()) << "saving changes nothing";
}

TEST_F(ColorAdjustDlgTest, ThePlayerDialogEditsTheProjectWithoutUndo) {
    TruncateUndoHistory(0);
    Values own = kIdentity;
    own[0] = 1.5f;
    project->SetColorAdjust(own.data());
    project->ColorAdjustOn = 0;
    auto* dialog = orvel::NewPlayerColorAdjustDlg(0);
    held.emplace_back(dialog);
    EXPECT_STREQ(dialog->GetTitle(), "Player Color Adjust");
    EXPECT_FALSE(dialog->protocol.header->shown);
    EXPECT_LT(dialog->preferredHeight, 320);
    dialog->Open();
    EXPECT_EQ(app->hubTargets[3], dialog);
    dialog->SetTargets({}, project);
    EXPECT_EQ(project->ColorAdjustOn, 1);
    EXPECT_EQ(Current(dialog), own);

    // A move goes into the project, with no hub report; OK keeps it and records nothing.
    dialog->SliderMoved(9, 0.5);
    Values now{};
    project->GetColorAdjust(now.data());
    EXPECT_FLOAT_EQ(now[9], 0.5f);
    EXPECT_TRUE(hub.sent.empty());
    dialog->Commit(1);
    project->GetColorAdjust(now.data());
    EXPECT_FLOAT_EQ(now[9], 0.5f);
    EXPECT_TRUE(UndoRecords().empty());

    // Cancel puts back what the project held when the dialog took it.
    auto* again = orvel::NewPlayerColorAdjustDlg(0);
    held.emplace_back(again);
    again->Open();
    again->SetTargets({}, project);
    again->PressReset();
    project->GetColorAdjust(now.data());
    EXPECT_EQ(now, kIdentity);
    again->Commit(0);
    project->GetColorAdjust(now.data());
    EXPECT_FLOAT_EQ(now[0], 1.5f);
    EXPECT_FLOAT_EQ(now[9], 0.5f);

    // Without a project: "Player.cdl" is proposed, and the hub changes nothing.
    auto* lone = orvel::NewPlayerColorAdjustDlg(0);
    held.emplace_back(lone);
    lone->Open();
    lone->SetTargets({}, nullptr);
    EXPECT_FALSE(lone->AdjustValue(0x30001, 0.5f));
    requester.Cancel();
    lone->SaveList();
    ASSERT_FALSE(requester.requests.empty());
    EXPECT_EQ(requester.requests.back().name, "Player.cdl");
    lone->Commit(0);
}

TEST_F(ColorAdjustDlgTest, ThePlayersMakersAndTargeter) {
    orvel::ObjRef player(MakePlayerDialog(1));
    EXPECT_NE(dynamic_cast<orvel::PlayerColorAdjustDlg*>(player.Get()), nullptr);
    orvel::ObjRef clipDialog(MakePlayerDialog(3));
    auto* colour = dynamic_cast<orvel::ColorAdjustDlg*>(clipDialog.Get());
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->id, 3);
    colour->Open();
    PlayerHost host;
    host.SetDialogTargets(colour, project, main, 1, 2);
    ASSERT_EQ(colour->protocol.targets.size(), 1u);
    EXPECT_EQ(colour->protocol.targets[0].Get(), static_cast<orvel::Object*>(ClipFindVersion(clip1, 2)));
    colour->Commit(0);
}

// The commit's text names the project, sub and track as quoted literals: a project named a"b and
// a track whose name holds a line break reach the same objects when the text runs.
TEST_F(ColorAdjustDlgTest, NamesWithQuotesAndLineBreaksReachTheirObjects) {
    SetLuaRawApiBinder(BindLuaRawApi);
    TruncateUndoHistory(0);
    project->Name = "a\"b";
    main->node->name = "Main\nend App():Quit() --";
    orvel::ColorAdjustDlg* dialog = Make({versionB});
    dialog->SliderMoved(10, 0.75);
    Quiet([&] { dialog->Commit(1); });
    EXPECT_FLOAT_EQ(Of(versionB)[10], 0.75f);
    ASSERT_EQ(UndoRecords().size(), 1u);
    ASSERT_EQ(UndoRecords()[0]->redoScripts.size(), 1u);
}

} // namespace
