#pragma once
// Hit tests and clamps for views, tools and players. Containment includes the left and top edges
// and excludes the right and bottom ones; overlap counts touching edges as overlapping.
#include <cstdint>

struct PointI {
    int32_t x, y;
};
struct PointF {
    float x, y;
};
struct RectI {
    int32_t left, top, right, bottom;
};

// left <= x < right and top <= y < bottom.
inline bool PointInRect(PointI p, const RectI& r) {
    return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}
// The same with the corners given as points.
inline bool PointInBox(PointI p, PointI topLeft, PointI bottomRight) {
    return topLeft.x <= p.x && p.x < bottomRight.x && topLeft.y <= p.y && p.y < bottomRight.y;
}
inline bool PointInBoxF(PointF p, PointF topLeft, PointF bottomRight) {
    return topLeft.x <= p.x && p.x < bottomRight.x && topLeft.y <= p.y && p.y < bottomRight.y;
}
// False only when one rectangle lies wholly beyond an edge of the other; shared edges overlap.
inline bool RectsOverlap(const RectI& a, const RectI& b) {
    return !(a.right < b.left || a.bottom < b.top || b.right < a.left || b.bottom < a.top);
}
// b - t <= a <= b + t (in 64 bits, so that large values do not wrap).
inline bool WithinTolerance(int32_t a, int32_t b, int32_t t) {
    return int64_t(b) - t <= a && a <= int64_t(b) + t;
}
// The high bound is tested first: with low above high, values above high give high and the rest
// give low.
inline int32_t ClampInt(int32_t v, int32_t low, int32_t high) {
    if (v > high) return high;
    return v > low ? v : low;
}
