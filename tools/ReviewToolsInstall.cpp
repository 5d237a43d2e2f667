#include "tools/ReviewToolsInstall.h"

#include "app/App_Plx.h"
#include "orvel/MouseInfo.h"
#include "tools/CacheStatusOverlay.h"
#include "tools/CarriedItemsDraw.h"
#include "views/cut/MouseItems.h"
#include "tools/ContextHelp.h"
#include "tools/KeyHelpOverlay.h"
#include "tools/brelTool.h"
#include "views/PaneViews.h"

using namespace tool_pages;

namespace {

// The classes of the global instances, in the order of the Tool enumeration. The makers come with
// the classes' own code.
ToolClass ClassOf(ReviewToolServices::Tool tool) {
    using Tool = ReviewToolServices::Tool;
    ToolClass c;
    switch (tool) {
    case Tool::Render:
        c.name = "Render_Tool", c.keyHelpContext = kRenderKeys, c.manualPage = kRenderManual;
        break;
    case Tool::Farm:
        c.name = "Farm_Tool", c.keyHelpContext = kFarmKeys, c.manualPage = kFarmManual;
        break;
    case Tool::Proxy:
        c.name = "Proxy_Tool", c.manualPage = kProxyManual;
        break;
    case Tool::Paint:
        c.name = "Paint_Tool", c.keyHelpContext = kPaintKeys, c.manualPage = kPaintManual;
        break;
    case Tool::Menu:
        c.name = "Menu_Tool";
        break;
    case Tool::Overview:
        c.name = "Overview_Tool";
        break;
    case Tool::Audio:
        c.name = "Audio_Tool", c.keyHelpContext = kAudioKeys, c.manualPage = kAudioManual;
        break;
    case Tool::MenuBar:
        c.name = "MenuBar_Tool";
        break;
    case Tool::Status:
        c.name = "Status_Tool", c.keyHelpContext = kStatusKeys, c.manualPage = kStatusManual;
        break;
    case Tool::Assign:
        c.name = "Assign_Tool", c.keyHelpContext = kAssignKeys, c.manualPage = kAssignManual;
        break;
    case Tool::Custom:
        c.name = "Custom_Tool", c.keyHelpContext = kCustomKeys, c.manualPage = kCustomManual;
        break;
    case Tool::Info:
        c.name = "bzInfo_Tool", c.keyHelpContext = kInfoKeys, c.manualPage = kInfoManual;
        break;
    }
    return c;
}

// Made by the main loop's first pass, and deleted after the settings at shutdown, besides the box.
constexpr ReviewToolServices::Tool kGlobalTools[] = {
    ReviewToolServices::Tool::Menu, ReviewToolServices::Tool::Status, ReviewToolServices::Tool::Assign,
    ReviewToolServices::Tool::Custom, ReviewToolServices::Tool::Info};

} // namespace

ReviewToolsInstalled::ReviewToolsInstalled() {
    for (int i = 0; i < kToolCount; ++i)
        slots[size_t(i)].kind = ClassOf(Tool(i));
    dialogBox.kind.name = "DlgBox_Tool";
}

ReviewToolsInstalled::~ReviewToolsInstalled() {
    for (ToolSlot& slot : slots)
        Delete(slot);
    Delete(dialogBox);
}

void ReviewToolsInstalled::Make(ToolSlot& slot) {
    if (slot.instance || !slot.kind.make) return;
    slot.instance = slot.kind.make();
    if (slot.instance) slot.instance->IncRef();
}

void ReviewToolsInstalled::Delete(ToolSlot& slot) {
    brelTool* tool = slot.instance;
    slot.instance = nullptr;
    if (tool) tool->DecRef();
}

bool ReviewToolsInstalled::Active(ToolSlot& slot) {
    return slot.instance && slot.kind.isActive && slot.kind.isActive(slot.instance);
}

bool ReviewToolsInstalled::Call(ToolSlot& slot, brelView* pane, int32_t mode) {
    if (!Active(slot)) return false;
    // The instance stays while it runs, even when the tool's own command deletes it.
    brelTool* tool = slot.instance;
    tool->IncRef();
    tool->CopyContentRect(pane);
    bool used = false;
    if (mode == 0) {
        used = slot.kind.process && slot.kind.process(tool, pane);
    } else if (slot.kind.draw) {
        slot.kind.draw(tool, pane);
    }
    tool->DecRef();
    return used;
}

// ---- The global instances ----

void ReviewToolsInstalled::CreateGlobalTools() {
    for (Tool tool : kGlobalTools)
        Make(Slot(tool));
    Make(dialogBox);
}

void ReviewToolsInstalled::CreateViewTools() {
    Make(Slot(Tool::Overview));
    Make(Slot(Tool::MenuBar));
}

void ReviewToolsInstalled::DeleteMenuBarTool() {
    Delete(Slot(Tool::MenuBar));
}

void ReviewToolsInstalled::DeleteGlobalTools() {
    for (Tool tool : kGlobalTools)
        Delete(Slot(tool));
    Delete(dialogBox);
}

bool ReviewToolsInstalled::ToolActive(Tool tool) {
    return Active(Slot(tool));
}

bool ReviewToolsInstalled::ToolExists(Tool tool) {
    return Slot(tool).instance != nullptr;
}

void ReviewToolsInstalled::CreateTool(Tool tool) {
    Make(Slot(tool));
}

void ReviewToolsInstalled::CloseTool(Tool tool) {
    ToolSlot& slot = Slot(tool);
    if (Active(slot) && slot.kind.close) slot.kind.close(slot.instance);
}

void ReviewToolsInstalled::DeleteTool(Tool tool) {
    Delete(Slot(tool));
}

bool ReviewToolsInstalled::ProcessTool(Tool tool, brelView* pane, int32_t mode) {
    return Call(Slot(tool), pane, mode);
}

bool ReviewToolsInstalled::ToolBoundTo(Tool tool, brelView* pane) {
    ToolSlot& slot = Slot(tool);
    return slot.instance && slot.kind.boundTo && slot.kind.boundTo(slot.instance, pane);
}

// ---- The in-view message box ----

bool ReviewToolsInstalled::DialogBoxShowing() {
    return Active(dialogBox);
}

bool ReviewToolsInstalled::ProcessDialogBox(brelView* pane, int32_t mode) {
    return Call(dialogBox, pane, mode);
}

void ReviewToolsInstalled::DeleteDialogBox() {
    Delete(dialogBox);
}

// ---- Drawing over the panes ----

bool ReviewToolsInstalled::IsAnimating() {
    if (CarriedItems().Count() > 0) return true;
    for (ToolSlot& slot : slots)
        if (slot.instance && slot.kind.animating && slot.kind.animating(slot.instance)) return true;
    return false;
}

void ReviewToolsInstalled::DrawHintBox(brelView* view, int32_t x, int32_t y) {
    auto* pane = dynamic_cast<PaneView*>(view);
    if (!pane) return;
    const ViewRect window = pane->mainViewport.GetWindowRect();
    const ViewRect content = pane->mainViewport.GetContentRect();
    Engine2D* engine = pane->GetEngine() ? pane->GetEngine() : pane->engine;
    MouseInfo::Draw(view, engine, PointI{x, y},
                    RectI{window.x, window.y, window.x + window.width, window.y + window.height},
                    RectI{content.x, content.y, content.x + content.width, content.y + content.height});
}

void ReviewToolsInstalled::DrawKeyHelp(brelView* view, int32_t context) {
    // The application passes its registry's current context.
    if (ThePlx && ThePlx->keyHelp) KeyHelpDraw(*ThePlx->keyHelp, view);
}

void ReviewToolsInstalled::DrawCacheStats(brelView* view) {
    DrawCacheStatusOverlay(view, CacheStatus());
}

void ReviewToolsInstalled::DrawMouseItems(brelView* pane, int32_t arrangement, float cellWidth, bool small) {
    MouseItemsDraw(pane, arrangement, cellWidth, small);
}

void ReviewToolsInstalled::ContextHelp() {
    OpenContextHelp(MouseInfo::helpContext);
}

ReviewToolsInstalled& InstalledReviewTools() {
    // Never destroyed: the services stay installed until the process ends, and the application
    // deletes the instances at its shutdown.
    static auto* services = new ReviewToolsInstalled;
    return *services;
}

namespace {
// The drawing reads the cut view's carried list.
class CarriedListSource : public CarriedItemsSource {
public:
    int32_t Count() override { return MouseItems::Count(); }
    bool Get(int32_t index, CarriedItemView& out) override {
        const CarriedItem* record = MouseItems::Get(index);
        if (!record) return false;
        out.item = record->item;
        out.xOffset = record->xOffset;
        out.yOffset = record->yOffset;
        out.clip = record->clip;
        out.clipIndex = record->clipIndex;
        return true;
    }
};
CarriedListSource s_CarriedList;
} // namespace

// Whoever links the review tools gets their services installed (see tools/CMakeLists.txt).
const int plxReviewToolsInstalled =
    (SetReviewToolServices(&InstalledReviewTools()), SetCarriedItemsSource(&s_CarriedList), 1);
