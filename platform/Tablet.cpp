/*
 * Turns tablet packets into pen samples: a position is scaled to screen pixels through
 * g_TabletMapping, shifted to the window's client origin and queued in the window's InputState.
 */
#include "platform/Tablet.h"

#include "platform/InputState.h"
#include "platform/Window.h"

#include <cstring>

bool TabletPresent = false;
TabletMapping g_TabletMapping;

bool IsTabletDeviceName(const char* name) {
    return name && std::strncmp(name, "WACOM", 5) == 0;
}

PointF TabletToScreen(const TabletPacket& p, const TabletMapping& m) {
    double sx = double(p.x) / m.inputExtentX * double(m.outputRight - m.outputLeft) + m.outputLeft;
    // Tablet y grows upwards and screen y downwards, so y is mirrored: with the default mapping
    // 10000 gives 0 and 2500 gives 900.
    double sy =
        (m.inputExtentY - double(p.y)) / m.inputExtentY * double(m.outputBottom - m.outputTop) + m.outputTop;
    return {float(sx), float(sy)};
}

PointF TabletToClient(const TabletPacket& p, const TabletMapping& m, int32_t originX, int32_t originY) {
    PointF s = TabletToScreen(p, m);
    return {s.x - float(int16_t(originX)), s.y - float(int16_t(originY))};
}

void HandleTabletPacket(Window* window, const TabletPacket& packet) {
    InputState* input = window ? window->GetInput() : nullptr;
    if (!input) return;
    // Comes before the position test, so a button event outside the client area counts too.
    if ((packet.buttons >> 16) != 0) input->penDrivesPointer = true;
    RectI outer = window->GetRect();
    PointF c = TabletToClient(packet, g_TabletMapping, outer.left + window->currentFrame.left,
                              outer.top + window->currentFrame.top);
    bool inside =
        c.x >= 0 && c.x < float(window->clientWidth) && c.y >= 0 && c.y < float(window->clientHeight);
    // A captured window also gets samples from outside its client area, so a drag can leave it.
    if (window->captureCount > 0 || inside)
        input->PushPenSample(window->GetHandle(), c.x, c.y, packet.cursor == 2,
                             TabletPressure(packet.pressure), 1.0f, 0.0f);
}

void LoadTablet() {}

void UnloadTablet() {
    TabletPresent = false;
}
