// The Custom page: field names made XML element names as they are typed, the type menu, the two
// lists apart from each other, and what Save writes.
#include "settings/pages/ListPages.h"
#include "settings/pages/tests/PrefsFixture.h"

using namespace orvel;
using namespace prefs_test;

namespace {

class CustomPage : public PrefsFixture {
protected:
    PrefsCustom* Open(const char* metadata) {
        host.tables.FindKey("Metadata") = Lua(metadata);
        page = OpenPage<PrefsCustom>("Custom");
        return page;
    }
    EntryList& Footage() { return *page->lists[0]; }
    EntryList& Clips() { return *page->lists[1]; }
    PrefsCustom* page = nullptr;
};

TEST_F(CustomPage, TypedNamesBecomeXmlElementNames) {
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"2nd take", "_nd_take"}, {"Shot-Name.01", "Shot-Name.01"}, {":scene", ":scene"}, {"-a b", "_a_b"}};
    Open("{File = { {Name = 'old', Type = 'String'} }}");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        StartEdit(Footage(), 0, 0);
        ASSERT_TRUE(Footage().list->GetColumn(0)->IsEditing());
        Type(c.typed);
        Key(9);
        EXPECT_EQ(CellText(Footage(), 0, 0), c.stored);
        EXPECT_STREQ(Footage().EntryAt(0).FindKeyConst("Name").ToString(), c.stored);
    }
}

TEST_F(CustomPage, TheTypeMenuShowsNumberOnlyForNumber) {
    Open("{File = { {Name = 'a', Type = 'number'}, {Name = 'b', Type = 'Number'}, {Name = 'c'} }}");
    EXPECT_EQ(MenuSelection(Footage(), 0, 1), 0);
    EXPECT_EQ(MenuSelection(Footage(), 1, 1), 1);
    EXPECT_EQ(MenuSelection(Footage(), 2, 1), 0);
    // Unchanged unless the menu is used; choosing an item selects the row and stores the type.
    ChooseMenuItem(Footage(), 2, 1, 1);
    EXPECT_EQ(Footage().Selected(), 2);
    ChooseMenuItem(Footage(), 1, 1, 0);
    Click(DialogButton("OK"));
    const ScriptVal& file = host.tables.FindKeyConst("Metadata").FindKeyConst("File");
    EXPECT_STREQ(file.FindKeyConst(1.0).FindKeyConst("Type").ToString(), "number");
    EXPECT_STREQ(file.FindKeyConst(2.0).FindKeyConst("Type").ToString(), "String");
    EXPECT_STREQ(file.FindKeyConst(3.0).FindKeyConst("Type").ToString(), "Number");
}

TEST_F(CustomPage, TheListsKeepApart) {
    Open("{File = { {Name = 'f1'}, {Name = 'f2'} }, Clip = { {Name = 'c1'}, 'no table' }, Other = 1}");
    // Values that are no tables are left out.
    EXPECT_EQ(ColumnTexts(Clips()), (std::vector<std::string>{"c1"}));
    SelectRow(Footage(), 1);
    Press(Clips(), 2); // add to the clip list
    EXPECT_EQ(ColumnTexts(Clips()), (std::vector<std::string>{"c1", "<name>"}));
    EXPECT_EQ(MenuSelection(Clips(), 1, 1), 0);
    EXPECT_TRUE(Clips().list->GetColumn(0)->IsEditing());
    Key(27);
    EXPECT_EQ(ColumnTexts(Footage()), (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(Footage().Selected(), 1);
    Press(Footage(), 0); // up in the footage list
    EXPECT_EQ(ColumnTexts(Footage()), (std::vector<std::string>{"f2", "f1"}));
    EXPECT_EQ(ColumnTexts(Clips()), (std::vector<std::string>{"c1", "<name>"}));
    EXPECT_EQ(Clips().Selected(), 1);
    Click(DialogButton("OK"));
    // The whole "Metadata" table is replaced: only "File" and "Clip" remain.
    EXPECT_SAME(host.tables.FindKeyConst("Metadata"), "{File = { {Name = 'f2'}, {Name = 'f1'} }, Clip = { "
                                                      "{Name = 'c1'}, {Name = '<name>', Type = 'String'} }}");
}

TEST_F(CustomPage, SavingEmptyListsWritesEmptyTables) {
    Open("nil");
    EXPECT_EQ(Footage().Count(), 0);
    Click(DialogButton("OK"));
    EXPECT_SAME(host.tables.FindKeyConst("Metadata"), "{File = {}, Clip = {}}");
}

} // namespace
