/*
 * Makes a pane's editor control, keeps it over the content rectangle and reads its text back. The
 * state belongs to the caller: the control, its direct pointer and function and the last placed
 * rectangle come in by reference and are updated here. Opening comes first, since it fills the
 * direct function for reading text and the rectangle that later moves are compared with.
 */
#include "scripting/panes/PaneControl.h"

#include "engine/WinView.h"
#include "platform/Log.h"
#include "platform/Window.h"

#include <cstring>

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

bool OpenPaneControlFor(Window* targetWindow, Window*& window, std::unique_ptr<EditorControl>& control,
                        void*& directPointer, EditorDirectFunction& directFunction, int32_t& x, int32_t& y,
                        int32_t& width, int32_t& height) {
    if (control) return true;
    if (!window) window = targetWindow;
    if (!window) return false;
    control = OpenPaneControl(window, directPointer, directFunction);
    if (!control) return false;
    // Must match the Place call in OpenPaneControl: FollowContentRect skips the move when the
    // content rectangle equals these values.
    x = y = 0;
    width = height = 500;
    return true;
}

std::string PaneControlText(EditorDirectFunction directFunction, void* directPointer) {
    const intptr_t length = SendPaneControl(directFunction, directPointer, SCI_GETLENGTH, 0, 0);
    if (length <= 0) return {};
    // SCI_GETTEXT also writes a terminating NUL: a text of 5 bytes takes a buffer of 6 and a count
    // of 6.
    std::string text(size_t(length) + 1, '\0');
    SendPaneControl(directFunction, directPointer, SCI_GETTEXT, uintptr_t(length) + 1,
                    reinterpret_cast<intptr_t>(text.data()));
    text.resize(std::strlen(text.c_str()));
    return text;
}
