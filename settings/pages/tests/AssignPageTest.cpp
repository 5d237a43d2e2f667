// The entry list on the Assign page, driven through the toolkit with synthetic input: the header
// buttons at the ends and in the middle, adding and editing in place, the colours, the colour
// picker of a moved row, saving the working list; and the page's messages, placeholders and
// check boxes.
#include "orvel/StringEdit.h"

#include <algorithm>
#include "settings/pages/ListPages.h"
#include "orvel/ColorPickerDlg.h"
#include "settings/pages/tests/PrefsFixture.h"

using namespace orvel;
using namespace prefs_test;

namespace {

enum { kUp, kDown, kAdd, kDelete };

class AssignPage : public PrefsFixture {
protected:
    // The keys are in the store before a page opens, since the page reads them while it opens. The
    // two check boxes start with different values, so mixing them up would show.
    void SetUp() override {
        PrefsFixture::SetUp();
        host.store.Put("Assign.Message.Assign", ScriptVal("Hello [Name]"));
        host.store.Put("Assign.Message.Unassign", ScriptVal("Bye"));
        host.store.Put("Assign.Notify.Send", ScriptVal(true));
        host.store.Put("Assign.Notify.Edit", ScriptVal(false));
    }
    // Takes the artists as Lua text, puts them into the host's table and opens the page on it.
    // Artists() goes through page, so it can be used only after this call.
    PrefsAssign* Open(const char* artists) {
        host.tables.FindKey("Assign") = Lua(artists);
        page = OpenPage<PrefsAssign>("Assign");
        return page;
    }
    EntryList& Artists() { return *page->artists; }

    PrefsAssign* page = nullptr;
};

// A move takes the selection along: row 1 goes to 0 or 2. Delete keeps the selected index, so the
// next entry takes its place; past the end it falls back to the new last row, 2 to 1, and to -1
// when the list is empty. Without a selection, or for a move beyond an end, nothing changes.
TEST_F(AssignPage, HeaderButtonsAtTheEndsAndInTheMiddle) {
    struct Case {
        const char* name;
        int32_t rows;
        int32_t selected;
        int op;
        std::vector<std::string> names;
        int32_t selectedAfter;
    } cases[] = {
        {"empty: up", 0, -1, kUp, {}, -1},
        {"empty: down", 0, -1, kDown, {}, -1},
        {"empty: delete", 0, -1, kDelete, {}, -1},
        {"first row up", 3, 0, kUp, {"a", "b", "c"}, 0},
        {"last row down", 3, 2, kDown, {"a", "b", "c"}, 2},
        {"nothing selected: down", 3, -1, kDown, {"a", "b", "c"}, -1},
        {"middle row up", 3, 1, kUp, {"b", "a", "c"}, 0},
        {"middle row down", 3, 1, kDown, {"a", "c", "b"}, 2},
        {"delete the middle", 3, 1, kDelete, {"a", "c"}, 1},
        {"delete the last of three", 3, 2, kDelete, {"a", "b"}, 1},
        {"delete the only one", 1, 0, kDelete, {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Indexed by the row count; no case has two rows, so that place is left empty.
        const char* tables[] = {"{}", "{ {Name = 'a'} }", "", "{ {Name = 'a'}, {Name = 'b'}, {Name = 'c'} }"};
        Open(tables[c.rows]);
        SelectRow(Artists(), c.selected);
        ASSERT_EQ(Artists().Selected(), c.selected);
        Press(Artists(), c.op);
        EXPECT_EQ(ColumnTexts(Artists()), c.names);
        EXPECT_EQ(Artists().Selected(), c.selectedAfter);
        EXPECT_EQ(Artists().Count(), int32_t(c.names.size()));
        // Each case opens a dialog of its own, so this one goes before the next.
        dialog->Close();
    }
}

// Follows the edits through the keys: Tab stores the cell and moves to the next column, Escape
// drops only the cell being edited. A row added and then escaped therefore stays, with its default
// texts.
TEST_F(AssignPage, AddOpensTheNameEditorWhereEscapeKeepsTheDefaultAndTabGoesOn) {
    Open("{ {Name = 'a'} }");
    Press(Artists(), kAdd);
    EXPECT_EQ(ColumnTexts(Artists(), 0), (std::vector<std::string>{"a", "<name>"}));
    EXPECT_EQ(ColumnTexts(Artists(), 1), (std::vector<std::string>{"", "<email>"}));
    EXPECT_EQ(Artists().Selected(), 1);
    ListColumn* name = Artists().list->GetColumn(0);
    ASSERT_TRUE(name->IsEditing());
    EXPECT_EQ(name->editRow, 1);
    // The new row's "Pick..." button is white.
    auto* pick = static_cast<Button*>(Artists().list->GetCell(1, 2)->widget);
    EXPECT_EQ(std::vector<float>(pick->titleColdColor, pick->titleColdColor + 4),
              (std::vector<float>{1, 1, 1, 1}));

    // Typing replaces the default text as a whole: the cell ends as "zed", not "<name>zed".
    Type("zed");
    Key(9); // Tab: the name is stored, the e-mail cell edits
    ListColumn* email = Artists().list->GetColumn(1);
    ASSERT_TRUE(email->IsEditing());
    Type("z@x");
    Key(27); // Escape drops the e-mail edit only
    EXPECT_EQ(CellText(Artists(), 1, 0), "zed");
    EXPECT_STREQ(Artists().EntryAt(1).FindKeyConst("Name").ToString(), "zed");
    EXPECT_STREQ(Artists().EntryAt(1).FindKeyConst("EMail").ToString(), "<email>");

    Press(Artists(), kAdd);
    Key(27);
    EXPECT_FALSE(name->IsEditing());
    EXPECT_STREQ(Artists().EntryAt(2).FindKeyConst("Name").ToString(), "<name>");
    // New entries print on one line.
    EXPECT_TRUE(Artists().EntryAt(2).GetFlags(SVF_OneLine));
}

// A missing or non-number channel counts as 1, so {0.5} becomes {0.5, 1, 1, 1}; without a Color
// table the row is white. The fractions used are exact in binary, which lets the floats be
// compared for equality.
TEST_F(AssignPage, ColoursOfTheRows) {
    struct Case {
        const char* entry;
        std::vector<float> colour;
    } cases[] = {
        {"{Name = 'half', Color = {0.5}}", {0.5f, 1, 1, 1}},
        {"{Name = 'full', Color = {0, 0.25, 0.75, 0.5}}", {0, 0.25f, 0.75f, 0.5f}},
        {"{Name = 'text', Color = {'x', 0, 0, 0}}", {1, 0, 0, 0}},
        {"{Name = 'none'}", {1, 1, 1, 1}},
        {"{Name = 'no table', Color = 3}", {1, 1, 1, 1}},
        {"'not an entry'", {1, 1, 1, 1}},
    };
    // The entries have no keys of their own, so they get 1 to 6 in order and row i shows cases[i].
    // Lua accepts the comma left after the last one.
    std::string table = "{";
    for (const Case& c : cases)
        table += std::string(c.entry) + ",";
    Open((table + "}").c_str());
    ASSERT_EQ(Artists().Count(), int32_t(std::size(cases)));
    for (int32_t row = 0; row < Artists().Count(); ++row) {
        SCOPED_TRACE(cases[row].entry);
        auto* pick = static_cast<Button*>(Artists().list->GetCell(row, 2)->widget);
        EXPECT_EQ(std::vector<float>(pick->titleColdColor, pick->titleColdColor + 4), cases[row].colour);
        EXPECT_EQ(std::vector<float>(pick->titleHotColor, pick->titleHotColor + 4), cases[row].colour);
        ListCell* name = Artists().list->GetCell(row, 0);
        EXPECT_EQ(std::vector<float>(name->coldColor, name->coldColor + 4), cases[row].colour);
    }
    // A value that is no table shows an empty name.
    EXPECT_EQ(CellText(Artists(), 5, 0), "");
}

// The button has to find its entry by the row's present place. Green moves from row 1 to 0, so the
// button in row 0 must open with green and change entry 0; a row number kept from before the move
// would reach red's entry.
TEST_F(AssignPage, AMovedRowsPickButtonActsOnTheEntryAtItsNewPlace) {
    Open("{ {Name = 'red', Color = {1, 0, 0, 1}}, {Name = 'green', Color = {0, 1, 0, 1}} }");
    SelectRow(Artists(), 1);
    Press(Artists(), kUp);
    ASSERT_EQ(ColumnTexts(Artists()), (std::vector<std::string>{"green", "red"}));
    PressCell(Artists(), 0, 2);
    auto* picker = TopDialog<ColorPickerDlg>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(std::vector<float>(picker->color, picker->color + 4), (std::vector<float>{0, 1, 0, 1}));
    // Channels count from 0: blue goes from 0 to 0.5, and the other three keep their values.
    SetPickerChannel(picker, 2, 0.5);
    Click(Find<Button>(picker, "OK"));
    EXPECT_EQ(Flat(Artists().EntryAt(0).FindKeyConst("Color")), "{0,1,0.5,1}");
    EXPECT_EQ(Flat(Artists().EntryAt(1).FindKeyConst("Color")), "{1,0,0,1}");
    // The colour result refilled the list: no row is selected.
    EXPECT_EQ(Artists().Selected(), -1);
    EXPECT_TRUE(Artists().EntryAt(0).FindKeyConst("Color").GetFlags(SVF_OneLine));
}

// The keys 5, x and 9 are replaced by 1 to 3. Which entry comes first is left open, so the rows
// are looked up instead of assumed.
TEST_F(AssignPage, SaveWritesEveryEntryWholeAtKeysOneToN) {
    Open("{ [5] = {Name = 'e', Extra = {deep = 1}}, x = 'plain text', [9] = {Name = 'n', EMail = 'n@x'} }");
    ASSERT_EQ(Artists().Count(), 3);
    // A cell edit reaches its field; the edit of a row that is no table changes nothing.
    const int32_t textRow = Artists().EntryAt(0).IsString() ? 0 : Artists().EntryAt(1).IsString() ? 1 : 2;
    // Only one entry is no table, so row 0 or, if that is the text, row 1 is a table.
    const int32_t tableRow = textRow == 0 ? 1 : 0;
    StartEdit(Artists(), tableRow, 1);
    ASSERT_TRUE(Artists().list->GetColumn(1)->IsEditing());
    Type("new");
    Key(9);
    // A plain text has no Name field to take the edit; Enter ends it, and the value must still be
    // "plain text" after saving.
    StartEdit(Artists(), textRow, 0);
    Type("ignored");
    Key(13);
    Click(DialogButton("OK"));

    const ScriptVal& saved = host.tables.FindKeyConst("Assign");
    ASSERT_TRUE(saved.IsTable());
    // Three keys in total, with 1 to 3 all present, also proves that 5, x and 9 are gone.
    EXPECT_EQ(saved.NumKeys(), 3);
    for (int key = 1; key <= 3; ++key)
        EXPECT_FALSE(saved.FindKeyConst(double(key)).IsNil()) << key;
    EXPECT_STREQ(saved.FindKeyConst(double(textRow + 1)).ToString(), "plain text");
    const ScriptVal& edited = saved.FindKeyConst(double(tableRow + 1));
    EXPECT_STREQ(edited.FindKeyConst("EMail").ToString(), "new");
    // Fields the page does not show travel along.
    bool extraFound = false;
    for (int key = 1; key <= 3; ++key)
        extraFound |= Same(saved.FindKeyConst(double(key)).FindKeyConst("Extra"), Lua("{deep = 1}"));
    EXPECT_TRUE(extraFound);
    EXPECT_EQ(std::count(host.replaced.begin(), host.replaced.end(), "Assign"), 1);
}

TEST_F(AssignPage, CancelLeavesTheTableAndTheKeys) {
    Open("{ {Name = 'a'}, {Name = 'b'} }");
    // Taken after Open and covering all the host's tables, so a change left behind by the page
    // would show.
    const std::string before = Flat(host.tables);
    SelectRow(Artists(), 1);
    Press(Artists(), kDelete);
    Press(Artists(), kAdd);
    Type("c");
    Key(13);
    page->assignEditor->InsertText("more");
    Click(page->notifySend);
    Click(DialogButton("Cancel"));
    EXPECT_EQ(Flat(host.tables), before);
    // The count catches a table written back unchanged, which the text comparison would miss.
    EXPECT_EQ(host.replacements, 0);
    ScriptVal value;
    host.store.Get("Assign.Message.Assign", value);
    EXPECT_STREQ(value.ToString(), "Hello [Name]");
    host.store.Get("Assign.Notify.Send", value);
    EXPECT_TRUE(value.ToBoolean());
}

TEST_F(AssignPage, MessagesAndOptionsRoundTrip) {
    host.store.Put("Assign.Notify.Edit", ScriptVal(7.0)); // no boolean: unchecked
    Open("{}");
    EXPECT_EQ(page->assignEditor->GetText(), "Hello [Name]");
    EXPECT_TRUE(page->notifySend->IsChecked());
    EXPECT_FALSE(page->notifyEdit->IsChecked());
    // From -1 to -1 selects the whole text, so the insert replaces "Hello [Name]" instead of
    // adding to it.
    page->assignEditor->SetSelection({-1, -1}, {-1, -1});
    page->assignEditor->InsertText("line one\nline two");
    EXPECT_EQ(page->assignEditor->LineCount(), 2);
    Click(page->notifySend);
    Click(DialogButton("OK"));
    ScriptVal value;
    host.store.Get("Assign.Message.Assign", value);
    EXPECT_STREQ(value.ToString(), "line one\nline two");
    host.store.Get("Assign.Notify.Send", value);
    EXPECT_FALSE(value.ToBoolean());
    // The kind of a key never changes: the number stays.
    host.store.Get("Assign.Notify.Edit", value);
    EXPECT_TRUE(value.IsNumber());

    // A second page reads the store afresh, which shows that the line break survives saving and
    // loading.
    Open("{}");
    EXPECT_EQ(page->assignEditor->LineCount(), 2);
    EXPECT_EQ(page->assignEditor->GetText(), "line one\nline two");
}

TEST_F(AssignPage, PlaceholdersGoIntoTheEditorOfTheirRow) {
    Open("{}");
    // "Hello" selected in the assign editor: "[Name]" replaces it.
    page->assignEditor->SetSelection({0, 0}, {5, 0});
    // Both buttons have the same title; the index picks the assign row's first, then the unassign
    // row's.
    auto* assignButton = Find<Button>(page, ">>", 0);
    auto* unassignButton = Find<Button>(page, ">>", 1);
    Click(assignButton);
    auto* menu = TopDialog<ContextMenu>();
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> titles;
    for (View* item : menu->children)
        titles.emplace_back(item->GetTitle());
    EXPECT_EQ(titles, (std::vector<std::string>{"[Name]", "[Sender]", "[ShotName]", "[LinkToComp]", "[User]",
                                                "[Computer]", "[IPAddress]", "[Vadi]"}));
    EXPECT_EQ(menu->x, assignButton->x + assignButton->width);
    EXPECT_EQ(menu->y, assignButton->y);
    // Focus is with the editor while the menu is open and again after the choice, so typing can go
    // on there.
    EXPECT_EQ(tool->GetFocusView(), page->assignEditor);
    // Only the five selected characters give way: "Hello [Name]" becomes "[Name] [Name]", with the
    // space kept.
    Click(menu->children[0]);
    EXPECT_EQ(page->assignEditor->GetText(), "[Name] [Name]");
    EXPECT_EQ(page->unassignEditor->GetText(), "Bye");
    EXPECT_EQ(tool->GetFocusView(), page->assignEditor);

    // An empty selection after the third character replaces nothing, so item 2 of the menu,
    // "[ShotName]", is added to the end of "Bye".
    page->unassignEditor->SetSelection({3, 0}, {3, 0});
    Click(unassignButton);
    Click(TopDialog<ContextMenu>()->children[2]);
    EXPECT_EQ(page->unassignEditor->GetText(), "Bye[ShotName]");
    EXPECT_EQ(page->assignEditor->GetText(), "[Name] [Name]");
}

} // namespace
