/*
 * Runs the listening socket and all client traffic on one background thread, while the test's own
 * thread connects and asks for the records. Serve accepts a client and passes it to Talk, which
 * takes lines from ReadLine, records them and answers by their first four letters. Every wait goes
 * through WaitReadable, which is how the destructor gets the thread to end. Messages and commands
 * are shared under a lock and handed out as copies.
 */
#pragma once
// A small SMTP server for the mail tests, on 127.0.0.1 at an ephemeral port. It serves one
// connection at a time and records what the client sent: the commands, the envelope and the
// message data (leading dots un-doubled, as a real server does). It can refuse every recipient,
// stall (take the connection and never answer) or leave STARTTLS out (it never offers it).
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class SmtpTestServer {
public:
    enum class Mode { Accept, RefuseRecipients, Stall };

    struct Message {
        std::string mailFrom;
        std::vector<std::string> recipients;
        std::string data;
    };

    explicit SmtpTestServer(Mode mode = Mode::Accept) : m_Mode(mode) {
        m_Listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The address was zeroed, so bind was asked for port 0 and the system picked one;
        // getsockname reads back which.
        socklen_t length = sizeof address;
        getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_Port = ntohs(address.sin_port);
        // Listening begins before the constructor returns, so a client may connect at once and
        // waits in the queue until it is accepted.
        listen(m_Listen, 8);
        // Started in the body, not in the initializer list, because the thread uses members
        // declared after m_Thread.
        m_Thread = std::thread([this] { Serve(); });
    }
    ~SmtpTestServer() {
        // The order matters: the thread still polls m_Listen until it is joined, so the socket is
        // closed last.
        m_Stop = true;
        m_Thread.join();
        close(m_Listen);
    }

    int Port() const { return m_Port; }
    std::vector<Message> Messages() {
        std::scoped_lock lock(m_Lock);
        return m_Messages;
    }
    std::vector<std::string> Commands() {
        std::scoped_lock lock(m_Lock);
        return m_Commands;
    }
    int Connections() const { return m_Connections; }

private:
    // Waits for readable data on fd; false once the server stops.
    bool WaitReadable(int fd) {
        while (!m_Stop) {
            pollfd entry{fd, POLLIN, 0};
            // The 20 ms limit is what lets m_Stop be noticed. A hang-up counts as readable too;
            // the read that follows then reports it.
            if (poll(&entry, 1, 20) > 0) return true;
        }
        return false;
    }

    void Serve() {
        while (WaitReadable(m_Listen)) {
            const int client = accept(m_Listen, nullptr, nullptr);
            if (client < 0) continue;
            ++m_Connections;
            if (m_Mode == Mode::Stall) {
                // Reads and discards, so the connection stays open until the client closes it or
                // the server stops.
                while (WaitReadable(client)) {
                    char scratch[256];
                    if (read(client, scratch, sizeof scratch) <= 0) break;
                }
            } else {
                Talk(client);
            }
            close(client);
        }
    }

    // The negation uses the result of write, as a cast to void alone does not silence the
    // unused-result warning in GCC.
    void Reply(int client, const char* text) { (void)!write(client, text, strlen(text)); }

    // One line without its CR LF; false when the client went away.
    bool ReadLine(int client, std::string& line) {
        for (;;) {
            // Searches all that is buffered, so a CR LF split across two reads is still found, and
            // lines that arrive together are handed out one by one.
            const size_t end = m_Buffer.find("\r\n");
            if (end != std::string::npos) {
                line = m_Buffer.substr(0, end);
                m_Buffer.erase(0, end + 2);
                return true;
            }
            if (!WaitReadable(client)) return false;
            char chunk[4096];
            const ssize_t n = read(client, chunk, sizeof chunk);
            if (n <= 0) return false;
            m_Buffer.append(chunk, size_t(n));
        }
    }

    void Talk(int client) {
        // Drops what an earlier client left unread, which would otherwise be taken as this one's
        // first command.
        m_Buffer.clear();
        Message message;
        Reply(client, "220 test ESMTP\r\n");
        std::string line;
        while (ReadLine(client, line)) {
            {
                std::scoped_lock lock(m_Lock);
                m_Commands.push_back(line);
            }
            const std::string verb = line.substr(0, 4);
            if (verb == "EHLO") {
                // A hyphen after the code announces a further line; the space in the last one ends
                // the reply.
                Reply(client, "250-localhost\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n");
            } else if (verb == "HELO") {
                Reply(client, "250 localhost\r\n");
            } else if (verb == "AUTH") {
                // PLAIN with or without the initial response.
                if (line.find(' ', 5) == std::string::npos) {
                    Reply(client, "334 \r\n");
                    if (!ReadLine(client, line)) return;
                    std::scoped_lock lock(m_Lock);
                    m_Commands.push_back(line);
                }
                Reply(client, "235 ok\r\n");
            } else if (verb == "MAIL") {
                message = Message();
                // Keeps everything after the colon, angle brackets included. Without a colon, npos
                // + 1 wraps to 0 and the whole line is kept.
                message.mailFrom = line.substr(line.find(':') + 1);
                Reply(client, "250 ok\r\n");
            } else if (verb == "RCPT") {
                // Recorded before the answer, so refused recipients are listed too.
                message.recipients.push_back(line.substr(line.find(':') + 1));
                Reply(client, m_Mode == Mode::RefuseRecipients ? "550 no such user\r\n" : "250 ok\r\n");
            } else if (verb == "DATA") {
                Reply(client, "354 go on\r\n");
                // The lone dot is tested before a leading dot is removed, so a line sent as ".."
                // arrives as "." and does not end the message.
                while (ReadLine(client, line) && line != ".") {
                    if (!line.empty() && line[0] == '.') line.erase(0, 1);
                    message.data += line + "\r\n";
                }
                {
                    // Stored before the reply, so a client that has read "queued" will find its
                    // message in Messages().
                    std::scoped_lock lock(m_Lock);
                    m_Messages.push_back(message);
                }
                Reply(client, "250 queued\r\n");
            } else if (verb == "QUIT") {
                Reply(client, "221 bye\r\n");
                return;
            } else if (verb == "RSET" || verb == "NOOP") {
                Reply(client, "250 ok\r\n");
            } else {
                Reply(client, "502 not here\r\n");
            }
        }
    }

    Mode m_Mode;
    int m_Listen = -1;
    int m_Port = 0;
    std::atomic<bool> m_Stop{false};
    std::atomic<int> m_Connections{0};
    std::thread m_Thread;
    // Used by the server thread alone, so it needs no lock; m_Lock guards the two lists below.
    std::string m_Buffer;
    std::mutex m_Lock;
    std::vector<Message> m_Messages;
    std::vector<std::string> m_Commands;
};
