#include "scripting/events/EventDispatcher.h"

#include "platform/SyncEvent.h"
#include "platform/Thread.h"

#include <mutex>
#include <vector>

namespace orvel {

namespace {
const char* const kCategories[] = {"None",   "System", "Global", "Project", "Sub",
                                   "TrackM", "ClipM",  "TrackV", "ClipV",   "Loader"};
} // namespace

Action::Action(int32_t actionKind, const char* eventName, ScriptObject* ownerObject, const char* scriptText,
               const ScriptVal* arguments)
    : kind(actionKind), name(eventName ? eventName : ""), owner(ownerObject) {
    if (arguments) args = std::make_unique<ScriptVal>(*arguments);
    if (scriptText) text = scriptText;
}

const char* Action::CategoryName(int32_t kind) {
    return kind >= 0 && kind <= 9 ? kCategories[kind] : nullptr;
}

EventDispatcher::EventDispatcher(SyncEvent* wake) : m_Wake(wake) {
    m_Worker = std::make_unique<Thread>(&EventDispatcher::WorkerProc, this, false, "plx events");
}

EventDispatcher::~EventDispatcher() {
    // The worker uses the lists: it ends before they go.
    if (m_Worker) m_Worker->Stop();
    m_Worker.reset();
    for (Action* action : m_Pending)
        action->DecRef();
    for (Action* action : m_Finished)
        action->DecRef();
}

void EventDispatcher::SetWakeEvent(SyncEvent* wake) {
    std::scoped_lock hold(lock);
    m_Wake = wake;
}

void EventDispatcher::Post(Action* action) {
    if (!action) return;
    action->IncRef();
    std::scoped_lock hold(lock);
    m_Pending.push_back(action);
}

bool EventDispatcher::Kick() {
    std::scoped_lock hold(lock);
    if (m_Idle && !m_Pending.empty()) {
        m_Idle = false;
        m_Worker->Wake();
    }
    return !m_Idle;
}

bool EventDispatcher::IsIdle() {
    std::scoped_lock hold(lock);
    return m_Idle;
}

int EventDispatcher::RunFinished(const TextRunner& run) {
    std::deque<Action*> taken;
    {
        std::scoped_lock hold(lock);
        if (!m_Idle) return 0;
        taken.swap(m_Finished);
    }
    for (Action* action : taken) {
        if (action->text && run) run(action->text->c_str());
        action->DecRef();
    }
    return int(taken.size());
}

size_t EventDispatcher::PendingCount() {
    std::scoped_lock hold(lock);
    return m_Pending.size();
}

size_t EventDispatcher::FinishedCount() {
    std::scoped_lock hold(lock);
    return m_Finished.size();
}

uint32_t EventDispatcher::WorkerProc(Thread* self, void* data) {
    auto* dispatcher = static_cast<EventDispatcher*>(data);
    for (;;) {
        if (self->ShouldQuit()) return 0;
        self->WaitWake(-1);
        if (self->ShouldQuit()) return 0;
        std::unique_lock hold(dispatcher->lock);
        while (!dispatcher->m_Pending.empty()) {
            Action* action = dispatcher->m_Pending.front();
            dispatcher->m_Pending.pop_front();
            // The event scripts will see the action here, outside the lock.
            dispatcher->m_Finished.push_back(action);
        }
        dispatcher->m_Idle = true;
        if (dispatcher->m_Wake && !dispatcher->m_Finished.empty()) dispatcher->m_Wake->Set();
    }
}

} // namespace orvel
