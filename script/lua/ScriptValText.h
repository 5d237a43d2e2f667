#pragma once
// Loading value texts into a Lua state. The text form itself (ScriptVal::ToText, ToTextLen,
// FromText, FromTextByName, Dump) is declared with ScriptVal.
#include "script/ScriptApi.h"

struct lua_State;
class ScriptVal;

// Compiles prefix + the first len bytes of text + suffix as one chunk in L, through the
// ordered-text loader (LuaOrderedLoader.h). prefix null means "return ", suffix null the empty
// text; an empty prefix makes the chunk empty. Returns lua_load's result: 0 with the function
// pushed, else the error message pushed.
ORVEL_API int loadstringval(lua_State* L, const char* text, int len, const char* chunkname,
                            const char* prefix, const char* suffix);

// Room for any text FormatValueNumber writes.
constexpr int kNumberTextSize = 32;

// Writes n into text (kNumberTextSize bytes) as the value files write numbers, the shortest of
// "%.15g" and "%.17g" that reads back as the same double; a float-flagged number that holds a float
// as "%g", or "%.9g" where "%g" would not give the same float. Answers the length.
ORVEL_API int FormatValueNumber(char* text, double n, bool isFloat);

// Whether name may stand as a table's constructor name in the text form: an identifier (an ASCII
// letter, then letters, digits or "_", no reserved word), or several joined by dots. The text
// form writes the name as code, so no other name is written or taken in.
ORVEL_API bool IsConstructorName(const char* name);

// Whether text, the text form that value's ToText wrote, reads back: false when a constructor
// name had to be left out, a table key is NaN or neither a number, a text nor a boolean, or the reader's
// compiler refuses the text (a table with more distinct keys and values than one chunk holds, or nested too
// deeply). The reason goes into errbuf (errlen bytes, may be null). Writers of files call it before they
// write.
ORVEL_API bool TextFormReadsBack(const ScriptVal& value, const char* text, char* errbuf, int errlen);
