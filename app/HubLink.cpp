/*
 * Carries framed messages between the application and a hub process on this machine. The
 * constructor connects, checks which user owns the other end and starts the worker, which then
 * alternates between receiving and sending through Cycle. Outgoing messages are built on the
 * caller's thread, sealed and queued by Send, and written by the worker; incoming frames are put
 * together piece by piece in Receive and posted to the main window. Each message has one owner at
 * a time, and whoever holds it last deletes it. The connected flag and the locked queue are what
 * the threads share while the worker runs.
 */
#include "app/HubLink.h"

#include "app/App_Plx.h"
#include "platform/Log.h"
#include "platform/Thread.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

// ---- HubMessage ----

HubMessage::HubMessage(int32_t size) : capacity(size > 0 ? size : 0) {
    // At least one byte is requested, so that a null result can only mean failure, also for a
    // capacity of 0.
    start = static_cast<uint8_t*>(std::calloc(capacity > 0 ? capacity : 1, 1));
    if (!start) std::abort();
    cursor = start;
}

HubMessage::~HubMessage() {
    std::free(start);
}

void HubMessage::Begin(uint32_t code) {
    cursor = start;
    // Holds the place of the length prefix, which is known only when Send seals the message.
    AddU32(0);
    AddU32(code);
}

bool HubMessage::AddU32(uint32_t value) {
    if (Remaining() < 4) return false;
    const uint32_t big = htonl(value);
    std::memcpy(cursor, &big, 4);
    cursor += 4;
    return true;
}

bool HubMessage::AddFloat(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return AddU32(bits);
}

bool HubMessage::AddString(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    // Count and bytes are checked together, so a text that does not fit leaves no lone count
    // behind. With 10 bytes left a text of 6 fits and one of 7 is refused.
    if (Remaining() < 4 || uint64_t(Remaining() - 4) < n) return false;
    AddU32(uint32_t(n));
    if (n) std::memcpy(cursor, text, n);
    cursor += n;
    return true;
}

bool HubMessage::ReadU32(uint32_t* value) {
    // The bound is the block's capacity, not length. An incoming block is exactly prefix plus
    // body, so there the two ends coincide.
    if (Remaining() < 4) return false;
    uint32_t big = 0;
    std::memcpy(&big, cursor, 4);
    cursor += 4;
    *value = ntohl(big);
    return true;
}

bool HubMessage::ReadI32(int32_t* value) {
    uint32_t bits = 0;
    if (!ReadU32(&bits)) return false;
    *value = int32_t(bits);
    return true;
}

bool HubMessage::ReadFloat(float* value) {
    uint32_t bits = 0;
    if (!ReadU32(&bits)) return false;
    std::memcpy(value, &bits, 4);
    return true;
}

bool HubMessage::Skip(uint64_t bytes) {
    // The negative case is ruled out first, because the cast would turn it into a huge unsigned
    // number.
    if (Remaining() < 0 || uint64_t(Remaining()) < bytes) return false;
    cursor += bytes;
    return true;
}

// ---- The peer's owner ----

namespace {

// "0100007F:FAF6" (address as the kernel prints the raw in_addr, port in host order) or the
// 32-digit IPv6 form; false for any other text or an IPv6 address that is not IPv4-mapped.
bool ParseEndpoint(const std::string& text, uint32_t* address, uint16_t* port) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string host = text.substr(0, colon);
    char* end = nullptr;
    // The port is hexadecimal: "FAF6" is 64246.
    const unsigned long p = std::strtoul(text.c_str() + colon + 1, &end, 16);
    if (*end || p > 0xFFFF) return false;
    *port = uint16_t(p);
    auto word = [&](size_t at, uint32_t* out) {
        const std::string digits = host.substr(at, 8);
        char* wordEnd = nullptr;
        *out = uint32_t(std::strtoul(digits.c_str(), &wordEnd, 16));
        return digits.size() == 8 && !*wordEnd;
    };
    if (host.size() == 8) return word(0, address);
    if (host.size() != 32) return false;
    uint32_t w[4];
    for (int i = 0; i < 4; ++i)
        if (!word(size_t(i) * 8, &w[i])) return false;
    // Bytes 8 to 11 of an IPv4-mapped address. Copying them into a word gives the same byte order
    // as the parsed words, FFFF0000 on a little-endian machine; the IPv4 address is then the last
    // word.
    const uint8_t mappedBytes[4] = {0, 0, 0xFF, 0xFF};
    uint32_t mapped = 0;
    std::memcpy(&mapped, mappedBytes, 4);
    if (w[0] || w[1] || w[2] != mapped) return false;
    *address = w[3];
    return true;
}

std::string ReadProcFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the listener at the other end of the connected socket runs as this process's user.
bool PeerIsOurUser(int socket, uint16_t hubPort) {
    sockaddr_in ours{};
    socklen_t size = sizeof(ours);
    // Our own port was picked by the system at connect, so it has to be asked for; it tells this
    // connection from others to the same hub port.
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&ours), &size) != 0) return false;
    const uint32_t loopback = htonl(INADDR_LOOPBACK);
    uint32_t uid = 0;
    // The row wanted is the hub's end of the connection, so the hub's port is the local one and
    // ours the remote one. A hub listening on an IPv6 socket appears in the second table with
    // mapped addresses. Without a row in either table the answer is no, and the link is refused.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"})
        if (FindTcpSocketUid(ReadProcFile(table), loopback, hubPort, loopback, ntohs(ours.sin_port), &uid))
            return uid == geteuid();
    return false;
}

} // namespace

bool FindTcpSocketUid(const std::string& table, uint32_t localAddress, uint16_t localPort,
                      uint32_t remoteAddress, uint16_t remotePort, uint32_t* uid) {
    std::istringstream lines(table);
    std::string line;
    while (std::getline(lines, line)) {
        // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, owner;
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> owner))
            continue;
        uint32_t la = 0, ra = 0;
        uint16_t lp = 0, rp = 0;
        // This also drops the table's heading, whose "local_address" has no colon.
        if (!ParseEndpoint(local, &la, &lp) || !ParseEndpoint(remote, &ra, &rp)) continue;
        if (la != localAddress || lp != localPort || ra != remoteAddress || rp != remotePort) continue;
        char* end = nullptr;
        const unsigned long value = std::strtoul(owner.c_str(), &end, 10);
        if (owner.empty() || *end) continue;
        *uid = uint32_t(value);
        return true;
    }
    return false;
}

// ---- ZAZO ----

uint16_t ZAZO::Port() {
    const char* text = std::getenv("PALLEX_HUB_PORT");
    if (text && *text) {
        char* end = nullptr;
        const unsigned long port = std::strtoul(text, &end, 10);
        // The whole text must be a number from 1 to 65535; "0", "70000" or "80x" fall back to the
        // default port.
        if (!*end && port > 0 && port <= 0xFFFF) return uint16_t(port);
    }
    return kDefaultPort;
}

ZAZO::ZAZO() {
    const uint16_t port = Port();
    m_Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in hub{};
    hub.sin_family = AF_INET;
    hub.sin_port = htons(port);
    hub.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_Socket < 0 || connect(m_Socket, reinterpret_cast<sockaddr*>(&hub), sizeof(hub)) != 0) {
        Disconnect();
        LogPrintf(0, "ZAZO: Not found\n");
        return;
    }
    // Checked before the worker exists, so nothing is read from or sent to a listener that fails
    // the check.
    if (!PeerIsOurUser(m_Socket, port)) {
        Disconnect();
        LogPrintf(2, "ZAZO: the listener on port %u is not run by this user; not connected\n",
                  unsigned(port));
        return;
    }
    // A hub that stops reading must not hold the worker in a send for ever.
    timeval limit{1, 0};
    setsockopt(m_Socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
    // Set before the worker starts, since the worker clears it when the link ends; setting it
    // afterwards could overwrite that.
    m_Connected = true;
    m_Worker = new Thread(&ZAZO::WorkerProc, this, false, "hub link");
    LogPrintf(0, "ZAZO: Connected to hub\n");
}

ZAZO::~ZAZO() {
    // The worker uses the socket and the half-received frame without a lock, so it must be stopped
    // before either is released.
    if (m_Worker) {
        m_Worker->Stop();
        delete m_Worker;
        m_Worker = nullptr;
    }
    if (m_Incoming) m_Incoming->Delete();
    m_Incoming = nullptr;
    Disconnect();
    std::lock_guard<Lock> hold(m_QueueLock);
    for (HubMessage* message : m_Queue)
        message->Delete();
    m_Queue.clear();
}

void ZAZO::Disconnect() {
    m_Connected = false;
    if (m_Socket >= 0) close(m_Socket);
    m_Socket = -1;
}

// Takes over the message in every case: it is queued for the worker or deleted here, and the
// caller must not touch it afterwards.
bool ZAZO::Send(HubMessage* message) {
    if (!message) return true;
    if (!Connected()) {
        message->Delete();
        return true;
    }
    // For an outgoing message length counts the prefix too, while the prefix itself counts only
    // what follows. A SendValue message has five 4-byte fields: length is 20 and the prefix says
    // 16.
    message->length = int32_t(message->cursor - message->start);
    message->cursor = message->start;
    message->AddU32(uint32_t(message->length - 4));
    std::lock_guard<Lock> hold(m_QueueLock);
    m_Queue.push_back(message);
    return true;
}

void ZAZO::SendValue(uint32_t control, float value, uint8_t flag) {
    auto* message = new HubMessage(HubMessage::kOutgoingCapacity);
    message->Begin(130);
    message->AddU32(control);
    message->AddFloat(value);
    message->AddU32(flag ? 1 : 0);
    Send(message);
}

void ZAZO::SendText(uint32_t control, const char* text, uint8_t flag) {
    auto* message = new HubMessage(HubMessage::kOutgoingCapacity);
    message->Begin(131);
    message->AddU32(control);
    // Code, id, count and flag take 16 bytes after the prefix: the rest holds the text.
    const size_t room = size_t(HubMessage::kOutgoingCapacity) - 20;
    std::string cut(text ? text : "");
    // With 1028 - 20 = 1008 bytes of room, a longer text is cut here; AddString would refuse it
    // whole and the flag would land in its place.
    if (cut.size() > room) cut.resize(room);
    message->AddString(cut.c_str());
    message->AddU32(flag ? 1 : 0);
    Send(message);
}

void ZAZO::SendMode(uint32_t mode) {
    auto* message = new HubMessage(HubMessage::kOutgoingCapacity);
    message->Begin(133);
    message->AddU32(mode);
    Send(message);
}

size_t ZAZO::QueuedCount() {
    std::lock_guard<Lock> hold(m_QueueLock);
    return m_Queue.size();
}

void ZAZO::DeliverMessage(void* data) {
    auto* frame = static_cast<HubMessage*>(data);
    // Without an application object the frame is dropped unparsed; it is deleted either way.
    if (ThePlx) ThePlx->ParseHubMessage(frame);
    frame->Delete();
}

uint32_t ZAZO::WorkerProc(Thread* self, void* data) {
    auto* link = static_cast<ZAZO*>(data);
    while (!self->ShouldQuit())
        if (!link->Cycle()) break;
    return 0;
}

bool ZAZO::Cycle() {
    pollfd wait{m_Socket, POLLIN, 0};
    // The 10 ms limit sets the pace of the worker: it bounds how long a quiet link delays the quit
    // test, and its running out is the signal to send. While data keeps arriving, queued messages
    // wait.
    const int ready = poll(&wait, 1, 10);
    // A poll interrupted by a signal is no loss of the link; the next cycle tries again.
    if (ready < 0) return errno == EINTR || errno == EAGAIN;
    if (ready == 0) {
        SendQueued();
        return true;
    }
    if (!Receive()) {
        // The hub closed the link or sent what no frame may be: stop using it.
        m_Connected = false;
        // The flag is cleared before the queue is emptied, so that later calls of Send delete
        // their messages instead of queueing them. The socket stays open until the destructor.
        std::lock_guard<Lock> hold(m_QueueLock);
        for (HubMessage* message : m_Queue)
            message->Delete();
        m_Queue.clear();
        return false;
    }
    return true;
}

void ZAZO::SendQueued() {
    std::lock_guard<Lock> hold(m_QueueLock);
    // MSG_NOSIGNAL makes writing to a closed connection return an error instead of raising
    // SIGPIPE, which by default ends the process.
    for (HubMessage* message : m_Queue) {
        (void)send(m_Socket, message->start, size_t(message->length), MSG_NOSIGNAL);
        message->Delete();
    }
    m_Queue.clear();
}

// Takes what has arrived without waiting for more: the prefix and the body may come in pieces.
bool ZAZO::Receive() {
    // No frame in progress means the prefix is still being read. Its bytes are counted across
    // calls: after 3 have arrived, the next call asks for 1.
    if (!m_Incoming) {
        const ssize_t got = recv(m_Socket, m_Prefix + m_PrefixBytes, size_t(4 - m_PrefixBytes), MSG_DONTWAIT);
        // Zero bytes means the hub closed the connection; having nothing to read yet is no
        // failure.
        if (got <= 0) return got < 0 && (errno == EINTR || errno == EAGAIN);
        m_PrefixBytes += int32_t(got);
        if (m_PrefixBytes < 4) return true;
        m_PrefixBytes = 0;
        uint32_t big = 0;
        std::memcpy(&big, m_Prefix, 4);
        const uint32_t length = ntohl(big);
        // Tested before the block is allocated, so the announced number cannot demand more than
        // the limit, and the cast to int32_t below stays in range.
        if (length > kMaxFrameLength) {
            LogPrintf(2, "ZAZO: a frame of %u bytes is over the limit; the hub link is closed\n", length);
            return false;
        }
        m_Incoming = new HubMessage(int32_t(length) + 4);
        m_Incoming->length = int32_t(length);
        std::memcpy(m_Incoming->start, m_Prefix, 4);
        m_Incoming->cursor = m_Incoming->start + 4;
    }
    const int64_t room = m_Incoming->Remaining();
    // A frame with an empty body skips the read: receiving 0 bytes would look like a closed
    // connection. It is delivered at once.
    if (room > 0) {
        const ssize_t got = recv(m_Socket, m_Incoming->cursor, size_t(room), MSG_DONTWAIT);
        if (got <= 0) return got < 0 && (errno == EINTR || errno == EAGAIN);
        m_Incoming->cursor += got;
    }
    if (m_Incoming->Remaining() > 0) return true;
    HubMessage* frame = m_Incoming;
    // Forgotten before posting, because the main thread may delete the frame at any time after
    // that; the next call starts with a new prefix.
    m_Incoming = nullptr;
    frame->cursor = frame->start + 4;
    // A refused post leaves the frame with the worker, which must free it.
    if (!App_Plx::PostToMainWindow(&ZAZO::DeliverMessage, frame, false)) frame->Delete();
    return true;
}
