// The Status page: the message editor follows the selected row, and moves, additions, deletions
// and colour changes keep each text with its own status; the "On Change" menu; the options.
#include "orvel/StringEdit.h"
#include "settings/pages/ListPages.h"
#include "orvel/ColorPickerDlg.h"
#include "settings/pages/tests/PrefsFixture.h"

using namespace orvel;
using namespace prefs_test;

namespace {

// The messages m0, m1 and m2 carry the zero-based row they start in, so a text that ends up with
// the wrong status shows where it came from. The three statuses also cover the action cases: none
// at all, one in capitals, and 'None'.
const char* const kStatuses = "{"
                              "{Name = 'todo', Message = 'm0'},"
                              "{Name = 'wip', Message = 'm1', Action = 'EMAIL'},"
                              "{Name = 'done', Message = 'm2', Action = 'None'},"
                              "}";

class StatusPage : public PrefsFixture {
protected:
    void SetUp() override {
        PrefsFixture::SetUp();
        // The two options start with opposite values, so a page that mixed up their keys or
        // ignored the store would fail.
        host.store.Put("Status.Notify.Send", ScriptVal(false));
        host.store.Put("Status.Notify.Edit", ScriptVal(true));
    }
    // Puts the table in place before the page opens and keeps the page pointer that the helpers
    // below use, so each test calls this first.
    PrefsStatus* Open(const char* statuses = kStatuses) {
        host.tables.FindKey("Status") = Lua(statuses);
        page = OpenPage<PrefsStatus>("Status");
        return page;
    }
    EntryList& Statuses() { return page->Statuses(); }
    // Reads the text held in the row's entry, which can lag behind the editor while that row is
    // selected. "<nil>" tells a missing message from an empty one.
    std::string Message(int32_t row) {
        return Statuses().EntryAt(row).FindKeyConst("Message").ToString("<nil>");
    }
    std::string Editor() { return page->messageEditor->GetText(); }
    // The selection from -1 to -1 covers the whole text, so the insertion replaces what was there
    // instead of adding to it.
    void Edit(const char* text) {
        page->messageEditor->SetSelection({-1, -1}, {-1, -1});
        page->messageEditor->InsertText(text);
    }
    PrefsStatus* page = nullptr;
};

TEST_F(StatusPage, SelectingARowSwapsTheMessages) {
    Open();
    EXPECT_EQ(page->messageRow, -1);
    EXPECT_EQ(Editor(), "");
    SelectRow(Statuses(), 1);
    EXPECT_EQ(Editor(), "m1");
    Edit("edited\nsecond line");
    SelectRow(Statuses(), 2);
    // Leaving row 1 is what writes the editor's text into its entry; only then is m2 loaded for
    // row 2.
    EXPECT_EQ(Message(1), "edited\nsecond line");
    EXPECT_EQ(Editor(), "m2");
    Edit("typed");
    SelectRow(Statuses(), 2); // the same row again: nothing
    EXPECT_EQ(Editor(), "typed");
    // The typed text is still only in the editor, since the selection has not left row 2.
    EXPECT_EQ(Message(2), "m2");
}

TEST_F(StatusPage, TheOperationsKeepEachTextWithItsStatus) {
    struct Case {
        const char* name;
        int32_t selected;
        int op; // 0 up, 1 down, 2 add, 3 delete, 4 colour of row 0
        std::vector<std::string> names;
        std::vector<std::string> messages;
        int32_t selectedAfter;
        std::string editor;
    } cases[] = {
        {"up", 1, 0, {"wip", "todo", "done"}, {"edited", "m0", "m2"}, 0, "edited"},
        {"down", 1, 1, {"todo", "done", "wip"}, {"m0", "m2", "edited"}, 2, "edited"},
        {"add", 1, 2, {"todo", "wip", "done", "<name>"}, {"m0", "edited", "m2", ""}, 3, ""},
        {"delete", 1, 3, {"todo", "done"}, {"m0", "m2"}, 1, "m2"},
        {"colour", 1, 4, {"todo", "wip", "done"}, {"m0", "edited", "m2"}, 1, "edited"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening again puts the three original statuses back, so no case sees the rows left by
        // the one before.
        Open();
        SelectRow(Statuses(), c.selected);
        Edit("edited");
        if (c.op < 4) {
            // For the first four operations the number is also the index of the list's button, so
            // the two orders must stay the same.
            Press(Statuses(), c.op);
            if (c.op == 2) {
                EXPECT_TRUE(Statuses().list->GetColumn(0)->IsEditing());
                // Escape ends the name edit that adding a row starts, which leaves the new row
                // called "<name>".
                Key(27);
            }
        } else {
            // The colour changed is that of row 0 while row 1 stays selected, so accepting the
            // picker must move neither the selection nor the editor's text.
            PressCell(Statuses(), 0, 2);
            Click(Find<Button>(TopDialog<ColorPickerDlg>(), "OK"));
        }
        EXPECT_EQ(ColumnTexts(Statuses()), c.names);
        std::vector<std::string> messages;
        for (int32_t row = 0; row < Statuses().Count(); ++row)
            messages.push_back(row == c.selectedAfter ? Editor() : Message(row));
        // The selected row's text was taken from the editor, because its entry may not have been
        // written yet; the other rows answer from their entries.
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(Statuses().Selected(), c.selectedAfter);
        EXPECT_EQ(Editor(), c.editor);
        dialog->Close();
    }
}

// When another row remains, deleting loads that row's message, as the "delete" case above shows
// with m2. Here no row is left to load, so the editor keeps its text.
TEST_F(StatusPage, DeletingTheLastStatusKeepsTheEditorText) {
    Open("{ {Name = 'only', Message = 'm'} }");
    SelectRow(Statuses(), 0);
    Edit("left");
    Press(Statuses(), 3);
    EXPECT_EQ(Statuses().Count(), 0);
    EXPECT_EQ(Statuses().Selected(), -1);
    EXPECT_EQ(Editor(), "left");
}

TEST_F(StatusPage, TheOnChangeMenu) {
    Open();
    EXPECT_EQ(MenuSelection(Statuses(), 0, 1), 0); // no action
    EXPECT_EQ(MenuSelection(Statuses(), 1, 1), 0); // "EMAIL"
    EXPECT_EQ(MenuSelection(Statuses(), 2, 1), 1); // "None"
    // The arguments after the list are row, column and item: "wip" gets item 1, "None", and "done"
    // gets item 0, "email".
    ChooseMenuItem(Statuses(), 1, 1, 1);
    ChooseMenuItem(Statuses(), 2, 1, 0);
    Click(DialogButton("OK"));
    const ScriptVal& saved = host.tables.FindKeyConst("Status");
    // The saved table counts from 1, so key 1 is row 0. Its menu showed item 0 but was never used,
    // and OK must not write an action for it.
    EXPECT_TRUE(saved.FindKeyConst(1.0).FindKeyConst("Action").IsNil());
    EXPECT_STREQ(saved.FindKeyConst(2.0).FindKeyConst("Action").ToString(), "None");
    EXPECT_STREQ(saved.FindKeyConst(3.0).FindKeyConst("Action").ToString(), "email");
}

TEST_F(StatusPage, OkStoresTheMessageUnderEditAndTheOptionsCancelStoresNothing) {
    // Cancel has to come first: OK stores the option as true, and a later pass would then fail the
    // check that it starts unticked.
    for (bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "OK" : "Cancel");
        Open();
        EXPECT_FALSE(page->notifySend->IsChecked());
        EXPECT_TRUE(page->notifyEdit->IsChecked());
        SelectRow(Statuses(), 0);
        Edit("line 1\nline 2");
        Click(page->notifySend);
        const std::string before = Flat(host.tables);
        Click(DialogButton(confirm ? "OK" : "Cancel"));
        ScriptVal send;
        host.store.Get("Status.Notify.Send", send);
        EXPECT_EQ(send.ToBoolean(), confirm);
        if (confirm) {
            // Row 0 is still selected when OK is pressed, so saving itself must fetch the text
            // from the editor; no change of row has done it.
            EXPECT_STREQ(
                host.tables.FindKeyConst("Status").FindKeyConst(1.0).FindKeyConst("Message").ToString(),
                "line 1\nline 2");
        } else {
            EXPECT_EQ(Flat(host.tables), before);
            // Cancel reloaded the page: no row, an empty editor.
            EXPECT_EQ(page->messageRow, -1);
            EXPECT_EQ(Editor(), "");
        }
    }
}

TEST_F(StatusPage, ThePlaceholderMenuInsertsIntoTheMessage) {
    Open();
    SelectRow(Statuses(), 0);
    // Positions are column, then line: an empty selection at column 2 puts the caret just after
    // "m0".
    page->messageEditor->SetSelection({2, 0}, {2, 0});
    Click(Find<Button>(page, ">>"));
    // The item is picked by its place in the menu, so a change in the order of the placeholders
    // needs a new index here.
    Click(TopDialog<ContextMenu>()->children[7]);
    EXPECT_EQ(Editor(), "m0[Vadi]");
}

} // namespace
