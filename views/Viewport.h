#pragma once
// A pane's pan-and-zoom canvas: the mapping between the pixels of a content rectangle and a
// two-dimensional world. The world is described by a centre and a scale (world units per pixel)
// and read back as ranges clamped by per-edge limits; an optional link makes a viewport follow
// another's centre and scale, and the aspect lock centres the view on the world origin once the
// scale reaches its maximum. World y grows downwards on screen, like pixel y.
//
// A plain record: copied by value, allocates nothing. Main thread only.
#include <cstdint>

struct ViewRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class Viewport {
public:
    Viewport() = default;

    ViewRect GetWindowRect() const { return windowRect; }
    ViewRect GetContentRect() const { return contentRect; }
    void SetWindowRect(const ViewRect& rect) { windowRect = rect; }
    void SetContentRect(const ViewRect& rect) { contentRect = rect; }

    // The centre, taken from the linked viewport first (through its own link) when there is one.
    void GetCenter(float& x, float& y);
    // The scale, taken from the link first, then clamped to this viewport's minimum and maximum
    // scale on each axis and stored.
    void GetScale(float& x, float& y);
    // The visible world along each axis, each edge clamped to its own limits.
    void GetWorldRangeX(float& left, float& right);
    void GetWorldRangeY(float& low, float& high);
    // Stores the range as centre and scale (unclamped; reads clamp). Nothing when the content
    // size along the axis is 0.
    void SetWorldRangeX(float low, float high);
    void SetWorldRangeY(float low, float high);

    void SetAspectLock(bool on) { aspectLock = on; }
    void SetMaxScale(float x, float y) {
        maxScale[0] = x;
        maxScale[1] = y;
    }
    // Not owned: the linked viewport must outlive the link.
    void SetLinked(Viewport* other) { linked = other; }
    // Centre, scale and both rectangles of the other; limits, link and lock stay.
    void CopyFrom(Viewport& other);

    ViewRect windowRect;
    ViewRect contentRect;
    float leftEdgeLimits[2] = {-1000000.0f, 1000000.0f};
    float rightEdgeLimits[2] = {-1000000.0f, 1000000.0f};
    float lowEdgeLimits[2] = {-1000000.0f, 1000000.0f};
    float highEdgeLimits[2] = {-1000000.0f, 1000000.0f};
    float minScale[2] = {0.0f, 0.0f};
    float maxScale[2] = {1000000.0f, 1000000.0f};
    Viewport* linked = nullptr;
    float center[2] = {0.0f, 0.0f};
    float scale[2] = {1.0f, 1.0f};
    bool aspectLock = false;

private:
    void WorldRange(int axis, float& low, float& high);
    void SetWorldRange(int axis, float low, float high);
};
