#include "platform/Log.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs body with standard output sent to fd, and restores it.
template <class Body> void WithStdoutOn(int fd, Body body) {
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fd, STDOUT_FILENO);
    body();
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

// Runs body with standard output on outFd and standard error on errFd, and restores both.
template <class Body> void WithOutputsOn(int outFd, int errFd, Body body) {
    fflush(stderr);
    int saved = dup(STDERR_FILENO);
    dup2(errFd, STDERR_FILENO);
    WithStdoutOn(outFd, body);
    fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
}

std::string ReadAvailable(int fd) {
    std::string text;
    char buffer[512];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 100) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    return text;
}

struct Case {
    uint32_t level;
    const char* colour; // null: printed without colour codes
};
const Case kCases[] = {{0, nullptr},    {1, "\033[33m"}, {2, "\033[91m"}, {3, nullptr},
                       {4, "\033[94m"}, {5, nullptr},    {64, nullptr},   {66, nullptr}};

} // namespace

TEST(LogPrintf, ColoursLevelsOnATerminal) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios mode{};
    tcgetattr(slave, &mode);
    cfmakeraw(&mode); // no CR LF translation
    tcsetattr(slave, TCSANOW, &mode);
    for (const Case& c : kCases) {
        int count = 0;
        WithStdoutOn(slave, [&] { count = LogPrintf(c.level, "lvl %u %s\n", c.level, "x"); });
        std::string expected = "lvl " + std::to_string(c.level) + " x\n";
        EXPECT_EQ(count, int(expected.size())) << c.level; // colour codes are not counted
        if (c.colour) expected = c.colour + expected + "\033[39m";
        EXPECT_EQ(ReadAvailable(master), expected) << c.level;
    }
    close(slave);
    close(master);
}

TEST(LogPrintf, NoColoursWhenNotATerminal) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    for (const Case& c : kCases) {
        int count = 0;
        WithStdoutOn(fds[1], [&] { count = LogPrintf(c.level, "%s%d", "n=", 42); });
        EXPECT_EQ(count, 4);
        EXPECT_EQ(ReadAvailable(fds[0]), "n=42") << c.level;
    }
    close(fds[0]);
    close(fds[1]);
}

TEST(Console, OpenAndCloseKeepTheFlag) {
    CloseConsole(); // nothing open: nothing happens
    EXPECT_FALSE(IsConsoleOpen());
    OpenConsole();
    OpenConsole();
    EXPECT_TRUE(IsConsoleOpen());
    CloseConsole();
    EXPECT_FALSE(IsConsoleOpen());
}

namespace {
std::vector<std::string> g_ReportedToDialog;
void RecordReportForDialog(const char* text) {
    g_ReportedToDialog.push_back(text);
}
} // namespace

// An error the user must see reaches the log and standard error, once when both are the same
// file, and the installed sink (the program's message dialog); without a sink it is kept for the
// next one, a bounded number of them.
TEST(ReportError, LogStandardErrorAndTheDialogSink) {
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    SetErrorReportSink(nullptr);
    g_ReportedToDialog.clear();
    WithOutputsOn(out[1], err[1], [] { ReportError("cannot save \"%s\"", "AllData:MIcon.cfg"); });
    EXPECT_EQ(ReadAvailable(out[0]), "ERROR: cannot save \"AllData:MIcon.cfg\"\n");
    EXPECT_EQ(ReadAvailable(err[0]), "ERROR: cannot save \"AllData:MIcon.cfg\"\n");
    EXPECT_TRUE(g_ReportedToDialog.empty());

    // Both on one pipe: one line.
    WithOutputsOn(out[1], out[1], [] { ReportError("second %d", 2); });
    EXPECT_EQ(ReadAvailable(out[0]), "ERROR: second 2\n");

    // The kept reports reach the sink when it is installed, in order; later ones at once.
    SetErrorReportSink(&RecordReportForDialog);
    EXPECT_EQ(g_ReportedToDialog,
              (std::vector<std::string>{"cannot save \"AllData:MIcon.cfg\"", "second 2"}));
    WithOutputsOn(out[1], err[1], [] { ReportError("third"); });
    ReadAvailable(out[0]);
    ReadAvailable(err[0]);
    EXPECT_EQ(g_ReportedToDialog.back(), "third");
    SetErrorReportSink(nullptr);

    // Without a sink only the last ones are kept.
    g_ReportedToDialog.clear();
    WithOutputsOn(out[1], err[1], [] {
        for (int i = 0; i < 100; ++i)
            ReportError("kept %d", i);
    });
    ReadAvailable(out[0]);
    ReadAvailable(err[0]);
    SetErrorReportSink(&RecordReportForDialog);
    ASSERT_FALSE(g_ReportedToDialog.empty());
    EXPECT_LT(g_ReportedToDialog.size(), 100u);
    EXPECT_EQ(g_ReportedToDialog.back(), "kept 99");
    SetErrorReportSink(nullptr);
    for (int fd : {out[0], out[1], err[0], err[1]})
        close(fd);
}
