/*
 * Plays the server side of the farm protocol on one background thread that takes connections in
 * turn. For each one it copies the script, reads the hello, sends the handshake, then cuts the
 * incoming bytes into requests and answers them in order. A mutex guards the script and the
 * recorded hellos and requests, while the counters and the hold switch are atomic. A pipe carries
 * the stop signal: each wait for input also watches it, so stopping interrupts a wait that has no
 * time limit.
 */
#include "farm/tests/FakeFarmServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr size_t kHelloLength = 13;
// The tags that end each request, with the reply that request gets (0 job list, 1 slave list,
// 2 none).
struct RequestEnd {
    const char* tag;
    int reply;
};
constexpr RequestEnd kRequestEnds[] = {
    {"GETCOMPLISTEND", 0}, {"GETSLAVELISTEND", 1}, {"JOBDELEND", 2}, {"JOBRUSHEND", 2}};

} // namespace

FakeFarmScript FakeFarmDemoScript() {
    FakeFarmScript script;
    // Entries follow each other without separators, and the log holds line breaks, so a client has
    // to read by tags. In job 101, 1001-1040 is 40 of 100 frames, hence 40 percent; job 102 leaves
    // the percentage out.
    script.jobReply =
        "JOBENTRYSTARTJOBID[101]JOBFILENAME[/shots/sq010/sh010_comp_v003.comp]JOBFRAMESTART[1001]"
        "JOBFRAMEEND[1100]JOBFINISHEDFRAMES[1001-1040]JOBPERCENT[40]JOBTIME[95]JOBETA[142]"
        "JOBLOG[frame 1040 done\nframe 1041 started\n]JOBENTRYEND"
        "JOBENTRYSTARTJOBID[102]JOBFILENAME[/shots/sq010/sh020_comp_v011.comp]JOBFRAMESTART[1001]"
        "JOBFRAMEEND[1050]JOBFINISHEDFRAMES[1001-1012]JOBTIME[61]JOBETA[0]JOBCRASHEDJOBENTRYEND"
        "JOBENTRYSTARTJOBID[103]JOBFILENAME[/shots/sq020/sh030_comp_v002.comp]JOBFRAMESTART[1]"
        "JOBFRAMEEND[48]JOBFINISHEDFRAMES[1-48]JOBPERCENT[100]JOBTIME[3605]JOBCOMPLETEDJOBENTRYEND"
        "JOBENTRIESDONE";
    script.slaveReply = "SLAVEENTRYSTARTSLAVENAME[render-a01]SLAVESTATUS[1]SLAVEFRAMESTART[1041]"
                        "SLAVEFRAMEEND[1041]SLAVEENTRYEND"
                        "SLAVEENTRYSTARTSLAVENAME[render-a02]SLAVESTATUS[2]SLAVEENTRYEND"
                        "SLAVEENTRIESDONE";
    return script;
}

FakeFarmServer::FakeFarmServer(FakeFarmScript script, int32_t maxConnections, int32_t lifetimeSeconds)
    : m_Script(std::move(script)) {
    // Each failure here returns before the port is set and the thread started, so Port() stays 0.
    if (::pipe(m_Stop) != 0) return;
    m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &where.sin_addr);
    socklen_t length = sizeof where;
    // The port in the address is still zero, which lets the system choose a free one; getsockname
    // then reads it back. As the socket already listens, a client may connect as soon as the
    // constructor is done.
    if (m_Listen < 0 || ::bind(m_Listen, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(m_Listen, 8) != 0 ||
        ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&where), &length) != 0)
        return;
    m_Port = ntohs(where.sin_port);
    m_Thread = std::thread([this, maxConnections, lifetimeSeconds] { Run(maxConnections, lifetimeSeconds); });
}

FakeFarmServer::~FakeFarmServer() {
    // The thread must have ended before the descriptors are closed, since it polls and accepts on
    // them.
    Stop();
    for (int fd : {m_Listen, m_Stop[0], m_Stop[1]})
        if (fd >= 0) ::close(fd);
}

void FakeFarmServer::Stop() {
    // Makes a second call harmless, as when the destructor follows an explicit Stop, and covers a
    // server whose thread was not started.
    if (!m_Thread.joinable()) return;
    (void)!::write(m_Stop[1], "x", 1);
    m_Thread.join();
}

void FakeFarmServer::SetScript(FakeFarmScript script) {
    std::scoped_lock lock(m_Lock);
    // A connection being served keeps the copy it took at its start; the new script applies from
    // the next one.
    m_Script = std::move(script);
}

std::vector<std::string> FakeFarmServer::Hellos() {
    std::scoped_lock lock(m_Lock);
    return m_Hellos;
}

std::vector<std::string> FakeFarmServer::Requests() {
    std::scoped_lock lock(m_Lock);
    return m_Requests;
}

bool FakeFarmServer::WaitReadable(int fd, int32_t milliseconds) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_Stop[0], POLLIN, 0}};
    int ready;
    do {
        // A negative time waits without limit. A signal restarts the wait with the full time.
        ready = ::poll(fds, 2, milliseconds);
    } while (ready < 0 && errno == EINTR);
    // Stop wins even when fd is ready as well. A closed peer also counts as ready, and the
    // following recv reports it.
    return ready > 0 && !(fds[1].revents & POLLIN);
}

bool FakeFarmServer::SendText(int connection, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // send may take just part of the text, so the loop goes on from done. Without
        // MSG_NOSIGNAL, writing to a client that has gone would raise SIGPIPE and could end the
        // test process.
        const ssize_t sent = ::send(connection, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        done += size_t(sent);
    }
    return true;
}

void FakeFarmServer::Run(int32_t maxConnections, int32_t lifetimeSeconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetimeSeconds);
    for (int32_t served = 0; served < maxConnections; ++served) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0 || !WaitReadable(m_Listen, int32_t(left))) return;
        const int connection = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept uses up one of maxConnections as well, so repeated failures cannot loop
        // forever.
        if (connection < 0) continue;
        m_Connections.fetch_add(1);
        Serve(connection);
        ::close(connection);
        // Counted after the close, so a test that sees the number rise knows the socket is already
        // closed on this side.
        m_Closed.fetch_add(1);
    }
}

void FakeFarmServer::Serve(int connection) {
    FakeFarmScript script;
    {
        std::scoped_lock lock(m_Lock);
        script = m_Script;
    }
    char buffer[4096];
    std::string hello;
    while (hello.size() < kHelloLength && WaitReadable(connection, -1)) {
        // Asks for no more than the rest of the hello, which leaves a request sent right behind it
        // for the loop below.
        const ssize_t n = ::recv(connection, buffer, kHelloLength - hello.size(), 0);
        if (n <= 0) break;
        hello.append(buffer, size_t(n));
    }
    {
        std::scoped_lock lock(m_Lock);
        // A hello cut short is recorded too, before the connection is given up.
        m_Hellos.push_back(hello);
    }
    if (hello.size() < kHelloLength) return;
    if (!script.silentAfterHello && !script.handshake.empty() && !SendText(connection, script.handshake))
        return;

    std::string stream;
    int32_t requests = 0;
    int32_t acknowledgements = 0;
    for (;;) {
        if (!WaitReadable(connection, -1)) return;
        const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
        if (n <= 0) return; // the client closed
        // Input is read and dropped without being recorded, and the connection stays open until
        // the client closes it or the server stops.
        if (script.silentAfterHello) continue;
        stream.append(buffer, size_t(n));
        // Split at the earliest request end tag; the request is everything before it and the tag.
        for (;;) {
            size_t bestAt = std::string::npos;
            const RequestEnd* best = nullptr;
            for (const RequestEnd& end : kRequestEnds) {
                const size_t at = stream.find(end.tag);
                // A missing tag gives npos, the largest size_t, so it cannot win. The earliest
                // position counts, not the table order: a JOBDELEND ahead of a GETCOMPLISTEND is
                // taken first.
                if (at < bestAt) {
                    bestAt = at;
                    best = &end;
                }
            }
            // An unfinished request stays in stream, so a tag split over two reads is found once
            // its rest arrives.
            if (!best) break;
            const size_t length = bestAt + strlen(best->tag);
            {
                std::scoped_lock lock(m_Lock);
                // Recorded before the hold below, so a test can see the request while its reply is
                // held back.
                m_Requests.push_back(stream.substr(0, length));
            }
            stream.erase(0, length);
            ++requests;
            while (m_Hold.load()) {
                pollfd stop{m_Stop[0], POLLIN, 0};
                // Serves as a 10 ms pause between looks at m_Hold and as the check for stop.
                if (::poll(&stop, 1, 10) != 0) return;
            }
            std::string answer = best->reply == 0   ? script.jobReply
                                 : best->reply == 1 ? script.slaveReply
                                                    : "";
            // With a limit of 1, the second list request gets its list alone, and a delete or rush
            // after the first acknowledgement gets nothing.
            if (script.acknowledgementLimit < 0 || acknowledgements < script.acknowledgementLimit) {
                answer += script.acknowledgement;
                ++acknowledgements;
            }
            if (!answer.empty() && !SendText(connection, answer)) return;
            if (script.slowEndless) {
                // A reply that never ends: a byte at a time until the client goes.
                while (SendText(connection, "x")) {
                    pollfd fds[2] = {{connection, POLLIN, 0}, {m_Stop[0], POLLIN, 0}};
                    // Paces the bytes and also ends the reply when the client sends something,
                    // closes, or the server stops.
                    if (::poll(fds, 2, 50) != 0) return;
                }
                return;
            }
            // Checked after the answer has gone out, so with 2 the second request is still
            // answered. The count starts at 1, so -1 does not match.
            if (requests == script.closeAfterRequests) return;
        }
    }
}
