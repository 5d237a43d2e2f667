#include "platform/Log.h"

#include <atomic>
#include <cstdio>
#include <mutex>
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

void OpenConsole() {
    g_ConsoleOpen.store(true);
}

void CloseConsole() {
    g_ConsoleOpen.store(false);
}

bool IsConsoleOpen() {
    return g_ConsoleOpen.load();
}
