#pragma once
// NetworkClient: a small TCP text client for one exchange of the farm protocol. It connects,
// sends a hello and checks the server's handshake, sends every queued text, collects the reply
// until one acknowledgement per text arrived (or the server closes), and hands the whole reply to
// OnData, which a subclass overrides to decode it. One client serves one batch; the next batch
// makes a new one.
//
// Threads: the exchange (Connect, RunSession) runs on one thread. QueueSend and Close may be
// called from any thread: Close from another thread ends a send, wait or receive in progress at
// once, and every later one fails, so that the exchange's thread finishes within moments.
// Console lines are plain prints on standard output ("connect() error %d\n", "Connection
// lost...\n", "Connection closing...\n", "Server not recognized\n"); a failed send is logged at
// the error level as "ERROR: send %d".
#include "platform/StrBuf.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

class NetworkClient {
public:
    // Time limits of an exchange and the reply's size limit.
    static constexpr int32_t kConnectTimeoutMs = 4000;
    static constexpr int32_t kHandshakeTimeoutMs = 4000;
    static constexpr int32_t kReplyWaitMs = 60000; // per receive
    static constexpr size_t kReceiveSize = 5555;
    static constexpr size_t kMaxReplyBytes = size_t(16) << 20;

    NetworkClient();
    virtual ~NetworkClient();
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;

    // Connects to a numeric IPv4 address (host names are not resolved), giving up after
    // kConnectTimeoutMs. False, with "connect() error %d\n" printed and the client marked failed,
    // when it cannot; an exchange of a failed client does nothing.
    bool Connect(const char* host, int32_t port);
    // Appends a copy of a text (not empty) to the send queue.
    void QueueSend(const char* text);
    // The whole exchange for the queued texts; the queue is empty afterwards.
    void RunSession(const char* hello);
    // Empties the queue; a call in progress on the exchange's thread ends at once, and the
    // exchange sends, waits and receives nothing more.
    void Close();

    bool Failed() const;
    size_t QueuedCount() const;
    const char* Host() const { return m_Host; }
    int32_t Port() const { return m_Port; }
    // The reply text left after OnData used its beginning (normally empty).
    const StrBuf& ReplyText() const { return m_Reply; }

protected:
    // The reply text of a batch, once, after the connection closed: answers the number of bytes
    // used from the start (the rest is kept in the reply text).
    virtual size_t OnData(const char* start, const char* end);

private:
    enum class Wait { Ready, TimedOut, Failed };
    // Each send, wait and receive runs between BeginCall and EndCall: the idle flag is false
    // meanwhile, which tells Close to break it. BeginCall fails once Close was called.
    bool BeginCall();
    void EndCall();
    bool SendAll(const char* bytes, size_t length); // logs a failure and closes the connection
    Wait WaitReadable(int32_t milliseconds);
    void CloseConnection(); // shut down sending, close, socket none
    // One wait and receive into buffer (kReceiveSize bytes): the byte count, 0 when the server
    // closed or sent nothing in time ("Connection closing...\n"), -1 on an error ("Connection
    // lost...\n").
    ssize_t Receive(char* buffer, int32_t waitMs);
    bool Handshake(const char* hello);
    void CollectReply(size_t batchSize);
    void SleepUnlessClosed(int32_t milliseconds);
    bool ClosedByOwner() const; // Close was called

    int m_Socket = -1; // written under m_StateLock, read by the exchange's thread
    mutable std::mutex m_StateLock;
    bool m_Failed = false;
    bool m_Idle = false;
    bool m_Closed = false; // Close was called: nothing more is sent or received
    std::condition_variable m_ClosedChanged;

    StrBuf m_Reply;
    char m_Host[50] = "127.0.0.1";
    int32_t m_Port = 23456;

    mutable std::mutex m_QueueLock;
    std::vector<std::string> m_Queue;
};
