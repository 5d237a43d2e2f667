// The layout tool without a display: the panel geometry and thumbnail map, the grid edits as the
// Lua texts they run, the list operations (store, clone, delete, reset, naming) and the
// "PlayerLayoutTool" script class.
#include "views/layout/tests/LayoutTestSupport.h"

#include "script/core/ScriptArgs.h"
#include "views/KeyHelp.h"

#include <algorithm>
#include <string>
#include <vector>

// Exercises the layout tool through its public calls and checks the traces they leave. A test
// arranges viewers on the default layout, runs one operation, then reads the layouts and viewers
// directly, the Lua texts collected in host.scripts, or the entries in projects.calls. Grid edits
// are judged only by the text they hand to the host, while list operations are judged by the
// tool's own state afterwards. The last test goes through the script type's symbol table and
// checks that its members act on the same layout list.
ScriptInfo& PlayerLayoutToolInfo();

namespace {

class LayoutToolTest : public LayoutFixture {
protected:
    // Viewers named in order at grid cells (column, row) of a 1280 x 720 project.
    void Cells(const std::vector<std::pair<int, int>>& cells) {
        // Default() keeps returning the same layout after a test changes its name, so it can be
        // used for setup and for checks on a renamed layout.
        PlayerLayout_Layout* layout = Default();
        // Every viewer asks for the name "view" and later ones get a number, so creation order
        // gives view, view1, view2 and so on. The expected Lua texts rely on this: the third cell
        // listed is always "view2".
        for (auto [column, row] : cells)
            layout->ViewerCreate("view")->SetPosition(column * 1280, row * 720);
    }
    std::vector<std::string> Names(PlayerLayout_Layout* layout) {
        std::vector<std::string> names;
        for (auto& viewer : layout->viewers)
            names.push_back(viewer->name);
        return names;
    }
    std::vector<std::string> LayoutNames() {
        std::vector<std::string> names;
        for (auto& layout : tool->layouts)
            names.push_back(layout->name);
        return names;
    }
    // Setup calls may leave marks too, so tests that need an exact change take this count first
    // and compare with it afterwards.
    size_t Marks() { return size_t(std::count(projects.calls.begin(), projects.calls.end(), "mark")); }

    // Every grid edit text opens with these three lines, which find the project, its layout
    // control and the layout by name. The cases below append only the lines of their own edit.
    const std::string header = "proj = App():Project( \"shots\" )\nplc = proj:PlayerLayoutControl()\n"
                               "layout = plc:LayoutGet( \"default\" )\n";
};

TEST_F(LayoutToolTest, PanelButtonAndThumbnailGeometryOfA1920By1080View) {
    const LayoutToolPanel panel = ComputeLayoutToolPanel(1920, 1080);
    // The panel is 350 x 240 and centred: (1920 - 350) / 2 = 785, and 785 + 350 = 1135. Its bottom
    // stays 45 above the view's, 1080 - 45 = 1035.
    EXPECT_EQ(panel.left, 785);
    EXPECT_EQ(panel.top, 795);
    EXPECT_EQ(panel.right, 1135);
    EXPECT_EQ(panel.bottom, 1035);
    EXPECT_EQ(panel.separatorY, 855);
    // The thumbnail area is inset 70 from both panel sides and starts 20 below the separator,
    // which leaves 210 x 118.
    EXPECT_EQ(panel.area[0], 855);
    EXPECT_EQ(panel.area[1], 875);
    EXPECT_EQ(panel.area[2], 1065);
    EXPECT_EQ(panel.area[3], 993);
    const int32_t buttons[6][2] = {{805, 1028}, {940, 1008}, {970, 1008},
                                   {1070, 917}, {1070, 948}, {805, 816}};
    for (int32_t index = 0; index < 6; ++index) {
        int32_t x = 0, y = 0;
        LayoutToolButtonAt(panel, index, &x, &y);
        EXPECT_EQ(x, buttons[index][0]) << index;
        EXPECT_EQ(y, buttons[index][1]) << index;
    }

    // Two side-by-side viewers fitted into the area, and the one under a point.
    Cells({{0, 0}, {1, 0}});
    // The two viewers span 2560 x 720, so the area's width of 210 gives a scale of 210 / 2560 and
    // thumbnails of 105 x 59. The row is centred in the height of 118: 875 + 29 = 904. Right and
    // bottom are stored one short of the full size, 855 + 105 - 1 = 959, which keeps neighbours
    // apart.
    const int32_t expected[2][4] = {{855, 904, 959, 962}, {960, 904, 1064, 962}};
    for (int32_t index = 0; index < 2; ++index) {
        int32_t rect[4];
        Default()->GetThumbRect(Default()->GetViewer(index), panel.area, rect);
        EXPECT_EQ(std::vector<int32_t>(rect, rect + 4),
                  std::vector<int32_t>(expected[index], expected[index] + 4));
    }
    EXPECT_EQ(Default()->ThumbAtPoint(panel.area, 855, 904), Default()->GetViewer(0));
    // Row 961 is the last one inside, since the rectangle ends at 962.
    EXPECT_EQ(Default()->ThumbAtPoint(panel.area, 960, 961), Default()->GetViewer(1));
    EXPECT_EQ(Default()->ThumbAtPoint(panel.area, 1064, 930), nullptr) << "right edge exclusive";
    // One row above the thumbnails: a point in the area but outside each rectangle finds no
    // viewer.
    EXPECT_EQ(Default()->ThumbAtPoint(panel.area, 900, 903), nullptr);
}

TEST_F(LayoutToolTest, GridEditsRunOneLuaTextEachWithinTheirLimits) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> cells;
        void (PlayerLayout_Layout::*edit)();
        std::string lines; // after the header; empty: nothing runs
    };
    const std::string create = "viewer = layout:ViewerCreate()\n";
    // Adding puts one new viewer in each existing row or column, just past the last: with two
    // columns the new x is 2 x 1280 = 2560. Four columns or four rows are the limit, and the last
    // remaining column or row can't be removed. Removal names viewers from the highest index down,
    // because a deletion by index shifts those behind it: deleting 2 first would turn viewer 3
    // into 2 and make the next line miss.
    const std::vector<Case> cases = {
        {"one viewer, add a column",
         {{0, 0}},
         &PlayerLayout_Layout::AddColumn,
         create + "viewer:Position( 1280, 0 )\n"},
        {"one viewer, add a row",
         {{0, 0}},
         &PlayerLayout_Layout::AddRow,
         create + "viewer:Position( 0, 720 )\n"},
        {"2 x 2, add a column",
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
         &PlayerLayout_Layout::AddColumn,
         create + "viewer:Position( 2560, 0 )\n" + create + "viewer:Position( 2560, 720 )\n"},
        {"four columns, add a column", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, &PlayerLayout_Layout::AddColumn, ""},
        {"four rows, add a row", {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, &PlayerLayout_Layout::AddRow, ""},
        {"three in a row, remove a column",
         {{0, 0}, {1, 0}, {2, 0}},
         &PlayerLayout_Layout::RemoveColumn,
         "layout:ViewerDelete( \"view2\" )\n"},
        {"2 x 2, remove a row",
         {{0, 0}, {1, 0}, {0, 1}, {1, 1}},
         &PlayerLayout_Layout::RemoveRow,
         "layout:ViewerDelete( \"view3\" )\nlayout:ViewerDelete( \"view2\" )\n"},
        {"unnamed viewers go by index",
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}},
         &PlayerLayout_Layout::RemoveColumn,
         "layout:ViewerDelete( 3 )\nlayout:ViewerDelete( 2 )\n"},
        {"one column, remove a column", {{0, 0}, {0, 1}}, &PlayerLayout_Layout::RemoveColumn, ""},
        {"one row, remove a row", {{0, 0}, {1, 0}}, &PlayerLayout_Layout::RemoveRow, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The framework sets the fixture up once per test, so the loop rebuilds it to give each
        // case an empty default layout. The order matters: the framework's own TearDown then
        // matches the last SetUp.
        TearDown();
        SetUp();
        // Drops whatever earlier cases or the setup ran, so the count below covers this edit
        // alone.
        host.scripts.clear();
        Cells(c.cells);
        // This case is picked out by its description, so the text here and in the table must
        // change together. The first viewer keeps its name; the ones in the removed column,
        // indices 2 and 3, lose theirs and must be addressed by number.
        if (std::string(c.what) == "unnamed viewers go by index")
            for (auto& viewer : Default()->viewers)
                if (viewer != Default()->viewers.front()) viewer->name.clear();
        (Default()->*c.edit)();
        // An edit at its limit runs no text at all, not even the header.
        if (c.lines.empty()) {
            EXPECT_TRUE(host.scripts.empty());
        } else {
            // Several created or deleted viewers still arrive as one text.
            ASSERT_EQ(host.scripts.size(), 1u);
            EXPECT_EQ(host.scripts[0], header + c.lines);
        }
    }
}

TEST_F(LayoutToolTest, NamesInTheGeneratedTextAreQuotedForLua) {
    projects.projectName = "a\\b";
    Cells({{0, 0}, {1, 0}});
    Default()->name = "a\"b";
    // This viewer sits in the last column, so RemoveColumn has to write its name. The name holds a
    // quote, closing brackets and a real line break, each of which could end a Lua string early.
    Default()->viewers[1]->name = "x\"]] )\nos.exit()--";
    Default()->RemoveColumn();
    ASSERT_EQ(host.scripts.size(), 1u);
    // A backslash is doubled, a quote gets a backslash in front and the line break becomes the two
    // characters \n, so every name stays inside one string literal. The brackets need no change
    // between double quotes.
    EXPECT_EQ(host.scripts[0], "proj = App():Project( \"a\\\\b\" )\nplc = proj:PlayerLayoutControl()\n"
                               "layout = plc:LayoutGet( \"a\\\"b\" )\n"
                               "layout:ViewerDelete( \"x\\\"]] )\\nos.exit()--\" )\n");
}

TEST_F(LayoutToolTest, StoreRenamesDefaultAndActivatesANewDefault) {
    Cells({{0, 0}, {1, 0}});
    PlayerLayout_Layout* first = Default();
    // Storing while "default" is active copies nothing: the layout itself is renamed and keeps its
    // viewers, and an empty layout takes over the name "default".
    tool->StoreLayout();
    EXPECT_EQ(first->name, "stored");
    PlayerLayout_Layout* fresh = tool->GetActiveLayout();
    EXPECT_NE(fresh, first);
    EXPECT_EQ(fresh->name, "default");
    EXPECT_EQ(fresh->ViewerCount(), 0) << "the input pass gives it its viewer";
    fresh->EnsureViewer();
    EXPECT_EQ(Names(fresh), std::vector<std::string>{"view"});
    EXPECT_EQ(first->ViewerCount(), 2);

    tool->StoreLayout();
    // "stored" is taken by now, so the second one gets a number. The renamed layout keeps its
    // place and the new default goes to the end.
    EXPECT_EQ(LayoutNames(), (std::vector<std::string>{"stored", "stored2", "default"}));
    EXPECT_EQ(tool->GetActiveLayout()->name, "default");
    EXPECT_GE(Marks(), 2u);
}

TEST_F(LayoutToolTest, CloneIsNamedAfterTheActiveLayoutAndActivated) {
    Cells({{0, 0}, {1, 0}});
    Default()->name = "shot";
    // A name that merely begins like the clone's must not count as a clash: "shot2" is still free.
    PlayerLayout_Layout* other = tool->LayoutCreate("shot2x");
    ASSERT_EQ(other->name, "shot2x");
    // With an active layout of any other name, storing makes a copy with the same viewers instead
    // of renaming.
    tool->StoreLayout();
    PlayerLayout_Layout* clone = tool->GetActiveLayout();
    EXPECT_EQ(clone->name, "shot2");
    EXPECT_EQ(tool->layouts.back().get(), clone);
    EXPECT_EQ(Names(clone), (std::vector<std::string>{"view", "view1"}));
    tool->StoreLayout();
    // The number is added to the whole name, "shot2" and 3, and is not counted up from the 2. In
    // these tests it equals the number of layouts present beforehand, three here.
    EXPECT_EQ(tool->GetActiveLayout()->name, "shot23");
    EXPECT_EQ(tool->LayoutCount(), 4);
}

TEST_F(LayoutToolTest, CreateGetDeleteAndActivateFollowTheirRules) {
    PlayerLayout_Layout* first = Default();
    // Creating under an existing name, compared without regard to case, returns that layout and
    // adds none.
    EXPECT_EQ(tool->LayoutCreate("DEFAULT"), first);
    EXPECT_EQ(tool->LayoutCreate("two words")->name, "two_words");
    EXPECT_EQ(tool->LayoutCreate(nullptr)->name, "layout");
    // Null and empty both fall back to "layout". The second time that name is taken and three
    // layouts exist, hence "layout3".
    EXPECT_EQ(tool->LayoutCreate("")->name, "layout3");
    EXPECT_EQ(tool->ActiveLayout(), first) << "creation does not activate";
    // An index outside the list gives the first layout rather than null, unlike an unknown name in
    // LayoutGet.
    EXPECT_EQ(tool->GetLayout(-1), first);
    EXPECT_EQ(tool->GetLayout(99), first);
    EXPECT_EQ(tool->GetLayout(1)->name, "two_words");

    tool->LayoutDelete(first);
    EXPECT_EQ(tool->LayoutCount(), 4) << "\"default\" stays";

    PlayerLayout_Layout* words = tool->LayoutGet("TWO_WORDS");
    EXPECT_EQ(tool->LayoutActivate(words), words);
    // Counted after the activation, so the difference below belongs to the deletion alone.
    const size_t marks = Marks();
    tool->LayoutDelete(words);
    EXPECT_EQ(tool->ActiveLayout(), first) << "the first layout takes over";
    EXPECT_EQ(Marks(), marks + 1);
    EXPECT_EQ(tool->LayoutGet("two_words"), nullptr);

    // A layout of another tool leaves the active one.
    PlayerLayout_Tool stranger(project);
    EXPECT_EQ(tool->LayoutActivate(stranger.GetLayout(0)), first);
    EXPECT_EQ(tool->LayoutActivate(nullptr), first);

    // An unknown name: the first layout, with the first switched-on LUT slot that holds an entry.
    int lutStandIn[2] = {};
    // The entry is only an address for the pointer comparisons; there is no real LUT behind it.
    LutEntry* lut = reinterpret_cast<LutEntry*>(&lutStandIn[1]);
    projects.projectLuts = {lut};
    projects.lutOn[0] = true; // on but empty
    projects.luts[3] = lut;
    projects.lutOn[3] = true;
    // With "two_words" deleted, index 1 has moved on to "layout".
    tool->ActivateLayoutAt(1);
    ASSERT_EQ(tool->ActiveLayout()->name, "layout");
    tool->ActiveLayout()->ViewerCreate("a");
    EXPECT_EQ(tool->ActivateLayoutByName("nothing"), first);
    // The first layout had no viewer during the call above, so there was nothing to carry the LUT.
    // The call is repeated once a viewer exists.
    first->EnsureViewer();
    EXPECT_EQ(tool->ActivateLayoutByName("nothing"), first);
    EXPECT_EQ(first->GetViewer(0)->lut, lut);
    projects.lutOn[3] = false;
    tool->ActivateLayoutByName("nothing");
    // With no usable slot left, the viewer's LUT is cleared rather than kept from the previous
    // call.
    EXPECT_EQ(first->GetViewer(0)->lut, nullptr);
}

TEST_F(LayoutToolTest, AToolWithoutLayoutsMakesDefaultWithOneViewer) {
    // Only the name protects the default layout from deletion, so renaming it lets the test empty
    // the list.
    Default()->name = "renamed";
    tool->LayoutCreate("other");
    tool->LayoutDelete(tool->LayoutGet("renamed"));
    tool->LayoutDelete(tool->LayoutGet("other"));
    // Deleting the last layout activates the first one, which is made anew.
    ASSERT_EQ(tool->LayoutCount(), 1);
    PlayerLayout_Layout* made = tool->GetActiveLayout();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "default");
    EXPECT_EQ(Names(made), std::vector<std::string>{"view"});
    EXPECT_EQ(tool->ActiveLayout(), made);
}

TEST_F(LayoutToolTest, ResetKeepsTheLastCreatedViewerClearedAtTheOrigin) {
    Cells({{0, 0}, {1, 0}, {2, 0}});
    // Kept as a raw pointer to show that Reset retains this very object instead of making a new
    // viewer.
    layoutViewer* last = Default()->viewers[2].get();
    tool->LayoutCreate("other");
    // Another layout is active, so Reset must also switch back to "default".
    tool->ActivateLayoutAt(1);
    const size_t marks = Marks();
    tool->Reset();
    ASSERT_EQ(tool->ActiveLayout()->name, "default");
    ASSERT_EQ(Default()->ViewerCount(), 1);
    EXPECT_EQ(Default()->GetViewer(0), last);
    int32_t x = -1, y = -1;
    last->GetPosition(&x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_GT(Marks(), marks);

    // Showing the cut view's sub keeps the first viewer where it is.
    Cells({{1, 0}});
    // 640 is neither the origin nor a grid column, so a viewer moved by the call would show.
    last->SetPosition(640, 0);
    tool->ShowCutViewSub();
    ASSERT_EQ(Default()->ViewerCount(), 1);
    last->GetPosition(&x, &y);
    EXPECT_EQ(x, 640);
}

TEST_F(LayoutToolTest, AnEmptyDefaultLayoutGetsItsViewerOnceTheCutViewHasASub) {
    ASSERT_EQ(Default()->ViewerCount(), 0);
    tool->ShowCutViewSub();
    EXPECT_EQ(Default()->ViewerCount(), 0) << "no sub: nothing to show";
    int subStandIn = 0;
    // Any non-null address serves as the sub; the test checks only that a viewer appears.
    host.cutViewSub = reinterpret_cast<Thumb_Item*>(&subStandIn);
    const size_t marks = Marks();
    tool->ShowCutViewSub();
    EXPECT_EQ(Names(Default()), std::vector<std::string>{"view"});
    EXPECT_EQ(Marks(), marks) << "the viewer alone leaves the project unmarked";
}

TEST_F(LayoutToolTest, OpenRegistersTheHelpPageOnce) {
    KeyHelp help;
    host.keyHelp = &help;
    tool->Open(&view);
    tool->Open(&view);
    EXPECT_TRUE(tool->IsOpen());
    KeyHelpPage* page = help.FindPage(kLayoutToolHelpContext);
    ASSERT_NE(page, nullptr);
    // Keys and descriptions run in parallel, with an empty description beside the heading.
    // Comparing the whole lists would reveal rows added twice by the second Open.
    EXPECT_EQ(page->keys,
              (std::vector<std::string>{std::string(55, ' ') + "--- Global keys ---", "Q or Esc", "H"}));
    EXPECT_EQ(page->descriptions, (std::vector<std::string>{"", "Close tool", "Close this help"}));
    tool->Draw(&view);
    EXPECT_EQ(help.currentContext, kLayoutToolHelpContext);
    // Without a target the pointer is at 0, 0: off the panel, so the input pass takes nothing.
    EXPECT_FALSE(tool->Process(&view, 0));
    tool->Close();
    EXPECT_FALSE(tool->IsOpen());
}

// ---- Script class ----

ScriptVal CallTool(PlayerLayout_Tool* target, const char* member, std::vector<ScriptVal> arguments = {}) {
    // Goes through the script type's member lookup, so a wrongly registered member fails here even
    // if the C++ method works.
    return CallScriptMember(PlayerLayoutToolInfo(), target, member, std::move(arguments));
}

TEST_F(LayoutToolTest, ScriptMethodsReachTheListOperations) {
    EXPECT_STREQ(PlayerLayoutToolInfo().m_Name, "PlayerLayoutTool");
    for (const char* name : {"OpenTool", "LUTReload", "LayoutActivate", "LayoutCreate", "LayoutGet",
                             "LayoutCount", "LayoutDelete"})
        EXPECT_NE(PlayerLayoutToolInfo().FindSymbol(name, 0), nullptr) << name;

    ScriptVal made = CallTool(tool, "LayoutCreate", {ScriptVal("cut a")});
    ASSERT_TRUE(made.IsLocalObject(true));
    auto* layout = dynamic_cast<PlayerLayout_Layout*>(made.ToLocalObject());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->name, "cut_a");
    EXPECT_EQ(CallTool(tool, "LayoutCount").ToNumber(), 2);
    EXPECT_EQ(CallTool(tool, "LayoutGet", {ScriptVal("CUT_A")}).ToLocalObject(), layout);
    // Numbers are indices with the fraction cut off: 1.7 means layout 1.
    EXPECT_EQ(CallTool(tool, "LayoutGet", {ScriptVal(1.7)}).ToLocalObject(), layout);
    // The huge values don't fit an integer, yet must end at the first layout like any other index
    // out of range.
    for (double index : {-1.0, 5.0, -1e300, 1e300})
        EXPECT_EQ(CallTool(tool, "LayoutGet", {ScriptVal(index)}).ToLocalObject(), Default()) << index;
    // An unknown name or a missing argument gives nil, so a script can test whether a layout
    // exists.
    EXPECT_TRUE(CallTool(tool, "LayoutGet", {ScriptVal("none")}).IsNil());
    EXPECT_TRUE(CallTool(tool, "LayoutGet").IsNil());

    CallTool(tool, "LayoutActivate", {made});
    EXPECT_EQ(tool->ActiveLayout(), layout);
    CallTool(tool, "LayoutActivate", {ScriptVal("cut_a")});
    CallTool(tool, "LayoutDelete", {ScriptVal(1.0)});
    EXPECT_EQ(tool->LayoutCount(), 2) << "only layout objects are taken";
    CallTool(tool, "LayoutDelete", {made});
    EXPECT_EQ(tool->LayoutCount(), 1);

    CallTool(tool, "LUTReload");
    EXPECT_EQ(std::count(projects.calls.begin(), projects.calls.end(), "reload luts"), 1);
}

} // namespace
