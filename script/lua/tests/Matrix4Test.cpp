/*
 * Checks a 4 x 4 matrix of doubles against elements worked out by hand and against algebraic
 * identities. Elements are stored row by row, and Move, Scale and Rotate multiply on the right, so
 * a row vector meets the operations in the order of the calls. The tests lead from building and
 * rotating through inverses and projections to Unmatrix, which splits a matrix into scale, shear,
 * angles, translation and projection. Results that come out exact are compared with EXPECT_EQ,
 * those that round with a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "script/lua/Matrix4.h"

namespace {

constexpr double kPi = std::numbers::pi;
// Degrees to radians: Rotate takes degrees, while the RotationX family, RotAxis, GetRotation and
// Unmatrix use radians.
constexpr double kDeg = kPi / 180;

// The tolerance is absolute, so comparisons with rounded input or larger products pass a wider
// one.
void ExpectNear(const Matrix4& a, const Matrix4& b, double tolerance = 1e-12) {
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(a.m[k], b.m[k], tolerance) << "element " << k;
}

// A well-conditioned matrix without structure, for the algebraic identities.
const Matrix4 kGeneral({2, -1, 0.5, 0.25, 1, 3, -2, 0.1, 0.3, 0.7, 4, -0.2, 5, -6, 7, 1.5});

TEST(Matrix4, ConstructionAndElementaryMatrices) {
    Matrix4 identity;
    // Elements 0, 5, 10 and 15 form the diagonal, hence the step of five.
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(identity.m[k], k % 5 == 0 ? 1 : 0);
    // Sixteen doubles of 8 bytes and nothing else: no padding and no virtual table pointer.
    static_assert(sizeof(Matrix4) == 128);

    Matrix4 m;
    m.Move(1, 2, 3);
    double t[3];
    m.GetTranslation(t);
    EXPECT_EQ(t[0], 1);
    EXPECT_EQ(t[1], 2);
    EXPECT_EQ(t[2], 3);

    // Post-multiplication: the move after the scale is not scaled.
    Matrix4 sm;
    sm.Scale(2, 3, 4);
    sm.Move(1, 2, 3);
    EXPECT_EQ(sm, Matrix4::Scaling(2, 3, 4) * Matrix4::Translation(1, 2, 3));
    EXPECT_EQ(sm.m[12], 1);
    double s[3];
    // The move went into row 3, outside the upper 3 x 3 part, so the scale is still 2, 3, 4.
    sm.GetScale(s);
    EXPECT_EQ(s[0], 2);
    EXPECT_EQ(s[2], 4);

    // The elementary rotations: a quarter turn about Z takes X to Y (row vector on the left).
    Matrix4 rz = Matrix4::RotationZ(kPi / 2);
    EXPECT_NEAR(rz.m[1], 1, 1e-15);
    EXPECT_NEAR(rz.m[4], -1, 1e-15);
    // Element 8 is row 2, column 0: about Y, Z goes to X. Element 6 below is row 1, column 2:
    // about X, Y goes to Z.
    EXPECT_NEAR(Matrix4::RotationY(kPi / 2).m[8], 1, 1e-15);
    EXPECT_NEAR(Matrix4::RotationX(kPi / 2).m[6], 1, 1e-15);

    // RotAxis about each unit axis is the elementary rotation.
    for (int axis = 0; axis < 3; ++axis) {
        Matrix4 r;
        // The comparisons convert to 1 or 0 and so give the three unit axes in turn.
        r.RotAxis(axis == 0, axis == 1, axis == 2, 0.7);
        Matrix4 expected = axis == 0   ? Matrix4::RotationX(0.7)
                           : axis == 1 ? Matrix4::RotationY(0.7)
                                       : Matrix4::RotationZ(0.7);
        ExpectNear(r, expected);
    }

    Matrix4 shear;
    shear.Shear(2, 3);
    // Both arguments appear negated, the second in element 1 and the first in element 4.
    EXPECT_EQ(shear.m[1], -3);
    EXPECT_EQ(shear.m[4], -2);

    Matrix4 projection;
    projection.Move(1, 2, 3);
    projection.Project(0.5); // column 3 becomes M(i, 2) d + M(i, 3)
    EXPECT_EQ(projection.m[11], 0.5);
    // Row 3 is (1, 2, 3, 1) after the move, so its last element becomes 3 * 0.5 + 1 = 2.5.
    EXPECT_EQ(projection.m[15], 2.5);
}

TEST(Matrix4, ZeroAnglesAreSkipped) {
    // Multiplying by an identity rotation would turn an infinity into NaN (inf * 0).
    Matrix4 m;
    m.m[3] = std::numeric_limits<double>::infinity();
    m.RotX(0);
    m.RotY(0);
    m.RotZ(0);
    m.Rotate(0, 0, 0, RotationOrder::ZYX);
    EXPECT_TRUE(std::isinf(m.m[3]));
    EXPECT_EQ(m.m[0], 1);
}

TEST(Matrix4, RotateAppliesTheNamedOrderAndGetRotationInvertsIt) {
    const double x = 10, y = 20, z = 30;
    Matrix4 rx = Matrix4::RotationX(x * kDeg), ry = Matrix4::RotationY(y * kDeg),
            rz = Matrix4::RotationZ(z * kDeg);
    // A name reads left to right in the order a row vector meets the rotations, which is also the
    // order of the factors.
    struct {
        const char* name;
        Matrix4 expected;
    } cases[] = {
        {"XYZ", rx * ry * rz}, {"XZY", rx * rz * ry}, {"YXZ", ry * rx * rz},
        {"YZX", ry * rz * rx}, {"ZXY", rz * rx * ry}, {"ZYX", rz * ry * rx},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RotationOrder order;
        ASSERT_TRUE(ParseRotationOrder(c.name, order));
        Matrix4 m;
        m.Rotate(x, y, z, order);
        ExpectNear(m, c.expected);

        double angles[3];
        m.GetRotation(order, angles);
        // Angles come back by axis, X, Y, Z, whatever the order, so the same checks fit all six
        // names.
        EXPECT_NEAR(angles[0], x * kDeg, 1e-12);
        EXPECT_NEAR(angles[1], y * kDeg, 1e-12);
        EXPECT_NEAR(angles[2], z * kDeg, 1e-12);

        // Scale on the rows does not disturb the angles.
        Matrix4 scaled = Matrix4::Scaling(2, 3, 4) * m;
        scaled.GetRotation(order, angles);
        EXPECT_NEAR(angles[2], z * kDeg, 1e-12);

        // With the middle angle at 90 degrees the outer two share an axis; the decomposition
        // must still rebuild the same rotation, also from a matrix written with exact zeros.
        double gimbal[3] = {x, y, z};
        // The second letter names the middle axis: for "XZY", 'Z' - 'X' is 2, so the Z angle
        // becomes 90.
        gimbal[c.name[1] - 'X'] = 90;
        Matrix4 locked;
        locked.Rotate(gimbal[0], gimbal[1], gimbal[2], order);
        Matrix4 exact = locked;
        // The cosine of 90 degrees computes to about 6e-17; rounding to nine decimals makes it
        // exactly 0.
        for (double& e : exact.m)
            e = std::round(e * 1e9) / 1e9;
        for (const Matrix4* source : {&locked, &exact}) {
            source->GetRotation(order, angles);
            // The sine is flat at 90 degrees: an error of 1e-16 in it can move the angle by about
            // 1e-8, hence the wide tolerance.
            EXPECT_NEAR(angles[c.name[1] - 'X'], kPi / 2, 1e-6);
            Matrix4 rebuilt;
            // Only the sum or difference of the outer angles is fixed here, so the matrices are
            // compared and not the angles.
            rebuilt.Rotate(angles[0] / kDeg, angles[1] / kDeg, angles[2] / kDeg, order);
            ExpectNear(rebuilt, *source, 1e-8);
        }
    }
    RotationOrder order;
    EXPECT_FALSE(ParseRotationOrder("xyz", order));
    EXPECT_FALSE(ParseRotationOrder("XY", order));
    EXPECT_FALSE(ParseRotationOrder(nullptr, order));
}

TEST(Matrix4, DeterminantInverseTransposeAdjoint) {
    EXPECT_EQ(Matrix4::Scaling(2, 3, 4).Determinant(), 24);
    EXPECT_EQ(Matrix4::Zero().Determinant(), 0);
    // A row swap flips the sign.
    Matrix4 swapped = Matrix4::Zero();
    // The identity with rows 0 and 1 exchanged.
    swapped.m[1] = swapped.m[4] = swapped.m[10] = swapped.m[15] = 1;
    EXPECT_EQ(swapped.Determinant(), -1);
    Matrix4 product = kGeneral * Matrix4::Scaling(2, 3, 4);
    // Determinants multiply, and the scaling contributes 2 * 3 * 4 = 24.
    EXPECT_NEAR(product.Determinant(), 24 * kGeneral.Determinant(), 1e-9);

    ExpectNear(kGeneral.Inverse() * kGeneral, Matrix4());
    ExpectNear(kGeneral * kGeneral.Inverse(), Matrix4());
    ExpectNear(Matrix4::Translation(1, 2, 3).Inverse(), Matrix4::Translation(-1, -2, -3));
    // Rows 2 and 3 stay zero, so the determinant is exactly 0. Inverse and InverseTranspose then
    // return the identity.
    Matrix4 singularExact = Matrix4::Zero();
    singularExact.m[0] = 1;
    singularExact.m[5] = 1;
    EXPECT_EQ(singularExact.Inverse(), Matrix4());
    EXPECT_EQ(singularExact.InverseTranspose(), Matrix4());

    Matrix4 t = kGeneral.Transpose();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(t(i, j), kGeneral(j, i));
    ExpectNear(kGeneral.InverseTranspose(), kGeneral.Inverse().Transpose());

    // A x adj(A) = det(A) I.
    Matrix4 adjoint = kGeneral;
    adjoint.Adjoint();
    Matrix4 scaledIdentity = Matrix4::Scaling(1, 1, 1);
    double det = kGeneral.Determinant();
    for (int k = 0; k < 16; k += 5)
        scaledIdentity.m[k] = det;
    ExpectNear(kGeneral * adjoint, scaledIdentity, 1e-9);
}

TEST(Matrix4, Projections) {
    Matrix4 p;
    // Element 5 is 1 / tan(45 degrees) = 1 and element 0 is that divided by the aspect 2. Depth
    // gives -(3 + 1) / (3 - 1) = -2 and -2 * 3 * 1 / (3 - 1) = -3.
    p.Perspective(90, 2, 1, 3); // q = 1
    EXPECT_NEAR(p.m[0], 0.5, 1e-15);
    EXPECT_NEAR(p.m[5], 1, 1e-15);
    EXPECT_EQ(p.m[10], -2);
    EXPECT_EQ(p.m[11], -1);
    EXPECT_EQ(p.m[14], -3);
    EXPECT_EQ(p.m[15], 0);

    Matrix4 w;
    w.ProjectWindow(4, 8, 1, 3);
    const double expected[16] = {0.5, 0, 0, 0, 0, 0.25, 0, 0, 0, 0, -2, -1, 0, 0, 3, 1};
    EXPECT_EQ(w, Matrix4(expected));

    // Ortho maps the box corners to -1 and 1.
    Matrix4 o;
    // The arguments are pairs of limits for x, y and z. The spans 8, 4 and 8 are powers of two, so
    // the results are exact.
    o.Ortho(-2, 6, 1, 5, 2, 10);
    EXPECT_EQ(Vector4(-2, 1, 2, 1).Transform(o), Vector4(-1, -1, -1, 1));
    EXPECT_EQ(Vector4(6, 5, 10, 1).Transform(o), Vector4(1, 1, 1, 1));

    Matrix4 look;
    // The eye is at (1, 2, 3) and looks along -Z. Its offset ends up in the last column, elements
    // 3, 7 and 11, whereas Move writes row 3.
    look.LookAt({1, 2, 3, 1}, {1, 2, 2, 1}, {0, 1, 0, 0});
    const double lookExpected[16] = {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, -1, 3, 0, 0, 0, 1};
    ExpectNear(look, Matrix4(lookExpected));
}

TEST(Matrix4, MapQuad) {
    const double corners[8] = {1, 1, 5, 2, 0, 4, 6, 7};
    Matrix4 m;
    m.m[12] = 42;
    ASSERT_TRUE(m.MapQuad(corners));
    const double unit[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int c = 0; c < 4; ++c) {
        double u = unit[c][0], v = unit[c][1];
        // The row vector (u, v, 1) times the 3 x 3 part. The division by h is needed because a
        // general quad is a projective image of the unit square, not an affine one.
        double x = u * m.m[0] + v * m.m[4] + m.m[8];
        double y = u * m.m[1] + v * m.m[5] + m.m[9];
        double h = u * m.m[2] + v * m.m[6] + m.m[10];
        EXPECT_NEAR(x / h, corners[c * 2], 1e-12) << "corner " << c;
        EXPECT_NEAR(y / h, corners[c * 2 + 1], 1e-12) << "corner " << c;
    }
    EXPECT_EQ(m.m[12], 42); // outside the 3 x 3 part nothing changes
    EXPECT_EQ(m.m[15], 1);

    // Four points on one line span no quad; the failed call must leave the matrix as it was.
    const double collinear[8] = {0, 0, 1, 1, 2, 2, 3, 3};
    Matrix4 untouched = kGeneral;
    EXPECT_FALSE(untouched.MapQuad(collinear));
    EXPECT_EQ(untouched, kGeneral);
}

TEST(Matrix4, TransformNormal) {
    Matrix4 m = Matrix4::Scaling(2, 1, 1);
    EXPECT_EQ(m.TransformNormal({0, 3, 0}), Vector3f(0, 1, 0));
    Vector3f n = m.TransformNormal({1, 1, 0});
    EXPECT_FLOAT_EQ(n.Length(), 1);
    // The vector becomes (2, 1, 0) before it is brought to unit length, which keeps the ratio of
    // 2.
    EXPECT_FLOAT_EQ(n.X / n.Y, 2);
    // The upper part's rows dot the vector (M v), unlike the row-vector product.
    Matrix4 r = Matrix4::RotationZ(kPi / 2);
    Vector3f turned = r.TransformNormal({1, 0, 0});
    // Column 0 of this rotation is (0, -1, 0); a row-vector product would give +1.
    EXPECT_NEAR(turned.Y, -1, 1e-7);
    // A zero result stays zero instead of being divided by its length.
    EXPECT_EQ(Matrix4::Zero().TransformNormal({1, 2, 3}), Vector3f(0, 0, 0));
}

TEST(Matrix4, Unmatrix) {
    // The entries are the scale in 0 to 2, shear from 3 on, the angles about X, Y and Z in 6 to 8,
    // the translation in 9 to 11 and the projection in 12 to 15.
    double d[16];
    Matrix4 srt = Matrix4::Scaling(2, 3, 4) * Matrix4::RotationZ(0.5) * Matrix4::Translation(1, 2, 3);
    ASSERT_TRUE(srt.Unmatrix(d));
    const double expected[16] = {2, 3, 4, 0, 0, 0, 0, 0, 0.5, 1, 2, 3, 0, 0, 0, 0};
    for (int k = 0; k < 16; ++k)
        EXPECT_NEAR(d[k], expected[k], 1e-12) << "entry " << k;

    ASSERT_TRUE((Matrix4::Scaling(2, 1, 1) * Matrix4::RotationY(0.5)).Unmatrix(d));
    EXPECT_NEAR(d[0], 2, 1e-12);
    EXPECT_NEAR(d[7], 0.5, 1e-12);

    // A uniform M[15] is divided out.
    Matrix4 weighted = Matrix4::Translation(1, 2, 3);
    // Without the division by M[15] = 4 the scale would read 4 instead of 1.
    for (double& e : weighted.m)
        e *= 4;
    ASSERT_TRUE(weighted.Unmatrix(d));
    EXPECT_EQ(d[0], 1);
    EXPECT_EQ(d[9], 1);
    EXPECT_EQ(d[11], 3);

    Matrix4 projected;
    projected.Project(0.5);
    ASSERT_TRUE(projected.Unmatrix(d));
    EXPECT_EQ(d[12], 0);
    EXPECT_EQ(d[13], 0);
    EXPECT_EQ(d[14], 0.5);
    EXPECT_EQ(d[15], 1);

    // A mirror comes out as negative scales.
    ASSERT_TRUE(Matrix4::Scaling(-1, 1, 1).Unmatrix(d));
    // No rotation mirrors, so all three scales turn negative and the rotation takes up the rest:
    // diag(-1, 1, 1) is -1 times diag(1, -1, -1), a half turn about X.
    EXPECT_EQ(d[0], -1);
    EXPECT_EQ(d[1], -1);
    EXPECT_EQ(d[2], -1);

    // Shear: row 1 leaning on row 0.
    Matrix4 sheared;
    // Row 1 is now (0.5, 1, 0). Its dot product with row 0 is the shear, 0.5, and the remainder
    // (0, 1, 0) has length 1.
    sheared.m[4] = 0.5;
    ASSERT_TRUE(sheared.Unmatrix(d));
    EXPECT_NEAR(d[3], 0.5, 1e-12);
    EXPECT_NEAR(d[1], 1, 1e-12);

    // Rotation about Y by +-90 degrees, written with exact zeros: the angles rebuild the matrix.
    for (double middle : {90.0, -90.0}) {
        Matrix4 locked;
        locked.Rotate(10, middle, 30, RotationOrder::XYZ);
        for (double& e : locked.m)
            e = std::round(e * 1e9) / 1e9;
        ASSERT_TRUE(locked.Unmatrix(d));
        Matrix4 rebuilt = Matrix4::RotationX(d[6]) * Matrix4::RotationY(d[7]) * Matrix4::RotationZ(d[8]);
        ExpectNear(rebuilt, locked, 1e-8);
    }

    Matrix4 noW;
    // A zero here cannot be divided out, and the zero scale below leaves a row without a
    // direction; both are refused.
    noW.m[15] = 0;
    EXPECT_FALSE(noW.Unmatrix(d));
    Matrix4 flat = Matrix4::Scaling(1, 0, 1);
    EXPECT_FALSE(flat.Unmatrix(d));
}

} // namespace
