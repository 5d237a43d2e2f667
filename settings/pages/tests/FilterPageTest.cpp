// The Filter page and the filter editor it opens from a row; the editor keeps its entry while
// rows move, forgets it when the row is deleted, and the colour picker's result after the
// dialog closed changes nothing (the last two under AddressSanitizer in the sanitizer build).
#include "settings/pages/ListPages.h"
#include "orvel/EditFilterDlg.h"
#include "settings/pages/tests/PrefsFixture.h"

using namespace orvel;
using namespace prefs_test;

namespace {

const char* const kFilters =
    "{"
    "{Name = 'one', Color = {1, 0, 0, 1}, Expression = { {'', '@Status', '==', 'done'} }},"
    "{Name = 'two', Color = {0, 1, 0, 1}, Expression = { {'', '@Name', 'contains', 'sh'} }},"
    "{Name = 'three'},"
    "}";

class FilterPage : public PrefsFixture {
protected:
    PrefsFilter* Open(const char* filters = kFilters) {
        host.tables.FindKey("Filter") = Lua(filters);
        page = OpenPage<PrefsFilter>("Filter");
        return page;
    }
    EntryList& Filters() { return *page->filters; }
    EditFilterDlg* EditRow(int32_t row) {
        PressCell(Filters(), row, 2);
        return TopDialog<EditFilterDlg>();
    }
    // Types into a text cell of the filter editor; the row is selected by a click on its field.
    void EditExpression(EditFilterDlg* editor, int32_t row, int32_t column, const char* text) {
        if (editor->list->currentRow != row) ClickRow(editor->list, FilterColumnField, row);
        if (editor->list->GetColumn(FilterColumnField)->IsEditing()) Key(27);
        ClickRow(editor->list, column, row);
        ASSERT_TRUE(editor->list->GetColumn(column)->IsEditing());
        Type(text);
        Key(9);
    }
    PrefsFilter* page = nullptr;
};

TEST_F(FilterPage, ConfirmingTheEditorChangesOnlyItsEntrysExpression) {
    Open();
    const std::string before = Flat(host.tables.FindKeyConst("Filter"));
    EditFilterDlg* editor = EditRow(1);
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->list->rowCount, 1);
    EXPECT_EQ(editor->list->GetCell(0, FilterColumnValue)->text.Text(), std::string("sh"));
    EditExpression(editor, 0, FilterColumnValue, "take");
    Click(Find<Button>(editor, "OK"));
    EXPECT_EQ(TopDialog<EditFilterDlg>(), nullptr);
    EXPECT_EQ(Flat(Filters().EntryAt(1).FindKeyConst("Expression")),
              "{{\"\",\"@Name\",\"contains\",\"take\"}}");
    EXPECT_TRUE(Same(Filters().EntryAt(0), Lua(kFilters).FindKeyConst(1.0)));
    EXPECT_EQ(ColumnTexts(Filters()), (std::vector<std::string>{"one", "two", "three"}));

    // Cancel of the editor leaves the entry; Cancel of the dialog discards the confirmed edit.
    editor = EditRow(0);
    EditExpression(editor, 0, FilterColumnField, "Type");
    Click(Find<Button>(editor, "Cancel"));
    EXPECT_TRUE(Same(Filters().EntryAt(0), Lua(kFilters).FindKeyConst(1.0)));
    Click(DialogButton("Cancel"));
    EXPECT_EQ(Flat(host.tables.FindKeyConst("Filter")), before);
}

TEST_F(FilterPage, AMovedFilterCarriesItsColourAndExpression) {
    Open();
    SelectRow(Filters(), 1);
    Press(Filters(), 0);
    EXPECT_EQ(ColumnTexts(Filters()), (std::vector<std::string>{"two", "one", "three"}));
    auto* pick = static_cast<Button*>(Filters().list->GetCell(0, 1)->widget);
    EXPECT_EQ(std::vector<float>(pick->titleColdColor, pick->titleColdColor + 4),
              (std::vector<float>{0, 1, 0, 1}));
    Click(DialogButton("OK"));
    EXPECT_TRUE(Same(host.tables.FindKeyConst("Filter").FindKeyConst(1.0), Lua(kFilters).FindKeyConst(2.0)));
}

TEST_F(FilterPage, ANewFilterHasOnlyItsName) {
    Open("{ 'not a filter' }");
    EXPECT_EQ(Filters().Count(), 0);
    Press(Filters(), 2);
    Key(27);
    auto* pick = static_cast<Button*>(Filters().list->GetCell(0, 1)->widget);
    EXPECT_EQ(std::vector<float>(pick->titleColdColor, pick->titleColdColor + 4),
              (std::vector<float>{1, 1, 1, 1}));
    Click(DialogButton("OK"));
    EXPECT_SAME(host.tables.FindKeyConst("Filter"), "{ {Name = '<name>'} }");
}

// The filter editor and the colour picker are modal over the Preferences dialog, so a user
// cannot change the list while one is open; the page must still hold when the list changes or the
// dialog goes by other ways (its window closing): those steps are direct calls here.

// An editor whose row is moved keeps editing its entry; one whose row is deleted writes nothing.
TEST_F(FilterPage, TheEditorFollowsItsEntryAndForgetsADeletedOne) {
    Open();
    EditFilterDlg* editor = EditRow(0);
    ASSERT_NE(editor, nullptr);
    Filters().Select(0);
    Filters().MoveDown(); // "one" moves down: the editor still edits "one"
    EditExpression(editor, 0, FilterColumnValue, "wip");
    Click(Find<Button>(editor, "OK"));
    EXPECT_EQ(Flat(Filters().EntryAt(1).FindKeyConst("Expression")), "{{\"\",\"@Status\",\"==\",\"wip\"}}");
    EXPECT_EQ(Flat(Filters().EntryAt(0).FindKeyConst("Expression")),
              "{{\"\",\"@Name\",\"contains\",\"sh\"}}");

    editor = EditRow(0);
    ASSERT_NE(editor, nullptr);
    editor->IncRef(); // watched beyond its closing
    Filters().Select(0);
    Filters().Delete(); // the edited entry goes while its editor is open
    EXPECT_EQ(editor->entry, nullptr);
    EditExpression(editor, 0, FilterColumnValue, "late");
    Click(Find<Button>(editor, "OK"));
    EXPECT_FALSE(editor->IsOpen());
    editor->DecRef();
    EXPECT_EQ(ColumnTexts(Filters()), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(Flat(Filters().EntryAt(0).FindKeyConst("Expression")), "{{\"\",\"@Status\",\"==\",\"wip\"}}");
}

// The Preferences dialog goes while a colour picker or a filter editor is open: confirming them
// afterwards changes nothing and touches no freed page.
TEST_F(FilterPage, ResultsAfterTheDialogClosedChangeNothing) {
    for (bool picker : {true, false}) {
        SCOPED_TRACE(picker ? "colour picker" : "filter editor");
        Open();
        PressCell(Filters(), 0, picker ? 1 : 2);
        Dialog* opened =
            picker ? static_cast<Dialog*>(TopDialog<ColorPickerDlg>()) : TopDialog<EditFilterDlg>();
        ASSERT_NE(opened, nullptr);
        // The Preferences dialog's, its page stack's and the open dialog's references.
        EXPECT_EQ(page->refCount, 3);
        dialog->Close();
        dialog->DecRef();
        dialog = nullptr; // gone; the page lives on in the open dialog
        EXPECT_TRUE(page->IsRetired());
        EXPECT_EQ(page->refCount, 1);
        EntryList& filters = Filters();
        if (picker) {
            auto* colours = static_cast<ColorPickerDlg*>(opened);
            SetPickerChannel(colours, 0, 0.25);
            Click(Find<Button>(colours, "OK"));
        } else {
            auto* editor = static_cast<EditFilterDlg*>(opened);
            EXPECT_EQ(editor->entry, nullptr);
            EditExpression(editor, 0, FilterColumnValue, "late");
            Click(Find<Button>(editor, "OK"));
        }
        (void)filters;
        // The dialog closed and let the page go; nothing reached the tables.
        EXPECT_EQ(TopDialog<Dialog>(), nullptr);
        EXPECT_EQ(host.replacements, 0);
    }
}

} // namespace
