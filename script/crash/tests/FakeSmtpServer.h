/*
 * Plays the server side of an SMTP conversation on a thread of its own. The constructor already
 * binds and listens, so the port is known before Start, and the thread then serves one client to
 * its end before it accepts the next. Each blocking wait also watches a pipe, through which Stop
 * wakes the thread and joins it. The reply fields are read by that thread without a lock and must
 * be set before Start; the recorded sessions are guarded by a mutex and handed out as a copy.
 */
#pragma once
// A fake mail server for the tests: a real socket on the loopback, port 0, replies from a script,
// and a record of every command and of the bytes after DATA. One connection at a time.
#include <arpa/inet.h>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Shared by the servers of the whole program, so a test with several of them can compare session
// orders and see which was contacted first. The first connection gets 1.
inline std::atomic<int> g_SmtpTestConnectionOrder{0};

// A mail server that answers each command from a script and records what it receives.
class FakeSmtpServer {
public:
    struct Session {
        int order = 0;
        std::vector<std::string> commands;
        std::string data; // the bytes after the 354 reply, end-of-data mark included
    };

    // Replies are sent exactly as they stand, so each must bring its own CR LF.
    std::string greeting = "220 fake.test ESMTP\r\n";
    std::string ehloReply = "250-fake.test\r\n250 8BITMIME\r\n";
    std::string heloReply = "250 fake.test\r\n";
    std::string startTlsReply = "454 TLS not available now\r\n";
    std::string mailReply = "250 sender ok\r\n";
    // Gets the address without its angle brackets and runs on the server's thread.
    std::function<std::string(const std::string& address)> rcptReply = [](const std::string&) {
        return std::string("250 recipient ok\r\n");
    };
    std::string dataReply = "354 go ahead\r\n";
    std::string endReply = "250 queued\r\n";
    // When set, commands are still recorded but nothing is answered, not even with a greeting, so
    // a client is left to its own timeout.
    bool silent = false;

    explicit FakeSmtpServer(const char* address = "127.0.0.1") {
        m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        inet_pton(AF_INET, address, &where.sin_addr);
        EXPECT_EQ(::bind(m_Listen, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        EXPECT_EQ(::listen(m_Listen, 8), 0);
        // The port was left at 0, which lets the system choose a free one; getsockname reads back
        // which it was.
        socklen_t length = sizeof where;
        ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&where), &length);
        m_Port = ntohs(where.sin_port);
        EXPECT_EQ(::pipe(m_Stop), 0);
    }
    ~FakeSmtpServer() {
        // The thread uses the descriptors closed below, so it must have ended first. Destroying a
        // thread that is still joinable would also end the program.
        Stop();
        ::close(m_Listen);
        ::close(m_Stop[0]);
        ::close(m_Stop[1]);
    }
    void Start() {
        m_Thread = std::thread([this] { Run(); });
    }
    void Stop() {
        // Makes Stop harmless without a Start and when called twice, as the destructor may do
        // after a test.
        if (m_Thread.joinable()) {
            (void)!::write(m_Stop[1], "x", 1);
            m_Thread.join();
        }
    }
    int Port() const { return m_Port; }
    std::string Server() const { return "127.0.0.1:" + std::to_string(m_Port); }
    std::vector<Session> Sessions() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Sessions;
    }

private:
    // Waits for the socket or the stop pipe: false on stop.
    bool WaitReadable(int fd) {
        // The stop byte is never read out of the pipe, so after Stop each later wait returns false
        // at once, and the server cannot be started again.
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_Stop[0], POLLIN, 0}};
        // poll also fails when a signal interrupts it; the wait is then simply repeated.
        while (::poll(fds, 2, -1) < 0) {
        }
        return !(fds[1].revents & POLLIN);
    }
    // MSG_NOSIGNAL turns a connection closed by the client into an error instead of a SIGPIPE that
    // would end the test program.
    void Send(int fd, const std::string& text) { (void)!::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

    void Run() {
        while (WaitReadable(m_Listen)) {
            int fd = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            size_t index;
            {
                std::lock_guard<std::mutex> lock(m_Mutex);
                m_Sessions.push_back({++g_SmtpTestConnectionOrder, {}, {}});
                index = m_Sessions.size() - 1;
            }
            Serve(fd, index);
            ::close(fd);
        }
    }

    void Serve(int fd, size_t index) {
        if (!silent) Send(fd, greeting);
        std::string buffer;
        bool inData = false;
        char chunk[4096];
        while (WaitReadable(fd)) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            buffer.append(chunk, size_t(n));
            // TCP delivers bytes in pieces of any size, so complete lines are taken from the
            // buffer until just an unfinished rest remains.
            for (;;) {
                if (inData) {
                    size_t end = buffer.find("\r\n.\r\n");
                    if (end == std::string::npos) break;
                    {
                        std::lock_guard<std::mutex> lock(m_Mutex);
                        m_Sessions[index].data = buffer.substr(0, end + 5);
                    }
                    buffer.erase(0, end + 5);
                    inData = false;
                    Send(fd, endReply);
                    continue;
                }
                size_t end = buffer.find("\r\n");
                if (end == std::string::npos) break;
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 2);
                {
                    // Recorded before the reply goes out, so a client that has its answer can rely
                    // on the command being in Sessions().
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Sessions[index].commands.push_back(line);
                }
                if (silent) continue;
                auto starts = [&](const char* word) { return line.rfind(word, 0) == 0; };
                if (starts("EHLO"))
                    Send(fd, ehloReply);
                else if (starts("HELO"))
                    Send(fd, heloReply);
                else if (starts("STARTTLS"))
                    Send(fd, startTlsReply);
                else if (starts("MAIL FROM:"))
                    Send(fd, mailReply);
                else if (starts("RCPT TO:<")) {
                    std::string address = line.substr(9, line.size() - 10);
                    Send(fd, rcptReply(address));
                } else if (starts("DATA")) {
                    Send(fd, dataReply);
                    // A scripted refusal keeps the session reading commands; a 354 reply alone
                    // switches to message text.
                    inData = dataReply.rfind("354", 0) == 0;
                } else if (starts("QUIT")) {
                    Send(fd, "221 bye\r\n");
                    return;
                } else
                    Send(fd, "500 what\r\n");
            }
        }
    }

    int m_Listen = -1;
    int m_Port = 0;
    int m_Stop[2] = {-1, -1};
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::vector<Session> m_Sessions;
};
