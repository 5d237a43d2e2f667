// Farm submission against the stand-in submission program in a temporary farm folder: the order,
// the arguments, the ranges that decide and the console lines.
#include "farm/link/FarmSubmit.h"
#include "graph/LoaderText.h"

#include "farm/tests/CompTestSupport.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "script/util/NativePath.h"
#include "settings/base/FarmConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <string>
#include <chrono>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kCompTime = 1700000000;

using Records = std::vector<std::vector<std::string>>;

class FarmSubmitTest : public ::testing::Test {
public:
    void SetUp() override {
        const std::string program = farm / "Farm_Submit";
        std::filesystem::copy_file(FAKE_FARM_SUBMIT, program);
        SetFarmFolder((InternalPath(farm.Path().c_str()) + "\\").c_str());
        log = comps / "submitted.txt";
        setenv("FAKE_FARM_SUBMIT_LOG", log.c_str(), 1);
    }
    void TearDown() override {
        ResetFarmConfig();
        unsetenv("FAKE_FARM_SUBMIT_LOG");
    }
    // A comp at kCompTime rendering frames r1..r2 into <name>\out_.tif (and b_.tif for a second
    // Saver).
    std::string Comp(const std::string& name, int r1, int r2, bool twoSavers = false) {
        std::string quoted;
        for (char c : name)
            quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
        std::string tools = CompSaverTool("Saver1", "Comp:\\\\" + quoted + "\\\\out_.tif");
        if (twoSavers) tools += CompSaverTool("Saver2", "Comp:\\\\" + quoted + "\\\\b_.tif");
        const std::string path =
            comps.Write(name + ".comp", "Composition {\n\tRenderRange = { " + std::to_string(r1) + ", " +
                                            std::to_string(r2) + ", },\n\tTools = {\n" + tools + "\t},\n}\n");
        SetCompFileTime(path, kCompTime);
        return path;
    }
    void Output(const std::string& comp, const std::string& prefix, int from, int to, int64_t time) {
        for (int f = from; f <= to; ++f) {
            const std::string path = comps.Write(comp + "/" + prefix + std::to_string(f) + ".tif");
            SetCompFileTime(path, time);
        }
    }
    CompSubmitRef Ref(const std::string& file, int32_t output = 0, bool useCompRange = false) {
        CompSubmitRef ref;
        ref.file = file;
        ref.hasSavers = true;
        ref.output = output;
        ref.useCompRange = useCompRange;
        return ref;
    }
    Records Submitted() const {
        Records records(1);
        std::istringstream in(ReadText(log));
        for (std::string line; std::getline(in, line);) {
            if (line == "\x1e")
                records.emplace_back();
            else
                records.back().push_back(line);
        }
        records.pop_back();
        return records;
    }
    // Runs the submission and returns the console.
    std::string Run(std::vector<CompSubmitRef>& refs, const CompSubmitClip& clip, bool* mark = nullptr) {
        testing::internal::CaptureStdout();
        const bool result = SubmitCompRefs(refs, clip);
        if (mark) *mark = result;
        return testing::internal::GetCapturedStdout();
    }

    TempFolder farm, comps;
    std::string log;
};

TEST_F(FarmSubmitTest, ThreeCompsGoLastToFirst) {
    std::vector<CompSubmitRef> refs{Ref(Comp("a", 0, 99)), Ref(Comp("b", 0, 99)), Ref(Comp("c", 5, 99))};
    const CompSubmitClip clip{10, 20, 3, 4, 1}; // frames media in + range in .. + 9
    bool mark = false;
    testing::internal::CaptureStdout();
    bool sent = false;
    mark = SubmitCompRefs(refs, clip, &sent);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(mark);
    EXPECT_TRUE(sent);
    const Records expected{
        {refs[2].file, "/S=8", "/E=17", "/MODE=STALL", "/CUSTOM=C4V1"},
        {refs[1].file, "/S=3", "/E=12", "/MODE=STALL", "/CUSTOM=C4V1"},
        {refs[0].file, "/S=3", "/E=12", "/CUSTOM=C4V1"},
    };
    EXPECT_EQ(Submitted(), expected);
    EXPECT_NE(console.find("Submit comp '" + refs[2].file + "'\n"), std::string::npos);
}

TEST_F(FarmSubmitTest, WhatDecidesTheRange) {
    // Its own range: no frame range is passed.
    std::vector<CompSubmitRef> own{Ref(Comp("own", 2, 7), 0, true)};
    Run(own, {0, 100, 0, 1, 0});
    // Only the Saver at the output index decides: Saver2's frames are all there.
    const std::string two = Comp("two", 0, 9, true);
    Output("two", "b_", 0, 9, kCompTime + 10);
    std::vector<CompSubmitRef> second{Ref(two, 1)};
    bool mark = true;
    const std::string rendered = Run(second, {0, 10, 0, 2, 0}, &mark);
    EXPECT_FALSE(mark);
    EXPECT_NE(rendered.find("Comp already rendered !\n"), std::string::npos);
    // Only frame 0 missing: S = E = 0, and the 0-0 warning.
    const std::string zero = Comp("zero", 0, 9);
    Output("zero", "out_", 1, 9, kCompTime + 10);
    std::vector<CompSubmitRef> onlyZero{Ref(zero)};
    const std::string warned = Run(onlyZero, {0, 10, 0, 3, 0});
    EXPECT_NE(warned.find("WARNING: comp '" + zero + "' has a 0-0 length"), std::string::npos);
    // An output older than its comp is rendered again.
    const std::string old = Comp("old", 0, 4);
    Output("old", "out_", 0, 4, kCompTime - 10);
    std::vector<CompSubmitRef> stale{Ref(old)};
    Run(stale, {0, 5, 0, 4, 0});
    // An output index past the Savers selects the first.
    std::vector<CompSubmitRef> past{Ref(two, 9)};
    Run(past, {0, 10, 0, 5, 0});
    const Records expected{
        {own[0].file, "/CUSTOM=C1V0"},
        {zero, "/S=0", "/E=0", "/CUSTOM=C3V0"},
        {old, "/S=0", "/E=4", "/CUSTOM=C4V0"},
        {two, "/S=0", "/E=9", "/CUSTOM=C5V0"},
    };
    EXPECT_EQ(Submitted(), expected);
}

TEST_F(FarmSubmitTest, ALaterCompsOutputsMustBeOlder) {
    // The last comp's outputs were written at +100; the first comp's at +50, newer than their own
    // comp but older than what they feed: the first is sent again.
    const std::string first = Comp("first", 0, 4), last = Comp("last", 0, 4);
    Output("first", "out_", 0, 4, kCompTime + 50);
    Output("last", "out_", 0, 4, kCompTime + 100);
    std::vector<CompSubmitRef> refs{Ref(first), Ref(last)};
    bool mark = false;
    const std::string console = Run(refs, {0, 5, 0, 0, 0}, &mark);
    EXPECT_TRUE(mark);
    EXPECT_NE(console.find("Comp already rendered !\n"), std::string::npos);
    EXPECT_EQ(Submitted(), (Records{{first, "/S=0", "/E=4", "/CUSTOM=C0V0"}}));
    // All there and newer: nothing is sent.
    Output("first", "out_", 0, 4, kCompTime + 150);
    std::filesystem::remove(log);
    bool sent = true;
    EXPECT_FALSE(SubmitCompRefs(refs, {0, 5, 0, 0, 0}, &sent));
    EXPECT_FALSE(sent);
    EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(FarmSubmitTest, OddPathsAndFailingPrograms) {
    // A blank and a quote reach the program as one argument; an exit status of 3 changes nothing.
    const std::string odd = Comp("sh ot\"1", 0, 1);
    setenv("FAKE_FARM_SUBMIT_EXIT", "3", 1);
    setenv("FAKE_FARM_SUBMIT_SLEEP_MS", "200", 1);
    std::vector<CompSubmitRef> refs{Ref(odd), Ref(Comp("b", 0, 1))};
    Run(refs, {0, 2, 0, 0, 0});
    unsetenv("FAKE_FARM_SUBMIT_EXIT");
    unsetenv("FAKE_FARM_SUBMIT_SLEEP_MS");
    // Waited for: both records are there when the call returns.
    EXPECT_EQ(Submitted(), (Records{{refs[1].file, "/S=0", "/E=1", "/MODE=STALL", "/CUSTOM=C0V0"},
                                    {odd, "/S=0", "/E=1", "/CUSTOM=C0V0"}}));
    // Without the program each reference still gets its turn.
    std::filesystem::remove(farm / "Farm_Submit");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    SubmitCompRefs(refs, {0, 2, 0, 0, 0});
    const std::string console =
        testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("Submit comp '" + refs[1].file), std::string::npos);
    EXPECT_NE(console.find("Submit comp '" + odd), std::string::npos);
    EXPECT_NE(console.find("Farm_Submit"), std::string::npos) << console;
}

// Comps whose ranges lie at the top of the frame numbers, each checked and submitted in a child
// process of its own, whose peak memory the kernel reports when it ends: a few frames cost a few
// bytes, and a range ending at the largest frame number ends.
TEST_F(FarmSubmitTest, RangesAtTheTopOfTheFrameNumbersStayInBoundedMemory) {
    struct Case {
        const char* what;
        int32_t r1, r2;
        bool useCompRange;
        CompSubmitClip clip;
        Records submitted;
    };
    const std::string top = Comp("top", 2147483600, 2147483647);
    const std::string high = Comp("high", 2000000000, 2000000005);
    const Case cases[] = {
        {"the comp's own range, up to the largest frame",
         2147483600,
         2147483647,
         true,
         {0, 5, 0, 1, 0},
         Records{{top, "/CUSTOM=C1V0"}}},
        {"a clip's frames near the largest",
         2147483600,
         2147483647,
         false,
         {0, 48, 0, 2, 0},
         Records{{top, "/S=2147483600", "/E=2147483647", "/CUSTOM=C2V0"}}},
        {"six frames at two thousand million",
         2000000000,
         2000000005,
         true,
         {0, 6, 0, 3, 0},
         Records{{high, "/CUSTOM=C3V0"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(log);
        const std::string& comp = c.r1 == 2000000000 ? high : top;
        std::fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::vector<CompSubmitRef> refs{Ref(comp, 0, c.useCompRange)};
            const bool mark = SubmitCompRefs(refs, c.clip);
            // The search alone, as a caller asks it for the comp's own range.
            std::vector<FrameFlags> flags;
            DateTime newest;
            const bool found =
                FindCompMissingFrames(comp.c_str(), c.r1, c.r2, flags, newest, nullptr, 0, nullptr) &&
                flags.size() == 1 && flags[0].Get(c.r1) == 0 && flags[0].Get(c.r2) == 0 &&
                flags[0].Length() <= size_t(c.r2 - c.r1) + 11;
            std::fflush(stdout);
            _exit(mark && found ? 0 : 3);
        }
        // Waited for with a generous ceiling: a loop that wraps around never ends.
        int status = 0;
        rusage usage{};
        pid_t ended = 0;
        WaitFor([&] { return (ended = wait4(child, &status, WNOHANG, &usage)) != 0; },
                std::chrono::seconds(120));
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the child checking the comp never ended";
        }
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_LT(usage.ru_maxrss, 100 * 1024) << "peak resident set in KiB";
        EXPECT_EQ(Submitted(), c.submitted);
    }
}

TEST_F(FarmSubmitTest, ReferencesWithoutSaversOrRangesAreSkipped) {
    CompSubmitRef noSavers = Ref(Comp("n", 0, 3));
    noSavers.hasSavers = false;
    CompSubmitRef noFile = Ref((comps / "missing.comp"));
    std::vector<CompSubmitRef> refs{noSavers, noFile};
    const std::string console = Run(refs, {0, 4, 0, 0, 0});
    EXPECT_FALSE(std::filesystem::exists(log));
    EXPECT_NE(console.find("Comp already rendered !\n"), std::string::npos);
}

} // namespace

namespace {

TEST(LoaderText, NothingIsWrittenWithoutAClipOrVersion) {
    std::string text = "kept as it is";
    EXPECT_FALSE(WriteLoaderText(text, nullptr, -1, 0));
    EXPECT_FALSE(WriteLoaderText(text, nullptr, 0, -1));
    EXPECT_FALSE(WriteLoaderText(text, nullptr, 2, 1));
    EXPECT_EQ(text, "kept as it is");
}

} // namespace
