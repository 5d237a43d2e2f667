#pragma once
// Exported constant values for programs that use the library's interface: colour and unit
// vectors and the identity matrix, all single precision. Scripts do not see them.
#include "script/ScriptApi.h"
#include "script/lua/Vector.h"

ORVEL_API extern const Vector2f ONE2F;    // (1, 1)
ORVEL_API extern const Vector3f ONE3F;    // (1, 1, 1)
ORVEL_API extern const Vector4f ONE4F;    // (1, 1, 1, 1)
ORVEL_API extern const Vector2f WHITE2F;  // (1, 1)
ORVEL_API extern const Vector3f WHITE3F;  // (1, 1, 1)
ORVEL_API extern const Vector4f WHITE4F;  // (1, 1, 1, 1)
ORVEL_API extern const Vector2f ZERO2F;   // (0, 0)
ORVEL_API extern const Vector3f ZERO3F;   // (0, 0, 0)
ORVEL_API extern const Vector4f ZERO4F;   // (0, 0, 0, 0)
ORVEL_API extern const Vector2f BLACK2F;  // (0, 0)
ORVEL_API extern const Vector3f BLACK3F;  // (0, 0, 0)
ORVEL_API extern const Vector4f BLACK4F;  // (0, 0, 0, 1): black with full opacity
ORVEL_API extern const Vector3f LUMA3F;   // luma weights of red, green and blue
ORVEL_API extern const Vector4f LUMA4F;   // the luma weights with 0 in W
ORVEL_API extern const Matrix4f IdentityMatrix4f;
