// The script value list through real dispatch: rows, collapsing and summaries, selecting and
// editing with and without a schema, Tab and F2, refused edits and the project's notice, the wheel,
// and a new value arriving during an edit.
#include "orvel/ScrollBar.h"
#include "orvel/ScriptValList.h"
#include "orvel/StringEdit.h"
#include "orvel/tests/ListFixture.h"
#include "orvel/tests/PointerTool.h"
#include "script/core/TableEntry.h"

#include <string>
#include <vector>

using namespace orvel;
using list_test::ListFixture;

namespace {

constexpr int kListRow = 12; // " " is 10 high in the synthetic font

class ScriptValListTest : public ListFixture {
protected:
    void TearDown() override {
        ActiveProjectAllowsChanges = nullptr;
        ListFixture::TearDown();
    }
    // A list at (10, 10), 300 wide, showing rows rows.
    ScriptValList* Make(const ScriptVal& shown, int32_t rows = 8, const ScriptVal* schemaValue = nullptr) {
        ScriptValList* list = NewScriptValList(ScriptValListTag::ChangeHook, &hook, 0);
        tool->AddView(list, true, 10, 10, 300, 6 + rows * kListRow);
        list->SetTags(ScriptValListTag::Value, &shown, ScriptValListTag::Editable, 1, 0);
        if (schemaValue) list->SetTags(ScriptValListTag::Schema, schemaValue, 0);
        return list;
    }
    // A click on the k-th row from the top.
    void ClickRow(ScriptValList* list, int32_t k) { Click(list->x + 30, list->y + 4 + k * kListRow + 5); }
    ScriptVal& Shown(ScriptValList* list) {
        return *static_cast<ScriptVal*>(list->GetPtrAttr(ScriptValListTag::Value, nullptr));
    }

    std::vector<HookCall> changes;
    Hook hook = RecordingHook(&changes);
};

ScriptVal Table() {
    return ScriptVal(SVT_Table);
}

// {name = "shot", sub = {a = 1, b = 2.5}}
ScriptVal ShotTable() {
    ScriptVal t = Table();
    t["name"] = "shot";
    ScriptVal sub = Table();
    sub["a"] = 1;
    sub["b"] = 2.5;
    t["sub"] = sub;
    return t;
}

} // namespace

TEST_F(ScriptValListTest, SubtablesExpandAndCollapseToTheirSummary) {
    ScriptValList* list = Make(ShotTable());
    EXPECT_EQ(list->RowCount(), 4);
    EXPECT_EQ(DrawnTexts(list), (std::vector<std::string>{"name", "shot", "-", "sub", "a", "1", "b", "2.5"}));
    ClickRow(list, 1);
    EXPECT_EQ(list->RowCount(), 2);
    EXPECT_EQ(DrawnTexts(list), (std::vector<std::string>{"name", "shot", "+", "sub", "a = 1, b = 2.5 "}));
    ClickRow(list, 1);
    EXPECT_EQ(list->RowCount(), 4);
    // A click on a plain row changes nothing.
    ClickRow(list, 0);
    EXPECT_EQ(list->RowCount(), 4);
    EXPECT_EQ(list->Selected(), nullptr);
}

TEST_F(ScriptValListTest, SummariesAndValueTexts) {
    ScriptVal nested = Table();
    nested["p"] = 1;
    nested["q"] = true;
    ScriptVal deeper = Table();
    deeper["x"] = nested;
    deeper["f"] = ScriptVal(SVT_Function);
    deeper[3] = "three";
    ScriptVal longText = Table();
    for (int i = 0; i < 30; ++i)
        longText[("key" + std::to_string(i)).c_str()] = "0123456789";
    struct Case {
        const char* what;
        ScriptVal table;
        std::string summary;
    } cases[] = {
        {"numbers and a boolean", nested, "p = 1, q = true "},
        {"a table, an unknown value and a number key", deeper, "x = <subtable>, f = <unknown>, three "},
        {"empty", Table(), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ScriptValList::Summary(c.table), c.summary);
    }
    const std::string cut = ScriptValList::Summary(longText);
    EXPECT_EQ(cut.size(), 200u);
    EXPECT_EQ(cut.substr(0, 36), "key0 = 0123456789, key1 = 0123456789");

    // Inside a subtable a table shows in braces; whole numbers without a fraction.
    ScriptVal t = Table();
    ScriptVal group = Table();
    group["inner"] = nested;
    group["n"] = 42.0;
    group["flag"] = false;
    t["group"] = group;
    t["top"] = -3;
    ScriptValList* list = Make(t);
    EXPECT_EQ(DrawnTexts(list), (std::vector<std::string>{"-", "group", "inner", "{ p = 1, q = true }", "n",
                                                          "42", "flag", "false", "top", "-3"}));
}

TEST_F(ScriptValListTest, EditingWithoutASchemaStoresStringsAndTabMovesOn) {
    ScriptVal t = Table();
    ScriptVal sub = Table();
    sub["a"] = "x";
    sub["b"] = "y";
    t["sub"] = sub;
    ScriptValList* list = Make(t);
    ClickRow(list, 1);
    std::string key;
    ScriptVal value;
    ASSERT_TRUE(list->GetSelected(key, value));
    EXPECT_EQ(key, "sub.a");
    EXPECT_EQ(value, "x");
    EXPECT_FALSE(list->IsEditing());
    ClickRow(list, 1);
    ASSERT_TRUE(list->IsEditing());
    EXPECT_EQ(list->editor->GetText(), "x");
    EXPECT_EQ(list->editor->SelectionEnd(), (TextPos{1, 0}));
    EXPECT_EQ(tool->GetFocusView(), list->editor);
    EXPECT_EQ((std::vector<int32_t>{list->editor->x, list->editor->y}),
              (std::vector<int32_t>{list->x + list->valueOffset - 4, list->y + 4 + kListRow - 4}));

    Key('Q', 1, 'Q');
    Key(9);
    EXPECT_EQ(Shown(list)["sub"]["a"], "Q");
    EXPECT_EQ(changes.size(), 1u);
    ASSERT_TRUE(list->IsEditing());
    EXPECT_EQ(list->editor->GetText(), "y");
    // Tab on the last entry commits and leaves nothing selected.
    Key('R', 1, 'R');
    Key(9);
    EXPECT_EQ(Shown(list)["sub"]["b"], "R");
    EXPECT_EQ(changes.size(), 2u);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(list->Selected(), nullptr);
    EXPECT_FALSE(list->GetSelected(key, value));
    EXPECT_EQ(tool->GetFocusView(), list);
    // The given table is the caller's own: the list edited its copy.
    EXPECT_EQ(t["sub"]["a"], "x");

    // F2 edits the selected entry; Escape drops the typed text without the hook.
    ClickRow(list, 2);
    Key(113);
    ASSERT_TRUE(list->IsEditing());
    Key('Z', 1, 'Z');
    Key(27);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(Shown(list)["sub"]["b"], "R");
    EXPECT_EQ(changes.size(), 2u);
    // A click elsewhere commits.
    Key(113);
    Key('W', 1, 'W');
    ClickRow(list, 0);
    EXPECT_EQ(Shown(list)["sub"]["b"], "W");
    EXPECT_EQ(changes.size(), 3u);
}

TEST_F(ScriptValListTest, TheSchemaDecidesWhatIsEditedAndHow) {
    ScriptVal t = Table();
    ScriptVal sub = Table();
    sub["count"] = 3;
    sub["label"] = "t";
    t["sub"] = sub;
    ScriptVal locked = Table();
    locked["k"] = "v";
    t["locked"] = locked;
    ScriptVal number = Table();
    number["Type"] = "Number";
    ScriptVal subSchema = Table();
    subSchema["_Editable"] = true;
    subSchema["count"] = number;
    ScriptVal lockedSchema = Table();
    lockedSchema["_Editable"] = false;
    ScriptVal schema = Table();
    schema["sub"] = subSchema;
    schema["locked"] = lockedSchema;
    ScriptValList* list = Make(t, 8, &schema);

    ClickRow(list, 1);
    ClickRow(list, 1);
    ASSERT_TRUE(list->IsEditing());
    EXPECT_EQ(list->editor->GetText(), "3");
    Key('A', 1, 'A');
    Key(9); // not a number: 0
    EXPECT_EQ(Shown(list)["sub"]["count"], 0.0);
    EXPECT_TRUE(Shown(list)["sub"]["count"].IsNumber());
    ASSERT_TRUE(list->IsEditing());
    EXPECT_EQ(list->editor->GetText(), "t");
    Key(27);
    ClickRow(list, 1);
    ClickRow(list, 1);
    list->editor->SetSelection({-1, -1}, {-1, -1});
    list->editor->InsertText("12.5");
    Key(13); // Enter ends the editor's focus: a commit
    EXPECT_EQ(Shown(list)["sub"]["count"], 12.5);

    // "_Editable" false: a second click does nothing.
    ClickRow(list, 4);
    ClickRow(list, 4);
    EXPECT_FALSE(list->IsEditing());
    std::string key;
    ScriptVal value;
    ASSERT_TRUE(list->GetSelected(key, value));
    EXPECT_EQ(key, "locked.k");
}

TEST_F(ScriptValListTest, ARefusedEditAsksTheActiveProjectOnlyWithTheNotice) {
    static std::vector<bool> asked;
    asked.clear();
    ScriptValList* list = Make(ShotTable());
    list->SetTags(ScriptValListTag::Editable, 0, 0);
    ClickRow(list, 2);
    ClickRow(list, 2); // no project answers: refused, nothing shown
    EXPECT_FALSE(list->IsEditing());
    ActiveProjectAllowsChanges = [](bool show) {
        asked.push_back(show);
        return true;
    };
    ClickRow(list, 2);
    EXPECT_TRUE(asked.empty());
    list->SetTags(ScriptValListTag::ReadOnlyNotice, 1, 0);
    ClickRow(list, 2);
    EXPECT_FALSE(list->IsEditing()); // refused even when the project would allow it
    EXPECT_EQ(asked, std::vector<bool>{true});
    EXPECT_TRUE(changes.empty());
}

TEST_F(ScriptValListTest, OnlyStringKeysOfTheTopTableMakeRows) {
    ScriptVal t = Table();
    t[1] = "one";
    t["name"] = "n";
    ScriptVal sub = Table();
    sub["x"] = 1;
    t[2] = sub;
    t[true] = "yes";
    ScriptValList* list = Make(t);
    EXPECT_EQ(list->RowCount(), 1);
    EXPECT_EQ(DrawnTexts(list), (std::vector<std::string>{"name", "n"}));
    // Values that are no tables show nothing, and no rows.
    ScriptVal plain("text");
    list->SetTags(ScriptValListTag::Value, &plain, 0);
    EXPECT_EQ(list->RowCount(), 0);
    EXPECT_TRUE(DrawnTexts(list).empty());
}

TEST_F(ScriptValListTest, TheWheelAndTheScrollBarKeepTheRowsInView) {
    ScriptVal t = Table();
    for (int i = 0; i < 12; ++i)
        t[("k" + std::to_string(i)).c_str()] = i;
    ScriptValList* list = Make(t, 5);
    EXPECT_TRUE(list->scrollBar->shown);
    EXPECT_EQ(list->textWidth, 300 - 12);
    EXPECT_EQ(list->scrollBar->x, list->x + 300 - 12);
    MoveTo(list->x + 20, list->y + 20);
    struct Step {
        int16_t notches;
        int32_t top;
    } steps[] = {{-3, 3}, {-100, 7}, {2, 5}, {100, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.notches);
        Wheel(s.notches);
        EXPECT_EQ(list->topRow, s.top);
        EXPECT_EQ(list->scrollBar->position, double(s.top));
    }
    // Two rows down: k0 lies wholly above and is skipped, k1 reaches into the text box (clipped).
    Wheel(-2);
    EXPECT_EQ(DrawnTexts(list)[0], "k1");
    // Fewer rows than fit: no scroll bar, the text uses the whole width.
    ScriptVal small = ShotTable();
    list->SetTags(ScriptValListTag::Value, &small, 0);
    EXPECT_FALSE(list->scrollBar->shown);
    EXPECT_EQ(list->textWidth, 300);
    EXPECT_EQ(list->topRow, 0);
}

TEST_F(ScriptValListTest, ANewValueDuringAnEditDropsTheEdit) {
    ScriptValList* list = Make(ShotTable());
    ClickRow(list, 2);
    ClickRow(list, 2);
    ASSERT_TRUE(list->IsEditing());
    Key('9', 0, '9');
    ScriptVal other = Table();
    other["fresh"] = "value";
    list->SetTags(ScriptValListTag::Value, &other, 0);
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(list->Selected(), nullptr);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(Shown(list)["fresh"], "value");
    EXPECT_TRUE(Shown(list)["sub"].IsNil());
    EXPECT_EQ(list->children.size(), 1u); // the scroll bar only
}

TEST_F(ScriptValListTest, ClosingTheListCommitsItsEdit) {
    ScriptVal t = Table();
    ScriptVal sub = Table();
    sub["a"] = "x";
    t["sub"] = sub;
    ScriptValList* list = Make(t);
    ClickRow(list, 1);
    ClickRow(list, 1);
    ASSERT_TRUE(list->IsEditing());
    Key('K', 1, 'K');
    list->Close();
    EXPECT_FALSE(list->IsEditing());
    EXPECT_EQ(Shown(list)["sub"]["a"], "K");
    EXPECT_EQ(changes.size(), 1u);
    list->Open();
    EXPECT_EQ(list->children.size(), 1u); // the scroll bar only
}
