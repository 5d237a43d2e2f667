#pragma once
// Event scripts' dispatcher: the program reports events by posting actions; a worker of its own
// takes them in posting order, and afterwards the main thread runs the Lua text an action may
// carry, in the same order. This form has no event scripts yet: the worker only moves each posted
// action to the finished list. The loaded scripts and the handler calls join it later.
//
// Ownership: Post takes the action (count 1 held by the dispatcher); the drain releases it after
// its text ran. Deleting the dispatcher stops the worker and releases every action still held.
//
// Threads: Post, Kick and TakeFinished/RunFinished on any thread (the main thread in practice);
// the worker moves actions from the pending list to the finished list. `lock` guards both lists
// and the idle flag; it is the only lock taken here, and never held while a script runs.
#include "orvel/base/Object.h"
#include "script/core/Lock.h"
#include "script/core/ScriptVal.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class SyncEvent;
class Thread;

namespace orvel {

// One posted event. kind: 0 None, 1 System, 2 Global, 3 Project, 4 Sub, 5 TrackM, 6 ClipM,
// 7 TrackV, 8 ClipV, 9 Loader (kind 0 is never offered to a script).
class Action : public Object {
public:
    // name and text are copied (null text: none); args, when given, is copied into a table the
    // action owns. owner is not counted: the poster keeps it alive while the action is queued.
    Action(int32_t kind, const char* name, ScriptObject* owner, const char* text, const ScriptVal* args);

    // The category name of a kind ("None" ... "Loader"), null outside 0..9.
    static const char* CategoryName(int32_t kind);

    int32_t kind;
    std::string name;
    ScriptObject* owner;
    std::unique_ptr<ScriptVal> args; // none: null
    std::optional<std::string> text; // Lua text run on the main thread after the event scripts
};

class EventDispatcher : public Object {
public:
    // Starts the worker. wake (may be null; see SetWakeEvent) is set whenever the worker goes idle
    // with finished actions, so that a main loop waiting for messages comes to drain them.
    explicit EventDispatcher(SyncEvent* wake = nullptr);
    ~EventDispatcher() override;

    void SetWakeEvent(SyncEvent* wake);

    // Appends the action to the pending list (the dispatcher takes it). Does not wake the worker.
    void Post(Action* action);
    // Under the lock: when the worker is idle and actions are pending, marks it busy and wakes it.
    // True while the worker is busy.
    bool Kick();
    bool IsIdle();

    // The main thread's drain: when the worker is idle, takes every finished action in order,
    // runs the text of each that has one with run, and releases it. Returns how many actions were
    // taken (0 while the worker is busy). The lock is not held while run runs, so a script that
    // posts again does not wait on itself.
    using TextRunner = std::function<void(const char* text)>;
    int RunFinished(const TextRunner& run);

    // Counts, for diagnostics and tests.
    size_t PendingCount();
    size_t FinishedCount();

    Lock lock; // guards pending, finished, idle and the wake event

private:
    static uint32_t WorkerProc(Thread* self, void* data);

    std::deque<Action*> m_Pending;
    std::deque<Action*> m_Finished;
    bool m_Idle = true;
    SyncEvent* m_Wake = nullptr;
    std::unique_ptr<Thread> m_Worker;
};

} // namespace orvel
