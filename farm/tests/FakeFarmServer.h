#pragma once
// A fake render-farm manager for the farm client's tests and the farm manager's screenshot: a real
// TCP server on 127.0.0.1 (port 0, read back) that speaks the farm protocol from a script. It reads
// the 13-byte hello, answers the handshake, splits the unframed request stream at the request tags
// (never at line ends), and answers each request in order with its entries and end marker and then
// an acknowledgement, in one write. It records every hello and request, serves a bounded number of
// connections, one at a time, and stops on its own after a time limit.
//
// Threads: the server runs on a thread of its own; the accessors may be called from any thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeFarmScript {
    std::string handshake = "CONNECTED"; // sent after the hello (empty: nothing)
    bool silentAfterHello = false;       // sends nothing at all after reading the hello
    std::string jobReply;                // the answer to a job list request, before its acknowledgement
    std::string slaveReply;              // the same for a slave list request
    std::string acknowledgement = "GOTACKL";
    int32_t acknowledgementLimit = -1; // acknowledgements per connection; -1: one per request
    int32_t closeAfterRequests = -1;   // closes the connection after reading this many requests
    bool slowEndless = false;          // after the first request: one byte every 50 ms, never done
};

// The three jobs (active, crashed, completed) and two slaves (one in error) of the screenshot.
FakeFarmScript FakeFarmDemoScript();

class FakeFarmServer {
public:
    explicit FakeFarmServer(FakeFarmScript script = {}, int32_t maxConnections = 32,
                            int32_t lifetimeSeconds = 120);
    ~FakeFarmServer(); // Stop
    FakeFarmServer(const FakeFarmServer&) = delete;
    FakeFarmServer& operator=(const FakeFarmServer&) = delete;

    int32_t Port() const { return m_Port; } // 0 when the socket could not be made
    void SetScript(FakeFarmScript script);
    void Stop(); // ends the server and its open connection
    // While held, requests are read and recorded but not answered.
    void HoldReplies(bool hold) { m_Hold.store(hold); }

    int32_t Connections() const { return m_Connections.load(); }  // accepted so far
    int32_t ClosedConnections() const { return m_Closed.load(); } // of those, ended
    std::vector<std::string> Hellos();                            // the first 13 bytes of each connection
    std::vector<std::string> Requests();                          // every request read, in order, as sent

private:
    void Run(int32_t maxConnections, int32_t lifetimeSeconds);
    void Serve(int connection);
    // Waits for fd to become readable or the stop pipe: false on stop, or at the deadline.
    bool WaitReadable(int fd, int32_t milliseconds);
    bool SendText(int connection, const std::string& text);

    int m_Listen = -1;
    int m_Stop[2] = {-1, -1};
    int32_t m_Port = 0;
    std::thread m_Thread;
    std::atomic<int32_t> m_Connections{0};
    std::atomic<int32_t> m_Closed{0};
    std::atomic<bool> m_Hold{false};
    std::mutex m_Lock; // guards everything below
    FakeFarmScript m_Script;
    std::vector<std::string> m_Hellos;
    std::vector<std::string> m_Requests;
};
