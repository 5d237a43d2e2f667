// Saves through a temporary renamed over the target, with real processes: a file-size limit set
// with prlimit, and savers killed at random points.
#include "script/util/SaveTarget.h"
#include "script/util/Spawn.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs the stand-alone runner on a script text with arguments; returns its exit status.
int RunLua(const TempFolder& temp, const std::string& code, std::vector<std::string> prefix,
           const std::vector<std::string>& args) {
    std::string script = temp / "script.lua";
    std::ofstream(script) << code;
    std::vector<std::string> argv = std::move(prefix);
    argv.push_back(ProgramPath("orvelLua"));
    argv.push_back(script);
    argv.insert(argv.end(), args.begin(), args.end());
    int status = -1;
    SpawnOptions options;
    options.wait = true;
    options.exitCode = &status;
    options.searchPath = true;
    SpawnProcess(argv, options);
    return status;
}

// Two values whose texts differ in length and content; "big" makes each text about 100 KB.
const char kValues[] = R"LUA(
local function value(tag, count)
    local t = { tag = tag }
    for i = 1, count do t[i] = tag .. i end
    return t
end
A = value("old", 9000)
B = value("new", 12000)
)LUA";

} // namespace

// A file-size limit makes writefile answer false and keeps the old file; the process lives on.
TEST(SaveTarget, WriteFileUnderAFileSizeLimitKeepsTheOldFile) {
    TempFolder temp;
    std::string path = temp.Write("data.txt", "old content");
    std::string code = std::string(kValues) + R"LUA(
local path = arg[1]
assert(orvel.writefile(path, B) == false, "a save beyond the limit reported success")
assert(orvel.writefile(path .. ".new", B) == false, "a new file beyond the limit reported success")
assert(orvel.writefile(path .. ".small", { 1, 2, 3 }) == true)
return 0
)LUA";
    EXPECT_EQ(RunLua(temp, code, {"prlimit", "--fsize=4096"}, {path}), 0);
    EXPECT_EQ(ReadText(path), "old content");
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"data.txt", "data.txt.small", "script.lua"}));
}

// Savers killed at random points of a writefile loop leave the old or the new text, never a
// mixture or a cut one. The points come from a fixed seed, so a failure can be repeated.
TEST(SaveTarget, KilledSavesLeaveTheOldOrTheNewFile) {
    TempFolder temp;
    std::string path = temp / "scene.txt";
    std::string texts = temp / "texts";
    std::string code = std::string(kValues) + R"LUA(
local path, mode = arg[1], arg[2]
if mode == "texts" then
    assert(orvel.writefile(path .. ".A", A) and orvel.writefile(path .. ".B", B))
    return 0
end
while true do
    orvel.writefile(path, B)
    orvel.writefile(path, A)
end
)LUA";
    ASSERT_EQ(RunLua(temp, code, {}, {path, "texts"}), 0);
    const std::string old = ReadText(path + ".A"), fresh = ReadText(path + ".B");
    ASSERT_GT(old.size(), 50000u);
    ASSERT_NE(old, fresh);
    std::ofstream(path) << old;

    std::mt19937 random(20260101);
    std::uniform_int_distribution<int> delay(20, 200); // milliseconds: start-up and a few saves
    std::string script = temp / "script.lua";
    int torn = 0;
    for (int kill = 0; kill < 40; ++kill) {
        int pid = SpawnProcess({ProgramPath("orvelLua"), script, path, "loop"});
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        KillProcess(pid);
        std::string now = ReadText(path);
        if (now != old && now != fresh) ++torn;
    }
    EXPECT_EQ(torn, 0);
}

// Temporaries of this target that a killed save left are removed by the next save once they are a
// minute old; fresh ones (a save running now) and other names stay.
TEST(SaveTarget, NextSaveRemovesStaleTemporaries) {
    TempFolder temp;
    std::string target = temp.Write("shot.txt", "old");
    auto make = [&](const std::string& name, int age) {
        std::string file = temp.Write(name, "partial");
        timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= age;
        times[1] = times[0];
        utimensat(AT_FDCWD, file.c_str(), times, 0);
    };
    make(".shot.txt.save-aB3xY9", 120);   // stale: goes
    make(".shot.txt.save-Qw1234", 10);    // a save that may still run: stays
    make(".other.txt.save-aB3xY9", 120);  // another target's: stays
    make(".shot.txt.save-aB3xY9.x", 120); // not our name: stays
    ASSERT_EQ(mkdir((temp / ".shot.txt.save-Folder").c_str(), 0755), 0);
    SaveTarget save;
    ASSERT_TRUE(save.Open(target.c_str()));
    ASSERT_TRUE(save.Write("new", 3));
    ASSERT_TRUE(save.Finish(true));
    EXPECT_EQ(ReadText(target), "new");
    EXPECT_EQ(Names(temp.Path()),
              (std::vector<std::string>{".other.txt.save-aB3xY9", ".shot.txt.save-Folder",
                                        ".shot.txt.save-Qw1234", ".shot.txt.save-aB3xY9.x", "shot.txt"}));
}

// A new file appears only whole, with the usual permission bits; an existing one keeps its bits.
TEST(SaveTarget, NewFilesAppearWholeAndReplacementsKeepTheirMode) {
    TempFolder temp;
    std::string fresh = temp / "fresh.txt";
    SaveTarget save;
    ASSERT_TRUE(save.Open(fresh.c_str()));
    ASSERT_TRUE(save.Write("abc", 3));
    EXPECT_FALSE(std::filesystem::exists(fresh)); // not under its name before it is complete
    ASSERT_TRUE(save.Finish(true));
    mode_t mask = umask(0);
    umask(mask);
    struct stat status {};
    ASSERT_EQ(stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0666u & ~mask);

    chmod(fresh.c_str(), 0640);
    ASSERT_TRUE(save.Open(fresh.c_str()));
    ASSERT_TRUE(save.Write("def", 3));
    ASSERT_TRUE(save.Finish(true));
    ASSERT_EQ(stat(fresh.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    EXPECT_EQ(ReadText(fresh), "def");

    // failIfExists: a file that appears while the save runs is not replaced.
    std::string raced = temp / "raced.txt";
    ASSERT_TRUE(save.Open(raced.c_str(), true));
    std::ofstream(raced) << "theirs";
    ASSERT_TRUE(save.Write("ours", 4));
    EXPECT_FALSE(save.Finish(true));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(ReadText(raced), "theirs");
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"fresh.txt", "raced.txt"}));
}

namespace {
int g_SaveTargetTestSyncs = 0;
int g_SaveTargetTestSyncError = 0;
int SaveTargetTestFolderSync(int fd) {
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) ++g_SaveTargetTestSyncs;
    if (g_SaveTargetTestSyncError) {
        errno = g_SaveTargetTestSyncError;
        return -1;
    }
    return fsync(fd);
}
} // namespace

// A finished save syncs the folder of its target once, after the rename; a folder that cannot be
// synced makes the save report failure with the error.
TEST(SaveTarget, FinishedSaveSyncsItsFolder) {
    TempFolder temp;
    std::string path = temp / "synced.txt";
    SaveTarget::SetFolderSyncHook(SaveTargetTestFolderSync);
    g_SaveTargetTestSyncs = 0;
    g_SaveTargetTestSyncError = 0;
    SaveTarget save;
    ASSERT_TRUE(save.Open(path.c_str()));
    ASSERT_TRUE(save.Write("one", 3));
    EXPECT_EQ(g_SaveTargetTestSyncs, 0);
    EXPECT_TRUE(save.Finish(true));
    EXPECT_EQ(g_SaveTargetTestSyncs, 1);

    // Abandoned saves touch neither the file nor the folder.
    ASSERT_TRUE(save.Open(path.c_str()));
    save.Abandon();
    EXPECT_EQ(g_SaveTargetTestSyncs, 1);

    g_SaveTargetTestSyncError = EIO;
    ASSERT_TRUE(save.Open(path.c_str()));
    ASSERT_TRUE(save.Write("two", 3));
    errno = 0;
    EXPECT_FALSE(save.Finish(true));
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(g_SaveTargetTestSyncs, 2);
    SaveTarget::SetFolderSyncHook(nullptr);
    EXPECT_EQ(Names(temp.Path()), (std::vector<std::string>{"synced.txt"}));
}
