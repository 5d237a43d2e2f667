#pragma once
// What the files of the window layer share among themselves; not for callers of the layer.
// Main thread only.
struct SavedPlacement;

// WindowGeometry.cpp: frees a window's saved placement (null is ignored).
void FreeSavedPlacement(SavedPlacement* placement);
// WindowGeometry.cpp: reads the virtual screen into VirtualScreenX .. VirtualScreenHeight; keeps
// them when there is no display.
void ReadVirtualScreen();
