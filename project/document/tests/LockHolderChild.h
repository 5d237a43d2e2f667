#pragma once
// The lock holder program (PLX_LOCK_HOLDER, defined by the test program that includes this) as a
// child process: commands on its standard input, its output read line by line. It holds the
// project's lock while its standard input stays open; killed when the object goes.
#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// The holder program as a child: commands on its standard input, its output read line by line.
class LockHolderChild {
public:
    LockHolderChild(const std::string& project, const std::string& computer) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        const std::string program = PLX_LOCK_HOLDER;
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(project.c_str()),
                                   const_cast<char*>(computer.c_str()), nullptr};
        if (posix_spawn(&m_Pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_Pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_In = in[1];
        m_Out = out[0];
    }
    ~LockHolderChild() {
        if (m_In >= 0) close(m_In);
        if (m_Out >= 0) close(m_Out);
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
    }
    void Send(const std::string& command) {
        const std::string line = command + "\n";
        ASSERT_EQ(write(m_In, line.data(), line.size()), ssize_t(line.size()));
    }
    // Everything printed up to and including the next state line; the state in *state.
    std::string ReadUntilState(std::string* state) {
        std::string lines;
        for (;;) {
            const size_t end = m_Buffer.find('\n');
            if (end != std::string::npos) {
                const std::string line = m_Buffer.substr(0, end);
                m_Buffer.erase(0, end + 1);
                lines += line + "\n";
                if (line.rfind("state ", 0) == 0) {
                    *state = line.substr(6);
                    return lines;
                }
                continue;
            }
            pollfd wait{m_Out, POLLIN, 0};
            if (poll(&wait, 1, 60000) <= 0) break;
            char chunk[256];
            const ssize_t got = read(m_Out, chunk, sizeof chunk);
            if (got <= 0) break;
            m_Buffer.append(chunk, size_t(got));
        }
        *state = "(ended)";
        return lines;
    }
    void Kill() {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
    }
    bool Started() const { return m_Pid > 0; }

private:
    pid_t m_Pid = -1;
    int m_In = -1;
    int m_Out = -1;
    std::string m_Buffer;
};
