#include "script/util/NativePath.h"
#include "script/core/AsciiCase.h"
#include "script/testing/TempFolder.h"

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(NativePath, SeparatorConversion) {
    EXPECT_EQ(NativePath("\\shots\\sh010\\plate.exr"), "/shots/sh010/plate.exr");
    EXPECT_EQ(NativePath("a/b\\c"), "a/b/c");
    EXPECT_EQ(NativePath(nullptr), "");
    EXPECT_EQ(InternalPath("/shots/sh010/"), "\\shots\\sh010\\");
    EXPECT_EQ(InternalPath(nullptr), "");
}

TEST(NativePath, UnexpandedPrefix) {
    struct {
        const char* path;
        bool refused;
    } cases[] = {
        {"Comp:shots\\a.exr", true}, {"AllData:", true},        {"C:\\x", true},      {"\\Comp:x", false},
        {"/mnt/a:b", false},         {"shots\\a:b.exr", false}, {"plain.txt", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUnexpandedPrefix(c.path), c.refused) << c.path;
}

class NativePathResolve : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        temp.Write("Shots/SH010/Plate.0001.EXR");
        temp.Write("Shots/SH010/plate.0001.exr.bak");
        // Two names differing only in case: the byte-wise smallest ("MiXed" < "mixed") is chosen
        // whenever the exact one is not asked for.
        temp.Write("Shots/mixed", "lower");
        temp.Write("Shots/MiXed", "upper");
        temp.MakeFolder("Shots/Empty");
    }
    std::string Resolve(const std::string& path) {
        std::string resolved;
        return ResolveExistingPath(path.c_str(), resolved) ? resolved : "<missing>";
    }
    TempFolder temp;
};

TEST_F(NativePathResolve, ExactThenCaseInsensitive) {
    const std::string root = temp.Path();
    struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {root + "/Shots/SH010/Plate.0001.EXR", root + "/Shots/SH010/Plate.0001.EXR"},
        {root + "/shots/sh010/plate.0001.exr", root + "/Shots/SH010/Plate.0001.EXR"},
        {InternalPath((root + "/SHOTS/Sh010/PLATE.0001.exr").c_str()), root + "/Shots/SH010/Plate.0001.EXR"},
        {root + "/shots//empty/", root + "/Shots/Empty/"}, // trailing separator kept, doubled one folded
        {root + "/shots/sh010/../empty", root + "/Shots/SH010/../Empty"},
        {root + "/Shots/mixed", root + "/Shots/mixed"}, // exact wins
        {root + "/Shots/MiXed", root + "/Shots/MiXed"},
        {root + "/shots/MIXED", root + "/Shots/MiXed"},
        {root + "/shots/sh010/plate.0002.exr", "<missing>"},
        {root + "/nothing/sh010/plate.0001.exr", "<missing>"},
        {root + "/shots/mixed/below", "<missing>"}, // a file is no folder
    };
    for (const auto& c : cases)
        EXPECT_EQ(Resolve(c.path), c.expected) << c.path;
}

TEST_F(NativePathResolve, RelativePathsAndRefusedPrefix) {
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(temp.Path().c_str()), 0);
    EXPECT_EQ(Resolve("shots\\sh010\\plate.0001.exr"), "Shots/SH010/Plate.0001.EXR");
    EXPECT_EQ(Resolve("./SHOTS"), "./Shots");
    std::string resolved = "untouched";
    temp.Write("Comp:shots");
    EXPECT_FALSE(ResolveExistingPath("Comp:shots", resolved)); // even though such a file exists
    EXPECT_FALSE(ResolveCreatePath("Comp:shots\\new.exr", resolved));
    EXPECT_FALSE(ResolveExistingPath("", resolved));
    EXPECT_EQ(resolved, "untouched");
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(NativePathResolve, CreateResolvesParentsAndKeepsLastName) {
    const std::string root = temp.Path();
    struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {root + "/shots/sh010/New.exr", root + "/Shots/SH010/New.exr"},
        {root + "/shots/sh010/plate.0001.exr", root + "/Shots/SH010/plate.0001.exr"}, // last name exact
        {root + "/shots/new/deeper/x.exr", root + "/Shots/new/deeper/x.exr"},
        {root + "/shots/empty/sub/", root + "/Shots/Empty/sub/"},
    };
    for (const auto& c : cases) {
        std::string resolved;
        EXPECT_TRUE(ResolveCreatePath(c.path.c_str(), resolved)) << c.path;
        EXPECT_EQ(resolved, c.expected) << c.path;
    }
}

// Backdates a folder so that its index is old enough to be kept between lookups.
static void Backdate(const std::string& folder) {
    timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

TEST_F(NativePathResolve, CachedIndexFollowsFolderChanges) {
    const std::string folder = temp / "Shots/SH010";
    Backdate(folder);
    EXPECT_EQ(Resolve(folder + "/NEW.exr"), "<missing>"); // the index is built and kept
    temp.Write("Shots/SH010/New.exr");                    // changes the folder's time
    EXPECT_EQ(Resolve(folder + "/NEW.exr"), folder + "/New.exr");

    // A folder replaced by another one at the same path and with the same time is caught by its
    // identity, not answered from the old folder's index.
    Backdate(folder);
    EXPECT_EQ(Resolve(folder + "/new.EXR"), folder + "/New.exr");
    std::filesystem::rename(folder, temp / "Shots/Old");
    temp.Write("Shots/SH010/Other.exr");
    Backdate(folder);
    EXPECT_EQ(Resolve(folder + "/new.exr"), "<missing>");
    EXPECT_EQ(Resolve(folder + "/OTHER.EXR"), folder + "/Other.exr");
}

// A folder that is being written keeps its index: every change counts at once, with no wait for
// the folder's time to settle, also in a child made by fork and in its parent afterwards.
TEST_F(NativePathResolve, IndexFollowsAFolderBeingWritten) {
    const std::string folder = temp / "Shots/SH010";
    struct {
        const char* change; // "+name" creates, "-name" removes, "name>other" renames
        const char* probe;
        const char* expected; // name found, or "" for missing
    } steps[] = {
        {"", "NEW.exr", ""},
        {"+New.exr", "NEW.exr", "New.exr"},
        {"+new.exr", "NEW.exr", "New.exr"}, // the smaller of two
        {"", "new.exr", "new.exr"},         // the exact one
        {"-New.exr", "NEW.EXR", "new.exr"},
        {"new.exr>Renamed.exr", "new.exr", ""},
        {"", "RENAMED.EXR", "Renamed.exr"},
        {"+Sub", "sub", "Sub"},
        {"-Renamed.exr", "renamed.exr", ""},
    };
    auto apply = [&](const std::string& change) {
        if (change.empty()) return;
        size_t arrow = change.find('>');
        if (change[0] == '+' && change == "+Sub")
            temp.MakeFolder("Shots/SH010/Sub");
        else if (change[0] == '+')
            temp.Write("Shots/SH010/" + change.substr(1));
        else if (change[0] == '-')
            std::filesystem::remove(folder + "/" + change.substr(1));
        else
            std::filesystem::rename(folder + "/" + change.substr(0, arrow),
                                    folder + "/" + change.substr(arrow + 1));
    };
    for (const auto& step : steps) {
        apply(step.change);
        std::string expected = *step.expected ? folder + "/" + step.expected : "<missing>";
        EXPECT_EQ(Resolve(folder + "/" + step.probe), expected) << step.change << " " << step.probe;
    }

    // A child made by fork answers from its own view and leaves the parent's alone.
    int pid = fork();
    if (pid == 0) {
        temp.Write("Shots/SH010/Child.exr");
        bool ok = Resolve(folder + "/CHILD.EXR") == folder + "/Child.exr" &&
                  Resolve(folder + "/x.exr") == "<missing>";
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Resolve(folder + "/child.exr"), folder + "/Child.exr");
    temp.Write("Shots/SH010/Parent.exr");
    EXPECT_EQ(Resolve(folder + "/PARENT.exr"), folder + "/Parent.exr");
}

// A folder whose files come and go for a long time (a renderer's temporary files): the index
// reclaims the room of removed names while it follows the changes, and still answers for the names
// that stay, the longest a file system allows among them, and for those made meanwhile.
TEST_F(NativePathResolve, IndexFollowsLongChurnAndLongNames) {
    const std::string folder = temp / "Shots/SH010";
    const std::string longest = "L" + std::string(250, 'x') + ".EXR"; // 255 bytes
    temp.Write("Shots/SH010/" + longest);
    EXPECT_EQ(Resolve(folder + "/PLATE.0001.exr"), folder + "/Plate.0001.EXR"); // index made, watched
    const std::string stem = folder + "/render_temporary_file_with_a_long_name.";
    for (int i = 0; i < 4000; ++i) {
        const std::string made = stem + std::to_string(i);
        close(open(made.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        if (i % 500 == 250) temp.Write("Shots/SH010/Kept" + std::to_string(i));
        if (i % 10 == 9) {
            EXPECT_EQ(Resolve(stem + std::to_string(i) + "X"), "<missing>");
        }
        ASSERT_EQ(unlink(made.c_str()), 0);
    }
    EXPECT_EQ(Resolve(stem + "3999"), "<missing>");
    EXPECT_EQ(Resolve(stem + "17"), "<missing>");
    EXPECT_EQ(Resolve(folder + "/kept3750"), folder + "/Kept3750");
    EXPECT_EQ(Resolve(folder + "/KEPT250"), folder + "/Kept250");
    EXPECT_EQ(Resolve(folder + "/plate.0001.EXR.BAK"), folder + "/plate.0001.exr.bak");
    std::string lower = longest;
    for (char& c : lower)
        c = AsciiFold(c);
    EXPECT_EQ(Resolve(folder + "/" + lower), folder + "/" + longest);
}

// More changes than the kernel queues for a watch lose events: the index is read again from the
// folder, so that a name made meanwhile is found and a removed one is not.
TEST_F(NativePathResolve, LostChangeEventsRebuildTheIndex) {
    const std::string folder = temp / "Shots/SH010";
    EXPECT_EQ(Resolve(folder + "/PLATE.0001.exr"), folder + "/Plate.0001.EXR"); // index made, watched
    long queued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
    if (queued > 200000) GTEST_SKIP() << "the event queue holds " << queued << " events";
    std::filesystem::remove(folder + "/Plate.0001.EXR");
    const int made = static_cast<int>(queued) + 64;
    for (int i = 0; i < made; ++i)
        close(open((folder + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    EXPECT_EQ(Resolve(folder + "/F" + std::to_string(made - 1)), folder + "/f" + std::to_string(made - 1));
    EXPECT_EQ(Resolve(folder + "/PLATE.0001.exr"), "<missing>");
    EXPECT_EQ(Resolve(folder + "/plate.0001.EXR.bak"), folder + "/plate.0001.exr.bak");
}

TEST_F(NativePathResolve, ConcurrentLookupsWhileFilesAppear) {
    const std::string folder = temp / "Shots/SH010";
    Backdate(folder);
    std::atomic<bool> wrong{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                std::string got = Resolve(folder + (i % 2 ? "/PLATE.0001.exr" : "/plate.0001.EXR"));
                if (got != folder + "/Plate.0001.EXR") wrong = true;
                Resolve(folder + "/new." + std::to_string(t * 1000 + i)); // a miss
                if (i % 50 == 0) ForgetFolderIndexes();
            }
        });
    threads.emplace_back([&] {
        for (int i = 0; i < 100; ++i) {
            temp.Write("Shots/SH010/Added" + std::to_string(i));
            Backdate(folder);
        }
    });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(wrong.load());
    EXPECT_EQ(Resolve(folder + "/added99"), folder + "/Added99");
}
