/*
 * Computes the lengths, products, interpolations and matrix transforms that the vector header
 * leaves out of line. The methods share no state: Normalize, Project and Set change the vector
 * they are called on, and the others return a new value. Each Normalize goes through its own
 * class's Length and multiplies by one reciprocal. The transforms read the matrix array directly,
 * so result component j is built from elements j, 4 + j and so on.
 */
#include "script/lua/Vector.h"

#include <cmath>

#include "script/lua/Matrix4.h"

// ---- Vector3f: single precision throughout ----

float Vector3f::Length() const {
    return std::sqrt(X * X + Y * Y + Z * Z);
}

float Vector3f::Length2() const {
    return X * X + Y * Y + Z * Z;
}

bool Vector3f::IsNaN() const {
    return std::isnan(X) || std::isnan(Y) || std::isnan(Z);
}

void Vector3f::Normalize() {
    float length = Length();
    if (length != 0.0f) { // true for NaN as well
        float r = 1.0f / length;
        X *= r;
        Y *= r;
        Z *= r;
    }
}

bool Vector3f::IsNormalized() const {
    float difference = std::fabs(Length() - 1.0f);
    return double(difference) < double(1e-5f);
}

bool Vector3f::Equals(const Vector3f& v, float tolerance) const {
    float dx = X - v.X, dy = Y - v.Y, dz = Z - v.Z;
    // The tolerance is compared with the squared distance, so 0.01 accepts points less than 0.1
    // apart. A NaN component makes the result false.
    return dx * dx + dy * dy + dz * dz < tolerance;
}

Vector3f Vector3f::Mul(const Vector3f& v) const {
    return {X * v.X, Y * v.Y, Z * v.Z};
}

bool Vector3f::IsZero(float tolerance) const {
    return X * X + Y * Y + Z * Z <= tolerance;
}

// Z keeps its value. With the point (3, 0, 3) and the eye (1, 0, 1), d is 2 and X becomes (3 - 1)
// / 2 + 1 = 2. When Z equals the eye's Z, d is 0 and X and Y become infinite or NaN.
void Vector3f::Project(const Vector3f& eye) {
    float d = Z - eye.Z;
    X = (X - eye.X) / d + eye.X;
    Y = (Y - eye.Y) / d + eye.Y;
}

Vector3f Vector3f::operator/(float s) const {
    float r = 1.0f / s;
    return {X * r, Y * r, Z * r};
}

Vector3f Vector3f::Cross(const Vector3f& b) const {
    // Subtracting from 0 instead of negating gives +0, not -0, when the bracket is 0.
    return {Y * b.Z - Z * b.Y, 0.0f - (X * b.Z - Z * b.X), X * b.Y - Y * b.X};
}

Vector3f Vector3f::Transform(const Matrix4& matrix) const {
    const double* m = matrix.m;
    // Widening first keeps the sums in double, so rounding to float happens once per result.
    double x = X, y = Y, z = Z;
    return {float(m[0] * x + m[4] * y + m[8] * z + m[12]), float(m[1] * x + m[5] * y + m[9] * z + m[13]),
            float(m[2] * x + m[6] * y + m[10] * z + m[14])};
}

// ---- Vector4 ----

double Vector4::Length() const {
    return std::sqrt(X * X + Y * Y + Z * Z);
}

void Vector4::Normalize() {
    double length = Length();
    // A NaN length fails this test and leaves the vector as it was, unlike in Vector3f. For (0, 3,
    // 4, 10) the length is 5 and W becomes 2.
    if (length > 0) {
        double r = 1.0 / length;
        X *= r;
        Y *= r;
        Z *= r;
        W *= r;
    }
}

Vector4 Vector4::Mul(const Vector4& v) const {
    return {X * v.X, Y * v.Y, Z * v.Z, W * v.W};
}

Vector4 Vector4::Div(const Vector4& v) const {
    return {X / v.X, Y / v.Y, Z / v.Z, W / v.W};
}

double Vector4::Dot3(const Vector4& v) const {
    return X * v.X + Y * v.Y + Z * v.Z;
}

double Vector4::Dot4(const Vector4& v) const {
    return X * v.X + Y * v.Y + Z * v.Z + W * v.W;
}

Vector4 Vector4::Cross(const Vector4& v) const {
    return {Y * v.Z - v.Y * Z, Z * v.X - v.Z * X, X * v.Y - Y * v.X, 1.0};
}

// The weights are not clamped: 0 keeps this vector's component, 1 takes b's, and values outside
// that range extrapolate. From 2 to 10 with weight 0.25 the result is 1.5 + 2.5 = 4.
Vector4 Vector4::Lerp(const Vector4& w, const Vector4& b) const {
    return {(1 - w.X) * X + w.X * b.X, (1 - w.Y) * Y + w.Y * b.Y, (1 - w.Z) * Z + w.Z * b.Z,
            (1 - w.W) * W + w.W * b.W};
}

Vector4 Vector4::Lerp(double t, const Vector4& b) const {
    return {X * (1 - t) + b.X * t, Y * (1 - t) + b.Y * t, Z * (1 - t) + b.Z * t, W * (1 - t) + b.W * t};
}

void Vector4::Set(double x, double y, double z, double w) {
    X = x;
    Y = y;
    Z = z;
    W = w;
}

double Vector4::Distance(const Vector4& v) const {
    double dx = v.X - X, dy = v.Y - Y, dz = v.Z - Z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

Vector4 Vector4::Scale(double a1, double a2, double a3, double a4) const {
    return {X * a1, Y * a2, Z * a3, W * a4};
}

Vector4 Vector4::Transform(const Matrix4& matrix) const {
    const double* m = matrix.m;
    Vector4 r;
    double* out[4] = {&r.X, &r.Y, &r.Z, &r.W};
    for (int j = 0; j < 4; ++j)
        *out[j] = m[j] * X + m[4 + j] * Y + m[8 + j] * Z + m[12 + j] * W;
    return r;
}

// ---- Vector2 ----

double Vector2::Length() const {
    return std::sqrt(X * X + Y * Y);
}

double Vector2::Distance(const Vector2& v) const {
    double dx = v.X - X, dy = v.Y - Y;
    return std::sqrt(dx * dx + dy * dy);
}

void Vector2::Normalize() {
    double length = Length();
    if (length > 0) {
        double r = 1.0 / length;
        X *= r;
        Y *= r;
    }
}

Vector2 Vector2::Transform(const Matrix4& matrix) const {
    const double* m = matrix.m;
    // Z counts as 0, so elements 8 to 11 take no part.
    double x = m[0] * X + m[4] * Y + m[12];
    double y = m[1] * X + m[5] * Y + m[13];
    double w = m[3] * X + m[7] * Y + m[15];
    return w == 0 ? Vector2{x, y} : Vector2{x / w, y / w};
}

Vector2 Vector2::Transform3(const double m[9]) const {
    // The translation sits in m[6] and m[7], and m[2], m[5] and m[8] give the divisor.
    double x = m[0] * X + m[3] * Y + m[6];
    double y = m[1] * X + m[4] * Y + m[7];
    double w = m[2] * X + m[5] * Y + m[8];
    return w == 0 ? Vector2{x, y} : Vector2{x / w, y / w};
}
