#pragma once
// The review tools' tests: a pane of the view base's test fixture (a recording device, injected
// input), the application object for the key-help registry and the tool windows' commands, and a
// RecordingTool that stands in any tool class and logs what the services ask of it.
#include "app/App_Plx.h"
#include "engine/tests/RecordingSink.h"
#include "orvel/MouseInfo.h"
#include "tools/ReviewToolsInstall.h"
#include "tools/brelTool.h"
#include "views/KeyHelp.h"
#include "views/tests/PaneFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// One call of a tool: its class, the mode (0 input, 1 draw, -1 closed, -2 released), the key-help
// context current while it ran and the content rectangle it held.
struct ToolCall {
    std::string tool;
    int32_t mode = 0;
    int32_t keyHelpContext = 0;
    RectI content{};
};

class RecordingTool : public brelTool {
public:
    RecordingTool(const ToolClass& kind, std::vector<ToolCall>* calls)
        : name(kind.name), keys(kind.keyHelpContext), manual(kind.manualPage), log(calls) {}
    ~RecordingTool() override { log->push_back({name, -2, 0, {}}); }

    bool IsActive() const { return active; }
    bool Process(brelView* pane, int32_t mode) {
        BeginToolProcess(pane, manual);
        log->push_back({name, mode, ThePlx ? ThePlx->keyHelp->currentContext : 0, ContentRect()});
        return consumes;
    }
    void Draw(brelView* pane) {
        BeginToolDraw(keys);
        Process(pane, 1);
    }
    void Close() {
        active = false;
        log->push_back({name, -1, 0, {}});
    }

    // Puts a new recording instance into the slot, in place of the slot's class operations (its
    // name and pages stay).
    static RecordingTool* PutInto(ToolSlot& slot, std::vector<ToolCall>* calls) {
        ToolClass kind =
            ToolClassOf<RecordingTool>(slot.kind.name, slot.kind.keyHelpContext, slot.kind.manualPage);
        auto* tool = new RecordingTool(slot.kind, calls);
        if (slot.instance) slot.instance->DecRef();
        slot.kind = kind;
        slot.instance = tool;
        tool->IncRef();
        return tool;
    }

    std::string name;
    int32_t keys, manual;
    bool active = true;
    bool consumes = false;
    std::vector<ToolCall>* log;
};

// Empties every slot of the installed services and gives each its class back.
inline void ResetInstalledTools() {
    ReviewToolsInstalled& tools = InstalledReviewTools();
    for (int i = 0; i < ReviewToolsInstalled::kToolCount; ++i) {
        ToolSlot& slot = tools.Slot(ReviewToolsInstalled::Tool(i));
        tools.DeleteTool(ReviewToolsInstalled::Tool(i));
        slot.kind = ReviewToolsInstalled::ClassOf(ReviewToolsInstalled::Tool(i));
    }
    tools.DeleteDialogBox();
    tools.DialogBoxSlot().kind = ReviewToolsInstalled::DialogBoxClass();
}

// A rectangle drawn by the engine's fill (its bounds) and its colour.
struct FilledRect {
    float left, top, right, bottom;
    float r, g, b, a;
};

inline std::vector<FilledRect> FilledRects(const std::vector<RecordedOp>& ops) {
    std::vector<FilledRect> out;
    for (const RecordedOp& op : ops) {
        if (op.opcode != 9 || op.vertices.empty()) continue;
        FilledRect rect{
            1e9f, 1e9f, -1e9f, -1e9f, op.vertices[0].r, op.vertices[0].g, op.vertices[0].b, op.vertices[0].a};
        for (const DeviceVertex& v : op.vertices) {
            rect.left = std::min(rect.left, v.x);
            rect.top = std::min(rect.top, v.y);
            rect.right = std::max(rect.right, v.x);
            rect.bottom = std::max(rect.bottom, v.y);
        }
        out.push_back(rect);
    }
    return out;
}

// A drawn text with the text colour it was drawn in.
struct DrawnText {
    std::string text;
    double x, y;
    double r, g, b, a;
};

inline std::vector<DrawnText> DrawnTexts(const std::vector<RecordedOp>& ops) {
    std::vector<DrawnText> out;
    double colour[4] = {0, 0, 0, 0};
    for (const RecordedOp& op : ops) {
        if (op.opcode == 26) std::copy(op.args.begin(), op.args.end(), colour);
        if (op.opcode == 28)
            out.push_back({op.text, op.args[0], op.args[1], colour[0], colour[1], colour[2], colour[3]});
    }
    return out;
}

class ToolPaneFixture : public PaneFixture {
protected:
    void SetUp() override {
        PaneFixture::SetUp();
        ResetInstalledTools();
        MouseInfo::Clear();
    }
    void TearDown() override {
        ResetInstalledTools();
        MouseInfo::Clear();
        PaneFixture::TearDown();
    }
    // The operations of a drawing into the pane.
    std::vector<RecordedOp> Drawing(PaneView* pane, const std::function<void()>& draw) {
        engine.Context()->renderStart();
        EXPECT_TRUE(pane->RenderStart());
        ops.clear();
        testing::internal::CaptureStdout(); // skin keys missing without a skin are reported
        draw();
        testing::internal::GetCapturedStdout();
        std::vector<RecordedOp> drawn = ops;
        pane->RenderEnd();
        engine.Context()->renderEnd();
        return drawn;
    }

    App_Plx app;
};
