// Global named locks within one process and between processes: the other processes are the
// stand-alone runner running lua/lock_child.lua.
#include "script/util/GlobalLock.h"
#include "script/util/Spawn.h"

#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A lock name no other test run uses.
std::string UniqueName(const char* what) {
    static int counter = 0;
    return std::string("plx-test-") + what + "-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Runs lock_child.lua in another process on the named lock: 0 got it, 1 held elsewhere, 2 got it
// abandoned.
int Child(const std::string& name, const char* mode) {
    int code = -1;
    SpawnOptions options;
    options.wait = true;
    options.exitCode = &code;
    SpawnProcess({ProgramPath("orvelLua"), PLX_UTIL_LUA_DIR "lock_child.lua", "name=" + name,
                  std::string("mode=") + mode},
                 options);
    return code;
}

TEST(GlobalLock, CountsObtainsOfItsOwnerThread) {
    std::string name = UniqueName("count");
    EXPECT_EQ(ObtainGlobalLock(name.c_str(), 0), GlobalLockResult::Acquired);
    EXPECT_EQ(ObtainGlobalLock(name.c_str(), 0), GlobalLockResult::Acquired);
    EXPECT_TRUE(GlobalLockExists(name.c_str()));
    // Another thread neither gets nor releases it.
    std::thread other([&] {
        EXPECT_EQ(ObtainGlobalLock(name.c_str(), 50), GlobalLockResult::TimedOut);
        EXPECT_FALSE(ReleaseGlobalLock(name.c_str()));
    });
    other.join();
    EXPECT_TRUE(ReleaseGlobalLock(name.c_str()));
    EXPECT_TRUE(ReleaseGlobalLock(name.c_str()));
    EXPECT_FALSE(ReleaseGlobalLock(name.c_str()));

    std::string never = UniqueName("never");
    EXPECT_FALSE(ReleaseGlobalLock(never.c_str()));
    EXPECT_FALSE(GlobalLockExists(never.c_str())); // a release does not make one
    EXPECT_EQ(ObtainGlobalLock(nullptr, 0), GlobalLockResult::Failed);
    EXPECT_FALSE(ReleaseGlobalLock(nullptr));
}

// A process that ends as the last user of a lock removes it, whether it released the lock or not.
TEST(GlobalLock, LastUserRemovesTheLockAtExit) {
    for (const char* mode : {"release", "keep"}) {
        std::string name = UniqueName(mode);
        EXPECT_EQ(Child(name, mode), 0) << mode;
        EXPECT_FALSE(GlobalLockExists(name.c_str())) << mode;
    }
}

// While this process has a lock open, processes that come and go share it and leave it in place.
TEST(GlobalLock, StaysSharedWhileAnotherProcessUsesIt) {
    std::string name = UniqueName("shared");
    ASSERT_EQ(ObtainGlobalLock(name.c_str(), 0), GlobalLockResult::Acquired);
    EXPECT_EQ(Child(name, "release"), 1); // held here
    EXPECT_TRUE(ReleaseGlobalLock(name.c_str()));
    EXPECT_EQ(Child(name, "release"), 0);
    EXPECT_TRUE(GlobalLockExists(name.c_str()));
    // A process that ends holding it hands it over as abandoned; after that it is a plain lock.
    EXPECT_EQ(Child(name, "keep"), 0);
    EXPECT_TRUE(GlobalLockExists(name.c_str()));
    EXPECT_EQ(ObtainGlobalLock(name.c_str(), 1000), GlobalLockResult::Abandoned);
    EXPECT_TRUE(ReleaseGlobalLock(name.c_str()));
    EXPECT_EQ(Child(name, "keep"), 0);
    EXPECT_EQ(Child(name, "release"), 2);
    EXPECT_EQ(ObtainGlobalLock(name.c_str(), 0), GlobalLockResult::Acquired);
    EXPECT_TRUE(ReleaseGlobalLock(name.c_str()));
}

// Processes that come and go at different times, so that the lock is removed by its last user
// and made again while others start: every addition under the lock survives.
TEST(GlobalLock, ExcludesProcessesWhileItIsRemovedAndMadeAgain) {
    std::string name = UniqueName("count");
    TempFolder folder;
    std::string file = folder / "count";
    const int processes = 16, each = 5;
    std::vector<int> pids;
    for (int i = 0; i < processes; ++i) {
        pids.push_back(SpawnProcess({ProgramPath("orvelLua"), PLX_UTIL_LUA_DIR "lock_count.lua",
                                     "name=" + name, "file=" + file, "times=" + std::to_string(each)}));
        std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 * 15));
    }
    for (int pid : pids) {
        int code = -1;
        ASSERT_GT(pid, 0);
        WaitProcess(pid, true, &code);
        EXPECT_EQ(code, 0);
    }
    std::string count;
    std::ifstream(file) >> count;
    EXPECT_EQ(count, std::to_string(processes * each));
    EXPECT_FALSE(GlobalLockExists(name.c_str()));
}

} // namespace
