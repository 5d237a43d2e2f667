// The reference tables of connections: the process-wide table of local objects handed out, each
// connection's table of what its peer holds of this process, and its proxies for objects of the
// peer. Ids of the process-wide table are never reused, so an id names one object for good: a
// connection slot is matched through the id, never through the address of an object that may
// have gone away.
#include "script/core/Packet.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptObject.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

RemoteObjectTable& LocalObjects() {
    static RemoteObjectTable* table = new RemoteObjectTable; // lives as long as the process
    return *table;
}

// Releases of local objects under way outside the locks: the drop of a slot lets go of the locks
// before it releases its object, and an object taken out by ClearObjectReferences (its owner
// destroys it whatever the counts) must outlive those releases. Guarded by ReleaseMutex, taken
// after s_LocalLock.
struct Release {
    ScriptObject* object;
    std::thread::id thread;
};
std::mutex& ReleaseMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::condition_variable& ReleaseDone() {
    static auto* done = new std::condition_variable;
    return *done;
}
std::vector<Release>& Releases() {
    static auto* releases = new std::vector<Release>;
    return *releases;
}

bool FreeReply(void*, RemoteApp*, Packet* reply, uint32_t) {
    FreePkt(reply);
    return true;
}

} // namespace

// ---- RemoteObjectTable ------------------------------------------------------------------------

RemoteObjectTable::RemoteObjectTable() {
    m_Chunks.push_back(std::make_unique<RemoteObjectChunk>());
}

RemoteObjectTable::~RemoteObjectTable() = default;

RemoteObject* RemoteObjectTable::FreeSlot(bool skipFirst) {
    RemoteObject* first = First();
    RemoteObject* free =
        Find([&](RemoteObject& slot) { return slot.m_ID == 0 && (!skipFirst || &slot != first); });
    if (free) return free;
    m_Chunks.back()->m_Next = new RemoteObjectChunk;
    m_Chunks.emplace_back(m_Chunks.back()->m_Next);
    return &m_Chunks.back()->m_Slots[0];
}

// ---- RemoteObject -----------------------------------------------------------------------------

void RemoteObject::IncRef() {
    if (!m_App) return;
    if (m_IsLocal)
        m_App->_IncLocalRef(m_Object);
    else
        m_App->IncRemoteRef(m_ID);
}

void RemoteObject::DecRef() {
    if (!m_App) return;
    if (m_IsLocal)
        m_App->DecLocalSlot(this);
    else
        m_App->DecRemoteRef(m_ID);
}

ScriptVal RemoteObject::DoCommand(int command, ScriptArgs& args) {
    ScriptVal result;
    RemoteApp* app = m_App;
    if (!app) return result;
    app->Use();
    if (Packet* request = ScriptVal::ToPacket(this, command, nullptr, &args)) {
        if (Packet* reply = app->DoPkt(request)) {
            ScriptVal::FromPacket(app, reply, nullptr, &result);
            FreePkt(reply);
        }
    }
    if (command == SST_ToString && result.IsTable()) {
        ScriptVal& entry = result.FindKey(-1.0);
        char ip[20];
        RemoteApp::StrFromIP(app->GetIPAddress(), ip, sizeof ip);
        ScriptVal uuid = app->GetUUID();
        std::string text = entry.ToString("<nil>");
        text += " [App: '";
        text += app->GetName();
        text += "' on ";
        text += ip;
        text += ", UUID: ";
        text += uuid.ToString("<nil>");
        text += "]";
        entry = text.c_str();
    }
    app->Recycle();
    return result;
}

uint32_t RemoteObject::DoCommandAsync(int command, ScriptArgs& args, RemoteReplyCallback callback,
                                      void* user) {
    if (!m_App || !m_App->Connected()) return 0;
    Packet* request = ScriptVal::ToPacket(this, command, nullptr, &args);
    return request ? m_App->DoPktAsync(request, callback, user) : 0;
}

// ---- RemoteApp: tables ------------------------------------------------------------------------

void RemoteApp::InitTables(ScriptObject* host) {
    {
        std::scoped_lock lock(s_LocalLock);
        RemoteObject* first = LocalObjects().First();
        if (first->m_ID == 0) *first = RemoteObject{0, 1, host, nullptr, true};
        first->m_Count++;
    }
    *m_LocalTable.First() = RemoteObject{1, 1, host, this, true};
    if (host) host->IncRef();
    m_LocalRefCount = 1;
    m_UseCount = 1; // held by the host object's slot
    *m_RemoteTable.First() = RemoteObject{0, 1, nullptr, this, false};
}

RemoteObject* RemoteApp::_IncLocalRef(void* object) {
    if (!object) return nullptr;
    auto* target = static_cast<ScriptObject*>(object);
    std::scoped_lock connection(m_Lock);
    std::scoped_lock local(s_LocalLock);
    RemoteObjectTable& all = LocalObjects();
    RemoteObject* global = all.Find([&](RemoteObject& s) { return s.m_ID != 0 && s.m_Object == target; });
    if (!global) {
        global = all.FreeSlot(true);
        *global = RemoteObject{0, s_NextLocalID++, target, nullptr, true};
    }
    const uint32_t id = global->m_ID;
    RemoteObject* slot = m_LocalTable.Find([&](RemoteObject& s) { return s.m_ID == id; });
    bool created = false;
    if (!slot) {
        slot = m_LocalTable.FreeSlot(false);
        *slot = RemoteObject{0, id, target, this, true};
        created = true;
    }
    if (slot->m_Count == 0) {
        global->m_Count++;
        m_LocalRefCount++;
        Use();
    }
    slot->m_Count++;
    if (created) target->IncRef();
    return slot;
}

bool RemoteApp::_DecLocalRef(void* object) {
    if (!object) return false;
    bool found = false;
    Use(); // the drop may give back the last use of a slot
    {
        std::scoped_lock connection(m_Lock);
        RemoteObject* slot = nullptr;
        {
            std::scoped_lock local(s_LocalLock);
            RemoteObject* global =
                LocalObjects().Find([&](RemoteObject& s) { return s.m_ID != 0 && s.m_Object == object; });
            const uint32_t id = global ? global->m_ID : 0;
            if (id) slot = m_LocalTable.Find([&](RemoteObject& s) { return s.m_ID == id; });
        }
        if (slot) {
            DecLocalSlot(slot);
            found = true;
        }
    }
    Recycle();
    return found;
}

void RemoteApp::DecLocalSlot(RemoteObject* slot) {
    ScriptObject* release = nullptr;
    bool freed = false;
    {
        std::scoped_lock connection(m_Lock);
        std::scoped_lock local(s_LocalLock);
        if (!slot || slot->m_ID == 0 || slot->m_Count <= 0) return;
        if (--slot->m_Count > 0) return;
        freed = true;
        const uint32_t id = slot->m_ID;
        ScriptObject* object = slot->m_Object;
        slot->m_ID = 0;
        slot->m_Object = nullptr;
        RemoteObject* global =
            LocalObjects().Find([&](RemoteObject& s) { return s.m_ID == id && s.m_Object == object; });
        // No process-wide slot: the object was taken out (ClearObjectReferences) and is not ours
        // to release any more.
        if (global) {
            if (--global->m_Count <= 0) *global = RemoteObject{};
            release = object;
            std::scoped_lock releasing(ReleaseMutex());
            Releases().push_back({object, std::this_thread::get_id()});
        }
        if (--m_LocalRefCount == 0) OnZeroLocalCount();
    }
    if (release) {
        release->DecRef();
        std::scoped_lock releasing(ReleaseMutex());
        auto& releases = Releases();
        for (auto it = releases.begin(); it != releases.end(); ++it) {
            if (it->object == release && it->thread == std::this_thread::get_id()) {
                releases.erase(it);
                break;
            }
        }
        ReleaseDone().notify_all();
    }
    if (freed) Recycle();
}

int32_t RemoteApp::GetLocalRefCount() const {
    std::scoped_lock lock(m_Lock);
    return m_LocalRefCount;
}

int32_t RemoteApp::GetRemoteRefCount() const {
    std::scoped_lock lock(m_Lock);
    return m_RemoteRefCount;
}

ScriptVal RemoteApp::FindRemoteObject(uint32_t id) {
    ScriptVal value;
    if (id == 0) return value;
    std::scoped_lock lock(m_Lock);
    RemoteObject* proxy = m_RemoteTable.Find([&](RemoteObject& s) { return s.m_ID == id; });
    if (proxy) value.Set(SVT_RemoteObject, &proxy);
    return value;
}

RemoteObject* RemoteApp::FindLocalObject(uint32_t id) {
    if (id == 0) return nullptr;
    std::scoped_lock connection(m_Lock);
    std::scoped_lock local(s_LocalLock);
    if (!LocalObjects().Find([&](RemoteObject& s) { return s.m_ID == id; })) return nullptr;
    return m_LocalTable.Find([&](RemoteObject& s) { return s.m_ID == id; });
}

bool RemoteApp::HoldsLocalObject(ScriptObject* object) {
    if (!object) return false;
    std::scoped_lock connection(m_Lock);
    std::scoped_lock local(s_LocalLock);
    // The slot must still name the object in the process-wide table: a slot left over from an
    // object that went (ClearObjectReferences) names no object, whatever now lives at its address.
    RemoteObject* slot = m_LocalTable.Find(
        [&](RemoteObject& s) { return s.m_ID != 0 && s.m_Count > 0 && s.m_Object == object; });
    return slot &&
           LocalObjects().Find([&](RemoteObject& s) { return s.m_ID == slot->m_ID && s.m_Object == object; });
}

RemoteObject* RemoteApp::IncRemoteRef(uint32_t id) {
    if (id == 0) return nullptr;
    std::scoped_lock lock(m_Lock);
    RemoteObject* proxy = m_RemoteTable.Find([&](RemoteObject& s) { return s.m_ID == id; });
    if (!proxy) {
        proxy = m_RemoteTable.FreeSlot(false);
        *proxy = RemoteObject{0, id, nullptr, this, false};
    }
    if (proxy->m_Count == 0) {
        m_RemoteRefCount++;
        Use();
    }
    proxy->m_Count++;
    return proxy;
}

void RemoteApp::DecRemoteRef(uint32_t id) {
    bool freed = false;
    {
        std::scoped_lock lock(m_Lock);
        RemoteObject* proxy = m_RemoteTable.Find([&](RemoteObject& s) { return s.m_ID == id && id != 0; });
        if (!proxy) return;
        if (std::atomic_ref<int32_t>(proxy->m_Count).fetch_sub(1) != 1) return;
        freed = true;
        if (Connected()) {
            if (Packet* packet = CreatePkt(PKT_NoMoreRefs, this, nullptr, nullptr)) {
                packet->object = id;
                DoPktAsync(packet, &FreeReply, nullptr);
            }
        }
        *proxy = RemoteObject{};
        if (--m_RemoteRefCount == 0) OnZeroRemoteCount();
    }
    if (freed) Recycle();
}

ScriptObject* RemoteApp::GetObjectPtr(uint32_t id) {
    if (id == 0) return nullptr;
    std::scoped_lock lock(s_LocalLock);
    RemoteObject* slot = LocalObjects().Find([&](RemoteObject& s) { return s.m_ID == id && s.m_Object; });
    return slot ? slot->m_Object : nullptr;
}

bool RemoteApp::ClearObjectReferences(ScriptObject* object) {
    if (!object) return false;
    int releases = 0;
    bool found = false;
    {
        std::scoped_lock lock(s_LocalLock);
        LocalObjects().ForEach([&](RemoteObject& s) {
            if (s.m_ID == 0 || s.m_Object != object) return;
            found = true;
            releases += s.m_Count;
            s = RemoteObject{};
        });
    }
    {
        // No new release of the object can start now; one under way on another thread ends
        // before the owner goes on to destroy it. (One on this thread is what destroys it.)
        std::unique_lock releasing(ReleaseMutex());
        ReleaseDone().wait(releasing, [&] {
            for (const Release& r : Releases())
                if (r.object == object && r.thread != std::this_thread::get_id()) return false;
            return true;
        });
    }
    for (int i = 0; i < releases; ++i)
        object->DecRef();
    return found;
}

void RemoteApp::OnZeroLocalCount() {
    if (m_RemoteRefCount == 0) Disconnect();
}

void RemoteApp::OnZeroRemoteCount() {
    if (m_LocalRefCount == 0) Disconnect();
}
