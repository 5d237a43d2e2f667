#pragma once
// Making and placing the editor control of a pane that hosts one (the script pane and the string
// edit): the control is made for the pane's window at (0, 0) with 500 x 500 pixels and then kept
// over the pane's content rectangle.
//
// Threads: main thread only.
#include "scripting/panes/editor/EditorControl.h"

#include <cstdint>
#include <memory>
#include <string>

class brelView;
class Window;

// A control for the window with its direct pointer and function; null after "Error opening script
// editor control\n" at level 2 when the window has no native handle yet.
std::unique_ptr<EditorControl> OpenPaneControl(Window* window, void*& directPointer,
                                               EditorDirectFunction& directFunction);

// A pane's control made as OpenPaneControl makes it, for the pane's window (on first use the
// window of its target, targetWindow), and placed at (0, 0) with 500 x 500 pixels; true when there
// is a control afterwards.
bool OpenPaneControlFor(Window* targetWindow, Window*& window, std::unique_ptr<EditorControl>& control,
                        void*& directPointer, EditorDirectFunction& directFunction, int32_t& x, int32_t& y,
                        int32_t& width, int32_t& height);

// A message to a control through its direct function; 0 while there is no control.
inline intptr_t SendPaneControl(EditorDirectFunction directFunction, void* directPointer, unsigned message,
                                uintptr_t wParam, intptr_t lParam) {
    return directFunction ? directFunction(directPointer, message, wParam, lParam) : 0;
}

// The control's whole text up to its first NUL ("" for an empty document or without a control).
std::string PaneControlText(EditorDirectFunction directFunction, void* directPointer);

// Moves the control over the pane's content rectangle when that differs from where it was
// placed (x, y, width, height), and stores the new place there; true when the control moved.
bool FollowContentRect(brelView& pane, EditorControl& control, int32_t& x, int32_t& y, int32_t& width,
                       int32_t& height);
