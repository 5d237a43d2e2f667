#pragma once
// Shared pieces of the script host's tests: the script console as the tests read it, and a small
// raw object API whose App() records an undo pair for each change it makes to a model of named
// values, as the program's recording setters do.
#include "app/App_Plx.h"
#include "project/EditHistory.h"
#include "script/util/LuaQuote.h"
#include "scripting/ScriptRunners.h"

#include <lua.hpp>

#include <map>
#include <string>
#include <vector>

namespace runstest {

// Reads the console pieces appended since it was made (or since the last Take).
class ConsoleReader {
public:
    ConsoleReader() : m_Cursor(App_Plx::ConsoleLineCount()) {}
    std::vector<std::string> Take() {
        std::vector<std::string> pieces;
        while (const char* piece = App_Plx::NextConsoleLine(&m_Cursor))
            pieces.emplace_back(piece);
        return pieces;
    }
    std::string TakeText() {
        std::string text;
        for (const std::string& piece : Take())
            text += piece;
        return text;
    }

private:
    uint32_t m_Cursor;
};

// The model that App():Set changes (main thread only).
inline std::map<std::string, std::string>& Model() {
    static std::map<std::string, std::string> model;
    return model;
}

inline std::string SetText(const std::string& key, const std::string* value) {
    return "App():Set(" + LuaQuoteString(key) + ", " + (value ? LuaQuoteString(*value) : std::string("nil")) +
           ")";
}

// App():Set(key, value): records the pair when pallexUndoEnabled is true, then changes the
// model (nil removes the key).
inline int TestSet(lua_State* L) {
    const char* key = luaL_checkstring(L, 2);
    const bool hasValue = !lua_isnoneornil(L, 3);
    lua_getglobal(L, "pallexUndoEnabled");
    const bool record = lua_toboolean(L, -1);
    {
        const char* given = hasValue ? lua_tostring(L, 3) : nullptr;
        const std::string value = given ? given : "";
        auto found = Model().find(key);
        const std::string old = found != Model().end() ? found->second : "";
        if (record) AddUndoScript(SetText(key, found != Model().end() ? &old : nullptr).c_str());
        if (hasValue)
            Model()[key] = value;
        else
            Model().erase(key);
        if (record) AddRedoScript(SetText(key, hasValue ? &value : nullptr).c_str());
    }
    return 0;
}

inline int TestGet(lua_State* L) {
    auto found = Model().find(luaL_checkstring(L, 2));
    if (found == Model().end()) return 0;
    lua_pushstring(L, found->second.c_str());
    return 1;
}

// App():Queue(text) and App():QueueFile(path): deferred runs with undo.
inline int TestQueue(lua_State* L) {
    ThePlx->QueueScript(1, luaL_checkstring(L, 2), true);
    return 0;
}
inline int TestQueueFile(lua_State* L) {
    ThePlx->QueueScriptFile(luaL_checkstring(L, 2), true);
    return 0;
}

inline int ReturnUpvalue(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

inline void BindTestApp(lua_State* L) {
    lua_newtable(L);
    const luaL_Reg methods[] = {{"Set", TestSet},
                                {"Get", TestGet},
                                {"Queue", TestQueue},
                                {"QueueFile", TestQueueFile},
                                {nullptr, nullptr}};
    for (const luaL_Reg* each = methods; each->name; ++each) {
        lua_pushcfunction(L, each->func);
        lua_setfield(L, -2, each->name);
    }
    lua_pushcclosure(L, ReturnUpvalue, 1);
    lua_setglobal(L, "App");
}

inline void ResetHistory() {
    while (UndoDepth() > 0)
        EndUndoRecord();
    TruncateUndoHistory(0);
}

} // namespace runstest
