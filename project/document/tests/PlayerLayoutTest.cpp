// The least player-layout tool: its layouts, viewers and the values the project file keeps.
#include "project/document/tests/ProjectItemsTestSupport.h"

#include "views/layout/PlayerLayout.h"

namespace {

using PlayerLayoutTest = ItemsFixture;

// Names come in the order of tool->layouts, so one comparison checks count, order and spelling
// together.
std::vector<std::string> LayoutNames(const PlayerLayout_Tool* tool) {
    std::vector<std::string> names;
    for (const auto& layout : tool->layouts)
        names.push_back(layout->name);
    return names;
}

} // namespace

TEST_F(PlayerLayoutTest, DefaultStaysAndDeletingTheActiveLayoutActivatesTheFirst) {
    PlxProject* project = NewProject();
    PlayerLayout_Tool* tool = project->Layouts;
    ASSERT_EQ(LayoutNames(tool), std::vector<std::string>{"default"});
    EXPECT_EQ(tool->ActiveLayout(), tool->LayoutAt(0));

    PlayerLayout_Layout* a = tool->LayoutCreate("two up");
    EXPECT_EQ(tool->LayoutCreate("Default"), tool->LayoutAt(0)) << "the existing \"default\"";
    PlayerLayout_Layout* c = tool->LayoutCreate(nullptr);
    // Three create calls added two layouts: "Default" matched the existing one whatever its
    // letters, the space turned into an underscore, and the null name became "layout".
    EXPECT_EQ(LayoutNames(tool), (std::vector<std::string>{"default", "two_up", "layout"}));
    EXPECT_EQ(tool->LayoutGet("TWO_UP"), a);
    EXPECT_EQ(tool->LayoutGet("missing"), nullptr);
    // An index past the end falls back to the first layout, unlike a failed lookup by name, which
    // gives null.
    EXPECT_EQ(tool->LayoutAt(9), tool->LayoutAt(0));
    tool->RenameLayout(c, "two_up");
    // A taken name gets a number appended, but not the lowest free one: "two_up1" is unused here
    // and the result is still "two_up3".
    EXPECT_EQ(c->name, "two_up3");
    tool->RenameLayout(c, nullptr);
    EXPECT_EQ(c->name, "two_up3");

    // "default" cannot go, in any letter case.
    PlayerLayout_Layout* b = tool->LayoutCreate("other");
    // Written straight into the field, because LayoutCreate would return the existing "default"
    // for this name instead of making a second one.
    b->name = "DEFAULT";
    project->NeedsSaving = 0;
    for (PlayerLayout_Layout* layout : {tool->LayoutAt(0), b})
        tool->LayoutDelete(layout);
    // The four are "default", "two_up", "two_up3" and the one now named "DEFAULT".
    EXPECT_EQ(tool->LayoutCount(), 4);
    EXPECT_EQ(project->NeedsSaving, 0);

    EXPECT_EQ(tool->LayoutActivate(a), a);
    tool->LayoutDelete(a);
    EXPECT_EQ(tool->ActiveLayout(), tool->LayoutAt(0));
    EXPECT_EQ(tool->ActiveLayout()->name, "default");
    EXPECT_EQ(project->NeedsSaving, 1);
    EXPECT_EQ(tool->LayoutActivate(nullptr), tool->LayoutAt(0));
}

TEST_F(PlayerLayoutTest, ViewersKeepPositionSourceAndOffsetAndTheLayoutItsRange) {
    PlxProject* project = NewProject("show");
    Thumb_Render* sub = AddSub(project, "reel");
    sub->node = FakeTimeline::Base(timeline.AddNode("out1", timeline.libraries.back().get()));
    PlayerLayout_Layout* layout = project->LayoutCreate("grid");

    layoutViewer* first = layout->ViewerCreate("view");
    layoutViewer* second = layout->ViewerCreate("VIEW");
    // The clash is found without regard to case, yet the new viewer keeps its own capitals in
    // front of the number.
    EXPECT_EQ(second->name, "VIEW1");
    EXPECT_EQ(layout->FindViewer("view1"), second);
    EXPECT_EQ(layout->GetViewer(1), second);
    // As with layouts, an index out of range gives the first viewer.
    EXPECT_EQ(layout->GetViewer(5), first);
    second->SetPosition(2, 1);
    int32_t column = 0, row = 0;
    second->GetPosition(&column, &row);
    EXPECT_EQ(column, 2);
    EXPECT_EQ(row, 1);

    // The viewer's source resolves through the render engine (its own tests); here only the
    // project's item lookup by name.
    second->SetFrameOffset(12);
    EXPECT_EQ(second->GetFrameOffset(), 12);
    bool isTrack = false;
    EXPECT_FALSE(second->SetSourceItemName("missing"));
    EXPECT_EQ(first->GetSourceItem(&isTrack), nullptr);

    // The last viewer stays; any other goes.
    layout->ViewerDelete(first);
    EXPECT_EQ(layout->ViewerCount(), 1);
    layout->ViewerDelete(second);
    EXPECT_EQ(layout->ViewerCount(), 1);

    EXPECT_FALSE(layout->HasViewDimensions());
    layout->viewport.SetContentRect({0, 0, 200, 100});
    layout->viewport.SetWorldRangeX(-10, 10);
    layout->viewport.SetWorldRangeY(-5, 5);
    EXPECT_TRUE(layout->HasViewDimensions());
    float left, right, top, bottom;
    layout->viewport.GetWorldRangeX(left, right);
    layout->viewport.GetWorldRangeY(top, bottom);
    // GetWorldRangeY fills top first, so top is the smaller value, -5, and bottom is 5.
    EXPECT_EQ(std::vector<float>({left, top, right, bottom}), std::vector<float>({-10, -5, 10, 5}));
}
