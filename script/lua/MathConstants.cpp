#include "script/lua/MathConstants.h"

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
const Vector3f LUMA3F = {0.299f, 0.587f, 0.114f};
const Vector4f LUMA4F = {0.299f, 0.587f, 0.114f, 0};
const Matrix4f IdentityMatrix4f = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
