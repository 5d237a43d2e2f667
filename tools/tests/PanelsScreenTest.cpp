// The proxy panel and the render panel as the display shows them over a pane of the main window
// (1000 x 600), with the test skin. Probes read the proxy panel's active group, the two parts of its
// progress bar, the render panel's rows at rest and its render state (rows gone, the cancel line
// and the progress bar shown). The render panel at rest is compared with a committed golden
// picture (PLX_UPDATE_GOLDEN=1 writes it again); the proxy panel shows measured free space, so it
// is checked by probes only.
#include "graph/RenderNode.h"
#include "media/movies/MovieCodecQuery.h"
#include "orvel/ListPopup.h"
#include "platform/InputState.h"
#include "project/document/PlxProject.h"
#include "render/RenderQueue.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/TempFolder.h"
#include "settings/ProxyGroup.h"
#include "tools/ProxyTool.h"
#include "tools/RenderTool.h"
#include "tools/ReviewToolsInstall.h"
#include "tools/tests/ToolFakes.h"
#include "tools/tests/ToolScreenSupport.h"

#include <gtest/gtest.h>

using namespace tool_screen;
using Tool = ReviewToolServices::Tool;

namespace {

constexpr int kPanelsWidth = 1000, kPanelsHeight = 600;

// A pane that draws the two panels over itself when they are open, as the cut view does.
class PanelPane : public PaneView {
public:
    void Draw() override {
        SetFullViewport();
        for (Tool tool : {Tool::Proxy, Tool::Render})
            if (ReviewTools().ToolActive(tool)) ReviewTools().ProcessTool(tool, this, 1);
    }
};

const MovieCodecQuery kNoCodecs = {nullptr, nullptr, nullptr};

} // namespace

class PanelsScreenTest : public PaneScreenFixture<PanelPane> {
public:
    PanelsScreenTest() : PaneScreenFixture(kPanelsWidth, kPanelsHeight, "cut") {}

    void SetUp() override {
        PaneScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        SetMovieCodecQuery(&kNoCodecs);
        project = new PlxProject(&app, nullptr, nullptr, "panels");
        project->IncRef();
        source = new RenderNode(static_cast<BaseNode*>(nullptr));
    }
    void TearDown() override {
        ReviewTools().DeleteTool(Tool::Proxy);
        ReviewTools().DeleteTool(Tool::Render);
        if (source) source->DecRef();
        if (project) project->DecRef();
        SetMovieCodecQuery(nullptr);
        PaneScreenFixture::TearDown();
    }

    PlxProject* project = nullptr;
    RenderNode* source = nullptr;
};

TEST_F(PanelsScreenTest, ProxyPanelWithTwoGroupsAndARunningRender) {
    ASSERT_TRUE(ShowWithFocus(main));
    // Two groups: the application's "global" and "local", the active one.
    while (project->ProxyGroups.size() > 2) {
        project->ProxyGroups.back()->DecRef();
        project->ProxyGroups.pop_back();
    }
    ASSERT_EQ(project->ProxyGroups.size(), 2u);
    project->SetActiveProxyGroup("local");
    project->ProxyGroups[1]->AddPath(here.Path().c_str());
    // A proxy render of 40 frames, 30 to go.
    auto* queues = new CountingQueueControls();
    queues->IncRef();
    app.queueControls = queues;
    _Queue3* queue = queues->QueueCreate("proxy");
    _Queue3Out* output = queue->OutputCreate("out");
    output->frameStart = 0;
    output->frameEnd = 40;
    output->frameEndSet = true;
    output->currentFrame = 10;
    output->pipelines[0] = reinterpret_cast<RenderInstance*>(output); // counts as running
    queue->active = true;

    ReviewTools().OpenProxyTool(project, nullptr);
    PointAt(5, 5);
    const Picture shot = Shown();
    output->pipelines[0] = nullptr;
    queue->active = false;
    const auto* panel = static_cast<Proxy_Tool*>(InstalledReviewTools().Slot(Tool::Proxy).instance);
    ASSERT_NE(panel, nullptr);
    // 476 x 448 about the middle (500, 300).
    const RectI r = panel->Panel();
    EXPECT_EQ(r.left, 262);
    EXPECT_EQ(r.top, 76);
    // The active group ("local", the second row at r0 + 34) in the selected colour; the other in
    // the value colour.
    const int c0 = r.left + 22, r0 = r.top + 60;
    EXPECT_TRUE(Seen(shot, c0, r0 + 34 - 10, c0 + 40, r0 + 34 + 3, SkinBytes(0.40f, 0.80f, 1.00f)));
    EXPECT_FALSE(Seen(shot, c0, r0 + 18 - 10, c0 + 40, r0 + 18 + 3, SkinBytes(0.40f, 0.80f, 1.00f)));
    EXPECT_TRUE(Seen(shot, c0, r0 + 18 - 10, c0 + 50, r0 + 18 + 3, SkinBytes(0.75f, 0.75f, 0.60f)));
    // The bar from L + 12 to R - 12 between T + 220 and T + 232: a quarter done.
    const int y = r.top + 226, quarter = r.left + 12 + (r.right - r.left - 24) / 4;
    EXPECT_TRUE(Close(shot.At(r.left + 14, y), SkinBytes(0.30f, 0.75f, 0.35f)))
        << Text(shot.At(r.left + 14, y));
    EXPECT_TRUE(Close(shot.At(quarter - 3, y), SkinBytes(0.30f, 0.75f, 0.35f)))
        << Text(shot.At(quarter - 3, y));
    EXPECT_TRUE(Close(shot.At(quarter + 3, y), SkinBytes(0.25f, 0.27f, 0.32f)))
        << Text(shot.At(quarter + 3, y));
    EXPECT_TRUE(Close(shot.At(r.right - 14, y), SkinBytes(0.25f, 0.27f, 0.32f)))
        << Text(shot.At(r.right - 14, y));
    EXPECT_FALSE(Close(shot.At(r.right - 10, y), SkinBytes(0.25f, 0.27f, 0.32f)));
    ReviewTools().DeleteTool(Tool::Proxy);
    app.queueControls = nullptr;
    queues->DecRef();
}

TEST_F(PanelsScreenTest, RenderPanelAtRestAndWhileRendering) {
    ASSERT_TRUE(ShowWithFocus(main));
    auto* stepping = new SteppingControls(project);
    stepping->IncRef();
    QueueControls* own = project->RenderControl;
    project->RenderControl = stepping;
    ReviewTools().InitRenderTool(nullptr, project, source);
    stepping->QueueCreate("default");
    stepping->QueueCreate("default");
    auto* panel = static_cast<Render_Tool*>(InstalledReviewTools().Slot(Tool::Render).instance);
    ASSERT_NE(panel, nullptr);
    panel->Rebuild();
    ASSERT_EQ(panel->List()->Count(), 3);
    PointAt(5, 5);
    const Picture rest = Shown();
    // 900 wide (1000 - 100) about (500, 300): rows from y0 + 10 = 211, 15 pixels each.
    const RectI r = panel->Panel();
    EXPECT_EQ(r.left, 50);
    EXPECT_EQ(r.right, 950);
    // The value colour raised by 20, 30, 20: each of the three rows' "Render".
    const Rgb raised = {int(0.65f * 255.0f) + 20, int(0.65f * 255.0f) + 30, int(0.50f * 255.0f) + 20};
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(Seen(rest, r.left + 22, 216 + 15 * row, r.left + 70, 231 + 15 * row, raised)) << row;
    EXPECT_FALSE(Seen(rest, r.left + 22, 216 + 15 * 3, r.left + 70, 231 + 15 * 3, raised));
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/render_panel.png", rest.rgb, rest.width,
                                     rest.height));

    // A render of the second queue, a quarter done.
    _Queue3* queue = stepping->queues[1];
    queue->startFrame = 0;
    queue->endFrame = 40;
    queue->outputs[0]->currentFrame = 10;
    panel->StartRender(queue);
    const Picture busy = Shown();
    EXPECT_GE(stepping->steps, 10);
    for (int row = 0; row < 3; ++row)
        EXPECT_FALSE(Seen(busy, r.left + 22, 216 + 15 * row, r.left + 70, 231 + 15 * row, raised)) << row;
    // "Hold ESC to cancel render" at (L + 20, B - 27), in the text colour.
    EXPECT_TRUE(
        Seen(busy, r.left + 20, r.bottom - 40, r.left + 200, r.bottom - 20, SkinBytes(0.80f, 0.82f, 0.86f)));
    // The bar between H/2 + 61 and H/2 + 73.
    const int y = 300 + 67, quarter = r.left + 12 + (r.right - r.left - 24) / 4;
    EXPECT_TRUE(Close(busy.At(r.left + 14, y), SkinBytes(0.30f, 0.75f, 0.35f)))
        << Text(busy.At(r.left + 14, y));
    EXPECT_TRUE(Close(busy.At(quarter + 3, y), SkinBytes(0.25f, 0.27f, 0.32f)))
        << Text(busy.At(quarter + 3, y));
    stepping->rendering = false;
    ReviewTools().DeleteTool(Tool::Render);
    project->RenderControl = own;
    stepping->DecRef();
}
