/*
 * Builds, combines, inverts and decomposes 4 x 4 matrices of doubles. Elements are stored row by
 * row and points are row vectors multiplied from the left, so translation sits in m[12] to m[14].
 * RotX, Move, Scale, the projections and similar methods make an elementary matrix and pass it to
 * MulRight, so a point undergoes the steps in the order of the calls. Inverse divides the adjugate
 * by the determinant, and both come from the same 3 x 3 minors. GetRotation and Unmatrix go the
 * other way and recover angles, in radians, from the rows; RotX, RotY, RotZ and Rotate take
 * degrees.
 */
#include "script/lua/Matrix4.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>

namespace {

constexpr double kDegreesToRadians = std::numbers::pi / 180.0;

struct Vec3 {
    double x, y, z;
};

double Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Length(const Vec3& a) {
    return std::sqrt(Dot(a, a));
}

// Normalised, or unchanged when the length is 0.
Vec3 NormalizedOrSame(const Vec3& a) {
    double length = Length(a);
    if (length == 0) return a;
    return {a.x / length, a.y / length, a.z / length};
}

// The list must hold no more than 16 values, as the index is not checked against the array; a
// shorter list leaves zeros at the end.
Matrix4 FromRows(std::initializer_list<double> values) {
    Matrix4 r = Matrix4::Zero();
    int k = 0;
    for (double v : values)
        r.m[k++] = v;
    return r;
}

// Determinant of the 3 x 3 minor of `m` without row `row` and column `column`.
double Minor(const double* m, int row, int column) {
    // Copies the nine elements that remain, in row order, then expands along the first row of the
    // copy.
    double e[9];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
        if (i == row) continue;
        for (int j = 0; j < 4; ++j)
            if (j != column) e[n++] = m[i * 4 + j];
    }
    return e[0] * (e[4] * e[8] - e[5] * e[7]) - e[1] * (e[3] * e[8] - e[5] * e[6]) +
           e[2] * (e[3] * e[7] - e[4] * e[6]);
}

// Whether the middle Euler angle is at +-90 degrees, where the outer two rotations share an
// axis. Besides a cosine of exactly 0, an exactly zero pair (a, b) for the first angle's atan2
// counts: a matrix written with exact zeros (not built from rotations) would otherwise lose the
// combined angle to atan2(0, 0).
bool GimbalLocked(double middleAngle, double a, double b) {
    // The pair must be the same two values, in the same order, that the caller then gives to atan2
    // for the first angle.
    return std::cos(middleAngle) == 0 || (a == 0 && b == 0);
}

// In the locked case the remaining angle is the sum or the difference of the outer two,
// depending on the sign of the middle one. Each order's formula below is written for the sign
// `writtenFor`; for the other sign its first term flips.
double LockedSign(double middleAngle, double writtenFor) {
    // Example for order XYZ, written for +90 degrees: there R[4] and R[5] are the sine and cosine
    // of x - z. At -90 degrees R[4] is minus the sine of x + z, so the returned -1 restores the
    // sign.
    return (middleAngle < 0) == (writtenFor < 0) ? 1.0 : -1.0;
}

} // namespace

// The match is exact, so "xyz" fails. On null or unknown text it returns false and leaves order as
// it was.
bool ParseRotationOrder(const char* text, RotationOrder& order) {
    static const struct {
        const char* name;
        RotationOrder order;
    } orders[] = {{"XYZ", RotationOrder::XYZ}, {"XZY", RotationOrder::XZY}, {"YXZ", RotationOrder::YXZ},
                  {"YZX", RotationOrder::YZX}, {"ZXY", RotationOrder::ZXY}, {"ZYX", RotationOrder::ZYX}};
    if (!text) return false;
    for (const auto& o : orders) {
        if (std::strcmp(text, o.name) == 0) {
            order = o.order;
            return true;
        }
    }
    return false;
}

// The parameter is a reference to an array of exactly 16 doubles, so a shorter array doesn't
// compile and the copy can't read past its end.
Matrix4::Matrix4(const double (&elements)[16]) {
    std::memcpy(m, elements, sizeof m);
}

Matrix4 Matrix4::Zero() {
    Matrix4 r;
    for (double& e : r.m)
        e = 0;
    return r;
}

// With row vectors a positive angle turns Y towards Z: (0, 1, 0) becomes (0, c, s). RotationY
// turns Z towards X, and RotationZ turns X towards Y.
Matrix4 Matrix4::RotationX(double a) {
    double c = std::cos(a), s = std::sin(a);
    return FromRows({1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1});
}

Matrix4 Matrix4::RotationY(double a) {
    double c = std::cos(a), s = std::sin(a);
    return FromRows({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1});
}

Matrix4 Matrix4::RotationZ(double a) {
    double c = std::cos(a), s = std::sin(a);
    return FromRows({c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
}

// Starts from the default matrix, which must be the identity for this and for Scaling to be right,
// since they set just three elements.
Matrix4 Matrix4::Translation(double x, double y, double z) {
    Matrix4 r;
    r.m[12] = x;
    r.m[13] = y;
    r.m[14] = z;
    return r;
}

Matrix4 Matrix4::Scaling(double x, double y, double z) {
    Matrix4 r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

// For row vectors the product applies this matrix first and b second. The result is built in a
// separate matrix, so a * a works.
Matrix4 Matrix4::operator*(const Matrix4& b) const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i * 4 + j] = m[i * 4] * b.m[j] + m[i * 4 + 1] * b.m[4 + j] + m[i * 4 + 2] * b.m[8 + j] +
                             m[i * 4 + 3] * b.m[12 + j];
    return r;
}

// Compares exactly, without a tolerance; a matrix that holds a NaN is not equal even to itself.
bool Matrix4::operator==(const Matrix4& b) const {
    for (int k = 0; k < 16; ++k)
        if (m[k] != b.m[k]) return false;
    return true;
}

// The multiples of 5 (0, 5, 10 and 15) are the diagonal.
void Matrix4::Identity() {
    for (int k = 0; k < 16; ++k)
        m[k] = (k % 5 == 0) ? 1.0 : 0.0;
}

// A zero angle would multiply by the identity, so the product is skipped.
void Matrix4::RotX(double degrees) {
    if (degrees != 0) MulRight(RotationX(degrees * kDegreesToRadians));
}

void Matrix4::RotY(double degrees) {
    if (degrees != 0) MulRight(RotationY(degrees * kDegreesToRadians));
}

void Matrix4::RotZ(double degrees) {
    if (degrees != 0) MulRight(RotationZ(degrees * kDegreesToRadians));
}

// The axis must have unit length, as it is not normalised here, and the angle is in radians. For
// the axis (0, 0, 1) the rows become those of RotationZ.
void Matrix4::RotAxis(double x, double y, double z, double radians) {
    double c = std::cos(radians), s = std::sin(radians), t = 1 - c;
    MulRight(FromRows({t * x * x + c, t * x * y + s * z, t * x * z - s * y, 0, //
                       t * x * y - s * z, t * y * y + c, t * y * z + s * x, 0, //
                       t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0, //
                       0, 0, 0, 1}));
}

// Each angle stays with its own axis; order just sets the sequence. The enumerator's value indexes
// the table, so the names must stand in the order of the enumerators.
void Matrix4::Rotate(double x, double y, double z, RotationOrder order) {
    static const char* const axes[] = {"XYZ", "XZY", "YXZ", "YZX", "ZXY", "ZYX"};
    for (const char* axis = axes[int(order)]; *axis; ++axis) {
        switch (*axis) {
        case 'X':
            RotX(x);
            break;
        case 'Y':
            RotY(y);
            break;
        default:
            RotZ(z);
            break;
        }
    }
}

void Matrix4::Move(double x, double y, double z) {
    MulRight(Translation(x, y, z));
}

void Matrix4::Scale(double x, double y, double z) {
    MulRight(Scaling(x, y, z));
}

// With row vectors x becomes x - a * y and y becomes y - b * x, so Shear(1, 0) takes (2, 3) to
// (-1, 3).
void Matrix4::Shear(double a, double b) {
    MulRight(FromRows({1, -b, 0, 0, -a, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

// Sets one element of the identity, so the resulting W is w + d * z and the perspective takes
// effect when a caller divides by W.
void Matrix4::Project(double d) {
    Matrix4 p;
    p.m[11] = d;
    MulRight(p);
}

// The field of view is the vertical one; at 90 degrees q is 1. W becomes -z, so the viewer looks
// along negative Z: after the division z = -n lands on -1 and z = -f on +1. The aspect must not be
// 0 and n must differ from f.
void Matrix4::Perspective(double fovDegrees, double aspect, double n, double f) {
    double q = 1.0 / std::tan(fovDegrees * kDegreesToRadians / 2);
    MulRight(FromRows({q / aspect, 0, 0, 0,         //
                       0, q, 0, 0,                  //
                       0, 0, (n + f) / (n - f), -1, //
                       0, 0, 2 * f * n / (n - f), 0}));
}

void Matrix4::ProjectWindow(double w, double h, double n, double f) {
    // The last row differs from Perspective's on purpose (scripts rely on this form).
    MulRight(FromRows({2 * n / w, 0, 0, 0,          //
                       0, 2 * n / h, 0, 0,          //
                       0, 0, (n + f) / (n - f), -1, //
                       0, 0, 2 * f * n / (f - n), 1}));
}

// Maps l to r, b to t and n to f each onto -1 to +1; for example z = n gives (2n - f - n) / (f -
// n) = -1. The two bounds of a pair must differ, or the divisions have a zero divisor.
void Matrix4::Ortho(double l, double r, double b, double t, double n, double f) {
    MulRight(FromRows({2 / (r - l), 0, 0, 0, //
                       0, 2 / (t - b), 0, 0, //
                       0, 0, 2 / (f - n), 0, //
                       -(r + l) / (r - l), -(t + b) / (t - b), -(f + n) / (f - n), 1}));
}

void Matrix4::LookAt(const Vector4& eye, const Vector4& target, const Vector4& up) {
    Vec3 e{eye.X, eye.Y, eye.Z};
    Vec3 u{up.X, up.Y, up.Z};
    // The three directions are derived in turn, each from the ones before. If eye equals target, f
    // is zero and so are s and v; if up is parallel to the view direction, s and v are zero. W of
    // the arguments is ignored.
    Vec3 f = NormalizedOrSame({target.X - e.x, target.Y - e.y, target.Z - e.z});
    Vec3 s = NormalizedOrSame(Cross(f, u));
    Vec3 v = NormalizedOrSame(Cross(s, f));
    MulRight(FromRows({s.x, s.y, s.z, -Dot(s, e), //
                       v.x, v.y, v.z, -Dot(v, e), //
                       f.x, f.y, f.z, -Dot(f, e), //
                       0, 0, 0, 1}));
}

// Finds the projective map that takes the unit square's corners (0, 0), (1, 0), (0, 1) and (1, 1)
// to the points 0 to 3 of c, in that order. It uses the first three columns of the first three
// rows, with (u, v, 1) as input; the other elements keep their values.
bool Matrix4::MapQuad(const double c[8]) {
    double x0 = c[0], y0 = c[1], x1 = c[2], y1 = c[3], x2 = c[4], y2 = c[5], x3 = c[6], y3 = c[7];
    double den = (x1 - x3) * (y2 - y3) - (x2 - x3) * (y1 - y3);
    // Zero when points 1, 2 and 3 lie on one line. Returning here leaves the matrix untouched.
    if (den == 0) return false;
    // Both are 0 for a parallelogram; then g and h are 0 and the map is affine. Otherwise g and h
    // solve the two equations that put corner (1, 1) on point 3.
    double sx = x0 - x1 - x2 + x3, sy = y0 - y1 - y2 + y3;
    double g = ((y2 - y3) * sx - (x2 - x3) * sy) / den;
    double h = ((x1 - x3) * sy - (y1 - y3) * sx) / den;
    m[0] = x1 - x0 + g * x1;
    m[1] = y1 - y0 + g * y1;
    m[2] = g;
    m[4] = x2 - x0 + h * x2;
    m[5] = y2 - y0 + h * y2;
    m[6] = h;
    m[8] = x0;
    m[9] = y0;
    m[10] = 1;
    return true;
}

Matrix4 Matrix4::Adjugate() const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double cofactor = Minor(m, i, j);
            r.m[j * 4 + i] = ((i + j) % 2) ? -cofactor : cofactor; // transposed
        }
    return r;
}

void Matrix4::Adjoint() {
    *this = Adjugate();
}

double Matrix4::Determinant() const {
    return m[0] * Minor(m, 0, 0) - m[1] * Minor(m, 0, 1) + m[2] * Minor(m, 0, 2) - m[3] * Minor(m, 0, 3);
}

// Scaling by 2 on all three axes has the determinant 8 and 4 as the first cofactor, which gives
// 0.5. A determinant of exactly 0 yields the default matrix, the identity, so callers that must
// notice a singular matrix have to test Determinant themselves.
Matrix4 Matrix4::Inverse() const {
    double det = Determinant();
    if (det == 0) return Matrix4();
    Matrix4 r = Adjugate();
    for (double& e : r.m)
        e /= det;
    return r;
}

Matrix4 Matrix4::Transpose() const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[j * 4 + i] = m[i * 4 + j];
    return r;
}

Matrix4 Matrix4::InverseTranspose() const {
    return Inverse().Transpose();
}

// Dots each row's first three elements with v, so it multiplies by the transpose of the 3 x 3 part
// and leaves translation out. The result has unit length, except that a zero vector stays zero.
Vector3f Matrix4::TransformNormal(const Vector3f& v) const {
    double x = v.X, y = v.Y, z = v.Z;
    Vector3f n{float(m[0] * x + m[1] * y + m[2] * z), float(m[4] * x + m[5] * y + m[6] * z),
               float(m[8] * x + m[9] * y + m[10] * z)};
    float length = n.Length();
    if (length != 0.0f) {
        float r = 1.0f / length;
        n = n * r;
    }
    return n;
}

void Matrix4::GetTranslation(double out[3]) const {
    out[0] = m[12];
    out[1] = m[13];
    out[2] = m[14];
}

// Scales are the lengths of the rows, so they are never negative and a mirroring is not visible:
// the row (-3, 4, 0) gives 5.
void Matrix4::GetScale(double out[3]) const {
    for (int i = 0; i < 3; ++i)
        out[i] = Length({m[i * 4], m[i * 4 + 1], m[i * 4 + 2]});
}

void Matrix4::GetRotation(RotationOrder order, double out[3]) const {
    // R: the upper 3 x 3 part with each row scaled to unit length (a zero row stays).
    double R[11] = {};
    // R uses the same indices as m. Unit rows keep the entries within the range asin accepts; a
    // row scaled by 2 could otherwise pass it a 2.
    for (int i = 0; i < 3; ++i) {
        Vec3 row = NormalizedOrSame({m[i * 4], m[i * 4 + 1], m[i * 4 + 2]});
        R[i * 4] = row.x;
        R[i * 4 + 1] = row.y;
        R[i * 4 + 2] = row.z;
    }
    double x = 0, y = 0, z = 0;
    // In each order one element holds the sine of the middle angle alone, and atan2 gets the outer
    // two from pairs that share its cosine. When locked, the first angle of the order takes the
    // whole combined turn and the last stays 0.
    switch (order) {
    case RotationOrder::XYZ:
        y = std::asin(-R[2]);
        if (!GimbalLocked(y, R[6], R[10])) {
            x = std::atan2(R[6], R[10]);
            z = std::atan2(R[1], R[0]);
        } else {
            x = std::atan2(LockedSign(y, +1) * R[4], R[5]);
        }
        break;
    case RotationOrder::XZY:
        z = std::asin(R[1]);
        if (!GimbalLocked(z, -R[9], R[5])) {
            x = std::atan2(-R[9], R[5]);
            y = std::atan2(-R[2], R[0]);
        } else {
            x = std::atan2(LockedSign(z, -1) * -R[8], R[10]);
        }
        break;
    case RotationOrder::YXZ:
        x = std::asin(R[6]);
        if (!GimbalLocked(x, -R[2], R[10])) {
            y = std::atan2(-R[2], R[10]);
            z = std::atan2(-R[4], R[5]);
        } else {
            y = std::atan2(LockedSign(x, -1) * -R[1], R[0]);
        }
        break;
    case RotationOrder::YZX:
        z = std::asin(-R[4]);
        if (!GimbalLocked(z, R[8], R[0])) {
            y = std::atan2(R[8], R[0]);
            x = std::atan2(R[6], R[5]);
        } else {
            y = std::atan2(LockedSign(z, +1) * R[9], R[10]);
        }
        break;
    case RotationOrder::ZXY:
        x = std::asin(-R[9]);
        if (!GimbalLocked(x, R[1], R[5])) {
            z = std::atan2(R[1], R[5]);
            y = std::atan2(R[8], R[10]);
        } else {
            z = std::atan2(LockedSign(x, +1) * R[2], R[0]);
        }
        break;
    case RotationOrder::ZYX:
        y = std::asin(R[8]);
        if (!GimbalLocked(y, -R[9], R[10])) {
            z = std::atan2(-R[4], R[0]);
            x = std::atan2(-R[9], R[10]);
        } else {
            z = std::atan2(LockedSign(y, -1) * -R[6], R[5]);
        }
        break;
    }
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Peels the matrix apart in a fixed order: perspective, translation, scale and shear, then
// rotation. Each step needs the earlier parts already removed. A false return comes before out is
// written.
bool Matrix4::Unmatrix(double out[16]) const {
    if (m[15] == 0) return false;
    Matrix4 L = *this;
    // L is a copy, so the divisor m[15] stays the same while L's own last element becomes 1.
    for (double& e : L.m)
        e /= m[15];

    // P: L without its perspective column.
    Matrix4 P = L;
    P(0, 3) = P(1, 3) = P(2, 3) = 0;
    P(3, 3) = 1;
    // A singular 3 x 3 part would make one of the scales below 0, and the rows are divided by
    // them.
    if (P.Determinant() == 0) return false;

    double perspective[4] = {0, 0, 0, 0};
    if (L(0, 3) != 0 || L(1, 3) != 0 || L(2, 3) != 0) {
        // Column 3 of L equals P times the perspective vector, so multiplying by the inverse of P
        // recovers it; written for a row vector, that is the inverse transpose. Without
        // perspective the four results stay 0, the last one included.
        double r[4] = {L(0, 3), L(1, 3), L(2, 3), L(3, 3)};
        Matrix4 q = P.InverseTranspose();
        for (int j = 0; j < 4; ++j)
            perspective[j] = r[0] * q(0, j) + r[1] * q(1, j) + r[2] * q(2, j) + r[3] * q(3, j);
        L(0, 3) = L(1, 3) = L(2, 3) = 0;
        L(3, 3) = 1;
    }

    double translate[3] = {L(3, 0), L(3, 1), L(3, 2)};
    L(3, 0) = L(3, 1) = L(3, 2) = 0;

    Vec3 row[3];
    for (int i = 0; i < 3; ++i)
        row[i] = {L(i, 0), L(i, 1), L(i, 2)};
    auto scaled = [](const Vec3& a, double s) { return Vec3{a.x * s, a.y * s, a.z * s}; };
    auto divided = [](const Vec3& a, double s) { return Vec3{a.x / s, a.y / s, a.z / s}; };
    auto minus = [](const Vec3& a, const Vec3& b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; };

    double scale[3], shearXY, shearXZ, shearYZ;
    scale[0] = Length(row[0]);
    row[0] = divided(row[0], scale[0]);

    // Takes the part of row 1 that lies along row 0 as shear and removes it, which leaves the two
    // at right angles. With rows (2, 0, 0) and (3, 4, 0) the scales are 2 and 4 and the shear is 3
    // / 4 = 0.75. Row 2 is then cleared of both earlier rows.
    shearXY = Dot(row[0], row[1]);
    row[1] = minus(row[1], scaled(row[0], shearXY));
    scale[1] = Length(row[1]);
    row[1] = divided(row[1], scale[1]);
    shearXY /= scale[1];

    shearXZ = Dot(row[0], row[2]);
    row[2] = minus(row[2], scaled(row[0], shearXZ));
    shearYZ = Dot(row[1], row[2]);
    row[2] = minus(row[2], scaled(row[1], shearYZ));
    scale[2] = Length(row[2]);
    row[2] = divided(row[2], scale[2]);
    shearXZ /= scale[2];
    shearYZ /= scale[2];

    // A left-handed frame: flip it into a right-handed one with negative scales.
    if (Dot(row[0], Cross(row[1], row[2])) < 0) {
        // Negating three rows reverses the handedness, and negating the scales too keeps each
        // product of scale and row the same.
        for (int i = 0; i < 3; ++i) {
            scale[i] = -scale[i];
            row[i] = scaled(row[i], -1);
        }
    }

    // The rows now form a pure rotation, read with the same formulas as order XYZ in GetRotation.
    double rotateX, rotateY = std::asin(-row[0].z), rotateZ;
    if (!GimbalLocked(rotateY, row[1].z, row[2].z)) {
        rotateX = std::atan2(row[1].z, row[2].z);
        rotateZ = std::atan2(row[0].y, row[0].x);
    } else {
        rotateX = std::atan2(LockedSign(rotateY, +1) * row[1].x, row[1].y);
        rotateZ = 0;
    }

    // This order is the layout callers index: scale 0 to 2, shear 3 to 5, angles 6 to 8,
    // translation 9 to 11, perspective 12 to 15.
    const double result[16] = {scale[0],       scale[1],       scale[2],       shearXY,
                               shearXZ,        shearYZ,        rotateX,        rotateY,
                               rotateZ,        translate[0],   translate[1],   translate[2],
                               perspective[0], perspective[1], perspective[2], perspective[3]};
    std::memcpy(out, result, sizeof result);
    return true;
}
