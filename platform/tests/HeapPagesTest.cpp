#include "platform/HeapPages.h"

#include "script/testing/Sanitizers.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/TempFolder.h"
#include "script/util/Spawn.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>

namespace {

// The probe's lines as name -> value.
std::map<std::string, std::string> RunProbe(const std::string& output, int* pid) {
    int code = -1;
    *pid = SpawnProcess({PLX_HEAP_PAGES_PROBE, output});
    EXPECT_GT(*pid, 0);
    EXPECT_EQ(WaitProcess(*pid, true, &code), ProcessState::Ended);
    EXPECT_EQ(code, 0);
    std::map<std::string, std::string> lines;
    std::ifstream file(output);
    for (std::string line; std::getline(file, line);) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) lines[line.substr(0, space)] = line.substr(space + 1);
    }
    return lines;
}

} // namespace

TEST(HeapPages, ThpSettingsThatAllowAHeapToAskForHugePages) {
    TempFolder folder;
    const struct {
        const char* setting;
        bool allowed;
    } cases[] = {
        {"[always] madvise never", true},
        {"always [madvise] never", true},
        {"always madvise [never]", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const std::string path = folder.Path() + "/enabled";
        std::ofstream(path) << c.setting << "\n";
        EXPECT_EQ(HugeHeapPagesAllowed(path.c_str()), c.allowed) << c.setting;
    }
    EXPECT_FALSE(HugeHeapPagesAllowed((folder.Path() + "/missing").c_str()));
}

// The program starts again in the same process with the heap tunable set, and its environment is
// the caller's again afterwards; a caller's own choice of the tunable is kept, with no new start.
TEST(HeapPages, TheNewStartHasHugeHeapPagesAndTheCallersEnvironment) {
    TempFolder folder;
    // Under the address sanitizer the probe's heap is the sanitizer's, which glibc's tunable does
    // not reach: no new start then.
    const bool allowed = HugeHeapPagesAllowed() && !UnderAddressSanitizer();
    const struct {
        const char* caller; // GLIBC_TUNABLES of the caller; null: none
        bool again;         // started again when the kernel allows huge pages
    } cases[] = {
        {nullptr, true},
        {"glibc.malloc.tcache_count=7", true},
        {"glibc.malloc.hugetlb=0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller ? c.caller : "(none)");
        ScopedEnv tunables("GLIBC_TUNABLES", c.caller);
        int pid = 0;
        auto lines = RunProbe(folder.Path() + "/probe.txt", &pid);
        EXPECT_EQ(lines["pid"], std::to_string(pid));
        EXPECT_EQ(lines["tunables"], c.caller ? c.caller : "(none)");
        EXPECT_EQ(lines["marker"], "gone");
        const bool again = allowed && c.again;
        EXPECT_EQ(lines["again"], again ? "yes" : "no");
        // 64 MiB of small blocks on a heap that asked for huge pages lie partly in them.
        if (again) {
            EXPECT_GT(std::stol(lines["huge"]), 0) << "no huge pages under the probe's heap";
        }
    }
}
