// The Preferences dialog and the page protocol: which classes become pages, their order, the
// start page, and what OK, Cancel and the close button do to the pages and the store.
#include "orvel/StringEdit.h"
#include "orvel/ZGroup.h"
#include "orvel/base/ClassDef.h"
#include "settings/pages/tests/PrefsFixture.h"
#include "script/testing/TempFolder.h"

#include <algorithm>
#include <fstream>
#include <sstream>

using namespace orvel;
using prefs_test::PrefsFixture;

namespace {

// A page of the tests: one editor for the string key "Test.Text", and counts of its calls.
struct Calls {
    int load = 0, save = 0, commit = 0, revert = 0;
};
Calls g_Calls;

class TestPage : public PrefsPage {
public:
    explicit TestPage(TagList* creation) : PrefsPage(creation) {
        SetTitle("Test Page");
        editor = NewStringEdit(0);
        View* column = NewVGroup(0);
        column->AddChild(editor);
        SetContent(column);
    }
    void LoadPrefs() override {
        ++g_Calls.load;
        ScriptVal value;
        if (GetPrefsHost().Store()->Get("Test.Text", value) && value.IsString()) {
            editor->SetSelection({-1, -1}, {-1, -1});
            editor->InsertText(value.ToString());
        }
    }
    void SavePrefs() override {
        ++g_Calls.save;
        GetPrefsHost().Store()->Set("Test.Text", ScriptVal(editor->GetText().c_str()));
    }
    void Commit() override {
        ++g_Calls.commit;
        PrefsPage::Commit();
    }
    void Revert() override {
        ++g_Calls.revert;
        PrefsPage::Revert();
    }
    StringEdit* editor;
};

// A page class outside the group (its group only starts with the group's text), and a class of
// the group that creates nothing: neither becomes a page.
class OtherPage : public PrefsPage {
public:
    explicit OtherPage(TagList* creation) : PrefsPage(creation) { SetTitle("Other"); }
};

ClassDefT<TestPage> s_TestPage("Dialog.PrefsPage.Test", "orvel.TestPage", "Test Page");
ClassDefT<OtherPage> s_OtherPage("Dialog.PrefsPageX", "orvel.OtherPage", "Other");
ClassDef s_Nothing("Dialog.PrefsPage", "orvel.Nothing", "Nothing");

// The system's pages by title, with their class names, in the order the dialog lists them.
const std::pair<const char*, const char*> kSystemPages[] = {
    {"Assign", "orvel.PrefsAssign"},
    {"Custom", "orvel.PrefsCustom"},
    {"Email", "orvel.PrefsEmail"},
    {"Filter", "orvel.PrefsFilter"},
    {"Micon", "orvel.PrefsMicon"},
    {"Path Map", "orvel.PrefsPathMap"},
    {"Program Out", "orvel.PrefsProgramOut"},
    {"Settings", "orvel.PrefsSettings"},
    {"Status", "orvel.PrefsStatus"},
    {"UI", "orvel.PrefsUI"},
};

bool Registered(const char* name) {
    return std::any_of(g_ClassRegistry->begin(), g_ClassRegistry->end(),
                       [name](ClassDef* d) { return std::strcmp(d->name, name) == 0; });
}

// The titles the page list should show: the system pages this program links, and the test page.
std::vector<std::string> ExpectedTitles() {
    std::vector<std::string> titles;
    for (const auto& [title, name] : kSystemPages)
        if (Registered(name)) titles.push_back(title);
    titles.push_back("Test Page");
    std::sort(titles.begin(), titles.end());
    return titles;
}

class Preferences_ : public PrefsFixture {
protected:
    void SetUp() override {
        PrefsFixture::SetUp();
        g_Calls = {};
        host.store.Put("Test.Text", ScriptVal("stored"));
    }
    TestPage* Page() {
        for (PrefsPage* page : dialog->pages)
            if (auto* test = dynamic_cast<TestPage*>(page)) return test;
        return nullptr;
    }
    int32_t MarkedItem() {
        for (size_t i = 0; i < dialog->pageList->items.size(); ++i)
            if (dialog->pageList->items[i]->IsChecked()) return int32_t(i);
        return -1;
    }
};

TEST_F(Preferences_, ListsEveryPageOfTheGroupSortedByTitle) {
    OpenDialog();
    std::vector<std::string> listed;
    for (CheckBox* item : dialog->pageList->items)
        listed.emplace_back(item->GetTitle());
    EXPECT_EQ(listed, ExpectedTitles());
    ASSERT_EQ(dialog->pages.size(), listed.size());
    for (size_t i = 0; i < listed.size(); ++i)
        EXPECT_EQ(listed[i], dialog->pages[i]->GetTitle());
    EXPECT_EQ(dialog->pageStack->children.size(), listed.size());
    // Modal in its window, no page shown, no item marked.
    EXPECT_EQ(tool->modalView, dialog);
    EXPECT_EQ(dialog->pageStack->selected, nullptr);
    EXPECT_EQ(MarkedItem(), -1);
    EXPECT_STREQ(dialog->GetTitle(), "Preferences");
}

TEST_F(Preferences_, StartPageMustMatchATitleExactly) {
    struct Case {
        const char* start;
        bool found;
    } cases[] = {{"Test Page", true}, {"test page", false}, {"Test", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        OpenDialog(c.start);
        const std::vector<std::string> titles = ExpectedTitles();
        const int32_t index = int32_t(std::find(titles.begin(), titles.end(), "Test Page") - titles.begin());
        EXPECT_EQ(MarkedItem(), c.found ? index : -1);
        EXPECT_EQ(dialog->pageStack->selected, c.found ? static_cast<View*>(Page()) : nullptr);
        if (c.found) {
            EXPECT_TRUE(Page()->shown);
            EXPECT_EQ(Page()->content->width, dialog->pageStack->width);
        }
        dialog->Close();
    }
}

TEST_F(Preferences_, TheFilterStartPageShowsTheFilterPage) {
    OpenDialog("Filter");
    const std::vector<std::string> titles = ExpectedTitles();
    const auto at = std::find(titles.begin(), titles.end(), "Filter");
    const int32_t index = at == titles.end() ? -1 : int32_t(at - titles.begin());
    EXPECT_EQ(MarkedItem(), index);
    if (index >= 0) {
        EXPECT_STREQ(dialog->pageStack->selected->GetTitle(), "Filter");
    }
    // With all ten system pages the test page sorts after "Status": the fourth item.
    if (titles.size() == std::size(kSystemPages) + 1) {
        EXPECT_EQ(index, 3);
    }
}

TEST_F(Preferences_, ChoosingAnItemShowsItsPage) {
    OpenDialog();
    PrefsPage* page = ShowPage("Test Page");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(dialog->pageStack->selected, page);
    EXPECT_TRUE(page->shown);
    EXPECT_GT(page->width, 100);
}

TEST_F(Preferences_, CancelRevertsEveryPageAndLeavesTheStore) {
    OpenDialog("Test Page");
    EXPECT_EQ(g_Calls.load, 1);
    EXPECT_EQ(Page()->editor->GetText(), "stored");
    Page()->editor->SetSelection({-1, -1}, {-1, -1});
    Page()->editor->InsertText("edited");
    Click(DialogButton("Cancel"));
    EXPECT_EQ(g_Calls.revert, 1);
    EXPECT_EQ(g_Calls.commit, 0);
    EXPECT_EQ(host.saves, 0);
    ScriptVal value;
    ASSERT_TRUE(host.store.Get("Test.Text", value));
    EXPECT_STREQ(value.ToString(), "stored");
    // Reverting loaded the stored value again; the dialog closed and left its window.
    EXPECT_EQ(Page()->editor->GetText(), "stored");
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_EQ(dialog->window, nullptr);
    EXPECT_EQ(tool->modalView, nullptr);
}

TEST_F(Preferences_, OkCommitsEveryPageAndWritesBothFiles) {
    host.folder = folder.Path();
    OpenDialog();
    Click(DialogButton("OK"));
    EXPECT_EQ(g_Calls.commit, 1);
    EXPECT_EQ(g_Calls.save, 1);
    EXPECT_EQ(host.saves, 1);
    EXPECT_NE(ReadText(host.folder + "/MIcon.cfg").find("<Micon"), std::string::npos);
    EXPECT_NE(ReadText(host.folder + "/Pallex.prefs").find("stored"), std::string::npos);
    EXPECT_FALSE(dialog->IsOpen());
}

TEST_F(Preferences_, CloseButtonAndEscapeNeitherCommitNorRevert) {
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "close button" : "Escape");
        g_Calls = {};
        OpenDialog("Test Page");
        Page()->editor->InsertText("typed");
        if (way == 0)
            Click(dialog->closeButton);
        else
            Key(27);
        EXPECT_FALSE(dialog->IsOpen());
        EXPECT_EQ(g_Calls.commit + g_Calls.revert + g_Calls.save, 0);
        EXPECT_EQ(host.saves, 0);
        ScriptVal value;
        host.store.Get("Test.Text", value);
        EXPECT_STREQ(value.ToString(), "stored");
    }
}

TEST_F(Preferences_, LayoutSizes) {
    OpenDialog();
    EXPECT_EQ(dialog->preferredWidth, 580);
    EXPECT_EQ(dialog->preferredHeight, 640);
    EXPECT_EQ(dialog->x, 200);
    Button* ok = DialogButton("OK");
    Button* cancel = DialogButton("Cancel");
    EXPECT_EQ(ok->width, 100);
    EXPECT_EQ(cancel->width, 100);
    EXPECT_EQ(ok->height, 22);
    // Both buttons at the right, 10 apart; the page list's column at least 110 wide.
    EXPECT_EQ(cancel->x - (ok->x + ok->width), 10);
    EXPECT_GE(dialog->pageList->parent->width, 110);
    EXPECT_LT(dialog->pageList->x, dialog->pageStack->x);
}

} // namespace
