#pragma once
// The scripting configuration of a process and the start of scripting: InitScripting records
// the configuration and makes the calling thread the owner thread of all script objects; the
// script window (a handle of the message layer owned by the owner thread) runs calls moved to
// that thread and, once connections exist, the commands of peer processes.
#include "script/ScriptApi.h"
#include "script/core/MessageLayer.h"

#include <cstdint>

struct lua_State;
class RemoteApp;
class ScriptObject;
class ScriptVal;

// The record a process hands to InitScripting. The process owns it and keeps it alive; the
// library keeps only a pointer (g_ScriptConfig). AllowRestricted and GetHostObject must be set;
// the other hooks may be null.
struct ScriptConfig {
    uint32_t Reserved; // every caller sets 1; not read
    uint32_t Flags;    // bit 0: take part in the script-server network (script window, registration)
    const char* Name;  // host name of this process, may be null
    void* UserData;    // first argument of every hook
    bool (*AllowRestricted)(void* userData);
    ScriptObject* (*GetHostObject)(void* userData);
    void (*OnConnect)(void* userData, RemoteApp* app);
    void (*OnDisconnect)(void* userData, RemoteApp* app);
    void (*OnConnectFailed)(void* userData, RemoteApp* app);
    bool (*FromLuaHook)(lua_State* L, int index, ScriptVal& out, void* extra);
    bool (*ToLuaHook)(RemoteApp* app, lua_State* L, ScriptVal& value, void* extra);
};

constexpr uint32_t SCRIPTCONFIG_NETWORK = 1; // Flags bit 0

// Script window messages besides MSG_USER (function in wParam, argument in lParam).
constexpr uint32_t MSG_SCRIPT_PACKET = 1025;         // wParam RemoteApp*, lParam packet
constexpr uint32_t MSG_SCRIPT_CONNECTED = 1026;      // wParam RemoteApp*
constexpr uint32_t MSG_SCRIPT_DISCONNECTED = 1027;   // wParam RemoteApp*
constexpr uint32_t MSG_SCRIPT_CONNECT_FAILED = 1028; // wParam RemoteApp*

ORVEL_API extern ScriptConfig* g_ScriptConfig;

// Only the first call has an effect: stores the record, makes the calling thread the owner
// thread and makes the process UUID. Later calls return at once, whatever they pass.
ORVEL_API void InitScripting(ScriptConfig& config);
// The process UUID (36-character text), nil before InitScripting.
ORVEL_API const ScriptVal& GetAppUUID();
// Kernel id of the owner thread, 0 before InitScripting.
ORVEL_API uint32_t GetScriptOwnerThread();
// True on the owner thread.
ORVEL_API bool IsScriptOwnerThread();

// Creates the script window, owned by the calling thread (meant to be the owner thread), unless
// it exists; true when it exists afterwards. instance is kept for the platform's sake only.
ORVEL_API bool CreateScriptWindow(void* instance);
// The script window, 0 when there is none.
ORVEL_API MsgHandle GetScriptWnd();
// Destroys the script window (the stop of scripting); nothing when there is none.
ORVEL_API void DestroyScriptWindow();

// The connection layer's handler of the messages 1025 to 1028 of the script window (null: they
// are ignored). Runs on the owner thread.
ORVEL_API void SetScriptWndConnectionHandler(MsgProc handler);
// The connection layer's handler of those messages when the script window is destroyed before
// they ran (null: they are dropped). Runs on the thread that destroys the window.
ORVEL_API void SetScriptWndDropHandler(MsgDropProc handler);
