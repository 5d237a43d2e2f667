#pragma once
// The script server: one process per user through which scripting processes find one another
// by name. Hosts register over the server's Unix socket ("AddHost"); a client that connects to
// a host by name opens a connection to the server, which passes that very socket to the host
// ("ConnectHost", then "__NewConnect" on the host's registration connection).
#include "script/ScriptApi.h"

// Runs the server until it ends: at once when another server of this user already runs on the
// same port, otherwise once idle (see g_ScriptServerExitDelay). Returns the process exit code.
ORVEL_API int ScriptServerMain(const char* argument, void* instance);
