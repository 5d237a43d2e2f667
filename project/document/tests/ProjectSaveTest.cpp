// Saving projects: the save thread's queue, its retries and results, the history and data-folder
// copies, and shutdown, with real files in a temporary folder.
#include "orvel/dialogs/XmlAccess.h"
#include "platform/Thread.h"
#include "project/ProjectServices.h"
#include "project/document/ProjectChat.h"
#include "project/document/ProjectDocument.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "script/testing/TempFolder.h"
#include "app/tests/RecordingDialogBox.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

DateTime g_SaveTestNow;
DateTime SaveTestClock() {
    return g_SaveTestNow;
}

std::string SaveTestRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The document's save count, which tells one save's document from another's.
int SaveTestCount(const std::string& document) {
    size_t at = document.find("<HistoryCount>");
    return at == std::string::npos ? -1 : std::atoi(document.c_str() + at + 14);
}

size_t SaveTestOccurrences(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// A writer that tests steer: it fails a number of times, may be slowed or held at a gate, and
// records the save count of each document it was given.
struct SaveTestWriter {
    std::mutex lock;
    std::condition_variable changed;
    int failuresLeft = 0;
    bool held = false;
    bool holding = false;
    int delayMs = 0;
    std::vector<int> written; // save counts, in the order written
    int calls = 0;
};
SaveTestWriter* g_SaveTestWriter = nullptr;

bool SaveTestWrite(const char* path, const char* data, int64_t length) {
    SaveTestWriter& writer = *g_SaveTestWriter;
    std::unique_lock guard(writer.lock);
    ++writer.calls;
    writer.holding = true;
    writer.changed.notify_all();
    writer.changed.wait(guard, [&] { return !writer.held; });
    writer.holding = false;
    if (writer.delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(writer.delayMs));
    if (writer.failuresLeft > 0) {
        --writer.failuresLeft;
        errno = ENOSPC;
        return false;
    }
    std::string document(data, size_t(length));
    writer.written.push_back(SaveTestCount(document));
    std::string native = path;
    std::replace(native.begin(), native.end(), '\\', '/');
    std::ofstream(native, std::ios::binary) << document;
    return true;
}

} // namespace

class ProjectSaveTest : public ProjectFixture {
protected:
    ProjectSaveTest() {
        g_SaveTestNow = DateTime{2026, 12, 0, 15, 12, 34, 10, 0};
        SetProjectSaveClock(&SaveTestClock);
    }
    ~ProjectSaveTest() override {
        PlxProject::WaitForSaves();
        SetProjectSaveClock(nullptr);
        SetProjectFileWriter(nullptr);
        SetProjectSaveWaitLimit(30000);
        g_SaveTestWriter = nullptr;
        app->projects.clear();
    }

    // The messages the application shows in its dialog box.
    RecordingDialogBox dialogBox;
    RecordingDialogBox::Installed dialogBoxInstalled{dialogBox};

    // The internal form of a path below the temporary folder.
    std::string Internal(const std::string& name) const {
        std::string path = temp / name;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
    // A writable project saved to name below the temporary folder.
    PlxProject* Project(const char* name) {
        PlxProject* project = NewProject(name);
        project->ReadOnly = 0;
        app->projects.push_back(project); // an open project
        project->SetPath(Internal(std::string(name) + ".plxprj").c_str());
        return project;
    }
    // Saves and waits for the save thread; the console text.
    std::string SaveAndWait(PlxProject* project, bool force = false) {
        testing::internal::CaptureStdout();
        project->testXmlwriterDoc(force);
        PlxProject::WaitForSaves();
        return testing::internal::GetCapturedStdout();
    }
    void UseWriter() {
        g_SaveTestWriter = &writer;
        SetProjectFileWriter(&SaveTestWrite);
    }
    void WaitUntilHolding() {
        std::unique_lock guard(writer.lock);
        writer.changed.wait(guard, [&] { return writer.holding; });
    }
    void Release() {
        std::scoped_lock guard(writer.lock);
        writer.held = false;
        writer.changed.notify_all();
    }

    TempFolder temp;
    SaveTestWriter writer;
};

// The save's console, the history backup and the data-folder copies, case by case.
TEST_F(ProjectSaveTest, HistoryBackupsAndDataFolderCopies) {
    namespace fs = std::filesystem;
    // Two saves within one minute share one history folder whose seconds read "00"; the first
    // save after creating the project backs up already.
    PlxProject* project = Project("shots");
    fs::create_directories(temp / "shots.data/chat");
    std::ofstream(temp / "shots.data/chat/log.txt") << "hello";
    std::string console = SaveAndWait(project);
    EXPECT_NE(console.find("Saving '" + Internal("shots.plxprj") + "'Write project file."), std::string::npos)
        << console;
    EXPECT_NE(console.find("Saving file: '" + Internal("shots.plxprj") + "'"), std::string::npos);
    EXPECT_NE(console.find("waiting projects to be saved"), std::string::npos);
    EXPECT_NE(console.find("ok\n"), std::string::npos);
    const std::string history = temp / "shots.data/history/20261215-123400";
    EXPECT_NE(console.find("\nbackup project to '" +
                           Internal("shots.data\\history\\20261215-123400\\shots.plxprj") + "'\n\n"),
              std::string::npos)
        << console;
    EXPECT_EQ(SaveTestCount(SaveTestRead(history + "/shots.plxprj")), 1);
    EXPECT_EQ(SaveTestRead(history + "/shots.data/chat/log.txt"), "hello")
        << "the chat files go with the backup";
    EXPECT_EQ(project->NeedsSaving, 0);

    g_SaveTestNow.second = 50;
    SaveAndWait(project);
    EXPECT_EQ(SaveTestCount(SaveTestRead(history + "/shots.plxprj")), 2)
        << "the second save replaced the first's copy";
    EXPECT_EQ(SaveTestCount(SaveTestRead(temp / "shots.plxprj")), 2);
    size_t folders = 0;
    for (const auto& entry : fs::directory_iterator(temp / "shots.data/history")) {
        (void)entry;
        ++folders;
    }
    EXPECT_EQ(folders, 1u);

    // A save under a new name copies the chat and annotation files of the old data folder (lock
    // files stay), and makes no backup.
    fs::create_directories(temp / "shots.data/annotation/shot1");
    std::ofstream(temp / "shots.data/annotation/shot1/a.ann") << "stroke";
    std::ofstream(temp / "shots.data/chat/chat.lock") << "held";
    project->SetPath(Internal("renamed.plxprj").c_str());
    SaveAndWait(project);
    EXPECT_EQ(SaveTestRead(temp / "renamed.data/chat/log.txt"), "hello");
    EXPECT_EQ(SaveTestRead(temp / "renamed.data/annotation/shot1/a.ann"), "stroke");
    EXPECT_FALSE(fs::exists(temp / "renamed.data/chat/chat.lock"));
    EXPECT_FALSE(fs::exists(temp / "renamed.data/history/20261215-123400/renamed.plxprj"));
    EXPECT_EQ(SaveTestCount(SaveTestRead(temp / "renamed.plxprj")), 3);

    // The next save is an ordinary one again, whose backup leaves the annotations.
    SaveAndWait(project);
    EXPECT_TRUE(fs::exists(temp / "renamed.data/history/20261215-123400/renamed.plxprj"));
    EXPECT_FALSE(fs::exists(temp / "renamed.data/history/20261215-123400/renamed.data/annotation"));

    // A read-only project is saved only when forced.
    project->ReadOnly = 1;
    EXPECT_EQ(SaveAndWait(project), "");
    EXPECT_EQ(SaveTestCount(SaveTestRead(temp / "renamed.plxprj")), 4);
    SaveAndWait(project, true);
    EXPECT_EQ(SaveTestCount(SaveTestRead(temp / "renamed.plxprj")), 5);

    // A file without the project extension has no data folder: no backup, no copies.
    PlxProject* other = Project("plain");
    other->SetPath(Internal("plain.xml").c_str());
    SaveAndWait(other);
    EXPECT_TRUE(fs::exists(temp / "plain.xml"));
    EXPECT_FALSE(fs::exists(temp / "plain.data/history/20261215-123400"));

    // Waiting with no save prints nothing.
    testing::internal::CaptureStdout();
    PlxProject::WaitForSaves();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The helpers' folder rules.
    EXPECT_EQ(ProjectDataFolderOf("\\a\\Cut.PLXPRJ"), "\\a\\Cut.data\\");
    EXPECT_EQ(ProjectHistoryFolder("\\a\\cut.data\\", DateTime{2026, 1, 0, 2, 3, 4, 59, 0}),
              "\\a\\cut.data\\history\\20260102-030400\\");
}

// A link planted at the name of a file that the project writes in its folder (anyone who may write
// a shared folder could plant one) is refused: the user is told, the file it names stays as it
// was, and the link stays a link.
TEST_F(ProjectSaveTest, NoFileOfTheProjectIsWrittenThroughALink) {
    namespace fs = std::filesystem;
    const std::string kept = "the victim's own bytes";
    const std::string sentinel = temp.Write("sentinel", kept);
    const auto save = [](PlxProject* project) {
        project->testXmlwriterDoc(false);
        PlxProject::WaitForSaves();
    };
    // Adds a line to a chat file directly, as the save thread does.
    const auto appendChat = [this](const char* file) {
        return [this, file](PlxProject*) {
            ChatLine line;
            line.text = "planted";
            EXPECT_FALSE(AppendChatFileLines(Internal(file), {line}));
            EXPECT_EQ(errno, ELOOP);
            std::printf("chat refused\n");
        };
    };
    struct Case {
        const char* project;
        const char* planted; // below the temporary folder
        std::function<void(PlxProject*)> run;
        const char* said;
    } cases[] = {
        {"a", "a.plxprj", save, "ERROR: Couldn't save project file"},
        {"b", "b.data/history/20261215-123400/b.plxprj", save, "Copy error"},
        {"c", "c2.data/chat/log.txt",
         [&](PlxProject* project) {
             project->SetPath(Internal("c2.plxprj").c_str());
             save(project);
         },
         "Copy error"},
        {"d", "d.plxprj.lockby", [](PlxProject* project) { project->Lock(true); }, "its holder file '"},
        {"e", "e.plxprj.lock", [](PlxProject* project) { project->Lock(true); },
         "WARNING: cannot check the lock file '"},
        {"f", "f.data/chat/global_chat.txt", appendChat("f.data/chat/global_chat.txt"), "chat refused"},
        {"g", "g.data/chat/global_chat.txt.lock", appendChat("g.data/chat/global_chat.txt"), "chat refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planted);
        PlxProject* project = Project(c.project);
        fs::create_directories(temp / (std::string(c.project) + ".data/chat"));
        std::ofstream(temp / (std::string(c.project) + ".data/chat/log.txt")) << "hello";
        const std::string planted = temp / c.planted;
        fs::create_directories(fs::path(planted).parent_path());
        ASSERT_EQ(symlink(sentinel.c_str(), planted.c_str()), 0);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c.run(project);
        const std::string said =
            testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("ERROR: '" + planted + "' is a symbolic link"), std::string::npos) << said;
        EXPECT_EQ(SaveTestRead(sentinel), kept);
        EXPECT_TRUE(fs::is_symlink(planted));
        project->ReleaseLock();
        EXPECT_TRUE(fs::is_symlink(planted)) << "released";
    }
}

// Retries: a write that succeeds on a retry logs no error; 51 failures log one line, keep the
// project marked, show the error and skip the backup of the file that was not written.
TEST_F(ProjectSaveTest, RetriesAndFailuresReachTheUser) {
    UseWriter();
    PlxProject* project = Project("retry");
    writer.failuresLeft = 2;
    std::string console = SaveAndWait(project);
    EXPECT_EQ(writer.calls, 3);
    EXPECT_EQ(SaveTestOccurrences(console, "ERROR"), 0u) << console;
    // The save thread's lines mix with the main thread's: the two dots of the retries stand
    // together somewhere.
    EXPECT_NE(console.find(".."), std::string::npos) << "a dot per retry: " << console;
    EXPECT_EQ(project->NeedsSaving, 0);
    EXPECT_EQ(SaveTestCount(SaveTestRead(temp / "retry.plxprj")), 1);

    project->SetNeedsSaving(true);
    writer.calls = 0;
    writer.failuresLeft = 1000;
    const int32_t shown = dialogBox.lastShown.count;
    console = SaveAndWait(project);
    EXPECT_EQ(writer.calls, 51);
    EXPECT_EQ(SaveTestOccurrences(console, "ERROR: Couldn't save project file\n"), 1u) << console;
    EXPECT_EQ(project->NeedsSaving, 1);
    EXPECT_EQ(SaveTestCount(SaveTestRead(temp / "retry.plxprj")), 1) << "the old file stays";
    EXPECT_EQ(dialogBox.lastShown.count, shown + 1);
    EXPECT_EQ(dialogBox.lastShown.kind, 4);
    EXPECT_NE(dialogBox.lastShown.text.find("ERRCODE " + std::to_string(ENOSPC)), std::string::npos)
        << dialogBox.lastShown.text;
    // The backup of this save would have copied the old file: it is skipped.
    EXPECT_EQ(SaveTestCount(SaveTestRead(temp / "retry.data/history/20261215-123400/retry.plxprj")), 1);
    g_SaveTestNow.minute = 35;
    writer.failuresLeft = 1000;
    SaveAndWait(project);
    EXPECT_FALSE(std::filesystem::exists(temp / "retry.data/history/20261215-123500/retry.plxprj"));
}

// A real failure: the file system refuses the bytes (a file-size limit stands for a full disk).
// The old project file stays whole, the project stays marked and the user sees the error.
TEST_F(ProjectSaveTest, AFullDiskKeepsTheOldFileWhole) {
    PlxProject* project = Project("full");
    SaveAndWait(project);
    const std::string before = SaveTestRead(temp / "full.plxprj");
    ASSERT_GT(before.size(), 200u);
    project->SetNeedsSaving(true);

    rlimit previous{};
    getrlimit(RLIMIT_FSIZE, &previous);
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = previous;
    limited.rlim_cur = 100;
    // The console is not caught meanwhile: its file would meet the limit too.
    const int32_t shown = dialogBox.lastShown.count;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    project->testXmlwriterDoc(false);
    PlxProject::WaitForSaves();
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(dialogBox.lastShown.count, shown + 1);
    EXPECT_EQ(SaveTestRead(temp / "full.plxprj"), before);
    EXPECT_EQ(project->NeedsSaving, 1);
    EXPECT_NE(dialogBox.lastShown.text.find("ERRCODE " + std::to_string(EFBIG)), std::string::npos)
        << dialogBox.lastShown.text;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"full.data", "full.plxprj"})) << "no temporary is left";
}

// The XML writer failing half way through the document (its output refusing bytes, as a full disk
// would): nothing is written, the old file stays whole, the project stays marked and the user sees
// the save's own error.
TEST_F(ProjectSaveTest, AWriterFailingHalfWayKeepsTheOldFileAndTellsTheUser) {
    PlxProject* project = Project("half");
    SaveAndWait(project);
    const std::string before = SaveTestRead(temp / "half.plxprj");
    ASSERT_GT(before.size(), 200u);
    project->SetNeedsSaving(true);
    const int32_t shown = dialogBox.lastShown.count;
    SetXmlWriterOutputLimit(int64_t(before.size() / 2));
    const std::string console = SaveAndWait(project);
    SetXmlWriterOutputLimit(-1);
    EXPECT_EQ(SaveTestRead(temp / "half.plxprj"), before);
    EXPECT_EQ(project->NeedsSaving, 1);
    EXPECT_EQ(dialogBox.lastShown.count, shown + 1);
    EXPECT_NE(dialogBox.lastShown.text.find("Couldn't save project file '" + Internal("half.plxprj") + "'"),
              std::string::npos)
        << dialogBox.lastShown.text;
    EXPECT_NE(dialogBox.lastShown.text.find("ERRCODE " + std::to_string(EIO)), std::string::npos)
        << dialogBox.lastShown.text;
    EXPECT_NE(console.find("ERROR: the project document could not be made whole"), std::string::npos)
        << console;
    EXPECT_EQ(console.find("Saving file:"), std::string::npos) << "no write was queued: " << console;
    // The next save writes the whole document again.
    SaveAndWait(project);
    EXPECT_EQ(project->NeedsSaving, 0);
    EXPECT_EQ(SaveTestCount(SaveTestRead(temp / "half.plxprj")), SaveTestCount(before) + 1);
}

// Saves queued while the thread is busy land in order: a waiting write takes the newer document,
// so the file never ends older than the newest save. An edit made while a save is on its way
// keeps the project marked.
TEST_F(ProjectSaveTest, QueuedSavesLandTheNewestDocument) {
    UseWriter();
    PlxProject* project = Project("order");
    writer.held = true;
    testing::internal::CaptureStdout();
    project->testXmlwriterDoc(false);
    WaitUntilHolding();
    project->testXmlwriterDoc(false);
    project->testXmlwriterDoc(false);
    Release();
    PlxProject::WaitForSaves();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(writer.written, (std::vector<int>{1, 3}));
    EXPECT_EQ(SaveTestCount(SaveTestRead(temp / "order.plxprj")), 3);
    EXPECT_EQ(SaveTestCount(SaveTestRead(temp / "order.data/history/20261215-123400/order.plxprj")), 3);
    EXPECT_EQ(project->NeedsSaving, 0);

    project->SetNeedsSaving(true);
    writer.held = true;
    testing::internal::CaptureStdout();
    project->testXmlwriterDoc(false);
    WaitUntilHolding();
    project->SetNeedsSaving(true); // an edit after the document was made
    Release();
    PlxProject::WaitForSaves();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(project->NeedsSaving, 1);
}

// WaitForSaves lets slowed writes finish however long they take together, and gives up on a
// stuck writer after its limit without a finished job, naming the files not saved.
TEST_F(ProjectSaveTest, WaitForSavesDrainsTheQueueAndGivesUpOnAStuckWriter) {
    UseWriter();
    SetProjectSaveWaitLimit(3000);
    // Five saves (two writes each: the file and its backup) take longer than the limit, each one
    // far shorter, also on a loaded machine.
    writer.delayMs = 400;
    std::vector<PlxProject*> projects;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i) {
        projects.push_back(Project(("drain" + std::to_string(i)).c_str()));
        projects.back()->testXmlwriterDoc(false);
    }
    PlxProject::WaitForSaves();
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(console.find("ERROR"), std::string::npos) << console;
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(std::filesystem::exists(temp / ("drain" + std::to_string(i) + ".plxprj"))) << i;
        EXPECT_EQ(projects[size_t(i)]->NeedsSaving, 0) << i;
    }

    writer.delayMs = 0;
    writer.held = true;
    PlxProject* stuck = Project("stuck");
    testing::internal::CaptureStdout();
    stuck->testXmlwriterDoc(false);
    WaitUntilHolding();
    const auto start = std::chrono::steady_clock::now();
    PlxProject::WaitForSaves();
    const auto waited = std::chrono::steady_clock::now() - start;
    console = testing::internal::GetCapturedStdout();
    EXPECT_GE(waited, std::chrono::milliseconds(3000));
    EXPECT_NE(console.find("ERROR: project files not saved: '" + Internal("stuck.plxprj") + "'"),
              std::string::npos)
        << console;
    EXPECT_EQ(stuck->NeedsSaving, 1);

    // The thread was left, not killed: released, it still writes the file, and its result is
    // applied by the next call.
    Release();
    for (int i = 0; i < 1000 && stuck->NeedsSaving; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        PlxProject::WaitForSaves();
    }
    EXPECT_TRUE(std::filesystem::exists(temp / "stuck.plxprj"));
    EXPECT_EQ(stuck->NeedsSaving, 0);
}

// The application's shutdown waits for the saves through the project services.
TEST_F(ProjectSaveTest, ClosingAllProjectsWaitsForTheirSaves) {
    UseWriter();
    writer.delayMs = 200;
    PlxProject* project = Project("closing");
    testing::internal::CaptureStdout();
    project->testXmlwriterDoc(false);
    Projects().WaitForSaves();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::exists(temp / "closing.plxprj"));
    EXPECT_NE(console.find("waiting projects to be saved"), std::string::npos);
    EXPECT_EQ(project->NeedsSaving, 0);
}
