#pragma once
// Small vector records that scripts compute with: Vector3f (three floats), Vector4 (four
// doubles) and Vector2 (two doubles), plus the float-only records Vector2f, Vector4f and
// Matrix4f that exist for the exported constants and for users of the interface.
//
// All of them are plain records without virtual operations, so that a Lua userdata can own one
// as a bare heap block. Vectors are row vectors: a vector multiplied by a Matrix4 is
// transformed as p' = p x M, with the translation in matrix elements 12 to 14.
//
// Precision is part of the contract: every Vector3f operation works in single precision (the
// arguments that arrive as doubles are rounded to float first), except the product with a
// Matrix4, which computes in double and rounds each result to float.
#include "script/ScriptApi.h"

class Matrix4;

class ORVEL_API Vector3f {
public:
    float X = 0, Y = 0, Z = 0;

    constexpr Vector3f() = default;
    constexpr Vector3f(float x, float y, float z) : X(x), Y(y), Z(z) {}

    float Length() const;  // sqrt(X^2 + Y^2 + Z^2), in float
    float Length2() const; // X^2 + Y^2 + Z^2, in float
    bool IsNaN() const;
    // Scales by 1 / length unless the length is exactly 0 (a NaN length still scales).
    void Normalize();
    // |length - 1| < 1e-5, the difference in float, the comparison in double.
    bool IsNormalized() const;
    // Squared distance strictly below the tolerance: a tolerance of 0 never holds.
    bool Equals(const Vector3f& v, float tolerance) const;
    Vector3f Mul(const Vector3f& v) const; // componentwise product
    // Squared length at most the tolerance.
    bool IsZero(float tolerance) const;
    // Perspective divide towards the eye e: d = Z - eZ, X and Y become (c - ec) / d + ec.
    void Project(const Vector3f& eye);

    Vector3f operator+(const Vector3f& b) const { return {X + b.X, Y + b.Y, Z + b.Z}; }
    Vector3f operator-(const Vector3f& b) const { return {X - b.X, Y - b.Y, Z - b.Z}; }
    Vector3f operator-() const { return {0.0f - X, 0.0f - Y, 0.0f - Z}; } // 0 - c: never -0
    float Dot(const Vector3f& b) const { return X * b.X + Y * b.Y + Z * b.Z; }
    Vector3f operator*(float s) const { return {X * s, Y * s, Z * s}; }
    // Multiplies by the float reciprocal of s (s = 0 gives infinities, as IEEE says).
    Vector3f operator/(float s) const;
    Vector3f Cross(const Vector3f& b) const;
    // Exact comparison; NaN equals nothing.
    bool operator==(const Vector3f& b) const { return X == b.X && Y == b.Y && Z == b.Z; }

    // Row vector times matrix as a point (w = 1), computed in double, no division by w.
    Vector3f Transform(const Matrix4& m) const;
};

class ORVEL_API Vector4 {
public:
    double X = 0, Y = 0, Z = 0, W = 1;

    constexpr Vector4() = default;
    constexpr Vector4(double x, double y, double z, double w) : X(x), Y(y), Z(z), W(w) {}

    double Length() const; // length of X, Y, Z; W takes no part
    // With l the length of X, Y, Z: when l > 0 all four components (W too) are scaled by 1 / l.
    void Normalize();
    Vector4 Mul(const Vector4& v) const; // componentwise
    Vector4 Div(const Vector4& v) const; // componentwise
    double Dot3(const Vector4& v) const;
    double Dot4(const Vector4& v) const;
    Vector4 Cross(const Vector4& v) const; // cross product of X, Y, Z; W of the result is 1
    // Componentwise (1 - w) s + w e with a weight per component.
    Vector4 Lerp(const Vector4& weight, const Vector4& b) const;
    // s (1 - t) + e t on every component.
    Vector4 Lerp(double t, const Vector4& b) const;
    void Set(double x, double y, double z, double w);
    double Distance(const Vector4& v) const; // distance of X, Y, Z
    Vector4 Scale(double a1, double a2, double a3, double a4) const;

    Vector4 operator+(const Vector4& b) const { return {X + b.X, Y + b.Y, Z + b.Z, W + b.W}; }
    Vector4 operator-(const Vector4& b) const { return {X - b.X, Y - b.Y, Z - b.Z, W - b.W}; }
    Vector4 operator-() const { return {0.0 - X, 0.0 - Y, 0.0 - Z, 0.0 - W}; }
    Vector4 operator*(double s) const { return {X * s, Y * s, Z * s, W * s}; }
    Vector4 operator/(double s) const { return {X / s, Y / s, Z / s, W / s}; }
    bool operator==(const Vector4& b) const { return X == b.X && Y == b.Y && Z == b.Z && W == b.W; }

    // The full row-vector product with all four components.
    Vector4 Transform(const Matrix4& m) const;
};

class ORVEL_API Vector2 {
public:
    double X = 0, Y = 0;

    constexpr Vector2() = default;
    constexpr Vector2(double x, double y) : X(x), Y(y) {}

    double Length() const;
    double Distance(const Vector2& v) const;
    bool IsNull() const { return X == 0 && Y == 0; }
    void Normalize(); // unchanged when the length is 0

    Vector2 operator+(const Vector2& b) const { return {X + b.X, Y + b.Y}; }
    Vector2 operator-(const Vector2& b) const { return {X - b.X, Y - b.Y}; }
    Vector2 operator-() const { return {0.0 - X, 0.0 - Y}; }
    double Dot(const Vector2& b) const { return X * b.X + Y * b.Y; }
    Vector2 operator*(double s) const { return {X * s, Y * s}; }
    // Division by exactly 0 leaves the vector unchanged.
    Vector2 operator/(double s) const { return s == 0 ? *this : Vector2{X / s, Y / s}; }
    bool operator==(const Vector2& b) const { return X == b.X && Y == b.Y; }

    // The point (X, Y, 0, 1) times the matrix, divided by its w unless w is exactly 0.
    Vector2 Transform(const Matrix4& m) const;
    // The point (X, Y, 1) times a 3 x 3 matrix (nine doubles, row-major), divided likewise.
    Vector2 Transform3(const double m[9]) const;
};

// Float records for constants; no operations of their own.
struct ORVEL_API Vector2f {
    float X, Y;
};
struct ORVEL_API Vector4f {
    float X, Y, Z, W;
};
struct ORVEL_API Matrix4f {
    float m[16];
};
