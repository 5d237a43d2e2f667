#include "farm/NetworkClient.h"

#include "platform/Log.h"
#include "platform/StringUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kAcknowledgementLength = 7; // "GOTACKL"

// Occurrences of the acknowledgement in text from index from on, ignoring case.
size_t CountAcknowledgements(const char* text, size_t from) {
    size_t count = 0;
    for (const char* at = FindNoCase(text + from, "GOTACKL"); at;
         at = FindNoCase(at + kAcknowledgementLength, "GOTACKL"))
        ++count;
    return count;
}

// A blocking connect would hold the farm client lock for minutes on an unreachable address: the
// connect runs non-blocking and is given up after timeoutMs. Answers 0 or the error code.
int ConnectWithin(int socket, const sockaddr_in& address, int32_t timeoutMs) {
    const int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
    int error = 0;
    if (connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd waiting{socket, POLLOUT, 0};
            int ready;
            do {
                ready = poll(&waiting, 1, timeoutMs);
            } while (ready < 0 && errno == EINTR);
            if (ready == 0) {
                error = ETIMEDOUT;
            } else if (ready < 0) {
                error = errno;
            } else {
                socklen_t length = sizeof error;
                if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            }
        }
    }
    if (error == 0 && fcntl(socket, F_SETFL, flags) != 0) error = errno;
    return error;
}

} // namespace

NetworkClient::NetworkClient() = default;

NetworkClient::~NetworkClient() {
    {
        std::scoped_lock lock(m_QueueLock);
        m_Queue.clear();
    }
    CloseConnection();
}

bool NetworkClient::Connect(const char* host, int32_t port) {
    CloseConnection(); // one connection per client: an earlier one ends here
    snprintf(m_Host, sizeof m_Host, "%s", host ? host : "");
    m_Port = port;
    if (Failed()) return false;
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        std::scoped_lock lock(m_StateLock);
        m_Failed = true;
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    int error = EINVAL; // an empty or non-numeric address
    if (port > 0 && port <= 0xFFFF && inet_pton(AF_INET, m_Host, &address.sin_addr) == 1)
        error = ConnectWithin(s, address, kConnectTimeoutMs);
    if (error != 0) {
        printf("connect() error %d\n", error);
        fflush(stdout);
        close(s);
        std::scoped_lock lock(m_StateLock);
        m_Failed = true;
        return false;
    }
    std::scoped_lock lock(m_StateLock);
    m_Socket = s;
    return true;
}

void NetworkClient::QueueSend(const char* text) {
    if (!text || !*text) return;
    std::scoped_lock lock(m_QueueLock);
    m_Queue.emplace_back(text);
}

size_t NetworkClient::QueuedCount() const {
    std::scoped_lock lock(m_QueueLock);
    return m_Queue.size();
}

bool NetworkClient::Failed() const {
    std::scoped_lock lock(m_StateLock);
    return m_Failed;
}

bool NetworkClient::ClosedByOwner() const {
    std::scoped_lock lock(m_StateLock);
    return m_Closed;
}

bool NetworkClient::BeginCall() {
    std::scoped_lock lock(m_StateLock);
    if (m_Closed || m_Socket < 0) return false;
    m_Idle = false;
    return true;
}

void NetworkClient::EndCall() {
    std::scoped_lock lock(m_StateLock);
    m_Idle = true;
}

void NetworkClient::CloseConnection() {
    std::scoped_lock lock(m_StateLock);
    if (m_Socket < 0) return;
    shutdown(m_Socket, SHUT_WR);
    close(m_Socket);
    m_Socket = -1;
}

void NetworkClient::Close() {
    {
        std::scoped_lock lock(m_QueueLock);
        m_Queue.clear();
    }
    std::scoped_lock lock(m_StateLock);
    m_Closed = true;
    // A call in progress on the exchange's thread ends when both directions are shut down; the
    // descriptor itself is closed by that thread, so that it cannot be reused under the call.
    if (!m_Idle && m_Socket >= 0) shutdown(m_Socket, SHUT_RDWR);
    m_ClosedChanged.notify_all();
}

bool NetworkClient::SendAll(const char* bytes, size_t length) {
    int error = 0;
    if (!BeginCall()) {
        error = EPIPE;
    } else {
        const int s = m_Socket;
        // A partial write is not the whole text: go on until every byte is out.
        while (length > 0) {
            const ssize_t sent = send(s, bytes, length, MSG_NOSIGNAL);
            if (sent < 0 && errno == EINTR) continue;
            if (sent <= 0) {
                error = sent < 0 ? errno : EPIPE;
                break;
            }
            bytes += sent;
            length -= size_t(sent);
        }
        EndCall();
    }
    if (error == 0) return true;
    if (!ClosedByOwner()) LogPrintf(2, "ERROR: send %d", error);
    CloseConnection();
    return false;
}

NetworkClient::Wait NetworkClient::WaitReadable(int32_t milliseconds) {
    if (!BeginCall()) return Wait::Failed;
    pollfd waiting{m_Socket, POLLIN, 0};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    int ready;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        ready = poll(&waiting, 1, int(std::max<int64_t>(0, left.count())));
        if (ready >= 0 || errno != EINTR) break;
    }
    EndCall();
    if (ready < 0) return Wait::Failed;
    return ready == 0 ? Wait::TimedOut : Wait::Ready;
}

ssize_t NetworkClient::Receive(char* buffer, int32_t waitMs) {
    const Wait wait = WaitReadable(waitMs);
    ssize_t received = -1;
    if (wait == Wait::Ready && BeginCall()) {
        do {
            received = recv(m_Socket, buffer, kReceiveSize, 0);
        } while (received < 0 && errno == EINTR);
        EndCall();
    }
    if (received > 0) return received;
    if (ClosedByOwner()) return -1; // an exchange ended by Close says nothing more
    if (wait == Wait::TimedOut || received == 0) {
        printf("Connection closing...\n");
        fflush(stdout);
        return 0;
    }
    if (received < 0) {
        printf("Connection lost...\n");
        fflush(stdout);
        return -1;
    }
    return received;
}

bool NetworkClient::Handshake(const char* hello) {
    SendAll(hello, strlen(hello)); // a failed send leaves no socket: the receive fails below
    char buffer[kReceiveSize + 1];
    const ssize_t received = Receive(buffer, kHandshakeTimeoutMs);
    if (received <= 0) return false;
    buffer[received] = 0; // read as text up to the first zero byte
    return EqualsNoCase(buffer, "CONNECTED");
}

void NetworkClient::CollectReply(size_t batchSize) {
    char buffer[kReceiveSize];
    size_t acknowledgements = 0;
    for (;;) {
        const ssize_t received = Receive(buffer, kReplyWaitMs);
        if (received <= 0) break;
        const size_t before = m_Reply.Length();
        // A zero byte ends what this receive adds.
        const size_t length = strnlen(buffer, size_t(received));
        if (before + length > kMaxReplyBytes) {
            LogPrintf(1, "WARNING: farm reply longer than %zu bytes; the rest is not read\n", kMaxReplyBytes);
            break;
        }
        m_Reply.AppendBytes(buffer, int64_t(length));
        // Acknowledgements already counted end at least 7 bytes before the new data.
        acknowledgements += CountAcknowledgements(
            m_Reply.Text(), before >= kAcknowledgementLength - 1 ? before - (kAcknowledgementLength - 1) : 0);
        if (acknowledgements >= batchSize) break;
    }
}

void NetworkClient::SleepUnlessClosed(int32_t milliseconds) {
    std::unique_lock lock(m_StateLock);
    m_ClosedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_Closed; });
}

void NetworkClient::RunSession(const char* hello) {
    if (Failed()) return;
    if (!Handshake(hello)) {
        CloseConnection();
        if (ClosedByOwner()) return;
        printf("Server not recognized\n");
        fflush(stdout);
        SleepUnlessClosed(1000);
        return;
    }
    m_Reply.Set("");
    // The batch is taken from the queue before it is sent, so that Close from another thread never
    // waits for a send.
    std::vector<std::string> batch;
    {
        std::scoped_lock lock(m_QueueLock);
        batch.swap(m_Queue);
    }
    const size_t batchSize = batch.size();
    bool sent = true;
    for (const std::string& text : batch) {
        if (!(sent = SendAll(text.data(), text.size()))) break; // the rest is not sent
    }
    batch.clear();
    if (batchSize == 0) {
        CloseConnection();
        return;
    }
    if (!sent) return; // the failed send closed the connection: no reply is read
    CollectReply(batchSize);
    CloseConnection();
    const size_t used = OnData(m_Reply.Text(), m_Reply.Text() + m_Reply.Length());
    if (used < m_Reply.Length()) {
        StrBuf rest(m_Reply.Text() + used);
        m_Reply = std::move(rest);
    } else {
        m_Reply.Set("");
    }
}

size_t NetworkClient::OnData(const char*, const char*) {
    return 0;
}
