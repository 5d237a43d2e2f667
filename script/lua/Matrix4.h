#pragma once
// Matrix4: a 4 x 4 transformation matrix of doubles for scripts, 128 bytes, row-major (element k
// is row k / 4, column k % 4).
//
// Row-vector convention: a point transforms as p' = p x M, so the translation lies in elements
// 12, 13 and 14. The building operations post-multiply: M := M x A applies A after M.
// Angles are in degrees where a name says so, else in radians.
#include "script/ScriptApi.h"
#include "script/lua/Vector.h"

// The six orders of Euler rotation; "XYZ" applies R_x, then R_y, then R_z after the matrix.
enum class RotationOrder { XYZ, XZY, YXZ, YZX, ZXY, ZYX };

// The order whose name is exactly `text` (case-sensitive); false for any other text.
ORVEL_API bool ParseRotationOrder(const char* text, RotationOrder& order);

class ORVEL_API Matrix4 {
public:
    double m[16];

    Matrix4() { Identity(); } // the identity
    explicit Matrix4(const double (&elements)[16]);
    static Matrix4 Zero();
    // The elementary matrices, angles in radians.
    static Matrix4 RotationX(double radians);
    static Matrix4 RotationY(double radians);
    static Matrix4 RotationZ(double radians);
    static Matrix4 Translation(double x, double y, double z);
    static Matrix4 Scaling(double x, double y, double z);

    double& operator()(int row, int column) { return m[row * 4 + column]; }
    double operator()(int row, int column) const { return m[row * 4 + column]; }
    Matrix4 operator*(const Matrix4& b) const;
    bool operator==(const Matrix4& b) const;

    // ---- In place ----
    void Identity();
    void MulRight(const Matrix4& a) { *this = *this * a; } // M := M x A
    // Angle in degrees; exactly 0 leaves the matrix untouched.
    void RotX(double degrees);
    void RotY(double degrees);
    void RotZ(double degrees);
    // Rotation about (x, y, z) taken as it is (not normalised), angle in radians.
    void RotAxis(double x, double y, double z, double radians);
    // R_x(x), R_y(y), R_z(z) in degrees, applied after M in the given order; zero angles are skipped.
    void Rotate(double x, double y, double z, RotationOrder order);
    void Move(double x, double y, double z);
    void Scale(double x, double y, double z);
    void Shear(double a, double b);
    void Project(double d); // M x P, P the identity with P(2, 3) = d
    void Perspective(double fovDegrees, double aspect, double nearZ, double farZ);
    void ProjectWindow(double width, double height, double nearZ, double farZ);
    void Ortho(double left, double right, double bottom, double top, double nearZ, double farZ);
    void LookAt(const Vector4& eye, const Vector4& target, const Vector4& up);
    // Sets the upper 3 x 3 part to the projective map of the unit square onto the quadrilateral
    // (x0, y0) .. (x3, y3) (corners ordered (0,0), (1,0), (0,1), (1,1)); the other elements stay.
    // Returns false and changes nothing when the corners are degenerate.
    bool MapQuad(const double corners[8]);
    void Adjoint(); // becomes its adjugate

    // ---- Results ----
    double Determinant() const;
    Matrix4 Adjugate() const;
    // Adjugate divided by the determinant; the identity when the determinant is exactly 0.
    Matrix4 Inverse() const;
    Matrix4 Transpose() const;
    Matrix4 InverseTranspose() const;
    // Rows 0 to 2 of the upper 3 x 3 part dotted with v (double, rounded to float), normalised
    // in float unless the length is exactly 0.
    Vector3f TransformNormal(const Vector3f& v) const;
    void GetTranslation(double out[3]) const;
    void GetScale(double out[3]) const; // lengths of rows 0 to 2 of the upper 3 x 3 part
    // Euler angles x, y, z in radians that Rotate with the same order (in radians) rebuilds.
    void GetRotation(RotationOrder order, double out[3]) const;
    // Decomposition into scale x/y/z, shear xy/xz/yz, rotate x/y/z (radians), translate
    // x/y/z and perspective x/y/z/w. False when M[15] is 0 or the matrix is singular.
    bool Unmatrix(double out[16]) const;
};
