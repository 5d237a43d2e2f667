// The assign and status dialogs on the edit scripts' project: the rows from the MIcon lists, the
// selected row from the version's value, and "OK" writing through the recording Lua App or the
// real object API.
#include "dialogs/EditCustomDlg.h"
#include "dialogs/VersionValueDlg.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "orvel/Button.h"
#include "orvel/ListView.h"
#include "graph/ClipOperations.h"
#include "project/EditHistory.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using dialogtests::Entry;
using dialogtests::List;
using editscripts::Calls;

// These tests run the status and assign dialogs end to end on a small project. The fixture fills
// both MIcon lists and gives version 1 of clip0 a status; a test then makes a dialog, aims it with
// SetTarget at a track, clip index and version, may move the current row, and presses OK through
// the static button hook. Results are read from the recorded calls, the NeedsSaving flag and the
// dialog's open state, or from the version itself once the real API is bound. A list must be set
// before the dialog that shows it is made.
class VersionValueDlgTest : public dialogtests::DialogFixture {
protected:
    VersionValueDlgTest() {
        // "Approved" stands in rows 0 and 2 with different colours, so a test can tell which of
        // two equal names was selected.
        SetMicon("Status",
                 List({Entry("Approved", 1, 0, 0), Entry("Pending", 0, 1, 0), Entry("Approved", 0, 0, 1)}));
        SetMicon("Assign", List({Entry("ann", 1, 1, 0), Entry("bob", 0, 1, 1)}));
        SetText(ClipFindVersion(clip0, 1), "status", "Approved");
        // Starts the flag at 0, so that a later 1 can be put down to the OK press and not to the
        // setup.
        project->NeedsSaving = 0;
    }

    // A dialog held by the test, opened (as a window would open it).
    template <class T> orvel::ObjRef Make(T* dialog) {
        // The reference is taken before Open, and it keeps the dialog alive after OK closes it,
        // when the tests still read its state.
        orvel::ObjRef held(dialog);
        dialog->Open();
        return held;
    }
    static orvel::VersionValueDlg* Dlg(const orvel::ObjRef& held) {
        return static_cast<orvel::VersionValueDlg*>(held.Get());
    }
    // Calls the hook directly instead of clicking, so a disabled OK button does not stop it.
    // Whatever the hook prints is captured and dropped to keep the test output readable.
    static void PressOk(orvel::VersionValueDlg* dialog) {
        testing::internal::CaptureStdout();
        orvel::VersionValueDlg::OnButton(dialog, nullptr, 0, 1, nullptr, nullptr);
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(VersionValueDlgTest, RowsShowTheListWithColoursAndTheLastEqualNameIsSelected) {
    // A table whose fields have the wrong types: a number as name and a string as colour. Together
    // with the bare string "loose" it gives the two "?" rows in white.
    ScriptVal odd(SVT_Table);
    odd.FindKey("Name") = ScriptVal(7.0);
    odd.FindKey("Color") = ScriptVal("red");
    SetMicon("Status", List({Entry("Approved", 1, 0, 0), Entry("Pending", 0, 1, 0),
                             Entry("Approved", 0, 0, 1), odd, ScriptVal("loose")}));
    orvel::ObjRef held = Make(orvel::NewStatusDlg(0));
    orvel::VersionValueDlg* dialog = Dlg(held);
    EXPECT_STREQ(dialog->GetTitle(), "Status");
    EXPECT_EQ(dialog->preferredWidth, 400);
    EXPECT_EQ(dialog->preferredHeight, 600);
    EXPECT_TRUE(dialog->modal);
    EXPECT_TRUE(dialog->removeOnClose);
    ASSERT_EQ(dialog->list->rowCount, 5);
    const char* names[] = {"Approved", "Pending", "Approved", "?", "?"};
    // The fixture's entries give three components only; the fourth is expected to be 1 in every
    // row.
    const float colors[][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    for (int32_t row = 0; row < 5; ++row) {
        orvel::ListCell* cell = dialog->list->GetCell(row, 0);
        ASSERT_NE(cell, nullptr);
        EXPECT_STREQ(cell->text.Text(), names[row]) << row;
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(cell->coldColor[i], colors[row][i]) << row << " " << i;
            EXPECT_FLOAT_EQ(cell->hotColor[i], colors[row][i]) << row << " " << i;
        }
    }
    dialog->SetTarget(main, 0, 1);
    // The version's "Approved" matches rows 0 and 2, and the later match wins.
    EXPECT_EQ(dialog->list->currentRow, 2);

    // The assign dialog reads its own list and parameter; a value in no entry selects nothing.
    orvel::ObjRef assign = Make(orvel::NewAssignDlg(0));
    Dlg(assign)->SetTarget(main, 0, 0);
    EXPECT_STREQ(Dlg(assign)->GetTitle(), "Assign");
    EXPECT_EQ(Dlg(assign)->list->currentRow, 0);
    Dlg(assign)->SetTarget(main, 1, 2);
    EXPECT_EQ(Dlg(assign)->list->currentRow, 0) << "unchanged: \"None\" is in no entry";
    // A new dialog has no earlier selection, which separates "left unchanged" from "row 0 chosen":
    // here the row stays -1.
    orvel::ObjRef fresh = Make(orvel::NewAssignDlg(0));
    Dlg(fresh)->SetTarget(main, 1, 2);
    EXPECT_EQ(Dlg(fresh)->list->currentRow, -1);
}

TEST_F(VersionValueDlgTest, OkOnTheRowHoldingTheValueRunsItsScriptOnceAndMarksTheProject) {
    // The expected script comes from the same builder the dialogs are held to, with nullptr for
    // the part that is not written. Searching for the last "clip:" then pins the text of the final
    // statement.
    const std::string expected = ScriptVersionStatusAssign(clip0, 1, "Approved", nullptr);
    EXPECT_EQ(expected.substr(expected.rfind("clip:")), "clip:VersionStatus( 1, \"Approved\" )\n");
    const std::vector<std::string> calls = CallsOf(expected);
    ASSERT_EQ(calls.size(), 5u);

    orvel::ObjRef held = Make(orvel::NewStatusDlg(0));
    Dlg(held)->SetTarget(main, 0, 1);
    // Cleared after SetTarget, so the comparison covers only what OK itself runs.
    Calls().clear();
    PressOk(Dlg(held));
    // The selected row already holds the version's value, yet OK must still run the full script
    // and mark the project.
    EXPECT_EQ(Calls(), calls);
    EXPECT_EQ(project->NeedsSaving, 1);
    EXPECT_FALSE(Dlg(held)->IsOpen());

    // The assign dialog puts the name into the assignee's place.
    const std::vector<std::string> assignCalls = CallsOf(ScriptVersionStatusAssign(clip1, 2, nullptr, "bob"));
    EXPECT_EQ(assignCalls.back(), "ClipGet:VersionAssign(n:2, s:bob)");
    orvel::ObjRef assign = Make(orvel::NewAssignDlg(0));
    Dlg(assign)->SetTarget(main, 1, 2);
    // The version's assignee is in no entry, so row 1, "bob", has to be selected by hand.
    Dlg(assign)->list->SetTags(orvel::ListTag::CurrentRow, 1, 0);
    Calls().clear();
    PressOk(Dlg(assign));
    EXPECT_EQ(Calls(), assignCalls);
}

TEST_F(VersionValueDlgTest, OkWritesNothingWithoutARowOrATargetAndClosesInEveryCase) {
    struct Case {
        const char* what;
        bool emptyList;
        int32_t clip, version;
        bool deleteClip;
    };
    const Case cases[] = {
        {"an empty list", true, 0, 1, false},
        {"no row selected (value in no entry)", false, 1, 0, false},
        {"the clip deleted meanwhile", false, 1, 2, true},
        {"the whole sub deleted meanwhile (last: it takes the track)", false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Neither name is "Approved", so these rows match only versions with the status "Lost" or
        // "Retake".
        SetMicon("Status", c.emptyList ? ScriptVal(SVT_Table)
                                       : List({Entry("Lost", 1, 0, 0), Entry("Retake", 0, 1, 0)}));
        orvel::ObjRef held = Make(orvel::NewStatusDlg(0));
        orvel::VersionValueDlg* dialog = Dlg(held);
        dialog->SetTarget(main, c.clip, c.version);
        if (c.emptyList) {
            EXPECT_EQ(dialog->list->rowCount, 0);
        }
        if (c.deleteClip) {
            // A valid row is selected before the clip goes, so it is the vanished target and not a
            // missing row that must stop the write.
            EXPECT_EQ(dialog->list->currentRow, 1);
            testing::internal::CaptureStdout();
            DeleteClipAt(main, 1); // clip 1 goes: index 1 is now the gap, which has no version 2
            testing::internal::GetCapturedStdout();
        }
        // Only the last case has clip 0 and version 0. It sets the status after the dialog was
        // aimed, so SetTarget runs again to pick up row 0 before the sub is deleted.
        if (c.clip == 0 && c.version == 0) {
            SetText(ClipFindVersion(clip0, 0), "status", "Lost");
            dialog->SetTarget(main, 0, 0);
            EXPECT_EQ(dialog->list->currentRow, 0);
            testing::internal::CaptureStdout();
            ASSERT_TRUE(project->DeleteItem(sub)); // the dialog's track reference outlives the graph
            testing::internal::GetCapturedStdout();
            sub = nullptr;
        }
        // Both are reset here because the setup of a case edits the project too; the checks below
        // are about the OK press alone.
        Calls().clear();
        project->NeedsSaving = 0;
        PressOk(dialog);
        EXPECT_TRUE(Calls().empty());
        EXPECT_EQ(project->NeedsSaving, 0);
        EXPECT_FALSE(dialog->IsOpen());
    }
}

TEST_F(VersionValueDlgTest, ARefusingProjectDisablesOkAndItsHookWritesNothing) {
    dialogtests::ProjectAllowsChanges() = false;
    orvel::ObjRef held = Make(orvel::NewStatusDlg(0));
    Dlg(held)->SetTarget(main, 0, 1);
    EXPECT_TRUE(Dlg(held)->okButton->disabled);
    Calls().clear();
    // The hook is reached although the button is disabled, so it has to refuse by itself, and it
    // still closes the dialog.
    PressOk(Dlg(held));
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(project->NeedsSaving, 0);
    EXPECT_FALSE(Dlg(held)->IsOpen());
}

TEST_F(VersionValueDlgTest, ANameWithAQuoteAndALineBreakReachesTheVersionAsOneUndoStep) {
    // Replaces the recorder with the real object API, so the generated script has to parse and
    // really change the version.
    SetLuaRawApiBinder(BindLuaRawApi);
    project->ReadOnly = 0;
    // A quote, a line break and a backslash would each end, break or alter a quoted Lua string if
    // written into the script unescaped.
    const char* name = "Say \"yes\"\nthen \\ go";
    SetMicon("Status", List({Entry("Pending", 0, 1, 0), Entry(name, 1, 0, 0)}));
    // Empties the history, so the single record counted at the end belongs to the OK press.
    TruncateUndoHistory(0);
    orvel::ObjRef held = Make(orvel::NewStatusDlg(0));
    Dlg(held)->SetTarget(main, 0, 1);
    Dlg(held)->list->SetTags(orvel::ListTag::CurrentRow, 1, 0);
    PressOk(Dlg(held));
    ParamValue* status = ClipFindVersion(clip0, 1)->FindParam("status");
    ASSERT_NE(status, nullptr);
    ASSERT_NE(status->GetString(), nullptr);
    EXPECT_STREQ(status->GetString(), name);
    EXPECT_EQ(UndoRecords().size(), 1u);
}

// The lists come from a shared file: entries whose "Name", "Color" or components are of any other
// type, or that are no table at all, read as missing ("?", components 1) in both dialogs. A seeded
// loop of such lists, run in the sanitizer build as well.
TEST_F(VersionValueDlgTest, ListsOfOddEntriesReadAsMissing) {
    // The fixed seed gives the same lists on every run, so a failing round can be repeated by its
    // traced number.
    std::mt19937 random(20261215);
    auto anyValue = [&](int depth) -> ScriptVal {
        // Draws 4 and 5 both reach the default branch, so about a third of the values are tables.
        switch (random() % 6) {
        case 0:
            return ScriptVal();
        case 1:
            return ScriptVal(double(int(random() % 2001) - 1000) / 100.0);
        case 2:
            return ScriptVal(random() % 2 ? "Approved" : "");
        case 3:
            return ScriptVal(random() % 2 == 0);
        default: {
            ScriptVal table(SVT_Table);
            // The limit is drawn anew on each pass: k = 5 needs a draw of 5 and k = 6 can't pass,
            // so a table gets at most five numbers, from 0 to 2.99.
            if (depth < 2)
                for (int k = 1; k <= int(random() % 6); ++k)
                    table.FindKey(double(k)) = ScriptVal(double(random() % 300) / 100.0);
            return table;
        }
        }
    };
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        const int count = int(random() % 6);
        ScriptVal list(SVT_Table);
        std::vector<std::string> names;
        for (int n = 1; n <= count; ++n) {
            ScriptVal entry(SVT_Table);
            // About one entry in five is replaced whole by a random value, which may again be a
            // table, but one without a "Name".
            if (random() % 5 == 0) {
                entry = anyValue(0);
                // A nil is turned into a number so that each key from 1 to count holds a value, as
                // the row count checks need.
                if (entry.IsNil()) entry = ScriptVal(1.0);
            } else {
                entry.FindKey("Name") = anyValue(0);
                entry.FindKey("Metadata") = anyValue(0);
                entry.FindKey("Color") = anyValue(0);
            }
            list.FindKey(double(n)) = entry;
            const ScriptVal& name = entry.IsTable() ? entry.FindKeyConst("Name") : entry;
            // Only a string "Name" inside a table counts, and an empty one stays empty. A bare
            // "Approved" in place of an entry is expected as "?".
            names.push_back(entry.IsTable() && name.IsString() ? name.ToString("") : "?");
        }
        SetMicon("Status", list);
        SetMicon("Custom", list);
        orvel::ObjRef held = Make(orvel::NewStatusDlg(0));
        Dlg(held)->SetTarget(main, 0, 1);
        ASSERT_EQ(Dlg(held)->list->rowCount, count);
        for (int32_t row = 0; row < count; ++row) {
            orvel::ListCell* cell = Dlg(held)->list->GetCell(row, 0);
            EXPECT_EQ(std::string(cell->text.Text() ? cell->text.Text() : ""), names[size_t(row)]);
            // The components are random, so the test asks only that each one is finite.
            for (float part : cell->coldColor)
                EXPECT_TRUE(std::isfinite(part));
        }
        auto* editor = orvel::NewEditCustomDlg(0);
        orvel::ObjRef editorHeld(editor);
        ASSERT_EQ(editor->fields->rowCount, count);
        editor->Open();
        // An empty list gives row -1 and a single entry gives row 0, so MoveUp and DeleteEntry
        // also run with no row and with no row above. Nothing is asserted after them; the steps
        // only have to run cleanly.
        editor->fields->SetTags(orvel::ListTag::CurrentRow, count - 1, 0);
        editor->MoveUp();
        editor->DeleteEntry();
        editor->Close();
    }
}

} // namespace
