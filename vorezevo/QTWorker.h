#pragma once
// The movie worker: the one thread that does all movie-framework work. Request handlers (main
// thread) post messages to its port and either wait on a private reply port (RunSync) or hand it
// a detached reply (PostDeferred). Start runs the "QTIN" handshake, which answers whether the
// framework is available; a start that failed is never tried again.
//
// The process has one worker (ProcessQTWorker); tests make their own with fake codes.
//
// Threads: Start, Stop, RunSync and PostDeferred on the main thread; the codes run on the worker.
// After a stop time-out the worker thread is left to end on its own: what it uses (the port, the
// codes) lives in a shared state that it keeps until its procedure returns.
#include "vorezevo/QTMessages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class Thread;

// Counters for the crash text: movies opened, frame mappings tried. Only ever increased.
extern std::atomic<uint32_t> g_QTMovieCount;
extern std::atomic<uint32_t> g_QTMapCount;
// The process worker's framework version word, 0 until its worker has started.
extern std::atomic<uint32_t> g_QTVersionWord;

class QTWorker {
public:
    // Answers the framework's version word, 0 when the framework is missing or unusable. Runs
    // on the worker thread before the handshake.
    using FrameworkProbe = std::function<uint32_t()>;
    // The work of one code; an exception it throws makes the message's result false.
    using CodeProc = std::function<void(KsQTMessage& message)>;

    explicit QTWorker(FrameworkProbe probe);
    ~QTWorker(); // stops the worker
    QTWorker(const QTWorker&) = delete;
    QTWorker& operator=(const QTWorker&) = delete;

    // Codes are set before Start.
    void SetCode(uint32_t code, CodeProc proc);
    // Work the worker does when its port is empty, one piece a call, before it waits: true when
    // it did some (the port is looked at again before the next piece). Set before Start.
    void SetIdleWork(std::function<bool()> work);
    // The time Stop waits for the worker before leaving it (10 s until set).
    void SetStopTimeout(int32_t milliseconds) { m_StopTimeoutMs = milliseconds; }

    // Starts the worker on the first call and answers whether it serves.
    bool Start();
    // Posts "Quit" (the worker runs what is queued before it first) and waits up to the stop
    // time-out; true when the worker ended in time or none was started.
    bool Stop();

    bool Available() const;   // the framework answered and the worker serves
    bool Started() const;     // a thread was made (stays true after a failed start)
    uint32_t Version() const; // the framework's version word, 0 until known
    int32_t ThreadStarts() const { return m_ThreadStarts; }
    KsQTMsgPort& Port();

    // Synchronous pattern: posts message with code and a private reply port and waits for the
    // answer; the message's result. False at once, posting nothing, when the worker does not
    // serve.
    bool RunSync(KsQTMessage& message, uint32_t code);
    // Deferred pattern: posts message (which the worker then owns and releases) with code and no
    // reply port; its deferredArgs is sent after the work. When the worker does not serve, the
    // reply is sent and the message released at once; false then.
    bool PostDeferred(KsQTMessage* message, uint32_t code);

    // True on the worker thread of any QTWorker.
    static bool OnWorkerThread();

    struct Shared;

private:
    static uint32_t QTWorkerLoop(Thread* self, void* data);
    std::shared_ptr<Shared> m_Shared;
    std::unique_ptr<Thread> m_Thread;
    int32_t m_StopTimeoutMs = 10000;
    int32_t m_ThreadStarts = 0;
    bool m_StartTried = false;
};

// The process's worker, with the framework probe of FFmpeg (MovieFramework.h) and the codes of
// the movie server; made on first use.
QTWorker& ProcessQTWorker();
// The process worker's port, set when the process worker is made.
extern KsQTMsgPort* g_QTWorkerPort;
// Start and stop of the process worker.
bool StartQTWorker();
void StopQTWorker();
// Sends a deferred reply that a message carries, deletes it and clears the field.
void SendDeferredReply(KsQTMessage& message);
