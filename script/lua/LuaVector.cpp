// The Lua types Vector3f, Vector4 and Vector2: constructors, methods, operators and the
// component fields. The math lives in Vector.cpp; this file reads the Lua arguments, picks the
// operation the way the argument types ask, and pushes new vectors.
//
// Every vector handed to Lua is a new heap object owned by its userdata (flags 0), freed by the
// type's lw_release. No function here raises a Lua error: operands of the wrong kind give nil
// or no result, and the object is left unchanged.
#include "script/lua/LuaMath.h"

#include <lua.hpp>

#include "script/lua/LuaMathInternal.h"
#include "script/lua/Matrix4.h"
#include "script/lua/Vector.h"

namespace {

// ---- Pushing results ----

int PushNew(lua_State* L, const Vector3f& v) {
    // The overloads pick the Lua type from the C++ type of the result, so a call such as
    // PushNew(L, *a + *b) names no type. The copy goes on the heap because v is often a temporary
    // that ends with the caller's statement. The 1 is the count of Lua results, which callers pass
    // on as their own return value.
    g_Vector3fType->lw_push(L, new Vector3f(v));
    return 1;
}

int PushNew(lua_State* L, const Vector4& v) {
    g_Vector4Type->lw_push(L, new Vector4(v));
    return 1;
}

int PushNew(lua_State* L, const Vector2& v) {
    g_Vector2Type->lw_push(L, new Vector2(v));
    return 1;
}

// Vector3f results reach this as floats widened to double, so a script that stores 0.1 in a
// Vector3f component reads back 0.10000000149011612.
int PushNumber(lua_State* L, double value) {
    lua_pushnumber(L, value);
    return 1;
}

int PushBoolean(lua_State* L, bool value) {
    lua_pushboolean(L, value);
    return 1;
}

// A Vector4f (four floats) of a type registered by a user of the library.
struct Vector4fRecord {
    // The struct is private to this file, so its match with the registered type rests on layout
    // alone: four adjacent floats in this order. Matrix3Record depends on its layout in the same
    // way.
    float X, Y, Z, W;
};
// A Matrix3 (nine doubles, row-major) of a type registered by a user of the library.
struct Matrix3Record {
    double m[9];
};

// ---- Vector3f methods (single precision) ----

int V3_Length(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushNumber(L, static_cast<Vector3f*>(object)->Length());
}

int V3_Length2(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushNumber(L, static_cast<Vector3f*>(object)->Length2());
}

int V3_IsNaN(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushBoolean(L, static_cast<Vector3f*>(object)->IsNaN());
}

// Works in place and returns no value, so a script calls v:Normalize() and then goes on using v;
// it can't chain on the result.
int V3_Normalize(LuaType*, lua_State*, void* object, LuaType*) {
    static_cast<Vector3f*>(object)->Normalize();
    return 0;
}

int V3_IsNormalized(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushBoolean(L, static_cast<Vector3f*>(object)->IsNormalized());
}

int V3_Equals(LuaType*, lua_State* L, void* object, LuaType*) {
    // Methods receive their object as a pointer, so stack index 1 is the first argument after the
    // object, not the object itself.
    Vector3f* v = ArgAs<Vector3f>(L, 1, "Vector3f");
    if (!v) {
        lua_pushnil(L);
        return 1;
    }
    // lua_tonumber gives 0 for a missing or non-numeric argument, so Equals(v) behaves as
    // Equals(v, 0). IsZero below reads its argument the same way.
    return PushBoolean(L, static_cast<Vector3f*>(object)->Equals(*v, float(lua_tonumber(L, 2))));
}

int V3_Mul(LuaType*, lua_State* L, void* object, LuaType*) {
    Vector3f* v = ArgAs<Vector3f>(L, 1, "Vector3f");
    if (!v) {
        lua_pushnil(L);
        return 1;
    }
    return PushNew(L, static_cast<Vector3f*>(object)->Mul(*v));
}

int V3_IsZero(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushBoolean(L, static_cast<Vector3f*>(object)->IsZero(float(lua_tonumber(L, 1))));
}

// Changes the object itself. With anything but a Vector3f as the argument it does nothing, and the
// script gets no value back in either case.
int V3_Project(LuaType*, lua_State* L, void* object, LuaType*) {
    if (Vector3f* eye = ArgAs<Vector3f>(L, 1, "Vector3f")) static_cast<Vector3f*>(object)->Project(*eye);
    return 0;
}

// The null entry closes the table, so new methods go above it.
_LuaType::LuaFuncTable s_Vector3fFunctions[] = {
    {"Length", V3_Length, 0},
    {"Length2", V3_Length2, 0},
    {"IsNaN", V3_IsNaN, 0},
    {"Normalize", V3_Normalize, 0},
    {"IsNormalized", V3_IsNormalized, 0},
    {"Equals", V3_Equals, 0},
    {"Mul", V3_Mul, 0},
    {"IsZero", V3_IsZero, 0},
    {"Project", V3_Project, 0},
    {nullptr, nullptr, 0},
};

// ---- Vector4 methods ----

int V4_Length(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushNumber(L, static_cast<Vector4*>(object)->Length());
}

int V4_Normalize(LuaType*, lua_State*, void* object, LuaType*) {
    static_cast<Vector4*>(object)->Normalize();
    return 0;
}

// Vector3f's Equals and Mul push nil for a wrong operand; this and the Vector4 methods below
// return no value at all. In an assignment both read as nil, but print(v:Mul(1)) prints an empty
// line here and "nil" there.
int V4_Mul(LuaType*, lua_State* L, void* object, LuaType*) {
    Vector4* v = ArgAs<Vector4>(L, 1, "Vector4");
    return v ? PushNew(L, static_cast<Vector4*>(object)->Mul(*v)) : 0;
}

int V4_Div(LuaType*, lua_State* L, void* object, LuaType*) {
    Vector4* v = ArgAs<Vector4>(L, 1, "Vector4");
    return v ? PushNew(L, static_cast<Vector4*>(object)->Div(*v)) : 0;
}

int V4_Dot3(LuaType*, lua_State* L, void* object, LuaType*) {
    Vector4* v = ArgAs<Vector4>(L, 1, "Vector4");
    return v ? PushNumber(L, static_cast<Vector4*>(object)->Dot3(*v)) : 0;
}

int V4_Dot4(LuaType*, lua_State* L, void* object, LuaType*) {
    Vector4* v = ArgAs<Vector4>(L, 1, "Vector4");
    return v ? PushNumber(L, static_cast<Vector4*>(object)->Dot4(*v)) : 0;
}

int V4_Cross(LuaType*, lua_State* L, void* object, LuaType*) {
    Vector4* v = ArgAs<Vector4>(L, 1, "Vector4");
    return v ? PushNew(L, static_cast<Vector4*>(object)->Cross(*v)) : 0;
}

// The weight comes first and the end vector second. The end vector is checked before the weight
// because both forms need it; the weight may then be a Vector4 or a plain number. lua_isnumber
// also accepts numeric strings, so "0.5" works as a weight.
int V4_Lerp(LuaType*, lua_State* L, void* object, LuaType*) {
    Vector4* b = ArgAs<Vector4>(L, 2, "Vector4");
    if (!b) return 0;
    Vector4* self = static_cast<Vector4*>(object);
    if (Vector4* weight = ArgAs<Vector4>(L, 1, "Vector4")) return PushNew(L, self->Lerp(*weight, *b));
    if (lua_isnumber(L, 1)) return PushNew(L, self->Lerp(lua_tonumber(L, 1), *b));
    return 0;
}

// X and Y are required, while Z falls back to 0 and W to 1: Set(3, 4) stores (3, 4, 0, 1). If
// either of the first two is not a number, nothing is written.
int V4_Set(LuaType*, lua_State* L, void* object, LuaType*) {
    if (!lua_isnumber(L, 1) || !lua_isnumber(L, 2)) return 0;
    double z = lua_isnumber(L, 3) ? lua_tonumber(L, 3) : 0.0;
    double w = lua_isnumber(L, 4) ? lua_tonumber(L, 4) : 1.0;
    static_cast<Vector4*>(object)->Set(lua_tonumber(L, 1), lua_tonumber(L, 2), z, w);
    return 0;
}

int V4_Distance(LuaType*, lua_State* L, void* object, LuaType*) {
    Vector4* v = ArgAs<Vector4>(L, 1, "Vector4");
    return v ? PushNumber(L, static_cast<Vector4*>(object)->Distance(*v)) : 0;
}

// All four factors must be given; there is no default for the fourth as there is for W in Set. The
// result is a new vector.
int V4_Scale(LuaType*, lua_State* L, void* object, LuaType*) {
    if (!AllNumbers(L, 1, 4)) return 0;
    return PushNew(L, static_cast<Vector4*>(object)->Scale(lua_tonumber(L, 1), lua_tonumber(L, 2),
                                                           lua_tonumber(L, 3), lua_tonumber(L, 4)));
}

_LuaType::LuaFuncTable s_Vector4Functions[] = {
    {"Length", V4_Length, 0}, {"Normalize", V4_Normalize, 0}, {"Mul", V4_Mul, 0},     {"Div", V4_Div, 0},
    {"Dot3", V4_Dot3, 0},     {"Dot4", V4_Dot4, 0},           {"Cross", V4_Cross, 0}, {"Lerp", V4_Lerp, 0},
    {"Set", V4_Set, 0},       {"Distance", V4_Distance, 0},   {"Scale", V4_Scale, 0}, {nullptr, nullptr, 0},
};

// ---- Vector2 methods ----

int V2_Length(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushNumber(L, static_cast<Vector2*>(object)->Length());
}

// A wrong argument gives nil here, whereas the Vector4 method of the same name gives no value.
int V2_Distance(LuaType*, lua_State* L, void* object, LuaType*) {
    Vector2* v = ArgAs<Vector2>(L, 1, "Vector2");
    if (!v) {
        lua_pushnil(L);
        return 1;
    }
    return PushNumber(L, static_cast<Vector2*>(object)->Distance(*v));
}

int V2_IsNull(LuaType*, lua_State* L, void* object, LuaType*) {
    return PushBoolean(L, static_cast<Vector2*>(object)->IsNull());
}

int V2_Normalize(LuaType*, lua_State*, void* object, LuaType*) {
    static_cast<Vector2*>(object)->Normalize();
    return 0;
}

_LuaType::LuaFuncTable s_Vector2Functions[] = {
    {"Length", V2_Length, 0},       {"Distance", V2_Distance, 0}, {"IsNull", V2_IsNull, 0},
    {"Normalize", V2_Normalize, 0}, {nullptr, nullptr, 0},
};

// These hold just the closing entry because X, Y, Z and W are not served from member tables: the
// index and newindex functions at the end of the file handle them before the generic lookup.
_LuaType::LuaMemberTable s_NoMembers3f[] = {{nullptr, nullptr, 0}};
_LuaType::LuaMemberTable s_NoMembers4[] = {{nullptr, nullptr, 0}};
_LuaType::LuaMemberTable s_NoMembers2[] = {{nullptr, nullptr, 0}};

// ---- Descriptors ----
// After the dispatcher has removed the left operand, the right operand is at index 1.

class LuaType_Vector3f : public LuaTypeT<Vector3f> {
public:
    // The name passed here must equal the string given to ArgAs wherever a Vector3f is expected,
    // since operands are recognised by that text.
    LuaType_Vector3f()
        : LuaTypeT<Vector3f>("Vector3f", &g_LuaType_LuaClass, s_Vector3fFunctions, s_NoMembers3f, 0, 0) {}

    // A Vector3f argument is copied. Otherwise three numbers are read, narrowed to float, and each
    // one missing counts as 0: Vector3f(1, 2) gives (1, 2, 0) and a call without arguments gives
    // (0, 0, 0).
    int lw_create(lua_State* L) override {
        if (Vector3f* v = ArgAs<Vector3f>(L, 1, "Vector3f")) return PushNew(L, *v);
        return PushNew(
            L, Vector3f(float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3))));
    }
    int lw_add(lua_State* L, Vector3f* a, LuaType*) override {
        Vector3f* b = ArgAs<Vector3f>(L, 1, "Vector3f");
        return b ? PushNew(L, *a + *b) : 0;
    }
    int lw_sub(lua_State* L, Vector3f* a, LuaType*) override {
        Vector3f* b = ArgAs<Vector3f>(L, 1, "Vector3f");
        return b ? PushNew(L, *a - *b) : 0;
    }
    // The right operand decides the meaning: a vector gives the dot product as a number, so (1, 2,
    // 3) * (4, 5, 6) is 32; a number gives a scaled vector; a Matrix4 gives the transformed
    // vector. Other operands give no result.
    int lw_mul(lua_State* L, Vector3f* a, LuaType*) override {
        if (Vector3f* b = ArgAs<Vector3f>(L, 1, "Vector3f")) return PushNumber(L, a->Dot(*b));
        if (lua_isnumber(L, 1)) return PushNew(L, *a * float(lua_tonumber(L, 1)));
        if (Matrix4* m = ArgAs<Matrix4>(L, 1, "Matrix4")) return PushNew(L, a->Transform(*m));
        return 0;
    }
    // Takes a number as divisor and narrows it to float before dividing, as the vector is single
    // precision.
    int lw_div(lua_State* L, Vector3f* a, LuaType*) override {
        return lua_isnumber(L, 1) ? PushNew(L, *a / float(lua_tonumber(L, 1))) : 0;
    }
    // The ^ operator is the cross product: (1, 0, 0) ^ (0, 1, 0) is (0, 0, 1). In Lua it groups to
    // the right and binds tighter than * and unary minus, so a ^ b ^ c means a ^ (b ^ c), which
    // for cross products differs from (a ^ b) ^ c.
    int lw_pow(lua_State* L, Vector3f* a, LuaType*) override {
        Vector3f* b = ArgAs<Vector3f>(L, 1, "Vector3f");
        return b ? PushNew(L, a->Cross(*b)) : 0;
    }
    int lw_unm(lua_State* L, Vector3f* a, LuaType*) override { return PushNew(L, -*a); }
    // A right operand of another type compares as false rather than giving nil; testing b first
    // also keeps the null pointer from being dereferenced.
    int lw_eq(lua_State* L, Vector3f* a, LuaType*) override {
        Vector3f* b = ArgAs<Vector3f>(L, 1, "Vector3f");
        return PushBoolean(L, b && *a == *b);
    }
    // The delete pairs with the new in PushNew, so a vector that lives on the stack or inside
    // another object must not be pushed with ownership.
    int lw_release(lua_State*, Vector3f* a, LuaType*) override {
        delete a;
        return 0;
    }
};

class LuaType_Vector4 : public LuaTypeT<Vector4> {
public:
    LuaType_Vector4()
        : LuaTypeT<Vector4>("Vector4", &g_LuaType_LuaClass, s_Vector4Functions, s_NoMembers4, 0, 0) {}

    // The order of the tests matters, because four numbers also pass the test for one number.
    // Vector4(1, 2, 3, 4) takes each component, while Vector4(2) fills all four with 2. Two or
    // three numbers also end in the fill case, which reads just the first: Vector4(1, 2, 3) gives
    // (1, 1, 1, 1).
    int lw_create(lua_State* L) override {
        if (AllNumbers(L, 1, 4))
            return PushNew(
                L, Vector4(lua_tonumber(L, 1), lua_tonumber(L, 2), lua_tonumber(L, 3), lua_tonumber(L, 4)));
        if (lua_isnumber(L, 1)) {
            double n = lua_tonumber(L, 1);
            return PushNew(L, Vector4(n, n, n, n));
        }
        if (Vector4* v = ArgAs<Vector4>(L, 1, "Vector4")) return PushNew(L, *v);
        if (Vector4fRecord* f = ArgAs<Vector4fRecord>(L, 1, "Vector4f"))
            return PushNew(L, Vector4(f->X, f->Y, f->Z, f->W));
        // W becomes 1, so the vector counts as a point and a matrix's translation applies to it.
        if (Vector3f* v = ArgAs<Vector3f>(L, 1, "Vector3f")) return PushNew(L, Vector4(v->X, v->Y, v->Z, 1));
        // No arguments, or a first argument of another kind, end here with the default vector.
        return PushNew(L, Vector4());
    }
    int lw_add(lua_State* L, Vector4* a, LuaType*) override {
        Vector4* b = ArgAs<Vector4>(L, 1, "Vector4");
        return b ? PushNew(L, *a + *b) : 0;
    }
    int lw_sub(lua_State* L, Vector4* a, LuaType*) override {
        Vector4* b = ArgAs<Vector4>(L, 1, "Vector4");
        return b ? PushNew(L, *a - *b) : 0;
    }
    // Same choice by operand type as for Vector3f, but in double precision. The product that
    // includes W is the Dot4 method, and since this class has no lw_pow, the cross product is the
    // Cross method.
    int lw_mul(lua_State* L, Vector4* a, LuaType*) override {
        if (Vector4* b = ArgAs<Vector4>(L, 1, "Vector4"))
            return PushNumber(L, a->Dot3(*b)); // W takes no part
        if (lua_isnumber(L, 1)) return PushNew(L, *a * lua_tonumber(L, 1));
        if (Matrix4* m = ArgAs<Matrix4>(L, 1, "Matrix4")) return PushNew(L, a->Transform(*m));
        return 0;
    }
    int lw_div(lua_State* L, Vector4* a, LuaType*) override {
        return lua_isnumber(L, 1) ? PushNew(L, *a / lua_tonumber(L, 1)) : 0;
    }
    int lw_unm(lua_State* L, Vector4* a, LuaType*) override { return PushNew(L, -*a); }
    int lw_eq(lua_State* L, Vector4* a, LuaType*) override {
        Vector4* b = ArgAs<Vector4>(L, 1, "Vector4");
        return PushBoolean(L, b && *a == *b);
    }
    int lw_release(lua_State*, Vector4* a, LuaType*) override {
        delete a;
        return 0;
    }
};

class LuaType_Vector2 : public LuaTypeT<Vector2> {
public:
    LuaType_Vector2()
        : LuaTypeT<Vector2>("Vector2", &g_LuaType_LuaClass, s_Vector2Functions, s_NoMembers2, 0, 0) {}

    // Missing numbers count as 0, so Vector2(5) gives (5, 0), unlike Vector4, where a single
    // number fills every component.
    int lw_create(lua_State* L) override {
        if (Vector2* v = ArgAs<Vector2>(L, 1, "Vector2")) return PushNew(L, *v);
        return PushNew(L, Vector2(lua_tonumber(L, 1), lua_tonumber(L, 2)));
    }
    int lw_add(lua_State* L, Vector2* a, LuaType*) override {
        Vector2* b = ArgAs<Vector2>(L, 1, "Vector2");
        return b ? PushNew(L, *a + *b) : 0;
    }
    int lw_sub(lua_State* L, Vector2* a, LuaType*) override {
        Vector2* b = ArgAs<Vector2>(L, 1, "Vector2");
        return b ? PushNew(L, *a - *b) : 0;
    }
    // Accepts one more operand than the other two types: a Matrix3, whose nine doubles are read
    // through Matrix3Record and handed to Transform3 as a bare array.
    int lw_mul(lua_State* L, Vector2* a, LuaType*) override {
        if (Vector2* b = ArgAs<Vector2>(L, 1, "Vector2")) return PushNumber(L, a->Dot(*b));
        if (lua_isnumber(L, 1)) return PushNew(L, *a * lua_tonumber(L, 1));
        if (Matrix3Record* m = ArgAs<Matrix3Record>(L, 1, "Matrix3")) return PushNew(L, a->Transform3(m->m));
        if (Matrix4* m = ArgAs<Matrix4>(L, 1, "Matrix4")) return PushNew(L, a->Transform(*m));
        return 0;
    }
    int lw_div(lua_State* L, Vector2* a, LuaType*) override {
        return lua_isnumber(L, 1) ? PushNew(L, *a / lua_tonumber(L, 1)) : 0;
    }
    int lw_unm(lua_State* L, Vector2* a, LuaType*) override { return PushNew(L, -*a); }
    int lw_eq(lua_State* L, Vector2* a, LuaType*) override {
        Vector2* b = ArgAs<Vector2>(L, 1, "Vector2");
        return PushBoolean(L, b && *a == *b);
    }
    int lw_release(lua_State*, Vector2* a, LuaType*) override {
        delete a;
        return 0;
    }
};

// One descriptor per type, alive for the whole run. PushNew and the component functions reach them
// through the global pointers below.
LuaType_Vector3f s_Vector3fType;
LuaType_Vector4 s_Vector4Type;
LuaType_Vector2 s_Vector2Type;

// ---- Component fields ----

// The record of argument 1 when it is an object of `type`, else null.
template <class T> T* Self(lua_State* L, LuaType* type) {
    // The functions below get Lua's own arguments: index 1 is the object, 2 the key and 3 the
    // value to store. That differs from the methods and operators above, whose arguments start at
    // 1 without the object.
    return static_cast<T*>(RecordObjectOfType(L, 1, type));
}

// The component named by the key at index 2, when it is a one-letter string or number naming
// one of `letters` (upper case); -1 otherwise. A number key is converted to text in place.
int ComponentIndex(lua_State* L, const char* letters) {
    // lua_isstring is also true for numbers. The key 1 becomes the text "1", matches no letter and
    // gives -1, and the generic lookup that follows then finds the converted text at index 2.
    if (!lua_isstring(L, 2)) return -1;
    size_t length = 0;
    const char* key = lua_tolstring(L, 2, &length);
    // Turns away the empty string and longer names, so "XY" or "Length" can't match on the first
    // letter. The comparison below is case-sensitive: "x" gives -1.
    if (length != 1) return -1;
    for (int i = 0; letters[i]; ++i)
        if (key[0] == letters[i]) return i;
    return -1;
}

} // namespace

// The descriptors have internal linkage, so other files reach them through these pointers. Each
// holds a plain address.
LuaType* g_Vector3fType = &s_Vector3fType;
LuaType* g_Vector4Type = &s_Vector4Type;
LuaType* g_Vector2Type = &s_Vector2Type;

// Component letters are answered here; any other key, a method name for instance, goes to
// luatype_call_index with the arguments still in place. An object of the wrong type gives no
// value.
int vector3f_index(lua_State* L) {
    Vector3f* v = Self<Vector3f>(L, g_Vector3fType);
    if (!v) return 0;
    int component = ComponentIndex(L, "XYZ");
    if (component < 0) return luatype_call_index(L);
    // The array must follow the order of the letters passed to ComponentIndex: "Y" is at position
    // 1 and so is v->Y.
    const float values[3] = {v->X, v->Y, v->Z};
    return PushNumber(L, values[component]);
}

// The write side of vector3f_index: it finds the component the same way and leaves other keys to
// luatype_call_newindex.
int vector3f_newindex(lua_State* L) {
    Vector3f* v = Self<Vector3f>(L, g_Vector3fType);
    if (!v) return 0;
    int component = ComponentIndex(L, "XYZ");
    if (component < 0) return luatype_call_newindex(L);
    // The value goes through lua_tonumber, so assigning nil or a non-numeric string stores 0, and
    // a double is narrowed to float.
    float* targets[3] = {&v->X, &v->Y, &v->Z};
    *targets[component] = float(lua_tonumber(L, 3));
    return 0;
}

int vector4_index(lua_State* L) {
    Vector4* v = Self<Vector4>(L, g_Vector4Type);
    if (!v) return 0;
    int component = ComponentIndex(L, "XYZW");
    if (component < 0) return luatype_call_index(L);
    const double values[4] = {v->X, v->Y, v->Z, v->W};
    return PushNumber(L, values[component]);
}

// As for Vector3f, with W as a fourth letter and the value kept in double precision.
int vector4_newindex(lua_State* L) {
    Vector4* v = Self<Vector4>(L, g_Vector4Type);
    if (!v) return 0;
    int component = ComponentIndex(L, "XYZW");
    if (component < 0) return luatype_call_newindex(L);
    double* targets[4] = {&v->X, &v->Y, &v->Z, &v->W};
    *targets[component] = lua_tonumber(L, 3);
    return 0;
}

int vector2_index(lua_State* L) {
    Vector2* v = Self<Vector2>(L, g_Vector2Type);
    if (!v) return 0;
    int component = ComponentIndex(L, "XY");
    if (component < 0) return luatype_call_index(L);
    // ComponentIndex has returned 0 or 1 by now, so anything but 0 means Y.
    return PushNumber(L, component == 0 ? v->X : v->Y);
}

int vector2_newindex(lua_State* L) {
    Vector2* v = Self<Vector2>(L, g_Vector2Type);
    if (!v) return 0;
    int component = ComponentIndex(L, "XY");
    if (component < 0) return luatype_call_newindex(L);
    (component == 0 ? v->X : v->Y) = lua_tonumber(L, 3);
    return 0;
}
