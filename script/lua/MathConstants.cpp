/*
 * Defines the constants that the header exports: rotation-order identifiers, single-precision
 * vectors for units and colours, and the identity matrix.
 */
#include "script/lua/MathConstants.h"

const KsID ROID_XYZ("XYZ", false);
const KsID ROID_XZY("XZY", false);
const KsID ROID_YXZ("YXZ", false);
const KsID ROID_YZX("YZX", false);
const KsID ROID_ZXY("ZXY", false);
const KsID ROID_ZYX("ZYX", false);
const KsID ROID_UVW("UVW", false);
const KsID ROID_UWV("UWV", false);
const KsID ROID_VUW("VUW", false);
const KsID ROID_VWU("VWU", false);
const KsID ROID_WUV("WUV", false);
const KsID ROID_WVU("WVU", false);

const Vector2f ONE2F = {1, 1};
const Vector3f ONE3F = {1, 1, 1};
const Vector4f ONE4F = {1, 1, 1, 1};
const Vector2f WHITE2F = {1, 1};
const Vector3f WHITE3F = {1, 1, 1};
const Vector4f WHITE4F = {1, 1, 1, 1};
const Vector2f ZERO2F = {0, 0};
const Vector3f ZERO3F = {0, 0, 0};
const Vector4f ZERO4F = {0, 0, 0, 0};
const Vector2f BLACK2F = {0, 0};
const Vector3f BLACK3F = {0, 0, 0};
const Vector4f BLACK4F = {0, 0, 0, 1};
// The three weights add up to 1, so the dot product with WHITE3F is 1 and with BLACK3F 0, and a
// grey keeps its own value, up to rounding.
const Vector3f LUMA3F = {0.299f, 0.587f, 0.114f};
const Vector4f LUMA4F = {0.299f, 0.587f, 0.114f, 0};
const Matrix4f IdentityMatrix4f = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
