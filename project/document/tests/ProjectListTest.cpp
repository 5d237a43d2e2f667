// The open projects of the application, the save commands and the recent-project list.
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/LockFiles.h"
#include "app/tests/RecordingDialogBox.h"
#include "orvel/base/TagList.h"
#include "platform/dialogs/Requester.h"
#include "project/ProjectServices.h"
#include "project/document/ProjectDocument.h"
#include "project/document/ProjectList.h"
#include "project/document/RecentProjects.h"
#include "project/document/tests/LockHolderChild.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/TempFolder.h"
#include "script/util/LiveObjects.h"
#include "script/util/NativePath.h"
#include "settings/base/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ProjectListTestRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ProjectListTest : public ProjectFixture {
protected:
    ProjectListTest() { SetRequester(&requester); }
    ~ProjectListTest() override {
        testing::internal::CaptureStdout();
        while (!app->projects.empty())
            app->RemoveProject(app->projects.back());
        Projects().WaitForSaves();
        testing::internal::GetCapturedStdout();
        FreeRecentProjects();
        SetRequester(nullptr);
    }
    std::string Internal(const std::string& name) const {
        std::string path = temp / name;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (PlxProject* project : app->projects)
            names.push_back(project->Name);
        return names;
    }
    TempFolder temp;
    ScriptedRequester requester;
};

struct HookCall {
    std::vector<std::pair<uint32_t, uint64_t>> seen; // message, tag value of 0x60020000
    uint64_t second = 99;
};
intptr_t ProjectListTestHook(void* target, orvel::Object*, uint32_t message, int32_t, void*,
                             orvel::TagList* tags) {
    auto* call = static_cast<HookCall*>(target);
    call->seen.push_back({message, tags ? uint64_t(uintptr_t(tags->GetPtr(0x60020000u, nullptr))) : 0});
    call->second = tags ? uint64_t(tags->GetInt(0x60020001u, 99)) : 99;
    return 0;
}

} // namespace

TEST_F(ProjectListTest, NamesLookupsAndIteration) {
    struct {
        const char* given;
        const char* made;
    } cases[] = {
        {nullptr, "emptyProject"},         {nullptr, "emptyProject1"}, // the suffix starts at the open count
        {nullptr, "emptyProject2"},        {"my shot.v2!", "my_shot_v2_"},
        {"EMPTYPROJECT", "EMPTYPROJECT4"}, // names are compared without case
    };
    for (const auto& c : cases)
        EXPECT_EQ(CreateProject(c.given)->Name, c.made) << (c.given ? c.given : "(null)");
    ASSERT_EQ(app->projects.size(), 5u);
    EXPECT_EQ(Projects().GetProject(99), app->projects[4]);
    EXPECT_EQ(Projects().GetProject(-1), app->projects[0]);
    EXPECT_EQ(Projects().FindProject("MY_SHOT_V2_"), app->projects[3]);
    EXPECT_EQ(Projects().FindProject("none"), nullptr);
    int32_t cursor = 0, count = 0;
    while (Projects().NextProject(cursor))
        ++count;
    EXPECT_EQ(count, 5);
    EXPECT_EQ(app->projects[0]->ReadOnly, 0);
    EXPECT_EQ(app->projects[0]->Loading, 0);

    // Renaming counts the project's own name as taken.
    Projects().RenameProject(app->projects[3], "my shot v2 ");
    EXPECT_EQ(app->projects[3]->Name, "my_shot_v2_5");
}

TEST_F(ProjectListTest, SaveCommands) {
    SetSettingBool(1, "AUTOLOCK", false);
    RecordingDialogBox box;
    RecordingDialogBox::Installed installed(box);

    // A cancelled requester changes nothing.
    PlxProject* project = CreateProject(nullptr);
    requester.Cancel();
    Projects().SaveProject(project, false);
    EXPECT_TRUE(project->Path.IsEmpty());
    EXPECT_EQ(project->Name, "emptyProject");
    ASSERT_EQ(requester.requests.size(), 1u);

    // The first save under "Show A.plxprj": named with its blank, locked by the save though
    // "AUTOLOCK" is off, written.
    requester.Answer(temp / "Show A.plxprj");
    Projects().SaveProjectAs(project, true);
    Projects().WaitForSaves();
    EXPECT_EQ(project->Name, "Show A");
    EXPECT_TRUE(project->HoldsLock());
    EXPECT_EQ(project->ReadOnly, 0);
    EXPECT_TRUE(std::filesystem::exists(temp / "Show A.plxprj"));
    EXPECT_EQ(ProjectListTestRead(temp / "Show A.plxprj.lockby"), app->computerName.Text());

    // A name without the extension gets it.
    PlxProject* plain = CreateProject("plain");
    Projects().SaveProjectTo(plain, Internal("cut").c_str());
    Projects().WaitForSaves();
    EXPECT_EQ(plain->Name, "cut");
    EXPECT_TRUE(std::filesystem::exists(temp / "cut.plxprj"));

    // Without the lock: the question, and nothing written.
    plain->ReleaseLock();
    plain->ReadOnly = 0;
    std::filesystem::remove(temp / "cut.plxprj");
    Projects().SaveProject(plain, false);
    Projects().WaitForSaves();
    EXPECT_EQ(box.lastShown.kind, 6);
    EXPECT_EQ(box.lastShown.text, "Project was not locked for you. Save over ?");
    EXPECT_EQ(box.lastShown.project, plain);
    EXPECT_FALSE(std::filesystem::exists(temp / "cut.plxprj"));
    // Forced, it saves over.
    Projects().SaveProject(plain, true);
    Projects().WaitForSaves();
    EXPECT_TRUE(std::filesystem::exists(temp / "cut.plxprj"));
}

namespace {

bool ProjectListTestFullDisk(const char*, const char*, int64_t) {
    errno = ENOSPC;
    return false;
}

} // namespace

// A Save as that cannot write leaves the project where it was: its path, name, lock and unsaved
// mark, so that the automatic saves still keep its edits, and the user sees which file and why.
// Both cases fail for root too: a folder below a regular file cannot be made by anyone, and the
// full disk is a writer put in place of the file layer's.
TEST_F(ProjectListTest, AFailedSaveAsChangesNothingAndSaysWhy) {
    namespace fs = std::filesystem;
    RecordingDialogBox box;
    RecordingDialogBox::Installed installed(box);
    std::ofstream(temp / "notes.txt") << "a file, not a folder";
    fs::create_directories(temp / "other");
    // Another user's program holds the lock of one target.
    LockHolderChild holder(temp / "held.plxprj", "other-desk");
    ASSERT_TRUE(holder.Started());
    std::string state;
    holder.ReadUntilState(&state);
    ASSERT_EQ(state, "held");
    struct {
        const char* target; // below the temporary folder
        bool fullDisk;      // the writer fails
        const char* folder; // named in the message
        const char* reason;
    } cases[] = {
        {"notes.txt/cuts/moved", false, "notes.txt", std::strerror(ENOTDIR)},
        {"other/moved", true, "other", std::strerror(ENOSPC)},
        {"held", false, "held", "the project is locked by 'other-desk'"},
    };
    PlxProject* project = CreateProject("keep");
    Projects().SaveProjectTo(project, Internal("keep").c_str());
    Projects().WaitForSaves();
    ASSERT_TRUE(project->HoldsLock());
    const std::string kept = ProjectListTestRead(temp / "keep.plxprj");
    ASSERT_NE(kept.find("Name=\"keep\""), std::string::npos) << kept;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        project->SetNeedsSaving(true); // an edit
        ASSERT_EQ(project->NeedsSaving, 1);
        const int32_t shown = box.lastShown.count;
        if (c.fullDisk) SetProjectFileWriter(&ProjectListTestFullDisk);
        testing::internal::CaptureStdout();
        Projects().SaveProjectTo(project, Internal(c.target).c_str());
        SetProjectFileWriter(nullptr);
        testing::internal::GetCapturedStdout();

        EXPECT_EQ(project->Path.GetPath(), Internal("keep.plxprj"));
        EXPECT_EQ(project->Name, "keep");
        EXPECT_TRUE(project->HoldsLock());
        EXPECT_EQ(project->ReadOnly, 0);
        EXPECT_EQ(project->NeedsSaving, 1);
        EXPECT_EQ(FindRecentByPath(Internal(std::string(c.target) + ".plxprj").c_str()), nullptr);
        EXPECT_FALSE(fs::exists(temp / (std::string(c.target) + ".plxprj")));
        // The new file's lock is not kept.
        EXPECT_EQ(IsFileInUse(Internal(std::string(c.target) + ".plxprj.lock").c_str()),
                  c.target == std::string("held"));
        ASSERT_EQ(box.lastShown.count, shown + 1) << "no message";
        EXPECT_EQ(box.lastShown.kind, 4);
        EXPECT_NE(box.lastShown.text.find("Couldn't save project file '" + Internal(c.folder)),
                  std::string::npos)
            << box.lastShown.text;
        EXPECT_NE(box.lastShown.text.find(c.reason), std::string::npos) << box.lastShown.text;

        // The automatic save still writes the edit to the project's own file.
        testing::internal::CaptureStdout();
        Projects().WriteRecentProjects();
        Projects().WaitForSaves();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(project->NeedsSaving, 0);
        EXPECT_NE(ProjectListTestRead(temp / "keep.plxprj"), kept);
    }
}

// A Save as moves the project, its lock and its name, and carries what the program wrote in the
// data folder and cannot make again: chats, annotations, custom clip fields and metadata.
TEST_F(ProjectListTest, SaveAsCarriesWhatTheProgramWroteInTheDataFolder) {
    namespace fs = std::filesystem;
    PlxProject* project = CreateProject("keep");
    Projects().SaveProjectTo(project, Internal("keep").c_str());
    Projects().WaitForSaves();
    fs::create_directories(temp / "other");
    for (const char* file : {"chat/log.txt", "annotation/shot/a.ann", "metadata/shot.plxmeta",
                             "metadata/plate.genmeta", "thumbcache/card.png"}) {
        const fs::path path = temp / ("keep.data/" + std::string(file));
        fs::create_directories(path.parent_path());
        std::ofstream(path) << file;
    }
    Projects().SaveProjectTo(project, Internal("other/moved").c_str());
    Projects().WaitForSaves();
    for (const char* file :
         {"chat/log.txt", "annotation/shot/a.ann", "metadata/shot.plxmeta", "metadata/plate.genmeta"})
        EXPECT_EQ(ProjectListTestRead(temp / ("other/moved.data/" + std::string(file))), file);
    EXPECT_FALSE(fs::exists(temp / "other/moved.data/thumbcache/card.png")) << "card pictures are made again";
    EXPECT_EQ(project->Name, "moved");
    EXPECT_TRUE(project->HoldsLock());
    EXPECT_TRUE(IsFileInUse(Internal("other/moved.plxprj.lock").c_str()));
    EXPECT_FALSE(IsFileInUse(Internal("keep.plxprj.lock").c_str()));
    EXPECT_NE(ProjectListTestRead(temp / "other/moved.plxprj").find("Name=\"moved\""), std::string::npos);
}

TEST_F(ProjectListTest, RemovingTheActiveProjectTellsTheHooksAndDeletesIt) {
    PlxProject* project = CreateProject("gone");
    PlxProject* other = CreateProject("stays");
    app->activeProject = project;
    HookCall first, second;
    app->RegisterView({&first, &ProjectListTestHook, 1, nullptr});
    app->RegisterView({&second, &ProjectListTestHook, 2, nullptr});
    const uint64_t handle = LiveHandle(project, PlxProject::LiveClassName);
    ASSERT_NE(ResolveLiveHandle(handle, PlxProject::LiveClassName), nullptr);

    app->RemoveProject(project);
    for (HookCall* call : {&first, &second}) {
        ASSERT_EQ(call->seen.size(), 1u);
        EXPECT_EQ(call->seen[0].first, 0x60020000u);
        EXPECT_EQ(call->seen[0].second, uint64_t(uintptr_t(project)));
        EXPECT_EQ(call->second, 0u);
    }
    EXPECT_EQ(app->activeProject, nullptr);
    EXPECT_EQ(app->flags & 2u, 0u);
    EXPECT_EQ(ResolveLiveHandle(handle, PlxProject::LiveClassName), nullptr); // deleted
    EXPECT_EQ(app->projects, std::vector<PlxProject*>{other});

    // A project that is not open keeps its holder's reference; a non-active one tells nobody.
    PlxProject* foreign = NewProject("foreign");
    app->RemoveProject(foreign);
    EXPECT_EQ(foreign->Name, "foreign");
    app->UnregisterView(&first);
    app->RemoveProject(other);
    EXPECT_EQ(second.seen.size(), 1u);
    EXPECT_EQ(app->projectHooks.size(), 1u);
    app->UnregisterView(&second);
}

class RecentProjectsTest : public ProjectListTest {
protected:
    // A file that exists, named in the internal form.
    std::string Existing(const std::string& name) {
        std::ofstream(temp / name) << "x";
        return Internal(name);
    }
    static std::string Stamp(int daysAgo) {
        DateTime now = RecentNowUtc();
        // Whole days back through the time stamp's own fields: days are counted from the first
        // of the month far enough back.
        time_t seconds = time(nullptr) - time_t(daysAgo) * 86400;
        tm utc{};
        gmtime_r(&seconds, &utc);
        (void)now;
        char text[32];
        snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d", utc.tm_year + 1900, utc.tm_mon + 1,
                 utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        return text;
    }
    void WriteList(const std::vector<std::pair<std::string, std::string>>& entries) {
        std::string text;
        for (const auto& [path, stamp] : entries)
            text += "recent=\"" + path + "\"\nchecked=\"" + stamp + "\"\n";
        ASSERT_TRUE(WriteWholeFile(RecentListFile().c_str(), text.c_str(), 0, false));
    }
    // The list file's native path.
    static std::string ListFile() { return NativePath(RecentListFile().c_str()); }
    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (RecentProject* entry : RecentEntries())
            paths.push_back(RecentPath(entry));
        return paths;
    }
};

TEST_F(RecentProjectsTest, ReadingKeepsTenThenDropsExpiredMissingAndRepeatedEntries) {
    app->recentTimeout = 30;
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::string> kept;
    for (int i = 0; i < 10; ++i) {
        entries.push_back({Existing("old" + std::to_string(i) + ".plxprj"), Stamp(100)});
        kept.push_back(entries.back().first);
    }
    entries.push_back({Existing("forty.plxprj"), Stamp(40)});
    entries.push_back({Existing("five.plxprj"), Stamp(5)});
    kept.push_back(entries.back().first);
    entries.push_back({Internal("missing.plxprj"), Stamp(1)});
    entries.push_back({entries[0].first, Stamp(1)}); // listed twice
    entries.push_back({"", Stamp(1)});               // an empty path is skipped
    WriteList(entries);

    testing::internal::CaptureStdout();
    ReadRecentProjects();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Paths(), kept);
    EXPECT_NE(printed.find("check file '" + entries[0].first + "'"), std::string::npos);
    EXPECT_NE(printed.find("Recent project file '" + Internal("missing.plxprj") +
                           "' doesn't exist anymore, removing from list"),
              std::string::npos);

    // Written back and read again: the same list.
    SaveRecentList();
    FreeRecentProjects();
    testing::internal::CaptureStdout();
    ReadRecentProjects();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Paths(), kept);
}

TEST_F(RecentProjectsTest, AttachingMovingAndWriting) {
    const std::string a = Existing("a.plxprj"), b = Existing("b.plxprj"), c = Existing("c.plxprj");
    WriteList({{a, "20260101-010101"}, {b, "20260202-020202"}, {c, "20260303-030303"}});
    app->recentTimeout = 0;
    testing::internal::CaptureStdout();
    ReadRecentProjects();
    testing::internal::GetCapturedStdout();

    // A project made from a listed file is attached where its entry stands.
    PlxProject* middle = CreateProject("b", b.c_str());
    ASSERT_EQ(RecentEntries().size(), 3u);
    EXPECT_EQ(RecentEntries()[1]->project, middle);
    // Activating it: a new front entry with the old check time.
    Projects().MoveRecentToFront(middle);
    EXPECT_EQ(Paths(), (std::vector<std::string>{b, a, c}));
    EXPECT_EQ(RecentEntries()[0]->project, middle);
    char* stamp = FormatTimeStamp(RecentEntries()[0]->checked);
    EXPECT_STREQ(stamp, "20260202-020202");
    free(stamp);
    // Closing detaches it, keeping its path.
    app->RemoveProject(middle);
    EXPECT_EQ(RecentEntries()[0]->project, nullptr);
    EXPECT_EQ(Paths(), (std::vector<std::string>{b, a, c}));

    // A path the file cannot hold is left out with a warning.
    auto* odd = new RecentProject;
    odd->path = Internal("odd\"name.plxprj");
    app->recentProjects.push_back(odd);
    testing::internal::CaptureStdout();
    SaveRecentList();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("WARNING"), std::string::npos);
    const std::string written = ProjectListTestRead(ListFile());
    EXPECT_EQ(written.find("odd"), std::string::npos);
    EXPECT_NE(written.find("recent=\"" + b + "\"\nchecked=\"20260202-020202\"\n"), std::string::npos)
        << written;

    // An empty list leaves the file as it is.
    FreeRecentProjects();
    SaveRecentList();
    EXPECT_EQ(ProjectListTestRead(ListFile()), written);
}

TEST_F(RecentProjectsTest, DamagedListFilesKeepOnlyExistingPaths) {
    const std::string a = Existing("a.plxprj"), b = Existing("b.plxprj");
    WriteList({{a, "20260101-010101"}, {b, "20260202-020202"}});
    const std::string file = ListFile();
    ASSERT_NE(file.find("recentPlxProjects.txt"), std::string::npos);
    const std::string text = ProjectListTestRead(file);
    MutationLoopOptions options;
    options.name = "recent list";
    options.count = 300;
    RunMutationLoop(options, {MutationBytes(text.begin(), text.end())}, [&](const MutationBytes& mutant) {
        FreeRecentProjects();
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(mutant.data()), std::streamsize(mutant.size()));
        testing::internal::CaptureStdout();
        ReadRecentProjects();
        testing::internal::GetCapturedStdout();
        for (RecentProject* entry : RecentEntries())
            EXPECT_TRUE(PathExists(RecentPath(entry).c_str())) << RecentPath(entry);
    });
    FreeRecentProjects();
}
