#pragma once
// A private script-server world for one test program: its own socket folder, a free loopback
// port and a short idle exit, set in the environment before anything starts scripting, so that
// tests run in parallel and never meet the user's own server. Servers and hosts started by the
// test inherit the environment.
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

class ServerSandbox {
public:
    ServerSandbox() {
        char folder[] = "/tmp/orvelLuaTestXXXXXX";
        if (mkdtemp(folder)) m_Folder = folder;
        m_Port = std::to_string(FreePort());
        setenv("ORVELSCRIPT_SOCKET_DIR", m_Folder.c_str(), 1);
        setenv("ORVELSCRIPT_PORT", m_Port.c_str(), 1);
        setenv("ORVELSCRIPT_EXIT_DELAY", "20", 1);
    }
    // Removes the folder; a server still running keeps its open files and ends when idle.
    ~ServerSandbox() {
        unlink(LockPath().c_str());
        unlink((m_Folder + "/server-" + m_Port + ".sock").c_str());
        rmdir(m_Folder.c_str());
    }
    ServerSandbox(const ServerSandbox&) = delete;
    ServerSandbox& operator=(const ServerSandbox&) = delete;

    bool Valid() const { return !m_Folder.empty(); }
    // True while a server holds this world's lock.
    bool ServerRunning() const {
        int fd = open(LockPath().c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return false;
        bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
        close(fd);
        return held;
    }

    template <class F> static bool WaitFor(F&& cond, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (cond()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return cond();
    }

private:
    std::string LockPath() const { return m_Folder + "/server-" + m_Port + ".lock"; }
    // A loopback port that was free a moment ago.
    static int FreePort() {
        int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
        close(s);
        return ntohs(address.sin_port);
    }

    std::string m_Folder;
    std::string m_Port;
};
