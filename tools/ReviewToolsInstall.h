#pragma once
// The review tools' services as this library installs them when a program links it: one instance
// slot per tool class, each with the class's operations (tools have no virtual operations), its
// maker, its keyboard-help page and its manual page. A slot with no instance is skipped by every
// caller; a class whose code has not come yet has no maker and its slot stays empty.
//
// Threads: main thread only.
#include "views/cut/CutViewInstall.h"

#include <array>
#include <cstdint>
#include <type_traits>

class brelTool;
class brelView;

// The keyboard-help pages and manual pages of the tools (-1: none). The manual page is an index of
// the context-help table (ContextHelp.h); the info popup's 30 lies outside it on purpose and opens
// the manual's title page.
namespace tool_pages {
constexpr int32_t kNone = -1;
constexpr int32_t kRenderKeys = 9, kRenderManual = 17;
constexpr int32_t kProxyManual = 18;
constexpr int32_t kFarmKeys = 7, kFarmManual = 19;
constexpr int32_t kPaintKeys = 13, kPaintManual = 20;
constexpr int32_t kAudioKeys = 12, kAudioManual = 24;
constexpr int32_t kStatusKeys = 16, kStatusManual = 27;
constexpr int32_t kAssignKeys = 17, kAssignManual = 28;
constexpr int32_t kCustomKeys = 18, kCustomManual = 27;
constexpr int32_t kInfoKeys = 19, kInfoManual = 30;
constexpr int32_t kLayoutKeys = 14, kLayoutManual = 23;
// The panes' own pages.
constexpr int32_t kPlayerKeys = 2, kCutKeys = 3, kCutVersionsKeys = 4;
constexpr int32_t kPlayerManual = 9;
} // namespace tool_pages

// How the services reach one tool class. The operations take the class's instance; a null
// operation does nothing (answers false).
struct ToolClass {
    const char* name = "";
    int32_t keyHelpContext = tool_pages::kNone;
    int32_t manualPage = tool_pages::kNone;
    // Makes a fresh instance (one reference, for the slot); null: made elsewhere or not built.
    brelTool* (*make)() = nullptr;
    // The class's "active" test (open, shown, painting, popup open).
    bool (*isActive)(brelTool*) = nullptr;
    // Process (tool, pane, 0): true when the input was used.
    bool (*process)(brelTool*, brelView*) = nullptr;
    // Draw (tool, pane): the key-help page, then Process (tool, pane, 1).
    void (*draw)(brelTool*, brelView*) = nullptr;
    // Close (or the class's clear): inactive, what it holds released; the instance stays.
    void (*close)(brelTool*) = nullptr;
    // The menu bar and the popup menu answer only the pane they are bound to.
    bool (*boundTo)(brelTool*, brelView*) = nullptr;
    // The tool needs passes of the main loop while nothing else happens (painting, a busy proxy
    // run).
    bool (*animating)(brelTool*) = nullptr;
};

// A tool class's operations from its own member functions: IsActive, Process (mode 0), Draw and
// Close (and BoundTo when it has one); its maker when it can be made without arguments. Used by
// the classes as they come and by the tests' stand-in.
template <class T> ToolClass ToolClassOf(const char* name, int32_t keyHelpContext, int32_t manualPage) {
    ToolClass c;
    c.name = name;
    c.keyHelpContext = keyHelpContext;
    c.manualPage = manualPage;
    if constexpr (std::is_default_constructible_v<T>) c.make = []() -> brelTool* { return new T(); };
    c.isActive = [](brelTool* tool) { return static_cast<T*>(tool)->IsActive(); };
    c.process = [](brelTool* tool, brelView* pane) { return bool(static_cast<T*>(tool)->Process(pane, 0)); };
    c.draw = [](brelTool* tool, brelView* pane) { static_cast<T*>(tool)->Draw(pane); };
    c.close = [](brelTool* tool) { static_cast<T*>(tool)->Close(); };
    if constexpr (requires(T * t, brelView * v) { t->BoundTo(v); })
        c.boundTo = [](brelTool* tool, brelView* pane) { return static_cast<T*>(tool)->BoundTo(pane); };
    return c;
}

// What the farm panel's library gives the services beyond the common operations (null: nothing,
// false, 0).
struct FarmToolEntries {
    bool (*open)(brelTool*, brelView*) = nullptr;
    void (*refresh)(brelTool*) = nullptr;
    void (*markStandalone)(brelTool*) = nullptr;
    bool (*isCompFarming)(brelTool*, const char*) = nullptr;
    bool (*isCompRunning)(brelTool*, const char*) = nullptr;
    int32_t (*compFarmPercent)(brelTool*, const char*) = nullptr;
    // The farm submission of a comp item and opening a comp card in the compositing application;
    // neither needs the panel.
    bool (*submitComps)(View_Cut*, void* item, int32_t clip, int32_t version) = nullptr;
    void (*editComp)(void* card) = nullptr;
};

// One global instance and its class.
struct ToolSlot {
    ToolClass kind;
    brelTool* instance = nullptr; // one reference; null: missing
};

class ReviewToolsInstalled : public CutViewToolServices {
public:
    using Tool = ReviewToolServices::Tool;
    static constexpr int kToolCount = int(Tool::Info) + 1;

    ReviewToolsInstalled();
    ~ReviewToolsInstalled() override;

    // ---- The global instances ----
    void CreateGlobalTools() override;
    void CreateViewTools() override;
    void DeleteMenuBarTool() override;
    void DeleteGlobalTools() override;
    bool ToolActive(Tool tool) override;
    bool ToolExists(Tool tool) override;
    void CreateTool(Tool tool) override;
    void CloseTool(Tool tool) override;
    void DeleteTool(Tool tool) override;
    bool ProcessTool(Tool tool, brelView* pane, int32_t mode) override;
    bool ToolBoundTo(Tool tool, brelView* pane) override;
    MenuChoice MenuInput(brelView* pane) override;
    void OpenMenu(int32_t kind, int32_t id, brelView* pane, const std::vector<std::string>& items,
                  const std::vector<std::vector<std::string>>& submenus) override;
    bool MenuOpenOn(brelView* pane) override;
    void DrawMenu(brelView* pane) override;
    bool OpenAudioPanel(brelView* pane, void* loader) override;
    // The menu bar: bound to the pane; the commands of its menus' choices.
    void BindMenuBar(brelView* pane) override;
    void RunMenuBarCommand(brelView* pane, int32_t kind, int32_t id, int32_t item, bool rightClick) override;
    // The overview strip: opened on the cut view, its playlist and row (with the hovered clip and
    // version), bound to the player's track with the clip under the play head, marked for a new
    // cell image.
    void OpenOverview(brelView* pane, void* owner, void* track) override;
    void SetOverviewPlaylist(void* playlist) override;
    void SetOverviewRow(int32_t row, int32_t clip, int32_t version) override;
    void BindOverview(brelView* pane, void* sub, void* track, int32_t clip, int32_t version) override;
    void MarkOverviewDirty() override;
    // The render panel over the cut view for the project and source node; the proxy panel for the
    // project and render library. Each is made on first use.
    void InitRenderTool(View_Cut* cutView, PlxProject* project, void* node) override;
    void OpenProxyTool(PlxProject* project, RenderLib* library) override;

    // ---- The mini-icon popups (Status, Assign, Custom, Info) ----
    bool PopupTargets(Tool popup, void* item, void* track, int32_t clip, int32_t version) override;
    void ClosePopupIfRequested(Tool popup) override;
    void OpenPopup(Tool popup, PlxProject* project, brelView* view, void* owner, void* track, int32_t clip,
                   int32_t version, PopupCell cell, void* card) override;
    void OpenPopupDialog(Tool popup, PlxProject* project, brelView* view, void* owner, void* track,
                         int32_t clip, int32_t version) override;
    // The paint tool: opened on the player for a viewer and media frame; its overlay over a
    // viewer's image.
    void OpenPaintTool(View_Player* player, void* viewer, int64_t mediaFrame) override;
    void DrawAnnotation(brelView* view, void* item, int32_t mediaFrame, const float rectangle[4]) override;

    // ---- The in-view message box ----
    void ShowDialogBox(int32_t kind, brelView* over, PlxProject* project, const char* text) override;
    void ShowVersionBox(brelView* over, const char* version, const char* fileName) override;
    void ShowReloadBox(brelView* over, std::shared_ptr<ReloadRequest> request) override;
    bool DialogBoxShowing() override;
    bool ProcessDialogBox(brelView* pane, int32_t mode) override;
    void DeleteDialogBox() override;

    // ---- Drawing over the panes ----
    bool IsAnimating() override;
    void DrawHintBox(brelView* view, int32_t x, int32_t y) override;
    // The hint box's lines and manual page (the toolkit's MouseInfo).
    void BeginHints(brelView* pane, int32_t context) override;
    void AddHint(const char* text) override;
    void DrawKeyHelp(brelView* view, int32_t context) override;
    void DrawCacheStats(brelView* view) override;
    void DrawMouseItems(brelView* pane, int32_t arrangement, float cellWidth, bool small) override;
    void ContextHelp() override;

    // ---- The farm panel (its slot is Tool::Farm) ----
    // Made when missing, then opened over the view.
    bool OpenFarmTool(brelView* over) override;
    void RefreshFarmTool() override;
    void MarkFarmToolStandalone() override;
    bool IsCompFarming(const char* compFile) override;
    bool IsCompRunning(const char* compFile) override;
    int32_t CompFarmPercent(const char* compFile) override;
    bool SubmitCompsToFarm(View_Cut* cutView, void* item, int32_t slot, int32_t clip,
                           int32_t version) override;
    void EditComp(void* card) override;
    FarmToolEntries farm;

    ToolSlot& Slot(Tool tool) { return slots[size_t(tool)]; }
    // The operations each slot is made with.
    static ToolClass ClassOf(Tool tool);
    static ToolClass DialogBoxClass();
    ToolSlot& DialogBoxSlot() { return dialogBox; }

private:
    // Makes the instance when the class has a maker and none exists.
    static void Make(ToolSlot& slot);
    static void Delete(ToolSlot& slot);
    static bool Active(ToolSlot& slot);
    // Copies the pane's content rectangle in, then mode 0 processes and mode 1 draws.
    static bool Call(ToolSlot& slot, brelView* pane, int32_t mode);

    std::array<ToolSlot, kToolCount> slots;
    ToolSlot dialogBox;
};

// The services this library installs (the ones ReviewTools() answers once it is linked).
ReviewToolsInstalled& InstalledReviewTools();
