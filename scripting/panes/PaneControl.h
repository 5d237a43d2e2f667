#pragma once
// Making and placing the editor control of a pane that hosts one (the script pane and the string
// edit): the control is made for the pane's window at (0, 0) with 500 x 500 pixels and then kept
// over the pane's content rectangle.
//
// Threads: main thread only.
#include "scripting/panes/editor/EditorControl.h"

#include <cstdint>
#include <memory>

class brelView;
class Window;

// A control for the window with its direct pointer and function; null after "Error opening script
// editor control\n" at level 2 when the window has no native handle yet.
std::unique_ptr<EditorControl> OpenPaneControl(Window* window, void*& directPointer,
                                               EditorDirectFunction& directFunction);

// Moves the control over the pane's content rectangle when that differs from where it was
// placed (x, y, width, height), and stores the new place there; true when the control moved.
bool FollowContentRect(brelView& pane, EditorControl& control, int32_t& x, int32_t& y, int32_t& width,
                       int32_t& height);
