// The tool protocol through the installed services: missing instances are skipped, a pane's call
// copies its content rectangle into the tool before the tool runs, the application's tool-window
// commands close and delete what they should, and the label button every tool uses.
#include "tools/tests/ToolTestSupport.h"

#include <map>

using Tool = ReviewToolServices::Tool;

namespace {

constexpr Tool kAllTools[] = {Tool::Render, Tool::Farm,     Tool::Proxy,  Tool::Paint,
                              Tool::Menu,   Tool::Overview, Tool::Audio,  Tool::MenuBar,
                              Tool::Status, Tool::Assign,   Tool::Custom, Tool::Info};

} // namespace

class ToolProtocolTest : public ToolPaneFixture {
protected:
    std::map<Tool, RecordingTool*> PutEverywhere() {
        std::map<Tool, RecordingTool*> tools;
        for (Tool tool : kAllTools)
            tools[tool] = RecordingTool::PutInto(InstalledReviewTools().Slot(tool), &calls);
        return tools;
    }
    std::vector<std::string> Names(int32_t mode) const {
        std::vector<std::string> names;
        for (const ToolCall& call : calls)
            if (call.mode == mode) names.push_back(call.tool);
        return names;
    }
    std::vector<ToolCall> calls;
};

TEST_F(ToolProtocolTest, MissingInstancesAreSkippedByEveryCaller) {
    NavigatingPane* pane = Show(0, 0, 320, 200);
    ASSERT_EQ(&ReviewTools(), static_cast<ReviewToolServices*>(&InstalledReviewTools()));
    // Before anything is made every caller skips the missing instances.
    for (Tool tool : kAllTools) {
        EXPECT_FALSE(ReviewTools().ToolExists(tool));
        EXPECT_FALSE(ReviewTools().ProcessTool(tool, pane, 0));
        EXPECT_FALSE(ReviewTools().ToolBoundTo(tool, pane));
    }
    EXPECT_FALSE(ReviewTools().MenuInput(pane).consumed);
    // The farm panel's class comes with its own library; every other tool is made closed (the
    // menu bar unbound, the overview strip not open).
    ReviewTools().CreateGlobalTools();
    ReviewTools().CreateViewTools();
    for (Tool tool : kAllTools) {
        ReviewTools().CreateTool(tool);
        EXPECT_EQ(ReviewTools().ToolExists(tool), tool != Tool::Farm);
        EXPECT_FALSE(ReviewTools().ProcessTool(tool, pane, 0));
        EXPECT_FALSE(ReviewTools().ToolBoundTo(tool, pane));
    }
    EXPECT_FALSE(app.IsAnyToolOpen());
    EXPECT_FALSE(ReviewTools().DialogBoxShowing());
    EXPECT_FALSE(ReviewTools().IsAnimating());
    app.CloseToolWindows();
    app.DeleteToolWindows();
    EXPECT_TRUE(calls.empty());
}

TEST_F(ToolProtocolTest, APaneCallCopiesTheContentRectangleInAndSetsThePages) {
    NavigatingPane* pane = Show(30, 20, 300, 200);
    std::map<Tool, RecordingTool*> tools = PutEverywhere();
    // A stale rectangle from another pane goes before the call.
    tools[Tool::Assign]->contentRight = 9999;
    app.keyHelp->SetHelpContext(3);
    MouseInfo::helpContext = 1;

    tools[Tool::Assign]->consumes = true;
    EXPECT_TRUE(ReviewTools().ProcessTool(Tool::Assign, pane, 0));
    ASSERT_EQ(calls.size(), 1u);
    const ViewRect content = pane->mainViewport.GetContentRect();
    const RectI expected{content.x, content.y, content.x + content.width, content.y + content.height};
    EXPECT_EQ(calls[0].content.left, expected.left);
    EXPECT_EQ(calls[0].content.top, expected.top);
    EXPECT_EQ(calls[0].content.right, expected.right);
    EXPECT_EQ(calls[0].content.bottom, expected.bottom);
    EXPECT_EQ(expected.left, 30);
    EXPECT_EQ(expected.right, 330);
    // Input: the pane's hint lines start and the tool's manual page is stored; the key help
    // keeps the pane's page.
    EXPECT_EQ(calls[0].keyHelpContext, 3);
    EXPECT_EQ(MouseInfo::helpContext, 28);
    EXPECT_EQ(MouseInfo::owner, pane);

    // Drawing: the tool's key-help page is current while it draws.
    EXPECT_FALSE(ReviewTools().ProcessTool(Tool::Assign, pane, 1)) << "drawing uses nothing";
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].mode, 1);
    EXPECT_EQ(calls[1].keyHelpContext, 17);
    const struct {
        Tool tool;
        int32_t keys, manual;
    } pages[] = {{Tool::Render, 9, 17},  {Tool::Farm, 7, 19},    {Tool::Paint, 13, 20}, {Tool::Audio, 12, 24},
                 {Tool::Status, 16, 27}, {Tool::Custom, 18, 27}, {Tool::Info, 19, 30}};
    for (const auto& p : pages) {
        calls.clear();
        app.keyHelp->SetHelpContext(3);
        ReviewTools().ProcessTool(p.tool, pane, 0);
        EXPECT_EQ(MouseInfo::helpContext, p.manual) << tools[p.tool]->name;
        ReviewTools().ProcessTool(p.tool, pane, 1);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].keyHelpContext, p.keys) << tools[p.tool]->name;
    }
    // The proxy panel has no key-help page: the pane's stays.
    calls.clear();
    app.keyHelp->SetHelpContext(2);
    ReviewTools().ProcessTool(Tool::Proxy, pane, 1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].keyHelpContext, 2);

    // An inactive tool is not called.
    calls.clear();
    tools[Tool::Status]->active = false;
    EXPECT_FALSE(ReviewTools().ProcessTool(Tool::Status, pane, 0));
    EXPECT_FALSE(ReviewTools().ProcessTool(Tool::Status, pane, 1));
    EXPECT_TRUE(calls.empty());
}

TEST_F(ToolProtocolTest, WhatCountsAsOpenAndWhatCloseToolWindowsDeletes) {
    Show(0, 0, 320, 200);
    std::map<Tool, RecordingTool*> tools = PutEverywhere();
    // The popup menu, the overview and the menu bar never make a pane modal.
    for (auto& [tool, instance] : tools)
        instance->active = tool == Tool::Menu || tool == Tool::Overview || tool == Tool::MenuBar;
    EXPECT_FALSE(app.IsAnyToolOpen());
    for (Tool modal : {Tool::Render, Tool::Farm, Tool::Proxy, Tool::Paint, Tool::Audio, Tool::Status,
                       Tool::Assign, Tool::Custom, Tool::Info}) {
        tools[modal]->active = true;
        EXPECT_TRUE(app.IsAnyToolOpen()) << tools[modal]->name;
        tools[modal]->active = false;
    }

    for (auto& [tool, instance] : tools)
        instance->active = true;
    calls.clear();
    app.CloseToolWindows();
    const std::vector<std::string> released = Names(-2);
    EXPECT_EQ(released, (std::vector<std::string>{"Proxy_Tool", "Menu_Tool", "Overview_Tool", "Audio_Tool"}));
    std::vector<std::string> closed = Names(-1);
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed, (std::vector<std::string>{"Assign_Tool", "Audio_Tool", "Custom_Tool", "Farm_Tool",
                                                "Menu_Tool", "Overview_Tool", "Paint_Tool", "Proxy_Tool",
                                                "Render_Tool", "Status_Tool", "bzInfo_Tool"}));
    for (Tool gone : {Tool::Proxy, Tool::Menu, Tool::Overview, Tool::Audio})
        EXPECT_FALSE(ReviewTools().ToolExists(gone));
    for (Tool kept : {Tool::Render, Tool::Farm, Tool::Paint, Tool::MenuBar, Tool::Status, Tool::Assign,
                      Tool::Custom, Tool::Info})
        EXPECT_TRUE(ReviewTools().ToolExists(kept));
    EXPECT_FALSE(app.IsAnyToolOpen());
}

// The label button of every tool: "Close" at (100, 50) measures 40 x 10 on the recording device.
TEST_F(ToolProtocolTest, LabelButtonHitTestsItsMeasuredRectangleAndTakesAClickOnce) {
    NavigatingPane* pane = Show(20, 30, 300, 200);
    const LabelColours colours = {{0.5f, 0.5f, 0.5f, 1.0f}, {1.0f, 0.8f, 0.2f, 1.0f}};
    const struct {
        int x, y;
        bool hit;
    } points[] = {{100, 50, true},  {139, 59, true},  {99, 55, false},
                  {140, 55, false}, {120, 49, false}, {120, 60, false}};
    for (const auto& p : points) {
        Move(float(p.x + 20), float(p.y + 30)); // the pane lies at (20, 30) of its window
        bool hot = false;
        const std::vector<RecordedOp> drawn =
            Drawing(pane, [&] { hot = LabelButton(pane, nullptr, "Close", 100, 50, 1, colours); });
        EXPECT_EQ(hot, p.hit) << p.x << ", " << p.y;
        const std::vector<DrawnText> texts = DrawnTexts(drawn);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].text, "Close");
        EXPECT_FLOAT_EQ(float(texts[0].g), p.hit ? 0.8f : 0.5f) << p.x << ", " << p.y;
    }

    // A click over the label acts once; the same click is used up for every later label.
    Press(INPUT_LEFT, 125, 85);
    EXPECT_TRUE(LabelButton(pane, nullptr, "Close", 100, 50, 0, colours));
    EXPECT_FALSE(LabelButton(pane, nullptr, "Close", 100, 50, 0, colours));
    Release(INPUT_LEFT);
    // A click beside the label is used up too, though nothing acts.
    Press(INPUT_LEFT, 20 + 10, 30 + 10);
    EXPECT_FALSE(LabelButton(pane, nullptr, "Close", 100, 50, 0, colours));
    Move(125, 85);
    EXPECT_FALSE(LabelButton(pane, nullptr, "Close", 100, 50, 0, colours));
    Release(INPUT_LEFT);
}
