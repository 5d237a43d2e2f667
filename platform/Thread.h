#pragma once
// Thread: a worker of the main program. Its procedure polls ShouldQuit to learn that it should
// end and waits in WaitWake so that Wake or a stop request ends a timed wait early:
//
//     uint32_t Worker(Thread* self, void* data) {
//         while (!self->ShouldQuit()) { DoStep(data); self->WaitWake(100); }
//         return 0;
//     }
//
// Threads stop cooperatively. Stop (also run by the destructor) asks the thread to end and waits
// up to the stop time-out (kDefaultStopTimeoutMs, 10 s); a thread still running then is logged
// and left to end on its own: it is never killed. Its shared state lives until its procedure
// returns, so the procedure may go on using the Thread pointer it was given (a handle owned by
// that state, which keeps answering ShouldQuit with true) after the owner is gone.
//
// While its procedure runs, the thread is entered in the scripting library's thread table
// (RegisterScriptThread).
//
// Any thread may call ShouldQuit, RequestStop, Wake and WaitWake. Stop and StopAndWait may also be
// called from the thread itself: then they never wait. A self-deleting Thread deletes itself when
// its procedure returns; its creator must not use it after the constructor.
#include <cstdint>
#include <memory>
#include <thread>

struct ThreadState;

class Thread {
public:
    // proc(self, data): self is the handle for the procedure's own use; the result is the exit code.
    using Proc = uint32_t (*)(Thread* self, void* data);
    static constexpr uint32_t kStillActive = 259;
    static constexpr int32_t kDefaultStopTimeoutMs = 10000;

    // Starts the thread at once. name (up to 15 characters are shown) names the thread's role in
    // debuggers and process listings. When the start fails, prints "CreateThread failed\n" and the
    // Thread has no handle.
    Thread(Proc proc, void* data, bool selfDelete = false, const char* name = nullptr);
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    bool ShouldQuit() const; // true once a stop was requested (and after Stop)
    void RequestStop();      // running becomes false and the wake event is set
    void Wake();
    // Waits for the wake event (auto-reset); a negative time waits without limit. True unless the
    // wait timed out.
    bool WaitWake(int32_t milliseconds);
    bool IsRunning() const;    // true until the procedure has returned; false without a handle
    uint32_t ExitCode() const; // the procedure's result, kStillActive while it runs
    void RaisePriority();      // best effort: a process without the right keeps normal priority
    void LowerPriority();

    // Requests the stop and waits up to seconds for the end; true when the thread ended (or has no
    // handle, or the caller is the thread itself). The Thread stays usable.
    bool StopAndWait(float seconds);
    // Stops the thread for good (see above) and releases the shared state.
    void Stop();

    // The time Stop waits before leaving a thread to end on its own (kDefaultStopTimeoutMs until
    // set).
    void SetStopTimeout(int32_t milliseconds) { m_StopTimeoutMs = milliseconds; }
    int32_t StopTimeout() const { return m_StopTimeoutMs; }

    // Diagnostics: the number of thread states alive in the process (threads not yet released or
    // whose procedure has not yet returned).
    static int LiveStates();

private:
    friend struct ThreadState;
    explicit Thread(ThreadState* procedureView);
    bool IsCallerTheThread() const;

    std::shared_ptr<ThreadState> m_Keep; // empty in the procedure's own handle
    ThreadState* m_State = nullptr;      // null after Stop
    std::thread m_Handle;
    int32_t m_StopTimeoutMs = kDefaultStopTimeoutMs;
    uint32_t m_LastExitCode = 0;
};
