#pragma once
// The built Pallex program as a real child process of a test: started with the test's own script
// server, data and profile folders, its output kept in a file, its windows found on the test
// display, and ended as a user ends it, with Ctrl+Q in its window. A process that does not end in
// time is killed by its pid (only the test's own), so that a hung program fails the test instead
// of holding the whole run.
#include "script/testing/PrivateServer.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"
#include "script/util/Spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace servertest {

// A private script server (PrivateServer) and a profile folder "profiles" of the test's own folder,
// with the profile name left to the program's default, for each test of the fixture.
class PallexProcess : public PrivateServer {
public:
    void SetUp() override {
        PrivateServer::SetUp();
        m_Profiles = std::make_unique<ScopedEnv>("PALLEX_PROFILE_DIR", (m_Folder + "/profiles").c_str());
    }
    void TearDown() override {
        m_Profiles.reset();
        PrivateServer::TearDown();
    }

    // Where the program's standard output and error go.
    std::string Output() const { return m_Folder + "/output.txt"; }

    // Starts the program with the arguments in this process's environment, its output in Output();
    // its pid, or -1 when it cannot be started. TearDown kills it when a test leaves it running.
    int StartPallex(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" >\"$0\" 2>&1", Output(),
                                         ProgramPath("Pallex")};
        argv.insert(argv.end(), args.begin(), args.end());
        return StartTool(argv);
    }

    // Waits (at most `limit`) until the program has ended; its exit code. When it has not ended in
    // time: a test failure, the program killed, and -1.
    int WaitForExit(int pid, std::chrono::milliseconds limit) {
        if (pid <= 0) return -1;
        // Looked at without reaping, so that Finish still gets the exit code.
        const bool ended = WaitFor(
            [&] {
                siginfo_t info{};
                return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == pid;
            },
            limit);
        if (ended) return Finish(pid);
        ADD_FAILURE() << "Pallex (pid " << pid << ") did not end in time; its output:\n"
                      << ReadText(Output());
        KillProcess(pid);
        Finish(pid);
        return -1;
    }

    // The ids of the program's visible windows at this moment.
    std::vector<unsigned long> ShownWindows(int pid) {
        std::optional<std::vector<unsigned long>> windows =
            SearchWindows(pid, "xdotool search --onlyvisible --pid \"$0\" >\"$1\"; exit 0");
        if (!windows) ADD_FAILURE() << "the window search could not run";
        return windows.value_or(std::vector<unsigned long>());
    }

    // Waits (60 s at most) until the program shows a window; its id, or 0 with a test failure that
    // shows the program's output. The search walks the display's windows, and one that closes
    // during the walk (the splash, as the main window comes up) fails it with BadWindow: a failed
    // search is asked again.
    unsigned long WaitForWindow(int pid) {
        std::vector<unsigned long> windows;
        WaitFor(
            [&] {
                const std::optional<std::vector<unsigned long>> found = SearchWindows(
                    pid, "exec timeout 10 xdotool search --sync --onlyvisible --pid \"$0\" >\"$1\"");
                if (found) windows = *found;
                return !windows.empty();
            },
            std::chrono::seconds(60));
        if (windows.empty()) {
            ADD_FAILURE() << "no window of Pallex was shown; its output:\n" << ReadText(Output());
            return 0;
        }
        return windows.front();
    }

    // Ends the program as a user does: the desktop's focus to its window, then Ctrl+Q held down as
    // a user holds it (the main loop polls the key while Ctrl is down) until the program has ended,
    // 30 s at most. Its exit code; -1 with a test failure, the program killed, when the keys cannot
    // be sent or it does not end.
    int EndWithCtrlQ(int pid, unsigned long window) {
        if (!Xdotool({"windowfocus", "--sync", std::to_string(window)}) || !Xdotool({"keydown", "ctrl+q"})) {
            Xdotool({"keyup", "ctrl+q"});
            ADD_FAILURE() << "Ctrl+Q could not be sent to window " << window;
            KillProcess(pid);
            Finish(pid);
            return -1;
        }
        const int code = WaitForExit(pid, std::chrono::seconds(30));
        Xdotool({"keyup", "ctrl+q"});
        return code;
    }

private:
    // Runs the shell command of an xdotool search, given the pid as $0 and a file for the ids as
    // $1; the ids it wrote, or nothing when the search failed.
    std::optional<std::vector<unsigned long>> SearchWindows(int pid, const char* command) {
        if (pid <= 0) return std::nullopt;
        const std::string ids = m_Folder + "/windows.txt";
        const int search = StartTool({"/bin/sh", "-c", command, std::to_string(pid), ids});
        if (search <= 0 || Finish(search) != 0) return std::nullopt;
        std::istringstream text(ReadText(ids));
        std::vector<unsigned long> windows;
        for (unsigned long id; text >> id;)
            windows.push_back(id);
        return windows;
    }

    std::unique_ptr<ScopedEnv> m_Profiles;
    ScopedEnv m_ProfileName{"PALLEX_PROFILE", nullptr};
};

} // namespace servertest
