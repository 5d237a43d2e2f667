#pragma once
// The connection layer's side of member calls and key access on remote object values
// (ScriptVal::CallMember, GetKey, SetKey): it sends a command with its args to the referenced
// object and returns the reply (a table of results under -1, -2, ...), nil on failure.
#include "script/ScriptApi.h"

#include <cstdint>

class RemoteObject;
class ScriptArgs;
class ScriptVal;

using ScriptRemoteCommander = ScriptVal (*)(RemoteObject* object, uint32_t command, ScriptArgs& args);
// Until one is set, calls and key access on remote objects answer nil and send nothing.
ORVEL_API void SetScriptRemoteCommander(ScriptRemoteCommander commander);
