/*
 * Runs script text and files in one Lua state and moves values between it and C++. Loading,
 * calling and the generated binding text leave the stack empty, while lookups of dotted names run
 * protected and restore the height they found. BindApp has to succeed before BindObject, whose
 * generated text passes the global `_thisapp`. RequestStop reaches the state's thread in two ways:
 * a flag that ends BindApp's wait, and a hook that raises an error in running Lua code.
 */
#include "scripting/LuaScriptState.h"

#include "RenderDevices/LowLevel2/PathMapping.h"
#include "app/App_Plx.h"
#include "platform/Log.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptVal.h"
#include "script/lua/LuaConvert.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaProtected.h"
#include "script/util/NativePath.h"

#include <lua.hpp>

#include <cinttypes>
#include <cstring>
#include <string>
#include <thread>

std::string ScriptFileToOpen(const char* path) {
    if (!path) path = "";
    StrBuf expanded;
    if (IsUnexpandedPrefix(path)) path = ExpandPathMaps(expanded, path).Text();
    std::string native;
    if (!ResolveExistingPath(path, native)) native = NativePath(path);
    return native;
}

namespace orvel {

namespace {

// Read once when a BindApp starts, so a new limit does not change a wait already in progress.
std::atomic<int64_t> s_BindLimitMs{kLuaBindAppLimit.count()};
std::atomic<uint64_t> s_BindAppCount{0};

// Ends a stopped state's script: raised from the hook, where no C++ scope is open.
void StopHook(lua_State* L, lua_Debug*) {
    luaL_error(L, "the script was stopped");
}

// Loads and calls a chunk of generated text; the status (0 on success), with the stack emptied.
int RunQuiet(lua_State* L, const std::string& text) {
    int status = luaL_loadbuffer(L, text.data(), text.size(), text.c_str());
    if (status == 0) status = lua_pcallext(L, 0, 0);
    lua_settop(L, 0);
    return status;
}

// Pushes the value of a dotted name: the global of its first part, then field by field. Runs
// protected (reading a field may raise); no C++ object lives here.
struct DottedName {
    const char* name;
    ScriptVal* value; // converted when set
    int type;
    bool converted;
};

// For "Project.DropFiles" the global "Project" is pushed first, then its field "DropFiles"
// replaces it, so exactly one value is left on the stack.
void PushDotted(lua_State* L, const char* name) {
    const char* part = name;
    const char* dot = strchr(part, '.');
    lua_pushlstring(L, part, dot ? static_cast<size_t>(dot - part) : strlen(part));
    lua_gettable(L, LUA_GLOBALSINDEX);
    while (dot) {
        part = dot + 1;
        dot = strchr(part, '.');
        // Indexing nil would raise an error; the nil stays as the result instead, and ReadDotted
        // gives it type 0.
        if (lua_isnil(L, -1)) return;
        lua_pushlstring(L, part, dot ? static_cast<size_t>(dot - part) : strlen(part));
        lua_gettable(L, -2);
        lua_remove(L, -2);
    }
}

// EventScript::Handle compares the type with SVT_Function, so these numbers have to agree with the
// ScriptVal type codes. Nil, userdata and threads give 0 and are not converted.
void ReadDotted(lua_State* L, void* user) {
    auto* request = static_cast<DottedName*>(user);
    PushDotted(L, request->name);
    switch (lua_type(L, -1)) {
    case LUA_TNUMBER:
        request->type = 1;
        break;
    case LUA_TSTRING:
        request->type = 2;
        break;
    case LUA_TBOOLEAN:
        request->type = 3;
        break;
    case LUA_TTABLE:
        request->type = 4;
        break;
    case LUA_TFUNCTION:
        request->type = 5;
        break;
    default:
        request->type = 0;
        break;
    }
    if (request->value && request->type != 0) request->converted = FromLua(L, -1, *request->value);
}

} // namespace

void SetLuaBindAppLimit(std::chrono::milliseconds limit) {
    s_BindLimitMs = limit.count();
}

uint64_t LuaBindAppCount() {
    return s_BindAppCount.load();
}

// The error value is replaced in place, so the stack height stays the same and callers pop one
// value in either case. The text belongs to that stack slot: use it before popping. A table as
// error gives "(error object is a table value)".
const char* LuaErrorText(lua_State* L) {
    if (const char* text = lua_tostring(L, -1)) return text;
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, -1));
    lua_replace(L, -2);
    return lua_tostring(L, -1);
}

ScriptState* LuaScriptLanguage::NewState(uintptr_t) {
    lua_State* L = luaL_newstate();
    if (!L) return nullptr;
    OpenAllLibs(L);
    // Registered after the libraries, whose own print would otherwise replace this one.
    lua_register(L, "print", LuaPrint);
    return new LuaScriptState(L);
}

LuaScriptState::~LuaScriptState() {
    CloseLuaUiLibraries(m_L);
    lua_close(m_L);
}

void LuaScriptState::RunString(const char* text) {
    int status = luaL_loadstring(m_L, text ? text : "");
    if (status == 0) status = lua_pcallext(m_L, 0, LUA_MULTRET);
    // The message is read before the stack is emptied, which would release it.
    if (status != 0) App_Plx::EchoScript("Error: %s", LuaErrorText(m_L));
    lua_settop(m_L, 0);
}

void LuaScriptState::RunFile(const char* path) {
    const std::string native = ScriptFileToOpen(path);
    if (luaL_loadfile(m_L, native.c_str()) == 0) lua_pcallext(m_L, 0, 0);
    // Drops an error message too. Globals that the file set before a run error remain.
    lua_settop(m_L, 0);
}

void LuaScriptState::CallWith(const char* name, const std::vector<std::string_view>& args) {
    RunString(CallText(name, args).c_str());
}

// Replaces a global of the same name, handlers included, so modules are made before the file that
// fills them runs.
void LuaScriptState::NewModule(const char* name) {
    lua_newtable(m_L);
    lua_setglobal(m_L, name);
}

void LuaScriptState::SetGlobal(const char* name, const ScriptVal& value) {
    ScriptVal copy(value);
    // When the conversion fails, the global keeps its earlier value.
    if (ToLua(nullptr, m_L, copy)) lua_setglobal(m_L, name);
}

int LuaScriptState::BindObject(const char* name, uint64_t id) {
    std::string text = name ? name : "";
    // The id travels as two 32-bit halves, low half first, because a Lua number is a double and
    // cannot hold every 64-bit integer exactly. Id 4294967301 (2^32 + 5) for `_obj` gives "_obj =
    // class.ScriptObject(_thisapp, 5, 1)".
    if (id) {
        text += " = class.ScriptObject(_thisapp, " + std::to_string(static_cast<uint32_t>(id)) + ", " +
                std::to_string(static_cast<uint32_t>(id >> 32)) + ")";
    } else {
        text += " = nil";
    }
    return RunQuiet(m_L, text);
}

bool LuaScriptState::GetGlobal(const char* name, ScriptVal& value) {
    if (!name) return false;
    const int top = lua_gettop(m_L);
    DottedName request{name, &value, 0, false};
    const int status = lua_runprotected(m_L, ReadDotted, &request);
    // Restores the height after success and after an error, which may leave its message behind.
    lua_settop(m_L, top);
    return status == 0 && request.type != 0 && request.converted;
}

int LuaScriptState::GlobalType(const char* name) {
    if (!name) return 0;
    const int top = lua_gettop(m_L);
    DottedName request{name, nullptr, 0, false};
    const int status = lua_runprotected(m_L, ReadDotted, &request);
    lua_settop(m_L, top);
    return status == 0 ? request.type : 0;
}

void LuaScriptState::BindApp(const char* name, const char* second) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(s_BindLimitMs.load());
    ++s_BindAppCount;
    bool bound = false;
    while (!m_Stop.load()) {
        // ThisApp connects by name, which waits without limit while scripting is not active.
        if (g_ScriptingActive.load()) {
            lua_getglobal(m_L, "ThisApp");
            if (lua_pcallext(m_L, 0, 1) == 0 && !lua_isnil(m_L, -1)) {
                lua_setglobal(m_L, "_thisapp");
                bound = true;
                break;
            }
            // Clears the nil answer or the error message before the next try.
            lua_settop(m_L, 0);
        }
        const Clock::time_point now = Clock::now();
        if (now >= end) break;
        // The last sleep is cut to the time left, and one more try follows it: with a limit of 250
        // ms and quick answers, tries come at about 0, 100, 200 and 250 ms.
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(100), end - now));
    }
    lua_settop(m_L, 0);
    // A stop requested during the wait ends here as well and logs the same line.
    if (!bound) {
        LogPrintf(2, "ERROR: the script could not reach the application object; %s%s%s stay nil\n",
                  name ? name : "", second ? " and " : "", second ? second : "");
        return;
    }
    for (const char* each : {name, second}) {
        if (!each) continue;
        lua_getglobal(m_L, "_thisapp");
        lua_setglobal(m_L, each);
    }
}

void LuaScriptState::CollectGarbage() {
    // Values still on the stack would count as in use and survive the collection.
    lua_settop(m_L, 0);
    lua_gc(m_L, LUA_GCCOLLECT, 0);
}

void LuaScriptState::RequestStop() {
    // The flag is for BindApp, whose sleep in C++ no Lua hook can interrupt. It is not cleared
    // again, and the hook stays installed, so later code in this state is stopped too.
    m_Stop = true;
    // Lua allows setting a hook from another thread (it is how a signal stops a script).
    lua_sethook(m_L, StopHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE | LUA_MASKCOUNT, 1);
}

int LuaPrint(lua_State* L) {
    const int count = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        // Leaving the result on the stack marks the failure: with two arguments, tostring is in
        // slot 3 and the bad result in slot 4, which is above count + 1. Pieces already echoed
        // stay on the console.
        if (lua_type(L, -1) != LUA_TSTRING) break;
        App_Plx::EchoScript("%s%s", i > 1 ? "\t" : "", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    // Raised here, with every C++ scope of the loop closed.
    if (lua_gettop(L) > count + 1) return luaL_error(L, "'tostring' must return a string to 'print'");
    App_Plx::EchoScript("\n");
    return 0;
}

bool LuaToStringConverter(lua_State* L, int index, ScriptVal& out, void*) {
    if (lua_type(L, index) != LUA_TUSERDATA) return false;
    if (luaL_callmeta(L, index, "__tostring")) {
        if (const char* text = lua_tostring(L, -1)) {
            out = ScriptVal(text);
            lua_pop(L, 1);
            return true;
        }
        // A __tostring result that is neither string nor number is dropped, and the address form
        // is used. With the stack level again, a negative index still names the same value.
        lua_pop(L, 1);
    }
    char text[128];
    // Address 0x7F00 gives "userdata: 0000000000007F00".
    snprintf(text, sizeof text, "%s: %016" PRIXPTR, luaL_typename(L, index),
             reinterpret_cast<uintptr_t>(lua_touserdata(L, index)));
    out = ScriptVal(text);
    return true;
}

void CloseLuaUiLibraries(lua_State*) {}

} // namespace orvel
