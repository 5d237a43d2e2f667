#pragma once
// Event scripts' dispatcher: the program reports events by posting actions; a worker of its own
// offers them, in posting order, to every event script of "Scripts:Events/Events/", and
// afterwards the main thread runs the Lua text an action may carry, in the same order. An action
// is handled by every script before the next one is offered, and texts run only while the worker
// is idle, so a text queued behind events runs after every script has seen them.
//
// The event scripts themselves come from the script host, which stands above the application
// core: it installs the loader (SetEventScriptLoader). Without a loader, or without the folder,
// the worker has no scripts and every action passes straight to the finished list.
//
// Ownership: Post takes the action (count 1 held by the dispatcher); the drain releases it after
// its text ran. The worker shares the lists and its scripts with the dispatcher: a worker still
// inside a script when the dispatcher goes (left to end on its own after the stop time-out) keeps
// them alive and releases them itself.
//
// Threads: Post, Kick and RunFinished on any thread (the main thread in practice); the worker
// loads the scripts and runs them. `lock` guards the pending and finished lists, the idle flag
// and the wake event; it is the only lock taken here, never held while a script or a text runs.
#include "orvel/base/Object.h"
#include "script/core/Lock.h"
#include "script/core/ScriptVal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

// What the worker offers actions to: one loaded event script (orvel::EventScript of the host).
class EventReceiver : public Object {
public:
    // Offers one action; true when the script had a handler for it and it was called. Called on
    // the dispatcher's worker only.
    virtual bool Handle(Action* action) = 0;
};

// How the dispatcher ends a load in progress when it goes: Stopped() turns true, and the
// canceller that the loader set for the step it is in (ending a wait for the application, for
// example) runs once. Any thread.
class EventLoadControl {
public:
    bool Stopped();
    // Keeps cancel for the step that follows; runs it at once when already stopped. Empty: none.
    void SetCanceller(std::function<void()> cancel);
    void Stop();

private:
    std::mutex m_Lock;
    bool m_Stopped = false;
    std::function<void()> m_Cancel;
};

// Loads the event scripts of the folder text (path-map prefixes allowed) in their load order,
// each with one counted reference for the caller. Runs once, on the worker; once the control is
// stopped the loader gives up between two files.
using EventScriptLoader = std::vector<EventReceiver*> (*)(const char* folder, EventLoadControl& control);
// Installed by the script host before the application starts its dispatcher.
void SetEventScriptLoader(EventScriptLoader loader);

class EventDispatcher : public Object {
    struct Shared;
    std::shared_ptr<Shared> m_Shared; // first: `lock` below refers into it

public:
    // The folder the worker loads its scripts from.
    static constexpr const char* kFolder = "Scripts:Events/Events/";

    // Starts the worker, which loads the event scripts at once. wake (may be null; see
    // SetWakeEvent) is set whenever the worker goes idle with finished actions, so that a main
    // loop waiting for messages comes to drain them.
    explicit EventDispatcher(SyncEvent* wake = nullptr);
    // Stops the worker (waiting up to the thread stop time-out) and releases what it still holds:
    // pending and finished actions and the event scripts.
    ~EventDispatcher() override;

    void SetWakeEvent(SyncEvent* wake);
    // How long the destructor waits for a worker still inside a script (tests shorten it).
    void SetStopTimeout(int32_t milliseconds);

    // Appends the action to the pending list (the dispatcher takes it). Does not wake the worker.
    // An action whose kind is outside 0..9 is released at once.
    void Post(Action* action);
    // Under the lock: when the worker is idle and actions are pending, marks it busy and wakes it.
    // True while the worker is busy.
    bool Kick();
    bool IsIdle();

    // The main thread's drain: when the worker is idle, takes every finished action in order,
    // runs the text of each that has one with run, and releases it. Returns how many actions were
    // taken (0 while the worker is busy). The actions are taken under the lock and their texts
    // run outside it, so a text that posts again, or waits for a thread that posts, never waits
    // on the dispatcher.
    using TextRunner = std::function<void(const char* text)>;
    int RunFinished(const TextRunner& run);

    // Diagnostics and tests: the list lengths; whether the worker has loaded its scripts and how
    // many it keeps; how many times the worker woke up.
    size_t PendingCount();
    size_t FinishedCount();
    bool ScriptsLoaded();
    size_t ScriptCount();
    uint64_t WakeUps();

    Lock& lock; // guards the lists, the idle flag and the wake event

private:
    static uint32_t EventDispatcherThread(Thread* self, void* data);

    std::unique_ptr<Thread> m_Worker;
};

} // namespace orvel
