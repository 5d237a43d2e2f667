/*
 * Carries C++ objects into Lua as userdata and routes what scripts do with them back to a type
 * descriptor. Registration stores a metatable under the type's name and notes it in a weak table.
 * A push then makes a block that points to a LuaObject record, sets that metatable and caches the
 * userdata by stored pointer. An event enters a luatype_call_ function, which finds the record
 * through the noted metatable and calls the descriptor; field access first searches the tables up
 * the parent chain. A type must be registered in a state before its objects are pushed there.
 */
#include "script/lua/LuaType.h"

#include "script/core/ScriptVal.h"
#include "script/lua/LuaProtected.h"
#include "script/lua/LuaRegistry.h"

#include <lua.hpp>

#include <cstring>
#include <new>

// Constant-initialized, so it is already null when the first static descriptor, in whatever source
// file, links itself in.
LuaType* g_LuaTypeList = nullptr;

namespace {

// Registry keys of the two object caches: unique light userdata.
char g_LuaObjectCacheKey;
// Separate from the first cache, so one address can have both a LuaObject userdata and a plain
// one, whose block holds the pointer itself instead of a record.
char g_PlainObjectCacheKey;
// Registry key of the metatables that lw_register made in the state (weak keys, each mapped to
// its descriptor): only a userdata with one of them holds a LuaObject record.
char g_FrameworkMetatablesKey;

// The 17 metatable entries, in order.
const luaL_Reg kMetaEntries[] = {
    {"_typename", luatype_call_typename},
    {"_istypeof", luatype_call_istypeof},
    {"__tostring", luatype_call_tostring},
    {"__call", luatype_call_call},
    {"__gc", luatype_call_gc},
    {"__index", luatype_call_index},
    {"__newindex", luatype_call_newindex},
    {"__add", luatype_call_add},
    {"__sub", luatype_call_sub},
    {"__mul", luatype_call_mul},
    {"__div", luatype_call_div},
    {"__pow", luatype_call_pow},
    {"__unm", luatype_call_unm},
    {"__eq", luatype_call_eq},
    {"__lt", luatype_call_lt},
    {"__le", luatype_call_le},
    {"__concat", luatype_call_concat},
};

// Pushes the weak ("kv") object cache under key, made on first use.
void PushCache(lua_State* L, void* key) {
    // The keys are light userdata, which are not collected; it is the weak values that let an
    // entry go. The cache therefore does not keep a userdata alive, and an address pushed after
    // its userdata was collected gets a new one.
    lua_pushweakregistrytable(L, key, "kv");
}

// Pushes the weak-keyed table of the framework's metatables, made on first use.
void PushFrameworkMetatables(lua_State* L) {
    lua_pushweakregistrytable(L, &g_FrameworkMetatablesKey, "k");
}

// The descriptor whose registration made the metatable of the userdata at index, or null for
// any other value: a foreign userdata is never read as a record.
LuaType* FrameworkTypeOf(lua_State* L, int index) {
    // Light userdata is excluded because it has no block of its own, and a block smaller than a
    // pointer cannot hold a record address.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(LuaObject*)) return nullptr;
    index = lua_absindex(L, index);
    if (!lua_getmetatable(L, index)) return nullptr;
    // Read directly, not through PushFrameworkMetatables, so a mere lookup creates nothing. In a
    // state where no type was registered this gives nil, and the answer is null.
    lua_pushlightuserdata(L, &g_FrameworkMetatablesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    LuaType* type = nullptr;
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);
        type = static_cast<LuaType*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return type;
}

// Pushes the cached userdata of p and returns true, or returns false with the cache on top.
bool PushCached(lua_State* L, void* cacheKey, void* p) {
    PushCache(L, cacheKey);
    lua_pushlightuserdata(L, p);
    lua_rawget(L, -2);
    if (!lua_isnil(L, -1)) {
        lua_remove(L, -2);
        return true;
    }
    lua_pop(L, 1);
    return false;
}

// With the cache below the new userdata on top: enters it under p and drops the cache.
void CacheAndPop(lua_State* L, void* p) {
    lua_pushlightuserdata(L, p);
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
    lua_remove(L, -2);
}

// Expects the stored pointer, since it is the cache key. On a cache hit type and flags are
// ignored: those of the first push stay in force while that userdata lives.
void PushRecord(lua_State* L, void* stored, LuaType* type, unsigned long flags) {
    if (PushCached(L, &g_LuaObjectCacheKey, stored)) return;
    // The block is made before the record and the record with nothrow, so no C++ exception crosses
    // Lua. When the allocation fails the block holds null, which the rest of the code treats like
    // an object already collected.
    auto** block = static_cast<LuaObject**>(lua_newuserdata(L, sizeof(LuaObject*)));
    *block = new (std::nothrow) LuaObject{type, stored, static_cast<uint32_t>(flags)};
    if (type->m_Name) {
        // Needs an earlier lw_register in this state: without it the field is nil, the userdata
        // gets no metatable, and neither lookups nor "__gc" work on it.
        lua_getfield(L, LUA_REGISTRYINDEX, type->m_Name);
        lua_setmetatable(L, -2);
    }
    if (*block && !(flags & LUAOBJECT_NOTOWNED)) {
        // lw_onpush may leave values behind; restoring the top puts the userdata back on top of
        // the cache, the layout CacheAndPop relies on.
        int top = lua_gettop(L);
        type->lw_onpush(L, type->lw_fromvoid(stored), type);
        lua_settop(L, top);
    }
    CacheAndPop(L, stored);
}

// lua_error does not return, so a caller may use a pointer after this call that it has just tested
// for null.
void PushErrorAndRaise(lua_State* L, const char* message) {
    lua_pushstring(L, message);
    lua_error(L);
}

// The length test matters for keys with an embedded zero: gethash stops at the zero, so "ab\0c"
// hashes like "ab", but length 4 against 2 keeps them apart.
bool NameEquals(const char* name, const char* key, size_t len) {
    return std::strlen(name) == len && std::memcmp(name, key, len) == 0;
}

// Carries the name in and the answer out of the protected call, passed as light userdata; result
// stays false on each early return of TypeTestBody.
struct TypeTest {
    const char* name;
    bool result;
};

// Protected body of lua_istype: value at 1, TypeTest at 2.
int TypeTestBody(lua_State* L) {
    auto* test = static_cast<TypeTest*>(lua_touserdata(L, 2));
    if (!lua_isuserdata(L, 1) || !lua_getmetatable(L, 1)) return 0;
    // Both this lookup and the call below may raise, which is why the body runs under lua_pcall.
    // The call passes the value and then the name, so lw_istypeof finds the name at index 1 once
    // the dispatcher has removed the userdata.
    lua_getfield(L, -1, "_istypeof");
    if (!lua_isfunction(L, -1)) return 0;
    lua_pushvalue(L, 1);
    lua_pushstring(L, test->name);
    lua_call(L, 2, 1);
    if (lua_isboolean(L, -1)) test->result = lua_toboolean(L, -1) != 0;
    return 0;
}

} // namespace

// --- descriptors ------------------------------------------------------------------------------

_LuaType::_LuaType(const char* name, LuaType* parent, LuaFuncTable* functions, LuaMemberTable* members,
                   unsigned long flagsA, unsigned long flagsB)
    : m_Next(g_LuaTypeList), m_Parent(parent), m_Name(name), m_FlagsB(static_cast<uint32_t>(flagsB)),
      m_FlagsA(static_cast<uint32_t>(flagsA)), m_Functions(functions), m_Members(members),
      m_TypeTable(new ScriptVal(SVT_Table)) {
    // Every descriptor is a LuaType (its only base, at offset 0); while this base is being built
    // the object is not one yet, so the pointer is converted without a checked downcast.
    g_LuaTypeList = reinterpret_cast<LuaType*>(this);
    // The hashes are written into the caller's tables, so lookups can compare numbers before
    // names. A null table or one that starts with the end entry is simply skipped.
    for (LuaMemberTable* m = members; m && m->name; ++m)
        m->hash = static_cast<uint32_t>(gethash(m->name));
    for (LuaFuncTable* f = functions; f && f->name; ++f)
        f->hash = static_cast<uint32_t>(gethash(f->name));
}

// A copy takes every field but the per-type table: each descriptor owns (and deletes) its own.
// A copy is not linked into the list.
_LuaType::_LuaType(const _LuaType& other)
    : m_Next(other.m_Next), m_Parent(other.m_Parent), m_Name(other.m_Name), m_FlagsB(other.m_FlagsB),
      m_FlagsA(other.m_FlagsA), m_Functions(other.m_Functions), m_Members(other.m_Members),
      m_TypeTable(new ScriptVal(*other.m_TypeTable)) {}

// The method and member tables are shared by pointer, with their hashes already filled in. The
// type table is assigned by value into the one owned here, so each destructor deletes its own.
_LuaType& _LuaType::operator=(const _LuaType& other) {
    // The list link stays: it belongs to the list, not to the descriptor's content.
    if (this != &other) {
        m_Parent = other.m_Parent;
        m_Name = other.m_Name;
        m_FlagsB = other.m_FlagsB;
        m_FlagsA = other.m_FlagsA;
        m_Functions = other.m_Functions;
        m_Members = other.m_Members;
        *m_TypeTable = *other.m_TypeTable;
    }
    return *this;
}

_LuaType::~_LuaType() {
    // Descriptors go in reverse order of construction, so each is the head when it goes: the
    // list never holds a descriptor that is gone.
    if (g_LuaTypeList == reinterpret_cast<LuaType*>(this)) g_LuaTypeList = m_Next;
    // A copy is not in the list, so destroying it changes no link and only frees its table.
    delete m_TypeTable;
}

long long _LuaType::lw_push(lua_State* L, void* object) {
    // Flags 0 mean owned: lw_onpush runs when the userdata is made and lw_release when it is
    // collected.
    return lw_push(L, object, 0);
}

long long _LuaType::lw_push(lua_State* L, void* object, unsigned long flags) {
    if (!object) {
        lua_pushnil(L);
        return 1;
    }
    auto* self = static_cast<LuaType*>(this);
    // lw_tovoid is applied here once; from then on the record and the cache know only the stored
    // pointer, and lw_fromvoid turns it back before each operation.
    PushRecord(L, self->lw_tovoid(object), self, flags);
    return 1;
}

bool _LuaType::lw_register(lua_State* L) {
    lua_getglobal(L, "class");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setglobal(L, "class");
    }
    // Passes an absolute index because the other overload pushes the constructor before it uses
    // tableIndex; -1 would then name the closure instead of the table.
    lw_register(L, lua_gettop(L));
    lua_pop(L, 1);
    return true;
}

// Needs a non-null m_Name, which serves as field name and registry key. Registering again replaces
// the metatable for later pushes; older userdata keep the earlier one, which stays noted as long
// as it lives.
bool _LuaType::lw_register(lua_State* L, int tableIndex) {
    *static_cast<LuaType**>(lua_newuserdata(L, sizeof(LuaType*))) = static_cast<LuaType*>(this);
    lua_pushcclosure(L, luatype_call_create, 1);
    lua_setfield(L, tableIndex, m_Name);

    // The name goes below the metatable now, so that the final lua_settable finds key and value in
    // place and pops both.
    lua_pushstring(L, m_Name);
    lua_createtable(L, 0, 17);
    for (const luaL_Reg& entry : kMetaEntries) {
        lua_pushcfunction(L, entry.func);
        lua_setfield(L, -2, entry.name);
    }
    PushFrameworkMetatables(L);
    lua_pushvalue(L, -2);
    lua_pushlightuserdata(L, static_cast<LuaType*>(this));
    lua_rawset(L, -3);
    lua_pop(L, 1);
    lua_settable(L, LUA_REGISTRYINDEX);
    return true;
}

// --- free functions ---------------------------------------------------------------------------

unsigned long gethash(const char* s) {
    uint32_t h = 0;
    if (!s) return 0;
    for (uint32_t i = 0; s[i]; ++i) {
        // Sign-extends the character whatever the platform's char is: byte 0xE9 enters as
        // 0xFFFFFFE9. Even and odd positions mix differently: "A" (0x41) gives ~0x41 = 0xFFFFFFBE,
        // and "AB" goes on to 0x1FFFDF0B. All arithmetic wraps at 32 bits, hence the uint32_t
        // casts at the callers.
        uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(s[i])));
        if ((i & 1) == 0)
            h ^= ~((h << 11) ^ c ^ (h >> 5));
        else
            h ^= (h << 7) ^ c ^ (h >> 3);
    }
    return h;
}

void lua_pushobject(lua_State* L, void* p, const char* metatableName) {
    // For a pointer already cached the existing userdata is returned with the metatable it has;
    // metatableName counts only when a new one is made.
    if (PushCached(L, &g_PlainObjectCacheKey, p)) return;
    *static_cast<void**>(lua_newuserdata(L, sizeof(void*))) = p;
    if (metatableName) {
        lua_getfield(L, LUA_REGISTRYINDEX, metatableName);
        lua_setmetatable(L, -2);
    }
    CacheAndPop(L, p);
}

void lua_pushLuaObject(lua_State* L, void* object, LuaType* type, unsigned long flags) {
    // Unlike lw_push, a null object is not turned into nil here.
    PushRecord(L, object, type, flags);
}

bool lua_istype(lua_State* L, int index, const char* typeName) {
    TypeTest test{typeName ? typeName : "", false};
    int top = lua_gettop(L);
    index = lua_absindex(L, index);
    // Rejects slots that do not exist before lua_pushvalue reads them; pseudo-indices pass. With
    // two values on the stack, -3 becomes 0 and 0 becomes 3, and both are refused.
    if (index > LUA_REGISTRYINDEX && (index <= 0 || index > top)) return false;
    lua_pushcfunction(L, TypeTestBody);
    lua_pushvalue(L, index);
    lua_pushlightuserdata(L, &test);
    // An error leaves its message on the stack; the lua_settop below drops it.
    if (lua_pcall(L, 2, 0, 0) != 0) test.result = false;
    lua_settop(L, top);
    return test.result;
}

LuaObject* lua_toLuaObject(lua_State* L, int index) {
    // A framework userdata can still give null: its block is emptied by luatype_call_gc.
    if (!FrameworkTypeOf(L, index)) return nullptr;
    return *static_cast<LuaObject**>(lua_touserdata(L, index));
}

void lua_argtypeerror(lua_State* L, int index, const char* expected) {
    const char* got = lua_typename(L, lua_type(L, index));
    // lua_typename says "userdata" for both kinds, so light userdata is named separately. A
    // framework object is reported by its type's name, other values by Lua's own.
    if (lua_type(L, index) == LUA_TLIGHTUSERDATA) {
        got = "light userdata";
    } else if (LuaType* type = FrameworkTypeOf(L, index)) {
        if (type->m_Name) got = type->m_Name;
    }
    lua_pushfstring(L, "%s expected, got %s", expected, got);
    lua_throw(L);
}

LuaObject* lua_checkLuaObject(lua_State* L, int index, LuaType* expected) {
    int kind = lua_type(L, index);
    if (kind != LUA_TUSERDATA && kind != LUA_TLIGHTUSERDATA) return nullptr;
    LuaType* type = FrameworkTypeOf(L, index);
    LuaObject* record = type ? *static_cast<LuaObject**>(lua_touserdata(L, index)) : nullptr;
    // The match is exact: an object of a derived type is refused when its parent is expected, as
    // m_Parent is not followed. Light userdata always raises here, while an emptied block of a
    // framework type returns null without an error.
    if (!type || (expected && record && record->type != expected))
        lua_argtypeerror(L, index, expected && expected->m_Name ? expected->m_Name : "LuaClass");
    return record;
}

void* lua_totype(lua_State* L, int index, const char* typeName) {
    if (!lua_istype(L, index, typeName)) return nullptr;
    // lua_istype asks whatever "_istypeof" the metatable has, so a foreign userdata could answer
    // true; this second test keeps its block from being read as a record.
    LuaObject* record = lua_toLuaObject(L, index);
    return record ? record->object : nullptr;
}

double lua_tonumber_def(lua_State* L, int index, double def) {
    // Strings that read as numbers count too: "12" gives 12, not def.
    return lua_isnumber(L, index) ? lua_tonumber(L, index) : def;
}

const char* lua_tostring_def(lua_State* L, int index, const char* def) {
    // Numbers pass as well, and lua_tolstring then changes the stack value itself into a string,
    // so do not use this on a key during lua_next.
    return lua_isstring(L, index) ? lua_tolstring(L, index, nullptr) : def;
}

bool lua_toboolean_def(lua_State* L, int index, bool def) {
    // Only a real boolean counts: nil, 0 or "true" give def.
    return lua_isboolean(L, index) ? lua_toboolean(L, index) != 0 : def;
}

int lua_absindex(lua_State* L, int index) {
    // Uses the current top, so convert before pushing anything: with three values -1 becomes 3.
    return (index > 0 || index <= LUA_REGISTRYINDEX) ? index : index + lua_gettop(L) + 1;
}

bool lua_istrue(lua_State* L, int index) {
    return lua_toboolean(L, index) != 0;
}

// --- metamethods ------------------------------------------------------------------------------

#define PLX_LUATYPE_DISPATCH(fn, op)                                                                         \
    int fn(lua_State* L) {                                                                                   \
        LuaObject* record = lua_checkLuaObject(L, 1, nullptr);                                               \
        if (!record) return 0;                                                                               \
        lua_remove(L, 1);                                                                                    \
        return record->type->op(L, record->type->lw_fromvoid(record->object), record->type);                 \
    }
// Each of these removes the userdata first, so the operation finds the other operand or argument
// at index 1. Only the first operand is looked at: for 2 + obj index 1 holds a number, and the
// event yields no value.
PLX_LUATYPE_DISPATCH(luatype_call_typename, lw_typename)
PLX_LUATYPE_DISPATCH(luatype_call_istypeof, lw_istypeof)
PLX_LUATYPE_DISPATCH(luatype_call_tostring, lw_tostring)
PLX_LUATYPE_DISPATCH(luatype_call_add, lw_add)
PLX_LUATYPE_DISPATCH(luatype_call_sub, lw_sub)
PLX_LUATYPE_DISPATCH(luatype_call_mul, lw_mul)
PLX_LUATYPE_DISPATCH(luatype_call_div, lw_div)
PLX_LUATYPE_DISPATCH(luatype_call_pow, lw_pow)
PLX_LUATYPE_DISPATCH(luatype_call_unm, lw_unm)
PLX_LUATYPE_DISPATCH(luatype_call_eq, lw_eq)
PLX_LUATYPE_DISPATCH(luatype_call_lt, lw_lt)
PLX_LUATYPE_DISPATCH(luatype_call_le, lw_le)
PLX_LUATYPE_DISPATCH(luatype_call_concat, lw_concat)
#undef PLX_LUATYPE_DISPATCH

int luatype_call_call(lua_State* L) {
    LuaObject* record = lua_checkLuaObject(L, 1, nullptr);
    if (!record) return 0;
    // The userdata is left at index 1 here, so the call's arguments start at index 2, unlike in
    // the dispatchers above.
    return record->type->lw_call(L, record->type->lw_fromvoid(record->object), record->type);
}

int luatype_call_gc(lua_State* L) {
    LuaObject* record = lua_checkLuaObject(L, 1, nullptr);
    if (!record) return 0;
    int result = 0;
    if (!(record->flags & LUAOBJECT_NOTOWNED))
        result = record->type->lw_release(L, record->type->lw_fromvoid(record->object), record->type);
    *static_cast<LuaObject**>(lua_touserdata(L, 1)) = nullptr;
    // The block already holds null at this point, so a second "__gc" call or a script that still
    // reaches the userdata finds no record instead of a freed one.
    delete record;
    return result;
}

// The field handler that a type itself declares for a key (not its parents'), or null.
static _LuaType::LuaMemberTable* FindOwnMember(LuaType* type, uint32_t hash, const char* key, size_t len) {
    // The hash is a quick filter; the name decides, since different names can share a hash.
    for (auto* m = type->m_Members; m && m->name; ++m)
        if (m->hash == hash && NameEquals(m->name, key, len)) return m;
    return nullptr;
}

int luatype_call_index(lua_State* L) {
    LuaObject* record = lua_checkLuaObject(L, 1, nullptr);
    if (!record) return 0;
    if (lua_type(L, 2) == LUA_TSTRING) {
        size_t len = 0;
        const char* key = lua_tolstring(L, 2, &len);
        uint32_t h = static_cast<uint32_t>(gethash(key));
        // Goes from the object's own type to the root, members before methods at each level, so a
        // derived entry hides a parent's entry of the same name.
        for (LuaType* type = record->type; type; type = type->m_Parent) {
            if (auto* m = FindOwnMember(type, h, key, len)) {
                lua_remove(L, 1);
                return m->func(type, L, type->lw_fromvoid(record->object), record->type, false);
            }
            for (auto* f = type->m_Functions; f && f->name; ++f) {
                if (f->hash == h && NameEquals(f->name, key, len)) {
                    *static_cast<_LuaType::LuaFuncTable**>(lua_newuserdata(L, sizeof(void*))) = f;
                    *static_cast<LuaType**>(lua_newuserdata(L, sizeof(void*))) = type;
                    // The closure's upvalues are the entry, the type that declares it and the
                    // userdata. The last keeps the object alive while the method value is held,
                    // and lets luatype_call_member check the receiver.
                    lua_pushvalue(L, 1);
                    lua_pushcclosure(L, luatype_call_member, 3);
                    return 1;
                }
            }
        }
    }
    // Reached by unknown names and by keys that are not strings: for obj[1] the operation finds
    // the number 1 at index 1.
    lua_remove(L, 1);
    return record->type->lw_index(L, record->type->lw_fromvoid(record->object), record->type);
}

int luatype_call_newindex(lua_State* L) {
    LuaObject* record = lua_checkLuaObject(L, 1, nullptr);
    if (!record) return 0;
    if (lua_type(L, 2) == LUA_TSTRING) {
        size_t len = 0;
        const char* key = lua_tolstring(L, 2, &len);
        uint32_t h = static_cast<uint32_t>(gethash(key));
        // Only members are searched, so assigning to a method's name ends in lw_newindex.
        for (LuaType* type = record->type; type; type = type->m_Parent) {
            if (auto* m = FindOwnMember(type, h, key, len)) {
                lua_remove(L, 1);
                return m->func(type, L, type->lw_fromvoid(record->object), record->type, true);
            }
        }
    }
    // Leaves the key at index 1 and the value at index 2, as the member setters above also get
    // them.
    lua_remove(L, 1);
    return record->type->lw_newindex(L, record->type->lw_fromvoid(record->object), record->type);
}

int luatype_call_member(lua_State* L) {
    auto* entry = *static_cast<_LuaType::LuaFuncTable**>(lua_touserdata(L, lua_upvalueindex(1)));
    auto* type = *static_cast<LuaType**>(lua_touserdata(L, lua_upvalueindex(2)));
    // The very userdata the method was taken from: nothing else is read as its record.
    LuaObject* record = lua_rawequal(L, 1, lua_upvalueindex(3)) ? lua_toLuaObject(L, 1) : nullptr;
    // With f = a.Foo, f(a) works but f(b) raises even when b has the same type. The error also
    // comes when the object's record is already gone.
    if (!record) PushErrorAndRaise(L, "Member functions must be called with a ':', not a '.'");
    lua_remove(L, 1);
    return entry->func(type, L, type->lw_fromvoid(record->object), record->type);
}

int luatype_call_create(lua_State* L) {
    auto** block = static_cast<LuaType**>(lua_touserdata(L, lua_upvalueindex(1)));
    // The descriptor comes from the upvalue that lw_register stored, so the script's arguments
    // reach lw_create unshifted from index 1.
    if (!block || !*block) return 0;
    return (*block)->lw_create(L);
}
