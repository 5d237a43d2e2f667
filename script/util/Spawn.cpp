/*
 * Starts child processes with posix_spawn and looks after them until they are reaped. ProgramArgv
 * and ProgramPath turn a command line into an argument list, SpawnProcess starts it, and the pid
 * it returns goes to WaitProcess, KillProcess or ReleaseProcess. A child started without the wait
 * option stays a zombie after its end until one of these collects it. Exit codes pass through
 * ExitStatus, so a waited spawn and WaitProcess report them alike.
 */
#include "script/util/Spawn.h"

#include "script/core/AsciiCase.h"
#include "script/core/ScriptLog.h"
#include "script/util/CommandLine.h"
#include "script/util/DataFolders.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

int ExitStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: a child ended by SIGKILL (9) reports 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// A signal handled in this process can interrupt waitpid before the child changes state; such a
// call is repeated rather than taken for a failure.
int WaitPid(int pid, int* status, int flags) {
    int result;
    do
        result = waitpid(pid, status, flags);
    while (result < 0 && errno == EINTR);
    return result;
}

// Frees the spawn records on every way out.
struct SpawnRecords {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnRecords() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnRecords() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

int SpawnProcess(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty() || argv[0].empty()) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: no program to start\n");
        return -1;
    }
    SpawnRecords records;
    // The file actions run in the child in the order added: first descriptors 0 to 2 are set up,
    // then everything from 3 on is closed, then the folder changes.
    if (!options.inheritStdio) {
        posix_spawn_file_actions_addopen(&records.actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&records.actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&records.actions, 2, "/dev/null", O_WRONLY, 0);
    }
    // Our sockets, locks and files stay ours, whether or not they were opened close-on-exec.
    posix_spawn_file_actions_addclosefrom_np(&records.actions, 3);
    if (!options.workingFolder.empty())
        posix_spawn_file_actions_addchdir_np(&records.actions, options.workingFolder.c_str());

    // Blocked and ignored signals survive exec. Without this reset a child started while a
    // FileSizeSignalGuard is alive in this thread would inherit a blocked SIGXFSZ.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&records.attributes, &none);
    posix_spawnattr_setsigdefault(&records.attributes, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (options.detached) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&records.attributes, flags);

    // The pointers borrow the strings of argv, which outlive the spawn call; the list must end
    // with a null pointer.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int error = options.searchPath
                    ? posix_spawnp(&pid, args[0], &records.actions, &records.attributes, args.data(), environ)
                    : posix_spawn(&pid, args[0], &records.actions, &records.attributes, args.data(), environ);
    if (error != 0) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: cannot start \"%s\": %s\n", args[0], std::strerror(error));
        // posix_spawn returns its error instead of setting errno. It is stored after the log line,
        // which could otherwise overwrite it.
        errno = error;
        return -1;
    }
    // This wait reaps the child, so the pid returned afterwards only tells that the start
    // succeeded and must not be waited for or killed. Without the option, exitCode is left
    // untouched.
    if (options.wait) {
        int status = 0;
        int code = WaitPid(pid, &status, 0) == pid ? ExitStatus(status) : -1;
        if (options.exitCode) *options.exitCode = code;
    }
    return pid;
}

// Ended is reported once, because that call reaps the child; asking again finds no such child and
// gives Unknown. With block false a living child gives Running at once.
ProcessState WaitProcess(int pid, bool block, int* exitCode) {
    if (pid <= 0) return ProcessState::Unknown;
    int status = 0;
    int result = WaitPid(pid, &status, block ? 0 : WNOHANG);
    if (result == 0) return ProcessState::Running;
    if (result != pid) return ProcessState::Unknown;
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) return ProcessState::Running;
    if (exitCode) *exitCode = ExitStatus(status);
    return ProcessState::Ended;
}

void KillProcess(int pid) {
    // For kill, 0 and negative numbers address process groups or every process we may signal, so a
    // failed spawn's -1 must not get through.
    if (pid <= 0) return;
    if (kill(pid, SIGKILL) == 0) WaitPid(pid, nullptr, 0);
}

void ReleaseProcess(int pid) {
    if (pid <= 0) return;
    // One waiting thread per released child; they are few (browsers, the compositing application)
    // and the thread ends with the child.
    try {
        std::thread([pid] { WaitPid(pid, nullptr, 0); }).detach();
    } catch (const std::system_error&) {
        // Out of threads: the child is left unreaped rather than the caller ended.
        ScriptLog(SCRIPTLOG_WARNING, "WARNING: no thread to reap process %d\n", pid);
    }
}

std::string ProgramPath(const char* relative) {
    std::string path(relative ? relative : "");
    for (char& c : path)
        if (c == '\\') c = '/';
    // Backslashes are already slashes here, so both spellings are checked. Each component is
    // compared whole: "bin/../x" is refused at its second component, while "a..b" passes.
    bool refused = path.empty() || path[0] == '/';
    for (size_t start = 0; !refused && start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        refused = path.compare(start, end - start, "..") == 0;
        start = end + 1;
    }
    if (refused) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: \"%s\" is not a program path in the program folder\n",
                  path.c_str());
        return std::string();
    }
    return ProgramFolderPath() + path;
}

std::vector<std::string> ProgramArgv(const char* commandLine) {
    std::vector<std::string> argv = SplitCommandLine(commandLine);
    if (argv.empty()) return argv;
    std::string& program = argv[0];
    for (char& c : program)
        if (c == '\\') c = '/';
    // The length test keeps a bare ".exe" from becoming an empty name. "bin\tool.exe" becomes
    // "bin/tool" and is then placed in the program folder; an absolute path stays where it is.
    if (program.size() > 4 && AsciiEqual(std::string_view(program).substr(program.size() - 4), ".exe"))
        program.resize(program.size() - 4);
    if (program[0] != '/') {
        program = ProgramPath(program.c_str());
        if (program.empty()) return {};
    }
    return argv;
}

int RunShellCommand(const char* command) {
    if (!command) return -1;
    // Stays -1 unless the wait delivers a status, so -1 covers a null command, a failed start and
    // a failed wait; other values come from the shell.
    int exitCode = -1;
    SpawnOptions options;
    options.wait = true;
    options.exitCode = &exitCode;
    if (SpawnProcess({"/bin/sh", "-c", command}, options) < 0) return -1;
    return exitCode;
}
