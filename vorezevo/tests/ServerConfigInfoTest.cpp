// The crash text, written to a memfd as the crash handler would write it to its report file.
#include "vorezevo/QTWorker.h"
#include "vorezevo/VORezevoApp.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// Gives WriteServerConfigInfo a bare descriptor, the one thing it needs, and reads back what it
// wrote. Both parts of the test call it, once before and once after the worker starts.
std::string ConfigTextOnMemfd() {
    int fd = memfd_create("crash-text", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    WriteServerConfigInfo(fd, nullptr);
    // The offset of the end is the number of bytes written and so the size of the string. pread
    // names its own offset 0, so the descriptor needs no rewind after the seek.
    std::string text(size_t(lseek(fd, 0, SEEK_END)), '\0');
    pread(fd, text.data(), text.size(), 0);
    close(fd);
    return text;
}
} // namespace

TEST(VORezevoConfigInfo, WritesEveryLabelInOrderAndTheVersionOnceTheWorkerStarted) {
    // Runs before anything in this program starts the process worker (first test of the program).
    const bool workerStarted = g_QTVersionWord.load() != 0;
    std::string text = ConfigTextOnMemfd();
    ASSERT_EQ(text.rfind("orvelVORezevo Config:\r\n", 0), 0u);
    // "\r\nDone\r\n" is 2 + 4 + 2 = 8 characters; without this check the subtraction below could
    // wrap for a shorter text.
    ASSERT_GE(text.size(), 8u);
    EXPECT_EQ(text.substr(text.size() - 8), "\r\nDone\r\n");
    const char* labels[] = {"\tVersion: 6.4 build 0\r\n",
                            "\tDate: ",
                            "\tMovie Count: ",
                            "\tMap Count: ",
                            "\r\n\r\nOS Version:\r\n",
                            "\tMajor Version: ",
                            "\tMinor Version: ",
                            "\tBuild Number: ",
                            "\tPlatform Id: ",
                            "\tCSD Version: ",
                            "\r\n\r\nSystem Info:\r\n",
                            "\tCPU Architecture: ",
                            "\tPageSize: ",
                            "\tNumberOfProcessors: ",
                            "\tProcessorType: ",
                            "\tAllocationGranularity: ",
                            "\tProcessorLevel: ",
                            "\tProcessorRevision: ",
                            "\tMinimumApplicationAddress: ",
                            "\tMaximumApplicationAddress: ",
                            "\tActiveProcessorMask: ",
                            "\r\n\r\nMemory Info:\r\n",
                            "\tPhysical Total: ",
                            "\tPage File Total: ",
                            "\tVirtual Total: ",
                            "\tPageFaultCount: ",
                            "\tPeakWorkingSetSize: ",
                            "\tWorkingSetSize: ",
                            "\tQuotaPeakPagedPoolUsage: 0\r\n",
                            "\tQuotaPagedPoolUsage: 0\r\n",
                            "\tQuotaPeakNonPagedPoolUsage: 0\r\n",
                            "\tQuotaNonPagedPoolUsage: 0\r\n",
                            "\tPagefileUsage: ",
                            "\tPeakPagefileUsage: ",
                            "\tHandles: "};
    // Each search starts one past the previous hit, so a label that is present but comes too early
    // counts as missing.
    size_t at = 0;
    for (const char* label : labels) {
        size_t found = text.find(label, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << label;
        at = found + 1;
    }
    EXPECT_EQ(text.find("GDI Objects"), std::string::npos);
    // Every line ends in CR LF.
    for (size_t n = text.find('\n'); n != std::string::npos; n = text.find('\n', n + 1)) {
        // The text was checked to begin with its title, so a line feed is never at index 0 and n -
        // 1 stays in range.
        EXPECT_EQ(text[n - 1], '\r') << n;
    }
    // The version line is expected to be absent only if no earlier test started the worker;
    // otherwise this part is skipped.
    if (!workerStarted) {
        EXPECT_EQ(text.find("Movie Framework Version"), std::string::npos);
    }

    ASSERT_TRUE(StartQTWorker());
    text = ConfigTextOnMemfd();
    const size_t version = text.find("\tMovie Framework Version: ");
    ASSERT_NE(version, std::string::npos);
    EXPECT_LT(version, text.find("\tMovie Count: "));
    int major = 0;
    // Reads the digits up to the first dot, so 61.7 would give 61. Without a match major stays 0
    // and the next check fails.
    sscanf(text.c_str() + version, "\tMovie Framework Version: %d.", &major);
    EXPECT_GT(major, 0);
}
