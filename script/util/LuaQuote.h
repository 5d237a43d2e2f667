#pragma once
// The one way to put a name, path or any other text into generated Lua source: a double-quoted
// Lua 5.1 string literal that reads back byte for byte.
#include "script/ScriptApi.h"

#include <string>
#include <string_view>

// The text in double quotes with \\, \", \n and \r escaped and every other control byte
// (0x00-0x1F, 0x7F) written as a three-digit decimal escape \ddd (Lua 5.1 has no \x escapes).
// Bytes from 0x80 on (UTF-8) pass unchanged.
ORVEL_API std::string LuaQuoteString(std::string_view text);
// The same, appended to out.
ORVEL_API void AppendLuaQuoted(std::string& out, std::string_view text);
