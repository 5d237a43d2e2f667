// File, folder and clipboard functions, and the value serializer, for Lua. Paths come in the
// internal form (backslashes, either separator accepted) and are resolved case-insensitively.
#include "script/core/ScriptVal.h"
#include "script/lua/LuaConvert.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaProtected.h"
#include "script/lua/ScriptValText.h"
#include "script/util/FolderSearch.h"
#include "script/util/LuaUtil.h"
#include "script/util/LuaUtilInternal.h"
#include "script/util/NameUtil.h"
#include "script/util/NativePath.h"
#include "script/util/PathUtil.h"
#include "script/util/TextMode.h"
#include "script/util/UtilOps.h"

#include <lua.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// The Lua functions keep the system's classic path limit.
const size_t kMaxPath = 260;

// The table must be on top of the stack; after the push it sits at -2.
void SetBool(lua_State* L, const char* key, bool v) {
    lua_pushboolean(L, v);
    lua_setfield(L, -2, key);
}
void SetNum(lua_State* L, const char* key, double v) {
    lua_pushnumber(L, v);
    lua_setfield(L, -2, key);
}

} // namespace

// Returns an array with one table per entry, plus the fields "Pattern" and "Parent" on the array
// itself. Without a pattern the table comes back empty, so a script can loop over the result
// without a nil test.
int util_readdir(lua_State* L) {
    const char* pattern = UtilArgText(L, 1);
    lua_newtable(L);
    if (!pattern) return 1;
    {
        FolderSearch search;
        FolderEntry entry;
        int n = 0;
        for (bool ok = search.First(pattern, entry); ok; ok = search.Next(entry)) {
            if (entry.name == "." || entry.name == "..") continue;
            lua_newtable(L);
            lua_pushlstring(L, entry.name.data(), entry.name.size());
            lua_setfield(L, -2, "Name");
            // Keeps the low 32 bits of the size: 4294967306 bytes would be given as 10.
            SetNum(L, "Size", static_cast<double>(static_cast<uint32_t>(entry.size)));
            SetBool(L, "IsArchive", entry.IsArchive());
            SetBool(L, "IsHidden", entry.IsHidden());
            SetBool(L, "IsReadOnly", entry.IsReadOnly());
            SetBool(L, "IsSystem", entry.IsSystem());
            SetBool(L, "IsDir", entry.IsDir());
            // A time of -1 stands for one that is not known; the write time takes its place, here
            // and for the access time.
            SetNum(L, "CreateTime",
                   static_cast<double>(entry.createTime == -1 ? entry.writeTime : entry.createTime));
            SetNum(L, "AccessTime",
                   static_cast<double>(entry.accessTime == -1 ? entry.writeTime : entry.accessTime));
            SetNum(L, "WriteTime", static_cast<double>(entry.writeTime));
            // The index grows only for entries that are kept, so skipping "." and ".." leaves no
            // gap in the array. The call also pops the entry's table, which leaves the result
            // table on top for the next round.
            lua_rawseti(L, -2, ++n);
        }
        std::string full;
        if (FullPathName(pattern, full, kMaxPath)) {
            size_t cut = full.rfind('\\');
            std::string parent = cut == std::string::npos ? std::string() : full.substr(0, cut + 1);
            std::string name = cut == std::string::npos ? full : full.substr(cut + 1);
            lua_pushlstring(L, name.data(), name.size());
            lua_setfield(L, -2, "Pattern");
            lua_pushlstring(L, parent.data(), parent.size());
            lua_setfield(L, -2, "Parent");
        }
    }
    return 1;
}

int util_createdir(lua_State* L) {
    bool created = CreateFolderPath(UtilArgText(L, 1), kMaxPath);
    lua_pushboolean(L, created);
    return 1;
}

int util_removedir(lua_State* L) {
    bool removed = RemoveFolder(UtilArgText(L, 1));
    lua_pushboolean(L, removed);
    return 1;
}

int util_fileexists(lua_State* L) {
    const char* path = UtilArgText(L, 1);
    // The null test comes first, so a missing argument gives false without reaching FileExists.
    bool yes = path && FileExists(path);
    lua_pushboolean(L, yes);
    return 1;
}

int util_direxists(lua_State* L) {
    bool yes = FolderExists(UtilArgText(L, 1));
    lua_pushboolean(L, yes);
    return 1;
}

int util_fullpath(lua_State* L) {
    bool ok;
    {
        std::string full;
        ok = FullPathName(UtilArgText(L, 1), full, kMaxPath);
        if (ok) lua_pushlstring(L, full.data(), full.size());
    }
    // Pushed after the block, in place of the path, so there is one result either way.
    if (!ok) lua_pushnil(L);
    return 1;
}

int util_getcurrentdir(lua_State* L) {
    {
        std::string dir = CurrentFolder();
        // The result ends in a backslash in every case, so a script can append a file name
        // directly. The test avoids doubling it for a folder that already ends in one.
        if (dir.empty() || dir.back() != '\\') dir += '\\';
        lua_pushlstring(L, dir.data(), dir.size());
    }
    return 1;
}

int util_setcurrentdir(lua_State* L) {
    bool ok = SetCurrentFolder(UtilArgText(L, 1));
    lua_pushboolean(L, ok);
    return 1;
}

int util_getclipboard(lua_State* L) {
    bool have;
    {
        std::string text;
        have = GetClipboardText(text);
        if (have) lua_pushlstring(L, text.data(), text.size());
    }
    if (!have) lua_pushnil(L);
    return 1;
}

int util_setclipboard(lua_State* L) {
    // Any other type, or no argument, is passed on as null.
    const char* text =
        lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER ? lua_tostring(L, 1) : nullptr;
    SetClipboardText(text);
    return 0;
}

// --- serializer ---

namespace {

// Parses text (a value expression, or with name a chunk whose global name is the result) and
// pushes the value; nil and the reader's message when it does not parse or has no Lua form.
// Returns the number of values pushed.
int PushParsed(lua_State* L, const char* text, const char* name) {
    // An empty message means there is no reason to report; the count of results below depends on
    // it.
    char message[256] = "";
    bool pushed = false;
    {
        ScriptVal value;
        bool ok = name ? value.FromTextByName(text, name, message, sizeof message, false)
                       : value.FromText(text, GetSerializePrologue(), message, sizeof message, false);
        pushed = ok && ToLua(nullptr, L, value);
        // Clears what the reader may have written during a good parse. A value that parses but has
        // no Lua form therefore gives nil alone, without a message.
        if (ok) message[0] = 0;
    }
    if (pushed) return 1;
    lua_pushnil(L);
    if (!message[0]) return 1;
    lua_pushstring(L, message);
    return 2;
}

// Carries the converted value out of the protected call. It lives in the frame of ToTextForWrite,
// which outlasts that call.
struct WriteJob {
    ScriptVal value;
    bool ok = false;
};

// Runs under lua_pcall with the Lua value at index 1 and the job's address at index 2. An error
// raised during the conversion thus ends at the pcall and cannot jump over the C++ objects of the
// callers.
int ConvertForWrite(lua_State* L) {
    auto* job = static_cast<WriteJob*>(lua_touserdata(L, 2));
    job->ok = FromLua(L, 1, job->value);
    return 0;
}

// Converts the value at index into text. Returns 0 with ok/text set (ok false with why set when
// the text would not read back), or a Lua error status with the error value pushed (raised by
// the caller once this frame is gone).
int ToTextForWrite(lua_State* L, int index, bool& ok, std::string& text, char* why, int whylen) {
    WriteJob job;
    lua_pushcfunction(L, ConvertForWrite);
    lua_pushvalue(L, index);
    lua_pushlightuserdata(L, &job);
    // Asks for no results, so success leaves the stack as it was, while failure leaves just the
    // error value for the caller to raise.
    int status = lua_pcall(L, 2, 0, 0);
    if (status != 0) return status;
    // When the conversion fails without an error, why stays empty, and the script gets its nil or
    // false without a reason.
    ok = job.ok;
    if (ok) {
        ok = DataTextOf(job.value, text, why, whylen);
    }
    return 0;
}

} // namespace

int util_readstring(lua_State* L) {
    // Only a real string is parsed; a number gives nil, although the name in argument 2 may be a
    // number.
    const char* text = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    const char* name = UtilArgText(L, 2);
    if (!text) {
        lua_pushnil(L);
        return 1;
    }
    return PushParsed(L, text, name);
}

int util_readfile(lua_State* L) {
    const char* path = UtilArgText(L, 1);
    const char* name = UtilArgText(L, 2);
    const char* why = nullptr;
    int pushed = 0;
    {
        std::string text;
        // Once the file is read, PushParsed pushes at least one value, so zero after the block
        // means the reading itself failed and why may hold the reason.
        if (ReadDataText(path, text, &why)) pushed = PushParsed(L, text.c_str(), name);
    }
    if (pushed) return pushed;
    lua_pushnil(L);
    if (!why) return 1;
    lua_pushstring(L, why);
    return 2;
}

int util_writestring(lua_State* L) {
    // Declared outside the block so that the error can be raised after the string is gone.
    int status;
    char why[256] = "";
    {
        bool ok = false;
        std::string text;
        status = ToTextForWrite(L, 1, ok, text, why, sizeof why);
        if (status == 0) {
            if (ok)
                lua_pushlstring(L, text.data(), text.size());
            else
                lua_pushnil(L);
        }
    }
    // The error value is still on top of the stack here. Raising it inside the block could skip
    // the destructor of text, since a Lua error may leave by longjmp.
    if (status != 0) lua_throw(L);
    // An empty reason means a single result: the text, or nil when the value has no text form.
    if (!why[0]) return 1;
    lua_pushstring(L, why);
    return 2;
}

int util_writefile(lua_State* L) {
    int status;
    char why[256] = "";
    {
        bool ok = false, written = false;
        std::string text;
        const char* path = UtilArgText(L, 1);
        status = ToTextForWrite(L, 2, ok, text, why, sizeof why);
        // Nothing is written unless the whole value became text. Since why is filled by the
        // conversion alone, a failed write gives false without a reason.
        if (status == 0 && ok) written = WriteDataText(path, text);
        if (status == 0) lua_pushboolean(L, written);
    }
    if (status != 0) lua_throw(L);
    if (!why[0]) return 1;
    lua_pushstring(L, why);
    return 2;
}

// --- name and path wrappers ---

int util_stripname(lua_State* L) {
    size_t len = 0;
    // UtilArgText decides whether the argument is usable and turns a number into text in place;
    // lua_tolstring then supplies the length for the buffer.
    const char* text = UtilArgText(L, 1) ? lua_tolstring(L, 1, &len) : nullptr;
    if (!text) return 0;
    {
        // The identifier form is never longer than its input.
        std::string out(len + 1, '\0');
        StripName(out.data(), text);
        // The buffer starts as len + 1 zero bytes, with room for the terminator. Cutting at the
        // first zero drops the unused tail: 9 characters stripped to 6 leave a string of 6.
        out.resize(std::strlen(out.c_str()));
        lua_pushlstring(L, out.data(), out.size());
    }
    return 1;
}

int util_isvalidname(lua_State* L) {
    const char* text = UtilArgText(L, 1);
    lua_pushboolean(L, text && IsValidName(text));
    return 1;
}

int util_tounc(lua_State* L) {
    const char* path = UtilArgText(L, 1);
    char out[260];
    // Without a path, or when the conversion fails, the script gets no value rather than nil or
    // the unchanged path.
    if (!path || !ConvertToUNCPath(path, out, sizeof out)) return 0;
    lua_pushstring(L, out);
    return 1;
}
