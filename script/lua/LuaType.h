#pragma once
// The Lua type framework: objects of the library's classes reach Lua as full userdata whose
// behaviour is defined by a type descriptor.
//
// A descriptor (`LuaType`, usually through the template `LuaTypeT<T>`) names the type, its
// parent, its methods and accessor-backed members, and 23 virtual operations that the generic
// metamethods (`luatype_call_*`) route every Lua event to. Descriptors are static objects built
// at library load and must outlive every Lua state in which objects of their type exist. A type
// is registered per state (`lw_register`: constructor in the global table "class", metatable in
// the registry under its name) before its objects are pushed there.
//
// The userdata of an object is a pointer-sized block holding the address of a `LuaObject`
// record; a per-state weak cache gives each stored pointer at most one userdata per state.
//
// Lua-facing functions (`lw_`, `luatype_call_`) raise Lua errors with lua_error, which unwinds
// with longjmp: operations called from them must not hold C++ objects with destructors across a
// raising Lua call. Everything here runs on the thread that owns the state.
#include "script/ScriptApi.h"

#include <cstdint>

struct lua_State;
class LuaType;
class LuaClass;
class ScriptVal;

// The record behind every framework userdata. Flag bit 0: the object is not owned (neither
// lw_onpush nor lw_release runs for it). Freed by "__gc".
struct LuaObject {
    LuaType* type; // the descriptor that made the userdata
    void* object;  // the stored, untyped object pointer
    uint32_t flags;
};

enum : uint32_t { LUAOBJECT_NOTOWNED = 1 };

class ORVEL_API _LuaType {
public:
    // A method: found by name, called as obj:Name(...). foundType is the descriptor whose table
    // held the entry, object the object as that descriptor's lw_fromvoid gives it, objectType the
    // type that made the userdata. Returns the number of values pushed.
    struct LuaFuncTable {
        const char* name;
        int (*func)(LuaType* foundType, lua_State* L, void* object, LuaType* objectType);
        uint32_t hash;
    };
    // A field served by an accessor (set: assignment, the value at index 2).
    struct LuaMemberTable {
        const char* name;
        int (*func)(LuaType* foundType, lua_State* L, void* object, LuaType* objectType, bool set);
        uint32_t hash;
    };

    // The tables are static arrays ended by an entry whose name is null, in writable storage:
    // the constructor fills in the hashes. name must live as long as the descriptor.
    _LuaType(const char* name, LuaType* parent, LuaFuncTable* functions, LuaMemberTable* members,
             unsigned long flagsA, unsigned long flagsB);
    _LuaType(const _LuaType& other);
    _LuaType& operator=(const _LuaType& other);
    virtual ~_LuaType();

    // Pushes object as a userdata of this type (nil for null; the cached userdata when the state
    // has one for it). Returns 1.
    long long lw_push(lua_State* L, void* object);
    long long lw_push(lua_State* L, void* object, unsigned long flags);

    // Registers the type in L: its constructor in the global table "class" (made when missing or
    // not a table), or in the table at tableIndex (absolute or pseudo-index), and its metatable
    // in the registry under its name. Returns true.
    bool lw_register(lua_State* L);
    bool lw_register(lua_State* L, int tableIndex);

    LuaType* m_Next;   // link of g_LuaTypeList
    LuaType* m_Parent; // null for a root type
    const char* m_Name;
    uint32_t m_FlagsB;
    uint32_t m_FlagsA;
    LuaFuncTable* m_Functions;
    LuaMemberTable* m_Members;
    ScriptVal* m_TypeTable; // owned, an empty table; a copy of a descriptor gets its own
};

class ORVEL_API LuaType : public _LuaType {
public:
    using _LuaType::_LuaType;
    LuaType(const LuaType& other) = default;
    LuaType& operator=(const LuaType& other) = default;
    ~LuaType() override = default;

    // Operations in slot order. Operations 2 to 21 return the number of values they leave as
    // results of the Lua event.
    virtual int lw_create(lua_State* L) = 0;
    virtual int lw_typename(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_istypeof(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_tostring(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_call(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_newindex(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_index(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_add(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_sub(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_mul(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_div(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_pow(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_unm(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_eq(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_lt(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_le(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_concat(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_onpush(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_release(lua_State* L, void* object, LuaType* objectType) = 0;
    virtual int lw_aux1(lua_State* L, void* object, LuaType* objectType, uint64_t a, uint64_t b) = 0;
    virtual int lw_aux2(lua_State* L, void* object, LuaType* objectType, int32_t a, uint64_t b) = 0;
    // The stored pointer of a record to this type's object pointer, and back. Identity for
    // every type of the library (single inheritance).
    virtual void* lw_fromvoid(void* stored) { return stored; }
    virtual void* lw_tovoid(void* object) { return object; }
};

// Descriptor template over the exposed class T. A concrete descriptor derives from it and
// overrides the typed operations it needs; every operation it leaves alone goes to the parent
// type (lw_create yields nothing), so a type that overrides nothing behaves like its parent.
template <class T> class LuaTypeT : public LuaType {
public:
    using LuaType::LuaType;

    int lw_create(lua_State*) override { return 0; }

#define PLX_LUATYPE_FORWARD(op)                                                                              \
    virtual int op(lua_State* L, T* object, LuaType* objectType) {                                           \
        if (!m_Parent) return 0;                                                                             \
        return m_Parent->op(L, m_Parent->lw_fromvoid(lw_tovoid(object)), objectType);                        \
    }                                                                                                        \
    int op(lua_State* L, void* object, LuaType* objectType) final {                                          \
        return op(L, static_cast<T*>(object), objectType);                                                   \
    }
    PLX_LUATYPE_FORWARD(lw_typename)
    PLX_LUATYPE_FORWARD(lw_istypeof)
    PLX_LUATYPE_FORWARD(lw_tostring)
    PLX_LUATYPE_FORWARD(lw_call)
    PLX_LUATYPE_FORWARD(lw_newindex)
    PLX_LUATYPE_FORWARD(lw_index)
    PLX_LUATYPE_FORWARD(lw_add)
    PLX_LUATYPE_FORWARD(lw_sub)
    PLX_LUATYPE_FORWARD(lw_mul)
    PLX_LUATYPE_FORWARD(lw_div)
    PLX_LUATYPE_FORWARD(lw_pow)
    PLX_LUATYPE_FORWARD(lw_unm)
    PLX_LUATYPE_FORWARD(lw_eq)
    PLX_LUATYPE_FORWARD(lw_lt)
    PLX_LUATYPE_FORWARD(lw_le)
    PLX_LUATYPE_FORWARD(lw_concat)
    PLX_LUATYPE_FORWARD(lw_onpush)
    PLX_LUATYPE_FORWARD(lw_release)
#undef PLX_LUATYPE_FORWARD

    virtual int lw_aux1(lua_State* L, T* object, LuaType* objectType, uint64_t a, uint64_t b) {
        if (!m_Parent) return 0;
        return m_Parent->lw_aux1(L, m_Parent->lw_fromvoid(lw_tovoid(object)), objectType, a, b);
    }
    int lw_aux1(lua_State* L, void* object, LuaType* objectType, uint64_t a, uint64_t b) final {
        return lw_aux1(L, static_cast<T*>(object), objectType, a, b);
    }
    virtual int lw_aux2(lua_State* L, T* object, LuaType* objectType, int32_t a, uint64_t b) {
        if (!m_Parent) return 0;
        return m_Parent->lw_aux2(L, m_Parent->lw_fromvoid(lw_tovoid(object)), objectType, a, b);
    }
    int lw_aux2(lua_State* L, void* object, LuaType* objectType, int32_t a, uint64_t b) final {
        return lw_aux2(L, static_cast<T*>(object), objectType, a, b);
    }
};

// Head of the list of every descriptor ever built, newest first.
ORVEL_API extern LuaType* g_LuaTypeList;

// The name hash of the method and member tables (0 for null or the empty name).
ORVEL_API unsigned long gethash(const char* s);

// Pushes p as a plain pointer-sized userdata with the registry's metatable under
// metatableName (none for null), one userdata per p and state while it lives.
ORVEL_API void lua_pushobject(lua_State* L, void* p, const char* metatableName);
// Pushes object (unchanged, no lw_tovoid) as a LuaObject userdata of type with flags.
ORVEL_API void lua_pushLuaObject(lua_State* L, void* object, LuaType* type, unsigned long flags);

// Whether the value at index is an object of the named type or a type derived from it, asked
// through its metatable's "_istypeof" with Lua errors caught. The stack is left as it was.
ORVEL_API bool lua_istype(lua_State* L, int index, const char* typeName);
// The stored object pointer of such a value, else null.
ORVEL_API void* lua_totype(lua_State* L, int index, const char* typeName);
// The record of a framework userdata at index (one whose metatable a type's lw_register made in
// this state), else null.
ORVEL_API LuaObject* lua_toLuaObject(lua_State* L, int index);
// For functions that take a framework object at index: null (no values) for a value that is no
// userdata and for an object already collected; its record for an object of expected (any type
// when expected is null); for any other userdata the Lua error "<expected> expected, got <type>"
// ("LuaClass" standing for any type).
ORVEL_API LuaObject* lua_checkLuaObject(lua_State* L, int index, LuaType* expected);
// Raises "<expected> expected, got <type of the value at index>". Never returns.
[[noreturn]] ORVEL_API void lua_argtypeerror(lua_State* L, int index, const char* expected);

ORVEL_API double lua_tonumber_def(lua_State* L, int index, double def);
ORVEL_API const char* lua_tostring_def(lua_State* L, int index, const char* def);
ORVEL_API bool lua_toboolean_def(lua_State* L, int index, bool def);
// index unchanged when above 0 or a pseudo-index, else index + top + 1.
ORVEL_API int lua_absindex(lua_State* L, int index);
// false for none, nil and false.
ORVEL_API bool lua_istrue(lua_State* L, int index);

// The generic metamethods, the method closure and the constructor function.
ORVEL_API int luatype_call_typename(lua_State* L);
ORVEL_API int luatype_call_istypeof(lua_State* L);
ORVEL_API int luatype_call_tostring(lua_State* L);
ORVEL_API int luatype_call_call(lua_State* L);
ORVEL_API int luatype_call_gc(lua_State* L);
ORVEL_API int luatype_call_index(lua_State* L);
ORVEL_API int luatype_call_newindex(lua_State* L);
ORVEL_API int luatype_call_add(lua_State* L);
ORVEL_API int luatype_call_sub(lua_State* L);
ORVEL_API int luatype_call_mul(lua_State* L);
ORVEL_API int luatype_call_div(lua_State* L);
ORVEL_API int luatype_call_pow(lua_State* L);
ORVEL_API int luatype_call_unm(lua_State* L);
ORVEL_API int luatype_call_eq(lua_State* L);
ORVEL_API int luatype_call_lt(lua_State* L);
ORVEL_API int luatype_call_le(lua_State* L);
ORVEL_API int luatype_call_concat(lua_State* L);
ORVEL_API int luatype_call_member(lua_State* L);
ORVEL_API int luatype_call_create(lua_State* L);
