#pragma once
// Running members of script objects: calls by name as a peer's member call is run, the help
// texts, and the symbol a peer's command id resolves to. ScriptSymbol::Call (ScriptObject.h)
// runs one member, moved to the owner thread when its flags ask for it.
#include "script/ScriptApi.h"

#include <cstdint>
#include <string>

class ScriptArgs;
class ScriptInfo;
class ScriptObject;
class ScriptSymbol;

// Calls the member `name` of object with args, through the nearest SST_GetTable and
// SST_CallFunction entries of its class chain (so classes that supply their own control calls
// by name). True when a function was found and called.
ORVEL_API bool CallScriptFunc(ScriptObject* object, const char* name, ScriptArgs& args);

// Help of a class (name null or empty: the listing of its members and its bases' members) or
// of one member, as args' return value. False, args unchanged, when nothing was listed.
ORVEL_API bool DoHelp(ScriptArgs& args, ScriptInfo* info, const char* name);

// Aligns a help text so that the descriptions (from the first '-' of each line) stand in one
// column, one blank right of the longest text before them.
ORVEL_API std::string AlignHelpText(const std::string& text);

// The symbol a peer's command runs: for a kind (command & 0xFF) of 128 or more the special
// entry along the object's class chain, otherwise the first unnamed symbol of that kind
// (restricted ones only when AllowRestricted agrees). Null when there is none (error 9) or the
// object has no class descriptor.
ORVEL_API ScriptSymbol* ResolveCommandSymbol(ScriptObject* object, uint32_t command);

// "%s (0x%p)" of the root SST_ToString: the class name, a blank and the address as sixteen
// upper-case hexadecimal digits in parentheses after 0x.
ORVEL_API std::string ScriptObjectText(ScriptObject* object);
