/*
 * Turns a fatal signal or an uncaught exception into a dump, a log and a started report program,
 * then lets the default signal action end the process. Init chooses the paths, builds the report's
 * arguments and installs the handlers in advance, leaving the results in static buffers that
 * CrashSignalHandler reads later. CrashTerminateHandler stores its text and aborts, so it joins
 * the same signal path. DumpProcess runs the same dump sequence without a crash. Init gives an
 * alternate stack to its own thread; other threads call PrepareThread after Init and ReleaseThread
 * before they end.
 */
#include "script/crash/ExceptionHandler.h"
#include "script/core/AsciiCase.h"
#include "script/crash/CrashModule.h"
#include "script/crash/DumpWriter.h"
#include "script/util/DataFolders.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <execinfo.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <typeinfo>
#include <unistd.h>

extern char** environ;

// The first crashing thread wins the compare-exchange on this flag; threads that crash later find
// it true and wait.
std::atomic<bool> g_InException{false};
std::atomic<bool> g_DisableLocking{false};
std::atomic<bool> KsExceptionHandler::g_ExceptionHandlerActive{false};

namespace CrashHandlerState {
namespace {

// The position in this list is also the index into s_PreviousActions, so Init and CleanUp must
// walk it the same way.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS};
constexpr int kSignalCount = int(sizeof kCrashSignals / sizeof kCrashSignals[0]);
constexpr size_t kPathSize = 4096;
constexpr size_t kSmallReserve = 262144;
constexpr size_t kLargeReserve = 1048576;
constexpr size_t kAltStackSize = 64 * 1024;

// Everything the crash path reads is prepared by Init, in fixed buffers.
std::mutex s_InitLock; // Init, CleanUp and DumpProcess (never taken by the handler)
bool s_Installed = false;
std::atomic<bool> s_Unwinder{false};
KsExceptionHandler::InfoCallback s_Info = nullptr;
KsExceptionHandler::CleanUpCallback s_CleanUp = nullptr;
char s_Version[64] = "";
long s_Flags = 80;
char s_ProgramPath[kPathSize] = "";
char s_ProgramFolder[kPathSize] = "";
char s_ProgramName[256] = "";
char s_DumpPath[kPathSize] = "orvel.dmp";
char s_LogPath[kPathSize] = "orvel.log";
char s_Label[8] = "";
CrashModule s_Module;
char s_AddressText[32] = "";
char s_TerminateText[2048] = "";
char s_ReportPath[kPathSize] = "";
char s_ParentReportPath[kPathSize] = "";
char s_ReportName[] = "orvelScript";
char s_ReportOption[] = "-c";
// Nine arguments and the closing null; the size must match the argv list in Init, which is copied
// over it whole.
char* s_ReportArgv[10] = {};
void* s_Reserves[2] = {};
struct sigaction s_PreviousActions[kSignalCount];
std::terminate_handler s_PreviousTerminate = nullptr;
std::atomic<pid_t> s_CrashingTid{0};

// This thread's alternate signal stack, when it is ours.
struct AltStack {
    void* memory = nullptr;
    stack_t previous{};
};
thread_local AltStack t_AltStack;

// Copies at most size - 1 characters and always terminates, so size must be at least 1. Null text
// gives an empty string, and longer text is cut off silently.
void CopyText(char* out, size_t size, const char* text) {
    size_t at = 0;
    for (; text && text[at] && at + 1 < size; ++at)
        out[at] = text[at];
    out[at] = 0;
}

// The rotation of a file name: after a failed attempt the digit before the extension's dot
// becomes the attempt number, or is inserted there (name.dmp, name0.dmp, ... name4.dmp).
void RotateName(char* path, size_t size, int attempt) {
    const size_t length = strlen(path);
    size_t slash = 0, dot = length;
    for (size_t i = 0; i < length; ++i)
        if (path[i] == '/') slash = i + 1;
    // The search stops at the start of the file name, so a dot in a folder name is not taken for
    // the extension. Without a dot in the name, dot stays at the end and the digit is appended.
    for (size_t i = length; i > slash; --i)
        if (path[i - 1] == '.') {
            dot = i - 1;
            break;
        }
    if (dot > slash && path[dot - 1] >= '0' && path[dot - 1] <= '9') {
        path[dot - 1] = char('0' + attempt);
    } else if (length + 2 < size) {
        // The count includes the terminator. For "a.dmp" the length is 5 and dot is 1, so 5 bytes
        // move up by one and the digit lands at index 1: "a0.dmp". On the next attempt that digit
        // is overwritten, giving "a1.dmp".
        memmove(path + dot + 1, path + dot, length - dot + 1);
        path[dot] = char('0' + attempt);
    }
}

// Creates the file under up to six names; -1 when none could be made. The path keeps the last
// name tried.
int CreateRotating(char* path, size_t size) {
    for (int attempt = 0; attempt < 6; ++attempt) {
        // O_EXCL makes an existing file or link count as a failure, so an earlier dump is never
        // overwritten and the next name is tried.
        const int fd = path[0] ? open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600) : -1;
        if (fd >= 0) return fd;
        // There is no rotation after the sixth failure, so the path still holds the name that was
        // tried last.
        if (attempt < 5) RotateName(path, size, attempt);
    }
    return -1;
}

// Within the handler the signal is blocked, so the one sent here stays pending. It is delivered
// with the default action when the handler returns, which is why callers return right after this.
void ReRaise(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    syscall(SYS_tgkill, getpid(), CrashDumpWriter::CurrentTid(), signal);
}

// Gives 1.25 MiB of address space and memory back before the dump is made. The pointers are
// cleared, so a second call does nothing.
void ReleaseReserves() {
    if (s_Reserves[0]) munmap(s_Reserves[0], kSmallReserve);
    if (s_Reserves[1]) munmap(s_Reserves[1], kLargeReserve);
    s_Reserves[0] = s_Reserves[1] = nullptr;
}

// The label is passed as a writable buffer that s_ReportArgv also points to, so a label updated by
// the writer reaches the report's command line.
CrashDumpWriter::DumpSettings Settings() {
    return {s_Flags, s_ProgramPath, s_Version, s_Label, s_TerminateText};
}

// The report program: its own session, no inherited files, the program folder as its folder;
// "orvelScript" of the program folder, else of the folder above (the movie server lives in a
// subfolder). _Fork runs no fork handlers and is safe here.
void StartReport() {
    const pid_t child = _Fork();
    // The parent leaves here without waiting for the child; a failed fork (-1) takes the same way
    // out.
    if (child != 0) return;
    setsid();
    syscall(SYS_close_range, 3u, ~0u, 0u);
    if (chdir(s_ProgramFolder) != 0) {
        // The report still starts; its paths are absolute.
    }
    execve(s_ReportPath, s_ReportArgv, environ);
    // execve returns only on failure, so this line is reached when the first path could not be
    // started.
    execve(s_ParentReportPath, s_ReportArgv, environ);
    // The child must end here: returning would run the rest of the crash handler a second time, in
    // a copy of the process.
    _exit(127);
}

// The dump sequence: 0 when the dump was written, 20 otherwise.
int RunDumpSequence(pid_t pid, const CrashDumpWriter::CrashEvent* event, const CrashContext* context) {
    g_DisableLocking = true;
    int outcome = 20;
    const int dumpFile = CreateRotating(s_DumpPath, sizeof s_DumpPath);
    if (dumpFile >= 0) {
        bool written = false;
        try {
            written = pid ? CrashDumpWriter::WriteOtherDump(dumpFile, Settings(), pid)
                          : CrashDumpWriter::WriteOwnDump(dumpFile, Settings(), event);
        } catch (...) {
            written = false;
        }
        close(dumpFile);
        if (written) {
            const int logFile = CreateRotating(s_LogPath, sizeof s_LogPath);
            if (logFile >= 0) {
                try {
                    if (s_Info) s_Info(logFile, context);
                    outcome = 0;
                } catch (...) {
                    // A throwing info callback makes the sequence fail although the dump file
                    // exists; the handler then starts no report and leaves the core limit as it
                    // was.
                    outcome = 20;
                }
                close(logFile);
            } else {
                outcome = 0; // a missing log does not fail the dump
            }
        }
    }
    g_DisableLocking = false;
    if (s_CleanUp) s_CleanUp();
    return outcome;
}

// Runs on the crashing thread with all of kCrashSignals blocked. The order matters: claim the
// crash, free the reserves, write the dump, find the module in the map that the dump has just
// read, start the report, and raise the signal again.
void CrashSignalHandler(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    const pid_t tid = CrashDumpWriter::CurrentTid();
    bool expected = false;
    if (!g_InException.compare_exchange_strong(expected, true)) {
        if (s_CrashingTid.load() == tid) {
            // A fault inside the handler: the system's handling.
            ReRaise(signal);
            errno = savedErrno;
            return;
        }
        // Another thread crashed first; it ends the process.
        for (;;) {
            timespec pause{1, 0};
            nanosleep(&pause, nullptr);
        }
    }
    s_CrashingTid = tid;
    // Without the bound unwinder no dump is tried and the default action follows.
    if (!s_Unwinder.load()) {
        ReRaise(signal);
        errno = savedErrno;
        return;
    }
    ReleaseReserves();
    const auto* uc = static_cast<const ucontext_t*>(context);
    // The text belongs to an abort() coming from CrashTerminateHandler; for any other signal it
    // would be a stale message in the dump.
    if (signal != SIGABRT) s_TerminateText[0] = 0;
    const CrashDumpWriter::CrashEvent event{signal, info, uc, tid};
    const CrashContext crash{info, uc};
    const int outcome = RunDumpSequence(0, &event, &crash);
    if (outcome == 0) {
        uint64_t address = 0;
#if defined(__x86_64__)
        if (uc) address = uint64_t(uc->uc_mcontext.gregs[REG_RIP]);
#endif
        size_t length = 0;
        const char* maps = CrashDumpWriter::LastMaps(&length);
        FindCrashModule(maps, length, address, &s_Module);
        FormatAddressText(s_Module, address, s_AddressText);
        StartReport();
        // The dump is written: no core file besides it.
        struct rlimit none {
            0, 0
        };
        setrlimit(RLIMIT_CORE, &none);
    }
    ReRaise(signal);
    errno = savedErrno;
}

// An uncaught exception: its type and message go into the dump, then abort() takes the signal
// path.
void CrashTerminateHandler() {
    size_t at = 0;
    // Appends at the shared position, so successive calls build one text, cut at 2047 characters.
    // A std::runtime_error with the message "bad" gives "std::runtime_error: bad".
    auto add = [&](const char* text) {
        for (; text && *text && at + 1 < sizeof s_TerminateText; ++text)
            s_TerminateText[at++] = *text;
        s_TerminateText[at] = 0;
    };
    if (const std::type_info* type = abi::__cxa_current_exception_type()) {
        int status = 0;
        char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        add(status == 0 && name ? name : type->name());
        free(name);
        try {
            // Rethrows the current exception to reach its message; one not derived from
            // std::exception leaves just the type name.
            throw;
        } catch (const std::exception& error) {
            add(": ");
            add(error.what());
        } catch (...) {
        }
    } else {
        add("terminate without an exception");
    }
    abort();
}

// The crash folder, made mode 0700 and refused when it is a link or not ours; "" when refused.
std::string MakeCrashFolder(const char* programName) {
    const std::string state = StateFolderPath(programName);
    if (state.empty()) return std::string();
    const std::string folder = state + "crash/";
    // Creates each parent in turn, starting after the root slash: "/a/b/crash/" makes "/a", "/a/b"
    // and "/a/b/crash". Errors from mkdir are ignored because existing folders are normal; the
    // lstat check below decides.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1))
        mkdir(folder.substr(0, slash).c_str(), 0700);
    // Without the closing slash, so that lstat sees a link itself.
    const std::string name = folder.substr(0, folder.size() - 1);
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return std::string();
    if ((info.st_mode & 0777) != 0700 && chmod(name.c_str(), 0700) != 0) return std::string();
    return folder;
}

// "orvel-" and 16 random lower-case letters.
std::string RandomStem() {
    unsigned char bytes[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted, so the loop goes on until
    // all 16 are there. Any other failure returns an empty stem.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return std::string();
        }
        got += size_t(n);
    }
    std::string stem = "orvel-";
    // Byte 200 gives 200 % 26 = 18, the letter 's'. As the stem never ends in a digit, RotateName
    // inserts its first digit instead of replacing a character of the stem.
    for (unsigned char byte : bytes)
        stem += char('a' + byte % 26);
    return stem;
}

void* MakeReserve(size_t size) {
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    memset(memory, 0, size); // committed now, not at the crash
    return memory;
}

} // namespace
} // namespace CrashHandlerState

using namespace CrashHandlerState;

bool KsExceptionHandler::LoadDLL() {
    if (s_Unwinder.load()) return true;
    // The first backtrace() loads libgcc_s; a crash must never load a library.
    void* frames[4];
    const bool bound = backtrace(frames, 4) > 0;
    s_Unwinder = bound;
    return bound;
}

// Clears the flag but unloads nothing; until LoadDLL runs again, DumpProcess returns false and the
// crash handler makes no dump.
bool KsExceptionHandler::UnLoadDLL() {
    s_Unwinder = false;
    return true;
}

// A repeated call returns true and ignores its new arguments until CleanUp has run. LoadDLL comes
// before the environment check, so DumpProcess can work even where the crash handler is switched
// off; force overrides that switch.
bool KsExceptionHandler::Init(InfoCallback info, CleanUpCallback cleanUp, const char* version, bool force) {
    std::scoped_lock lock(s_InitLock);
    if (s_Installed) return true;
    LoadDLL();
    const char* enabled = getenv("ORVEL_EXCEPTION_HANDLER");
    if (!force && enabled && AsciiEqual(enabled, "false")) return false;
    // Must be set before PrepareThread below, which does nothing while the handler is inactive.
    g_ExceptionHandlerActive = true;
    s_Flags = 80;
    if (const char* flags = getenv("ORVEL_EXCEPTION_FLAGS")) s_Flags = strtol(flags, nullptr, 10);
    s_Info = info;
    s_CleanUp = cleanUp;
    if (version) CopyText(s_Version, sizeof s_Version, version);

    // readlink writes no terminator, hence the byte kept free and the explicit zero; a failure
    // leaves an empty path.
    const ssize_t length = readlink("/proc/self/exe", s_ProgramPath, sizeof s_ProgramPath - 1);
    s_ProgramPath[length > 0 ? length : 0] = 0;
    const char* slash = strrchr(s_ProgramPath, '/');
    CopyText(s_ProgramName, sizeof s_ProgramName, slash ? slash + 1 : s_ProgramPath);
    CopyText(s_ProgramFolder, sizeof s_ProgramFolder, s_ProgramPath);
    // Keeps the closing slash: in "/opt/app/run" the last slash is at 8, so the zero goes to index
    // 9 and leaves "/opt/app/". The report paths are built by appending to it.
    if (slash)
        s_ProgramFolder[slash - s_ProgramPath + 1] = 0;
    else
        s_ProgramFolder[0] = 0;

    s_Reserves[0] = MakeReserve(kSmallReserve);
    s_Reserves[1] = MakeReserve(kLargeReserve);

    const std::string folder = MakeCrashFolder(s_ProgramName);
    const std::string stem = RandomStem();
    if (folder.empty() || stem.empty()) {
        // No private folder: no dump is written, the system's handling follows a crash.
        s_DumpPath[0] = s_LogPath[0] = 0;
    } else {
        CopyText(s_DumpPath, sizeof s_DumpPath, (folder + stem + ".dmp").c_str());
        CopyText(s_LogPath, sizeof s_LogPath, (folder + stem + ".log").c_str());
    }
    CopyText(s_ReportPath, sizeof s_ReportPath, (std::string(s_ProgramFolder) + "orvelScript").c_str());
    CopyText(s_ParentReportPath, sizeof s_ParentReportPath,
             (std::string(s_ProgramFolder) + "../orvelScript").c_str());
    // Holds pointers, not copies, so whatever is written into these buffers at the crash, such as
    // a rotated dump name, the module or the address, appears in the report's arguments.
    char* argv[] = {s_ReportName, s_ReportOption, s_ProgramName, s_DumpPath,    s_LogPath,
                    s_Label,      s_Version,      s_Module.name, s_AddressText, nullptr};
    memcpy(s_ReportArgv, argv, sizeof argv);

    CrashDumpWriter::Prepare();
    PrepareThread();
    struct sigaction action {};
    action.sa_sigaction = &CrashSignalHandler;
    // SA_ONSTACK lets the handler run after a stack overflow, provided the thread has an alternate
    // stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kCrashSignals)
        sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < kSignalCount; ++i)
        sigaction(kCrashSignals[i], &action, &s_PreviousActions[i]);
    s_PreviousTerminate = std::set_terminate(&CrashTerminateHandler);
    s_Installed = true;
    return true;
}

// The former signal actions come back first, so that a crash during the rest no longer enters the
// handler while its resources are being released. Only the calling thread's alternate stack is
// freed.
void KsExceptionHandler::CleanUp() {
    std::scoped_lock lock(s_InitLock);
    if (s_Installed) {
        for (int i = 0; i < kSignalCount; ++i)
            sigaction(kCrashSignals[i], &s_PreviousActions[i], nullptr);
        std::set_terminate(s_PreviousTerminate);
        ReleaseReserves();
        s_Info = nullptr;
        ReleaseThread();
        g_ExceptionHandlerActive = false;
        s_Installed = false;
    }
    UnLoadDLL();
}

// Does nothing when this thread already has a stack from here. If mapping or registering fails,
// the thread simply goes on without one.
void KsExceptionHandler::PrepareThread() {
    if (!g_ExceptionHandlerActive.load() || t_AltStack.memory) return;
    // A guard page below the stack turns an overflow of the handler itself into a plain fault.
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* memory =
        mmap(nullptr, kAltStackSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    mprotect(memory, page, PROT_NONE);
    // The guard page is the lowest page of the mapping and the usable 64 KiB start right above it,
    // since the stack grows downwards.
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = kAltStackSize;
    if (sigaltstack(&stack, &t_AltStack.previous) != 0) {
        munmap(memory, kAltStackSize + page);
        return;
    }
    t_AltStack.memory = memory;
}

void KsExceptionHandler::ReleaseThread() {
    if (!t_AltStack.memory) return;
    stack_t previous = t_AltStack.previous;
    if (previous.ss_flags & SS_ONSTACK) previous.ss_flags &= ~SS_ONSTACK;
    if (previous.ss_sp == nullptr) previous.ss_flags = SS_DISABLE;
    // The former stack must be restored before the unmapping, or a later signal would run on
    // memory that is gone.
    sigaltstack(&previous, nullptr);
    munmap(t_AltStack.memory, kAltStackSize + size_t(sysconf(_SC_PAGESIZE)));
    t_AltStack.memory = nullptr;
}

// The given paths replace those in the shared buffers and stay there, also for a later crash; a
// null path keeps the current one. As existing files are not overwritten, the name used may be a
// rotated one, which CurrentDumpPath and CurrentLogPath then return.
bool KsExceptionHandler::DumpProcess(pid_t pid, const char* dumpPath, const char* logPath) {
    std::scoped_lock lock(s_InitLock);
    if (!s_Unwinder.load()) return false;
    CrashDumpWriter::Prepare();
    if (dumpPath) CopyText(s_DumpPath, sizeof s_DumpPath, dumpPath);
    if (logPath) CopyText(s_LogPath, sizeof s_LogPath, logPath);
    return RunDumpSequence(pid == getpid() ? 0 : pid, nullptr, nullptr) == 0;
}

// Returns the live buffer, so the text can change with a later dump; copy it to keep it.
const char* KsExceptionHandler::CurrentDumpPath() {
    return s_DumpPath;
}
const char* KsExceptionHandler::CurrentLogPath() {
    return s_LogPath;
}
long KsExceptionHandler::DumpFlags() {
    return s_Flags;
}

// Refuses names that would lead out of the program's own folder, such as "..", or anything with a
// slash. Asking for the path also creates the folder; an empty string means refused.
std::string KsExceptionHandler::CrashFolderPath(const char* programName) {
    if (!programName || !*programName || std::strchr(programName, '/') ||
        std::strcmp(programName, ".") == 0 || std::strcmp(programName, "..") == 0)
        return std::string();
    return MakeCrashFolder(programName);
}
