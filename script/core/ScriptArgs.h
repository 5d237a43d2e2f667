#pragma once
// ScriptArgs: the arguments and results of one member call, local or received over a
// connection. Arguments sit under the keys 1..n (a call received over a connection carries the
// member name under 0), the handler's results under -1, -2, ... (added with ScriptVal's Return
// family), and errors under "Error" and "ErrorString" (SetError). The value also knows where the
// answer goes: the connection and the serial of the request.
//
// Threads: an args value belongs to the thread that runs its handler; a detached one
// (DeferReply) may be answered from any thread.
#include "script/ScriptApi.h"
#include "script/core/ScriptVal.h"

#include <string>

// Error numbers of a failed call, written by SetError with their default texts.
enum ScriptError : int {
    SE_None = 0,
    SE_Unknown = 1,              // "Unknown Error"
    SE_InvalidArguments = 2,     // "Invalid arguments."
    SE_Unsupported = 3,          // "Unsupported operation."
    SE_NotLoggedIn = 4,          // "Not logged in."
    SE_UnknownPacket = 5,        // "Unknown Packet type."
    SE_InvalidObject = 6,        // "Invalid object."
    SE_NotInitialized = 7,       // "Scripting not initialized."
    SE_InvalidIndex = 8,         // "Invalid index."
    SE_UnknownSymbol = 9,        // "Unknown Symbol."
    SE_InvalidRemoteObject = 10, // "Invalid RemoteObject."
};

// The default text of an error number ("Unknown error number %d." outside 1..10); empty for 0.
ORVEL_API std::string ScriptErrorText(int number);

class ORVEL_API ScriptArgs : public ScriptVal {
public:
    // An empty args value bound to app (taking a use of it) with the reply serial; app may be
    // null for a local call, serial 0 when no reply is expected.
    explicit ScriptArgs(RemoteApp* app = nullptr, unsigned long serial = 0);
    // Copies as ScriptVal copies args: entries only, no connection, no serial, counter 0.
    ScriptArgs(const ScriptArgs& other);
    ScriptArgs& operator=(const ScriptArgs& other);
    ~ScriptArgs() override;

    // NumKeys() - 1: the number of arguments of a call that carries its name under key 0.
    int NumArgs() const;

    // The collected return values: a table of -1 .. -counter, missing ones as nil.
    ScriptVal GetReturns() const;
    // Sends the collected return values as the reply to the request. False without a connection
    // or when no reply could be made.
    bool SendReply();
    // Detaches the call so that it can be answered later: the returned args (owned by the
    // caller, who deletes it after answering) takes the connection, serial, counter and entries;
    // this value is left empty with the deferred flag set. Null, and nothing changes, when the
    // call expects no reply (no connection or serial 0).
    ScriptArgs* DeferReply();

    uint32_t GetSerial() const;
    uint32_t GetReturnCount() const;
    bool IsDeferred() const { return GetFlags(SVF_Deferred) != 0; }
};

// The connection layer's reply sender: sends `returns` (a table of -1..-n) as the reply to the
// request `serial` on app; true when the reply was queued. Until one is set, SendReply on an
// args value with a connection answers false.
using ScriptReplySender = bool (*)(RemoteApp* app, uint32_t serial, const ScriptVal& returns);
ORVEL_API void SetScriptReplySender(ScriptReplySender sender);
