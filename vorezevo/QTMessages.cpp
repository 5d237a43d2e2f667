/*
 * Implements reference counting, the linked list of object references and the message ports that
 * requests travel through. A poster links a message at the tail and signals the event, a taker
 * unlinks from the head, and Reply sends the same message on to its reply port.
 */
#include "vorezevo/QTMessages.h"

void KsQTObject::Use() {
    m_RefCount.fetch_add(1);
}

void KsQTObject::Release() {
    // fetch_sub returns the count before the subtraction, so with two holders the first release
    // sees 2 and only the second sees 1 and deletes.
    if (m_RefCount.fetch_sub(1) == 1) delete this;
}

KsQTList::KsQTList() : m_Head(new KsQTNode), m_Tail(new KsQTNode) {
    m_Head->next = m_Tail;
    m_Tail->prev = m_Head;
}

KsQTList::~KsQTList() {
    {
        std::scoped_lock lock(Mutex());
        for (KsQTNode* node = Next(nullptr); node;) {
            KsQTObject* object = node->object;
            node = Remove(node);
            object->Release();
            if (node == m_Tail) break;
        }
    }
    delete m_Head;
    delete m_Tail;
}

KsQTNode* KsQTList::AddTail(KsQTObject* object, uint32_t tag) {
    std::scoped_lock lock(Mutex());
    return AddTailLocked(object, tag);
}

KsQTNode* KsQTList::AddTailLocked(KsQTObject* object, uint32_t tag) {
    // Built while m_Tail->prev is still the old last node, or m_Head when empty; the next two
    // lines must keep their order for the same reason.
    auto* node = new KsQTNode{m_Tail, m_Tail->prev, object, tag};
    m_Tail->prev->next = node;
    m_Tail->prev = node;
    ++m_Count;
    return node;
}

KsQTNode* KsQTList::Remove(KsQTNode* node) {
    KsQTNode* following = node->next;
    node->prev->next = following;
    following->prev = node->prev;
    delete node;
    --m_Count;
    return following;
}

KsQTNode* KsQTList::Next(KsQTNode* node) const {
    KsQTNode* next = node ? node->next : m_Head->next;
    return next == m_Tail ? nullptr : next;
}

KsQTNode* KsQTList::Prev(KsQTNode* node) const {
    KsQTNode* prev = node ? node->prev : m_Tail->prev;
    return prev == m_Head ? nullptr : prev;
}

void KsQTMsgPort::Post(KsQTMessage* message) {
    std::scoped_lock lock(Mutex());
    AddTailLocked(message, message->code);
    m_Event.Set();
}

KsQTMessage* KsQTMsgPort::Take() {
    std::scoped_lock lock(Mutex());
    KsQTNode* node = Next(nullptr);
    if (!node) return nullptr;
    auto* message = static_cast<KsQTMessage*>(node->object);
    Remove(node);
    return message;
}

void KsQTMessage::Reply() {
    KsQTMsgPort* port = replyPort;
    if (!port) {
        Release();
        return;
    }
    // Cleared before posting, since whoever takes the message from the port may release it at
    // once.
    replyPort = nullptr;
    port->Post(this);
}
