#pragma once
// What the files of the window layer share among themselves; not for callers of the layer.
// Main thread only.
#include "platform/WindowMessages.h"

struct SavedPlacement;

// WindowGeometry.cpp: frees a window's saved placement (null is ignored).
void FreeSavedPlacement(SavedPlacement* placement);
// WindowGeometry.cpp: reads the virtual screen into VirtualScreenX .. VirtualScreenHeight; keeps
// them when there is no display.
void ReadVirtualScreen();

// The key under which each SDL window keeps its Window.
inline constexpr const char* kWindowDataKey = "plxWindow";
// WindowEvents.cpp: starts SDL's video and timer subsystems once, with the wake event; false
// with an error line when SDL cannot.
bool InitVideo();
// Window.cpp: the handle of a window that is open (any thread); 0 when none is.
NativeHandle AnyOpenWindowHandle();
// Clipboard.cpp: makes the scripting library's clipboard the desktop's (SDL's) while a window is
// open.
void InstallClipboardHandlers();
// WindowEvents.cpp: the message layer's wake hook of the main thread (one wake event waits at
// most).
void PushWakeEvent(void* unused);
