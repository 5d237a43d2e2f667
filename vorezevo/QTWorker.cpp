#include "vorezevo/QTWorker.h"

#include "platform/Log.h"
#include "platform/Thread.h"
#include "script/core/ScriptArgs.h"

#include <map>

std::atomic<uint32_t> g_QTMovieCount{0};
std::atomic<uint32_t> g_QTMapCount{0};
std::atomic<uint32_t> g_QTVersionWord{0};
KsQTMsgPort* g_QTWorkerPort = nullptr;

namespace {
thread_local bool t_OnQTWorker = false;
}

// What the worker thread uses; kept by the thread until its procedure returns, so that a worker
// left running after a stop time-out never uses freed memory.
struct QTWorker::Shared {
    FrameworkProbe probe;
    std::map<uint32_t, CodeProc> codes;
    std::function<bool()> idle;
    KsQTMsgPort* port = new KsQTMsgPort; // creation reference released with the state
    std::atomic<bool> available{false};
    std::atomic<uint32_t> version{0};
    ~Shared() { port->Release(); }
};

QTWorker::QTWorker(FrameworkProbe probe) : m_Shared(std::make_shared<Shared>()) {
    m_Shared->probe = std::move(probe);
}

QTWorker::~QTWorker() {
    Stop();
}

void QTWorker::SetCode(uint32_t code, CodeProc proc) {
    m_Shared->codes[code] = std::move(proc);
}

void QTWorker::SetIdleWork(std::function<bool()> work) {
    m_Shared->idle = std::move(work);
}

bool QTWorker::Available() const {
    return m_Shared->available.load();
}
bool QTWorker::Started() const {
    return m_StartTried;
}
uint32_t QTWorker::Version() const {
    return m_Shared->version.load();
}
KsQTMsgPort& QTWorker::Port() {
    return *m_Shared->port;
}
bool QTWorker::OnWorkerThread() {
    return t_OnQTWorker;
}

void SendDeferredReply(KsQTMessage& message) {
    if (!message.deferredArgs) return;
    message.deferredArgs->SendReply();
    delete message.deferredArgs;
    message.deferredArgs = nullptr;
}

bool QTWorker::Start() {
    if (m_StartTried) return Available();
    m_StartTried = true;
    m_Shared->available = false;
    auto* keep = new std::shared_ptr<Shared>(m_Shared);
    m_Thread = std::make_unique<Thread>(&QTWorker::QTWorkerLoop, keep, false, "movie worker");
    if (!m_Thread->IsRunning() && m_Thread->ExitCode() == Thread::kStillActive) {
        // No thread was made: nothing will answer the handshake.
        delete keep;
        m_Thread.reset();
        return false;
    }
    ++m_ThreadStarts;
    KsQTMsgPort reply;
    auto* hello = new KsQTMessage;
    hello->code = QTCode("QTIN");
    hello->replyPort = &reply;
    m_Shared->port->Post(hello);
    reply.Event().Wait(-1);
    while (KsQTMessage* answer = reply.Take()) {
        if (answer->result) m_Shared->available = true;
        answer->Reply(); // no reply port now: released
    }
    return Available();
}

bool QTWorker::Stop() {
    if (!m_Thread) return true;
    auto* quit = new KsQTMessage;
    quit->code = QTCode("Quit");
    m_Shared->port->Post(quit);
    const bool ended = m_Thread->StopAndWait(m_StopTimeoutMs / 1000.0f);
    if (!ended)
        LogPrintf(1, "WARNING: the movie worker did not end within %d ms; left running\n", m_StopTimeoutMs);
    m_Thread->SetStopTimeout(0);
    m_Thread->Stop();
    m_Thread.reset();
    return ended;
}

bool QTWorker::RunSync(KsQTMessage& message, uint32_t code) {
    if (!Available()) return false;
    KsQTMsgPort reply;
    message.code = code;
    message.replyPort = &reply;
    m_Shared->port->Post(&message);
    reply.Event().Wait(-1);
    reply.Take();
    return message.result;
}

bool QTWorker::PostDeferred(KsQTMessage* message, uint32_t code) {
    message->code = code;
    message->replyPort = nullptr;
    if (!Available()) {
        message->result = false;
        SendDeferredReply(*message);
        message->Release();
        return false;
    }
    m_Shared->port->Post(message);
    return true;
}

uint32_t QTWorker::QTWorkerLoop(Thread*, void* data) {
    std::shared_ptr<Shared> shared = std::move(*static_cast<std::shared_ptr<Shared>*>(data));
    delete static_cast<std::shared_ptr<Shared>*>(data);
    t_OnQTWorker = true;
    KsQTMsgPort& port = *shared->port;
    const uint32_t version = shared->probe ? shared->probe() : 0;
    shared->version = version;
    const bool framework = version != 0;

    // Handshake: answer "QTIN"; messages queued before it stay queued in order.
    for (bool answered = false; !answered;) {
        port.Event().Wait(-1);
        std::scoped_lock lock(port.Mutex());
        for (KsQTNode* node = port.Next(nullptr); node; node = port.Next(node)) {
            auto* hello = static_cast<KsQTMessage*>(node->object);
            if (hello->code != QTCode("QTIN")) continue;
            hello->result = framework;
            shared->available = framework;
            port.Remove(node);
            // Reply posts to the starter's port, whose lock is another one.
            hello->Reply();
            answered = true;
            break;
        }
    }
    if (!framework) return 0;

    // Serve until "Quit" has been taken and the queue drained. The event is auto-reset: one
    // signal may stand for several messages, so each wake drains the port. Idle work runs only
    // while nothing is queued, a piece at a time, so a request waits for one piece at most.
    bool quit = false;
    while (!quit) {
        while (KsQTMessage* message = port.Take()) {
            if (message->code == QTCode("Quit")) {
                quit = true;
            } else {
                auto code = shared->codes.find(message->code);
                try {
                    if (code == shared->codes.end())
                        message->result = false;
                    else
                        code->second(*message);
                } catch (...) {
                    message->result = false;
                }
                SendDeferredReply(*message);
            }
            message->Reply();
        }
        if (quit) break;
        bool worked = false;
        if (shared->idle) {
            try {
                worked = shared->idle();
            } catch (...) {
            }
        }
        if (!worked) port.Event().Wait(-1);
    }
    shared->available = false;
    return 0;
}
