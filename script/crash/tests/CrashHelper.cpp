// A program that crashes on request, for the crash tests. "orvelCrashHelper <how> [wait]":
// null (a write to the null page), abort, throw (an uncaught std::runtime_error), overflow (a
// stack overflow on a registered thread), thread (a fault on a second registered thread while
// another waits), sleep (three threads that sleep until killed, for dumps of another process).
// With "wait" it prints its dump and log paths and crashes after a line on its standard input.
#include "script/core/ScriptLifecycle.h"
#include "script/crash/ExceptionHandler.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

// Exported (ENABLE_EXPORTS) so that the dump's frames name them.
extern "C" {
__attribute__((noinline)) void CrashHelperNullWrite() {
    // Not address 0 itself: the sanitizers would report a null store and abort instead.
    int* volatile address = reinterpret_cast<int*>(16);
    *address = 1;
}
// Called through a pointer the compiler cannot see through, so that code follows the call and
// its return address stays inside this function.
void (*volatile g_CrashHelperAbort)() = &abort;
volatile int g_CrashHelperAfter = 0;
__attribute__((noinline)) void CrashHelperAbort() {
    g_CrashHelperAbort();
    g_CrashHelperAfter = 1;
}
__attribute__((noinline)) void CrashHelperThrow() {
    throw std::runtime_error("the helper failed on purpose");
}
volatile int g_CrashHelperDepthLimit = 1 << 30; // never reached: the stack ends first
__attribute__((noinline)) int CrashHelperRecurse(int depth) {
    volatile char block[512];
    block[depth % 512] = char(depth);
    if (depth >= g_CrashHelperDepthLimit) return 0;
    return CrashHelperRecurse(depth + 1) + block[(depth * 7) % 512];
}
__attribute__((noinline)) void CrashHelperFaultOnThread() {
    CrashHelperNullWrite();
}
}

namespace {

void CrashHelperInfo(int file, const CrashContext* context) {
    char line[128];
    const int length = snprintf(line, sizeof line, "crash helper info: signal %d\r\n",
                                context && context->info ? context->info->si_signo : 0);
    if (write(file, line, size_t(length)) < 0) {
    }
}

void SleepForever() {
    for (;;)
        pause();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string how = argv[1];
    if (how == "sleep") {
        std::thread([] { SleepForever(); }).detach();
        std::thread([] { SleepForever(); }).detach();
        printf("ready\n");
        fflush(stdout);
        char line[16];
        while (fgets(line, sizeof line, stdin)) {
            printf("alive\n");
            fflush(stdout);
        }
        return 0;
    }
    if (!KsExceptionHandler::Init(&CrashHelperInfo, nullptr, "helper-1.0", false)) return 3;
    if (argc >= 3 && strcmp(argv[2], "wait") == 0) {
        printf("%s\n%s\n", KsExceptionHandler::CurrentDumpPath(), KsExceptionHandler::CurrentLogPath());
        fflush(stdout);
        char line[16];
        if (!fgets(line, sizeof line, stdin)) return 4;
    }
    if (how == "null") CrashHelperNullWrite();
    if (how == "abort") CrashHelperAbort();
    if (how == "throw") CrashHelperThrow();
    if (how == "overflow" || how == "thread") {
        std::thread waiter;
        std::atomic<bool> registered{false};
        if (how == "thread") {
            waiter = std::thread([&] {
                RegisterScriptThread();
                registered = true;
                SleepForever();
            });
            // The waiter is in the thread table before the other thread crashes.
            while (!registered.load())
                std::this_thread::yield();
        }
        std::thread([&] {
            RegisterScriptThread();
            if (how == "overflow")
                CrashHelperRecurse(0);
            else
                CrashHelperFaultOnThread();
        }).join();
    }
    return 5;
}
