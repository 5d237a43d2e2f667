#pragma once
// What the files of the window layer share among themselves; not for callers of the layer.
// Main thread only.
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
// WindowEvents.cpp: the message layer's wake hook of the main thread (one wake event waits at
// most).
void PushWakeEvent(void* unused);
