/*
 * Implements the review-tools services over a table of slots, one per tool, plus a separate slot
 * for the dialog box. Each slot pairs a class record of callbacks with at most one
 * reference-counted instance; Make fills it, Call runs an input or draw pass, and Delete empties
 * it. The other methods look up a slot, sometimes make its tool, and forward to it with the
 * caller's untyped pointers cast back. Static initialisers at the end install the services, the
 * carried-items source and the render host, so linking this code is enough to switch the tools on.
 */
#include "tools/ReviewToolsInstall.h"

#include "app/App_Plx.h"
#include "graph/RenderLib.h"
#include "engine/Engine2D.h"
#include "orvel/MouseInfo.h"
#include "tools/CacheStatusOverlay.h"
#include "tools/CarriedItemsDraw.h"
#include "tools/AudioTool.h"
#include "views/cut/MouseItems.h"
#include "tools/ContextHelp.h"
#include "tools/DlgBoxTool.h"
#include "tools/KeyHelpOverlay.h"
#include "tools/MenuBarCommands.h"
#include "tools/MenuBarTool.h"
#include "tools/MenuTool.h"
#include "tools/OverviewTool.h"
#include "tools/MiconPopups.h"
#include "tools/ProxyTool.h"
#include "tools/RenderTool.h"
#include "project/ProjectServices.h"
#include "project/document/DocumentRenderHost.h"
#include "project/document/PlxProject.h"
#include "script/util/DefaultMembers.h"
#include "tools/PaintTool.h"
#include "tools/brelTool.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"

using namespace tool_pages;

// The classes of the global instances, in the order of the Tool enumeration. The makers come with
// the classes' own code.
ToolClass ReviewToolsInstalled::ClassOf(Tool tool) {
    // A tool without a case below would get an empty record, and Make would then leave its slot
    // empty.
    ToolClass c;
    switch (tool) {
    case Tool::Render:
        c = ToolClassOf<Render_Tool>("Render_Tool", kRenderKeys, kRenderManual);
        break;
    case Tool::Farm:
        // Only the name and the help pages are set here. While the record's make callback is
        // empty, Make does nothing for the farm, and the farm methods below answer with false or
        // 0.
        c.name = "Farm_Tool", c.keyHelpContext = kFarmKeys, c.manualPage = kFarmManual;
        break;
    case Tool::Proxy:
        c = ToolClassOf<Proxy_Tool>("Proxy_Tool", kNone, kProxyManual);
        // A proxy render runs while the panel is open: the main loop keeps passing.
        c.animating = [](brelTool* tool) { return static_cast<Proxy_Tool*>(tool)->IsBusy(); };
        break;
    case Tool::Paint:
        c = ToolClassOf<Paint_Tool>("Paint_Tool", kPaintKeys, kPaintManual);
        // Set after ToolClassOf, because that assignment replaces the whole record and would wipe
        // out a callback stored earlier. The same order holds for the proxy and menu-bar cases.
        c.animating = [](brelTool* tool) { return static_cast<Paint_Tool*>(tool)->IsAnimating(); };
        break;
    case Tool::Menu:
        // Its input pass answers a choice besides "consumed": MenuInput gives all of it.
        c = ToolClassOf<Menu_Tool>("Menu_Tool", kNone, kNone);
        break;
    case Tool::Overview:
        c = ToolClassOf<Overview_Tool>("Overview_Tool", kNone, kNone);
        break;
    case Tool::Audio:
        c = ToolClassOf<Audio_Tool>("Audio_Tool", kAudioKeys, kAudioManual);
        break;
    case Tool::MenuBar:
        c = ToolClassOf<MenuBar_Tool>("MenuBar_Tool", kNone, kNone);
        // Its input pass leaves the input to the popup menu open on its pane.
        c.process = [](brelTool* tool, brelView* pane) {
            // Input takes the place of the process callback that ToolClassOf supplied; its result
            // is what Call returns as "used" for the menu bar.
            return static_cast<MenuBar_Tool*>(tool)->Input(pane);
        };
        break;
    case Tool::Status:
        c = ToolClassOf<Status_Tool>("Status_Tool", kStatusKeys, kStatusManual);
        break;
    case Tool::Assign:
        c = ToolClassOf<Assign_Tool>("Assign_Tool", kAssignKeys, kAssignManual);
        break;
    case Tool::Custom:
        c = ToolClassOf<Custom_Tool>("Custom_Tool", kCustomKeys, kCustomManual);
        break;
    case Tool::Info:
        c = ToolClassOf<bzInfo_Tool>("bzInfo_Tool", kInfoKeys, kInfoManual);
        break;
    }
    return c;
}

// The box has no Tool value, so its record is built apart from ClassOf, and loops over the slots
// do not reach it. Creating, deleting and running it need their own calls.
ToolClass ReviewToolsInstalled::DialogBoxClass() {
    return ToolClassOf<DlgBox_Tool>("DlgBox_Tool", kNone, kNone);
}

namespace {

// Made by the main loop's first pass, and deleted after the settings at shutdown, besides the box.
constexpr ReviewToolServices::Tool kGlobalTools[] = {
    ReviewToolServices::Tool::Menu, ReviewToolServices::Tool::Status, ReviewToolServices::Tool::Assign,
    ReviewToolServices::Tool::Custom, ReviewToolServices::Tool::Info};

} // namespace

// Slot i receives the record of Tool(i), so the enumeration must stay gapless from 0 and
// kToolCount must match it. No tool is made yet; only the records are filled.
ReviewToolsInstalled::ReviewToolsInstalled() {
    for (int i = 0; i < kToolCount; ++i)
        slots[size_t(i)].kind = ClassOf(Tool(i));
    dialogBox.kind = DialogBoxClass();
}

// Delete accepts an empty slot, so tools already deleted by the shutdown calls do no harm here.
ReviewToolsInstalled::~ReviewToolsInstalled() {
    for (ToolSlot& slot : slots)
        Delete(slot);
    Delete(dialogBox);
}

// Does nothing when the instance exists, so callers may ask on every pass or every opening without
// replacing a tool and losing its state. The IncRef is the slot's own reference, which Delete
// gives back.
void ReviewToolsInstalled::Make(ToolSlot& slot) {
    if (slot.instance || !slot.kind.make) return;
    slot.instance = slot.kind.make();
    if (slot.instance) slot.instance->IncRef();
}

// The slot is emptied before the reference is dropped, so code that runs during the tool's
// destruction finds no instance instead of one half destroyed. If Call or an ObjRef still holds
// the tool, it lives on until that reference goes too.
void ReviewToolsInstalled::Delete(ToolSlot& slot) {
    brelTool* tool = slot.instance;
    slot.instance = nullptr;
    if (tool) tool->DecRef();
}

// An existing tool is not yet an active one: panels keep their instance while closed. A record
// without an isActive callback counts as inactive, so Call never runs its passes.
bool ReviewToolsInstalled::Active(ToolSlot& slot) {
    return slot.instance && slot.kind.isActive && slot.kind.isActive(slot.instance);
}

// Mode 0 runs the input callback and returns its answer; any other mode draws and returns false,
// whatever the drawing did. Tools whose draw pass also gives an answer need their own path, as
// ProcessDialogBox has.
bool ReviewToolsInstalled::Call(ToolSlot& slot, brelView* pane, int32_t mode) {
    if (!Active(slot)) return false;
    // The instance stays while it runs, even when the tool's own command deletes it.
    brelTool* tool = slot.instance;
    // Suppose a command run by process calls DeleteTool: Delete drops the slot's reference and
    // empties the slot, but this one keeps the tool alive until the DecRef below. That is why the
    // local pointer is used from here on and slot.instance is not read again.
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
    // Tools that exist are skipped by Make, so the main loop can call this on each pass; a global
    // tool deleted in between is made again by the next call.
    for (Tool tool : kGlobalTools)
        Make(Slot(tool));
    Make(dialogBox);
}

void ReviewToolsInstalled::CreateViewTools() {
    Make(Slot(Tool::Overview));
    ToolSlot& bar = Slot(Tool::MenuBar);
    // An existing bar keeps the content it was built with; going on would run BuildMenuBarContent
    // on it a second time.
    if (bar.instance) return;
    Make(bar);
    // The menus are read once: script folders and entries added later show after a restart.
    if (auto* made = dynamic_cast<MenuBar_Tool*>(bar.instance)) BuildMenuBarContent(*made);
}

// ---- The menu bar and the overview strip ----

void ReviewToolsInstalled::BindMenuBar(brelView* pane) {
    // Binds only a bar that already exists. Before CreateViewTools, or after DeleteMenuBarTool,
    // this does nothing.
    if (auto* bar = dynamic_cast<MenuBar_Tool*>(Slot(Tool::MenuBar).instance)) bar->Init(pane);
}

// The leading :: in the body picks the free function of the same name. Without it the method would
// call itself without end.
void ReviewToolsInstalled::RunMenuBarCommand(brelView* pane, int32_t kind, int32_t id, int32_t item,
                                             bool rightClick) {
    ::RunMenuBarCommand(pane, kind, id, item, rightClick);
}

namespace {
// Null when the slot is empty or holds another class, so each overview method below is a quiet
// no-op until the tool has been made; none of them makes it.
Overview_Tool* OverviewOf(ToolSlot& slot) {
    return dynamic_cast<Overview_Tool*>(slot.instance);
}
} // namespace

// The track travels as void* and is cast back unchecked, so callers must pass a _TrackM* or null.
// The same holds for the other methods here that take a track.
void ReviewToolsInstalled::OpenOverview(brelView* pane, void* owner, void* track) {
    if (Overview_Tool* overview = OverviewOf(Slot(Tool::Overview)))
        overview->Open(pane, owner, static_cast<_TrackM*>(track));
}

void ReviewToolsInstalled::SetOverviewPlaylist(void* playlist) {
    if (Overview_Tool* overview = OverviewOf(Slot(Tool::Overview))) overview->SetPlaylist(playlist);
}

void ReviewToolsInstalled::SetOverviewRow(int32_t row, int32_t clip, int32_t version) {
    Overview_Tool* overview = OverviewOf(Slot(Tool::Overview));
    if (!overview) return;
    // Both hot fields are stored before SetRow, so that the row change already finds the new clip
    // and version.
    overview->hotClip = clip;
    overview->hotVersion = version;
    overview->SetRow(row);
}

// Opens the strip and selects in one step. The version serves as the row and the hot version is
// cleared: clip 2 with version 3 gives hotClip 2, hotVersion -1 and SetRow(3). Open comes first,
// so the selection is applied to the newly opened track.
void ReviewToolsInstalled::BindOverview(brelView* pane, void* sub, void* track, int32_t clip,
                                        int32_t version) {
    Overview_Tool* overview = OverviewOf(Slot(Tool::Overview));
    if (!overview) return;
    overview->Open(pane, sub, static_cast<_TrackM*>(track));
    overview->hotClip = clip;
    overview->hotVersion = -1;
    overview->SetRow(version);
}

void ReviewToolsInstalled::MarkOverviewDirty() {
    if (Overview_Tool* overview = OverviewOf(Slot(Tool::Overview))) overview->MarkDirty();
}

void ReviewToolsInstalled::DeleteMenuBarTool() {
    Delete(Slot(Tool::MenuBar));
}

// Covers the tools of kGlobalTools and the box. The others, such as the render, proxy, paint and
// overview tools, keep their instances until DeleteTool or the destructor.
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

// Closing keeps the instance in its slot, so the next opening reuses it; DeleteTool is what
// releases it. A tool that is not active is left alone, so its close callback does not run twice.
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

// Asks the tool's own binding and not its active state, so the answer for an open panel is true
// only on the pane it belongs to.
bool ReviewToolsInstalled::ToolBoundTo(Tool tool, brelView* pane) {
    ToolSlot& slot = Slot(tool);
    return slot.instance && slot.kind.boundTo && slot.kind.boundTo(slot.instance, pane);
}

// ---- The render and proxy panels ----

void ReviewToolsInstalled::InitRenderTool(View_Cut* cutView, PlxProject* project, void* node) {
    ToolSlot& slot = Slot(Tool::Render);
    Make(slot);
    // The cast is unchecked and relies on the slot being filled by the maker that ClassOf set for
    // Tool::Render. Init runs on every call, so a reused panel moves to the new project and source
    // node.
    if (auto* panel = static_cast<Render_Tool*>(slot.instance)) panel->Init(cutView, project, node);
}

void ReviewToolsInstalled::OpenProxyTool(PlxProject* project, RenderLib* library) {
    ToolSlot& slot = Slot(Tool::Proxy);
    Make(slot);
    auto* panel = static_cast<Proxy_Tool*>(slot.instance);
    if (!panel) return;
    // Without a library the panel still opens, with a null render system passed to both Open and
    // Init.
    RenderSystem* system = library ? library->GetRenderSystem() : nullptr;
    panel->Open(system);
    panel->Init(project, library, system);
}

// ---- The farm panel ----

bool ReviewToolsInstalled::OpenFarmTool(brelView* over) {
    ToolSlot& slot = Slot(Tool::Farm);
    Make(slot);
    // Make can leave the slot empty, so the instance is tested again here. False tells the caller
    // that no farm panel was opened.
    if (!slot.instance || !farm.open) return false;
    return farm.open(slot.instance, over);
}

void ReviewToolsInstalled::RefreshFarmTool() {
    ToolSlot& slot = Slot(Tool::Farm);
    if (slot.instance && farm.refresh) farm.refresh(slot.instance);
}

void ReviewToolsInstalled::MarkFarmToolStandalone() {
    ToolSlot& slot = Slot(Tool::Farm);
    if (slot.instance && farm.markStandalone) farm.markStandalone(slot.instance);
}

bool ReviewToolsInstalled::IsCompFarming(const char* compFile) {
    ToolSlot& slot = Slot(Tool::Farm);
    return slot.instance && farm.isCompFarming && farm.isCompFarming(slot.instance, compFile);
}

bool ReviewToolsInstalled::IsCompRunning(const char* compFile) {
    ToolSlot& slot = Slot(Tool::Farm);
    return slot.instance && farm.isCompRunning && farm.isCompRunning(slot.instance, compFile);
}

// The condition covers both tests before the ?, so 0 comes back when there is no farm tool or no
// callback as well as for a comp at 0 percent. Use IsCompFarming to tell these apart.
int32_t ReviewToolsInstalled::CompFarmPercent(const char* compFile) {
    ToolSlot& slot = Slot(Tool::Farm);
    return slot.instance && farm.compFarmPercent ? farm.compFarmPercent(slot.instance, compFile) : 0;
}

// Unlike the queries above, submitting needs no farm tool instance, only the callback; EditComp
// works the same way.
bool ReviewToolsInstalled::SubmitCompsToFarm(View_Cut* cutView, void* item, int32_t slot, int32_t clip,
                                             int32_t version) {
    return farm.submitComps && farm.submitComps(cutView, item, clip, version);
}

void ReviewToolsInstalled::EditComp(void* card) {
    if (farm.editComp) farm.editComp(card);
}

ReviewToolServices::MenuChoice ReviewToolsInstalled::MenuInput(brelView* pane) {
    MenuChoice choice;
    ToolSlot& slot = Slot(Tool::Menu);
    auto* menu = static_cast<Menu_Tool*>(slot.instance);
    // The choice returned here is still at its defaults, which is how a caller sees that the menu
    // is not open on its pane.
    if (!menu || !ToolBoundTo(Tool::Menu, pane)) return choice;
    // The menu stays while its pane acts on the choice, even when the command deletes it.
    orvel::ObjRef hold(menu);
    menu->CopyContentRect(pane);
    const Menu_Tool::Result result = menu->Input(pane);
    choice.consumed = result.consumed;
    choice.item = result.item;
    choice.level = result.level;
    // Kind, id and rightClick are read after Input, when its command may already have emptied the
    // slot. The pointer is still valid because of the hold above.
    choice.kind = menu->kind;
    choice.id = menu->id;
    choice.rightClick = menu->rightClick;
    return choice;
}

namespace {
// The texts of a level as the popup menu takes them.
std::vector<const char*> MenuTexts(const std::vector<std::string>& items) {
    // The pointers refer to the characters of the caller's strings, so the result is usable only
    // while that vector lives and stays unchanged. Temporary strings must not be passed in.
    std::vector<const char*> texts;
    for (const std::string& item : items)
        texts.push_back(item.c_str());
    return texts;
}
} // namespace

void ReviewToolsInstalled::OpenMenu(int32_t kind, int32_t id, brelView* pane,
                                    const std::vector<std::string>& items,
                                    const std::vector<std::vector<std::string>>& submenus) {
    ToolSlot& slot = Slot(Tool::Menu);
    Make(slot);
    auto* menu = static_cast<Menu_Tool*>(slot.instance);
    if (!menu || !pane) return;
    const std::vector<const char*> top = MenuTexts(items);
    // The top list has to be opened before its submenus are added. Each submenu then takes its
    // index as level number, so submenus[0] is set as level 0 and submenus[2] as level 2.
    menu->Open(pane, kind, id, top.data(), nullptr, int32_t(top.size()), nullptr);
    for (size_t n = 0; n < submenus.size(); ++n) {
        const std::vector<const char*> texts = MenuTexts(submenus[n]);
        menu->SetLevel(int32_t(n), texts.data(), nullptr, int32_t(texts.size()), nullptr);
    }
}

bool ReviewToolsInstalled::MenuOpenOn(brelView* pane) {
    return ToolBoundTo(Tool::Menu, pane);
}

void ReviewToolsInstalled::DrawMenu(brelView* pane) {
    // Checks the binding first, since ProcessTool alone would draw the menu over whichever pane
    // asked, not just its own.
    if (ToolBoundTo(Tool::Menu, pane)) ProcessTool(Tool::Menu, pane, 1);
}

bool ReviewToolsInstalled::OpenAudioPanel(brelView* pane, void* loader) {
    ToolSlot& slot = Slot(Tool::Audio);
    Make(slot);
    auto* panel = static_cast<Audio_Tool*>(slot.instance);
    // A null loader is refused after Make, so the tool may exist afterwards without having been
    // opened.
    if (!panel || !loader) return false;
    panel->Init(pane, static_cast<_Loader*>(loader));
    return true;
}

// ---- The mini-icon popups ----

namespace {
// Only some slots hold popups. For a Tool value of another class the cast gives null, and the
// popup methods then do nothing or answer false.
MiconPopup_Tool* PopupOf(ToolSlot& slot) {
    return dynamic_cast<MiconPopup_Tool*>(slot.instance);
}
} // namespace

bool ReviewToolsInstalled::PopupTargets(Tool popup, void* item, void* track, int32_t clip, int32_t version) {
    MiconPopup_Tool* tool = PopupOf(Slot(popup));
    return tool && tool->IsTarget(item, track, clip, version);
}

void ReviewToolsInstalled::ClosePopupIfRequested(Tool popup) {
    MiconPopup_Tool* tool = PopupOf(Slot(popup));
    // The popup only flags its wish to close; it is carried out here, at a moment the caller
    // picks, and not in the middle of the popup's own pass.
    if (tool && tool->CloseRequested()) tool->Close();
}

void ReviewToolsInstalled::OpenPopup(Tool popup, PlxProject* project, brelView* view, void* owner,
                                     void* track, int32_t clip, int32_t version, PopupCell cell, void* card) {
    // Opening makes the tool when needed, whereas PopupTargets and ClosePopupIfRequested work only
    // with one that exists.
    Make(Slot(popup));
    MiconPopup_Tool* tool = PopupOf(Slot(popup));
    if (!tool) return;
    tool->Open(project, view, owner, static_cast<_TrackM*>(track), clip, version,
               RectI{cell.left, cell.top, cell.right, cell.bottom}, static_cast<Thumb_Item*>(card));
}

void ReviewToolsInstalled::OpenPopupDialog(Tool popup, PlxProject* project, brelView* view, void* owner,
                                           void* track, int32_t clip, int32_t version) {
    Make(Slot(popup));
    MiconPopup_Tool* tool = PopupOf(Slot(popup));
    if (tool) tool->OpenDialog(project, view, owner, static_cast<_TrackM*>(track), clip, version);
}

// ---- Annotation painting ----

namespace {
// The render library that draws an item's annotations: its project's, else the active project's.
RenderLib* AnnotationLibrary(void* item) {
    // A null item skips the lookup and goes straight to the active project, which is what
    // OpenPaintTool relies on. With no project at all the result is null, and it is handed on to
    // the paint tool as it is.
    PlxProject* project = item ? Projects().FindProjectOfItem(item) : nullptr;
    if (!project) project = Projects().ActiveProject();
    return project ? project->RenderEngine : nullptr;
}
} // namespace

void ReviewToolsInstalled::OpenPaintTool(View_Player* player, void* viewer, int64_t mediaFrame) {
    // Does not make the tool: the caller must have used CreateTool for Tool::Paint first, or
    // nothing opens.
    auto* paint = dynamic_cast<Paint_Tool*>(Slot(Tool::Paint).instance);
    if (!paint || !player) return;
    paint->CopyContentRect(player);
    paint->Init(player, AnnotationLibrary(nullptr), static_cast<layoutViewer*>(viewer), int32_t(mediaFrame));
}

void ReviewToolsInstalled::DrawAnnotation(brelView* view, void* item, int32_t mediaFrame,
                                          const float rectangle[4]) {
    auto* paint = dynamic_cast<Paint_Tool*>(Slot(Tool::Paint).instance);
    if (!paint) return;
    // This bypasses Call, so it takes its own reference for the drawing. It also skips the active
    // test: annotations are drawn while the paint panel is closed, as long as the tool exists.
    orvel::ObjRef hold(paint);
    paint->DrawOverlay(view, AnnotationLibrary(item), item, nullptr, mediaFrame, rectangle);
}

// ---- The in-view message box ----

namespace {

// Where a box goes when its caller names no pane: failures over the cut view when it is shown,
// else the player; warnings about a project over the player when it is shown, else the cut view;
// the compositor's wait always over the cut view.
brelView* DialogBoxPane(int32_t kind) {
    // Null before the application exists; the box is then shown with no pane at all.
    if (!ThePlx) return nullptr;
    PaneView* cut = ThePlx->cutView;
    PaneView* player = ThePlx->playerView;
    if (kind == 1) return cut;
    // For kind 4 with the cut view hidden, the answer is the player even if that is hidden too;
    // only the preferred pane is tested.
    if (kind == 4 || kind == 5 || kind == 8) return App_Plx::IsShown(cut) ? cut : player;
    return App_Plx::IsShown(player) ? player : cut;
}

DlgBox_Tool* DialogBoxOf(ToolSlot& slot) {
    return dynamic_cast<DlgBox_Tool*>(slot.instance);
}

} // namespace

void ReviewToolsInstalled::ShowDialogBox(int32_t kind, brelView* over, PlxProject* project,
                                         const char* text) {
    Make(dialogBox);
    DlgBox_Tool* box = DialogBoxOf(dialogBox);
    if (!box) return;
    // Show comes before the setters in all three box methods, so the details below belong to the
    // box just opened. Kinds 5 and 7 carry data that this signature lacks and have methods of
    // their own.
    box->Show(over ? over : DialogBoxPane(kind), kind);
    switch (kind) {
    case 3:
        box->SetProject(project);
        break;
    case 4:
    case 8:
        box->SetMessage(text);
        break;
    case 6:
        box->SetTargetProject(project);
        break;
    default:
        break;
    }
}

void ReviewToolsInstalled::ShowVersionBox(brelView* over, const char* version, const char* fileName) {
    Make(dialogBox);
    DlgBox_Tool* box = DialogBoxOf(dialogBox);
    if (!box) return;
    box->Show(over ? over : DialogBoxPane(5), 5);
    box->SetVersionInfo(version, fileName);
}

void ReviewToolsInstalled::ShowReloadBox(brelView* over, std::shared_ptr<ReloadRequest> request) {
    Make(dialogBox);
    DlgBox_Tool* box = DialogBoxOf(dialogBox);
    if (!box) return;
    box->Show(over ? over : DialogBoxPane(7), 7);
    // The shared request is moved into the box, so the box holds a share of it after the caller
    // has let go.
    box->SetReload(std::move(request));
}

bool ReviewToolsInstalled::DialogBoxShowing() {
    return Active(dialogBox);
}

bool ReviewToolsInstalled::ProcessDialogBox(brelView* pane, int32_t mode) {
    // The box answers in both passes: its action and Cancel close it while it draws.
    auto* box = dynamic_cast<DlgBox_Tool*>(dialogBox.instance);
    // For an inactive box, Call returns false without running anything. Past this point the box is
    // run directly, because Call would throw away the answer of the draw pass.
    if (!box || !Active(dialogBox)) return Call(dialogBox, pane, mode);
    orvel::ObjRef hold(box);
    box->CopyContentRect(pane);
    return box->Process(pane, mode);
}

void ReviewToolsInstalled::DeleteDialogBox() {
    Delete(dialogBox);
}

// ---- Drawing over the panes ----

bool ReviewToolsInstalled::IsAnimating() {
    // Items carried by the pointer count even when no tool has been made. The slots are then asked
    // through their animating callback without an active test, so a tool that works on while
    // closed keeps the main loop passing.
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
    // The engine reported by the pane wins; its engine member is the fallback when there is none.
    Engine2D* engine = pane->GetEngine() ? pane->GetEngine() : pane->engine;
    // The viewport gives position and size while RectI takes edges: x 10 with width 200 becomes
    // left 10, right 210.
    MouseInfo::Draw(view, engine, PointI{x, y},
                    RectI{window.x, window.y, window.x + window.width, window.y + window.height},
                    RectI{content.x, content.y, content.x + content.width, content.y + content.height});
}

void ReviewToolsInstalled::BeginHints(brelView* pane, int32_t context) {
    MouseInfo::Begin(pane);
    // ContextHelp later opens the page of this context, so every pane that begins hints must pass
    // its own, or help shows the page of the pane before.
    MouseInfo::helpContext = context;
}

void ReviewToolsInstalled::AddHint(const char* text) {
    MouseInfo::AddLine(text);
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

// Made on first use, so static initialisers in any file may call it without depending on the order
// in which files are initialised.
ReviewToolsInstalled& InstalledReviewTools() {
    // Never destroyed: the services stay installed until the process ends, and the application
    // deletes the instances at its shutdown.
    static auto* services = new ReviewToolsInstalled;
    return *services;
}

namespace {
// The render queue's burn-in of annotations goes through the paint tool, which stands up here:
// the first render that needs it makes it.
class ToolsRenderHost : public DocumentRenderHost {
public:
    void LoadBurnIn(RenderLib* library, DrawContext*, void* item, int32_t mediaFrame) override {
        InstalledReviewTools().CreateTool(ReviewToolServices::Tool::Paint);
        // The tool is made just above but fetched again and tested, since making it can fail. The
        // DrawContext argument goes unused in both methods; the drawing uses CurrentEngine.
        if (Paint_Tool* paint = ThePaintTool()) paint->LoadBurnIn(library, CurrentEngine, item, mediaFrame);
    }
    void DrawBurnIn(RenderLib* library, DrawContext*, void* item, int32_t x, int32_t y, int32_t width,
                    int32_t height) override {
        // Does not make the tool, so LoadBurnIn must have run first; otherwise the frame gets no
        // annotations.
        if (Paint_Tool* paint = ThePaintTool())
            paint->DrawBurnIn(library, CurrentEngine, item, x, y, width, height);
    }
};
// Defined ahead of plxReviewToolsInstalled, whose initialiser passes its address on. It has static
// lifetime because the queue keeps calling it after that.
ToolsRenderHost s_ToolsRenderHost;

// The drawing reads the cut view's carried list.
class CarriedListSource : public CarriedItemsSource {
public:
    int32_t Count() override { return MouseItems::Count(); }
    bool Get(int32_t index, CarriedItemView& out) override {
        const CarriedItem* record = MouseItems::Get(index);
        // An index without a record returns false and leaves out untouched, so the caller must
        // check the result before reading it.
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
    (SetReviewToolServices(&InstalledReviewTools()), SetCarriedItemsSource(&s_CarriedList),
     SetRenderQueueHost(&s_ToolsRenderHost), 1);

namespace {
// The farm panel's entries while the farm link has not filled them (the program lists them on
// request).
std::vector<std::string> FarmToolEntriesOnDefault() {
    // Looks at the callbacks when the list is asked for, not at start-up, so those filled in by
    // then are judged by their current value. A callback added to the farm entries needs a line
    // here, or it will not be listed.
    return HooksOnDefault(
        "FarmToolEntries",
        {
            PLX_DEFAULT_HOOK("open", InstalledReviewTools().farm.open),
            PLX_DEFAULT_HOOK("refresh", InstalledReviewTools().farm.refresh),
            PLX_DEFAULT_HOOK("markStandalone", InstalledReviewTools().farm.markStandalone),
            PLX_DEFAULT_HOOK("isCompFarming", InstalledReviewTools().farm.isCompFarming),
            PLX_DEFAULT_HOOK("isCompRunning", InstalledReviewTools().farm.isCompRunning),
            PLX_DEFAULT_HOOK("compFarmPercent", InstalledReviewTools().farm.compFarmPercent),
            PLX_DEFAULT_HOOK("submitComps", InstalledReviewTools().farm.submitComps),
            PLX_DEFAULT_HOOK("editComp", InstalledReviewTools().farm.editComp),
        });
}
// The comma expression runs the registration during static initialisation; the constant exists
// only to give that call a place. Just the function is registered here, and it runs later on
// request.
const bool s_FarmEntriesListed = (RegisterDefaultMembers(&FarmToolEntriesOnDefault), true);
} // namespace
