#include "script/lua/LuaOrderedLoader.h"

#include "script/util/UtilOps.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace {

enum class Tok { Name, Number, String, Symbol };

struct Token {
    Tok kind;
    size_t start;
    size_t end;       // one past the last byte
    std::string text; // Name, Number, Symbol: as written; String: the decoded value
};

bool IsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAlnum(char c) {
    return IsAlpha(c) || IsDigit(c);
}
bool IsNewline(char c) {
    return c == '\n' || c == '\r';
}

class Lexer {
public:
    Lexer(const char* text, size_t len) : m_Text(text), m_Len(len) {}

    // Reads every token; stops quietly at the first thing that is no Lua token.
    std::vector<Token> Run() {
        std::vector<Token> tokens;
        Token tok;
        while (Next(tok))
            tokens.push_back(std::move(tok));
        return tokens;
    }

private:
    char At(size_t i) const { return i < m_Len ? m_Text[i] : '\0'; }

    // Skips a line break (\n, \r, \r\n or \n\r) at m_Pos.
    void SkipNewline() {
        char c = At(m_Pos++);
        char d = At(m_Pos);
        if (IsNewline(d) && d != c) ++m_Pos;
    }

    // At "[" "="* "[": returns the level (count of '='), else -1.
    int LongBracketLevel(size_t i) const {
        if (At(i) != '[') return -1;
        int level = 0;
        ++i;
        while (At(i) == '=') {
            ++level;
            ++i;
        }
        return At(i) == '[' && i < m_Len ? level : -1;
    }

    // Reads a long bracket at m_Pos of the given level into value (line breaks as '\n', a first
    // line break dropped). False when it is not closed.
    bool ReadLong(int level, std::string* value) {
        m_Pos += level + 2;
        if (IsNewline(At(m_Pos)) && m_Pos < m_Len) SkipNewline();
        while (m_Pos < m_Len) {
            char c = m_Text[m_Pos];
            if (c == ']') {
                size_t i = m_Pos + 1;
                int n = 0;
                while (At(i) == '=') {
                    ++n;
                    ++i;
                }
                if (n == level && At(i) == ']' && i < m_Len) {
                    m_Pos = i + 1;
                    return true;
                }
                if (value) value->push_back(c);
                ++m_Pos;
            } else if (IsNewline(c)) {
                SkipNewline();
                if (value) value->push_back('\n');
            } else {
                if (value) value->push_back(c);
                ++m_Pos;
            }
        }
        return false;
    }

    bool ReadQuoted(std::string& value) {
        char quote = m_Text[m_Pos++];
        while (m_Pos < m_Len) {
            char c = m_Text[m_Pos];
            if (c == quote) {
                ++m_Pos;
                return true;
            }
            if (IsNewline(c)) return false;
            if (c != '\\') {
                value.push_back(c);
                ++m_Pos;
                continue;
            }
            ++m_Pos;
            if (m_Pos >= m_Len) return false;
            char e = m_Text[m_Pos];
            switch (e) {
            case 'a':
                value.push_back('\a');
                ++m_Pos;
                break;
            case 'b':
                value.push_back('\b');
                ++m_Pos;
                break;
            case 'f':
                value.push_back('\f');
                ++m_Pos;
                break;
            case 'n':
                value.push_back('\n');
                ++m_Pos;
                break;
            case 'r':
                value.push_back('\r');
                ++m_Pos;
                break;
            case 't':
                value.push_back('\t');
                ++m_Pos;
                break;
            case 'v':
                value.push_back('\v');
                ++m_Pos;
                break;
            case '\n':
            case '\r':
                SkipNewline();
                value.push_back('\n');
                break;
            default:
                if (IsDigit(e)) {
                    int code = 0;
                    for (int i = 0; i < 3 && IsDigit(At(m_Pos)); ++i)
                        code = code * 10 + (m_Text[m_Pos++] - '0');
                    if (code > 255) return false;
                    value.push_back(static_cast<char>(code));
                } else {
                    value.push_back(e);
                    ++m_Pos;
                }
            }
        }
        return false;
    }

    bool Next(Token& tok) {
        for (;;) {
            while (m_Pos < m_Len &&
                   (m_Text[m_Pos] == ' ' || m_Text[m_Pos] == '\t' || IsNewline(m_Text[m_Pos]) ||
                    m_Text[m_Pos] == '\v' || m_Text[m_Pos] == '\f'))
                ++m_Pos;
            if (m_Pos >= m_Len) return false;
            if (At(m_Pos) == '-' && At(m_Pos + 1) == '-') {
                m_Pos += 2;
                int level = LongBracketLevel(m_Pos);
                if (level >= 0) {
                    if (!ReadLong(level, nullptr)) return false;
                } else {
                    while (m_Pos < m_Len && !IsNewline(m_Text[m_Pos]))
                        ++m_Pos;
                }
                continue;
            }
            break;
        }
        tok.start = m_Pos;
        tok.text.clear();
        char c = m_Text[m_Pos];
        if (IsAlpha(c)) {
            while (m_Pos < m_Len && IsAlnum(m_Text[m_Pos]))
                ++m_Pos;
            tok.kind = Tok::Name;
            tok.text.assign(m_Text + tok.start, m_Pos - tok.start);
        } else if (IsDigit(c) || (c == '.' && IsDigit(At(m_Pos + 1)))) {
            while (m_Pos < m_Len) {
                char d = m_Text[m_Pos];
                if ((d == '+' || d == '-') && (At(m_Pos - 1) == 'e' || At(m_Pos - 1) == 'E'))
                    ++m_Pos;
                else if (IsAlnum(d) || d == '.')
                    ++m_Pos;
                else
                    break;
            }
            tok.kind = Tok::Number;
            tok.text.assign(m_Text + tok.start, m_Pos - tok.start);
        } else if (c == '"' || c == '\'') {
            tok.kind = Tok::String;
            if (!ReadQuoted(tok.text)) return false;
        } else if (int level = LongBracketLevel(m_Pos); level >= 0) {
            tok.kind = Tok::String;
            if (!ReadLong(level, &tok.text)) return false;
        } else {
            static const char* const kLong[] = {"...", "..", "==", "~=", "<=", ">="};
            tok.kind = Tok::Symbol;
            size_t n = 1;
            for (const char* s : kLong) {
                size_t k = std::strlen(s);
                if (m_Pos + k <= m_Len && std::memcmp(m_Text + m_Pos, s, k) == 0) {
                    n = k;
                    break;
                }
            }
            m_Pos += n;
            tok.text.assign(m_Text + tok.start, n);
        }
        tok.end = m_Pos;
        return true;
    }

    const char* m_Text;
    size_t m_Len;
    size_t m_Pos = 0;
};

bool IsSym(const std::vector<Token>& t, size_t i, const char* s) {
    return i < t.size() && t[i].kind == Tok::Symbol && t[i].text == s;
}
bool IsName(const std::vector<Token>& t, size_t i) {
    return i < t.size() && t[i].kind == Tok::Name;
}
bool IsKeyword(const std::vector<Token>& t, size_t i, const char* s) {
    return IsName(t, i) && t[i].text == s;
}

// A string key as a Lua literal without line breaks.
void AppendQuoted(std::string& out, const std::string& s) {
    out.push_back('"');
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 32 || c == 127) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03u", c);
            out += buf;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
}

// Lists the keys of the constructor whose "{" is token open, in written order, as a Lua table
// constructor text.
std::string KeyList(const std::vector<Token>& t, size_t open) {
    std::string out = "{";
    bool first = true;
    auto add = [&](const std::string& item) {
        if (!first) out.push_back(',');
        out += item;
        first = false;
    };
    long positional = 0;
    size_t i = open + 1;
    while (i < t.size() && !IsSym(t, i, "}")) {
        std::string key;
        bool haveKey = false;
        if (IsSym(t, i, "[")) {
            // "[" literal "]" "=": a listed key; any other expression is left out.
            size_t j = i + 1;
            bool negative = IsSym(t, j, "-");
            if (negative) ++j;
            if (j < t.size() && IsSym(t, j + 1, "]") &&
                ((t[j].kind == Tok::Number) || (!negative && t[j].kind == Tok::String))) {
                if (t[j].kind == Tok::String) {
                    AppendQuoted(key, t[j].text);
                } else {
                    key = (negative ? "-" : "") + t[j].text;
                }
                haveKey = true;
            }
        } else if (IsName(t, i) && IsSym(t, i + 1, "=")) {
            AppendQuoted(key, t[i].text);
            haveKey = true;
        } else {
            key = std::to_string(++positional);
            haveKey = true;
        }
        if (haveKey) add(key);
        // Skip the field up to its separator at this level.
        int depth = 0;
        int blocks = 0;
        for (; i < t.size(); ++i) {
            const Token& k = t[i];
            if (k.kind == Tok::Symbol) {
                if (k.text == "(" || k.text == "[" || k.text == "{") {
                    ++depth;
                } else if (k.text == ")" || k.text == "]" || k.text == "}") {
                    if (depth == 0) break;
                    --depth;
                } else if (depth == 0 && blocks == 0 && (k.text == "," || k.text == ";")) {
                    ++i;
                    break;
                }
            } else if (k.kind == Tok::Name) {
                if (k.text == "function" || k.text == "do" || k.text == "if" || k.text == "repeat")
                    ++blocks;
                else if ((k.text == "end" || k.text == "until") && blocks > 0)
                    --blocks;
            }
        }
        // A closing ")" or "]" of this level: the constructor is broken, and the compiler says so.
        if (IsSym(t, i, ")") || IsSym(t, i, "]")) break;
    }
    out.push_back('}');
    return out;
}

} // namespace

std::string RewriteOrderedText(const char* text, size_t len) {
    std::vector<Token> t = Lexer(text, len).Run();
    std::string out;
    size_t copied = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (!IsKeyword(t, i, "ordered") || !IsSym(t, i + 1, "(") || !IsSym(t, i + 2, ")")) continue;
        if (i > 0 && (IsSym(t, i - 1, ".") || IsSym(t, i - 1, ":"))) continue;
        size_t open = i + 3;
        if (IsSym(t, open, "(") && IsName(t, open + 1)) {
            size_t k = open + 2;
            while (IsSym(t, k, ".") && IsName(t, k + 1))
                k += 2;
            open = k;
        }
        if (!IsSym(t, open, "{")) continue;
        size_t at = t[i + 1].end;
        out.append(text + copied, at - copied);
        out += KeyList(t, open);
        copied = at;
    }
    out.append(text + copied, len - copied);
    return out;
}

int lua_loadordered(lua_State* L, const char* text, size_t len, const char* chunkname) {
    // A precompiled chunk has no text to read.
    if (len > 0 && text[0] == LUA_SIGNATURE[0]) return luaL_loadbuffer(L, text, len, chunkname);
    int status = 0;
    {
        std::string chunk;
        try {
            chunk = RewriteOrderedText(text, len);
        } catch (const std::bad_alloc&) {
            status = LUA_ERRMEM;
        }
        // luaL_loadbuffer is protected inside: it reports errors by its result, never unwinds.
        if (status == 0) return luaL_loadbuffer(L, chunk.data(), chunk.size(), chunkname);
    }
    lua_pushliteral(L, "not enough memory");
    return status;
}

namespace {

// Reads a whole stream into a Lua string pushed on the stack (a Lua buffer: nothing of ours to
// free if a push raises). False when reading failed (nothing pushed).
bool PushStreamText(lua_State* L, FILE* file) {
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    size_t n;
    do {
        char* p = luaL_prepbuffer(&b);
        n = std::fread(p, 1, LUAL_BUFFERSIZE, file);
        luaL_addsize(&b, n);
    } while (n == LUAL_BUFFERSIZE);
    luaL_pushresult(&b);
    if (std::ferror(file)) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

} // namespace

int lua_loadtext(lua_State* L, const char* text, size_t len, const char* chunkname) {
    // The runtime does not check precompiled code, and a damaged chunk can crash it.
    if (len > 0 && text[0] == LUA_SIGNATURE[0]) {
        lua_pushfstring(L, "%s: attempt to load a binary chunk", chunkname ? chunkname : "?");
        return LUA_ERRSYNTAX;
    }
    return lua_loadordered(L, text, len, chunkname);
}

namespace {

// Lua: pushes the std::string at the light userdata at 1.
int PushTextAt(lua_State* L) {
    const auto* text = static_cast<const std::string*>(lua_touserdata(L, 1));
    lua_pushlstring(L, text->data(), text->size());
    return 1;
}

// Pushes a data file's whole text as a data read takes it: a regular file within the bound of a
// data file, never a FIFO or a device that would hold the read or never end. Else LUA_ERRFILE
// with the message pushed.
int PushDataFileText(lua_State* L, const char* path) {
    // The push runs protected: a raise must not leave the text's buffer behind.
    lua_pushcfunction(L, PushTextAt);
    const char* why = nullptr;
    bool read;
    int status = 0;
    {
        std::string text;
        read = ReadDataText(path, text, &why);
        if (read) {
            lua_pushlightuserdata(L, &text);
            status = lua_pcall(L, 1, 1, 0);
        }
    }
    if (read) return status;
    lua_pop(L, 1);
    if (why)
        lua_pushfstring(L, "cannot read %s: %s", path, why);
    else
        lua_pushfstring(L, "cannot open %s", path);
    return LUA_ERRFILE;
}

int LoadFile(lua_State* L, const char* path, bool textOnly) {
    if (textOnly) {
        if (int status = PushDataFileText(L, path)) return status;
    } else {
        FILE* file = path ? std::fopen(path, "rb") : stdin;
        if (!file) {
            lua_pushfstring(L, "cannot open %s", path);
            return LUA_ERRFILE;
        }
        bool read = PushStreamText(L, file);
        if (path) std::fclose(file);
        if (!read) {
            lua_pushfstring(L, "cannot read %s", path ? path : "stdin");
            return LUA_ERRFILE;
        }
    }
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    // A first line starting with '#' (a Unix exec line) is skipped, its line break kept.
    size_t skip = 0;
    if (len > 0 && text[0] == '#') {
        while (skip < len && text[skip] != '\n')
            ++skip;
    }
    if (path)
        lua_pushfstring(L, "@%s", path);
    else
        lua_pushliteral(L, "=stdin");
    int status = (textOnly ? lua_loadtext : lua_loadordered)(L, text + skip, len - skip, lua_tostring(L, -1));
    // text, chunk name, result -> result
    lua_replace(L, -3);
    lua_pop(L, 1);
    return status;
}

int Include(lua_State* L, bool textOnly) {
    const char* path = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    if (LoadFile(L, path, textOnly) != 0) lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

} // namespace

int lua_loadfileordered(lua_State* L, const char* path) {
    return LoadFile(L, path, false);
}

int lua_includeordered(lua_State* L) {
    return Include(L, false);
}

int lua_includetext(lua_State* L) {
    return Include(L, true);
}

namespace {

// The result of a load: the function, or nil and the message.
int LoadResult(lua_State* L, int status) {
    if (status == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// Lua: loadstring(text [, chunkname])
int base_loadstring(lua_State* L) {
    size_t len;
    const char* text = luaL_checklstring(L, 1, &len);
    const char* chunkname = luaL_optstring(L, 2, text);
    return LoadResult(L, lua_loadordered(L, text, len, chunkname));
}

// The reader of load: calls the script's reader (at 1) for the next piece and keeps every piece
// in the table at 4, the current one also at 3 so that it lives while the parser reads it. An
// error of the reader, or a piece that is no string, ends the load with that message.
const char* LoadReader(lua_State* L, void* ud, size_t* size) {
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
    lua_pushvalue(L, -1);
    lua_rawseti(L, 4, ++*static_cast<int*>(ud));
    lua_replace(L, 3);
    return lua_tolstring(L, 3, size);
}

// Lua: load(reader [, chunkname]): the reader's pieces up to an empty one or nil. Lua's own
// parser reads them first, so that reading stops where the text stops being Lua, as with the
// stock load, and a reader that never ends is refused as soon as its text goes wrong. A chunk
// that parses and names `ordered` is then loaded again, whole, through the ordered-text loader.
int base_load(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char* chunkname = luaL_optstring(L, 2, "=(load)");
    lua_settop(L, 3); // the reader, the chunk name, the current piece
    lua_newtable(L);  // the pieces, at 4
    int count = 0;
    int status = lua_load(L, LoadReader, &count, chunkname);
    if (status != 0) return LoadResult(L, status);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, 4, i);
        luaL_addvalue(&b);
    }
    luaL_pushresult(&b);
    size_t len = 0;
    const char* text = lua_tolstring(L, -1, &len);
    // Text without the name holds no ordered() to rewrite; a precompiled chunk is kept as it is.
    if ((len > 0 && text[0] == LUA_SIGNATURE[0]) ||
        std::string_view(text, len).find("ordered") == std::string_view::npos) {
        lua_pop(L, 1);
        return 1;
    }
    return LoadResult(L, lua_loadordered(L, text, len, chunkname));
}

// Lua: loadfile([path]): standard input without a path.
int base_loadfile(lua_State* L) {
    const char* path = luaL_optstring(L, 1, nullptr);
    return LoadResult(L, lua_loadfileordered(L, path));
}

// Lua: dofile([path]): runs the file and returns its results; an error is raised.
int base_dofile(lua_State* L) {
    const char* path = luaL_optstring(L, 1, nullptr);
    int n = lua_gettop(L);
    if (lua_loadfileordered(L, path) != 0) lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - n;
}

} // namespace

void lua_openorderedloader(lua_State* L) {
    lua_register(L, "loadstring", base_loadstring);
    lua_register(L, "load", base_load);
    lua_register(L, "loadfile", base_loadfile);
    lua_register(L, "dofile", base_dofile);
}
