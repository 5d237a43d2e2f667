// The application-wide keys of the main window, polled once per main-loop pass: the skin keys
// (skin reload, Escape, closing the docked chat) and the global keys (overlays, help, window
// sizes, script windows, undo and redo, shortcut scripts, cache flush). Every test consumes its
// hit, so the order of the tests decides which action a key press reaches.
#include "app/App_Plx.h"
#include "app/ViewCommands.h"
#include "orvel/Skin.h"
#include "orvel/ToolMain.h"
#include "platform/HitTest.h"
#include "platform/Log.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "render/QueueControls.h"
#include "scripting/panes/View_Script.h"
#include "scripting/panes/View_String.h"
#include "views/ReviewToolServices.h"
#include "views/PaneViews.h"

namespace {

constexpr uint32_t kGlobalNone = 0, kGlobalShift = 1, kGlobalCtrl = 2;
constexpr uint32_t kKeyB = 'B', kKeyF = 'F', kKeyH = 'H', kKeyI = 'I', kKeyL = 'L', kKeyU = 'U', kKeyY = 'Y',
                   kKeyZ = 'Z';
constexpr uint32_t kF1 = 112, kF4 = 115, kF5 = 116, kF11 = 122, kF12 = 123;
// The close-chat handle: the pointer within this many pixels of the chat split.
constexpr int32_t kChatSplitTolerance = 10;
// The click level that LeftClicked tests for the close-chat handle.
constexpr int16_t kCloseChatClickLevel = 8;

// The shortcut chosen in this pass (1 to 12), 0 when none: every Ctrl+F1 to Ctrl+F11 is tested
// (each consumes its own hit), the highest one hit wins, and Ctrl+F12 beats them all.
int32_t ChooseShortcut(Window* window) {
    int32_t chosen = 0;
    for (uint32_t key = kF1; key <= kF11; ++key)
        if (window->KeyHit(key, kGlobalCtrl)) chosen = int32_t(key - kF1 + 1);
    if (window->KeyHit(kF12, kGlobalCtrl)) chosen = 12;
    return chosen;
}

} // namespace

bool App_Plx::HandleGlobalKeys(Window* window) {
    if (!window) return false;
    // Typing into the chat entry of the window under the pointer never reaches a global key: the
    // keys are left alone while that window's focus is the entry's own editor. Any other focused
    // control (a chat log scrolled by keys, another pane's editor) keeps the global keys.
    if (Window* hover = GetHoverAppWindow()) {
        hoveredView = FindViewUnderMouse(hover);
        View_Script* entry = nullptr;
        if (FindChatPanes(hover, &entry) && entry && entry->GetNativeHandle() &&
            hover->focusedControl == entry->GetNativeHandle())
            return false;
    }

    bool redraw = false;
    if (window->KeyHit(kKeyH, kGlobalNone)) {
        keyHelpShown = !keyHelpShown;
        redraw = true;
    }
    if (window->KeyHit(kKeyU, kGlobalCtrl)) {
        if (MainToolWindow) MainToolWindow->ToggleUserBar();
        redraw = true;
    }
    if (window->KeyHit(kF1, kGlobalNone)) {
        ReviewTools().ContextHelp();
        redraw = true;
    }
    if (window->KeyHit(kF4, kGlobalNone)) {
        ToggleFullScreen();
        redraw = true;
    }
    if (window->KeyHit(kF12, kGlobalShift | kGlobalCtrl)) {
        window->SetRect(50, 50, 1920, 1000, false);
        redraw = true;
    }
    if (window->KeyHit(kF5, kGlobalNone)) {
        annotationsShown = !annotationsShown;
        redraw = true;
    }
    if (window->KeyHit(kKeyL, kGlobalShift | kGlobalCtrl)) {
        Views().OpenScriptEditor();
        Views().OpenLog();
        redraw = true;
    }
    if (window->KeyHit(kKeyB, kGlobalShift | kGlobalCtrl)) {
        CreateWindow(WK_BugReport, "bugs");
        redraw = true;
    }
    if (window->KeyHit(kKeyF, kGlobalShift | kGlobalCtrl)) {
        CreateWindow(WK_FeatureRequest, "features");
        redraw = true;
    }
    // Ctrl+Y is tested only when Shift+Ctrl+Z was not hit, so one pass redoes at most once.
    if (window->KeyHit(kKeyZ, kGlobalShift | kGlobalCtrl) || window->KeyHit(kKeyY, kGlobalCtrl)) {
        ProjectOps().Redo();
        redraw = true;
    }
    if (const int32_t shortcut = ChooseShortcut(window); shortcut > 0) {
        const StrBuf& script = shortcutScripts[shortcut - 1];
        if (!script.IsEmpty()) RunScriptFileAsync(script.Text(), true, false, nullptr);
    }
    if (window->KeyHit(kKeyZ, kGlobalCtrl)) {
        ProjectOps().Undo();
        redraw = true;
    }
    if (window->KeyHit(kKeyI, kGlobalCtrl)) {
        cacheStatsShown = !cacheStatsShown;
        redraw = true;
    }
    if (window->KeyHit(kKeyF, kGlobalShift)) {
        FlushCaches(true);
        return true;
    }
    return redraw;
}

bool App_Plx::HandleSkinKeys(Window* window) {
    if (!window) return false;
    bool redraw = false;
    if (window->KeyHit(VK_ESCAPE, kGlobalShift)) {
        LogPrintf(0, "Reload Skin.\n");
        orvel::ReloadSkin();
        redraw = true;
    }
    if (keyHelpShown && window->KeyHit(VK_ESCAPE, kGlobalNone)) {
        keyHelpShown = false;
        redraw = true;
    }
    // A string-entry window is cancelled: it closes without an answer.
    if (View_StringOK* ok = FindStringOkView(nullptr); ok && window->KeyHit(VK_ESCAPE, kGlobalNone)) {
        ok->Cancel();
        redraw = true;
    }
    closeChatHighlight = false;
    if (chatPanesShown) {
        bool close = window->KeyHit(VK_ESCAPE, kGlobalNone);
        if (WithinTolerance(window->GetMousePos().x, window->splitPositions[0], kChatSplitTolerance)) {
            closeChatHighlight = true;
            if (window->LeftClicked(kCloseChatClickLevel)) close = true;
        }
        if (close) {
            CloseChatPanes();
            redraw = true;
        }
    }
    if (ReviewTools().ToolExists(ReviewToolServices::Tool::Render) &&
        !ReviewTools().ToolActive(ReviewToolServices::Tool::Render)) {
        PlxProject* active = Projects().ActiveProject();
        QueueControls* queues = active ? Projects().QueueControlsOf(active) : nullptr;
        if (queues && queues->IsRendering() && window->KeyHit(VK_ESCAPE, kGlobalNone)) {
            queues->CancelRenders();
            return true;
        }
    }
    return redraw;
}
