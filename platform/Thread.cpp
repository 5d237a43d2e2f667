#include "platform/Thread.h"

#include "platform/Log.h"
#include "platform/SyncEvent.h"
#include "script/core/ScriptLifecycle.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace {
std::atomic<int> g_LiveStates{0};
}

// The block shared by the owner and the running thread; the last of them frees it.
struct ThreadState {
    ThreadState(Thread::Proc p, void* d, Thread* o, bool autoDelete, const char* n)
        : proc(p), data(d), owner(o), selfDelete(autoDelete), name(n ? n : ""), view(this) {
        g_LiveStates.fetch_add(1);
    }
    ~ThreadState() { g_LiveStates.fetch_sub(1); }

    const Thread::Proc proc;
    void* const data;
    Thread* const owner;
    const bool selfDelete;
    const std::string name;

    // Starts true, before the thread runs, so that a stop requested before the thread begins is
    // kept; false for good once a stop was requested.
    mutable std::mutex runningLock;
    bool running = true;

    SyncEvent wakeEvent;

    // Guards everything below; lock order: never held with runningLock.
    mutable std::mutex doneLock;
    std::condition_variable doneChanged;
    bool launched = false; // the owner's constructor has finished starting the thread
    bool finished = false; // the procedure has returned
    uint32_t exitCode = Thread::kStillActive;
    std::thread::id threadId;
    pid_t kernelId = 0;
    int niceRequest = 0;
    bool hasNiceRequest = false;

    // The handle given to the procedure: it lives as long as the procedure may run.
    Thread view;

    bool WaitFinished(int32_t milliseconds) {
        std::unique_lock lock(doneLock);
        auto done = [this] { return finished; };
        if (milliseconds < 0) {
            doneChanged.wait(lock, done);
            return true;
        }
        return doneChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), done);
    }

    void SetNice(int nice) {
        std::scoped_lock lock(doneLock);
        niceRequest = nice;
        hasNiceRequest = true;
        if (kernelId != 0 && !finished)
            setpriority(PRIO_PROCESS, id_t(kernelId), nice); // fails quietly without the right
    }

    static void Main(std::shared_ptr<ThreadState> state) {
        {
            std::scoped_lock lock(state->doneLock);
            state->threadId = std::this_thread::get_id();
            state->kernelId = pid_t(syscall(SYS_gettid));
            if (state->hasNiceRequest) setpriority(PRIO_PROCESS, id_t(state->kernelId), state->niceRequest);
        }
        if (!state->name.empty()) pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
        // In the scripting library's thread table while the procedure runs, so that stopping
        // scripting and the crash report see the program's threads as they see the library's.
        RegisterScriptThread();
        uint32_t code = state->proc ? state->proc(&state->view, state->data) : 0;
        UnregisterScriptThread();
        {
            std::scoped_lock lock(state->doneLock);
            state->exitCode = code;
            state->finished = true;
        }
        state->doneChanged.notify_all();
        if (state->selfDelete && state->owner) {
            // The owner may only go once its constructor has stored the handle.
            std::unique_lock lock(state->doneLock);
            state->doneChanged.wait(lock, [&] { return state->launched; });
            lock.unlock();
            delete state->owner;
        }
    }
};

Thread::Thread(ThreadState* procedureView) : m_State(procedureView) {}

Thread::Thread(Proc proc, void* data, bool selfDelete, const char* name) {
    // A self-deleting thread may delete this object as soon as launched is set: from then on only
    // the local reference to the state may be used.
    auto state = std::make_shared<ThreadState>(proc, data, this, selfDelete, name);
    m_Keep = state;
    m_State = state.get();
    try {
        m_Handle = std::thread(ThreadState::Main, state);
    } catch (const std::system_error&) {
        printf("CreateThread failed\n");
    }
    std::scoped_lock lock(state->doneLock);
    state->launched = true;
    state->doneChanged.notify_all();
}

Thread::~Thread() {
    if (m_Keep) Stop();
}

bool Thread::ShouldQuit() const {
    if (!m_State) return true;
    std::scoped_lock lock(m_State->runningLock);
    return !m_State->running;
}

void Thread::RequestStop() {
    if (!m_State) return;
    {
        std::scoped_lock lock(m_State->runningLock);
        m_State->running = false;
    }
    m_State->wakeEvent.Set();
}

void Thread::Wake() {
    if (m_State) m_State->wakeEvent.Set();
}

bool Thread::WaitWake(int32_t milliseconds) {
    if (!m_State) return true; // like a wait on an event that could not be made: it does not block
    return m_State->wakeEvent.Wait(milliseconds);
}

bool Thread::IsRunning() const {
    if (!m_State || (m_Keep && !m_Handle.joinable())) return false;
    std::scoped_lock lock(m_State->doneLock);
    return !m_State->finished;
}

uint32_t Thread::ExitCode() const {
    if (!m_State) return m_LastExitCode;
    std::scoped_lock lock(m_State->doneLock);
    return m_State->exitCode;
}

void Thread::RaisePriority() {
    if (m_State) m_State->SetNice(-1);
}

void Thread::LowerPriority() {
    if (m_State) m_State->SetNice(1);
}

bool Thread::IsCallerTheThread() const {
    std::scoped_lock lock(m_State->doneLock);
    return m_State->threadId == std::this_thread::get_id();
}

bool Thread::StopAndWait(float seconds) {
    if (!m_State) return true;
    RequestStop();
    if (m_Keep && !m_Handle.joinable()) return true;
    if (IsCallerTheThread()) return true;
    return m_State->WaitFinished(int32_t(seconds * 1000.0f));
}

void Thread::Stop() {
    if (!m_State) return;
    RequestStop();
    if (!m_Keep) return; // the procedure's own handle: the owner releases the thread
    if (m_Handle.joinable()) {
        if (IsCallerTheThread()) {
            m_Handle.detach();
        } else if (m_State->WaitFinished(m_StopTimeoutMs)) {
            m_Handle.join();
        } else {
            LogPrintf(1,
                      "WARNING: thread %s did not end within %d ms of its stop request; it is "
                      "left to end on its own\n",
                      m_State->name.empty() ? "(unnamed)" : m_State->name.c_str(), m_StopTimeoutMs);
            m_Handle.detach();
        }
    }
    m_LastExitCode = ExitCode();
    m_State = nullptr;
    m_Keep.reset();
}

int Thread::LiveStates() {
    return g_LiveStates.load();
}
