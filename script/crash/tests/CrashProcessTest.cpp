// Real crashes of the helper program: the dump, the log, the report program's arguments, the way
// the process ends and the rotation of the file names.
#include "script/crash/DumpFormat.h"
#include "script/crash/DumpReader.h"
#include "script/crash/tests/CrashChild.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Each test lets CrashChild run the helper program, waits until a signal has ended it and then
// inspects what is left in the crash folder. The small functions here list those files, split text
// and find the crashing thread in a dump that was read back. The report program writes its
// arguments to a file on its own time, so the tests poll for that file before they read it. The
// rotation tests also stop the helper between printing its paths and crashing, which is when they
// occupy the file names.
std::vector<std::string> CrashFiles(const std::string& folder, const char* extension) {
    std::vector<std::string> found;
    // With an error code the iterator does not throw for a folder that cannot be opened; the list
    // is then empty.
    std::error_code ignored;
    // The test for regular files matters to the rotation tests, whose blocking folders carry the
    // same extensions.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.is_regular_file() && entry.path().extension() == extension)
            found.push_back(entry.path().string());
    return found;
}

// Empty lines are kept, so an empty argument still counts and the later ones keep their index. A
// final newline adds no extra line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A link is not followed, and the mask includes the set-id and sticky bits. A failed call gives 0,
// which no expected mode equals.
unsigned Mode(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0u;
}

// The result points into the dump's own list, so it is valid while the dump lives and that list is
// unchanged. Null means no thread carries the flag.
const DumpThreadInfo* CrashingThread(const DumpInfo& dump) {
    for (const DumpThreadInfo& thread : dump.threads)
        if (thread.flags & DumpFormat::kCrashingThread) return &thread;
    return nullptr;
}

// The first member is both the helper's argument and the name of the test instance, so it has to
// be unique and usable as a test name.
struct CrashCase {
    const char* how;
    int signal;
    const char* function; // named in the crashing thread's frames
    bool inHelper;        // the crash address lies in the helper itself
};

class CrashProcessTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashProcessTest, WritesDumpAndLogAndStartsTheReport) {
    const CrashCase& crash = GetParam();
    CrashChild child;
    const int status = child.Run({crash.how});
    // The terminating signal can be read only after this check. A printed status can show an
    // ordinary exit instead: the helper returns 3 when Init fails and 5 when no crash took place.
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), crash.signal);

    const std::vector<std::string> dumps = CrashFiles(child.CrashFolder(), ".dmp");
    const std::vector<std::string> logs = CrashFiles(child.CrashFolder(), ".log");
    ASSERT_EQ(dumps.size(), 1u);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(Mode(child.CrashFolder()), 0700u);
    EXPECT_EQ(Mode(dumps[0]), 0600u);
    EXPECT_EQ(Mode(logs[0]), 0600u);
    // The helper's own callback writes this line, and it would print signal 0 without a context. A
    // match therefore shows that the callback ran and received the signal's details.
    EXPECT_NE(ReadText(logs[0]).find("crash helper info: signal " + std::to_string(crash.signal)),
              std::string::npos);

    DumpInfo dump;
    std::string error;
    ASSERT_TRUE(ReadDumpFile(dumps[0], &dump, &error)) << error;
    EXPECT_TRUE(dump.complete);
    EXPECT_EQ(dump.dumpType, 81u);
    EXPECT_EQ(dump.versionText, "helper-1.0");
    // Ties the test to an x86-64 machine, as does the fifth report argument below.
    EXPECT_EQ(dump.processor, "x64");
    ASSERT_TRUE(dump.hasSignal);
    EXPECT_EQ(dump.signal, crash.signal);
    const DumpThreadInfo* thread = CrashingThread(dump);
    ASSERT_NE(thread, nullptr);
    // The dump records the crashing thread twice, as a flag and as an id, and both must name the
    // same one.
    EXPECT_EQ(thread->tid, dump.crashingTid);
    EXPECT_TRUE(thread->flags & DumpFormat::kHasRegisters);
    EXPECT_FALSE(thread->stack.empty());
    EXPECT_NE(thread->symbols.find(crash.function), std::string::npos) << thread->symbols;
    // Both abort and throw end in SIGABRT; the terminate text tells them apart. It must hold the
    // exception's type and message after a throw and stay empty otherwise.
    if (std::string(crash.how) == "throw") {
        EXPECT_NE(dump.terminateText.find("std::runtime_error"), std::string::npos) << dump.terminateText;
        EXPECT_NE(dump.terminateText.find("the helper failed on purpose"), std::string::npos);
    } else {
        EXPECT_EQ(dump.terminateText, "");
    }
    if (std::string(crash.how) == "thread") {
        // The waiting registered thread answered the sampling signal.
        int unwound = 0;
        for (const DumpThreadInfo& other : dump.threads)
            if (&other != thread && (other.flags & DumpFormat::kUnwound)) ++unwound;
        EXPECT_GE(unwound, 1);
    }
    EXPECT_FALSE(dump.maps.empty());
    EXPECT_FALSE(dump.dataSegments.empty());
    // Default flags 0x50: memory around the stack's pointers (the deep recursion's stack holds none).
    if (std::string(crash.how) != "overflow") {
        EXPECT_FALSE(dump.memory.empty());
    }
    // The memory counters are expected as the second of three user streams, so a stream added
    // before them shifts the index used here.
    ASSERT_EQ(dump.userStreams.size(), 3u);
    EXPECT_EQ(dump.userStreams[1].first, DumpFormat::kMemoryCountersStream);
    EXPECT_EQ(dump.userStreams[1].second.size(), 72u);

    // The report is a process of its own and may write its file after the helper has ended.
    ASSERT_TRUE(WaitFor([&] { return ReadText(child.ReportArgsPath()) != "<missing>"; }));
    const std::vector<std::string> args = Lines(ReadText(child.ReportArgsPath()));
    // Stops the test before the fixed indexes below could run past the list.
    ASSERT_EQ(args.size(), 8u) << ReadText(child.ReportArgsPath());
    EXPECT_EQ(args[0], "-c");
    EXPECT_EQ(args[1], "orvelCrashHelper");
    EXPECT_EQ(args[2], dumps[0]);
    EXPECT_EQ(args[3], logs[0]);
    EXPECT_EQ(args[4], "x64");
    EXPECT_EQ(args[5], "helper-1.0");
    // A fault in the helper's own code must name the helper's path. For abort and throw the
    // address lies in a library whose path differs between systems, so a non-empty module is
    // enough.
    if (crash.inHelper) {
        EXPECT_EQ(args[6], child.HelperPath());
    }
    ASSERT_FALSE(args[6].empty());
    ASSERT_GT(args[7].size(), 2u);
    EXPECT_EQ(args[7].substr(0, 2), "0x");
    // The search starts after "0x" and accepts lowercase digits, so a text such as
    // 0x000055555555D000 would fail.
    EXPECT_EQ(args[7].find_first_not_of("0123456789abcdef", 2), std::string::npos) << args[7];
}

// The thread case names CrashHelperNullWrite because the thread's function calls it and the fault
// happens there.
INSTANTIATE_TEST_SUITE_P(Crashes, CrashProcessTest,
                         ::testing::Values(CrashCase{"null", SIGSEGV, "CrashHelperNullWrite", true},
                                           CrashCase{"abort", SIGABRT, "CrashHelperAbort", false},
                                           CrashCase{"throw", SIGABRT, "CrashHelperThrow", false},
                                           CrashCase{"overflow", SIGSEGV, "CrashHelperRecurse", true},
                                           CrashCase{"thread", SIGSEGV, "CrashHelperNullWrite", true}),
                         [](const auto& info) { return std::string(info.param.how); });

// Here the report program is absent; failing to start it must neither lose the dump nor change the
// signal.
TEST(CrashReportStart, WithoutTheReportProgramTheSignalStillEndsTheProcess) {
    CrashChild child(false);
    const int status = child.Run({"null"});
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_EQ(CrashFiles(child.CrashFolder(), ".dmp").size(), 1u);
}

TEST(CrashReportStart, AProgramInASubfolderStartsTheReportOfTheFolderAbove) {
    CrashChild child(true, "/VORezevo");
    const int status = child.Run({"abort"});
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(WaitFor([&] { return ReadText(child.ReportArgsPath()) != "<missing>"; }));
    // The count is enough here, since the contents are checked above.
    EXPECT_EQ(Lines(ReadText(child.ReportArgsPath())).size(), 8u);
}

// The names are blocked by folders, which O_EXCL refuses whoever runs the test.
struct RotationCase {
    // Counts from the start of the sequence: the plain name, then 0 to 4 before the extension. Six
    // blocked names leave none.
    int blockedDumps;
    int blockedLogs;
    const char* dumpSuffix; // of the dump written; null: none
    const char* logSuffix;  // of the log path given to the report
};

class CrashRotationTest : public ::testing::TestWithParam<RotationCase> {};

// For "x.dmp", attempt 0 gives "x.dmp", attempt 1 "x0.dmp" and attempt 5 "x4.dmp". The path must
// contain a dot, or substr throws.
std::string RotatedName(const std::string& path, int attempt) {
    if (attempt == 0) return path;
    const size_t dot = path.rfind('.');
    return path.substr(0, dot) + std::to_string(attempt - 1) + path.substr(dot);
}

TEST_P(CrashRotationTest, BlockedNamesMoveToTheNext) {
    const RotationCase& rotation = GetParam();
    CrashChild child;
    // With "wait" the helper has chosen its paths but not yet crashed, so the names can be
    // occupied in between. It prints the dump path first, then the log path.
    ASSERT_TRUE(child.Start({"null", "wait"}));
    const std::string dumpPath = child.ReadLine();
    const std::string logPath = child.ReadLine();
    ASSERT_FALSE(dumpPath.empty());
    // Creating a folder that already exists returns false, so this also shows that the helper had
    // not created the file yet.
    for (int i = 0; i < rotation.blockedDumps; ++i)
        ASSERT_TRUE(std::filesystem::create_directory(RotatedName(dumpPath, i)));
    for (int i = 0; i < rotation.blockedLogs; ++i)
        ASSERT_TRUE(std::filesystem::create_directory(RotatedName(logPath, i)));
    // Releases the helper from its read; the folders have to be in place by now.
    child.Send("go");
    const int status = child.Wait();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    const std::vector<std::string> dumps = CrashFiles(child.CrashFolder(), ".dmp");
    if (!rotation.dumpSuffix) {
        // No dump: no log, no report; the system's handling ended the process.
        EXPECT_TRUE(dumps.empty());
        EXPECT_TRUE(CrashFiles(child.CrashFolder(), ".log").empty());
        EXPECT_EQ(ReadText(child.ReportArgsPath()), "<missing>");
        return;
    }
    ASSERT_EQ(dumps.size(), 1u);
    // Cuts the four characters of ".dmp". The log shares this stem, but its number counts
    // separately.
    const std::string stem = dumpPath.substr(0, dumpPath.size() - 4);
    EXPECT_EQ(dumps[0], stem + rotation.dumpSuffix);
    ASSERT_TRUE(WaitFor([&] { return ReadText(child.ReportArgsPath()) != "<missing>"; }));
    const std::vector<std::string> args = Lines(ReadText(child.ReportArgsPath()));
    ASSERT_EQ(args.size(), 8u);
    EXPECT_EQ(args[2], stem + rotation.dumpSuffix);
    EXPECT_EQ(args[3], stem + rotation.logSuffix);
    // With all log names blocked no log exists, yet the report still receives the last name tried,
    // the one ending in 4.
    if (rotation.blockedLogs == 6) {
        EXPECT_TRUE(CrashFiles(child.CrashFolder(), ".log").empty());
    }
}

// With one dump name blocked the dump takes number 0 while the log keeps its plain name. With
// five, the plain name and 0 to 3 are taken, which leaves 4.
INSTANTIATE_TEST_SUITE_P(Names, CrashRotationTest,
                         ::testing::Values(RotationCase{1, 0, "0.dmp", ".log"},
                                           RotationCase{5, 0, "4.dmp", ".log"},
                                           RotationCase{6, 0, nullptr, nullptr},
                                           RotationCase{0, 6, ".dmp", "4.log"}));

} // namespace
