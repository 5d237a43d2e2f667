#pragma once
// The pen tablet. No tablet library exists on this platform, so the tablet is absent: TabletPresent
// stays false and the pointer is driven by the mouse alone (pen pressure 1.0 is never reported).
// The packet transform is kept so that a tablet back end can feed pen samples into a window's
// input: a packet becomes a pen sample that works like the left mouse button (the eraser end like
// the right one) with pressure.
//
// Threads: main thread only.
#include "platform/HitTest.h"

#include <cstdint>

class Window;

// True while a tablet whose device name begins with "WACOM" is in use.
extern bool TabletPresent;

// One packet as the tablet context delivers it.
struct TabletPacket {
    uint32_t cursor;  // 2 is the eraser end
    uint32_t buttons; // low word: button number; high word: button event
    int32_t x, y;     // tablet units; y grows upwards
    uint32_t pressure;
};

// From tablet units to screen pixels.
struct TabletMapping {
    double inputExtentX = 10000, inputExtentY = 10000;
    int32_t outputLeft = 0, outputTop = 0, outputRight = 1920, outputBottom = 1200;
};
extern TabletMapping g_TabletMapping;

// True when the device name counts as a supported tablet: it begins with "WACOM" in capitals.
bool IsTabletDeviceName(const char* name);
// Screen position of a packet.
PointF TabletToScreen(const TabletPacket& packet, const TabletMapping& mapping);
// Client position: the screen position minus the client origin (each taken as 16-bit signed).
PointF TabletToClient(const TabletPacket& packet, const TabletMapping& mapping, int32_t clientOriginX,
                      int32_t clientOriginY);
// Pen pressure of a packet: 1024 is full pressure.
inline float TabletPressure(uint32_t pressure) {
    return float(pressure) / 1024.0f;
}

// Queues the packet as a pen sample of the window when the window holds the mouse capture or the
// position lies in its client area; a button event makes the pen drive the pointer.
void HandleTabletPacket(Window* window, const TabletPacket& packet);

// Loading and unloading of the tablet library, by the first Window made and the last one
// destroyed. Without a tablet library both only keep TabletPresent false.
void LoadTablet();
void UnloadTablet();
