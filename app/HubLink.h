#pragma once
// The link to the local control-device hub: one TCP connection to 127.0.0.1, framed as a 4-byte
// big-endian length followed by that many bytes of messages. ZAZO connects once, a worker thread
// receives the hub's frames and sends the queued messages in quiet moments, and every complete
// frame is handed to the main thread (App_Plx::ParseHubMessage).
//
// The hub must run as the same user: a listener of another user on the hub's port is refused,
// since the hub drives dialogs and starts key scripts.
//
// Threads: builders, delivery and destruction on the main thread; the worker alone reads and
// writes the socket; the send queue is guarded by its lock.
#include "orvel/base/Object.h"
#include "script/core/Lock.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Thread;

// A frame in memory: outgoing messages are built into a 1028-byte block; an incoming frame has
// a block of L + 4 bytes (the prefix written back at its start).
struct HubMessage {
    static constexpr int32_t kOutgoingCapacity = 1028;

    explicit HubMessage(int32_t capacity);
    ~HubMessage();
    HubMessage(const HubMessage&) = delete;
    HubMessage& operator=(const HubMessage&) = delete;

    // Cursor at the start; four zero bytes for the prefix and the code.
    void Begin(uint32_t code);
    // Writers: false (nothing written) when the block has no room left for the field.
    bool AddU32(uint32_t value);
    bool AddFloat(float value);
    // The byte count and the bytes, without a terminator.
    bool AddString(const char* text);
    // Readers: false when the field would pass the end of the frame (the cursor then stays).
    bool ReadU32(uint32_t* value);
    bool ReadI32(int32_t* value);
    bool ReadFloat(float* value);
    bool Skip(uint64_t bytes);
    // Bytes left between the cursor and the end of the block.
    int64_t Remaining() const { return capacity - (cursor - start); }
    // Frees the block and the record.
    void Delete() { delete this; }

    int32_t capacity = 0;
    int32_t length = 0;
    uint8_t* start = nullptr;
    uint8_t* cursor = nullptr;
};

class ZAZO : public orvel::Object {
public:
    // The hub's port, unless PALLEX_HUB_PORT names another.
    static constexpr uint16_t kDefaultPort = 64246;
    // The largest body an incoming frame may announce; a larger one drops the link.
    static constexpr uint32_t kMaxFrameLength = 64 * 1024;

    // Connects once; logs "ZAZO: Connected to hub" or "ZAZO: Not found" (no retry).
    ZAZO();
    // Stops the worker, then closes the socket; queued messages are not sent.
    ~ZAZO() override;

    // Queues a message built with Begin and the writers (deleted at once when unconnected).
    bool Send(HubMessage* message);
    void SendValue(uint32_t control, float value, uint8_t flag);
    // At most the text that fits the block is sent.
    void SendText(uint32_t control, const char* text, uint8_t flag);
    void SendMode(uint32_t mode);
    bool Connected() const { return m_Connected.load(); }
    // Main thread: parses the frame with the application's hub messages, then deletes it.
    static void DeliverMessage(void* frame);

    static uint16_t Port();
    // Messages waiting to be sent (for tests).
    size_t QueuedCount();

private:
    static uint32_t WorkerProc(Thread* self, void* data);
    // One cycle of the worker; false when the link is gone.
    bool Cycle();
    bool Receive();
    void SendQueued();
    void Disconnect();

    HubMessage* m_Incoming = nullptr;
    uint8_t m_Prefix[4] = {};
    int32_t m_PrefixBytes = 0;
    Thread* m_Worker = nullptr;
    int m_Socket = -1;
    std::atomic<bool> m_Connected{false};
    std::vector<HubMessage*> m_Queue;
    Lock m_QueueLock;
};

// The owner's user id of the TCP connection whose local end is localAddress:localPort and whose
// remote end is remoteAddress:remotePort, read from the text of /proc/net/tcp or /proc/net/tcp6
// (IPv4-mapped addresses in the latter). Addresses are the raw in_addr values; ports in host
// order. False when no line matches.
bool FindTcpSocketUid(const std::string& table, uint32_t localAddress, uint16_t localPort,
                      uint32_t remoteAddress, uint16_t remotePort, uint32_t* uid);
