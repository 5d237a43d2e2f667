/*
 * Starts child programs from command text or a ready argument vector, and builds the path texts
 * that go with them. Command text is first tested for the start-command form, which runs a file
 * from its own folder; other text is split into arguments and goes through Start, which resolves
 * the program name and either waits or records the pid. Polling, the exit code and the destructor
 * all depend on that pid, which stays 0 when there is no child to follow. The text written by
 * MakeStartCommand is what ParseStartCommand reads back, so the two must change together.
 */
#include "RenderDevices/LowLevel2/Process.h"

#include "RenderDevices/LowLevel2/PathStrings.h"
#include "platform/StrBuf.h"
#include "platform/StringUtil.h"
#include "script/core/AsciiCase.h"
#include "script/util/CommandLine.h"
#include "script/util/NativePath.h"
#include "script/util/Spawn.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint32_t kStillActive = 259;

bool EndsWithExe(const std::string& name) {
    return name.size() > 4 && AsciiEqual(std::string_view(name).substr(name.size() - 4), ".exe");
}

// A program name in a command text: "tool.exe" and "sub\tool.exe" are our own programs in
// the program folder; an internal-form path becomes native; a bare name is a system tool.
std::string ProgramName(const std::string& name, bool& searchPath) {
    searchPath = false;
    // The extension is dropped before the lookup, so "tool.exe" asks ProgramPath for "tool". A
    // name that is only ".exe" is too short to count.
    if (EndsWithExe(name) && name[0] != '\\' && name[0] != '/') {
        std::string relative = name.substr(0, name.size() - 4);
        return ProgramPath(relative.c_str());
    }
    std::string program = NativePath(name.c_str());
    searchPath = program.find('/') == std::string::npos;
    return program;
}

// The file of a start command "start /D"<folder>" "<name>" "<name>"": folder and name are found
// from the end, where the name stands twice, so that quotes inside them do not matter.
bool ParseStartCommand(const std::string& text, std::string& folder, std::string& name) {
    const char* rest = SkipPrefixNoCase(text.c_str(), "start /D\"");
    if (!rest) return false;
    std::string tail(rest);
    if (tail.empty() || tail.back() != '"') return false;
    tail.pop_back();
    const std::string separator = "\" \"";
    for (size_t p = tail.find(separator); p != std::string::npos; p = tail.find(separator, p + 1)) {
        std::string both = tail.substr(p + separator.size());
        if (both.size() < separator.size() || (both.size() - separator.size()) % 2 != 0) continue;
        size_t half = (both.size() - separator.size()) / 2;
        if (both.compare(half, separator.size(), separator) != 0) continue;
        if (both.compare(0, half, both, half + separator.size(), half) != 0) continue;
        folder = tail.substr(0, p);
        name = both.substr(0, half);
        return !name.empty();
    }
    return false;
}

} // namespace

Process::Process(const char* program, const char* commandLine, int32_t mode) : m_Mode(mode) {
    bool hasProgram = program && *program;
    bool hasLine = commandLine && *commandLine;
    std::string text;
    if (hasProgram && hasLine)
        text = std::string(program) + " " + commandLine;
    else if (hasProgram)
        text = program;
    else if (hasLine)
        text = commandLine;
    // This must come before the splitting: a start command would otherwise be run as a program
    // called "start".
    if (StartFileInFolder(text)) return;
    std::vector<std::string> argv;
    // Here the first word of the command line is only a placeholder for argv[0]: program
    // "tool.exe" with line "x -a" runs tool.exe with the single argument -a. In the other branch
    // the joined text is split, so x would be passed as an argument too.
    if (mode != 0 && hasProgram) {
        argv = SplitCommandLine(commandLine);
        if (argv.empty()) argv.push_back(program);
        argv[0] = program;
    } else {
        argv = SplitCommandLine(text.c_str());
    }
    Start(std::move(argv), hasLine ? std::string(commandLine) : text);
}

// The joined text serves only the failure message; the child gets argv itself, and no start
// command is looked for.
Process::Process(const std::vector<std::string>& argv, int32_t mode) : m_Mode(mode) {
    std::string text;
    for (const std::string& arg : argv)
        text += (text.empty() ? "" : " ") + QuoteCommandLineArg(arg);
    Start(argv, text);
}

void Process::Start(std::vector<std::string> argv, const std::string& commandText) {
    if (argv.empty() || argv[0].empty()) {
        if (m_Mode != 0) printf("CreateProcess Failed: '%s' %d\n", commandText.c_str(), ENOENT);
        return; // an empty command runs nothing
    }
    SpawnOptions options;
    argv[0] = ProgramName(argv[0], options.searchPath);
    // A waited-for command leaves m_Pid at 0 and its exit code is dropped, so afterwards IsRunning
    // gives false and ExitCode gives 0.
    if (m_Mode == 0) {
        int code = 0;
        options.wait = true;
        options.exitCode = &code;
        SpawnProcess(argv, options);
        return;
    }
    options.detached = (m_Mode & kDetached) != 0;
    options.inheritStdio = (m_Mode & kStdHandles) != 0;
    int pid = argv[0].empty() ? -1 : SpawnProcess(argv, options);
    if (pid <= 0) {
        printf("CreateProcess Failed: '%s' %d\n", commandText.c_str(), errno);
        return;
    }
    m_Pid = pid;
    printf("execute ok\n");
}

// True means the text was a start command, even if the spawn failed, so that the constructor does
// not try it again as an ordinary command. m_Pid is not set.
bool Process::StartFileInFolder(const std::string& commandText) {
    std::string folder, name;
    if (!ParseStartCommand(commandText, folder, name)) return false;
    std::string file = folder + name;
    std::string native, nativeFolder;
    if (!ResolveExistingPath(file.c_str(), native)) native = NativePath(file.c_str());
    if (!ResolveExistingPath(folder.c_str(), nativeFolder)) nativeFolder = NativePath(folder.c_str());
    SpawnOptions options;
    options.detached = true;
    options.inheritStdio = false;
    options.workingFolder = nativeFolder;
    struct stat status;
    std::vector<std::string> argv;
    // Folders usually carry the execute bit as well, hence the test for a regular file.
    if (stat(native.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(native.c_str(), X_OK) == 0) {
        argv = {native};
    } else {
        argv = {"xdg-open", native};
        options.searchPath = true;
    }
    // Like the shell's start command, this returns at once: the started program outlives us.
    int pid = SpawnProcess(argv, options);
    if (pid > 0) ReleaseProcess(pid);
    return true;
}

Process::~Process() {
    // A child whose end IsRunning has already seen is left alone, since the system may have given
    // its pid to another process.
    if (m_Pid > 0 && !m_Ended) {
        if (m_Mode & kDetached)
            ReleaseProcess(m_Pid);
        else
            KillProcess(m_Pid);
    }
}

// Asks without blocking. The first answer other than Running is final: it is stored with the exit
// code, and later calls do not query the pid again.
bool Process::IsRunning() {
    if (m_Pid <= 0 || m_Ended) return false;
    int code = 0;
    ProcessState state = WaitProcess(m_Pid, false, &code);
    if (state == ProcessState::Running) return true;
    m_Ended = true;
    m_ExitCode = state == ProcessState::Ended ? uint32_t(code) : 0;
    return false;
}

uint32_t Process::ExitCode() {
    if (m_Pid <= 0) return 0;
    // IsRunning has to run first, because it is what fills m_ExitCode.
    return IsRunning() ? kStillActive : m_ExitCode;
}

char* MakeStartCommand(const char* path) {
    if (!path) return nullptr;
    char* folder = GetFolder(path, true);
    const char* name = FindFileName(path);
    if (!folder || !name) {
        free(folder);
        return nullptr;
    }
    StrBuf command;
    // The name comes from the path as given, while the folder has its path maps expanded. The
    // doubled name is what lets ParseStartCommand find where the folder ends.
    command.Format("start /D\"%s\" \"%s\" \"%s\"", folder, name, name);
    free(folder);
    return strdup(command.Text());
}

bool GetFolderInto(const char* path, char* buffer, uint64_t size) {
    if (!path || !buffer || size == 0) return false;
    size_t length = strlen(path);
    if (length == 0) return false;
    auto separator = [](char c) { return c == '/' || c == '\\'; };
    size_t count;
    if (separator(path[length - 1])) {
        count = length;
    } else {
        // For "C:/a/b.txt" the search stops at index 4, so 5 characters are kept and the result
        // "C:\a\" needs a buffer of 6. A separator found only at index 0, as in "/x", counts as no
        // folder.
        size_t k = length - 1;
        while (k > 0 && !separator(path[k]))
            --k;
        if (k == 0) return false;
        count = k + 1;
    }
    if (count + 1 > size) return false;
    memcpy(buffer, path, count);
    buffer[count - 1] = '\\';
    buffer[count] = 0;
    ToBackslashes(buffer);
    return true;
}

char* MakeCurrentDirPath(const char* name) {
    if (!name) return nullptr;
    char directory[2000];
    if (!getcwd(directory, 1990)) directory[0] = 0;
    if (!directory[0] && !name[0]) return nullptr;
    // Room for both texts, the backslash and the closing zero.
    size_t n = strlen(directory) + strlen(name) + 4;
    char* result = static_cast<char*>(calloc(n, 1));
    if (!result) return nullptr;
    snprintf(result, n, "%s\\%s", directory, name);
    ToBackslashes(result);
    return result;
}

char* GetBaseName(const char* path) {
    if (!path) return nullptr;
    const char* name = FindFileName(path);
    const char* dot = FindLastNoCase(name, ".");
    // "a.b.txt" gives "a.b"; ".rc" gives null because nothing stands before its dot.
    if (!dot || dot == name) return nullptr;
    char* result = static_cast<char*>(calloc(size_t(dot - name) + 1, 1));
    if (result) memcpy(result, name, size_t(dot - name));
    return result;
}
