#pragma once
// Exported constant values for programs that use the library's interface: the rotation-order
// identifiers, colour and unit vectors and the identity matrix (single precision). Scripts do
// not see them.
#include "script/ScriptApi.h"
#include "script/core/KsID.h"
#include "script/lua/Vector.h"

// Rotation orders, each holding its literal text. Matrix4's rotations compare a script's order
// with the first six, exactly and case-sensitively; the other six name the orders of a (U, V, W)
// frame for users of the interface.
ORVEL_API extern const KsID ROID_XYZ;
ORVEL_API extern const KsID ROID_XZY;
ORVEL_API extern const KsID ROID_YXZ;
ORVEL_API extern const KsID ROID_YZX;
ORVEL_API extern const KsID ROID_ZXY;
ORVEL_API extern const KsID ROID_ZYX;
ORVEL_API extern const KsID ROID_UVW;
ORVEL_API extern const KsID ROID_UWV;
ORVEL_API extern const KsID ROID_VUW;
ORVEL_API extern const KsID ROID_VWU;
ORVEL_API extern const KsID ROID_WUV;
ORVEL_API extern const KsID ROID_WVU;

ORVEL_API extern const Vector2f ONE2F;   // (1, 1)
ORVEL_API extern const Vector3f ONE3F;   // (1, 1, 1)
ORVEL_API extern const Vector4f ONE4F;   // (1, 1, 1, 1)
ORVEL_API extern const Vector2f WHITE2F; // (1, 1)
ORVEL_API extern const Vector3f WHITE3F; // (1, 1, 1)
ORVEL_API extern const Vector4f WHITE4F; // (1, 1, 1, 1)
ORVEL_API extern const Vector2f ZERO2F;  // (0, 0)
ORVEL_API extern const Vector3f ZERO3F;  // (0, 0, 0)
ORVEL_API extern const Vector4f ZERO4F;  // (0, 0, 0, 0)
ORVEL_API extern const Vector2f BLACK2F; // (0, 0)
ORVEL_API extern const Vector3f BLACK3F; // (0, 0, 0)
ORVEL_API extern const Vector4f BLACK4F; // (0, 0, 0, 1): black with full opacity
ORVEL_API extern const Vector3f LUMA3F;  // luma weights of red, green and blue
ORVEL_API extern const Vector4f LUMA4F;  // the luma weights with 0 in W
ORVEL_API extern const Matrix4f IdentityMatrix4f;
