// The Lua type Matrix4: constructor, the matrix product and the methods. The math lives in
// Matrix4.cpp. Methods whose arguments fail their test return nothing and change nothing; none
// raises a Lua error.
#include "script/lua/LuaMath.h"

#include <lua.hpp>

#include "script/lua/LuaMathInternal.h"
#include "script/lua/MathConstants.h"
#include "script/lua/Matrix4.h"

namespace {

// The cast is unchecked, so the pointer must really be that of a Matrix4.
Matrix4* AsMatrix(void* object) {
    return static_cast<Matrix4*>(object);
}

// Copies m to the heap and hands the copy to a new userdata, which lw_release later deletes.
// Callers may therefore pass a temporary, a local or another object's matrix. The result is the
// count of Lua results, so methods can return it directly.
int PushNew(lua_State* L, const Matrix4& m) {
    g_Matrix4Type->lw_push(L, new Matrix4(m));
    return 1;
}

// Pushes in array order, so the script receives separate results rather than a table, as in local
// x, y, z = m:GetTranslation().
int PushNumbers(lua_State* L, const double* values, int count) {
    for (int i = 0; i < count; ++i)
        lua_pushnumber(L, values[i]);
    return count;
}

// Shifts from C to Lua numbering: values[0] lands at key 1 and, for a count of 16, values[15] at
// key 16.
int PushTable(lua_State* L, const double* values, int count) {
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        lua_pushnumber(L, values[i]);
        // The number is on top and the table just below it; the call pops the number, so the table
        // is on top again for the next pass.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// The rotation order named by the string at `index`, compared exactly with the identifiers.
bool OrderArg(lua_State* L, int index, RotationOrder& order) {
    // The type is tested first because lua_tostring also accepts numbers and would turn the stack
    // value into a string. On a false return, order is left unset.
    if (lua_type(L, index) != LUA_TSTRING) return false;
    const char* text = lua_tostring(L, index);
    static const struct {
        const KsID* id;
        RotationOrder order;
    } orders[] = {{&ROID_XYZ, RotationOrder::XYZ}, {&ROID_XZY, RotationOrder::XZY},
                  {&ROID_YXZ, RotationOrder::YXZ}, {&ROID_YZX, RotationOrder::YZX},
                  {&ROID_ZXY, RotationOrder::ZXY}, {&ROID_ZYX, RotationOrder::ZYX}};
    for (const auto& o : orders) {
        if (*o.id == text) {
            order = o.order;
            return true;
        }
    }
    return false;
}

double Number(lua_State* L, int index) {
    return lua_tonumber(L, index);
}

// As in the other methods here, the matrix arrives through object and the script's own arguments
// start at index 1. Returning 0 gives the script no result, so such calls cannot be chained.
int M_Identity(LuaType*, lua_State*, void* object, LuaType*) {
    AsMatrix(object)->Identity();
    return 0;
}

// The angle is not tested: a non-number counts as 0, which changes nothing.
int M_RotX(LuaType*, lua_State* L, void* object, LuaType*) {
    AsMatrix(object)->RotX(Number(L, 1));
    return 0;
}

int M_RotY(LuaType*, lua_State* L, void* object, LuaType*) {
    AsMatrix(object)->RotY(Number(L, 1));
    return 0;
}

int M_RotZ(LuaType*, lua_State* L, void* object, LuaType*) {
    AsMatrix(object)->RotZ(Number(L, 1));
    return 0;
}

int M_RotAxis(LuaType*, lua_State* L, void* object, LuaType*) {
    if (AllNumbers(L, 1, 4))
        AsMatrix(object)->RotAxis(Number(L, 1), Number(L, 2), Number(L, 3), Number(L, 4));
    return 0;
}

int M_Rotate(LuaType*, lua_State* L, void* object, LuaType*) {
    RotationOrder order;
    // OrderArg has to succeed before order is read, as it has no initial value; an unknown order
    // name leaves the matrix as it was.
    if (AllNumbers(L, 1, 3) && OrderArg(L, 4, order))
        AsMatrix(object)->Rotate(Number(L, 1), Number(L, 2), Number(L, 3), order);
    return 0;
}

int M_Move(LuaType*, lua_State* L, void* object, LuaType*) {
    if (AllNumbers(L, 1, 3)) AsMatrix(object)->Move(Number(L, 1), Number(L, 2), Number(L, 3));
    return 0;
}

int M_Scale(LuaType*, lua_State* L, void* object, LuaType*) {
    if (AllNumbers(L, 1, 3)) AsMatrix(object)->Scale(Number(L, 1), Number(L, 2), Number(L, 3));
    return 0;
}

// The third number is required though it has no effect.
int M_Shear(LuaType*, lua_State* L, void* object, LuaType*) {
    if (AllNumbers(L, 1, 3)) AsMatrix(object)->Shear(Number(L, 1), Number(L, 2));
    return 0;
}

int M_Project(LuaType*, lua_State* L, void* object, LuaType*) {
    if (lua_isnumber(L, 1)) AsMatrix(object)->Project(Number(L, 1));
    return 0;
}

int M_Perspective(LuaType*, lua_State* L, void* object, LuaType*) {
    if (AllNumbers(L, 1, 4))
        AsMatrix(object)->Perspective(Number(L, 1), Number(L, 2), Number(L, 3), Number(L, 4));
    return 0;
}

int M_ProjectWindow(LuaType*, lua_State* L, void* object, LuaType*) {
    if (AllNumbers(L, 1, 4))
        AsMatrix(object)->ProjectWindow(Number(L, 1), Number(L, 2), Number(L, 3), Number(L, 4));
    return 0;
}

// Six numbers (l, r, b, t, n, f), or three (w, h, d) for the box from the origin.
int M_Ortho(LuaType*, lua_State* L, void* object, LuaType*) {
    // The longer form is tested first, because six numbers would also pass the test for three.
    // Arguments 800, 600, 100 become Ortho(0, 800, 0, 600, 0, 100). With four or five numbers the
    // second form runs and the extra ones are ignored.
    if (AllNumbers(L, 1, 6))
        AsMatrix(object)->Ortho(Number(L, 1), Number(L, 2), Number(L, 3), Number(L, 4), Number(L, 5),
                                Number(L, 6));
    else if (AllNumbers(L, 1, 3))
        AsMatrix(object)->Ortho(0, Number(L, 1), 0, Number(L, 2), 0, Number(L, 3));
    return 0;
}

int M_LookAt(LuaType*, lua_State* L, void* object, LuaType*) {
    Vector4* eye = ArgAs<Vector4>(L, 1, "Vector4");
    Vector4* target = ArgAs<Vector4>(L, 2, "Vector4");
    Vector4* up = ArgAs<Vector4>(L, 3, "Vector4");
    // One argument that fails the type test is enough to skip the call.
    if (eye && target && up) AsMatrix(object)->LookAt(*eye, *target, *up);
    return 0;
}

int M_MapQuad(LuaType*, lua_State* L, void* object, LuaType*) {
    // The count is checked before any corner is read, so the array is either filled completely,
    // argument 1 into corners[0], or not used.
    if (!AllNumbers(L, 1, 8)) return 0;
    double corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = Number(L, i + 1);
    AsMatrix(object)->MapQuad(corners);
    return 0;
}

int M_Adjoint(LuaType*, lua_State*, void* object, LuaType*) {
    AsMatrix(object)->Adjoint();
    return 0;
}

int M_Determinant(LuaType*, lua_State* L, void* object, LuaType*) {
    lua_pushnumber(L, AsMatrix(object)->Determinant());
    return 1;
}

// The result goes to the script as a new Matrix4, unlike Adjoint, which returns nothing to it.
int M_Inverse(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushNew(L, AsMatrix(object)->Inverse());
}

int M_Transpose(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushNew(L, AsMatrix(object)->Transpose());
}

int M_InverseTranspose(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushNew(L, AsMatrix(object)->InverseTranspose());
}

int M_TransformNormal(LuaType*, lua_State* L, void* object, LuaType*) {
    Vector3f* v = ArgAs<Vector3f>(L, 1, "Vector3f");
    // A wrong argument gives an explicit nil here, not an empty result list.
    if (!v) {
        lua_pushnil(L);
        return 1;
    }
    g_Vector3fType->lw_push(L, new Vector3f(AsMatrix(object)->TransformNormal(*v)));
    return 1;
}

int M_GetTranslation(LuaType*, lua_State* L, void* object, LuaType*) {
    double t[3];
    AsMatrix(object)->GetTranslation(t);
    return PushNumbers(L, t, 3);
}

int M_GetScale(LuaType*, lua_State* L, void* object, LuaType*) {
    double s[3];
    AsMatrix(object)->GetScale(s);
    return PushNumbers(L, s, 3);
}

// Three angles in radians; an order text that names none of the six gives three zeros.
int M_GetRotation(LuaType*, lua_State* L, void* object, LuaType*) {
    // An argument that is not a string gives no results at all, while an unknown order name still
    // gives three numbers.
    if (lua_type(L, 1) != LUA_TSTRING) return 0;
    double angles[3] = {0, 0, 0};
    RotationOrder order;
    if (OrderArg(L, 1, order)) AsMatrix(object)->GetRotation(order, angles);
    return PushNumbers(L, angles, 3);
}

// The table is a copy, so writing to it does not alter the matrix. It keeps the storage order of
// m, which is also the order lw_create reads, so passing it to the constructor rebuilds the same
// matrix.
int M_GetTable(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushTable(L, AsMatrix(object)->m, 16);
}

int M_Unmatrix(LuaType*, lua_State* L, void* object, LuaType*) {
    double parts[16];
    // When Unmatrix reports failure, parts is not used and the script gets nil, so it must test
    // the result before indexing it.
    if (!AsMatrix(object)->Unmatrix(parts)) {
        lua_pushnil(L);
        return 1;
    }
    return PushTable(L, parts, 16);
}

// Binds the script names to the functions above; the row of nulls ends the list, so new methods go
// before it.
_LuaType::LuaFuncTable s_Matrix4Functions[] = {
    {"Identity", M_Identity, 0},
    {"RotX", M_RotX, 0},
    {"RotY", M_RotY, 0},
    {"RotZ", M_RotZ, 0},
    {"RotAxis", M_RotAxis, 0},
    {"Rotate", M_Rotate, 0},
    {"Move", M_Move, 0},
    {"Scale", M_Scale, 0},
    {"Shear", M_Shear, 0},
    {"Project", M_Project, 0},
    {"Perspective", M_Perspective, 0},
    {"ProjectWindow", M_ProjectWindow, 0},
    {"Ortho", M_Ortho, 0},
    {"LookAt", M_LookAt, 0},
    {"MapQuad", M_MapQuad, 0},
    {"Adjoint", M_Adjoint, 0},
    {"Determinant", M_Determinant, 0},
    {"Inverse", M_Inverse, 0},
    {"Transpose", M_Transpose, 0},
    {"InverseTranspose", M_InverseTranspose, 0},
    {"TransformNormal", M_TransformNormal, 0},
    {"GetTranslation", M_GetTranslation, 0},
    {"GetScale", M_GetScale, 0},
    {"GetRotation", M_GetRotation, 0},
    {"GetTable", M_GetTable, 0},
    {"Unmatrix", M_Unmatrix, 0},
    {nullptr, nullptr, 0},
};

_LuaType::LuaMemberTable s_Matrix4Members[] = {{nullptr, nullptr, 0}};

// Ties Matrix4 to the type framework: creation, the product and release are overridden here, and
// the methods come from the table above.
class LuaType_Matrix4 : public LuaTypeT<Matrix4> {
public:
    LuaType_Matrix4()
        : LuaTypeT<Matrix4>("Matrix4", &g_LuaType_LuaClass, s_Matrix4Functions, s_Matrix4Members, 0, 0) {}

    // A copy of a Matrix4, a table of up to 16 numbers (missing or non-numeric entries are 0),
    // else the identity.
    int lw_create(lua_State* L) override {
        // PushNew copies the source, so later changes to one matrix do not show in the other.
        if (Matrix4* source = ArgAs<Matrix4>(L, 1, "Matrix4")) return PushNew(L, *source);
        Matrix4 m;
        if (lua_istable(L, 1)) {
            // Key k + 1 fills m[k]. Every element is overwritten, so nothing of the identity
            // remains: {2} gives m[0] = 2 and fifteen zeros.
            for (int k = 0; k < 16; ++k) {
                lua_rawgeti(L, 1, k + 1);
                m.m[k] = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
                lua_pop(L, 1);
            }
        }
        return PushNew(L, m);
    }
    // Only a Matrix4 on the right: a matrix product; anything else gives nil.
    int lw_mul(lua_State* L, Matrix4* a, LuaType*) override {
        // The right operand is at index 1, while the left one comes in as a. The product keeps
        // that order, which matters because matrix multiplication is not commutative, and goes
        // into a new object.
        Matrix4* b = ArgAs<Matrix4>(L, 1, "Matrix4");
        return b ? PushNew(L, *a * *b) : 0;
    }
    // Counterpart of the new in PushNew: whatever is pushed as a Matrix4 must come from new, never
    // from a local or static matrix.
    int lw_release(lua_State*, Matrix4* m, LuaType*) override {
        delete m;
        return 0;
    }
};

LuaType_Matrix4 s_Matrix4Type;

} // namespace

// The type object is local to this file, so other code reaches it through this pointer, as PushNew
// does too.
LuaType* g_Matrix4Type = &s_Matrix4Type;

int matrix4_index(lua_State* L) {
    return luatype_call_index(L);
}

int matrix4_newindex(lua_State* L) {
    return luatype_call_newindex(L);
}
