#include "RenderDevices/LowLevel2/Process.h"
#include "FileTestUtil.h"
#include "script/testing/WaitFor.h"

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

// Waits for a file to appear with content, and returns the content ("" when it never came).
std::string WaitForFile(const std::string& path) {
    std::string content;
    WaitFor([&] { return !(content = ReadAll(path)).empty(); });
    return content;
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
        EXPECT_TRUE(WaitFor([&] { return !exits.IsRunning(); }));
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
