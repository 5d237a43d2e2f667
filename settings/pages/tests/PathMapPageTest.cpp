// The Path Map page: the list of "PathMap.PathMap" in the store, kept whole and written back in
// list order.
#include "settings/pages/ListPages.h"
#include "settings/pages/tests/PrefsFixture.h"

using namespace orvel;
using namespace prefs_test;

namespace {

// Open must run before Maps, which goes through the page pointer it sets; Saved reads the key back
// from the host's store, not from the page.
class PathMapPage : public PrefsFixture {
protected:
    PrefsPathMap* Open(const char* maps) {
        if (maps) host.store.Put("PathMap.PathMap", Lua(maps));
        page = OpenPage<PrefsPathMap>("Path Map");
        return page;
    }
    ScriptVal Saved() {
        ScriptVal value;
        host.store.Get("PathMap.PathMap", value);
        return value;
    }
    EntryList& Maps() { return *page->maps; }
    PrefsPathMap* page = nullptr;
};

TEST_F(PathMapPage, AnEmptyOrMissingTableGivesNoRows) {
    for (const char* maps : {"{}", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(maps ? maps : "missing");
        Open(maps);
        EXPECT_EQ(Maps().Count(), 0);
        // The step runs 0, 1, 3: up, down and delete must do nothing without rows, while 2 is
        // skipped because add would create one.
        for (int op = 0; op < 4; op += op == 1 ? 2 : 1)
            Press(Maps(), op);
        EXPECT_EQ(Maps().Count(), 0);
        // Opening the next dialog only drops the reference to this one, so it is closed here
        // first.
        dialog->Close();
    }
}

TEST_F(PathMapPage, AddEditMoveAndSave) {
    Open("{ {From = 'A:', To = '/a'}, 'odd', {From = 'B:', To = '/b', Note = 'kept'} }");
    // The entry that is no table still gets a row, with blank cells, so row numbers match list
    // positions.
    EXPECT_EQ(ColumnTexts(Maps(), 0), (std::vector<std::string>{"A:", "", "B:"}));
    EXPECT_EQ(ColumnTexts(Maps(), 1), (std::vector<std::string>{"/a", "", "/b"}));

    Press(Maps(), 2);
    EXPECT_EQ(CellText(Maps(), 3, 0), "<from>");
    EXPECT_EQ(CellText(Maps(), 3, 1), "<to>");
    EXPECT_EQ(Maps().Selected(), 3);
    ASSERT_TRUE(Maps().list->GetColumn(0)->IsEditing());
    Type("A:");
    // Tab stores "From" and carries the editing on to "To" in the same row.
    Key(9);
    ASSERT_TRUE(Maps().list->GetColumn(1)->IsEditing());
    Type("/later");
    Key(9);

    // Editing "To" of the third row changes only that entry.
    StartEdit(Maps(), 2, 1);
    Type("/bee");
    Key(9);
    // The last row moves up once.
    SelectRow(Maps(), 3);
    Press(Maps(), 0);
    Click(DialogButton("OK"));
    // Row 3 went up to row 2, past "B:". The second "A:" stays beside the first, and 'odd' and
    // Note survive the save.
    EXPECT_SAME(Saved(), "{ {From = 'A:', To = '/a'}, 'odd', {From = 'A:', To = '/later'},"
                         " {From = 'B:', To = '/bee', Note = 'kept'} }");
}

TEST_F(PathMapPage, CancelLeavesTheKey) {
    Open("{ {From = 'A:', To = '/a'} }");
    SelectRow(Maps(), 0);
    Press(Maps(), 3);
    Click(DialogButton("Cancel"));
    EXPECT_SAME(Saved(), "{ {From = 'A:', To = '/a'} }");
}

} // namespace
