#pragma once
// RemoteObject: one slot of a connection's reference tables. On the owner's side it counts how
// often a connection holds a local object; on the holder's side it is the proxy through which a
// remote object value (ScriptVal type 6) reaches an object of the peer.
#include "script/ScriptApi.h"

#include <cstdint>

class RemoteApp;
class ScriptObject;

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

    int32_t m_Count = 0;            // references counted in this slot
    uint32_t m_ID = 0;              // object id; 0 marks a free slot
    ScriptObject* m_Object = nullptr; // the local object, when the object lives in this process
    RemoteApp* m_App = nullptr;     // the connection the slot belongs to
    bool m_IsLocal = false;         // owner's slot (true) or proxy (false)
};
