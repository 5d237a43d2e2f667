#include "RenderDevices/LowLevel2/Process.h"
#include "FileTestUtil.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string Take(char* text) {
    std::string result = text ? text : "<null>";
    free(text);
    return result;
}

// Waits up to five seconds for a file to appear with content.
std::string WaitForFile(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
        std::string content = ReadAll(path);
        if (!content.empty()) return content;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

bool Alive(int pid) {
    return pid > 0 && kill(pid, 0) == 0;
}

// Writes an executable shell script (our own test text) and returns its path.
std::string Script(const TempFolder& temp, const std::string& name, const std::string& body) {
    std::string path = temp.Write(name, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

} // namespace

// Names that a shell would split, expand or run reach the child as they are.
TEST(Process, HostileNamesReachTheChildIntact) {
    TempFolder temp;
    std::string out = temp / "args";
    std::string echo = Script(temp, "echo args", "out=$1; shift; printf '%s|' \"$@\" > \"$out\"");
    const std::vector<std::string> hostile = {"a b",  "q\"uote",       "semi;colon", "$HOME",
                                              "`id`", "back\\slash\\", "*",          ""};
    {
        std::vector<std::string> argv = {echo, out};
        argv.insert(argv.end(), hostile.begin(), hostile.end());
        Process run(argv, 0); // waits
    }
    EXPECT_EQ(ReadAll(out), "a b|q\"uote|semi;colon|$HOME|`id`|back\\slash\\|*||");

    // The text form: quoted by QuoteCommandLineArg's rule, split back by the same rule.
    unlink(out.c_str());
    std::string line = "\"" + out + "\" \"a b\" \"q\\\"uote\" semi;colon $HOME";
    { Process run(("\"" + echo + "\"").c_str(), line.c_str(), 0); }
    EXPECT_EQ(ReadAll(out), "a b|q\"uote|semi;colon|$HOME|");
    EXPECT_FALSE(PathExists((temp / "x").c_str()));
}

TEST(Process, ModesDetachAndTerminate) {
    TempFolder temp;
    // Mode 2 leaves the child running when the record goes; 4 and 8 end it.
    int detached = 0;
    {
        Process sleeper({"/bin/sleep", "30"}, Process::kDetached);
        detached = sleeper.Pid();
        EXPECT_TRUE(sleeper.IsRunning());
        EXPECT_EQ(sleeper.ExitCode(), 259u);
    }
    EXPECT_TRUE(Alive(detached));
    kill(detached, SIGKILL);
    for (int32_t mode : {Process::kStdHandles, Process::kNewConsole}) {
        int pid = 0;
        {
            Process sleeper({"/bin/sleep", "30"}, mode);
            pid = sleeper.Pid();
            EXPECT_TRUE(sleeper.IsRunning());
        }
        EXPECT_FALSE(Alive(pid)) << mode; // ended and reaped
    }
    {
        Process exits({"/bin/sh", "-c", "exit 3"}, Process::kStdHandles);
        for (int i = 0; i < 500 && exits.IsRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(exits.ExitCode(), 3u);
    }
    // Without bit 4 the child's standard streams are /dev/null.
    std::string out = temp / "stdout";
    {
        Process probe({"/bin/sh", "-c",
                       "a=$(readlink /proc/$$/fd/1); b=$(readlink /proc/$$/fd/0); "
                       "printf '%s\\n%s\\n' \"$a\" \"$b\" > \"$0.t\" && mv \"$0.t\" \"$0\"",
                       out},
                      Process::kDetached);
        EXPECT_EQ(WaitForFile(out), "/dev/null\n/dev/null\n");
    }
    // An empty command runs nothing; a program that cannot start says so.
    Process empty(nullptr, nullptr, 0);
    EXPECT_FALSE(empty.IsRunning());
    testing::internal::CaptureStdout();
    Process missing((temp / "missing").c_str(), nullptr, Process::kDetached);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("CreateProcess Failed: '"), std::string::npos);
    EXPECT_FALSE(missing.IsRunning());
    EXPECT_EQ(missing.ExitCode(), 0u);
}

TEST(Process, StartCommandRunsTheFileFromItsFolder) {
    TempFolder temp;
    std::string folder = temp.MakeFolder("jobs dir");
    // An executable starts directly, with its folder as the current folder.
    Script(temp, "jobs dir/run \"it\".sh", "pwd > where");
    char* command = MakeStartCommand(Internal(folder + "/run \"it\".sh").c_str());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(std::string(command),
              "start /D\"" + Internal(folder) + "\\\" \"run \"it\".sh\" \"run \"it\".sh\"");
    { Process start(nullptr, command, 0); }
    free(command);
    EXPECT_EQ(WaitForFile(folder + "/where"), folder + "\n");

    // Anything else opens through xdg-open (a stub of ours first in PATH).
    std::string bin = temp.MakeFolder("bin");
    Script(temp, "bin/xdg-open", "printf '%s|%s' \"$(pwd)\" \"$1\" > \"" + temp / "opened" + "\"");
    temp.Write("jobs dir/notes; $x.txt", "text");
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    command = MakeStartCommand(Internal(folder + "/notes; $x.txt").c_str());
    { Process start(nullptr, command, 0); }
    free(command);
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(WaitForFile(temp / "opened"), folder + "|" + folder + "/notes; $x.txt");

    EXPECT_EQ(Take(MakeStartCommand("D:\\jobs\\run.bat")), "start /D\"D:\\jobs\\\" \"run.bat\" \"run.bat\"");
    EXPECT_EQ(MakeStartCommand("x"), nullptr);
}

TEST(FileHelpers, NamesAndFolders) {
    struct {
        const char* path;
        bool ok;
        const char* folder;
    } folders[] = {
        {"C:/a/b.txt", true, "C:\\a\\"},
        {"b.txt", false, ""},
        {"/b.txt", false, ""},
        {"C:/a/", true, "C:\\a\\"},
    };
    for (const auto& c : folders) {
        char buffer[64] = {};
        EXPECT_EQ(GetFolderInto(c.path, buffer, sizeof buffer), c.ok) << c.path;
        if (c.ok) {
            EXPECT_STREQ(buffer, c.folder);
        }
    }
    EXPECT_EQ(Take(GetBaseName("C:\\a\\shot.final.dpx")), "shot.final");
    EXPECT_EQ(Take(GetBaseName(".hidden")), "<null>");
    EXPECT_EQ(Take(GetBaseName("noext")), "<null>");
    char cwd[2000];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(Take(MakeCurrentDirPath("a/b.txt")), Internal(std::string(cwd) + "/a/b.txt"));
    EXPECT_EQ(MakeCurrentDirPath(nullptr), nullptr);
}

TEST(FileHelpers, TextFilesAndLines) {
    TempFolder temp;
    std::string path = temp.Write("holder", "xyz");
    EXPECT_EQ(ReadOrWriteTextFile(path.c_str(), "ab"), nullptr);
    EXPECT_EQ(Take(ReadOrWriteTextFile(path.c_str(), nullptr)), "abz");
    EXPECT_EQ(Take(ReadOrWriteTextFile((temp / "new").c_str(), nullptr)), "");
    EXPECT_TRUE(PathExists((temp / "new").c_str()));

    struct {
        const char* text;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\n\nb", {"a", "", "b"}}, // the text after the last break is a line too
        {"a\n\nb\n", {"a", "", "b"}}, {"a\r\nb\r\n", {"a", "b"}}, {"a\rb", {"a", "b"}}, {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<char*> lines;
        ReadTextLines(temp.Write("lines", c.text).c_str(), lines);
        std::vector<std::string> got;
        for (char* line : lines)
            got.push_back(Take(line));
        EXPECT_EQ(got, c.lines) << c.text;
    }
    std::vector<char*> none;
    ReadTextLines((temp / "missing").c_str(), none);
    EXPECT_TRUE(none.empty());
}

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
