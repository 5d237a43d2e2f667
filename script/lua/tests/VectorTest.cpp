/*
 * Checks the script vector types, their matrix transforms and the shared math constants against
 * hand-computed results. Single edge cases are asserted directly, while predicates with a
 * threshold run through small tables of inputs on both sides of it. Exact equality is used where
 * the expected values come out exactly in binary, and the tolerant float and double macros where a
 * quotient such as 3/5 has to round. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "script/lua/MathConstants.h"
#include "script/lua/Matrix4.h"
#include "script/lua/Vector.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Vector3f, FloatPredicatesAtTheirRoundingPoints) {
    struct {
        Vector3f v;
        float tolerance;
        bool isZero;
    } zeroCases[] = {
        {{0, 0, 0}, 0, true},
        {{1e-30f, 0, 0}, 0, true}, // the square underflows to 0 in float
        {{1e-3f, 0, 0}, 0, false},
        {{0.1f, 0, 0}, 0.05f, true}, // the tolerance bounds the squared length, not the length
        {{0.1f, 0, 0}, 0.0099f, false},
        {{0, 3, 4}, 25, true}, // inclusive bound
    };
    for (const auto& c : zeroCases)
        EXPECT_EQ(c.v.IsZero(c.tolerance), c.isZero) << c.v.X << " " << c.tolerance;

    Vector3f a{1, 2, 3};
    EXPECT_FALSE(a.Equals(a, 0)); // strict comparison: a zero tolerance never holds
    // A zero distance is below any positive tolerance.
    EXPECT_TRUE(a.Equals(a, 0.001f));
    // The tolerance is compared with the squared distance: 0.01 off gives 0.0001, below 0.001,
    // while 0.1 off gives 0.01 and fails.
    EXPECT_TRUE(a.Equals({1, 2, 3.01f}, 0.001f));
    EXPECT_FALSE(a.Equals({1, 2, 3.1f}, 0.001f));

    // Brackets the accepted error from both sides: a length 0.000009 away from 1 still passes, one
    // 0.00002 away does not.
    struct {
        float length;
        bool normalized;
    } normalCases[] = {{1, true}, {1.000009f, true}, {0.999991f, true}, {1.00002f, false}, {0.5f, false}};
    for (const auto& c : normalCases)
        EXPECT_EQ(Vector3f(c.length, 0, 0).IsNormalized(), c.normalized) << c.length;

    EXPECT_FALSE(a.IsNaN());
    EXPECT_TRUE(Vector3f(0, kNaN, 0).IsNaN());
    EXPECT_FLOAT_EQ(Vector3f(2, 3, 6).Length(), 7);
    EXPECT_FLOAT_EQ(Vector3f(2, 3, 6).Length2(), 49);
}

TEST(Vector3f, NormalizeProjectAndOperators) {
    Vector3f v{3, 0, 4};
    v.Normalize();
    EXPECT_FLOAT_EQ(v.X, 0.6f);
    EXPECT_FLOAT_EQ(v.Z, 0.8f);
    Vector3f zero;
    // A zero length must skip the scaling, or the components would turn into NaN.
    zero.Normalize();
    EXPECT_EQ(zero, Vector3f(0, 0, 0));
    Vector3f nan{kNaN, 1, 1};
    nan.Normalize(); // a NaN length still multiplies
    // Y went in as 1, so a NaN here shows that the length spread to a component that was finite.
    EXPECT_TRUE(std::isnan(nan.Y));

    Vector3f p{3, 5, 3};
    p.Project({1, 1, 1}); // d = 2
    EXPECT_EQ(p, Vector3f(2, 3, 3));

    EXPECT_EQ(Vector3f(1, 0, 0).Cross({0, 1, 0}), Vector3f(0, 0, 1));
    EXPECT_EQ(Vector3f(0, 0, 1).Cross({1, 0, 0}), Vector3f(0, 1, 0));
    // Each component divides by IEEE rules, so 1 / 0 is infinity; Vector2 treats a zero divisor
    // differently.
    EXPECT_EQ(Vector3f(1, 1, 1) / 0.0f, Vector3f(kInf, kInf, kInf));
    EXPECT_EQ(Vector3f(2, 4, 8) / 2.0f, Vector3f(1, 2, 4));
    EXPECT_FLOAT_EQ(Vector3f(1, 2, 3).Dot({4, 5, 6}), 32);
    EXPECT_EQ(Vector3f(1, 2, 3).Mul({4, 5, 6}), Vector3f(4, 10, 18));
    // Equality can't tell -0 from 0, so the sign bit is tested instead.
    Vector3f negated = -Vector3f(0, 0, 0);
    EXPECT_FALSE(std::signbit(negated.X)); // 0 - c, not -c
    EXPECT_FALSE(Vector3f(kNaN, 0, 0) == Vector3f(kNaN, 0, 0));
}

TEST(Vector4, MethodsAndOperators) {
    Vector4 v{3, 4, 0, 2};
    // The length is 5, from 3 and 4 alone, so W becomes 2 / 5 = 0.4.
    v.Normalize(); // W is scaled by the length of X, Y, Z
    EXPECT_DOUBLE_EQ(v.X, 0.6);
    EXPECT_DOUBLE_EQ(v.Y, 0.8);
    EXPECT_DOUBLE_EQ(v.W, 0.4);
    Vector4 flat{0, 0, 0, 5};
    // X, Y and Z have length 0, so even a nonzero W stays as it is.
    flat.Normalize();
    EXPECT_EQ(flat, Vector4(0, 0, 0, 5));

    Vector4 a{1, 2, 3, 4}, ones{1, 1, 1, 1};
    EXPECT_EQ(a.Dot3(ones), 6);
    EXPECT_EQ(a.Dot4(ones), 10);
    // W is left out: 1 + 4 + 9 = 14.
    EXPECT_EQ(a.Length(), std::sqrt(14.0));
    EXPECT_EQ(a.Mul({2, 3, 4, 5}), Vector4(2, 6, 12, 20));
    EXPECT_EQ(a.Div({2, 4, 6, 8}), Vector4(0.5, 0.5, 0.5, 0.5));
    // The result's W is 1, whatever W the operands carry (7 here).
    EXPECT_EQ(Vector4(1, 0, 0, 7).Cross({0, 1, 0, 7}), Vector4(0, 0, 1, 1));
    EXPECT_EQ(Vector4(0, 0, 0, 0).Lerp(0.25, {4, 8, 12, 16}), Vector4(1, 2, 3, 4));
    // Each component has its own weight: 0 * 4, 0.5 * 8, 1 * 12 and 0.25 * 16.
    EXPECT_EQ(Vector4(0, 0, 0, 0).Lerp(Vector4(0, 0.5, 1, 0.25), {4, 8, 12, 16}), Vector4(0, 4, 12, 4));
    // The W values 9 and 0 don't count: 4 + 9 + 36 = 49, whose root is 7.
    EXPECT_EQ(Vector4(0, 0, 0, 9).Distance({2, 3, 6, 0}), 7);
    EXPECT_EQ(a.Scale(1, 2, 3, 4), Vector4(1, 4, 9, 16));
    EXPECT_EQ(a / 2, Vector4(0.5, 1, 1.5, 2));
    EXPECT_EQ(a * 2, Vector4(2, 4, 6, 8));
    EXPECT_FALSE(std::signbit((-Vector4(0, 0, 0, 0)).W));
}

TEST(Vector2, MethodsAndOperators) {
    EXPECT_EQ(Vector2(4, 6) / 0, Vector2(4, 6)); // division by 0 leaves it unchanged
    EXPECT_EQ(Vector2(4, 6) / 2, Vector2(2, 3));
    Vector2 negated = -Vector2(0, 0);
    EXPECT_FALSE(std::signbit(negated.X));
    EXPECT_FALSE(std::signbit(negated.Y));
    EXPECT_TRUE(Vector2(0, 0).IsNull());
    // The square of 1e-300 underflows to 0 even in double, so a test on the squared length would
    // wrongly report null here.
    EXPECT_FALSE(Vector2(0, 1e-300).IsNull());
    EXPECT_EQ(Vector2(1, 1).Distance({4, 5}), 5);
    Vector2 v{0, -2};
    v.Normalize();
    EXPECT_EQ(v, Vector2(0, -1));
    Vector2 zero;
    zero.Normalize();
    EXPECT_EQ(zero, Vector2(0, 0));
    EXPECT_EQ(Vector2(1, 2).Dot({3, 4}), 11);
}

TEST(VectorTimesMatrix, RowVectorConvention) {
    Matrix4 moved = Matrix4::Translation(1, 2, 3);
    EXPECT_EQ(Vector3f(1, 1, 1).Transform(moved), Vector3f(2, 3, 4));
    EXPECT_EQ(Vector4(1, 1, 1, 1).Transform(moved), Vector4(2, 3, 4, 1));
    EXPECT_EQ(Vector4(1, 1, 1, 0).Transform(moved), Vector4(1, 1, 1, 0)); // directions do not move
    // The point is taken with w = 1, so the translation applies: 1 + 1 and 1 + 2.
    EXPECT_EQ(Vector2(1, 1).Transform(moved), Vector2(2, 3));

    // Element k multiplies input component k / 4 into output component k % 4.
    Matrix4 pick = Matrix4::Zero();
    pick.m[1] = 1;  // X into Y
    pick.m[6] = 1;  // Y into Z
    pick.m[11] = 1; // Z into W
    pick.m[12] = 1; // W into X
    EXPECT_EQ(Vector4(1, 2, 3, 4).Transform(pick), Vector4(4, 1, 2, 3));

    // The identity except m3 = 1 and m15 = 0: w becomes X, so the result is divided by X.
    Matrix4 projective;
    projective.m[3] = 1;
    projective.m[15] = 0;
    // Here w = 4 * 1 + 0 = 4, giving 4 / 4 and 6 / 4.
    EXPECT_EQ(Vector2(4, 6).Transform(projective), Vector2(1, 1.5));
    EXPECT_EQ(Vector2(0, 6).Transform(projective), Vector2(0, 6)); // w = 0: undivided

    // Three rows of three, the last one holding the translation and w: x = 1 * 2 + 1 = 3, y = 3 *
    // 2 + 1 = 7 and w = 2, hence 1.5 and 3.5.
    const double matrix3[9] = {2, 0, 0, 0, 2, 0, 1, 1, 2};
    EXPECT_EQ(Vector2(1, 3).Transform3(matrix3), Vector2(1.5, 3.5));
}

TEST(MathConstants, Values) {
    EXPECT_EQ(LUMA3F, Vector3f(0.299f, 0.587f, 0.114f));
    EXPECT_EQ(BLACK4F.W, 1);
    EXPECT_EQ(ZERO4F.W, 0);
    EXPECT_EQ(ONE3F, Vector3f(1, 1, 1));
    // The diagonal of a 4x4 matrix lies at elements 0, 5, 10 and 15, the multiples of 5.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(IdentityMatrix4f.m[k], k % 5 == 0 ? 1 : 0);

    // Rotation orders hold their literals (no buffer) and compare exactly.
    const KsID* orders[] = {&ROID_XYZ, &ROID_XZY, &ROID_YXZ, &ROID_YZX, &ROID_ZXY, &ROID_ZYX,
                            &ROID_UVW, &ROID_UWV, &ROID_VUW, &ROID_VWU, &ROID_WUV, &ROID_WVU};
    // Paired with the orders by index, so both lists must keep the same sequence and the loop
    // bound must match their length.
    const char* texts[] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX",
                           "UVW", "UWV", "VUW", "VWU", "WUV", "WVU"};
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(*orders[i] == texts[i]) << texts[i];
        EXPECT_FALSE(orders[i]->IsShared()) << texts[i];
    }
    // The comparison is case-sensitive.
    EXPECT_FALSE(ROID_XYZ == "xyz");
}

} // namespace
