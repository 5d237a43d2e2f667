#pragma once
// The small object family that carries the movie server's traffic between the main thread (the
// request handlers) and the one worker thread that does all movie work: reference-counted
// objects, a locked list of object references, message ports (a list and an auto-reset event)
// and messages with a four-character code and a reply port.
//
// Threads: any thread may use, release, post to and take from a port; a port's list is guarded by
// its own mutex, held only for a link or an unlink.
#include "platform/SyncEvent.h"
#include "script/core/ScriptObject.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class ScriptArgs;

// A worker code: four ASCII characters stored so that the word's bytes in memory read the code in
// order ("QTLH").
constexpr uint32_t QTCode(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}
// A movie-framework code (codec types, pixel formats): the first character in the most
// significant byte ('avc1').
constexpr uint32_t FourCC(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

// Reference counted; starts with the creation reference (count 1) and deletes itself when the
// last one is released. Scripts can hold these objects but call nothing on them (no class).
class KsQTObject : public ScriptObject {
public:
    KsQTObject() = default;
    ~KsQTObject() override = default;
    void IncRef() override { Use(); }
    void DecRef() override { Release(); }
    ScriptInfo* GetScriptInfo() const override { return nullptr; }
    void SetScriptInfo(ScriptInfo*) override {}
    virtual void Use();
    virtual void Release();
    int32_t RefCount() const { return m_RefCount.load(); }

private:
    std::atomic<int32_t> m_RefCount{1};
};

// Adds a mutex (not recursive) for the classes below.
class KsQTLockableObject : public KsQTObject {
public:
    void Lock() { m_Lock.lock(); }
    void Unlock() { m_Lock.unlock(); }
    std::mutex& Mutex() { return m_Lock; }

private:
    std::mutex m_Lock;
};

struct KsQTNode {
    KsQTNode* next = nullptr;
    KsQTNode* prev = nullptr;
    KsQTObject* object = nullptr;
    uint32_t tag = 0; // the message code when the node was posted
};

// A doubly linked list of object references between two end markers. AddTail takes the lock;
// Remove expects the caller to hold it. The list takes no reference on what it holds, but its
// destruction releases each object still in it once.
class KsQTList : public KsQTLockableObject {
public:
    KsQTList();
    ~KsQTList() override;
    KsQTNode* AddTail(KsQTObject* object, uint32_t tag);
    // AddTail for a caller that holds the lock.
    KsQTNode* AddTailLocked(KsQTObject* object, uint32_t tag);
    // Unlinks and frees the node; the node that followed it.
    KsQTNode* Remove(KsQTNode* node);
    bool IsEmpty() const { return m_Count == 0; }
    KsQTNode* HeadNode() const { return m_Head; }
    KsQTNode* TailNode() const { return m_Tail; }
    // The node after node (the first real node for null); null at the last end marker.
    KsQTNode* Next(KsQTNode* node) const;
    // The node before node (the last real node for null); null at the first end marker.
    KsQTNode* Prev(KsQTNode* node) const;
    int32_t Count() const { return m_Count; }

private:
    KsQTNode* m_Head;
    KsQTNode* m_Tail;
    std::atomic<int32_t> m_Count{0}; // read without the lock by IsEmpty and Count
};

class KsQTMessage;

// A list with an auto-reset event that a poster signals.
class KsQTMsgPort : public KsQTList {
public:
    SyncEvent& Event() { return m_Event; }
    // AddTail the message with its code as tag and signal the event, both under the lock: a
    // waiter that takes the message (Take locks) then knows the poster is done with the port, so
    // that a private reply port may go as soon as its answer has been taken. No reference is
    // taken.
    void Post(KsQTMessage* message);
    // The first message, unlinked (its reference count unchanged); null when the port is empty.
    KsQTMessage* Take();

private:
    SyncEvent m_Event;
};

// A message to the worker: its code, the port the answer goes to, the outcome and, for a request
// whose handler did not wait, the detached reply to send after the work.
class KsQTMessage : public KsQTObject {
public:
    // With no reply port the message is released (it belonged to the worker); otherwise it goes
    // back to the reply port, whose event is signalled.
    virtual void Reply();

    uint32_t code = 0;
    KsQTMsgPort* replyPort = nullptr;
    bool result = false;
    ScriptArgs* deferredArgs = nullptr; // owned while set
};
