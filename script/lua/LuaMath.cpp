// Registration of the math types in a Lua state and the helpers the math types share.
#include "script/lua/LuaMath.h"

#include <lua.hpp>

#include "script/lua/LuaMathInternal.h"

bool AllNumbers(lua_State* L, int first, int count) {
    for (int i = first; i < first + count; ++i)
        if (!lua_isnumber(L, i)) return false;
    // A missing argument fails the test, since Lua does not count an absent value as a number; a
    // count of 0 passes.
    return true;
}

void* RecordObjectOfType(lua_State* L, int index, LuaType* type) {
    LuaObject* record = lua_checkLuaObject(L, index, type);
    return record ? type->lw_fromvoid(record->object) : nullptr;
}

int lw_register_matrix_classes(lua_State* L) {
    static const struct {
        // The address of the global pointer is stored, so its value is read only when the loop
        // runs.
        LuaType** type;
        lua_CFunction index;
        lua_CFunction newindex;
    } types[] = {
        {&g_Vector2Type, vector2_index, vector2_newindex},
        {&g_Vector3fType, vector3f_index, vector3f_newindex},
        {&g_Vector4Type, vector4_index, vector4_newindex},
        {&g_Matrix4Type, matrix4_index, matrix4_newindex},
    };
    for (const auto& t : types) {
        LuaType* type = *t.type;
        // Has to come first: the lookup below fetches the metatable from the registry under the
        // type's name, and the two handlers are then set in it.
        type->lw_register(L);
        lua_getfield(L, LUA_REGISTRYINDEX, type->m_Name);
        lua_pushcfunction(L, t.index);
        lua_setfield(L, -2, "__index");
        lua_pushcfunction(L, t.newindex);
        lua_setfield(L, -2, "__newindex");
        lua_pop(L, 1);
    }
    return 0;
}
