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

#include <cfloat>
#include <cmath>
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

// A number as Lua reads it back (FormatValueNumber). Non-finite values and -0 are written as divisions, which
// the compiler never folds into constants: a folded -0 would share its constant slot with 0 and lose its
// sign.
void PutNumber(TextSink& sink, double n, bool isFloat) {
    const char* special = nullptr;
    if (std::isnan(n))
        special = "0/0";
    else if (std::isinf(n))
        special = n > 0 ? "1/0" : "-1/0";
    else if (n == 0 && std::signbit(n))
        special = "-1/(1/0)";
    if (special) {
        sink.Put(special);
        return;
    }
    char buf[kNumberTextSize];
    sink.Put(buf, static_cast<size_t>(FormatValueNumber(buf, n, isFloat)));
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

// The first len bytes of s form an identifier: an ASCII letter, then letters, digits or "_",
// and no reserved word.
bool IsIdentifier(const char* s, size_t len) {
    static const char* const kReserved[] = {"and", "break",    "do",     "else", "elseif", "end",   "false",
                                            "for", "function", "if",     "in",   "local",  "nil",   "not",
                                            "or",  "repeat",   "return", "then", "true",   "until", "while"};
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (len == 0 || !letter(*s)) return false;
    for (size_t i = 0; i < len; ++i)
        if (!letter(s[i]) && !(s[i] >= '0' && s[i] <= '9') && s[i] != '_') return false;
    for (const char* word : kReserved)
        if (std::strlen(word) == len && std::memcmp(word, s, len) == 0) return false;
    return true;
}

bool IsIdentifier(const char* s) {
    return IsIdentifier(s, std::strlen(s));
}

void WriteValue(TextSink& sink, const ScriptVal& v, int depth);

// The constructor name that the writer puts in front of a table, or null: only a (dotted)
// identifier, since the name is written as Lua code.
const char* WrittenConstructor(const ScriptVal& v) {
    const char* name = v.IsTable() ? v.GetConstructor() : nullptr;
    return name && IsConstructorName(name) ? name : nullptr;
}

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
    const char* ctor = WrittenConstructor(v);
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
        } else if (key.IsBoolean()) {
            sink.Put(key.ToBoolean() ? "[true] = " : "[false] = ");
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

// Bounds of one read. Data text runs as Lua, so a text that loops or keeps growing ends with an
// error instead of taking the process with it. Both bounds grow with the text: anything the
// writer makes costs a few instructions and a few dozen bytes of Lua memory per written byte,
// which stays far inside them.
struct ReadLimits {
    size_t memoryLimit;
    unsigned long long instructionLimit;
    size_t memoryUsed = 0;
    unsigned long long instructions = 0;
    bool memoryHit = false;
    bool instructionsHit = false;

    explicit ReadLimits(size_t textLength)
        : memoryLimit((size_t{128} << 20) + 64 * textLength),
          instructionLimit(10'000'000ull + 16ull * textLength) {}
    ReadLimits(size_t memory, unsigned long long instructionCount)
        : memoryLimit(memory), instructionLimit(instructionCount) {}
};

// Data-only texts come from outside (file headers): fixed bounds, far above what a table of
// their size needs, and far below what would hold up a decoder thread.
constexpr size_t kDataOnlyMemory = size_t{16} << 20;
constexpr unsigned long long kDataOnlyInstructions = 2'000'000ull;

const char kMemoryLimitMessage[] = "data text exceeds its memory limit";
const char kInstructionLimitMessage[] = "data text exceeds its instruction limit";
constexpr int kHookInterval = 1000;

// Lua's allocator contract: ptr is null exactly when osize is 0; nsize 0 frees. Only growth is
// refused: Lua takes a shrinking block for granted.
void* LimitedAlloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    auto* limits = static_cast<ReadLimits*>(ud);
    if (nsize == 0) {
        std::free(ptr);
        limits->memoryUsed -= osize;
        return nullptr;
    }
    if (nsize > osize && limits->memoryUsed + (nsize - osize) > limits->memoryLimit) {
        limits->memoryHit = true;
        return nullptr;
    }
    void* block = std::realloc(ptr, nsize);
    if (block) limits->memoryUsed = limits->memoryUsed - osize + nsize;
    return block;
}

// Once the limit is passed the hook fires on every instruction of the thread it stops, so a
// pcall inside the text cannot swallow the error: the first instruction after it raises again.
void CountHook(lua_State* L, lua_Debug*) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    auto* limits = static_cast<ReadLimits*>(ud);
    limits->instructions += kHookInterval;
    if (limits->instructions <= limits->instructionLimit) return;
    limits->instructionsHit = true;
    lua_sethook(L, CountHook, LUA_MASKCOUNT, 1);
    lua_pushstring(L, kInstructionLimitMessage);
    lua_error(L);
}

// A private state for data text, bounded by limits (which must outlive it); null when even that
// cannot be had.
lua_State* NewDataState(ReadLimits& limits) {
    lua_State* L = lua_newstate(LimitedAlloc, &limits);
    if (L) lua_sethook(L, CountHook, LUA_MASKCOUNT, kHookInterval);
    return L;
}

// Protected set-up of a private state: the base library without its loaders (data reads no
// other files and compiles no further code), this layer's base functions, the memory block type,
// and "include" for texts read by name.
struct SetupArgs {
    bool withInclude;
    bool dataOnly;
    int environment = LUA_NOREF; // data only: the chunk's environment, in the registry
};

void SetupState(lua_State* L, void* ud) {
    if (!static_cast<SetupArgs*>(ud)->dataOnly) {
        lua_pushcfunction(L, luaopen_base);
        lua_call(L, 0, 0);
        for (const char* loader : {"dofile", "loadfile", "loadstring", "load"}) {
            lua_pushnil(L);
            lua_setglobal(L, loader);
        }
    }
    lua_opentableext(L);
    OpenMemBlockLib(L);
    if (static_cast<SetupArgs*>(ud)->dataOnly) {
        // A data-only chunk sees a table that holds only what the written form calls (the
        // memory-block constructor and the key-order marker): no library, no way to load code,
        // reach a file or change a global.
        lua_newtable(L);
        for (const char* name : {"HexData", "ordered"}) {
            lua_getglobal(L, name);
            lua_setfield(L, -2, name);
        }
        static_cast<SetupArgs*>(ud)->environment = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    if (static_cast<SetupArgs*>(ud)->withInclude) {
        // dofile, but through the ordered-text loader, so that included files keep their
        // written key order too.
        lua_register(L, "include", lua_includetext);
    }
}

// Protected conversion of the value at index 1 into the ScriptVal at index 2 (light userdata).
int ConvertResult(lua_State* L) {
    auto* out = static_cast<ScriptVal*>(lua_touserdata(L, 2));
    lua_gc(L, LUA_GCCOLLECT, 0); // here, so that a finaliser's error is caught
    lua_pushboolean(L, FromLua(L, 1, *out, nullptr, nullptr, false));
    return 1;
}

void CopyText(const char* msg, char* errbuf, int errlen) {
    std::strncpy(errbuf, msg, static_cast<size_t>(errlen));
    errbuf[errlen - 1] = 0;
}

void CopyMessage(lua_State* L, char* errbuf, int errlen) {
    const char* msg = lua_gettop(L) > 0 ? lua_tolstring(L, -1, nullptr) : nullptr;
    if (!msg) {
        errbuf[0] = 0;
        return;
    }
    CopyText(msg, errbuf, errlen);
}

// The shared body of FromText, FromTextByName and FromDataText.
bool ReadText(ScriptVal& out, const char* text, const char* prefix, const char* suffix, bool withInclude,
              char* errbuf, int errlen, bool freeText, bool dataOnly = false) {
    out = ScriptVal();
    if (errlen < 1) errbuf = nullptr; // no room even for the closing zero
    std::string chunk = JoinChunk(prefix, text ? text : "", text ? std::strlen(text) : 0, suffix);
    if (freeText) std::free(const_cast<char*>(text));
    ReadLimits limits =
        dataOnly ? ReadLimits(kDataOnlyMemory, kDataOnlyInstructions) : ReadLimits(chunk.size());
    lua_State* L = NewDataState(limits);
    if (!L) {
        if (errbuf) std::snprintf(errbuf, static_cast<size_t>(errlen), "not enough memory");
        return false;
    }
    SetupArgs setup{withInclude, dataOnly};
    bool ok = lua_runprotected(L, SetupState, &setup) == 0;
    if (ok) {
        const char* name = (errbuf && errbuf[0]) ? errbuf : "FromText";
        ok = lua_loadtext(L, chunk.data(), chunk.size(), name) == 0;
    }
    if (ok && dataOnly) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, setup.environment); // neither allocates nor raises
        lua_setfenv(L, -2);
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
    if (errbuf) {
        if (!ok && limits.instructionsHit)
            CopyText(kInstructionLimitMessage, errbuf, errlen);
        else if (!ok && limits.memoryHit)
            CopyText(kMemoryLimitMessage, errbuf, errlen);
        else
            CopyMessage(L, errbuf, errlen);
    }
    lua_close(L);
    if (!ok) out = ScriptVal();
    return ok;
}

// Whether any table of v has a constructor name the writer leaves out, a NaN key (which no
// Lua table takes) or a key of a type the text form has no key form for (a table, a function);
// the first such problem in why.
bool HasUnwritableParts(const ScriptVal& v, const char*& why) {
    if (!v.IsTable() && !v.IsArgs()) return false;
    if (v.IsTable() && v.GetConstructor() && !WrittenConstructor(v)) {
        why = "a constructor name is not an identifier";
        return true;
    }
    TableEntry* e = nullptr;
    while (v.NextKey(e)) {
        const ScriptVal& key = e->GetKey();
        if (key.IsNumber() && std::isnan(key.ToNumber())) {
            why = "a table key is not a number (NaN)";
            return true;
        }
        if (!key.IsNumber() && !key.IsString() && !key.IsBoolean()) {
            why = "a table key is neither a number, a text nor a boolean";
            return true;
        }
        if (HasUnwritableParts(e->GetKey(), why) || HasUnwritableParts(e->GetValue(), why)) return true;
    }
    return false;
}

} // namespace

int FormatValueNumber(char* text, double n, bool isFloat) {
    // A float-flagged number that holds a float only needs to come back as that float.
    if (isFloat && std::isfinite(n) && std::fabs(n) <= FLT_MAX && double(float(n)) == n) {
        const int length = std::snprintf(text, kNumberTextSize, "%g", n);
        if (float(std::strtod(text, nullptr)) == float(n)) return length;
        return std::snprintf(text, kNumberTextSize, "%.9g", n);
    }
    const int length = std::snprintf(text, kNumberTextSize, "%.15g", n);
    if (std::strtod(text, nullptr) == n || std::isnan(n)) return length;
    return std::snprintf(text, kNumberTextSize, "%.17g", n);
}

bool IsConstructorName(const char* name) {
    if (!name) return false;
    for (;;) {
        const char* dot = std::strchr(name, '.');
        size_t len = dot ? static_cast<size_t>(dot - name) : std::strlen(name);
        if (!IsIdentifier(name, len)) return false;
        if (!dot) return true;
        name = dot + 1;
    }
}

bool TextFormReadsBack(const ScriptVal& value, const char* text, char* errbuf, int errlen) {
    if (errlen < 1) errbuf = nullptr;
    const char* why = nullptr;
    if (HasUnwritableParts(value, why)) {
        if (errbuf) CopyText(why, errbuf, errlen);
        return false;
    }
    // Compiled exactly as the reader compiles it. Lua refuses a table with more distinct
    // constants than one function holds, or nested deeper than its parser goes; a table that
    // compiles runs as plain constructors.
    std::string chunk = JoinChunk(GetSerializePrologue(), text ? text : "", text ? std::strlen(text) : 0, "");
    ReadLimits limits(chunk.size());
    lua_State* L = NewDataState(limits);
    bool ok = L && lua_loadtext(L, chunk.data(), chunk.size(), "ToText") == 0;
    if (errbuf) {
        if (!L || (!ok && limits.memoryHit))
            CopyText(kMemoryLimitMessage, errbuf, errlen);
        else if (!ok)
            CopyMessage(L, errbuf, errlen);
        else
            errbuf[0] = 0;
    }
    if (L) lua_close(L);
    return ok;
}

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

bool ScriptVal::FromDataText(const char* text, char* errbuf, int errlen) {
    return ReadText(*this, text, "return ", "", false, errbuf, errlen, false, true);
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
