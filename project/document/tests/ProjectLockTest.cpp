// The project's lock file: taking it, another holder, releasing it, and the timers that give it up.
#include "RenderDevices/LowLevel2/LockFiles.h"
#include "platform/LoopClock.h"
#include "project/ProjectServices.h"
#include "project/document/tests/LockHolderChild.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "script/testing/TempFolder.h"
#include "settings/base/SettingsRegistry.h"

#include <gtest/gtest.h>
#include <sys/fsuid.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ProjectLockTestRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct LockLog {
    int calls = 0;
};
intptr_t ProjectLockTestListener(void* target, orvel::Object*, uint32_t, int32_t, void*, orvel::TagList*) {
    ++static_cast<LockLog*>(target)->calls;
    return 0;
}

// While alive, this thread's file accesses are those of another user (uid 65534) when the test
// runs as root, for whom the permission bits count; the temporary folder lets everyone in.
class ProjectLockTestOtherUser {
public:
    explicit ProjectLockTestOtherUser(const TempFolder& temp) : m_Temp(temp) {
        chmod(m_Temp.Path().c_str(), 0777);
        if (geteuid() == 0) m_Previous = setfsuid(65534);
    }
    ~ProjectLockTestOtherUser() {
        if (m_Previous >= 0) setfsuid(uid_t(m_Previous));
        chmod(m_Temp.Path().c_str(), 0700);
    }

private:
    const TempFolder& m_Temp;
    int m_Previous = -1;
};

class ProjectLockTest : public ProjectFixture {
protected:
    std::string Internal(const std::string& name) const {
        std::string path = temp / name;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }
    PlxProject* SavedProject(const char* file) {
        PlxProject* project = NewProject("locked");
        project->SetPath(Internal(file).c_str());
        project->AddLockListener({&lockLog, &ProjectLockTestListener, 1, nullptr});
        return project;
    }
    // Takes the lock as another user would (see ProjectLockTestOtherUser); the console text.
    std::string LockAsAnotherUser(PlxProject* project) {
        ProjectLockTestOtherUser other(temp);
        testing::internal::CaptureStdout();
        project->Lock(true);
        return testing::internal::GetCapturedStdout();
    }
    TempFolder temp;
    LockLog lockLog;
};

} // namespace

// Two processes on one project: the second learns the holder, the holder's death frees the lock,
// and the lock file outlives every holder while the holder file goes with its holder.
TEST_F(ProjectLockTest, TwoProcessesShareOneLockAndADeadHolderFreesIt) {
    const std::string file = temp / "shot.plxprj";
    std::string state;
    LockHolderChild a(file, "workstation-a-long");
    ASSERT_TRUE(a.Started());
    a.ReadUntilState(&state);
    ASSERT_EQ(state, "held");
    EXPECT_EQ(ProjectLockTestRead(file + ".lockby"), "workstation-a-long");

    LockHolderChild b(file, "b");
    ASSERT_TRUE(b.Started());
    const std::string printed = b.ReadUntilState(&state);
    EXPECT_EQ(state, "readonly 'workstation-a-long'");
    EXPECT_NE(printed.find("project locked 'workstation-a-long'"), std::string::npos) << printed;

    a.Kill();
    b.Send("lock");
    b.ReadUntilState(&state);
    EXPECT_EQ(state, "held");
    EXPECT_EQ(ProjectLockTestRead(file + ".lockby"), "b"); // nothing of the longer name left

    b.Send("release");
    b.ReadUntilState(&state);
    EXPECT_EQ(state, "free");
    EXPECT_TRUE(std::filesystem::exists(file + ".lock"));
    EXPECT_FALSE(std::filesystem::exists(file + ".lockby"));
    b.Send("quit");
}

TEST_F(ProjectLockTest, AutolockDecidesUnlessForcedAndReleaseAlwaysTellsTheListeners) {
    PlxProject* project = SavedProject("a.plxprj");
    // Never held: still read-only, the listeners still told.
    project->ReadOnly = 0;
    project->ReleaseLock();
    EXPECT_EQ(project->ReadOnly, 1);
    EXPECT_EQ(lockLog.calls, 1);

    SetSettingBool(1, "AUTOLOCK", false);
    project->Lock(false);
    EXPECT_FALSE(project->HoldsLock());
    EXPECT_FALSE(std::filesystem::exists(temp / "a.plxprj.lock"));
    project->Lock(true);
    EXPECT_TRUE(project->HoldsLock());
    EXPECT_EQ(lockLog.calls, 2);
    EXPECT_EQ(project->ReadOnly, 1); // the lock alone does not make it writable
    EXPECT_TRUE(IsFileInUse((temp / "a.plxprj.lock").c_str()));

    SetSettingBool(1, "AUTOLOCK", true);
    PlxProject* unsaved = NewProject("unsaved");
    unsaved->Lock(true);
    EXPECT_FALSE(unsaved->HoldsLock());

    project->ReleaseLock();
    EXPECT_FALSE(project->HoldsLock());
    EXPECT_FALSE(IsFileInUse((temp / "a.plxprj.lock").c_str()));
    EXPECT_TRUE(project->LockFilePath.empty());
}

TEST_F(ProjectLockTest, AnotherHolderWithoutAReadableNameIsEmpty) {
    const std::string lock = temp / "b.plxprj.lock";
    FileHandle other = CreateLockFile(lock.c_str());
    ASSERT_NE(other, nullptr);
    struct Case {
        const char* name;
        const char* lockby; // null: no file
        const char* holder;
        bool warning;
    } cases[] = {
        {"named", "desk-7", "desk-7", false},
        {"control characters dropped", "de\033[2Jsk\nsecond line", "de[2Jsk", false},
        {"missing", nullptr, "-empty-", true},
        {"empty", "", "-empty-", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(temp / "b.plxprj.lockby");
        if (c.lockby) std::ofstream(temp / "b.plxprj.lockby") << c.lockby;
        PlxProject* project = SavedProject("b.plxprj");
        project->ReadOnly = 0;
        testing::internal::CaptureStdout();
        project->Lock(true);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(project->HoldsLock());
        EXPECT_STREQ(project->LockHolder.Text(), c.holder);
        EXPECT_EQ(project->ReadOnly, 1);
        EXPECT_EQ(printed.find("WARNING: couldnt get the name of the lock") != std::string::npos, c.warning)
            << printed;
        if (!c.warning) {
            EXPECT_NE(printed.find(std::string("project locked '") + c.holder + "'"), std::string::npos);
        }
    }
    CloseFileHandle(other);
}

// A folder the user may not write to: no lock, no message, nothing changed. The same user locks
// in a folder open to everyone, so that only the missing write permission refuses the lock.
TEST_F(ProjectLockTest, AFolderWithoutWritePermissionGivesNoLockAndNoMessage) {
    std::filesystem::create_directory(temp / "shut");
    std::filesystem::create_directory(temp / "open");
    PlxProject* project = NewProject("shut");
    project->SetPath(Internal("shut/c.plxprj").c_str());
    PlxProject* control = NewProject("open");
    control->SetPath(Internal("open/c.plxprj").c_str());
    chmod((temp / "shut").c_str(), 0555);
    chmod((temp / "open").c_str(), 0777);
    project->ReadOnly = 0;
    control->ReadOnly = 0;
    bool controlLocked = false;
    testing::internal::CaptureStdout();
    {
        // Root writes into any folder: as root, this thread's file accesses are another user's
        // for the lock (the file-system uid is the thread's own), who may pass through the
        // temporary folder but not write into "shut".
        const bool root = geteuid() == 0;
        if (root) chmod(temp.Path().c_str(), 0711);
        const int previous = root ? setfsuid(65534) : -1;
        project->Lock(true);
        control->Lock(true);
        controlLocked = control->HoldsLock();
        control->ReleaseLock();
        if (root) {
            setfsuid(previous);
            chmod(temp.Path().c_str(), 0700);
        }
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    chmod((temp / "shut").c_str(), 0755);
    EXPECT_TRUE(controlLocked);
    EXPECT_FALSE(project->HoldsLock());
    EXPECT_EQ(project->ReadOnly, 0);
    EXPECT_EQ(printed, "");
    EXPECT_FALSE(std::filesystem::exists(temp / "shut/c.plxprj.lock"));
}

// A link planted under the lock's name is not followed: nothing is created at its target.
TEST_F(ProjectLockTest, ALinkUnderTheLockNameIsNotFollowed) {
    std::filesystem::create_symlink(temp / "elsewhere", temp / "d.plxprj.lock");
    PlxProject* project = SavedProject("d.plxprj");
    project->Lock(true);
    EXPECT_FALSE(project->HoldsLock());
    EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere"));
}

// A lock file every user of a shared folder can use: the first holder, under the usual umask
// 022, makes it readable and writable by all; a second process that may only read it (another
// user's, or a file made by an older holder) still sees the holder and takes the lock once free.
TEST_F(ProjectLockTest, EveryUserOfTheFolderSeesAndTakesTheLock) {
    const std::string file = temp / "shared.plxprj";
    std::string state;
    const mode_t mask = umask(022);
    LockHolderChild a(file, "desk-a");
    umask(mask);
    ASSERT_TRUE(a.Started());
    a.ReadUntilState(&state);
    ASSERT_EQ(state, "held");
    struct stat made {};
    ASSERT_EQ(stat((file + ".lock").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 0777, 0666u);

    ASSERT_EQ(chmod((file + ".lock").c_str(), 0444), 0);
    app->computerName.Set("desk-b");
    PlxProject* project = SavedProject("shared.plxprj");
    project->ReadOnly = 0;
    const std::string printed = LockAsAnotherUser(project);
    EXPECT_FALSE(project->HoldsLock());
    EXPECT_STREQ(project->LockHolder.Text(), "desk-a");
    EXPECT_EQ(project->ReadOnly, 1);
    EXPECT_NE(printed.find("project locked 'desk-a'"), std::string::npos) << printed;

    a.Send("release");
    a.ReadUntilState(&state);
    EXPECT_EQ(state, "free");
    LockAsAnotherUser(project);
    EXPECT_TRUE(project->HoldsLock());
    a.Send("lock");
    a.ReadUntilState(&state);
    EXPECT_EQ(state, "readonly 'desk-b'");
    project->ReleaseLock();
    a.Send("quit");
}

// A lock file that exists but cannot be probed (no read permission, a link under its name) may
// hide a holder: the project becomes read-only with a line saying why, never taken for free.
TEST_F(ProjectLockTest, ALockThatCannotBeCheckedMakesTheProjectReadOnly) {
    const std::string elsewhere = temp.Write("elsewhere", "kept");
    struct {
        const char* name;
        std::function<void(const std::string&)> plant;
        const char* why;
    } cases[] = {
        {"unreadable",
         [](const std::string& lock) {
             std::ofstream(lock) << "";
             chmod(lock.c_str(), 0);
         },
         "Permission denied"},
        {"a link", [&](const std::string& lock) { std::filesystem::create_symlink(elsewhere, lock); },
         "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".plxprj";
        c.plant(temp / (name + ".lock"));
        PlxProject* project = SavedProject(name.c_str());
        project->ReadOnly = 0;
        const std::string printed = LockAsAnotherUser(project);
        EXPECT_FALSE(project->HoldsLock());
        EXPECT_EQ(project->ReadOnly, 1);
        EXPECT_STREQ(project->LockHolder.Text(), "");
        EXPECT_NE(printed.find("WARNING: cannot check the lock file '"), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.why), std::string::npos) << printed;
        EXPECT_EQ(ProjectLockTestRead(elsewhere), "kept");
    }
}

// Through the main loop's steps: idle locks go after more than 5 s, except the active project's;
// the inactivity timeout saves, unlocks and marks the active project read-only once.
TEST_F(ProjectLockTest, IdleLocksAndTheInactivityTimeout) {
    PlxProject* active = SavedProject("active.plxprj");
    PlxProject* other = SavedProject("other.plxprj");
    active->Lock(true);
    other->Lock(true);
    app->projects = {active, other};
    app->activeProject = active;
    for (float seconds : {2.0f, 3.0f})
        app->ReleaseIdleProjectLocks(seconds);
    EXPECT_TRUE(other->HoldsLock());
    app->ReleaseIdleProjectLocks(0.1f);
    EXPECT_FALSE(other->HoldsLock());
    EXPECT_TRUE(active->HoldsLock());

    // The timeout step as the main loop runs it.
    active->ReadOnly = 0;
    active->SetNeedsSaving(true);
    EXPECT_FALSE(Projects().TimedOut(active));
    testing::internal::CaptureStdout();
    Projects().SaveIfLocked(active);
    Projects().ReleaseLock(active);
    Projects().SetTimedOut(active, true);
    testing::internal::GetCapturedStdout();
    Projects().WaitForSaves();
    EXPECT_TRUE(std::filesystem::exists(temp / "active.plxprj"));
    EXPECT_FALSE(active->HoldsLock());
    EXPECT_TRUE(Projects().TimedOut(active));

    // Read-only or without the lock: SaveIfLocked writes nothing.
    PlxProject* unlocked = SavedProject("unlocked.plxprj");
    unlocked->ReadOnly = 0;
    Projects().SaveIfLocked(unlocked);
    Projects().WaitForSaves();
    EXPECT_FALSE(std::filesystem::exists(temp / "unlocked.plxprj"));
    app->projects.clear();
    app->activeProject = nullptr;
}
