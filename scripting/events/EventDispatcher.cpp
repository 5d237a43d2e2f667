#include "scripting/events/EventDispatcher.h"

#include "platform/SyncEvent.h"
#include "platform/Thread.h"

#include <atomic>
#include <deque>
#include <mutex>

namespace orvel {

namespace {

const char* const kCategories[] = {"None",   "System", "Global", "Project", "Sub",
                                   "TrackM", "ClipM",  "TrackV", "ClipV",   "Loader"};

std::atomic<EventScriptLoader> s_Loader{nullptr};

} // namespace

void SetEventScriptLoader(EventScriptLoader loader) {
    s_Loader = loader;
}

bool EventLoadControl::Stopped() {
    std::scoped_lock hold(m_Lock);
    return m_Stopped;
}

void EventLoadControl::SetCanceller(std::function<void()> cancel) {
    std::scoped_lock hold(m_Lock);
    m_Cancel = std::move(cancel);
    if (m_Stopped && m_Cancel) m_Cancel();
}

void EventLoadControl::Stop() {
    std::scoped_lock hold(m_Lock);
    m_Stopped = true;
    if (m_Cancel) m_Cancel();
}

Action::Action(int32_t actionKind, const char* eventName, ScriptObject* ownerObject, const char* scriptText,
               const ScriptVal* arguments)
    : kind(actionKind), name(eventName ? eventName : ""), owner(ownerObject) {
    if (arguments) args = std::make_unique<ScriptVal>(*arguments);
    if (scriptText) text = scriptText;
}

const char* Action::CategoryName(int32_t kind) {
    return kind >= 0 && kind <= 9 ? kCategories[kind] : nullptr;
}

// What the dispatcher and its worker share. The last of the two to let go releases the actions
// and the scripts, so a worker left running after a stop time-out never touches freed memory.
struct EventDispatcher::Shared {
    Lock lock;
    std::deque<Action*> pending;         // oldest first
    std::deque<Action*> finished;        // handled by every script, waiting for the drain
    bool idle = true;                    // the worker waits with nothing to do
    SyncEvent* wake = nullptr;           // null once the dispatcher is going
    std::vector<EventReceiver*> scripts; // counted references, in load order
    std::atomic<bool> loaded{false};     // the worker has loaded the scripts
    std::atomic<uint64_t> wakeUps{0};
    EventLoadControl loading;

    ~Shared() {
        for (Action* action : pending)
            action->DecRef();
        for (Action* action : finished)
            action->DecRef();
        for (EventReceiver* script : scripts)
            script->DecRef();
    }
};

EventDispatcher::EventDispatcher(SyncEvent* wake)
    : m_Shared(std::make_shared<Shared>()), lock(m_Shared->lock) {
    m_Shared->wake = wake;
    // The worker's own reference to the shared part; it takes it over as it starts.
    auto* handed = new std::shared_ptr<Shared>(m_Shared);
    m_Worker = std::make_unique<Thread>(&EventDispatcher::EventDispatcherThread, handed, false, "plx events");
    // The worker ends only when stopped: not running now means it never started.
    if (!m_Worker->IsRunning()) delete handed;
}

EventDispatcher::~EventDispatcher() {
    {
        // A worker that outlives the stop wait must not wake a loop that may be gone by then.
        std::scoped_lock hold(m_Shared->lock);
        m_Shared->wake = nullptr;
    }
    // A load that waits for the application gives up rather than outlive the dispatcher.
    m_Shared->loading.Stop();
    if (m_Worker) m_Worker->Stop();
    m_Worker.reset();
}

void EventDispatcher::SetWakeEvent(SyncEvent* wake) {
    std::scoped_lock hold(m_Shared->lock);
    m_Shared->wake = wake;
}

void EventDispatcher::Post(Action* action) {
    if (!action) return;
    action->IncRef();
    if (!Action::CategoryName(action->kind)) {
        action->DecRef();
        return;
    }
    std::scoped_lock hold(m_Shared->lock);
    m_Shared->pending.push_back(action);
}

void EventDispatcher::SetStopTimeout(int32_t milliseconds) {
    m_Worker->SetStopTimeout(milliseconds);
}

bool EventDispatcher::Kick() {
    std::scoped_lock hold(m_Shared->lock);
    if (m_Shared->idle && !m_Shared->pending.empty()) {
        m_Shared->idle = false;
        m_Worker->Wake();
    }
    return !m_Shared->idle;
}

bool EventDispatcher::IsIdle() {
    std::scoped_lock hold(m_Shared->lock);
    return m_Shared->idle;
}

int EventDispatcher::RunFinished(const TextRunner& run) {
    std::deque<Action*> taken;
    {
        std::scoped_lock hold(m_Shared->lock);
        if (!m_Shared->idle) return 0;
        taken.swap(m_Shared->finished);
    }
    for (Action* action : taken) {
        if (action->text && run) run(action->text->c_str());
        action->DecRef();
    }
    return int(taken.size());
}

size_t EventDispatcher::PendingCount() {
    std::scoped_lock hold(m_Shared->lock);
    return m_Shared->pending.size();
}

size_t EventDispatcher::FinishedCount() {
    std::scoped_lock hold(m_Shared->lock);
    return m_Shared->finished.size();
}

bool EventDispatcher::ScriptsLoaded() {
    return m_Shared->loaded.load();
}

size_t EventDispatcher::ScriptCount() {
    std::scoped_lock hold(m_Shared->lock);
    return m_Shared->scripts.size();
}

uint64_t EventDispatcher::WakeUps() {
    return m_Shared->wakeUps.load();
}

uint32_t EventDispatcher::EventDispatcherThread(Thread* self, void* data) {
    std::shared_ptr<Shared> shared;
    {
        auto* handed = static_cast<std::shared_ptr<Shared>*>(data);
        shared = std::move(*handed);
        delete handed;
    }

    // The scripts are loaded once; a file added later takes part after the next start. The list
    // is read without the lock from here on: only this thread uses it until the shared part goes.
    std::vector<EventReceiver*> scripts;
    if (EventScriptLoader loader = s_Loader.load()) scripts = loader(kFolder, shared->loading);
    {
        std::scoped_lock hold(shared->lock);
        shared->scripts = scripts;
    }
    shared->loaded = true;

    for (;;) {
        if (self->ShouldQuit()) return 0;
        self->WaitWake(-1);
        if (self->ShouldQuit()) return 0;
        ++shared->wakeUps;
        std::unique_lock hold(shared->lock);
        while (!shared->pending.empty()) {
            // A stop leaves the rest pending; the shared part releases them.
            if (self->ShouldQuit()) return 0;
            Action* action = shared->pending.front();
            shared->pending.pop_front();
            hold.unlock();
            for (EventReceiver* script : scripts)
                script->Handle(action);
            hold.lock();
            shared->finished.push_back(action);
        }
        shared->idle = true;
        if (shared->wake && !shared->finished.empty()) shared->wake->Set();
    }
}

} // namespace orvel
