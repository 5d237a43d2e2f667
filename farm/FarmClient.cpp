/*
 * Runs the farm exchange on a worker thread and passes its results to the panel through
 * FarmLinkState. FarmLink starts the thread; after a wake, RunFarmClient builds a client,
 * publishes it as currentClient, moves the queued requests into it and runs the session. Received
 * bytes reach OnData, which decodes them and appends the entries to the received lists.
 */
#include "farm/FarmClient.h"

#include "platform/Thread.h"
#include "settings/base/FarmConfig.h"

void FarmLinkState::QueueRequest(std::string text) {
    std::scoped_lock lock(requestLock);
    requestQueue.push_back(std::move(text));
}

bool FarmLinkState::RequestQueueEmpty() {
    std::scoped_lock lock(requestLock);
    return requestQueue.empty();
}

bool FarmLinkState::BatchRunning() {
    std::scoped_lock lock(clientLock);
    return currentClient != nullptr;
}

void ParseFarmJob(FarmLinkState& state, std::string_view block) {
    FarmJob job = DecodeFarmJob(block);
    std::scoped_lock lock(state.requestLock);
    state.receivedJobs.push_back(std::move(job));
}

// Decodes before taking the lock, so the panel's side waits only for the moves. Entries and done
// flags go in under one lock hold: whoever sees a flag set also finds the entries that came with
// it. Null or empty input returns 0.
size_t _Client_Manager::OnData(const char* start, const char* end) {
    if (!start || !end || start >= end) return 0;
    FarmReply reply = DecodeFarmReply(std::string_view(start, size_t(end - start)));
    std::scoped_lock lock(m_State.requestLock);
    for (FarmJob& job : reply.jobs)
        m_State.receivedJobs.push_back(std::move(job));
    for (FarmSlave& slave : reply.slaves)
        m_State.receivedSlaves.push_back(std::move(slave));
    if (reply.jobsDone) m_State.jobsDone = true;
    if (reply.slavesDone) m_State.slavesDone = true;
    return reply.usedBytes;
}

namespace {

void RunFarmClient(Thread* self, FarmLinkState& state) {
    while (!self->ShouldQuit()) {
        self->WaitWake(-1);
        if (self->ShouldQuit()) return;
        std::unique_ptr<_Client_Manager> client;
        {
            // The lock spans Connect, so FarmLink's destructor cannot close a client that is still
            // connecting; it waits for the lock instead.
            std::scoped_lock lock(state.clientLock);
            client = std::make_unique<_Client_Manager>(state);
            state.currentClient = client.get();
            // A failed connection marks the client failed: its exchange does nothing.
            client->Connect(GetFarmServerHost().c_str(), GetFarmServerPort());
        }
        {
            std::scoped_lock lock(state.requestLock);
            for (const std::string& text : state.requestQueue)
                client->QueueSend(text.c_str());
            state.requestQueue.clear();
        }
        client->RunSession(kFarmHello);
        client->Close();
        // The pointer is cleared and the client destroyed under one lock hold, so the destructor
        // of FarmLink cannot reach a dead client.
        std::scoped_lock lock(state.clientLock);
        state.currentClient = nullptr;
        client.reset();
    }
}

} // namespace

uint32_t FarmClientThread(Thread* self, void* data) {
    std::unique_ptr<std::shared_ptr<FarmLinkState>> keep(static_cast<std::shared_ptr<FarmLinkState>*>(data));
    try {
        RunFarmClient(self, **keep);
    } catch (...) {
    }
    return 0;
}

FarmLink::FarmLink() : m_State(std::make_shared<FarmLinkState>()) {
    auto* data = new std::shared_ptr<FarmLinkState>(m_State);
    m_Thread = std::make_unique<Thread>(&FarmClientThread, data, false, "farm client");
    // An exit code of 0 means the procedure ran and has already deleted data; deleting it here as
    // well would free it twice.
    if (!m_Thread->IsRunning() && m_Thread->ExitCode() != 0) delete data; // never started
}

FarmLink::~FarmLink() {
    m_Thread->RequestStop();
    {
        // A batch waiting on a silent server ends now rather than after its time-outs.
        std::scoped_lock lock(m_State->clientLock);
        if (m_State->currentClient) m_State->currentClient->Close();
    }
    m_Thread->Stop();
}

void FarmLink::Wake() {
    m_Thread->Wake();
}

bool FarmLink::ThreadRunning() const {
    return m_Thread->IsRunning();
}
