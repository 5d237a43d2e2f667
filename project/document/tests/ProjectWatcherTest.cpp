// The project watcher: its list and visible chats, the passes of its thread (run by the test with
// its clocks set), the merge into the project's chats, and the real thread at work.
#include "project/document/tests/ChatTestSupport.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "media/movies/MovieFlags.h"
#include "platform/SyncEvent.h"
#include "platform/Thread.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

// The watcher takes plain functions as clocks, so the seconds they report live in globals that a
// test can change between two calls. The fixture puts both back to their starting values before
// each of its tests.
std::atomic<double> g_WatcherTestThreadSeconds{1.1};
std::atomic<double> g_WatcherTestMergeSeconds{1.0};
double WatcherTestThreadLap() {
    return g_WatcherTestThreadSeconds.load();
}
double WatcherTestMergeLap() {
    return g_WatcherTestMergeSeconds.load();
}

// The text is put in as it is, without escaping, so it must hold no markup. Texts of equal length
// give files of equal size, which the rewrite test depends on.
std::string WatcherTestChatXml(const std::string& text) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PlxChat><Lines><Line>" + text +
           "</Line></Lines></PlxChat>\n";
}

// A null chat gives an empty list, so an empty result does not show whether the chat exists. The
// order of the annotations is kept.
std::vector<int32_t> WatcherTestFrames(const ProjectChat* chat) {
    std::vector<int32_t> frames;
    if (chat)
        for (const auto& entry : chat->annotations)
            frames.push_back(entry->frame);
    return frames;
}

// Runs the watcher by hand: manual mode and the clocks are set before the start, and tests then
// call RunPass to look at the files and Merge to carry the findings into the project's chats. The
// track has one clip with ShotA and one whose versions are ShotB and ShotA, so a name turns up
// twice in the plain setup already.
class ProjectWatcherTest : public ChatFixture {
protected:
    ProjectWatcherTest() {
        g_WatcherTestThreadSeconds = 1.1;
        g_WatcherTestMergeSeconds = 1.0;
        SetProjectWatcherManual(true);
        SetProjectWatcherClocks(&WatcherTestThreadLap, &WatcherTestMergeLap);
        ProjectWatcherStart(app.get(), project);
        itemA = AddItem("ShotA");
        itemB = AddItem("ShotB");
        track.clips.push_back({{itemA}});
        track.clips.push_back({{itemB, itemA}});
    }
    // The pause flag lives outside the fixture, so a test that fails while paused would otherwise
    // leave the next one paused.
    ~ProjectWatcherTest() override { WatcherPaused.Set(false); }

    // The project handles tracks through an opaque pointer, so the test's own track is passed
    // under that type. It must be used only where the test timeline answers for it.
    _TrackM* Track() { return reinterpret_cast<_TrackM*>(&track); }
    // Hands out a copy, so a test can keep the state from before a pass and compare it with the
    // state after. For an unknown name it records a failure and returns a default entry.
    WatchEntry Entry(const char* name) {
        WatchEntry copy;
        EXPECT_TRUE(ProjectWatcherEntry(name, copy)) << name;
        return copy;
    }
    void WriteChat(const std::string& name, const std::string& text) {
        std::filesystem::create_directories(folder / "shared.data/chat");
        // A failed assertion here leaves only this helper, not the calling test, which runs on
        // without the file.
        ASSERT_TRUE(WriteWholeFile(InternalPath(ChatFile(name).c_str()).c_str(), text.data(),
                                   int64_t(text.size()), false));
    }

    ChatTimeline::Track track;
    Thumb_Item* itemA = nullptr;
    Thumb_Item* itemB = nullptr;
};

using Names = std::vector<std::string>;

// The list starts with the track's items in clip order, without repeats, and ends with the global
// chat. Drawing then reorders it, so that the chats on view stand at the front, where the short
// passes look.
TEST_F(ProjectWatcherTest, TheTracksItemsAndTheGlobalChatAreWatchedAndTheViewsPromoteTheirs) {
    // A version showing an item that does not render has no chat to watch.
    auto* plain = new Thumb_Item(project);
    plain->name = "Still";
    project->AddItem(plain);
    track.clips.push_back({{plain}});
    project->WatchSubChats(Track());
    EXPECT_EQ(ProjectWatcherNames(), (Names{"ShotA", "ShotB", "project_global_chat"}));
    const WatchEntry entry = Entry("ShotA");
    EXPECT_EQ(entry.chatPath, InternalPath(ChatFile("ShotA").c_str()));
    EXPECT_EQ(entry.annotationPrefix, InternalPath((AnnotationFolder("ShotA") + "/anno_").c_str()));
    // The counter is already 1 before a pass has run, so a change shows as a value above 1.
    EXPECT_EQ(entry.changeCounter, 1u);

    app->WatchChat("shota");
    app->WatchChat("PROJECT_GLOBAL_CHAT");
    EXPECT_EQ(ProjectWatcherNames().size(), 3u) << "a name differing only in case adds nothing";

    // Two views showing A, then B.
    ProjectWatcherBeginFrame();
    EXPECT_EQ(ProjectWatcherNames(), (Names{"project_global_chat", "ShotA", "ShotB"}));
    // From global, A, B, promoting A gives A, global, B, and promoting B gives B, A, global.
    // "shota" names an entry already among the visible ones, so the order stays, while the count
    // goes from 3 to 4.
    ProjectWatcherPromote(app.get(), "ShotA");
    ProjectWatcherPromote(app.get(), "ShotB");
    ProjectWatcherPromote(app.get(), "shota");
    EXPECT_EQ(ProjectWatcherNames(), (Names{"ShotB", "ShotA", "project_global_chat"}));
    EXPECT_EQ(WatchVisibleCount.Get(), 4) << "every promotion counts";
    ProjectWatcherBeginFrame();
    ProjectWatcherPromote(app.get(), "ShotA");
    ProjectWatcherPromote(app.get(), "ShotB");
    EXPECT_EQ(ProjectWatcherNames(), (Names{"ShotB", "ShotA", "project_global_chat"}));
    EXPECT_EQ(WatchVisibleCount.Get(), 3);

    // A new track replaces the list; the old entries wait for the thread.
    project->WatchSubChats(nullptr);
    EXPECT_EQ(ProjectWatcherNames(), (Names{"project_global_chat"}));
    EXPECT_EQ(ProjectWatcherRetiredCount(), 3u);
    ProjectWatcherRunPass(false);
    EXPECT_EQ(ProjectWatcherRetiredCount(), 0u);

    // Nothing is watched without a started watcher, an active project or a saved one.
    ProjectWatcherStop();
    app->WatchChat("ShotA");
    EXPECT_TRUE(ProjectWatcherNames().empty());
    PlxProject* unsaved = NewProject("unsaved");
    ProjectWatcherStart(app.get(), unsaved);
    app->activeProject = unsaved;
    app->WatchChat("ShotA");
    app->activeProject = nullptr;
    app->WatchChat("ShotA");
    EXPECT_TRUE(ProjectWatcherNames().empty());
    app->activeProject = project;
}

TEST_F(ProjectWatcherTest, ATracksNamesDifferingOnlyInCaseAreWatchedOnceUnderTheFirstSpelling) {
    // "shota" repeats ShotA from the first clip and is dropped. The item named like the global
    // chat comes before the global chat itself is added, so its capitals are the spelling that
    // stays.
    track.clips.push_back({{AddItem("shota"), AddItem("PROJECT_GLOBAL_CHAT")}});
    track.clips.push_back({{itemB}});
    project->WatchSubChats(Track());
    EXPECT_EQ(ProjectWatcherNames(), (Names{"ShotA", "ShotB", "PROJECT_GLOBAL_CHAT"}));
}

TEST_F(ProjectWatcherTest, TheFirstPassIsFullAndThenFullAndFrontPassesAlternate) {
    project->WatchSubChats(Track());
    // This leaves the global chat as the only visible entry, so a front pass looks at 1 entry and
    // a full pass at 3.
    ProjectWatcherBeginFrame();
    std::vector<int32_t> scanned;
    for (int pass = 0; pass < 4; ++pass) {
        ProjectWatcherRunPass(false);
        scanned.push_back(ProjectWatcherLastScanCount());
    }
    EXPECT_EQ(scanned, (std::vector<int32_t>{3, 1, 3, 1}));
    // A wake signal makes the next pass full.
    ProjectWatcherRunPass(false);
    EXPECT_EQ(ProjectWatcherLastScanCount(), 3);
    ProjectWatcherRunPass(false);
    ProjectWatcherRunPass(true);
    EXPECT_EQ(ProjectWatcherLastScanCount(), 3);
}

TEST_F(ProjectWatcherTest, ChatFilesAreMergedAndARewriteWithinOneSecondIsReadAgain) {
    project->WatchSubChats(Track());
    // "one!", "two!" and "3ree" have the same length, so the file's size gives no hint of a change
    // in this test.
    WriteChat("ShotA", WatcherTestChatXml("one!"));
    ProjectWatcherRunPass(false);
    // The serial is 0 until a file has been read and does not move when a pass finds nothing new,
    // so it tells reading apart from merely looking.
    const uint64_t firstRead = Entry("ShotA").readSerial;
    EXPECT_GT(firstRead, 0u);
    ProjectWatcherMerge();
    ProjectChat* chat = project->FindChat("ShotA");
    ASSERT_NE(chat, nullptr) << "the merge makes the chat";
    ASSERT_EQ(chat->lines.size(), 1u);
    EXPECT_EQ(chat->lines[0].text, "one!");
    // ShotB has no chat file, yet the merge makes a chat for it as well.
    EXPECT_NE(project->FindChat("ShotB"), nullptr);

    // An unchanged file is not read again.
    ProjectWatcherRunPass(true);
    EXPECT_EQ(Entry("ShotA").readSerial, firstRead);

    // Replaced by a file of the same size and the very same write time: the inode tells.
    struct stat first {};
    ASSERT_EQ(stat(ChatFile("ShotA").c_str(), &first), 0);
    WriteChat("ShotA", WatcherTestChatXml("two!"));
    // Both times are put back to the nanosecond, which leaves the new inode as the difference the
    // watcher can see.
    const timespec times[2] = {first.st_atim, first.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, ChatFile("ShotA").c_str(), times, 0), 0);
    ProjectWatcherRunPass(true);
    ProjectWatcherMerge();
    ASSERT_EQ(chat->lines.size(), 1u);
    EXPECT_EQ(chat->lines[0].text, "two!");

    // Rewritten in place within the same second (same inode and size): the nanoseconds tell.
    struct stat second {};
    ASSERT_EQ(stat(ChatFile("ShotA").c_str(), &second), 0);
    {
        // Opening for reading and writing without truncation overwrites the bytes in place and
        // keeps the inode.
        std::fstream file(ChatFile("ShotA"), std::ios::in | std::ios::out | std::ios::binary);
        const std::string text = WatcherTestChatXml("3ree");
        file.write(text.data(), std::streamsize(text.size()));
    }
    timespec later[2] = {second.st_atim, second.st_mtim};
    // One nanosecond is added and the seconds stay as they are. The remainder keeps the value
    // legal: 999999999 becomes 0 and not 1000000000.
    later[1].tv_nsec = (second.st_mtim.tv_nsec + 1) % 1000000000;
    ASSERT_EQ(utimensat(AT_FDCWD, ChatFile("ShotA").c_str(), later, 0), 0);
    ProjectWatcherRunPass(true);
    ProjectWatcherMerge();
    ASSERT_EQ(chat->lines.size(), 1u);
    EXPECT_EQ(chat->lines[0].text, "3ree");
    EXPECT_EQ(chat->mergedFileTime.year, Entry("ShotA").fileTime.year);
}

TEST_F(ProjectWatcherTest, AnnotationImageNamesGiveFrameNumbers) {
    // The prefix matches in either case, the ".tif" ending only in lower case. Nineteen digits fit
    // in 64 bits and are cut down to INT32_MAX; twenty digits do not fit and the name is refused.
    // A name with the prefix further in, such as "shot_anno_0004.tif", is accepted but gives 0 and
    // not 4, and so does "anno_x.tif".
    struct {
        const char* name;
        bool frame;
        int32_t expected;
    } cases[] = {
        {"anno_0012.tif", true, 12},
        {"anno_-001.tif", true, -1},
        {"notes.tif", false, 0},
        {"anno_x.tif", true, 0},
        {"ANNO_0007.tif", true, 7},
        {"C:\\p\\Shot_1\\anno_0003.tif", true, 3},
        {"shot_anno_0004.tif", true, 0},
        {"anno_0005.TIF", false, 0},
        {"anno_1234567890123456789.tif", true, INT32_MAX},
        {"anno_12345678901234567890.tif", false, 0},
        {"anno_ 42.tif", true, 42},
        {"a.tif_anno_1.tif", false, 0},
    };
    for (const auto& c : cases) {
        // No case expects this value, so a result that was never written shows up as a failure.
        int32_t frame = -12345;
        EXPECT_EQ(AnnotationFileFrame(c.name, &frame), c.frame) << c.name;
        // For a refused name the frame is not checked, so callers should look at the result first.
        if (c.frame) {
            EXPECT_EQ(frame, c.expected) << c.name;
        }
    }
}

TEST_F(ProjectWatcherTest, AnnotationFoldersAreListedAndMergedIntoTheFrameLists) {
    project->WatchSubChats(Track());
    // "anno_0012.tif" and "anno_12.tif" both give frame 12, "anno_x.tif" gives 0, and "notes.tif"
    // is left out.
    for (const char* name : {"anno_0012.tif", "anno_-001.tif", "notes.tif", "anno_x.tif", "anno_12.tif"})
        folder.Write("shared.data/annotation/ShotA/" + std::string(name), "tif");
    ProjectWatcherRunPass(false);
    WatchEntry entry = Entry("ShotA");
    EXPECT_GT(entry.changeCounter, 1u);
    // A folder is listed in whatever order the file system gives, so the frames are sorted before
    // they are compared.
    std::vector<int32_t> listed = entry.frames;
    std::sort(listed.begin(), listed.end());
    // The entry keeps one frame per file, so 12 stands here twice; the repeat is dropped later, in
    // the merge.
    EXPECT_EQ(listed, (std::vector<int32_t>{-1, 0, 12, 12}));
    ProjectWatcherMerge();
    std::vector<int32_t> merged = WatcherTestFrames(project->FindChat("ShotA"));
    EXPECT_EQ(merged.size(), 3u) << "repeated numbers give one entry";
    std::sort(merged.begin(), merged.end());
    EXPECT_EQ(merged, (std::vector<int32_t>{-1, 0, 12}));
    EXPECT_TRUE(WatcherTestFrames(project->FindChat("ShotB")).empty());

    // The same files again: no change.
    ProjectWatcherRunPass(true);
    EXPECT_EQ(Entry("ShotA").changeCounter, entry.changeCounter);
}

TEST_F(ProjectWatcherTest, AChangedListingOrderCountsAsAChange) {
    project->WatchSubChats(Track());
    folder.Write("shared.data/annotation/ShotA/anno_0001.tif", "tif");
    folder.Write("shared.data/annotation/ShotA/anno_0002.tif", "tif");
    ProjectWatcherRunPass(false);
    const WatchEntry before = Entry("ShotA");
    ASSERT_EQ(before.frames.size(), 2u);
    // Made again, the first file moves in the folder's listing on most file systems.
    const int32_t first = before.frames[0];
    char name[32];
    std::snprintf(name, sizeof name, "anno_%04d.tif", first);
    std::filesystem::remove(AnnotationFolder("ShotA") + "/" + name);
    folder.Write("shared.data/annotation/ShotA/" + std::string(name), "tif");
    ProjectWatcherRunPass(true);
    const WatchEntry after = Entry("ShotA");
    ASSERT_EQ(after.frames.size(), 2u);
    // Whether the file moves in the listing depends on the file system, so both outcomes are
    // allowed: the counter must stay the same exactly when the order of the frames did.
    EXPECT_EQ(after.changeCounter == before.changeCounter, before.frames == after.frames);
    ProjectWatcherMerge();
    // The merged list follows the order of the listing, so this comparison is made without
    // sorting.
    EXPECT_EQ(WatcherTestFrames(project->FindChat("ShotA")), after.frames);
}

TEST_F(ProjectWatcherTest, DeletingTheLastImageEmptiesTheListAtTheNextMerge) {
    project->WatchSubChats(Track());
    const std::string image = folder.Write("shared.data/annotation/ShotB/anno_0003.tif", "tif");
    ProjectWatcherRunPass(false);
    ProjectWatcherMerge();
    EXPECT_EQ(WatcherTestFrames(project->FindChat("ShotB")), (std::vector<int32_t>{3}));
    std::filesystem::remove(image);
    ProjectWatcherRunPass(true);
    // The pass has noticed the empty folder, but the chat keeps its old frame until this merge.
    ProjectWatcherMerge();
    EXPECT_TRUE(WatcherTestFrames(project->FindChat("ShotB")).empty());
    // A chat whose last image is gone no longer counts as annotated.
    EXPECT_EQ(project->FindAnnotatedChat("ShotB"), nullptr);
}

TEST_F(ProjectWatcherTest, NothingIsMergedWhilePausedAndWithinASecondAfterwards) {
    project->WatchSubChats(Track());
    // Each merge call now reports half a second, so two calls are needed to fill the one-second
    // wait.
    g_WatcherTestMergeSeconds = 0.5;
    WatcherPaused.Set(true);
    WriteChat("project_global_chat", WatcherTestChatXml("while playing"));
    // Replacing the list sets the first three entries aside and leaves the global chat as the one
    // watched entry.
    project->WatchSubChats(nullptr);
    ProjectWatcherRunPass(true);
    EXPECT_EQ(ProjectWatcherRetiredCount(), 3u) << "a paused pass leaves the retired entries";
    EXPECT_EQ(Entry("project_global_chat").readSerial, 0u) << "and reads nothing";
    // Four calls report two seconds in all, more than the wait, and still merge nothing, so time
    // spent paused must not count towards it.
    for (int i = 0; i < 4; ++i)
        ProjectWatcherMerge();
    EXPECT_EQ(project->FindChat(kGlobalChatName), nullptr);

    WatcherPaused.Set(false);
    // The pass reads the file as soon as the pause is over; the delay applies to the merge alone.
    ProjectWatcherRunPass(true);
    EXPECT_EQ(ProjectWatcherRetiredCount(), 0u);
    ProjectWatcherMerge(); // half a second
    EXPECT_EQ(project->FindChat(kGlobalChatName), nullptr);
    ProjectWatcherMerge(); // one second
    ProjectChat* chat = project->FindChat(kGlobalChatName);
    ASSERT_NE(chat, nullptr);
    ASSERT_EQ(chat->lines.size(), 1u);
    EXPECT_EQ(chat->lines[0].text, "while playing");
}

TEST_F(ProjectWatcherTest, TheMergeLeavesAProjectThatGoesAlone) {
    project->WatchSubChats(Track());
    WriteChat("ShotA", WatcherTestChatXml("hello"));
    // ShotA's line is now read and waits for a merge, which must not deliver it once the watcher
    // has moved on.
    ProjectWatcherRunPass(false);

    // Destroyed while watched.
    auto* other = new PlxProject(app.get(), nullptr, nullptr, "other");
    other->SetPath(InternalPath((folder / "shared.plxprj").c_str()).c_str());
    ProjectWatcherStart(app.get(), other);
    EXPECT_EQ(ProjectWatcherWatchedProject(), other);
    // Drops the one reference made above. The watcher holds none of its own, so it has to forget
    // the project as it goes.
    other->DecRef();
    EXPECT_EQ(ProjectWatcherWatchedProject(), nullptr);
    ProjectWatcherMerge();

    // Taken out of the open projects while watched (the application's reference goes with it).
    auto* open = new PlxProject(app.get(), nullptr, nullptr, "open");
    open->SetPath(InternalPath((folder / "shared.plxprj").c_str()).c_str());
    // The list takes over the reference from the creation, so the test must not release this
    // project itself.
    app->projects.push_back(open);
    ProjectWatcherStart(app.get(), open);
    app->RemoveProject(open);
    EXPECT_EQ(ProjectWatcherWatchedProject(), nullptr);
    ProjectWatcherMerge();
    EXPECT_EQ(project->FindChat("ShotA"), nullptr) << "nothing merged anywhere";
}

// The real thread: the views promote and the lists are replaced while it reads; another program's
// line arrives through the merge, and the thread's read sets the wake event.
TEST_F(ChatFixture, TheWatcherThreadFindsAnotherProgramsLineWhileTheViewsWork) {
    Thumb_Item* itemA = AddItem("ShotA");
    ChatTimeline::Track track;
    track.clips.push_back({{itemA}});
    // With a merge lap of one second, a single merge call is enough to fill the wait.
    SetProjectWatcherClocks(nullptr, [] { return 1.0; });
    ProjectWatcherStart(app.get(), project);
    project->WatchSubChats(reinterpret_cast<_TrackM*>(&track));

    // The thread's read of a new chat file wakes the main loop.
    while (App_Plx::WakeEvent->Wait(0)) {
    }
    const std::string text = "<PlxChat><Lines><Line User=\"bo\">from bo</Line></Lines></PlxChat>";
    std::filesystem::create_directories(folder / "shared.data/chat");
    ASSERT_TRUE(WriteWholeFile(InternalPath(ChatFile("ShotA").c_str()).c_str(), text.data(),
                               int64_t(text.size()), false));
    EXPECT_TRUE(App_Plx::WakeEvent->Wait(int32_t(ScaledMilliseconds(std::chrono::seconds(20)))));
    // Written after the wake-up, so the image has to be found by a later pass than the one that
    // read the chat.
    folder.Write("shared.data/annotation/ShotA/anno_0009.tif", "tif");

    // Meanwhile the views draw and the shown track changes now and then.
    int passes = 0;
    const bool arrived = WaitFor(
        [&] {
            ProjectWatcherBeginFrame();
            ProjectWatcherPromote(app.get(), "ShotA");
            // Every 25th round replaces the list, which retires entries while the thread may be
            // reading them. The other rounds give it time to finish a pass.
            if (++passes % 25 == 0) project->WatchSubChats(reinterpret_cast<_TrackM*>(&track));
            ProjectWatcherMerge();
            ProjectChat* chat = project->FindChat("ShotA");
            // Both the line and the image must have arrived, so neither the chat file nor the
            // folder can be missed.
            return chat && chat->lines.size() == 1 && chat->annotations.size() == 1;
        },
        std::chrono::seconds(20));
    EXPECT_TRUE(arrived);
    ProjectChat* chat = project->FindChat("ShotA");
    ASSERT_NE(chat, nullptr);
    ASSERT_EQ(chat->lines.size(), 1u);
    EXPECT_EQ(chat->lines[0].text, "from bo");
    EXPECT_EQ(WatcherTestFrames(chat), (std::vector<int32_t>{9}));
    // The main loop's calls, and shutdown's.
    Projects().WatcherBeginFrame();
    EXPECT_EQ(ProjectWatcherNames().front(), "project_global_chat");
    Projects().WatcherMerge();
    Projects().StopWatcher();
    EXPECT_TRUE(ProjectWatcherNames().empty());
    EXPECT_EQ(ProjectWatcherWatchedProject(), nullptr);
}

// A watcher stopped while it is held inside a slow look at a chat file outlives the stop's
// time-out: the entry it works on stays alive until its pass is over, and goes then.
TEST_F(ChatFixture, AWatcherHeldInASlowStatKeepsItsEntryAliveUntilItsPassEnds) {
    // Never destroyed: a thread left behind by a failed case may still wait on them.
    static SyncEvent* const entered = new SyncEvent(true);
    static SyncEvent* const release = new SyncEvent(true);
    // The events outlive a single run, so a repeat in the same process has to clear what the run
    // before left set.
    entered->Reset();
    release->Reset();
    // The hook reports that the thread has arrived and then holds it without a time limit, inside
    // its look at the file. Both events are static, so the lambda needs no capture.
    SetProjectWatcherStatHook([](const char*) {
        entered->Set();
        release->Wait(-1);
    });
    // A short limit lets the stop run out quickly while the thread is held; the default is put
    // back below.
    SetProjectWatcherStopTimeout(50);
    SetProjectWatcherClocks(nullptr, nullptr);
    ProjectWatcherStart(app.get(), project);
    app->WatchChat("ShotA");
    // The stop must come after the thread has picked up an entry, or there would be nothing to
    // keep alive.
    ASSERT_TRUE(entered->Wait(int32_t(ScaledMilliseconds(std::chrono::seconds(60)))))
        << "the watcher never looked at a chat file";
    ASSERT_GE(ProjectWatcherLiveEntries(), 1);

    // The stop gives up waiting: the thread is still held.
    testing::internal::CaptureStdout();
    ProjectWatcherStop();
    testing::internal::GetCapturedStdout();
    // The held thread is already inside the hook, so removing it does not free that thread but
    // keeps later looks from being held.
    SetProjectWatcherStatHook(nullptr);
    SetProjectWatcherStopTimeout(Thread::kDefaultStopTimeoutMs);
    EXPECT_TRUE(ProjectWatcherNames().empty());
    // The list is empty, yet one entry lives on: the thread still works on it, so leaving the list
    // must not be what destroys it.
    EXPECT_EQ(ProjectWatcherLiveEntries(), 1) << "the entry the thread works on was destroyed under it";

    // Without this the thread would wait for good. The entry goes when the pass ends, at a time
    // the test cannot know, so the count is polled.
    release->Set();
    EXPECT_TRUE(WaitFor([] { return ProjectWatcherLiveEntries() == 0; }, std::chrono::seconds(60)))
        << "the entry outlived the thread's pass";
}

} // namespace
