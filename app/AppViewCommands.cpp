// View and tool commands of the application object: the queries of what is open, opening and
// closing the views and tools, full screen and the main tool window's controls, the main
// window's caption and the load progress. Main thread only.
#include "app/App_Plx.h"
#include "app/ProgramMain.h"
#include "orvel/DragValue.h"
#include "orvel/MainWindowParts.h"
#include "orvel/ToolMain.h"
#include "platform/SyncEvent.h"
#include "platform/Window.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "views/PaneViews.h"
#include "views/layout/PlayerDisplay.h"
#include "views/player/View_Player.h"
#include "views/ReviewToolServices.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using Tool = ReviewToolServices::Tool;

bool App_Plx::RenderSwitchPending = false;
int32_t App_Plx::LastLoadPercent = -1;

namespace {

// The tools that make a view keep its keys and clicks away: the dialog box and the EDL import
// dialog are asked apart.
constexpr Tool kModalTools[] = {Tool::Render, Tool::Farm,   Tool::Proxy,  Tool::Paint, Tool::Audio,
                                Tool::Status, Tool::Assign, Tool::Custom, Tool::Info};
constexpr Tool kPopups[] = {Tool::Status, Tool::Assign, Tool::Custom, Tool::Info};

void CloseTools(std::initializer_list<Tool> tools) {
    for (Tool tool : tools)
        ReviewTools().CloseTool(tool);
}

void DeleteTools(std::initializer_list<Tool> tools) {
    for (Tool tool : tools)
        ReviewTools().DeleteTool(tool);
}

void ClosePopups() {
    for (Tool tool : kPopups)
        ReviewTools().CloseTool(tool);
}

} // namespace

void App_Plx::RequestViewSwitch(Window* window, int32_t mode) {
    viewSwitch.window = window;
    viewSwitch.mode = mode;
    viewSwitch.countdown = 1;
    if (WakeEvent) WakeEvent->Set();
}

// ---- Queries ----

bool App_Plx::IsShown(const PaneView* view) {
    return view && view->Target();
}

bool App_Plx::IsAnyToolOpen() {
    for (Tool tool : kModalTools)
        if (ReviewTools().ToolActive(tool)) return true;
    if (edlImportDlg && edlImportDlg->IsOpen()) return true;
    return ReviewTools().DialogBoxShowing();
}

bool App_Plx::IsTypedEntryActive() {
    const orvel::DragValue& drag = orvel::DragValue::State();
    return drag.mode == orvel::DragValue::TypedEntry && drag.TypedEntryOpen();
}

void* App_Plx::GetLoadedSubItem() {
    for (Window* window : windows)
        if (View_Cut* cut = FindCutView(window)) return cut->GetSubItem();
    return trackView ? trackView->GetSubItem() : nullptr;
}

void* App_Plx::GetLoadedTrack() {
    if (!GetLoadedSubItem()) return nullptr;
    for (Window* window : windows)
        if (View_Cut* cut = FindCutView(window)) {
            if (void* track = cut->GetFirstTrack()) return track;
            break;
        }
    return trackView ? trackView->GetTrack() : nullptr;
}

bool App_Plx::IsMultiViewerLayout() {
    if (!IsShown(playerView)) return false;
    PlxProject* project = Projects().ActiveProject();
    return project && Projects().HasLayoutTool(project) && Projects().LayoutViewerCount(project) > 1;
}

bool App_Plx::IsFullScreen() {
    Window* main = MainWindow();
    return main && main->borderless;
}

// ---- Opening and closing views and tools ----

Window* App_Plx::OpenScriptEditor() {
    return CreateWindow(WK_ScriptEditor, "script");
}

Window* App_Plx::OpenScriptWatch() {
    if (Window* open = FindWindow(WK_ScriptWatch, "watch")) return open;
    return CreateWindow(WK_ScriptWatch, "watch");
}

void App_Plx::OpenLog() {
    CreateWindow(WK_Log, "log");
}

void App_Plx::CloseProgramOut() {
    View_SDI* view = FindSdiView();
    if (Window* window = view ? view->GetNativeHandle() : nullptr) CloseWindow(window);
}

int32_t App_Plx::OpenRenderTool() {
    ReviewTools().ClearMouseItems();
    if (IsShown(playerView) && !RenderSwitchPending) {
        // The render tool works on the cut view's selection: the main loop switches to the cut
        // view on its next pass, and the queued script comes back here once it is shown.
        RequestViewSwitch(nullptr, 1);
        RenderSwitchPending = true;
        QueueScript(1, "App():OpenView( \"RenderOut\" )\n", false);
    }
    if (!IsShown(cutView)) return 0;
    RenderSwitchPending = false;
    ReviewTools().CreateTool(Tool::Render);
    void* node = cutView->FirstSelectedNode();
    if (!node) return 0;
    ReviewTools().InitRenderTool(cutView, Projects().ActiveProject(), node);
    return 1;
}

void App_Plx::OpenProxyTool() {
    ReviewTools().ClearMouseItems();
    if (!IsShown(cutView) && trackView) Projects().PlayerCommand(0);
    ReviewTools().CreateTool(Tool::Proxy);
    ReviewTools().OpenProxyTool(Projects().ActiveProject(), renderLibs.empty() ? nullptr : renderLibs[0]);
}

void App_Plx::OpenLayoutTool() {
    ReviewTools().ClearMouseItems();
    PlxProject* project = Projects().ActiveProject();
    if (!project || !Projects().HasLayoutTool(project)) return;
    if (IsShown(cutView))
        Projects().OpenLayoutTool(project, cutView);
    else if (IsShown(playerView))
        Projects().OpenLayoutTool(project, playerView);
}

void App_Plx::OpenPaintTool() {
    ReviewTools().ClearMouseItems();
    if (!IsShown(playerView)) return;
    const int32_t stereo = ThePlayerDisplay().stereoMode;
    if (stereo == 3 || stereo == 4 || stereo == 6 || stereo == 7) playerView->SetStereoMode(0);
    if (!trackView) return;
    Projects().PlayerCommand(0);
    // Painting works in single-viewer layouts only.
    PlxProject* project = Projects().ActiveProject();
    const bool hasLayout = project && Projects().HasLayoutTool(project);
    if (hasLayout && Projects().LayoutViewerCount(project) > 1) return;
    void* viewer = hasLayout ? Projects().CurrentViewer(project) : nullptr;
    const int32_t frame = trackView->Controls().GetFrame();
    if (!ReviewTools().ToolExists(Tool::Paint)) return;
    void* clip = Projects().TrackClipAtFrame(GetLoadedTrack(), frame);
    if (!clip) return;
    const int64_t nodeFrame = Projects().ViewerNodeFrame(viewer, clip, frame);
    ReviewTools().OpenPaintTool(playerView, viewer, Projects().GlobalFrameToMediaFrame(clip, nodeFrame));
}

void App_Plx::OpenEdlImport() {
    ReviewTools().ClearMouseItems();
    if (!IsShown(cutView) || !MainToolWindow) return;
    if (!edlImportDlg) {
        orvel::View* dialog = ProjectOps().NewEDLImportDlg();
        if (!dialog) return;
        dialog->IncRef();
        edlImportDlg = dialog;
        MainToolWindow->AddView(dialog, false, -1, -1, -1, -1);
    }
    edlImportDlg->Open();
}

namespace {

void HideDialog(orvel::View* dialog) {
    if (dialog && dialog->IsOpen()) dialog->Close();
}

void CloseLayoutTool() {
    PlxProject* project = Projects().ActiveProject();
    if (project && Projects().LayoutToolOpen(project)) Projects().CloseLayoutTool(project);
}

} // namespace

void App_Plx::CloseTool(const char* name) {
    if (!name || !*name) {
        CloseTools({Tool::Render, Tool::Proxy, Tool::Paint});
        HideDialog(edlImportDlg);
        ClosePopups();
        CloseLayoutTool();
    } else if (std::strcmp(name, "RenderOut") == 0) {
        ReviewTools().CloseTool(Tool::Render);
    } else if (std::strcmp(name, "ProxyTool") == 0) {
        ReviewTools().CloseTool(Tool::Proxy);
    } else if (std::strcmp(name, "LayoutTool") == 0) {
        CloseLayoutTool();
    } else if (std::strcmp(name, "PaintTool") == 0) {
        ReviewTools().CloseTool(Tool::Paint);
    } else if (std::strcmp(name, "EDLTool") == 0) {
        HideDialog(edlImportDlg);
    } else if (std::strcmp(name, "ProgramOut") == 0) {
        CloseProgramOut();
    }
    // "InfoTool" and every other name: nothing.
}

void App_Plx::ShowItemInScriptPane(PlxProject* project, void* item) {
    // No script pane follows items yet: with the switches off (as they start) this is all.
    if (!project || !item || !followItemSwitches[0] || !followItemSwitches[1]) return;
}

void App_Plx::CloseToolWindows() {
    CloseTools({Tool::Render, Tool::Farm, Tool::Proxy, Tool::Paint, Tool::Menu, Tool::Overview, Tool::Audio});
    DeleteTools({Tool::Proxy, Tool::Menu, Tool::Overview, Tool::Audio});
    HideDialog(edlImportDlg);
    ClosePopups();
}

void App_Plx::DeleteToolWindows() {
    DeleteTools({Tool::Render, Tool::Farm, Tool::Proxy, Tool::Paint, Tool::Menu, Tool::Overview});
    if (orvel::View* dialog = edlImportDlg) {
        edlImportDlg = nullptr;
        if (dialog->window) dialog->window->RemoveView(dialog);
        dialog->DecRef();
    }
    ReviewTools().DeleteDialogBox();
    DeleteTools({Tool::MenuBar, Tool::Audio});
}

void App_Plx::UnloadViews() {
    if (cutView) cutView->Unload();
    if (playerView) playerView->Unload();
    for (Window* window : windows) {
        if (View_Player* player = FindPlayerView(window)) player->Unload();
        if (View_Cut* cut = FindCutView(window)) cut->Unload();
    }
}

// ---- Full screen and controls ----

void App_Plx::ToggleFullScreen() {
    if (Window* main = MainWindow()) main->ToggleFullscreen();
}

void App_Plx::SetFullScreen(bool on) {
    if (Window* main = MainWindow()) main->SetFullscreen(on);
}

void App_Plx::ToggleControls() {
    const bool wasHidden = controlsHidden != 0;
    controlsHidden = !wasHidden;
    // The old state is the new visibility: hidden controls appear, shown ones go.
    if (MainToolWindow) {
        MainToolWindow->ShowTrackView(wasHidden);
        MainToolWindow->ShowUserBar(wasHidden);
    }
}

void App_Plx::ShowControls(bool show) {
    if (show != (controlsHidden != 0)) return;
    controlsHidden = !show;
    if (MainToolWindow) {
        MainToolWindow->ShowTrackView(show);
        MainToolWindow->ShowUserBar(show);
    }
}

// ---- Caption and load progress ----

void App_Plx::ShowProjectTitle(PlxProject* project) {
    loadedItems = 0;
    loadTotal = 0;
    const std::string name = project ? Projects().ProjectName(project) : std::string();
    Window* main = MainWindow();
    if (!name.empty() && main) {
        char caption[512];
        std::snprintf(caption, sizeof caption, "%s build %s - [%s%s]", VersionText, BuildDateText,
                      name.c_str(), Projects().IsModified(project) ? " *" : "");
        // Only the native caption: FindWindow goes by the window's own title.
        main->SetNativeTitle(caption);
    }
    // A listener may add or remove listeners while it runs.
    orvel::HookList listeners = projectHooks;
    orvel::CallHookListTags(this, 0x30020000, &listeners, 0x60020002, project, 0x30020000, name.c_str(), 0);
}

void App_Plx::BeginLoadProgress(int32_t total) {
    loadedItems = 0;
    loadTotal = total;
}

void App_Plx::EndLoadProgress() {
    loadedItems = 0;
    loadTotal = 0;
}

void App_Plx::StepLoadProgress() {
    ++loadedItems;
    // Without a total there is no percentage to show (and nothing to divide by).
    if (loadTotal <= 0) return;
    // The total is counted in the file's text, where one call in a loop stands for many steps: past
    // the count the load shows as complete, and the caption is not set again for every step.
    const int32_t percent =
        std::min(int32_t(std::floor(float(loadedItems) / float(loadTotal) * 100.0f + 0.5f)), int32_t(100));
    if (percent == LastLoadPercent) return;
    LastLoadPercent = percent;
    if (Window* main = MainWindow()) {
        char caption[32];
        std::snprintf(caption, sizeof caption, "loading %d%%", percent);
        main->SetNativeTitle(caption);
    }
}
