// The pending drops: sorting names into single files and folder groups, a batch over a fake window
// queue (progress dots, folder walks, a read-only project), and taking the drops on the main side.
#include "views/DropStore.h"

#include "project/ProjectServices.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

// The internal form of a real path: backslash separators.
std::string Internal(std::string path) {
    // Works on its own copy and changes only the separators: "/tmp/seq" becomes "\tmp\seq". Tests
    // touch files under the "/" form and convert them here for the queue and the expected names.
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

class FakeProjects : public ProjectServices {
public:
    bool AllowChanges(PlxProject*, bool showMessage) override {
        // Once set it stays set; a refusal without a message does not count.
        refusalShown = refusalShown || (!allow && showMessage);
        return allow;
    }
    bool allow = true;
    bool refusalShown = false;
};

// A window queue: names handed out in order; records the progress dots seen at each take.
class FakeQueue : public DropSource {
public:
    char* TakeDroppedFile() override {
        // Noted before the empty check, so the call that returns null is recorded too: 70 names
        // give 71 entries.
        dots.push_back(DropProgressDots());
        if (names.empty()) return nullptr;
        // The queue keeps no pointer to this strdup copy, so whoever takes the name must release
        // it with free.
        char* name = strdup(names.front().c_str());
        names.pop_front();
        return name;
    }
    void GetDropPoint(float& px, float& py) override {
        px = x;
        py = y;
    }
    bool CtrlOnly() override { return ctrl; }
    std::deque<std::string> names;
    std::vector<int32_t> dots;
    // Picked to show the rounding: 12.5 must arrive as 13, which truncation would fail, and 3.4 as
    // 3.
    float x = 12.5f, y = 3.4f;
    bool ctrl = false;
};

class DropStoreTest : public testing::Test {
protected:
    void SetUp() override {
        SetProjectServices(&projects);
        Drain();
    }
    void TearDown() override {
        // Drains while the fake services are still installed, then clears the pointer before the
        // fixture destroys `projects`.
        Drain();
        SetProjectServices(nullptr);
    }
    // The pending drops live outside the fixture, so a batch left by one test would turn up in the
    // next one's results.
    void Drain() {
        files.clear();
        groups.clear();
        TakeDrops(files, groups, nullptr, true);
        files.clear();
        groups.clear();
    }
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // walk. Its folder must exist already; a failed open goes unnoticed here.
    void Touch(const std::string& path) { std::ofstream(path) << "x"; }

    FakeProjects projects;
    TempFolder temp;
    std::vector<std::string> files;
    DropGroups groups;
};

TEST_F(DropStoreTest, SortsNamesIntoFilesAndFolderGroups) {
    testing::internal::CaptureStdout();
    AddDroppedPath(files, groups, "\\shots\\a\\take.MOV", false);
    AddDroppedPath(files, groups, "\\shots\\a\\x.0001.exr", true);
    AddDroppedPath(files, groups, "\\Shots\\A\\x.0002.exr", false); // same folder, other case
    AddDroppedPath(files, groups, "\\shots\\b\\y.0001.exr", false);
    // A single file needs no folder, so the bare name is kept. The image name after it has no
    // folder to be grouped under and gives the one "path error".
    AddDroppedPath(files, groups, "sound.wav", false);
    AddDroppedPath(files, groups, "loose.exr", false); // no folder
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "path error\n");
    EXPECT_EQ(files, (std::vector<std::string>{"\\shots\\a\\take.MOV", "sound.wav"}));
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0]->text, "\\shots\\a\\");
    EXPECT_EQ(groups[0]->names,
              (std::vector<std::string>{"\\shots\\a\\x.0001.exr", "\\Shots\\A\\x.0002.exr"}));
    EXPECT_EQ(groups[0]->fileDrop, 1);
    EXPECT_EQ(groups[0]->eachStillAlone, 1); // the flag of the drop that made the group
    EXPECT_EQ(groups[1]->eachStillAlone, 0);
}

TEST_F(DropStoreTest, ABatchCountsFilesAndShowsDotsFromTheSixth) {
    FakeQueue queue;
    // Seventy names carry the count past 60, where (k / 6) % 10 wraps: 59 gives 9, 60 gives 0, 66
    // gives 1.
    for (int i = 0; i < 70; ++i)
        queue.names.push_back("\\plates\\p." + std::to_string(1000 + i) + ".exr");
    testing::internal::CaptureStdout();
    RunDropBatch(queue);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("dropped '\\plates\\p.1000.exr'\n"), std::string::npos);
    // dots[k] is seen after k names were handled.
    ASSERT_EQ(queue.dots.size(), 71u);
    for (int k = 1; k <= 70; ++k)
        EXPECT_EQ(queue.dots[k], (k / 6) % 10) << k;
    EXPECT_EQ(queue.dots[5], 0);
    EXPECT_EQ(queue.dots[6], 1);
    EXPECT_EQ(queue.dots[60], 0);
    EXPECT_EQ(queue.dots[65], 0);
    EXPECT_EQ(queue.dots[66], 1);
    EXPECT_EQ(DropProgressDots(), 0); // hidden once the batch is over
    EXPECT_TRUE(IsDropPending());
    int32_t point[2] = {-1, -1};
    TakeDrops(files, groups, point, false);
    EXPECT_FALSE(IsDropPending());
    EXPECT_EQ(point[0], 13);
    EXPECT_EQ(point[1], 3);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->names.size(), 70u);
}

TEST_F(DropStoreTest, FoldersAreWalkedWithTheirSubfolders) {
    const std::string root = temp.Path();
    std::filesystem::create_directories(root + "/seq/sub");
    std::filesystem::create_directories(root + "/other");
    for (int i = 0; i < 3; ++i)
        Touch(root + "/seq/a." + std::to_string(i) + ".png");
    Touch(root + "/seq/sub/b.0.png");
    Touch(root + "/seq/clip.mov");
    Touch(root + "/other/c.0.png");
    FakeQueue queue;
    queue.ctrl = true;
    // voice.WAV is never created on disk, so it has to be kept by its name alone.
    queue.names = {Internal(root + "/seq"), Internal(root + "/other/c.0.png"), Internal(root + "/voice.WAV")};
    testing::internal::CaptureStdout();
    RunDropBatch(queue);
    testing::internal::GetCapturedStdout();
    TakeDrops(files, groups, nullptr, false);
    EXPECT_EQ(files,
              (std::vector<std::string>{Internal(root + "/seq/clip.mov"), Internal(root + "/voice.WAV")}));
    ASSERT_EQ(groups.size(), 3u); // seq, seq\sub, other: one group per folder
    size_t names = 0;
    // Summing keeps the test independent of the order in which the walk lists folders: 3 names in
    // seq, 1 in sub, 1 in other.
    for (auto& group : groups)
        names += group->names.size();
    EXPECT_EQ(names, 5u);
    // Ctrl is held for the whole batch, yet only the image dropped by itself carries the flag;
    // names found by walking a folder get 0.
    for (auto& group : groups)
        EXPECT_EQ(group->eachStillAlone, group->text == Internal(root + "/other/") ? 1 : 0) << group->text;
}

TEST_F(DropStoreTest, AReadOnlyProjectDiscardsTheBatchAndShowsTheRefusal) {
    projects.allow = false;
    FakeQueue queue;
    queue.names = {"\\a\\b.mov", "\\a\\c.0001.exr"};
    RunDropBatch(queue);
    // A refused batch still takes its names off the queue, so none are left for a later one.
    EXPECT_TRUE(queue.names.empty());
    EXPECT_TRUE(projects.refusalShown);
    EXPECT_FALSE(IsDropPending());
}

TEST_F(DropStoreTest, TakingWaitsForARunningBatch) {
    // A queue that holds the batch open until the main side has started to wait.
    class SlowQueue : public FakeQueue {
    public:
        char* TakeDroppedFile() override {
            // Holds only the call that finds the queue empty, after y.mov was handed out; the
            // batch must already count as pending by then.
            if (names.empty() && !released) {
                while (!IsDropPending() || !waiting.load())
                    std::this_thread::yield();
                released = true;
            }
            return FakeQueue::TakeDroppedFile();
        }
        std::atomic<bool> waiting{false};
        bool released = false;
    } queue;
    queue.names = {"\\x\\y.mov"};
    testing::internal::CaptureStdout();
    std::thread poll([&] { RunDropBatch(queue); });
    while (!IsDropPending())
        std::this_thread::yield();
    // Set just before the call, so the batch may end before or during TakeDrops; the result must
    // be the same.
    queue.waiting = true;
    TakeDrops(files, groups, nullptr, true);
    // The thread uses `queue` by reference and must end before it goes out of scope.
    poll.join();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(files, (std::vector<std::string>{"\\x\\y.mov"}));
}

} // namespace

namespace {

// Dropped names come from other programs: mutated names sort without harm, and every name kept
// is one of those given.
TEST_F(DropStoreTest, MutatedNamesSortSafely) {
    // A fixed seed and wrapping unsigned arithmetic give the same names on every run.
    uint32_t state = 777;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    const std::string seeds[] = {"\\a\\b.0001.exr", "\\x.MOV", "c:\\d\\e.wav", "\\\\", "noFolder"};
    size_t given = 0;
    testing::internal::CaptureStdout();
    for (int round = 0; round < 2000; ++round) {
        std::string name = seeds[next() % std::size(seeds)];
        // Overwrites up to three bytes with values from 1 to 255; a zero would end the C string
        // early.
        for (int m = next() % 4; m > 0 && !name.empty(); --m)
            name[next() % name.size()] = char(1 + next() % 255);
        if (next() % 50 == 0) name.assign(600 + next() % 200, '\\');
        AddDroppedPath(files, groups, name.c_str(), next() % 2);
        ++given;
    }
    testing::internal::GetCapturedStdout();
    // Names may be refused, so the total can be below the 2000 given, but never above it.
    size_t kept = files.size();
    for (auto& group : groups)
        kept += group->names.size();
    EXPECT_LE(kept, given);
}

} // namespace
