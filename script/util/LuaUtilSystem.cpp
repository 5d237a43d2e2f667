// Identity of the process and defragmentation, for Lua.
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptVal.h"
#include "script/util/Defrag.h"
#include "script/util/LuaUtilInternal.h"

#include <lua.hpp>

#include <cctype>
#include <cstring>
#include <string>

int util_getappname(lua_State* L) {
    // Without a configuration or a name the script gets no value.
    if (!g_ScriptConfig || !g_ScriptConfig->Name) return 0;
    lua_pushstring(L, g_ScriptConfig->Name);
    return 1;
}

int util_getappuuid(lua_State* L) {
    const char* text = GetAppUUID().ToString(nullptr);
    if (!text) return 0;
    lua_pushstring(L, text);
    return 1;
}

int util_createuuid(lua_State* L) {
    bool pushed = false;
    {
        ScriptVal uuid = CreateUUID();
        if (const char* text = uuid.ToString(nullptr)) {
            // Lua makes its own copy of the text, so the value may be destroyed at the end of the
            // block.
            lua_pushstring(L, text);
            pushed = true;
        }
    }
    return pushed ? 1 : 0;
}

namespace {

// true, or false with the system's text for an errno code; only false for the procedure's own
// codes (-1: nothing matched; 10: failed, the reason already printed).
int PushDefragResult(lua_State* L, int code) {
    if (code == 0) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushboolean(L, 0);
    // Here -1 and 10 return false alone; another positive code, such as 2, adds the system's text
    // for it.
    if (code <= 0 || code == 10) return 1;
    lua_pushstring(L, std::strerror(code));
    return 2;
}

int InvalidArguments(lua_State* L) {
    lua_pushboolean(L, 0);
    lua_pushliteral(L, "Invalid Arguments");
    return 2;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A frame file name without wildcards turned into its sequence pattern: the frame number (the
// digits at the end, or just before the extension) becomes "*".
std::string SequencePattern(const std::string& text) {
    // A text that already has a wildcard, is empty or is longer than 259 characters is returned
    // unchanged.
    if (text.find_first_of("?*") != std::string::npos || text.size() > 259 || text.empty()) return text;
    size_t slash = text.rfind('\\');
    if (slash == std::string::npos) slash = text.rfind('/');
    // The search never goes below the start of the file name, so digits and dots in folder names
    // are left alone: run12\0007.dpx becomes run12\*.dpx.
    size_t floor = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = text.rfind('.');
    size_t end = text.size();
    if (dot != std::string::npos && dot >= floor) {
        bool allDigits = true;
        for (size_t i = dot + 1; i < text.size(); ++i)
            allDigits = allDigits && IsDigit(text[i]);
        // An all-digit ending is the frame number, not an extension: a.0012 becomes a.*, while
        // a.0012.exr is cut before .exr and becomes a.*.exr.
        if (!allDigits) end = dot;
    }
    size_t start = end;
    while (start > floor && IsDigit(text[start - 1]))
        --start;
    if (start == end) return text;
    return text.substr(0, start) + "*" + text.substr(end);
}

// The indexes count from the bottom of the stack, so they stay right while the callback pushes its
// own values.
struct ProgressCall {
    lua_State* L;
    int function; // stack index of the Lua callback
    int userData; // stack index of the third value
};

// Calls the Lua function with the fraction, the text or nil, and the user value; a false return
// asks for a stop. Each path leaves the stack at the height it found, since the call may be
// repeated many times.
bool defragsequence_progress(float fraction, const char* text, void* user) {
    auto* call = static_cast<ProgressCall*>(user);
    lua_State* L = call->L;
    lua_pushvalue(L, call->function);
    lua_pushnumber(L, fraction);
    if (text)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
    lua_pushvalue(L, call->userData);
    if (lua_pcall(L, 3, 1, 0) != 0) {
        lua_getglobal(L, "_ALERT");
        if (lua_isfunction(L, -1)) {
            // Moves "_ALERT" below the error message, which then becomes its argument. If the
            // handler fails too, its own error is popped.
            lua_insert(L, -2);
            if (lua_pcall(L, 1, 0, 0) != 0) lua_pop(L, 1);
        } else {
            lua_pop(L, 2);
        }
        return false;
    }
    // Only an explicit false stops the run; a callback that returns nothing lets it go on.
    bool stop = lua_isboolean(L, -1) && !lua_toboolean(L, -1);
    lua_pop(L, 1);
    return !stop;
}

} // namespace

int util_defragfile(lua_State* L) {
    const char* path = UtilArgText(L, 1);
    if (!path) return InvalidArguments(L);
    return PushDefragResult(L, Defrag(path));
}

int util_defragsequence(lua_State* L) {
    const char* pattern = UtilArgText(L, 1);
    if (!pattern) return InvalidArguments(L);
    int code;
    {
        std::string text = SequencePattern(pattern);
        if (lua_isfunction(L, 2)) {
            // Makes exactly three slots, so index 3 is valid, holding nil when the script gave no
            // user value.
            lua_settop(L, 3);
            ProgressCall call{L, 2, 3};
            code = DefragSeq(text.c_str(), defragsequence_progress, &call);
        } else {
            code = DefragSeq(text.c_str(), nullptr, nullptr);
        }
    }
    return PushDefragResult(L, code);
}
