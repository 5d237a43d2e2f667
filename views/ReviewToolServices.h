#pragma once
// What the main loop asks of the review tools each pass: the global tools made on first use, the
// dialog box's shown state (which holds back the render step), what animates, and the drawing over
// a pane's view (overlays, the hint box, the key-help page, the frame-cache statistics). The
// review-tools library fills this interface; until then the do-nothing services draw nothing and
// report nothing, and tests install recording fakes.
//
// Threads: main thread only.
#include "orvel/base/ObjRef.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PlxProject;
class RenderLib;
class View_Cut;
class View_Player;
class brelView;

class ReviewToolServices {
public:
    virtual ~ReviewToolServices() = default;
    // Makes each global tool that does not exist yet (menu, dialog box, status, assign, custom,
    // info).
    virtual void CreateGlobalTools() {}
    // Opening the user interface: the global overview tool and menu-bar tool, each made when it
    // does not exist, and the menu bar's menus.
    virtual void CreateViewTools() {}
    // Shutdown: the menu-bar tool goes after the class exit hooks; the global tools (status,
    // assign, custom, info, menu, dialog box) after the settings.
    virtual void DeleteMenuBarTool() {}
    virtual void DeleteGlobalTools() {}
    // The global dialog box is showing a box.
    virtual bool DialogBoxShowing() { return false; }
    // Shows one of the dialog box's messages over a pane for a project: kind 3 asks for the
    // project to be saved, kind 4 reports a failure to write output with the text, kind 5 is the
    // project-version notice with the text, kind 8 an error reported to the user (the text alone).
    virtual void ShowDialogBox(int32_t kind, brelView* over, PlxProject* project, const char* text) {}
    // Kind 5, a project file of a newer version than this program reads: its version and the
    // file's name. Without the box, the first line goes to ShowDialogBox.
    virtual void ShowVersionBox(brelView* over, const char* version, const char* fileName);
    // While the box shows it takes the input of whichever pane has it (mode 0; true when it was
    // used) and draws over every pane last (mode 1), laid out in that pane's content rectangle.
    virtual bool ProcessDialogBox(brelView* pane, int32_t mode) { return false; }
    // The paint tool is active in the focused main window, items are carried by the pointer, or
    // the proxy tool is busy.
    virtual bool IsAnimating() { return false; }
    // Drawing over a view that just drew into its pane: every overlay that accepts the view, the
    // hint box at (x, y) relative to the view's first viewport, the key-help page of a context and
    // the frame-cache statistics.
    virtual void DrawOverlays(brelView* view) {}
    virtual void DrawHintBox(brelView* view, int32_t x, int32_t y) {}
    virtual void DrawKeyHelp(brelView* view, int32_t context) {}
    virtual void DrawCacheStats(brelView* view) {}
    // The paint tool draws its annotation of the media item's frame over a viewer of the view
    // (the viewer's picture rectangle in window points: left, top, right, bottom).
    virtual void DrawAnnotation(brelView* view, void* item, int32_t mediaFrame, const float rectangle[4]) {}

    // ---- The tool windows that the application's view and tool commands open and close ----
    // The process-wide tools of the review, render-queue and farm code, each made on first use
    // and with an active flag of its own: the in-view popup menu, the overview, the four
    // mini-icon popups, and the render, farm, proxy, paint, audio and menu-bar tools.
    enum class Tool {
        Render,
        Farm,
        Proxy,
        Paint,
        Menu,
        Overview,
        Audio,
        MenuBar,
        Status,
        Assign,
        Custom,
        Info
    };
    // The tool exists and its active flag is set.
    virtual bool ToolActive(Tool tool) { return false; }
    virtual bool ToolExists(Tool tool) { return false; }
    // Makes the tool when it does not exist.
    virtual void CreateTool(Tool tool) {}
    // A pane calls one of its tools: the pane's content rectangle is copied into the tool, then
    // mode 0 gives it the pane's input (true when the tool used it) and mode 1 draws it. Nothing
    // (false) when the tool does not exist or is not active.
    virtual bool ProcessTool(Tool tool, brelView* pane, int32_t mode) { return false; }
    // The menu bar is bound to the pane and active; the popup menu is open on it.
    virtual bool ToolBoundTo(Tool tool, brelView* pane) { return false; }
    // The popup menu's input pass for the pane it is open on: consumed, the chosen item (-1:
    // none) and its level (N + 1 when hovering opened submenu N), the menu's kind and id as its
    // opener gave them, and whether the pass saw a right click. Nothing when the menu is not open
    // on the pane.
    struct MenuChoice {
        bool consumed = false;
        int32_t item = -1;
        int32_t level = 0;
        int32_t kind = 0;
        int32_t id = 0;
        bool rightClick = false;
    };
    virtual MenuChoice MenuInput(brelView* pane) { return {}; }
    // The cut view's popup-menu choice: the menu's kind and id, the chosen item and whether the
    // pass saw a right click (the menu bar's commands run it).
    virtual void RunMenuBarCommand(brelView* pane, int32_t kind, int32_t id, int32_t item, bool rightClick) {}
    // The overview strip over the cut view: opened on the pane with the sub item and the track
    // (every draw pass), given the playlist whose play path is being picked, or shown at a row
    // with the hovered clip and version marked (-1: none).
    virtual void OpenOverview(brelView* pane, void* owner, void* track) {}
    virtual void SetOverviewPlaylist(void* playlist) {}
    virtual void SetOverviewRow(int32_t row, int32_t clip, int32_t version) {}
    // Opens the audio-comments panel over the pane for a media item's loader node, making the
    // panel on first use; false when it could not be opened.
    virtual bool OpenAudioPanel(brelView* pane, void* loader) { return false; }
    // Closes the tool when it is active.
    virtual void CloseTool(Tool tool) {}
    // Deletes the tool and forgets it (nothing when it does not exist).
    virtual void DeleteTool(Tool tool) {}
    // The dialog-box tool: deletes it and forgets it.
    virtual void DeleteDialogBox() {}
    // The render tool for the cut view's selection: the active project and the node of the first
    // selected slot.
    virtual void InitRenderTool(View_Cut* cutView, PlxProject* project, void* node) {}
    // Opens the proxy tool for the project and the render library.
    virtual void OpenProxyTool(PlxProject* project, RenderLib* library) {}
    // Opens the paint tool on the player view for that viewer and media frame.
    virtual void OpenPaintTool(View_Player* player, void* viewer, int64_t mediaFrame) {}
    // The overview grid bound to the pane, the sub and the track, with its current clip and that
    // clip's shown version.
    virtual void BindOverview(brelView* pane, void* sub, void* track, int32_t clip, int32_t version) {}
    // The items carried by the pointer: drop them all; add one with its dropped mark set; drop
    // one media item (its thumbnail render is released) when it is carried; mark the carried
    // items as taken up as a batch.
    virtual void ClearMouseItems() {}
    // Drops every carried item and frees at once what dropped records still hold (their items
    // and the thumbnail pictures those borrow): the application's shutdown, while the render
    // libraries stand.
    virtual void FreeMouseItems() {}
    virtual void AddMouseItem(void* item) {}
    virtual void RemoveMouseItem(void* item) {}
    virtual void MarkMouseBatch() {}
    // Draws the carried items under the pointer of the pane: arrangement 0 at their own offsets,
    // 1 side by side, 2 stacked downwards; cellWidth the world width of a grid cell (0: the
    // card's own 192 x 144 pixels); small draws the cards at a fifth of their size.
    virtual void DrawMouseItems(brelView* pane, int32_t arrangement, float cellWidth, bool small) {}
    // The dialog box's kind 7 over a pane: "You will lose your changes if you continue." with
    // "Cancel" and "Continue". The box keeps the request while it shows (the request holds a
    // counted reference to the project); "Continue" calls its continueWith once with it.
    struct ReloadRequest {
        orvel::ObjRef project;
        bool lock = false;
        bool readOnly = false;
        std::function<void(const ReloadRequest&)> continueWith;
    };
    virtual void ShowReloadBox(brelView* over, std::shared_ptr<ReloadRequest> request) {}
    // The farm manager panel: made once (its client thread starts with it) and opened over the
    // view; true when it opened. The comps of the item at its cut-view slot, clip and version
    // that have frames left to render go to the farm's submission program; true when sent.
    virtual bool OpenFarmTool(brelView* over) { return false; }
    // The cut view's every pass, open or not: the farm panel polls the farm and takes over
    // complete lists. Farm-manager mode: the panel can no longer be closed.
    virtual void RefreshFarmTool() {}
    virtual void MarkFarmToolStandalone() {}
    // The farm state of a comp file as the farm panel last read it (false and 0 without a panel):
    // a job of the name is not completed; one is active; the percent of the first active one.
    virtual bool IsCompFarming(const char* compFile) { return false; }
    virtual bool IsCompRunning(const char* compFile) { return false; }
    virtual int32_t CompFarmPercent(const char* compFile) { return 0; }
    virtual bool SubmitCompsToFarm(View_Cut* cutView, void* item, int32_t slot, int32_t clip,
                                   int32_t version) {
        return false;
    }
    // The in-view popup menu as an opener uses it: open on a pane with the opener's kind and id,
    // its top-level items and its submenus (an item ending in "->N" opens submenu N); whether it
    // is open on the pane (MenuInput gives its choice); drawing it over the pane it is open on.
    virtual void OpenMenu(int32_t kind, int32_t id, brelView* pane, const std::vector<std::string>& items,
                          const std::vector<std::vector<std::string>>& submenus) {}
    virtual bool MenuOpenOn(brelView* pane) { return false; }
    virtual void DrawMenu(brelView* pane) {}
    // A line of the hint box for this pass.
    virtual void AddHint(const char* text) {}
    // The items carried by the pointer: how many, and one of them (a media item with the track,
    // clip and version it was taken from; null item when the index is out of range).
    struct CarriedEntry {
        void* item = nullptr;
        void* track = nullptr;
        int32_t clip = -1;
        int32_t version = 0;
    };
    virtual int32_t CarriedCount() { return 0; }
    virtual CarriedEntry Carried(int32_t index) { return {}; }
    // Opens the manual page of the current hint context.
    virtual void ContextHelp() {}
    // Marks the overview tool, when it exists, for a redraw (the project's clip filter changed).
    virtual void MarkOverviewDirty() {}
    // The mini-icon popup (Status, Assign, Custom or Info) is open on that slot: its target item,
    // track, clip index and version index all equal the arguments.
    virtual bool PopupTargets(Tool popup, void* item, void* track, int32_t clip, int32_t version) {
        return false;
    }
    // Closes the mini-icon popup when it asked to be closed.
    virtual void ClosePopupIfRequested(Tool popup) {}
    // The hint box belongs to the pane for this pass and shows the context's help page.
    virtual void BeginHints(brelView* pane, int32_t context) {}
    // The in-view menu bar is bound to the pane.
    virtual void BindMenuBar(brelView* pane) {}
    // The items carried by the pointer are dropped on the pane; true when that used the input.
    virtual bool DropCarriedItems(brelView* pane) { return false; }
    // Opens the mini-icon popup (Status, Assign, Custom or Info) on a slot of the cut view: the
    // owner item, track, clip and version it targets, the cell it is placed by (left, top, right,
    // bottom in pane pixels) and the slot's card.
    struct PopupCell {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };
    virtual void OpenPopup(Tool popup, PlxProject* project, brelView* view, void* owner, void* track,
                           int32_t clip, int32_t version, PopupCell cell, void* card) {}
    // The dialog form of a mini-icon: the status and assign dialogs, the custom-fields editor.
    virtual void OpenPopupDialog(Tool popup, PlxProject* project, brelView* view, void* owner, void* track,
                                 int32_t clip, int32_t version) {}
    // Opens the comp of a comp card in the compositing application.
    virtual void EditComp(void* card) {}
};

// The installed services (the do-nothing ones until Set is called).
ReviewToolServices& ReviewTools();
// Installs services (null: the do-nothing ones again); the caller keeps ownership.
void SetReviewToolServices(ReviewToolServices* services);
