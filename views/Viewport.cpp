/*
 * Converts between a stored centre and scale and the world range that a content rectangle shows.
 * Reads pull centre and scale through the link and store them here, so even the getters change the
 * object. The edge limits shape only the range handed back and are not stored, while writes set
 * centre and scale directly and leave clamping to the next read.
 */
#include "views/Viewport.h"

#include <algorithm>

void Viewport::GetCenter(float& x, float& y) {
    if (linked) linked->GetCenter(center[0], center[1]);
    x = center[0];
    y = center[1];
}

void Viewport::GetScale(float& x, float& y) {
    if (linked) linked->GetScale(scale[0], scale[1]);
    for (int axis = 0; axis < 2; ++axis) {
        // Raised to the minimum first, then lowered to the maximum.
        scale[axis] = std::max(scale[axis], minScale[axis]);
        scale[axis] = std::min(scale[axis], maxScale[axis]);
    }
    x = scale[0];
    y = scale[1];
}

// With 200 pixels, scale 2 and centre 100 the range is 400 wide and runs from -100 to 300 before
// the edge limits apply.
void Viewport::WorldRange(int axis, float& low, float& high) {
    float scaleXY[2], centreXY[2];
    GetScale(scaleXY[0], scaleXY[1]);
    GetCenter(centreXY[0], centreXY[1]);
    const float size = float(axis == 0 ? contentRect.width : contentRect.height);
    const float s = scaleXY[axis];
    const float width = size * s;
    low = centreXY[axis] - 0.5f * width;
    high = low + width;
    const float* lowLimits = axis == 0 ? leftEdgeLimits : lowEdgeLimits;
    const float* highLimits = axis == 0 ? rightEdgeLimits : highEdgeLimits;
    low = std::min(std::max(low, lowLimits[0]), lowLimits[1]);
    high = std::min(std::max(high, highLimits[0]), highLimits[1]);
    // The clamp in GetScale stores maxScale itself, so the exact comparison holds once the maximum
    // is reached; the range keeps its width and is centred on 0.
    if (aspectLock && s == maxScale[axis]) {
        const float half = (high - low) * 0.5f;
        low = -half;
        high = half;
    }
}

void Viewport::GetWorldRangeX(float& left, float& right) {
    WorldRange(0, left, right);
}

void Viewport::GetWorldRangeY(float& low, float& high) {
    WorldRange(1, low, high);
}

void Viewport::SetWorldRange(int axis, float low, float high) {
    const int32_t size = axis == 0 ? contentRect.width : contentRect.height;
    if (size == 0) return;
    // Reading first takes the link's centre and scale over, so that the axis not set here keeps
    // what the link gave it.
    float ignored[2];
    GetScale(ignored[0], ignored[1]);
    GetCenter(ignored[0], ignored[1]);
    // A range from 0 to 400 over 200 pixels gives scale 2 and centre 200.
    scale[axis] = (high - low) / float(size);
    center[axis] = low + (high - low) * 0.5f;
}

void Viewport::SetWorldRangeX(float low, float high) {
    SetWorldRange(0, low, high);
}

void Viewport::SetWorldRangeY(float low, float high) {
    SetWorldRange(1, low, high);
}

void Viewport::CopyFrom(Viewport& other) {
    other.GetCenter(center[0], center[1]);
    other.GetScale(scale[0], scale[1]);
    windowRect = other.windowRect;
    contentRect = other.contentRect;
}
