// The application's dialogs and window-state hooks: asking for a string, the dialog box's error
// and version messages, freeing memory when a window is minimised and remaking the render targets
// after a lost device. Main thread only.
#include "app/App_Plx.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "graph/RenderLib.h"
#include "orvel/StringDlg.h"
#include "orvel/ToolMain.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "views/PaneViews.h"
#include "views/ReviewToolServices.h"
#include "views/timeline/TrackView.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// What AskString hands to the dialog's result hook; freed when the hook has run.
struct AskStringBinding {
    // May be null; the answer is then dropped, but the binding is still freed.
    App_Plx::AskStringCallback callback;
    void* data;
};

} // namespace

// Returns as soon as the dialog is added; the answer arrives later through AskStringDone, which
// takes over the binding allocated here. Without a tool window nothing is allocated and the
// callback is never called. A box, when given, must hold four values.
void App_Plx::AskString(const char* title, const char* text, AskStringCallback callback, void* data,
                        const int32_t* box) {
    if (!MainToolWindow) return;
    auto* binding = new AskStringBinding{callback, data};
    orvel::Hook hook{binding, &App_Plx::AskStringDone, 0, nullptr};
    orvel::StringDlg* dialog =
        orvel::NewStringDlg(orvel::StringDlgTag::Title, title ? title : "", orvel::StringDlgTag::Text,
                            text ? text : "", orvel::StringDlgTag::Button, "OK", orvel::StringDlgTag::Button,
                            "Cancel", orvel::DialogTag::ResultHook, &hook, 0);
    if (box)
        MainToolWindow->AddView(dialog, true, box[0], box[1], box[2], box[3]);
    else
        MainToolWindow->AddView(dialog, true, -1, -1, -1, -1);
}

void App_Plx::LoadProjectFromDialog() {
    const char* path = AskFile(0, nullptr, nullptr);
    // A null or empty path means there is nothing to load.
    if (!path || !*path) return;
    const std::string chosen = path; // the requester's buffer is reused
    if (PlxProject* project = ProjectOps().LoadProjectFile(chosen.c_str(), false, false))
        ProjectOps().ShowProject(project, false, false, false);
}

// Turns the dialog's result into one call of the callback: 1 for button number 1, 0 for any other
// button or when the tags are missing. The text is passed on in both cases, so the callback must
// look at the button first. The binding is deleted here, so the hook may run only once for each
// dialog.
intptr_t App_Plx::AskStringDone(void* target, orvel::Object*, uint32_t, int32_t, void*,
                                orvel::TagList* tags) {
    auto* binding = static_cast<AskStringBinding*>(target);
    if (!binding) return 0;
    const int32_t button = tags ? tags->GetInt(orvel::StringDlgTag::ButtonNumber, 0) : 0;
    const char* text = tags ? tags->GetString(orvel::StringDlgTag::Text, "") : "";
    if (binding->callback) binding->callback(binding->data, button == 1 ? 1 : 0, text);
    delete binding;
    return 0;
}

// Only a positive code is appended: "Load failed" with 12 becomes "Load failed - ERRCODE 12" and a
// newline, while 0 or a negative code leaves the text as it is.
void App_Plx::ShowError(const char* text, int32_t code) {
    std::string message = text ? text : "";
    if (code > 0) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, " - ERRCODE %d\n", code);
        message += suffix;
    }
    // The cast gives both branches one pointer type; the player view stands in when the cut view
    // is not shown.
    PaneView* over = IsShown(cutView) ? static_cast<PaneView*>(cutView) : playerView;
    ReviewTools().ShowDialogBox(4, over, Projects().ActiveProject(), message.c_str());
}

void App_Plx::ShowVersionMismatch(const char* version, const char* fileName) {
    PaneView* over = IsShown(cutView) ? static_cast<PaneView*>(cutView) : playerView;
    ReviewTools().ShowVersionBox(over, version, fileName);
}

// Works in two stages. Playback is stopped and its caches flushed first; the thumbnails and item
// renders are let go only when the cut view is shown, so otherwise the media cache is not flushed
// here.
void App_Plx::ReleaseOnMinimize() {
    if (trackView && Projects().IsPlaying()) {
        LogPrintf(0, "Stopping playback and flushing cache\n");
        Projects().PlayerCommand(0);
        // The loaders finish the frames they are reading before the cache lets them go.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        FlushCaches(true);
    }
    if (!IsShown(cutView)) return;
    cutView->ReleaseThumbRenders();
    for (PlxProject* project : Projects().OpenProjects())
        Projects().ReleaseItemRenders(project);
    Projects().PurgeUnusedThumbPictures(renderLibs.empty() ? nullptr : renderLibs[0]);
    // Flushed again after the releases above, since a flush purges only unused entries. The media
    // flush then goes further: it also cancels unused entries and trims the video readers to 0
    // instead of 4.
    FlushCaches(true);
    FlushMediaCache();
}

// Recreates the panes of each window from last to first, and only then has the current engine, if
// there is one, drop its device resources.
void App_Plx::RedrawAllTargets() {
    for (Window* window : windows)
        for (auto pane = window->winViews.rbegin(); pane != window->winViews.rend(); ++pane)
            (*pane)->Recreate();
    if (currentEngine) currentEngine->DropDeviceResources();
}
