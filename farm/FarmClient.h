#pragma once
// The farm client: a worker thread that runs one exchange of the farm protocol per wake, on a new
// connection each time, and the state it shares with the farm manager panel. The panel queues
// request texts and wakes the thread; the thread hands them to a fresh _Client_Manager, runs the
// exchange, and leaves the decoded jobs and slaves in the received lists for the panel to take.
//
// Threads and locks: the panel's side runs on the main thread, FarmClientThread on the client
// thread. requestLock guards the request queue, the received lists and the done flags; clientLock
// guards the current client. The two are never held together.
#include "farm/FarmProtocol.h"
#include "farm/NetworkClient.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Thread;
class _Client_Manager;

struct FarmLinkState {
    std::mutex requestLock;
    std::vector<std::string> requestQueue; // waiting for the next batch, in order
    std::vector<FarmJob> receivedJobs;     // decoded and not yet taken by the panel
    std::vector<FarmSlave> receivedSlaves;
    bool jobsDone = false;   // the end of a job list was decoded
    bool slavesDone = false; // the end of a slave list was decoded

    std::mutex clientLock;
    _Client_Manager* currentClient = nullptr; // the client of the running batch

    // Appends a request under the request lock.
    void QueueRequest(std::string text);
    // The request queue is empty (under the request lock).
    bool RequestQueueEmpty();
    // A batch is under way (under the client lock; waits while the thread connects).
    bool BatchRunning();
};

// The farm client of one batch: decodes the reply into the state's received lists.
class _Client_Manager : public NetworkClient {
public:
    explicit _Client_Manager(FarmLinkState& state) : m_State(state) {}
    ~_Client_Manager() override = default;

protected:
    size_t OnData(const char* start, const char* end) override;

private:
    FarmLinkState& m_State;
};

// Decodes a job block and appends the job to the received job list under the request lock.
void ParseFarmJob(FarmLinkState& state, std::string_view block);

// The client thread's procedure; data is a heap std::shared_ptr<FarmLinkState> that the procedure
// deletes when it ends. Every exception ends the thread with exit code 0.
uint32_t FarmClientThread(Thread* self, void* data);

// The owner's handle: makes the shared state and starts the client thread, which waits for its
// first wake. Destroying it ends the exchange in progress at once (its socket is shut down) and
// stops the thread; the state lives on while the thread still uses it.
class FarmLink {
public:
    FarmLink();
    ~FarmLink();
    FarmLink(const FarmLink&) = delete;
    FarmLink& operator=(const FarmLink&) = delete;

    FarmLinkState& State() { return *m_State; }
    void Wake(); // runs one batch with every request queued by then (several wakes collapse)
    // The client thread's procedure has not returned yet.
    bool ThreadRunning() const;

private:
    std::shared_ptr<FarmLinkState> m_State;
    std::unique_ptr<Thread> m_Thread;
};
