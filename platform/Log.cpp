#include "platform/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Made on first use and never destroyed, so that static constructors and destructors of other
// units can log in any order.
std::recursive_mutex& LogLock() {
    static std::recursive_mutex* lock = new std::recursive_mutex;
    return *lock;
}

std::atomic<bool> g_ConsoleOpen{false};

// SGR foreground codes of the coloured levels; null for levels printed as they are.
const char* ColourOf(uint32_t level) {
    switch (level) {
    case 1:
        return "\033[33m"; // dark yellow
    case 2:
        return "\033[91m"; // bright red
    case 4:
        return "\033[94m"; // bright blue
    default:
        return nullptr;
    }
}

} // namespace

int LogVPrintf(uint32_t level, const char* format, va_list args) {
    std::scoped_lock lock(LogLock());
    const char* colour = ColourOf(level);
    if (colour) {
        fflush(stdout);
        fflush(stderr);
        if (!isatty(STDOUT_FILENO)) colour = nullptr;
    }
    if (colour) fputs(colour, stdout);
    int count = vprintf(format, args);
    if (colour) {
        fputs("\033[39m", stdout); // back to the terminal's default foreground
        fflush(stdout);
    }
    return count;
}

int LogPrintf(uint32_t level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int count = LogVPrintf(level, format, args);
    va_end(args);
    return count;
}

namespace {

// Texts reported while no sink was installed; only the last ones are kept.
constexpr size_t kKeptReports = 16;

struct ErrorReports {
    std::mutex lock;
    ErrorReportSink sink = nullptr;
    std::deque<std::string> kept;
};

// Made on first use and never destroyed, as the log's lock.
ErrorReports& Reports() {
    static ErrorReports* reports = new ErrorReports;
    return *reports;
}

// Whether standard output and standard error are one file (a terminal, or both redirected to
// one log), where the line is written once.
bool OutputsAreOneFile() {
    struct stat out = {};
    struct stat err = {};
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
           out.st_ino == err.st_ino;
}

} // namespace

void ReportError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    LogPrintf(2, "ERROR: %s\n", text.c_str());
    if (!OutputsAreOneFile()) {
        std::scoped_lock hold(LogLock());
        fprintf(stderr, "ERROR: %s\n", text.c_str());
        fflush(stderr);
    }
    ErrorReports& reports = Reports();
    ErrorReportSink sink;
    {
        std::scoped_lock hold(reports.lock);
        sink = reports.sink;
        if (!sink) {
            reports.kept.push_back(text);
            if (reports.kept.size() > kKeptReports) reports.kept.pop_front();
        }
    }
    if (sink) sink(text.c_str());
}

void SetErrorReportSink(ErrorReportSink sink) {
    ErrorReports& reports = Reports();
    std::deque<std::string> kept;
    {
        std::scoped_lock hold(reports.lock);
        reports.sink = sink;
        if (sink) kept.swap(reports.kept);
    }
    for (const std::string& text : kept)
        sink(text.c_str());
}

void OpenConsole() {
    g_ConsoleOpen.store(true);
}

void CloseConsole() {
    g_ConsoleOpen.store(false);
}

bool IsConsoleOpen() {
    return g_ConsoleOpen.load();
}
