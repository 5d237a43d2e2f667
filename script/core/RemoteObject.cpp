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
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

RemoteObjectTable& LocalObjects() {
    static RemoteObjectTable* table = new RemoteObjectTable(true); // lives as long as the process
    return *table;
}

// Releases of local objects under way outside the locks: the drop of a slot lets go of the locks
// before it releases its object, and an object taken out by ClearObjectReferences (its owner
// destroys it whatever the counts) must outlive those releases. Each thread that releases has a
// record of the objects it is releasing, a stack as one release may lead to others. An entry is
// pushed under s_LocalLock, which ClearObjectReferences holds when it looks, and cleared without
// a lock once the release is done; records are never freed, only taken over by later threads.
struct ReleaseRecord {
    static constexpr int kDepth = 16;
    std::atomic<ScriptObject*> objects[kDepth] = {};
    int depth = 0;              // the owning thread's
    std::atomic<int> deeper{0}; // releases nested deeper than kDepth, not named
    std::atomic<bool> inUse{true};
    ReleaseRecord* next = nullptr;
};
ReleaseRecord* s_ReleaseRecords = nullptr; // s_LocalLock

struct ThreadReleases {
    ReleaseRecord* record = nullptr;
    ~ThreadReleases() {
        if (record) record->inUse.store(false, std::memory_order_release);
    }
};
thread_local ThreadReleases t_Releases;

// The calling thread's record; s_LocalLock held.
ReleaseRecord& ThreadReleaseRecord() {
    if (ReleaseRecord* record = t_Releases.record) return *record;
    for (ReleaseRecord* record = s_ReleaseRecords; record; record = record->next) {
        bool free = false;
        if (record->inUse.compare_exchange_strong(free, true)) return *(t_Releases.record = record);
    }
    auto* record = new ReleaseRecord;
    record->next = s_ReleaseRecords;
    s_ReleaseRecords = record;
    return *(t_Releases.record = record);
}

// Notes a release of object by this thread (s_LocalLock held); Done ends it.
class ReleaseUnderWay {
public:
    explicit ReleaseUnderWay(ScriptObject* object) : m_Record(ThreadReleaseRecord()) {
        if (m_Record.depth < ReleaseRecord::kDepth)
            m_Record.objects[m_Record.depth].store(object, std::memory_order_relaxed);
        else
            m_Record.deeper.fetch_add(1, std::memory_order_relaxed);
        m_Record.depth++;
    }
    void Done() {
        const int at = --m_Record.depth;
        if (at < ReleaseRecord::kDepth) {
            m_Record.objects[at].store(nullptr, std::memory_order_release);
            m_Record.objects[at].notify_all();
        } else {
            m_Record.deeper.fetch_sub(1, std::memory_order_release);
            m_Record.deeper.notify_all();
        }
    }

private:
    ReleaseRecord& m_Record;
};

bool FreeReply(void*, RemoteApp*, Packet* reply, uint32_t) {
    FreePkt(reply);
    return true;
}

} // namespace

// ---- RemoteObjectTable ------------------------------------------------------------------------

RemoteObjectTable::RemoteObjectTable(bool byObject) : m_IndexObjects(byObject) {
    m_Chunks.push_back(std::make_unique<RemoteObjectChunk>());
    for (int i = RemoteObjectChunk::kSlots - 1; i >= 0; --i)
        m_Free.push_back(&m_Chunks.back()->m_Slots[i]);
}

RemoteObjectTable::~RemoteObjectTable() = default;

RemoteObject* RemoteObjectTable::FindId(uint32_t id) const {
    if (id == 0) return nullptr;
    auto found = m_ById.find(id);
    return found != m_ById.end() && found->second->m_ID == id ? found->second : nullptr;
}

RemoteObject* RemoteObjectTable::FindObject(const void* object) const {
    auto found = m_ByObject.find(object);
    if (found == m_ByObject.end()) return nullptr;
    RemoteObject* slot = found->second;
    return slot->m_ID != 0 && slot->m_Object == object ? slot : nullptr;
}

RemoteObject* RemoteObjectTable::FreeSlot(bool skipFirst) {
    RemoteObject* first = First();
    bool firstPassed = false;
    RemoteObject* free = nullptr;
    while (!free && !m_Free.empty()) {
        RemoteObject* slot = m_Free.back();
        m_Free.pop_back();
        if (slot->m_ID != 0) continue; // in use again since it was freed (set directly)
        if (skipFirst && slot == first)
            firstPassed = true;
        else
            free = slot;
    }
    if (firstPassed) m_Free.push_back(first);
    if (free) return free;
    m_Chunks.back()->m_Next = new RemoteObjectChunk;
    m_Chunks.emplace_back(m_Chunks.back()->m_Next);
    for (int i = RemoteObjectChunk::kSlots - 1; i > 0; --i)
        m_Free.push_back(&m_Chunks.back()->m_Slots[i]);
    return &m_Chunks.back()->m_Slots[0];
}

void RemoteObjectTable::Set(RemoteObject* slot, const RemoteObject& value) {
    const bool wasUsed = slot->m_ID != 0;
    if (wasUsed) {
        if (auto found = m_ById.find(slot->m_ID); found != m_ById.end() && found->second == slot)
            m_ById.erase(found);
        if (m_IndexObjects)
            if (auto found = m_ByObject.find(slot->m_Object);
                found != m_ByObject.end() && found->second == slot)
                m_ByObject.erase(found);
    }
    *slot = value;
    if (slot->m_ID != 0) {
        m_ById[slot->m_ID] = slot;
        if (m_IndexObjects && slot->m_Object) m_ByObject[slot->m_Object] = slot;
    } else if (wasUsed) {
        m_Free.push_back(slot);
    }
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
    RemoteObject* first = LocalObjects().First();
    {
        std::scoped_lock lock(s_LocalLock);
        if (first->m_ID == 0) LocalObjects().Set(first, RemoteObject{0, 1, host, nullptr, true});
        first->m_Count++;
    }
    m_LocalTable.Set(m_LocalTable.First(), RemoteObject{1, 1, host, this, true, first});
    if (host) host->IncRef();
    m_LocalRefCount = 1;
    m_UseCount = 1; // held by the host object's slot
    m_RemoteTable.Set(m_RemoteTable.First(), RemoteObject{0, 1, nullptr, this, false});
}

RemoteObject* RemoteApp::_IncLocalRef(void* object) {
    if (!object) return nullptr;
    auto* target = static_cast<ScriptObject*>(object);
    std::scoped_lock connection(m_Lock);
    std::scoped_lock local(s_LocalLock);
    RemoteObjectTable& all = LocalObjects();
    RemoteObject* global = all.FindObject(target);
    if (!global) {
        global = all.FreeSlot(true);
        all.Set(global, RemoteObject{0, s_NextLocalID++, target, nullptr, true});
    }
    const uint32_t id = global->m_ID;
    RemoteObject* slot = m_LocalTable.FindId(id);
    bool created = false;
    if (!slot) {
        slot = m_LocalTable.FreeSlot(false);
        m_LocalTable.Set(slot, RemoteObject{0, id, target, this, true, global});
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
            RemoteObject* global = LocalObjects().FindObject(object);
            if (global) slot = m_LocalTable.FindId(global->m_ID);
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
    std::optional<ReleaseUnderWay> underWay;
    {
        std::scoped_lock connection(m_Lock);
        std::scoped_lock local(s_LocalLock);
        // Only a slot of this connection's table: its indexes are this table's.
        if (!slot || slot->m_App != this || slot->m_ID == 0 || slot->m_Count <= 0) return;
        if (--slot->m_Count > 0) return;
        const uint32_t id = slot->m_ID;
        ScriptObject* object = slot->m_Object;
        RemoteObject* global = slot->m_Shared;
        m_LocalTable.Set(slot, RemoteObject{0, 0, nullptr, this, slot->m_IsLocal, nullptr});
        // The process-wide slot no longer carries the id: the object was taken out
        // (ClearObjectReferences) and is not ours to release any more.
        if (global && global->m_ID == id && global->m_Object == object) {
            if (--global->m_Count <= 0) LocalObjects().Free(global);
            release = object;
            underWay.emplace(object);
        }
        if (--m_LocalRefCount == 0) OnZeroLocalCount();
    }
    if (release) {
        release->DecRef();
        underWay->Done();
    }
    Recycle();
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
    RemoteObject* proxy = m_RemoteTable.FindId(id);
    if (proxy) value.Set(SVT_RemoteObject, &proxy);
    return value;
}

RemoteObject* RemoteApp::FindLocalObject(uint32_t id) {
    if (id == 0) return nullptr;
    std::scoped_lock connection(m_Lock);
    std::scoped_lock local(s_LocalLock);
    RemoteObject* slot = m_LocalTable.FindId(id);
    return slot && slot->m_Shared && slot->m_Shared->m_ID == id ? slot : nullptr;
}

bool RemoteApp::HoldsLocalObject(ScriptObject* object) {
    if (!object) return false;
    std::scoped_lock connection(m_Lock);
    std::scoped_lock local(s_LocalLock);
    // The slot must still name the object in the process-wide table: a slot left over from an
    // object that went (ClearObjectReferences) names no object, whatever now lives at its address.
    RemoteObject* global = LocalObjects().FindObject(object);
    RemoteObject* slot = global ? m_LocalTable.FindId(global->m_ID) : nullptr;
    return slot && slot->m_Count > 0 && slot->m_Object == object && slot->m_Shared == global;
}

RemoteObject* RemoteApp::IncRemoteRef(uint32_t id) {
    if (id == 0) return nullptr;
    std::scoped_lock lock(m_Lock);
    RemoteObject* proxy = m_RemoteTable.FindId(id);
    if (!proxy) {
        proxy = m_RemoteTable.FreeSlot(false);
        m_RemoteTable.Set(proxy, RemoteObject{0, id, nullptr, this, false});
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
        RemoteObject* proxy = m_RemoteTable.FindId(id);
        if (!proxy) return;
        if (std::atomic_ref<int32_t>(proxy->m_Count).fetch_sub(1) != 1) return;
        freed = true;
        if (Connected()) {
            if (Packet* packet = CreatePkt(PKT_NoMoreRefs, this, nullptr, nullptr)) {
                packet->object = id;
                DoPktAsync(packet, &FreeReply, nullptr);
            }
        }
        m_RemoteTable.Free(proxy);
        if (--m_RemoteRefCount == 0) OnZeroRemoteCount();
    }
    if (freed) Recycle();
}

ScriptObject* RemoteApp::GetObjectPtr(uint32_t id) {
    if (id == 0) return nullptr;
    std::scoped_lock lock(s_LocalLock);
    RemoteObject* slot = LocalObjects().FindId(id);
    return slot ? slot->m_Object : nullptr;
}

bool RemoteApp::ClearObjectReferences(ScriptObject* object) {
    if (!object) return false;
    int releases = 0;
    bool found = false;
    // Releases of the object under way on other threads, and releases nested too deep to be
    // named, end before the owner goes on to destroy it. (One on this thread is what destroys it.)
    std::vector<std::atomic<ScriptObject*>*> named;
    std::vector<std::atomic<int>*> unnamed;
    {
        std::scoped_lock lock(s_LocalLock);
        RemoteObjectTable& all = LocalObjects();
        for (RemoteObject* slot; (slot = all.FindObject(object)) != nullptr;) {
            found = true;
            releases += slot->m_Count;
            all.Free(slot);
        }
        // No new release of the object can start now.
        for (ReleaseRecord* record = s_ReleaseRecords; record; record = record->next) {
            if (record == t_Releases.record) continue;
            for (auto& entry : record->objects)
                if (entry.load(std::memory_order_relaxed) == object) named.push_back(&entry);
            if (record->deeper.load(std::memory_order_relaxed) > 0) unnamed.push_back(&record->deeper);
        }
    }
    for (std::atomic<ScriptObject*>* entry : named)
        while (entry->load(std::memory_order_acquire) == object)
            entry->wait(object, std::memory_order_acquire);
    for (std::atomic<int>* deeper : unnamed)
        for (int n; (n = deeper->load(std::memory_order_acquire)) > 0;)
            deeper->wait(n, std::memory_order_acquire);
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
