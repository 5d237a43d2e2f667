/*
 * Runs small tables of points, rectangles and numbers through the hit-testing helpers to pin down
 * their edge rules: containment leaves out the right and bottom edges, while overlap counts a
 * shared edge or corner.
 */
#include "platform/HitTest.h"

#include <climits>
#include <gtest/gtest.h>

TEST(HitTest, ContainmentIncludesLeftTopAndExcludesRightBottom) {
    RectI r{10, 10, 20, 20};
    struct {
        PointI p;
        bool inside;
    } cases[] = {{{10, 10}, true}, {{19, 19}, true}, {{20, 10}, false}, {{10, 20}, false}, {{9, 15}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(PointInRect(c.p, r), c.inside) << c.p.x << "," << c.p.y;
        EXPECT_EQ(PointInBox(c.p, {10, 10}, {20, 20}), c.inside);
        EXPECT_EQ(PointInBoxF({float(c.p.x), float(c.p.y)}, {10.f, 10.f}, {20.f, 20.f}), c.inside);
    }
    EXPECT_TRUE(PointInBoxF({19.99f, 10.f}, {10.f, 10.f}, {20.f, 20.f}));
}

TEST(HitTest, OverlapCountsTouchingEdges) {
    RectI a{0, 0, 10, 10};
    EXPECT_TRUE(RectsOverlap(a, {10, 10, 20, 20}));
    EXPECT_FALSE(RectsOverlap(a, {11, 11, 20, 20}));
    EXPECT_FALSE(RectsOverlap(a, {0, 11, 10, 20}));
    EXPECT_TRUE(RectsOverlap({-5, -5, 0, 0}, a));
    EXPECT_TRUE(RectsOverlap({2, 2, 3, 3}, a));
}

TEST(HitTest, ToleranceAndClamp) {
    EXPECT_TRUE(WithinTolerance(5, 7, 2));
    EXPECT_TRUE(WithinTolerance(9, 7, 2));
    EXPECT_FALSE(WithinTolerance(4, 7, 2));
    // The sum 7 + 2 is harmless, but INT_MAX - 1 + 2 would overflow an int, so the check has to
    // hold at the limit too.
    EXPECT_TRUE(WithinTolerance(INT_MAX, INT_MAX - 1, 2));
    struct {
        // With reversed bounds the upper one wins first: for low 10 and high 0, 5 exceeds 0 and
        // gives 0, while -5 does not and is raised to 10.
        int v, low, high, expected;
    } cases[] = {{5, 0, 10, 5}, {-1, 0, 10, 0}, {11, 0, 10, 10}, {5, 10, 0, 0}, {-5, 10, 0, 10}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampInt(c.v, c.low, c.high), c.expected) << c.v;
}
