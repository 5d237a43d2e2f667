// The assertion question on a display: the message box of the helper program, driven by xdotool.
#include "script/util/AssertDlg.h"
#include "script/testing/WaitFor.h"
#include "script/util/Spawn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// Sends one key to the question's window once it is there; false when it does not appear in time.
bool SendKeyOnce(const char* key) {
    SpawnOptions options;
    options.searchPath = true;
    int pid = SpawnProcess(
        {"xdotool", "search", "--sync", "--name", "Kestrun Assert", "key", "--window", "%1", key}, options);
    if (pid < 0) return false;
    int exitCode = -1;
    if (WaitFor([&] { return WaitProcess(pid, false, &exitCode) == ProcessState::Ended; },
                std::chrono::seconds(20)))
        return exitCode == 0;
    KillProcess(pid);
    return false;
}

// xdotool gives up when another test's window vanishes while it searches: a few more tries.
bool SendKey(const char* key) {
    for (int attempt = 0; attempt < 5; ++attempt)
        if (SendKeyOnce(key)) return true;
    return false;
}

} // namespace

TEST(AssertDialog, EscapeIsIgnoredAndEnterChoosesDebug) {
    unsetenv("KESTRUN_ASSERT_ANSWER");
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no display";
    std::atomic<int> answer{0};
    // Asked from a worker thread: the question never needs the caller's main thread.
    std::thread asker([&] {
        answer = AssertDlg("..\\RenderDevices\\LowLevel2\\Files2", 120, "!isPathMapped(fname)",
                           FormatAssertMsg("Unexpected path map: %s", "Profile:prefs.xml"));
    });
    if (!SendKey("Escape")) {
        asker.detach();
        FAIL() << "the question did not appear";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(answer.load(), 0); // still asking
    // The window closes between press and release, so xdotool may report an error after a key
    // that arrived: the answer tells.
    for (int attempt = 0; attempt < 5 && answer.load() == 0; ++attempt) {
        SendKeyOnce("Return");
        WaitFor([&] { return answer.load() != 0; }, std::chrono::seconds(2));
    }
    EXPECT_EQ(answer.load(), kAssertDebug);
    if (answer.load() != 0)
        asker.join();
    else
        asker.detach();
}
