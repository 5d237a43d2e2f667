// The user bar on real files: "Profile:", "Pallex:" and "Scripts:" mapped by a test host to
// temporary folders, the buttons pressed directly, and what they start seen by a recorder.
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/Toolbar.h"
#include "script/core/ScriptVal.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;

namespace {

// Tests put a UserBar.cfg and script files into a temporary folder, build a toolbar from them and
// check its button titles, its entries and what a press starts. The fixture is itself the path map
// host, so SetUp registers it before Build creates the bar. Presses reach three plain recorder
// functions, which have no fixture pointer and therefore share this global list. Buttons and
// Titles read the current bar and need Build to have run first.
std::vector<std::string> g_Calls;

// The two flags are joined without a space, so undo 1 and echo 0 end the entry with "10".
void RecordFile(const char* path, int32_t undo, int32_t echo) {
    g_Calls.push_back("file " + std::string(path) + " " + std::to_string(undo) + std::to_string(echo));
}
void RecordText(int32_t language, const char* text, int32_t undo, int32_t echo) {
    g_Calls.push_back("text" + std::to_string(language) + " " + text + " " + std::to_string(undo) +
                      std::to_string(echo));
}
void RecordEdit(const char* path) {
    g_Calls.push_back("edit " + std::string(path));
}

// "/tmp/t/profile" becomes "\tmp\t\profile\"; the closing separator lets a file name follow
// directly.
std::string Internal(const std::string& native) {
    std::string path = native;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path + "\\";
}

// Maps the three prefixes of the user bar to folders below one temporary folder.
class UserBarTest : public ::testing::Test, public PathMapHost {
protected:
    void SetUp() override {
        folder.MakeFolder("profile");
        folder.MakeFolder("program");
        SetPathMapHost(this);
        SetUserBarActions({&RecordFile, &RecordText, &RecordEdit});
        // The list is global and outlives the fixture, so calls from an earlier test would
        // otherwise still be in it.
        g_Calls.clear();
    }
    void TearDown() override {
        SetUserBarActions({});
        // The host pointer is this fixture, which is destroyed after the test; it must not stay
        // registered.
        SetPathMapHost(nullptr);
        // Gives back the reference taken in Build; the pointer is null if no bar was built.
        if (bar) bar->DecRef();
    }
    PlxProject* CurrentProject() override { return nullptr; }
    void BuildMapTable(PlxProject*, ScriptVal& table) override {
        // The value has to be a table before keys can be stored in it.
        table = SVT_Table;
        table.FindKey("Profile:") = Internal(folder / "profile").c_str();
        table.FindKey("Pallex:") = Internal(folder / "program").c_str();
        table.FindKey("Scripts:") = Internal(folder / "scripts").c_str();
    }
    // Builds the bar and answers what it logged, without the skin's lines (no skin is loaded).
    std::string Build() {
        testing::internal::CaptureStdout();
        bar = NewToolbar();
        // Overwrites the pointer without releasing an earlier bar, so a test that builds twice
        // calls DecRef in between.
        bar->IncRef();
        std::istringstream lines(testing::internal::GetCapturedStdout());
        std::string log, line;
        while (std::getline(lines, line))
            if (line.find("Skin item not found") == std::string::npos) log += line + "\n";
        return log;
    }
    std::vector<Button*> Buttons() {
        std::vector<Button*> list;
        // Keeps the order of the children and passes over the closing gap. The pointers are
        // borrowed from the bar and end with it.
        for (View* child : bar->content->children)
            if (auto* button = dynamic_cast<Button*>(child)) list.push_back(button);
        return list;
    }
    // A null title is shown as "(none)", because a std::string must not be made from a null
    // pointer.
    std::vector<std::string> Titles() {
        std::vector<std::string> titles;
        for (Button* button : Buttons())
            titles.push_back(button->GetTitle() ? button->GetTitle() : "(none)");
        return titles;
    }
    std::string Read(const std::string& relative) {
        // Binary mode keeps a carriage return visible on platforms that translate line ends in
        // text mode.
        std::ifstream file(folder / relative, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TempFolder folder;
    Toolbar* bar = nullptr;
};

} // namespace

TEST_F(UserBarTest, TheDefaultFileIsCopiedToTheProfileWithLineFeedsOnly) {
    folder.Write("program/UserBar.cfg",
                 "-- shipped\r\nToolbar = {\r\n  {\"Hello\", Command = \"print(1)\"},\r\n}\r\n");
    EXPECT_EQ(Build(), "");
    EXPECT_EQ(Read("profile/UserBar.cfg"),
              "-- shipped\nToolbar = {\n  {\"Hello\", Command = \"print(1)\"},\n}\n");
    EXPECT_EQ(Titles(), std::vector<std::string>{"Hello"});
    // The buttons keep to their own height at the top: no border, weight 0, the gap last.
    Button* button = Buttons()[0];
    EXPECT_EQ(button->borderCold, nullptr);
    EXPECT_EQ(button->weight, 0.0f);
    EXPECT_EQ(button->minHeight, 20);
    EXPECT_NE(dynamic_cast<Gap*>(bar->content->children.back()), nullptr);

    // The user's own file wins and is never written over.
    bar->DecRef();
    // The shipped file still says "Hello", so the title "Mine" proves which of the two was read.
    folder.Write("profile/UserBar.cfg", "Toolbar = {{\"Mine\"}}");
    Build();
    EXPECT_EQ(Titles(), std::vector<std::string>{"Mine"});
    EXPECT_EQ(Read("profile/UserBar.cfg"), "Toolbar = {{\"Mine\"}}");
}

// Of the six files, .lua, .py2 and .py give buttons, while .txt, .py3 and a name without an
// extension do not: 2 entries + 3 files = 5 titles.
TEST_F(UserBarTest, ScriptFilesGiveButtonsAfterTheFilesEntries) {
    folder.Write("profile/UserBar.cfg", "Toolbar = {{\"First\"}, {\"Second\"}}");
    for (const char* name :
         {"render.lua", "grade.py2", "notes.txt", "modern.py3", "noextension", "shot.v2.py"})
        folder.Write(std::string("scripts/userbar/") + name, "x");
    Build();
    std::vector<std::string> titles = Titles();
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_EQ((std::vector<std::string>{titles[0], titles[1]}),
              (std::vector<std::string>{"First", "Second"}));
    std::vector<std::string> fromFolder(titles.begin() + 2, titles.end());
    // Sorted because a folder listing has no order to rely on.
    std::sort(fromFolder.begin(), fromFolder.end());
    // A name with two dots keeps its first one.
    EXPECT_EQ(fromFolder, (std::vector<std::string>{"grade", "render", "shot.v2"}));
    // The file's entries hold keys 1 and 2, so the folder's three follow at 3 to 5.
    for (int32_t key = 3; key <= 5; ++key) {
        const ScriptVal& entry = bar->entries.FindKeyConst(double(key));
        const std::string script = entry.FindKeyConst("Script").ToString("");
        EXPECT_NE(script.find("userbar"), std::string::npos) << script;
    }
}

// The entry names its actions in the order Py3, Lua, script, Py2, yet the calls come as script,
// Lua, Py2, Py3: the bar sets the order, not the file.
TEST_F(UserBarTest, APressStartsEveryActionInOrderAndARightPressOpensOnlyScripts) {
    folder.Write("profile/UserBar.cfg", "Toolbar = {\n"
                                        "  {\"All\", Py3Command = \"p3\", Command = \"lua\", Script = "
                                        "\"Scripts:a.lua\", Py2Command = \"p2\"},\n"
                                        "  {\"Text\", Command = \"print(2)\"},\n"
                                        "  \"not a table\",\n"
                                        "  {Command = \"untitled\"},\n"
                                        "}\n");
    folder.Write("scripts/userbar/tool.lua", "x");
    Build();
    std::vector<Button*> buttons = Buttons();
    // Four entries from the file, including the string and the untitled one, and one from
    // tool.lua.
    ASSERT_EQ(buttons.size(), 5u);
    EXPECT_EQ(Titles()[2], "(none)");
    EXPECT_EQ(Titles()[3], "(none)");

    buttons[0]->LeftButtonDown(0);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"file Scripts:a.lua 10", "text1 lua 10", "text2 p2 10",
                                                 "text3 p3 10"}));
    g_Calls.clear();
    buttons[2]->LeftButtonDown(0); // an entry that is not a table does nothing
    // This entry has a Command but no Script, so there is nothing to open.
    buttons[1]->RightButtonDown(0);
    EXPECT_TRUE(g_Calls.empty());
    buttons[4]->RightButtonDown(0);
    ASSERT_EQ(g_Calls.size(), 1u);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(g_Calls[0].rfind("edit ", 0), 0u);
    EXPECT_NE(g_Calls[0].find("tool.lua"), std::string::npos);
}

TEST_F(UserBarTest, ABrokenOrMissingFileLeavesOnlyTheScriptFolder) {
    const struct {
        const char* text; // null: no file at all
        // A syntax error is logged; a missing file or a Toolbar that is a number passes silently.
        bool logsError;
    } cases[] = {{nullptr, false}, {"Toolbar = {", true}, {"Toolbar = 5\n", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        // Removing a file that does not exist is no error, which the first round needs.
        std::filesystem::remove(folder / "profile/UserBar.cfg");
        if (c.text) folder.Write("profile/UserBar.cfg", c.text);
        folder.Write("scripts/userbar/only.lua", "x");
        // Releases the bar of the round before; the first round has none.
        if (bar) bar->DecRef();
        const std::string log = Build();
        EXPECT_EQ(log.rfind("ERROR: ", 0) == 0, c.logsError) << log;
        EXPECT_EQ(Titles(), std::vector<std::string>{"only"});
        EXPECT_TRUE(bar->entries.IsTable());
    }
}

TEST_F(UserBarTest, ScriptFolderEntriesNeverReplaceTheFilesOwnKeys) {
    // Keys 1 and 3: the key count is 2, so the folder's entries start at 3, which is taken; they
    // take 4 and 5, and key 2 gives a button that does nothing.
    folder.Write("profile/UserBar.cfg", "Toolbar = {[1] = {\"One\"}, [3] = {\"Three\"}}");
    folder.Write("scripts/userbar/a.lua", "x");
    folder.Write("scripts/userbar/b.lua", "x");
    Build();
    std::vector<std::string> titles = Titles();
    ASSERT_EQ(titles.size(), 5u);
    EXPECT_EQ((std::vector<std::string>{titles[0], titles[1], titles[2]}),
              (std::vector<std::string>{"One", "(none)", "Three"}));
    Buttons()[1]->LeftButtonDown(0);
    EXPECT_TRUE(g_Calls.empty());
    std::vector<std::string> scripts = {titles[3], titles[4]};
    std::sort(scripts.begin(), scripts.end());
    EXPECT_EQ(scripts, (std::vector<std::string>{"a", "b"}));
}

TEST_F(UserBarTest, WithoutAScriptHostEachCallLogsOneLine) {
    // Replaces the recorders that SetUp installed.
    SetUserBarActions({});
    folder.Write("profile/UserBar.cfg", "Toolbar = {{\"Run\", Script = \"Scripts:x.lua\", Command = \"c\"}}");
    Build();
    testing::internal::CaptureStdout();
    Buttons()[0]->LeftButtonDown(0);
    Buttons()[0]->RightButtonDown(0);
    const std::string log = testing::internal::GetCapturedStdout();
    // The left press gives two lines, for Script and Command, and the right press one, for opening
    // the script.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 3) << log;
}
