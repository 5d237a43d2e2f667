#pragma once
// RemoteObject: one slot of a connection's reference tables. On the owner's side it counts how
// often a connection holds a local object; on the holder's side it is the proxy through which a
// remote object value (ScriptVal type 6) reaches an object of the peer.
#include "script/ScriptApi.h"

#include <cstdint>

class RemoteApp;
class ScriptArgs;
class ScriptObject;
class ScriptVal;
struct Packet;

// Called with the reply of an asynchronous request (null when it expired or the connection
// ended), on the connection thread with the connection lock held. True when it took the reply
// (and freed it with FreePkt); false leaves the reply for PollPkt / WaitPkt.
using RemoteReplyCallback = bool (*)(void* user, RemoteApp* app, Packet* reply, uint32_t serial);

class ORVEL_API RemoteObject {
public:
    // A value of type 6 takes a reference when it stores the slot and drops it when it lets go.
    // Both do nothing for a slot without a connection.
    void IncRef();
    void DecRef();

    bool IsLocal() const { return m_IsLocal; }
    uint32_t GetID() const { return m_ID; }
    ScriptObject* GetObject() const { return m_Object; }
    RemoteApp* GetApp() const { return m_App; }

    // Calls a symbol id or special symbol id on the object and waits for the reply: the table of
    // return values under -1, -2, ... or an error table; nil without a connection or reply.
    // SST_ToString answers get the connection's description appended to their text.
    ScriptVal DoCommand(int command, ScriptArgs& args);
    // The same without waiting; returns the serial, 0 without an open connection.
    uint32_t DoCommandAsync(int command, ScriptArgs& args, RemoteReplyCallback callback, void* user);

    int32_t m_Count = 0;              // references counted in this slot
    uint32_t m_ID = 0;                // object id; 0 marks a free slot
    ScriptObject* m_Object = nullptr; // the local object, when the object lives in this process
    RemoteApp* m_App = nullptr;       // the connection the slot belongs to
    bool m_IsLocal = false;           // owner's slot (true) or proxy (false)
    // A connection's slot of a local object: the object's slot in the process-wide table, which
    // names it while that slot still carries this slot's id (ids are never given out twice).
    RemoteObject* m_Shared = nullptr;
};

struct RemoteObjectChunk {
    static constexpr int kSlots = 64;
    RemoteObjectChunk* m_Next = nullptr;
    RemoteObject m_Slots[kSlots];
};
