// The text form of values: writing (ToText, ToTextLen), reading (FromText, FromTextByName) and
// the debugging dump.
#include "script/lua/ScriptValText.h"

#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"
#include "script/lua/LuaClassType.h"
#include "script/lua/LuaConvert.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaOrderedLoader.h"
#include "script/lua/LuaProtected.h"
#include "script/lua/LuaTableExt.h"
#include "script/lua/MemBlockLua.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Output of the writer: counts when out is null, else writes. One walk serves both passes, so
// ToTextLen always equals what ToText writes.
struct TextSink {
    char* out;
    unsigned long count;

    void Put(const char* s, size_t n) {
        if (out) {
            std::memcpy(out, s, n);
            out += n;
        }
        count += n;
    }
    void Put(const char* s) { Put(s, std::strlen(s)); }
    void Put(char c) { Put(&c, 1); }
    void Tabs(int n) {
        static const char kTabs[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t";
        while (n > 0) {
            int k = n < 16 ? n : 16;
            Put(kTabs, k);
            n -= k;
        }
    }
};

void PutNumber(TextSink& sink, double n, bool isFloat) {
    char buf[64];
    int len = std::snprintf(buf, sizeof buf, isFloat ? "%g" : "%.15g", n);
    sink.Put(buf, static_cast<size_t>(len));
}

void PutQuoted(TextSink& sink, const char* s) {
    sink.Put('"');
    const char* run = s;
    for (; *s; ++s) {
        const char* escape = nullptr;
        switch (*s) {
        case '\\':
            escape = "\\\\";
            break;
        case '"':
            escape = "\\\"";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\n':
            escape = "\\n";
            break;
        default:
            continue;
        }
        sink.Put(run, static_cast<size_t>(s - run));
        sink.Put(escape, 2);
        run = s + 1;
    }
    sink.Put(run, static_cast<size_t>(s - run));
    sink.Put('"');
}

bool IsIdentifier(const char* s) {
    static const char* const kReserved[] = {"and", "break",    "do",     "else", "elseif", "end",   "false",
                                            "for", "function", "if",     "in",   "local",  "nil",   "not",
                                            "or",  "repeat",   "return", "then", "true",   "until", "while"};
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(*s)) return false;
    for (const char* p = s; *p; ++p)
        if (!letter(*p) && !(*p >= '0' && *p <= '9') && *p != '_') return false;
    for (const char* word : kReserved)
        if (std::strcmp(word, s) == 0) return false;
    return true;
}

void WriteValue(TextSink& sink, const ScriptVal& v, int depth);

void WriteMemBlock(TextSink& sink, const ScriptVal& v, int depth) {
    MemBlock block = v.ToMemBlock();
    int tabs = depth < 0 ? 0 : depth + 1;
    sink.Put("HexData [[");
    if (block.size <= 16) {
        sink.Put(' ');
    } else {
        sink.Put('\n');
        sink.Tabs(tabs);
    }
    static const char kHex[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(block.data);
    for (uint32_t i = 0; i < block.size; ++i) {
        char digits[2] = {kHex[bytes[i] >> 4], kHex[bytes[i] & 15]};
        sink.Put(digits, 2);
        if ((i + 1) % 16 == 0) {
            sink.Put('\n');
            sink.Tabs(tabs);
        } else {
            sink.Put(' ');
        }
    }
    sink.Put("]]");
}

void WriteTable(TextSink& sink, const ScriptVal& v, int depth) {
    bool isTable = v.IsTable();
    const char* ctor = isTable ? v.GetConstructor() : nullptr;
    bool paren = false;
    if (isTable && v.GetFlags(SVF_Ordered)) {
        sink.Put("ordered() ");
        if (ctor) {
            sink.Put('(');
            paren = true;
        }
    }
    if (ctor) {
        sink.Put(ctor);
        sink.Put(' ');
    }
    bool oneLine = v.GetFlags(SVF_OneLine) != 0;
    bool explicitNumbers = v.GetFlags(SVF_Float) != 0;
    sink.Put(oneLine ? "{ " : "{\n");
    int tabs = depth < 0 ? 0 : depth + 1;
    double expected = 1;
    unsigned long written = 0;
    TableEntry* e = nullptr;
    bool more = v.NextKey(e);
    while (more) {
        const ScriptVal& key = e->GetKey();
        if (!oneLine || (written > 0 && written % 256 == 0)) sink.Tabs(tabs);
        if (key.IsNumber()) {
            double k = key.ToNumber();
            if (!explicitNumbers && k == expected) {
                expected += 1;
            } else {
                sink.Put('[');
                PutNumber(sink, k, key.GetFlags(SVF_Float) != 0);
                sink.Put("] = ");
            }
        } else if (key.IsString()) {
            const char* text = key.ToString("");
            if (IsIdentifier(text)) {
                sink.Put(text);
                sink.Put(" = ");
            } else {
                sink.Put('[');
                WriteValue(sink, key, depth + 1);
                sink.Put("] = ");
            }
        }
        WriteValue(sink, e->GetValue(), depth + 1);
        ++written;
        more = v.NextKey(e);
        if (!oneLine)
            sink.Put(",\n");
        else if (written % 256 == 0 && more)
            sink.Put(",\n");
        else
            sink.Put(", ");
    }
    if (!oneLine && depth > 0) sink.Tabs(depth);
    sink.Put('}');
    if (paren) sink.Put(')');
}

void WriteValue(TextSink& sink, const ScriptVal& v, int depth) {
    switch (v.Type()) {
    case SVT_Number:
        PutNumber(sink, v.ToNumber(), v.GetFlags(SVF_Float) != 0);
        break;
    case SVT_String:
        PutQuoted(sink, v.ToString(""));
        break;
    case SVT_Boolean:
        sink.Put(v.ToBoolean() ? "true" : "false");
        break;
    case SVT_Table:
    case SVT_Args:
        WriteTable(sink, v, depth);
        break;
    case SVT_MemBlock:
        WriteMemBlock(sink, v, depth);
        break;
    default:
        sink.Put("nil");
        break;
    }
}

// Builds the chunk as the reader hands out its pieces: prefix (an empty one ends the chunk),
// the text unless empty, then the suffix.
std::string JoinChunk(const char* prefix, const char* text, size_t len, const char* suffix) {
    std::string chunk;
    if (!*prefix) return chunk;
    chunk.reserve(std::strlen(prefix) + len + std::strlen(suffix));
    chunk += prefix;
    chunk.append(text, len);
    chunk += suffix;
    return chunk;
}

// Protected set-up of a private state: the base library, this layer's base functions, the
// memory block type, and "include" for texts read by name.
struct SetupArgs {
    bool withInclude;
};

void SetupState(lua_State* L, void* ud) {
    lua_pushcfunction(L, luaopen_base);
    lua_call(L, 0, 0);
    lua_opentableext(L);
    OpenMemBlockLib(L);
    if (static_cast<SetupArgs*>(ud)->withInclude) {
        // dofile, but through the ordered-text loader, so that included files keep their
        // written key order too.
        lua_register(L, "include", lua_includeordered);
    }
}

// Protected conversion of the value at index 1 into the ScriptVal at index 2 (light userdata).
int ConvertResult(lua_State* L) {
    auto* out = static_cast<ScriptVal*>(lua_touserdata(L, 2));
    lua_gc(L, LUA_GCCOLLECT, 0); // here, so that a finaliser's error is caught
    lua_pushboolean(L, FromLua(L, 1, *out, nullptr, nullptr, false));
    return 1;
}

void CopyMessage(lua_State* L, char* errbuf, int errlen) {
    const char* msg = lua_gettop(L) > 0 ? lua_tolstring(L, -1, nullptr) : nullptr;
    if (!msg) {
        errbuf[0] = 0;
        return;
    }
    std::strncpy(errbuf, msg, static_cast<size_t>(errlen));
    errbuf[errlen - 1] = 0;
}

// The shared body of FromText and FromTextByName.
bool ReadText(ScriptVal& out, const char* text, const char* prefix, const char* suffix, bool withInclude,
              char* errbuf, int errlen, bool freeText) {
    out = ScriptVal();
    if (errlen < 1)
        errbuf = nullptr; // no room even for the closing zero
    std::string chunk = JoinChunk(prefix, text ? text : "", text ? std::strlen(text) : 0, suffix);
    if (freeText) std::free(const_cast<char*>(text));
    lua_State* L = luaL_newstate();
    if (!L) {
        if (errbuf) std::snprintf(errbuf, static_cast<size_t>(errlen), "not enough memory");
        return false;
    }
    SetupArgs setup{withInclude};
    bool ok = lua_runprotected(L, SetupState, &setup) == 0;
    if (ok) {
        const char* name = (errbuf && errbuf[0]) ? errbuf : "FromText";
        ok = lua_loadordered(L, chunk.data(), chunk.size(), name) == 0;
    }
    if (ok) ok = lua_pcallext(L, 0, 1) == 0;
    if (ok) {
        lua_pushcfunction(L, ConvertResult);
        lua_pushvalue(L, -2);
        lua_pushlightuserdata(L, &out);
        if (lua_pcall(L, 2, 1, 0) == 0) {
            ok = lua_toboolean(L, -1) != 0;
            lua_pop(L, 1); // the result itself is on top again
        } else {
            ok = false;
        }
    }
    if (errbuf) CopyMessage(L, errbuf, errlen);
    lua_close(L);
    if (!ok) out = ScriptVal();
    return ok;
}

} // namespace

int loadstringval(lua_State* L, const char* text, int len, const char* chunkname, const char* prefix,
                  const char* suffix) {
    std::string chunk = JoinChunk(prefix ? prefix : "return ", text ? text : "",
                                  text && len > 0 ? static_cast<size_t>(len) : 0, suffix ? suffix : "");
    return lua_loadordered(L, chunk.data(), chunk.size(), chunkname);
}

unsigned long ScriptVal::ToTextLen(int depth) const {
    TextSink sink{nullptr, 0};
    WriteValue(sink, *this, depth);
    return sink.count;
}

char* ScriptVal::ToText(char* buf, int depth) const {
    TextSink sink{buf, 0};
    WriteValue(sink, *this, depth);
    *sink.out = 0;
    return sink.out;
}

bool ScriptVal::FromText(const char* text, const char* prefix, char* errbuf, int errlen) {
    return ReadText(*this, text, prefix ? prefix : "return ", "", false, errbuf, errlen, false);
}

bool ScriptVal::FromText(const char* text, const char* prefix, char* errbuf, int errlen, bool freeText) {
    return ReadText(*this, text, prefix ? prefix : "return ", "", false, errbuf, errlen, freeText);
}

bool ScriptVal::FromTextByName(const char* text, const char* name, char* errbuf, int errlen, bool freeText) {
    // The prologue without its closing "return ".
    std::string prologue = GetSerializePrologue();
    prologue.resize(prologue.size() - std::strlen("return "));
    char suffix[260];
    std::snprintf(suffix, sizeof suffix, "return %.248s", name ? name : "");
    return ReadText(*this, text, prologue.c_str(), suffix, true, errbuf, errlen, freeText);
}

void ScriptVal::Dump(int depth, bool newline) const {
    auto blanks = [](int n) {
        for (int i = 0; i < n; ++i)
            std::printf("  ");
    };
    switch (Type()) {
    case SVT_Nil:
        std::printf("nil");
        break;
    case SVT_Number:
        std::printf(GetFlags(SVF_Float) ? "%g" : "%.15g", ToNumber());
        break;
    case SVT_String:
        std::printf("\"%s\"", ToString(""));
        break;
    case SVT_Boolean:
        std::printf(ToBoolean() ? "true" : "false");
        break;
    case SVT_Table:
    case SVT_Args: {
        std::printf("Table\n");
        blanks(depth);
        std::printf("{\n");
        // Every entry, the invisible ones (nil key or value) included.
        const auto* data = static_cast<const DataBlock*>(GetData());
        for (const TableEntry* e = data->table.first; e; e = e->m_Next) {
            blanks(depth + 1);
            const ScriptVal& key = e->GetKey();
            if (key.IsTable() || key.IsArgs())
                std::printf("[Table]");
            else
                key.Dump(0, false);
            std::printf(" = ");
            e->GetValue().Dump(depth + 1, true);
        }
        blanks(depth);
        std::printf("}");
        break;
    }
    case SVT_Function:
        std::printf("Function: %08llx", static_cast<unsigned long long>(ToFunction()));
        break;
    case SVT_RemoteObject: {
        char address[17];
        FormatAddress(ToRemoteObject(), address);
        std::printf("Object: %s", address);
        break;
    }
    case SVT_Code:
        std::printf("[Code]");
        break;
    case SVT_MemBlock:
        std::printf("MemBlock (%d bytes)", static_cast<int>(ToMemBlock().size));
        break;
    default:
        std::printf("???");
        break;
    }
    if (newline) std::printf("\n");
}
