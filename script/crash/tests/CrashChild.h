#pragma once
// The crash helper run as a child process of a test: from a program folder of its own (a copy of
// the helper beside a recording fake of the report program), with a state folder of its own and
// the sanitizers' signal handling left to the crash handler.
#include "script/testing/TempFolder.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

class CrashChild {
public:
    // bin: the folder of the test program, where the helper and the library are built.
    explicit CrashChild(bool withFake = true, const std::string& subfolder = "") : m_Subfolder(subfolder) {
        const std::string bin = ProgramFolder();
        m_ProgramFolder = m_Folder.MakeFolder("program" + subfolder);
        m_Helper = m_ProgramFolder + "/orvelCrashHelper";
        std::filesystem::copy_file(bin + "orvelCrashHelper", m_Helper);
        if (withFake) {
            // The report program's folder is its current folder: the arguments land there.
            const std::string fake =
                m_Folder.Write("program/orvelScript", "#!/bin/sh\nprintf '%s\\n' \"$@\" > report-args.tmp\n"
                                                      "mv report-args.tmp report-args.txt\n");
            chmod(fake.c_str(), 0755);
        }
        m_StateFolder = m_Folder.MakeFolder("state");
        m_Environment = {"XDG_STATE_HOME=" + m_StateFolder, "LD_LIBRARY_PATH=" + bin,
                         "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:"
                         "handle_abort=0:detect_leaks=0",
                         "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:"
                         "handle_abort=0"};
        for (char** variable = environ; *variable; ++variable) {
            const std::string text = *variable;
            if (text.rfind("XDG_STATE_HOME=", 0) && text.rfind("LD_LIBRARY_PATH=", 0) &&
                text.rfind("ASAN_OPTIONS=", 0) && text.rfind("UBSAN_OPTIONS=", 0))
                m_Environment.push_back(text);
        }
    }
    ~CrashChild() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            Wait();
        }
        if (m_Input >= 0) close(m_Input);
        if (m_Output) fclose(m_Output);
    }

    void SetEnv(const std::string& assignment) { m_Environment.push_back(assignment); }

    // Starts the helper with its standard input and output on pipes.
    bool Start(const std::vector<std::string>& arguments) {
        int input[2], output[2];
        if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        std::vector<std::string> argv{m_Helper};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> args, env;
        for (std::string& text : argv)
            args.push_back(text.data());
        args.push_back(nullptr);
        for (std::string& text : m_Environment)
            env.push_back(text.data());
        env.push_back(nullptr);
        const int result = posix_spawn(&m_Pid, m_Helper.c_str(), &actions, nullptr, args.data(), env.data());
        posix_spawn_file_actions_destroy(&actions);
        close(input[0]);
        close(output[1]);
        m_Input = input[1];
        m_Output = fdopen(output[0], "r");
        if (result != 0) m_Pid = -1;
        return result == 0;
    }
    // One line of the helper's output, without its line end ("" at the end).
    std::string ReadLine() {
        char line[8192];
        if (!m_Output || !fgets(line, sizeof line, m_Output)) return std::string();
        std::string text = line;
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    void Send(const std::string& line) {
        const std::string text = line + "\n";
        if (write(m_Input, text.data(), text.size()) < 0) {
        }
    }
    // The wait status of the ended helper.
    int Wait() {
        int status = 0;
        if (m_Pid > 0) {
            while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
            }
            m_Pid = -1;
        }
        m_Status = status;
        return status;
    }
    int Run(const std::vector<std::string>& arguments) { return Start(arguments) ? Wait() : -1; }

    pid_t Pid() const { return m_Pid; }
    const std::string& ProgramFolderPath() const { return m_ProgramFolder; }
    const std::string& HelperPath() const { return m_Helper; }
    std::string CrashFolder() const { return m_StateFolder + "/orvelCrashHelper/crash"; }
    // The report program runs in the helper's folder.
    std::string ReportArgsPath() const { return m_Folder / ("program" + m_Subfolder + "/report-args.txt"); }
    const TempFolder& Folder() const { return m_Folder; }

    static std::string ProgramFolder() {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        return self.substr(0, self.rfind('/') + 1);
    }

private:
    TempFolder m_Folder;
    std::string m_Subfolder, m_ProgramFolder, m_Helper, m_StateFolder;
    std::vector<std::string> m_Environment;
    pid_t m_Pid = -1;
    int m_Input = -1;
    FILE* m_Output = nullptr;
    int m_Status = 0;
};
