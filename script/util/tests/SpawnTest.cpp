/*
 * Starts real child processes, mostly /bin/sh, and checks what they receive, how they end and
 * which failures are reported. The children write what they see into files of a temporary folder,
 * which the test reads back afterwards. RunScript waits for the child and returns its exit code.
 * Tests that need a living child call SpawnProcess themselves and then pass the pid to
 * WaitProcess, KillProcess or ReleaseProcess. The later tests cover how program names and command
 * lines turn into the argument list that SpawnProcess takes.
 */
#include "script/util/Spawn.h"
#include "script/util/DataFolders.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"

#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs a small shell script as an ordinary program with its arguments (the script is our own
// test text; the arguments after it are passed as they are).
int RunScript(const std::string& script, std::vector<std::string> args = {}, SpawnOptions options = {}) {
    // After -c and the script, the shell takes the next word as $0. The extra "sh" fills that
    // place so that the caller's arguments start at $1.
    std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    // Neither an exit status nor the -1 of a failed start, so a code that was never filled in
    // shows up in the caller's comparison.
    int code = -2;
    options.wait = true;
    options.exitCode = &code;
    EXPECT_GT(SpawnProcess(argv, options), 0);
    return code;
}

} // namespace

TEST(Spawn, ArgumentsPassUnchangedAndExitCodeReturns) {
    TempFolder temp;
    const std::string out = temp / "args";
    // Shell syntax in an argument is text, not a command.
    EXPECT_EQ(RunScript("f=$1; shift; printf '%s|' \"$@\" > \"$f\"; exit 7",
                        {out, "a b", "c\"d", "; touch x", "$HOME", ""}),
              7);
    // printf repeats its format for each argument, so every argument ends in a bar. The last two
    // bars in a row show that the empty argument arrived too.
    EXPECT_EQ(ReadFile(out), "a b|c\"d|; touch x|$HOME||");
    EXPECT_FALSE(std::filesystem::exists("x"));
    EXPECT_EQ(RunScript("kill -9 $$"), 128 + 9);
}

TEST(Spawn, ChildGetsNoOtherFilesAndOptionalNullStdio) {
    TempFolder temp;
    int leaked = open(temp.Path().c_str(), O_RDONLY); // deliberately without close-on-exec
    // Numbers 0 to 2 are the standard streams, which a child may rightly inherit, so only a higher
    // one can show a leak. In the child, test -e then exits with 1 because the descriptor is
    // absent.
    ASSERT_GE(leaked, 3);
    std::string script = "test -e /proc/self/fd/" + std::to_string(leaked) + "; echo $? > \"$1\"";
    EXPECT_EQ(RunScript(script, {temp / "fd"}), 0);
    EXPECT_EQ(ReadFile(temp / "fd"), "1\n");
    close(leaked);

    SpawnOptions quiet;
    quiet.inheritStdio = false;
    // $$ stays the pid of the main shell even inside a command substitution. /proc/self would name
    // readlink itself, whose output is the pipe of the substitution.
    EXPECT_EQ(RunScript("a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); echo \"$a $b\" > \"$1\"",
                        {temp / "std"}, quiet),
              0);
    EXPECT_EQ(ReadFile(temp / "std"), "/dev/null /dev/null\n");
}

TEST(Spawn, DetachedChildLeadsItsOwnSession) {
    TempFolder temp;
    const std::string out = temp / "session";
    SpawnOptions options;
    options.detached = true;
    // The sixth field of the stat line is the session id. It is written to a temporary name and
    // then renamed, so the wait below can't find the file while it is still empty. The exec keeps
    // the pid, so the sleeping program is still the child that was started.
    int pid = SpawnProcess({"/bin/sh", "-c",
                            "read -r _ _ _ _ _ sid _ < /proc/$$/stat; echo $sid > \"$0.tmp\"; mv \"$0.tmp\" "
                            "\"$0\"; exec sleep 30",
                            out},
                           options);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(out); }));
    // A session's id is the pid of its leader, so equality proves that the child began a session
    // of its own.
    EXPECT_EQ(std::stoi(ReadFile(out)), pid);
    EXPECT_NE(getsid(pid), getsid(0));
    EXPECT_EQ(WaitProcess(pid, false), ProcessState::Running);
    KillProcess(pid);
    EXPECT_EQ(WaitProcess(pid, false), ProcessState::Unknown); // already reaped
}

TEST(Spawn, WaitAndReleaseChildren) {
    int pid = SpawnProcess({"/bin/sh", "-c", "exit 4"});
    ASSERT_GT(pid, 0);
    int code = -1;
    EXPECT_EQ(WaitProcess(pid, true, &code), ProcessState::Ended);
    EXPECT_EQ(code, 4);

    pid = SpawnProcess({"/bin/sh", "-c", "exit 0"});
    ASSERT_GT(pid, 0);
    ReleaseProcess(pid);
    // Signal 0 delivers nothing and only asks whether the pid exists. It still succeeds for a
    // zombie, so failure means the child was collected.
    EXPECT_TRUE(WaitFor([&] { return kill(pid, 0) != 0; })); // reaped, no zombie left
}

TEST(Spawn, FailuresGiveMinusOne) {
    EXPECT_EQ(SpawnProcess({}), -1);
    EXPECT_EQ(SpawnProcess({"/nonexistent/program"}), -1);
    EXPECT_EQ(SpawnProcess({"sh", "-c", "exit 0"}), -1); // no PATH lookup unless asked
    SpawnOptions path;
    path.searchPath = true;
    path.wait = true;
    EXPECT_GT(SpawnProcess({"sh", "-c", "exit 0"}, path), 0);
}

TEST(Spawn, ProgramNamesMapToTheProgramFolder) {
    const std::string folder = ProgramFolderPath();
    ASSERT_FALSE(folder.empty());
    // Names are appended straight to the folder, so the closing slash is part of its contract.
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(folder[0], '/');
    EXPECT_TRUE(std::filesystem::exists(folder + "script_util_tests"));

    EXPECT_EQ(ProgramPath("VORezevo\\orvelVORezevo"), folder + "VORezevo/orvelVORezevo");
    EXPECT_EQ(ProgramPath("..\\bin\\x"), "");
    // An absolute path is refused here, while ProgramArgv below accepts one as the program of a
    // command line.
    EXPECT_EQ(ProgramPath("/bin/sh"), "");

    using Args = std::vector<std::string>;
    // The program word loses its .exe ending in either letter case and has its backslashes turned
    // into slashes. A refused or blank line gives an empty list, which SpawnProcess answers with
    // -1.
    struct {
        const char* line;
        Args expected;
    } cases[] = {
        {"orvelScript.exe -s", {folder + "orvelScript", "-s"}},
        {"VORezevo\\orvelVORezevo.EXE \"my movie\"", {folder + "VORezevo/orvelVORezevo", "my movie"}},
        {"\"tools\\my tool.exe\" a\\b", {folder + "tools/my tool", "a\\b"}}, // only the program is mapped
        {"/usr/bin/xdg-email x", {"/usr/bin/xdg-email", "x"}},
        {"..\\evil.exe", {}},
        {"  ", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramArgv(c.line), c.expected) << c.line;
}

TEST(Spawn, WorkingFolderAndStartErrors) {
    TempFolder temp;
    const std::string folder = temp.MakeFolder("work dir");
    SpawnOptions options;
    options.workingFolder = folder;
    EXPECT_EQ(RunScript("pwd > where", {}, options), 0);
    EXPECT_EQ(ReadFile(folder + "/where"), folder + "\n");

    // Cleared first so that the ENOENT below must come from this start and not from an earlier
    // call.
    errno = 0;
    EXPECT_EQ(SpawnProcess({temp / "missing"}), -1);
    EXPECT_EQ(errno, ENOENT); // callers report the platform's code
}
