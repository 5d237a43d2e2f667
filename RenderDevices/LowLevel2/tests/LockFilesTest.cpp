#include "RenderDevices/LowLevel2/LockFiles.h"
#include "FileTestUtil.h"
#include "RenderDevices/LowLevel2/Process.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs `body` in a forked child that reports through a pipe and then waits to be killed.
class ChildHolder {
public:
    template <class Body> explicit ChildHolder(Body body) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        m_Pid = fork();
        if (m_Pid == 0) {
            close(fds[0]);
            char result = body() ? '1' : '0';
            if (write(fds[1], &result, 1) != 1) _exit(2);
            pause();
            _exit(0);
        }
        close(fds[1]);
        char result = 0;
        m_Ok = read(fds[0], &result, 1) == 1 && result == '1';
        close(fds[0]);
    }
    ~ChildHolder() { End(); }
    void End() {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
            m_Pid = 0;
        }
    }
    bool Ok() const { return m_Ok; }

private:
    int m_Pid = 0;
    bool m_Ok = false;
};

TEST(LockFiles, HeldByAnotherProcessAndTakenOverWhenStale) {
    TempFolder temp;
    std::string path = temp / "project.lock";
    EXPECT_FALSE(IsFileInUse(path.c_str()));
    {
        ChildHolder holder([&] { return CreateLockFile(path.c_str()) != nullptr; });
        ASSERT_TRUE(holder.Ok());
        EXPECT_TRUE(IsFileInUse(path.c_str()));
        EXPECT_EQ(CreateLockFile(path.c_str()), nullptr);
        holder.End(); // the holder dies without cleaning up: the file stays, the lock goes
    }
    EXPECT_TRUE(PathExists(path.c_str()));
    EXPECT_FALSE(IsFileInUse(path.c_str()));
    FileHandle handle = CreateLockFile(path.c_str());
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(IsFileInUse(path.c_str()));
    // Other users' processes must be able to open the file to probe it.
    EXPECT_EQ(
        ModeOf(path) & 0044, 0044u & ~[] {
            mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
    EXPECT_NE(CloseFileHandle(handle), 0);
    EXPECT_FALSE(IsFileInUse(path.c_str()));
    EXPECT_TRUE(PathExists(path.c_str())); // never removed
}

namespace {
std::string g_ReplaceOnce;
// Between our open and our lock, another process replaces the file and locks the new one.
void ReplaceAndLock(const char* native) {
    if (g_ReplaceOnce.empty()) return;
    std::string fresh = g_ReplaceOnce + ".fresh";
    g_ReplaceOnce.clear();
    int fd = open(fresh.c_str(), O_RDWR | O_CREAT, 0644);
    close(fd);
    rename(fresh.c_str(), native);
}
} // namespace

TEST(LockFiles, ReplacedFileIsOpenedAgain) {
    TempFolder temp;
    std::string path = temp.Write("replaced.lock", "");
    g_ReplaceOnce = path;
    SetLockFileOpenHook(&ReplaceAndLock);
    FileHandle handle = CreateLockFile(path.c_str());
    SetLockFileOpenHook(nullptr);
    ASSERT_NE(handle, nullptr);
    // The lock we hold is on the file the name names now, so others see it in use.
    EXPECT_TRUE(IsFileInUse(path.c_str()));
    CloseFileHandle(handle);
}

TEST(LockFiles, ChildDoesNotInheritTheLock) {
    TempFolder temp;
    std::string path = temp / "inherit.lock";
    FileHandle handle = CreateLockFile(path.c_str());
    ASSERT_NE(handle, nullptr);
    Process child({"/bin/sleep", "30"}, Process::kDetached);
    ASSERT_TRUE(child.IsRunning());
    CloseFileHandle(handle);
    EXPECT_FALSE(IsFileInUse(path.c_str())); // a descriptor kept by the child would hold it
    kill(child.Pid(), SIGKILL);
}
