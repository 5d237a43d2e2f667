#include "script/lua/LuaConvert.h"

#include "script/core/RemoteApp.h"
#include "script/core/RemoteObject.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLog.h"
#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"
#include "script/lua/LuaOrderedLoader.h"
#include "script/lua/LuaProtected.h"
#include "script/lua/LuaScriptObject.h"
#include "script/lua/LuaTableExt.h"
#include "script/lua/MemBlockLua.h"
#include "script/lua/ScriptValText.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace {

const char kUnsupported[] = "Unsupported type for custom data!";

// Type-word bits that the Lua table flags carry (with the type byte and the read-only flag);
// any other bit travels in "__flags".
constexpr uint32_t kMappedBits = 0x3003FF;

// The process-wide hooks of the scripting configuration, when there is one.
FromLuaFn ProcessFromLuaHook() {
    return g_ScriptConfig ? g_ScriptConfig->FromLuaHook : nullptr;
}
ToLuaFn ProcessToLuaHook() {
    return g_ScriptConfig ? g_ScriptConfig->ToLuaHook : nullptr;
}

// Precompiled chunks that this process dumped from its own functions. The runtime does not verify
// precompiled code, and a damaged chunk can crash it, so a code value that holds one runs only
// when it is byte for byte one of ours; code from anywhere else must be text. The oldest are
// forgotten beyond a few megabytes.
class OwnDumps {
public:
    void Add(const char* data, size_t len) {
        std::lock_guard<std::mutex> guard(m_Lock);
        if (m_Known.count(std::string_view(data, len))) return;
        m_Order.emplace_back(data, len);
        m_Known.insert(m_Order.back());
        m_Bytes += len;
        while (m_Bytes > kMaxBytes && m_Order.size() > 1) {
            m_Bytes -= m_Order.front().size();
            m_Known.erase(m_Order.front());
            m_Order.pop_front();
        }
    }
    bool Has(const char* data, size_t len) {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Known.count(std::string_view(data, len)) != 0;
    }

private:
    static constexpr size_t kMaxBytes = size_t{8} << 20;
    std::mutex m_Lock;
    std::deque<std::string> m_Order; // elements never move, so the views stay valid
    std::unordered_set<std::string_view> m_Known;
    size_t m_Bytes = 0;
};

OwnDumps& GetOwnDumps() {
    static OwnDumps dumps;
    return dumps;
}

// --- FromLua ----------------------------------------------------------------------------------

// Raised: a hook raised a Lua error; its error value waits in the registry until the
// conversion has returned through its C++ frames.
enum class Status { Ok, Failed, Unsupported, Raised };

char g_HookErrorKey;

struct HookCall {
    FromLuaFn hook;
    ScriptVal* out;
    void* user;
    bool done;
};

// Runs a hook on the value at index 1 (HookCall at index 2), so that an error it raises is
// caught here and not inside the conversion's frames.
int HookBody(lua_State* L) {
    auto* call = static_cast<HookCall*>(lua_touserdata(L, 2));
    lua_settop(L, 1);
    call->done = call->hook(L, 1, *call->out, call->user);
    return 0;
}

// The hook's answer: Ok when it converted the value, Failed when it did not, Raised when it
// raised (its error value stored).
Status CallHook(lua_State* L, FromLuaFn hook, int index, ScriptVal& out, void* user) {
    HookCall call{hook, &out, user, false};
    lua_pushcfunction(L, HookBody);
    lua_pushvalue(L, index);
    lua_pushlightuserdata(L, &call);
    if (lua_pcall(L, 2, 0, 0) != 0) {
        lua_pushlightuserdata(L, &g_HookErrorKey);
        lua_insert(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
        return Status::Raised;
    }
    return call.done ? Status::Ok : Status::Failed;
}

// Plain data only: a hook may raise, and nothing here may need a destructor when it does.
struct FromContext {
    lua_State* L;
    FromLuaFn fn;
    void* user;
    bool destructive;
    int path; // stack index of the set of tables being converted (the current path)
};

Status ConvertValue(FromContext& c, int index, ScriptVal& out);

// lua_dump writer into a growing malloc block (starts at 32 bytes, doubles).
struct DumpBuffer {
    uint32_t capacity = 0;
    uint32_t used = 0;
    char* data = nullptr;
    bool failed = false;
};

int DumpWriter(lua_State*, const void* block, size_t size, void* ud) {
    auto* buf = static_cast<DumpBuffer*>(ud);
    if (size == 0 || buf->failed) return 0;
    if (buf->used + size > buf->capacity) {
        size_t capacity = buf->capacity ? buf->capacity : 32;
        while (buf->used + size > capacity)
            capacity *= 2;
        char* data = static_cast<char*>(std::realloc(buf->data, capacity));
        if (!data) {
            buf->failed = true;
            return 1;
        }
        buf->data = data;
        buf->capacity = static_cast<uint32_t>(capacity);
    }
    std::memcpy(buf->data + buf->used, block, size);
    buf->used += static_cast<uint32_t>(size);
    return 0;
}

void DeleteChain(TableEntry* e) {
    while (e) {
        TableEntry* next = e->m_Next;
        delete e;
        e = next;
    }
}

Status ConvertTable(FromContext& c, int t, ScriptVal& out) {
    lua_State* L = c.L;
    if (!lua_checkstack(L, 10)) return Status::Failed;
    lua_pushvalue(L, t);
    lua_rawget(L, c.path);
    bool onPath = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (onPath) return Status::Unsupported;

    out = ScriptVal(SVT_Table);
    if (!out.IsTable()) return Status::Failed; // a read-only target
    lua_pushvalue(L, t);
    lua_pushboolean(L, 1);
    lua_rawset(L, c.path);

    int f = lua_gettableflags(L, t);
    uint32_t flags = 0;
    if (!(f & LUA_TABLEFLAG_UNORDERED)) flags |= SVF_Ordered;
    if (!(f & LUA_TABLEFLAG_POSITIONAL)) flags |= SVF_Float;
    if (f & LUA_TABLEFLAG_ONELINE) flags |= SVF_OneLine;
    out.SetFlags(flags);

    TableEntry* numbered = nullptr;
    TableEntry* numberedLast = nullptr;
    size_t numberedCount = 0;
    TableEntry* other = nullptr;
    TableEntry* otherLast = nullptr;
    Status status = Status::Ok;

    int top = lua_gettop(L);
    lua_pushnil(L);
    while (lua_nextext(L, t)) {
        int key = top + 1;
        int value = top + 2;
        size_t len = 0;
        const char* name = lua_type(L, key) == LUA_TSTRING ? lua_tolstring(L, key, &len) : nullptr;
        if (name && len == 6 && std::strcmp(name, "__ctor") == 0) {
            // Only a name the text form can write: it is written as code.
            if (lua_isstring(L, value) && IsConstructorName(lua_tostring(L, value)))
                out.SetConstructor(lua_tostring(L, value));
        } else if (name && len == 7 && std::strcmp(name, "__flags") == 0) {
            if (lua_type(L, value) == LUA_TNUMBER) {
                double n = std::trunc(lua_tonumber(L, value));
                uint32_t bits = std::isfinite(n) ? static_cast<uint32_t>(static_cast<long long>(n)) : 0;
                out.ClearFlags(0xFFFFFF00u);
                out.SetFlags(bits & 0xFFFFFF00u);
            }
        } else {
            auto* entry = new TableEntry;
            if (!entry) {
                status = Status::Failed;
            } else {
                status = ConvertValue(c, key, entry->m_Key);
                if (status == Status::Ok) status = ConvertValue(c, value, entry->m_Value);
                if (status != Status::Ok) {
                    delete entry;
                } else if (entry->m_Key.IsNumber()) {
                    (numberedLast ? numberedLast->m_Next : numbered) = entry;
                    numberedLast = entry;
                    ++numberedCount;
                } else {
                    (otherLast ? otherLast->m_Next : other) = entry;
                    otherLast = entry;
                }
            }
        }
        lua_settop(L, key);
        if (c.destructive) {
            lua_pushnil(L);
            lua_rawset(L, t);
            lua_pushnil(L);
        }
        if (status != Status::Ok) {
            lua_settop(L, top);
            break;
        }
    }
    if (c.destructive) lua_gc(L, LUA_GCCOLLECT, 0);
    lua_pushvalue(L, t);
    lua_pushnil(L);
    lua_rawset(L, c.path);

    if (status != Status::Ok) {
        DeleteChain(numbered);
        out.SetTable(other);
        return status;
    }
    if (numbered) {
        auto** sorted = static_cast<TableEntry**>(std::malloc(numberedCount * sizeof(TableEntry*)));
        if (!sorted) {
            DeleteChain(numbered);
            out.SetTable(other);
            return Status::Failed;
        }
        size_t i = 0;
        for (TableEntry* e = numbered; e; e = e->m_Next)
            sorted[i++] = e;
        std::sort(sorted, sorted + numberedCount, [](const TableEntry* a, const TableEntry* b) {
            return a->m_Key.ToNumber() < b->m_Key.ToNumber();
        });
        for (i = 0; i + 1 < numberedCount; ++i)
            sorted[i]->m_Next = sorted[i + 1];
        sorted[numberedCount - 1]->m_Next = other;
        numbered = sorted[0];
        std::free(sorted);
        out.SetTable(numbered);
    } else {
        out.SetTable(other);
    }
    return Status::Ok;
}

Status ConvertValue(FromContext& c, int index, ScriptVal& out) {
    lua_State* L = c.L;
    if (c.fn) {
        if (Status s = CallHook(L, c.fn, index, out, c.user); s != Status::Failed) return s;
    }
    if (FromLuaFn hook = ProcessFromLuaHook()) {
        if (Status s = CallHook(L, hook, index, out, nullptr); s != Status::Failed) return s;
    }
    switch (lua_type(L, index)) {
    case LUA_TNIL:
        out = ScriptVal();
        return Status::Ok;
    case LUA_TNUMBER:
        out = static_cast<double>(lua_tonumber(L, index));
        return Status::Ok;
    case LUA_TBOOLEAN:
        out = lua_toboolean(L, index) != 0;
        return Status::Ok;
    case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L, index, &len);
        if (std::strlen(s) == len) {
            // The counted form always copies (a leading 0xFF byte is never taken for a shared
            // buffer).
            out = ScriptVal(s, static_cast<uint32_t>(len));
        } else {
            MemBlock block;
            block.data = const_cast<char*>(s);
            block.size = static_cast<uint32_t>(len);
            out = block;
        }
        return Status::Ok;
    }
    case LUA_TTABLE:
        return ConvertTable(c, index, out);
    case LUA_TFUNCTION: {
        if (lua_iscfunction(L, index)) {
            out = ScriptVal();
            return Status::Ok;
        }
        DumpBuffer buf;
        lua_pushvalue(L, index);
        int failed = lua_dump(L, DumpWriter, &buf);
        lua_pop(L, 1);
        if (failed || buf.failed) {
            out = ScriptVal();
        } else {
            GetOwnDumps().Add(buf.data, buf.used);
            out = ScriptVal(static_cast<const void*>(buf.data), buf.used, 0u);
        }
        std::free(buf.data);
        return Status::Ok;
    }
    case LUA_TUSERDATA:
    case LUA_TLIGHTUSERDATA:
        if (RemoteObject* ref = lua_toscriptobject(L, index)) {
            // A proxy of an object of this process passes the object itself.
            if (ScriptObject* object = ref->GetObject())
                out = ScriptVal(object);
            else
                out.Set(SVT_RemoteObject, &ref);
            return Status::Ok;
        }
        if (MemBlock* block = lua_tomemblock(L, index)) {
            out = *block;
            return Status::Ok;
        }
        return Status::Unsupported;
    default:
        return Status::Unsupported;
    }
}

// --- ToLua ------------------------------------------------------------------------------------

bool PushValue(RemoteApp* app, lua_State* L, ScriptVal& value, ToLuaFn fn, void* user);

// Pushes exactly one value for value (a code value's first result, or nil), or returns false
// with nothing pushed.
bool PushOne(RemoteApp* app, lua_State* L, ScriptVal& value, ToLuaFn fn, void* user) {
    int top = lua_gettop(L);
    if (!PushValue(app, L, value, fn, user)) {
        lua_settop(L, top);
        return false;
    }
    if (lua_gettop(L) == top) lua_pushnil(L);
    lua_settop(L, top + 1);
    return true;
}

void PushTable(RemoteApp* app, lua_State* L, ScriptVal& value, ToLuaFn fn, void* user) {
    bool isTable = value.IsTable();
    // Set both ways: a hash state 0 left pending by a script must not order this table.
    lua_sethashstate(L, isTable && value.GetFlags(SVF_Ordered) ? 0 : 1);
    lua_createtableext(L, 0, 0);
    lua_checkstack(L, 10);
    int t = lua_gettop(L);
    if (isTable) {
        if (const char* name = value.GetConstructor()) {
            lua_pushstring(L, name);
            lua_setfield(L, t, "__ctor");
        }
        lua_settableflags(L, t, value.GetFlags(SVF_Float) ? 0 : LUA_TABLEFLAG_POSITIONAL,
                          LUA_TABLEFLAG_POSITIONAL);
        lua_settableflags(L, t, value.GetFlags(SVF_OneLine) ? LUA_TABLEFLAG_ONELINE : 0,
                          LUA_TABLEFLAG_ONELINE);
        if (value.GetFlags(~kMappedBits)) {
            lua_pushnumber(L, value.GetFlags(0xFFFFFD00u));
            lua_setfield(L, t, "__flags");
        }
    }
    TableEntry* e = nullptr;
    while (value.NextKey(e)) {
        ScriptVal& key = const_cast<ScriptVal&>(e->GetKey());
        if (!PushOne(app, L, key, fn, user)) continue;
        // A nil or NaN key would raise in lua_settable: such an entry is left out.
        if (lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -1)))) {
            lua_pop(L, 1);
            continue;
        }
        if (!PushOne(app, L, e->GetValue(), fn, user)) {
            lua_pop(L, 1);
            continue;
        }
        lua_settableext(L, t);
    }
}

void RunCode(lua_State* L, ScriptVal& value) {
    const auto* code = static_cast<const char*>(value.ToCodePtr());
    size_t len = value.ToCodeLen();
    int status = (len > 0 && code[0] == LUA_SIGNATURE[0] && GetOwnDumps().Has(code, len))
                     ? luaL_loadbuffer(L, code, len, "<code>")
                     : lua_loadtext(L, code ? code : "", len, "<code>");
    if (status == 0) status = lua_pcallext(L, 0, LUA_MULTRET);
    if (status == 0) return;
    lua_getglobal(L, "_ALERT");
    if (lua_isfunction(L, -1)) {
        lua_insert(L, -2);
        lua_call(L, 1, 0);
    } else {
        const char* msg = lua_tostring(L, -2);
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: %s\n", msg ? msg : "(error object is not a string)");
        lua_pop(L, 2);
    }
}

// A local object reaches Lua as the proxy of the connection's reference to it; nil without a
// connection or a scripting configuration that names a host object.
void PushLocalObject(RemoteApp* app, lua_State* L, ScriptObject* object) {
    RemoteObject* ref = nullptr;
    if (app && object && g_ScriptConfig && g_ScriptConfig->GetHostObject) ref = app->IncLocalRef(object);
    if (!ref) {
        lua_pushnil(L);
        return;
    }
    // The proxy takes its own count; the temporary one goes.
    _PushScriptObject(L, ref, true);
    app->DecLocalRef(object);
}

bool PushValue(RemoteApp* app, lua_State* L, ScriptVal& value, ToLuaFn fn, void* user) {
    if (fn && fn(app, L, value, user)) return true;
    if (ToLuaFn hook = ProcessToLuaHook(); hook && hook(app, L, value, nullptr)) return true;
    switch (value.Type()) {
    case SVT_Nil:
        lua_pushnil(L);
        return true;
    case SVT_Number:
        lua_pushnumber(L, value.ToNumber());
        return true;
    case SVT_String:
        lua_pushstring(L, value.ToString(""));
        return true;
    case SVT_Boolean:
        lua_pushboolean(L, value.ToBoolean());
        return true;
    case SVT_MemBlock: {
        MemBlock block = value.ToMemBlock();
        lua_pushmemblock(L, block.data, block.size);
        return true;
    }
    case SVT_Code:
        RunCode(L, value);
        return true;
    case SVT_Table:
    case SVT_Args:
        PushTable(app, L, value, fn, user);
        return true;
    case SVT_Function:
        lua_pushfunctionvalue(L, value.ToFunction());
        return true;
    case SVT_RemoteObject:
        if (RemoteObject* ref = value.ToRemoteObject())
            _PushScriptObject(L, ref, true);
        else
            lua_pushnil(L);
        return true;
    case SVT_LocalObject:
        PushLocalObject(app, L, value.ToLocalObject());
        return true;
    default:
        return false;
    }
}

} // namespace

bool ToLua(RemoteApp* app, lua_State* L, ScriptVal& value, ToLuaFn fn, void* user) {
    return ToLua(app, L, value, fn, user, false);
}

bool ToLua(RemoteApp* app, lua_State* L, ScriptVal& value, ToLuaFn fn, void* user, bool) {
    return PushValue(app, L, value, fn, user);
}

int ToLuaRet(RemoteApp* app, lua_State* L, ScriptVal& reply, ToLuaFn fn, void* user) {
    return ToLuaRet(app, L, reply, fn, user, false);
}

int ToLuaRet(RemoteApp* app, lua_State* L, ScriptVal& reply, ToLuaFn fn, void* user, bool unused) {
    if (!reply.IsTable() && !reply.IsArgs()) return 0;
    int count = 0;
    TableEntry* e = nullptr;
    while (reply.NextKey(e)) {
        if (!e->GetKey().IsNumber()) continue;
        double k = -e->GetKey().ToNumber();
        if (k >= count && k < 0x7FFFFFFF) count = static_cast<int>(k);
    }
    lua_checkstack(L, count + 10);
    for (int i = 1; i <= count; ++i) {
        int top = lua_gettop(L);
        if (!ToLua(app, L, reply.FindKey(-static_cast<double>(i)), fn, user, unused))
            lua_pushnil(L);
        else if (lua_gettop(L) == top)
            lua_pushnil(L);
        lua_settop(L, top + 1);
    }
    return count;
}

bool FromLua(lua_State* L, int index, ScriptVal& out, FromLuaFn fn, void* user) {
    return FromLua(L, index, out, fn, user, false);
}

bool FromLua(lua_State* L, int index, ScriptVal& out, FromLuaFn fn, void* user, bool destructive) {
    Status status = Status::Unsupported;
    int top = lua_gettop(L);
    index = (index > 0 || index <= LUA_REGISTRYINDEX) ? index : index + top + 1;
    if (index <= LUA_REGISTRYINDEX || (index > 0 && index <= top)) {
        lua_newtable(L);
        FromContext context{L, fn, user, destructive, lua_gettop(L)};
        status = ConvertValue(context, index, out);
        lua_settop(L, top);
    }
    // The conversion has returned through all its C++ frames: the error may unwind from here.
    if (status == Status::Raised) {
        lua_pushlightuserdata(L, &g_HookErrorKey);
        lua_rawget(L, LUA_REGISTRYINDEX);
        lua_pushlightuserdata(L, &g_HookErrorKey);
        lua_pushnil(L);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_error(L);
    }
    if (status == Status::Unsupported) {
        lua_pushstring(L, kUnsupported);
        lua_error(L);
    }
    return status == Status::Ok;
}

void ReturnCustomData(ScriptArgs& args, const char* path, const ScriptVal& data) {
    if (!data.IsTable()) return;
    if (path) {
        // The shared nil stands for a missing last key.
        const ScriptVal* found = data.FindKeyNestConst(path);
        if (found && found != &nil) args.Return(*found);
        return;
    }
    ScriptVal keys(SVT_Table);
    int n = 0;
    TableEntry* e = nullptr;
    while (data.NextKey(e))
        keys[++n] = e->GetKey();
    args.Return(keys);
}

bool lw_flaunttable(lua_State* L, const char* tableName, const char* field) {
    lua_getglobal(L, tableName);
    if (lua_istable(L, -1)) {
        if (field) {
            lua_getfield(L, -1, field);
            lua_setglobal(L, field);
        } else {
            lua_pushnil(L);
            while (lua_nextext(L, -2)) {
                lua_pushvalue(L, -2);
                lua_insert(L, -2);
                lua_settable(L, LUA_GLOBALSINDEX);
            }
        }
    }
    lua_pop(L, 1);
    return true;
}
