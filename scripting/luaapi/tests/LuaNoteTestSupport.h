#pragma once
// The Note(...) helper that the table tests add to every run beside the real "App": a script
// hands it what it read, and the test compares the recorded lines.
#include "scripting/luaapi/LuaApp.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace luaapitest {

// The lines Note(...) recorded since the test last cleared them.
inline std::vector<std::string>& RecordedNotes() {
    static std::vector<std::string> notes;
    return notes;
}

// Note(...): each argument as text ("nil", "true", "false", "table" for tables), joined by "|".
inline int RecordNote(lua_State* L) {
    std::string line;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (i > 1) line += "|";
        switch (lua_type(L, i)) {
        case LUA_TNIL:
            line += "nil";
            break;
        case LUA_TBOOLEAN:
            line += lua_toboolean(L, i) ? "true" : "false";
            break;
        case LUA_TTABLE:
            line += "table";
            break;
        case LUA_TNUMBER:
        case LUA_TSTRING:
            line += lua_tostring(L, i);
            break;
        default:
            line += lua_typename(L, lua_type(L, i));
        }
    }
    RecordedNotes().push_back(line);
    return 0;
}

// The real raw API with Note(...) beside it; fixtures install it with SetLuaRawApiBinder.
inline void BindRawApiWithNote(lua_State* L) {
    BindLuaRawApi(L);
    lua_register(L, "Note", RecordNote);
}

} // namespace luaapitest
