// Snapshots of the calling process, dumps of another process (traced and refused), the
// environment that Init reads, and damaged dumps through the reader.
#include "script/core/ScriptLifecycle.h"
#include "script/crash/DumpFormat.h"
#include "script/crash/DumpReader.h"
#include "script/crash/DumpTracer.h"
#include "script/crash/ExceptionHandler.h"
#include "script/crash/tests/CrashChild.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/ScopedEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

// Uses EXPECT because ASSERT needs a function that returns void. A failed read is therefore
// recorded with its path and error, and the caller goes on with whatever part of the dump was
// filled in.
DumpInfo ReadOrFail(const std::string& path) {
    DumpInfo dump;
    std::string error;
    EXPECT_TRUE(ReadDumpFile(path, &dump, &error)) << path << ": " << error;
    return dump;
}

// True when one of the dump's data segments lies in a mapping whose path holds name.
bool HasSegmentOf(const DumpInfo& dump, const char* name) {
    std::istringstream maps(dump.maps);
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(name) == std::string::npos) continue;
        // A maps line starts with the range in hexadecimal, and stoull stops at the first
        // character that is no hex digit. For "7f00-7f10 r--p" the text before the dash gives
        // 0x7f00, and the text after it gives 0x7f10, ending at the space.
        const uint64_t start = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
        const uint64_t end = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
        // The range is half open and just the first address of a segment is tested, so a segment
        // that begins below the mapping and reaches into it does not count.
        for (const DumpMemoryRange& range : dump.dataSegments)
            if (range.address >= start && range.address < end) return true;
    }
    return false;
}

// noinline keeps the body from being merged into the test, so the name can appear in the thread's
// symbols, where the snapshot test searches for it.
extern "C" __attribute__((noinline)) bool DumpProcessTestSnapshot(const char* dump, const char* log) {
    return KsExceptionHandler::DumpProcess(0, dump, log);
}

TEST(DumpProcess, SnapshotOfTheCallingProcess) {
    // DumpProcess returns false and writes nothing while the unwinder is unloaded, so the cases
    // that call it directly load it first.
    ASSERT_TRUE(KsExceptionHandler::LoadDLL());
    TempFolder folder;
    const std::string dumpPath = folder / "snap.dmp";
    ASSERT_TRUE(DumpProcessTestSnapshot(dumpPath.c_str(), (folder / "snap.log").c_str()));
    const DumpInfo dump = ReadOrFail(dumpPath);
    EXPECT_TRUE(dump.complete);
    EXPECT_FALSE(dump.hasSignal);
    EXPECT_EQ(dump.pid, uint32_t(getpid()));
    EXPECT_EQ(ReadText(folder / "snap.log"), ""); // no info callback without Init
    bool self = false;
    // The process may have other threads, so the calling one is found by its kernel thread id. The
    // flag checked after the loop makes the test fail if that thread is missing from the dump,
    // since the checks inside would then never run.
    for (const DumpThreadInfo& thread : dump.threads)
        if (thread.tid == uint32_t(gettid())) {
            self = true;
            EXPECT_TRUE(thread.flags & DumpFormat::kHasRegisters);
            EXPECT_NE(thread.symbols.find("DumpProcessTestSnapshot"), std::string::npos) << thread.symbols;
        }
    EXPECT_TRUE(self);

    // Null paths: the current names, rotated past the file just written.
    ASSERT_TRUE(KsExceptionHandler::DumpProcess(0, nullptr, nullptr));
    // The explicit path given above has become the current name, so null continues from it:
    // snap.dmp exists, and the number goes in front of the extension.
    EXPECT_EQ(std::string(KsExceptionHandler::CurrentDumpPath()), folder / "snap0.dmp");
    EXPECT_TRUE(ReadOrFail(folder / "snap0.dmp").complete);
}

TEST(DumpProcess, WithoutTheUnwinderNothingIsWritten) {
    TempFolder folder;
    KsExceptionHandler::UnLoadDLL();
    EXPECT_FALSE(KsExceptionHandler::DumpProcess(0, (folder / "a.dmp").c_str(), (folder / "a.log").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder / "a.dmp"));
    // The unwinder's state belongs to the process and outlives this test, so it is loaded again
    // for the cases that run later.
    EXPECT_TRUE(KsExceptionHandler::LoadDLL());
}

TEST(DumpProcess, AnotherProcessWithThreeThreadsRunsOn) {
    ASSERT_TRUE(KsExceptionHandler::LoadDLL());
    CrashChild child;
    ASSERT_TRUE(child.Start({"sleep"}));
    // The dump waits for this line, so that the helper is up with its three threads before they
    // are counted.
    ASSERT_EQ(child.ReadLine(), "ready");
    TempFolder folder;
    ASSERT_TRUE(KsExceptionHandler::DumpProcess(child.Pid(), (folder / "other.dmp").c_str(),
                                                (folder / "other.log").c_str()));
    const DumpInfo dump = ReadOrFail(folder / "other.dmp");
    EXPECT_EQ(dump.pid, uint32_t(child.Pid()));
    EXPECT_EQ(dump.programPath, child.HelperPath());
    EXPECT_EQ(dump.processor, "x64");
    ASSERT_EQ(dump.threads.size(), 3u);
    for (const DumpThreadInfo& thread : dump.threads) {
        EXPECT_TRUE(thread.flags & DumpFormat::kHasRegisters);
        // The frames of another process are marked as scanned, not unwound. The list still begins
        // with the instruction pointer, as the last check of the loop shows.
        EXPECT_TRUE(thread.flags & DumpFormat::kScannedNotUnwound);
        EXPECT_EQ(thread.registerLayout, uint32_t(DumpFormat::kUserRegs));
        EXPECT_FALSE(thread.stack.empty());
        ASSERT_FALSE(thread.frames.empty());
        EXPECT_EQ(thread.frames[0], thread.ip);
    }
    EXPECT_TRUE(HasSegmentOf(dump, "orvelCrashHelper"));
    // Detached: it still answers.
    child.Send("ping");
    EXPECT_EQ(child.ReadLine(), "alive");
}

// Stands in for the step that takes hold of a thread. It returns the error number itself, and the
// text for EPERM, "Operation not permitted", is what the test then looks for in each thread's
// note.
int DumpProcessTestRefuse(pid_t) {
    return EPERM;
}

TEST(DumpProcess, ARefusedTraceStillWritesTheThreadList) {
    ASSERT_TRUE(KsExceptionHandler::LoadDLL());
    CrashChild child;
    ASSERT_TRUE(child.Start({"sleep"}));
    ASSERT_EQ(child.ReadLine(), "ready");
    TempFolder folder;
    const DumpSeizeFunction previous = SetDumpSeizeFunction(&DumpProcessTestRefuse);
    const bool written = KsExceptionHandler::DumpProcess(child.Pid(), (folder / "refused.dmp").c_str(),
                                                         (folder / "refused.log").c_str());
    // Put back before the first ASSERT that follows: a failed ASSERT leaves the test at once, and
    // the refusing function would stay in place for later cases of the process.
    SetDumpSeizeFunction(previous);
    ASSERT_TRUE(written);
    const DumpInfo dump = ReadOrFail(folder / "refused.dmp");
    EXPECT_TRUE(dump.complete);
    // The mappings and the thread list survive a refused trace, while registers and data segments
    // are missing.
    EXPECT_FALSE(dump.maps.empty());
    EXPECT_EQ(dump.userStreams.size(), 3u);
    EXPECT_TRUE(dump.dataSegments.empty());
    ASSERT_EQ(dump.threads.size(), 3u);
    for (const DumpThreadInfo& thread : dump.threads) {
        // Compares the whole value, so a thread that also carried a register or scan flag would
        // fail.
        EXPECT_EQ(thread.flags, uint32_t(DumpFormat::kNoRegisters));
        EXPECT_TRUE(thread.registers.empty());
        // Sleeping, or still on its way there on a busy machine.
        ASSERT_NE(std::string("RSD").find(char(thread.state)), std::string::npos) << thread.state;
        // rfind with position 0 can match at the very start alone, which makes it a prefix test. A
        // sleeping thread's note must begin with "state S, wchan ".
        EXPECT_EQ(thread.note.rfind(std::string("state ") + char(thread.state) + ", wchan ", 0), 0u)
            << thread.note;
        EXPECT_NE(thread.note.find("Operation not permitted"), std::string::npos) << thread.note;
    }
    child.Send("ping");
    EXPECT_EQ(child.ReadLine(), "alive");
}

void DumpProcessTestInfo(int file, const CrashContext* context) {
    const char text[] = "snapshot info\r\n";
    // The size leaves out the terminating zero, so the log gets exactly the 15 bytes compared
    // later. The empty branch merely uses write's result and the context, which keeps warnings
    // about unused values away.
    if (write(file, text, sizeof text - 1) < 0 || context) {
    }
}

TEST(ExceptionHandlerInit, EnvironmentDecidesInstallationAndDumpType) {
    TempFolder folder;
    // Points the state folder into the temporary one, so the crash folder that Init makes lands
    // there and goes nowhere near the user's own.
    ScopedEnv state("XDG_STATE_HOME", (folder / "state").c_str());
    {
        ScopedEnv off("ORVEL_EXCEPTION_HANDLER", "FALSE");
        EXPECT_FALSE(KsExceptionHandler::Init(&DumpProcessTestInfo, nullptr, "t", false));
        EXPECT_FALSE(KsExceptionHandler::g_ExceptionHandlerActive.load());
        // The last argument overrides the variable: with the same FALSE in the environment, Init
        // now installs the handler.
        EXPECT_TRUE(KsExceptionHandler::Init(&DumpProcessTestInfo, nullptr, "t", true));
        EXPECT_TRUE(KsExceptionHandler::g_ExceptionHandlerActive.load());
        KsExceptionHandler::CleanUp();
        EXPECT_FALSE(KsExceptionHandler::g_ExceptionHandlerActive.load());
    }
    // Each row holds the variable's text, the type expected in the dump and whether libc's
    // segments are in it. "2" comes out as 3, and the other numbers as given. The unset variable
    // and an explicit "81" give the same type, yet just the explicit one brings in libc.
    struct {
        const char* flags;
        uint32_t type;
        bool everyModule;
    } cases[] = {{nullptr, 81, false}, {"2", 3, false}, {"1", 1, true}, {"81", 81, true}};
    for (const auto& c : cases) {
        ScopedEnv flags("ORVEL_EXCEPTION_FLAGS", c.flags);
        ASSERT_TRUE(KsExceptionHandler::Init(&DumpProcessTestInfo, nullptr, "t", false));
        // A second Init changes nothing.
        EXPECT_TRUE(KsExceptionHandler::Init(nullptr, nullptr, "other", false));
        const std::string crashFolder = folder / "state/script_crash_tests/crash/";
        struct stat info {};
        ASSERT_EQ(lstat(crashFolder.c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions: the folder is open to its
        // owner and nobody else.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        const std::string dumpPath = KsExceptionHandler::CurrentDumpPath();
        ASSERT_EQ(dumpPath.rfind(crashFolder + "orvel-", 0), 0u) << dumpPath;
        // Six characters for "orvel-", sixteen that follow, and four for the extension.
        EXPECT_EQ(dumpPath.size(), crashFolder.size() + 6 + 16 + 4);
        ASSERT_TRUE(KsExceptionHandler::DumpProcess(0, nullptr, nullptr));
        // The path is asked for again after the dump, because a call with null paths may move on
        // to a new name.
        const DumpInfo dump = ReadOrFail(KsExceptionHandler::CurrentDumpPath());
        EXPECT_EQ(dump.dumpType, c.type) << (c.flags ? c.flags : "unset");
        EXPECT_EQ(HasSegmentOf(dump, "libc.so"), c.everyModule);
        EXPECT_TRUE(HasSegmentOf(dump, "liborvelScript"));
        // Also proves that the second Init was ignored: it passed a null callback, yet the first
        // one still wrote its text.
        EXPECT_EQ(ReadText(KsExceptionHandler::CurrentLogPath()), "snapshot info\r\n");
        // Init changes nothing while the handler is active, so without this the next row's flags
        // would not be read.
        KsExceptionHandler::CleanUp();
    }
}

TEST(ExceptionHandlerInit, ACrashFolderThatIsALinkIsRefused) {
    TempFolder folder;
    ScopedEnv state("XDG_STATE_HOME", (folder / "state").c_str());
    folder.MakeFolder("elsewhere");
    folder.MakeFolder("state/script_crash_tests");
    std::filesystem::create_directory_symlink(folder / "elsewhere",
                                              folder / "state/script_crash_tests/crash");
    // Init still succeeds when the crash folder is refused. The empty dump path is the sign that
    // no folder is in use.
    ASSERT_TRUE(KsExceptionHandler::Init(nullptr, nullptr, "t", false));
    EXPECT_STREQ(KsExceptionHandler::CurrentDumpPath(), "");
    KsExceptionHandler::CleanUp();
}

// The dump with the bytes of each data section cut to their first 64: a snapshot always holds our
// library's writable segments, megabytes in the sanitizer build, which would make each mutant a
// copy of them and leave the sections around them a small share of the offsets. Every section
// kind stays.
MutationBytes SmallDump(const std::string& dump) {
    // The file header takes 12 bytes. A section header takes 16, with the type in its first four
    // bytes and the length in its last eight.
    constexpr size_t kHeader = 12, kSection = 16, kKept = 8 + 64; // a data section: address, bytes
    MutationBytes small(dump.begin(), dump.begin() + std::min(dump.size(), kHeader));
    for (size_t at = kHeader; at + kSection <= dump.size();) {
        uint32_t type = 0;
        uint64_t length = 0;
        // Copied with memcpy because the fields need not be aligned: the first section starts at
        // 12, which puts its 8-byte length at offset 20.
        std::memcpy(&type, dump.data() + at, 4);
        std::memcpy(&length, dump.data() + at + 8, 8);
        // Cuts a length that runs past the end to the bytes that are left. The loop condition
        // ensures that the subtraction cannot wrap below zero.
        length = std::min<uint64_t>(length, dump.size() - at - kSection);
        // A data section of 4096 bytes keeps 72, one of 10 keeps all 10, and other types stay
        // whole.
        const uint64_t kept = type == DumpFormat::kDataSegment ? std::min<uint64_t>(length, kKept) : length;
        const size_t start = small.size();
        small.insert(small.end(), dump.begin() + at, dump.begin() + at + kSection + kept);
        // The copied header must state the shortened length, or the reader would look for the next
        // section in the wrong place. The step through the source below still uses the full
        // length.
        std::memcpy(small.data() + start + 8, &kept, 8);
        at += kSection + length;
    }
    return small;
}

TEST(DumpReader, MutatedDumps) {
    ASSERT_TRUE(KsExceptionHandler::LoadDLL());
    TempFolder folder;
    ASSERT_TRUE(KsExceptionHandler::DumpProcess(0, (folder / "m.dmp").c_str(), (folder / "m.log").c_str()));
    const MutationBytes original = SmallDump(ReadText(folder / "m.dmp"));
    {
        // The unchanged dump must parse and hold segments and threads. Otherwise mutants could
        // fail at the start and the loop would reach little of the reader.
        DumpInfo dump;
        std::string error;
        ASSERT_TRUE(ReadDump(original.data(), original.size(), &dump, &error)) << error;
        ASSERT_FALSE(dump.dataSegments.empty());
        ASSERT_FALSE(dump.threads.empty());
        ASSERT_LT(original.size(), size_t(1) << 20);
    }
    MutationLoopOptions options;
    options.name = "crash dump";
    options.count = 2000;
    RunMutationLoop(options, {original}, [](const MutationBytes& mutant) {
        DumpInfo dump;
        std::string error;
        if (ReadDump(mutant.data(), mutant.size(), &dump, &error)) {
            // What the reader hands out comes from the input, so these parts together cannot be
            // larger than the mutant. Frames count 8 bytes each, the size of an address. A damaged
            // length that made the reader produce more than it was given shows up here.
            size_t bytes = dump.maps.size();
            for (const DumpThreadInfo& thread : dump.threads)
                bytes += thread.stack.size() + thread.frames.size() * 8 + thread.name.size();
            EXPECT_LE(bytes, mutant.size());
        } else {
            // A refused dump must say why.
            EXPECT_FALSE(error.empty());
        }
    });
}

} // namespace
