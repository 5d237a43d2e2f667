#include "scripting/DebugState.h"

#include "platform/Log.h"
#include "script/lua/LuaConvert.h"
#include "script/lua/LuaProtected.h"
#include "scripting/LuaScriptState.h"

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

namespace {

// The text after the second ":" of a Lua message (its chunk and line prefix gone, and the blank
// after it); the whole message when it has fewer than two.
std::string WithoutPrefix(const char* message) {
    const char* first = strchr(message, ':');
    const char* second = first ? strchr(first + 1, ':') : nullptr;
    if (!second) return message;
    ++second;
    if (*second == ' ') ++second;
    return second;
}

// The number of frames on the stack, frames dropped by tail calls included: what the call and
// return events count, without the returns that an error skips when it unwinds frames.
int32_t StackDepth(lua_State* L) {
    lua_Debug level;
    int32_t depth = 0;
    while (lua_getstack(L, depth, &level))
        ++depth;
    return depth;
}

// Whether the hook stops at this line. Called under the lock.
bool StopsHere(lua_State* L, lua_Debug* record, DebugState& debug) {
    // An error caught by pcall unwinds frames without return events: while stepping, the depth
    // is read from the stack instead, so that the comparison below stays right.
    if (debug.stepMode) debug.callDepth = StackDepth(L);
    if (debug.stepMode && (debug.lowestDepth == -1 || debug.callDepth >= debug.lowestDepth) &&
        (debug.highestDepth == -1 || debug.callDepth <= debug.highestDepth))
        return true;
    if (debug.files.empty()) return false;
    lua_getinfo(L, "S", record);
    const char* source = record->source ? record->source : "";
    if (!debug.cachedFile || strcmp(debug.cachedFile->name.Text(), source) != 0) {
        debug.cachedFile = nullptr;
        for (DebugFile* file : debug.files) {
            if (strcmp(file->name.Text(), source) == 0) {
                debug.cachedFile = file;
                break;
            }
        }
        if (!debug.cachedFile) return false;
    }
    const DebugFile& file = *debug.cachedFile;
    const int line = record->currentline;
    if (line < 1 || line > file.lineCount || file.lines.empty()) return false;
    const Breakpoint* breakpoint = file.lines[line - 1];
    return breakpoint && breakpoint->enabled;
}

// One watch, called protected with the watch (light userdata) and the captured table:
// "return <expression>" in that table. No C++ object lives here.
int EvaluateWatch(lua_State* L) {
    auto* watch = static_cast<DebugWatch*>(lua_touserdata(L, 1));
    lua_pushliteral(L, "return ");
    lua_pushstring(L, watch->expression.Text());
    lua_concat(L, 2);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    if (luaL_loadbuffer(L, text, length, "") != 0) return lua_error(L);
    lua_pushvalue(L, 2);
    lua_setfenv(L, -2);
    lua_call(L, 0, 1);
    FromLua(L, -1, watch->value, orvel::LuaToStringConverter, nullptr);
    return 0;
}

void EvaluateWatches(lua_State* L, DebugState& debug) {
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, "PlxCaptureVars");
    const bool captured = lua_pcall(L, 0, 1, 0) == 0 && lua_istable(L, -1);
    std::string captureError;
    if (!captured) {
        captureError = lua_isstring(L, -1) ? lua_tostring(L, -1) : "no table of variables";
        LogPrintf(0, "PlxCaptureVars error: %s\n", captureError.c_str());
    }
    for (DebugWatch* watch : debug.watches) {
        watch->value = ScriptVal();
        if (!captured) {
            watch->error.Set(WithoutPrefix(captureError.c_str()).c_str());
            continue;
        }
        lua_pushcfunction(L, EvaluateWatch);
        lua_pushlightuserdata(L, watch);
        lua_pushvalue(L, -3);
        if (lua_pcall(L, 2, 0, 0) != 0) {
            watch->value = ScriptVal();
            watch->error.Set(WithoutPrefix(orvel::LuaErrorText(L)).c_str());
            lua_pop(L, 1);
        } else {
            watch->error.Set("");
        }
    }
    lua_settop(L, top);
}

void StopAtLine(lua_State* L, lua_Debug* record, DebugState& debug) {
    {
        std::scoped_lock hold(debug.lock);
        debug.paused = true;
        debug.callDepth = StackDepth(L); // what the pane steps from
    }
    int32_t answer = debug.Post(DM_Stopped, record);
    while (answer == DM_Capture) {
        {
            std::scoped_lock hold(debug.lock);
            EvaluateWatches(L, debug);
        }
        answer = debug.Post(DM_Captured, record);
    }
    {
        std::scoped_lock hold(debug.lock);
        debug.paused = false;
    }
    debug.Post(DM_Resumed, record);
}

} // namespace

void LuaDebugHook(lua_State* L, lua_Debug* record) {
    lua_getfield(L, LUA_REGISTRYINDEX, "PlxDebugState");
    auto* debug = static_cast<DebugState*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (!debug) return;
    bool stop = false;
    {
        std::scoped_lock hold(debug->lock);
        switch (record->event) {
        case LUA_HOOKCALL:
            ++debug->callDepth;
            break;
        // A frame that a tail call dropped reports its own return: counted, or the depth drifts.
        case LUA_HOOKRET:
        case LUA_HOOKTAILRET:
            --debug->callDepth;
            break;
        case LUA_HOOKLINE:
            stop = StopsHere(L, record, *debug);
            break;
        default:
            break;
        }
    }
    if (stop) StopAtLine(L, record, *debug);
}

bool LoadCaptureVars(lua_State* L) {
    // Level 2 seen from the function is the stopped one: the hook calls it directly.
    static const char kCapture[] =
        "local getinfo, getupvalue, getlocal = debug.getinfo, debug.getupvalue, debug.getlocal\n"
        "local getfenv, setmetatable, sub = getfenv, setmetatable, string.sub\n"
        "return function()\n"
        "  local vars = {}\n"
        "  local f = getinfo(2, 'f').func\n"
        "  local i = 1\n"
        "  while true do\n"
        "    local name, value = getupvalue(f, i)\n"
        "    if not name then break end\n"
        "    if sub(name, 1, 1) ~= '(' then vars[name] = value end\n"
        "    i = i + 1\n"
        "  end\n"
        "  i = 1\n"
        "  while true do\n"
        "    local name, value = getlocal(2, i)\n"
        "    if not name then break end\n"
        "    if sub(name, 1, 1) ~= '(' then vars[name] = value end\n"
        "    i = i + 1\n"
        "  end\n"
        "  local env = getfenv(f)\n"
        "  return setmetatable(vars, { __index = env, __newindex = env })\n"
        "end\n";
    int status = luaL_loadbuffer(L, kCapture, sizeof kCapture - 1, "=PlxCaptureVars");
    if (status == 0) status = lua_pcall(L, 0, 1, 0);
    if (status != 0) {
        LogPrintf(0, "err1: %s\n", orvel::LuaErrorText(L));
        lua_pop(L, 1);
        return false;
    }
    lua_setfield(L, LUA_REGISTRYINDEX, "PlxCaptureVars");
    return true;
}
