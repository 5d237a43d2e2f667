#include "scripting/panes/PaneControl.h"

#include "engine/WinView.h"
#include "platform/Log.h"
#include "platform/Window.h"

std::unique_ptr<EditorControl> OpenPaneControl(Window* window, void*& directPointer,
                                               EditorDirectFunction& directFunction) {
    if (!window || !window->GetHandle()) {
        LogPrintf(2, "Error opening script editor control\n");
        return nullptr;
    }
    auto control = std::make_unique<EditorControl>(window);
    control->Place(0, 0, 500, 500);
    directPointer = reinterpret_cast<void*>(control->Send(SCI_GETDIRECTPOINTER));
    directFunction = reinterpret_cast<EditorDirectFunction>(control->Send(SCI_GETDIRECTFUNCTION));
    return control;
}

bool FollowContentRect(brelView& pane, EditorControl& control, int32_t& x, int32_t& y, int32_t& width,
                       int32_t& height) {
    int32_t cx, cy, cw, ch;
    pane.ComputeContentRect(cx, cy, cw, ch);
    if (cx == x && cy == y && cw == width && ch == height) return false;
    control.Place(cx, cy, cw, ch);
    x = cx;
    y = cy;
    width = cw;
    height = ch;
    return true;
}
