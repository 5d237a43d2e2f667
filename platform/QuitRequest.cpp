// The quit request: a flag that signals and the window system's quit event set, and a pipe that
// wakes the main thread's event wait from a signal handler (which may call nothing but
// async-signal-safe functions: no SDL, no locks).
#include "platform/QuitRequest.h"

#include "platform/Log.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> g_QuitAsked{false};
// Signals received since the handlers were installed: the second one ends the process at once.
std::atomic<int> g_QuitSignals{0};
int g_WakePipe[2] = {-1, -1};

void OnQuitSignal(int signal) {
    if (g_QuitSignals.fetch_add(1) > 0) {
        // The signal is blocked while its handler runs: raised again with the default action,
        // it ends the process as soon as the handler returns.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const int savedErrno = errno;
    g_QuitAsked = true;
    const char byte = 1;
    if (write(g_WakePipe[1], &byte, 1) < 0) {
        // A full pipe already holds a wake-up.
    }
    errno = savedErrno;
}

// The waking thread: each byte from the pipe becomes the window system's quit event, which ends
// the main thread's wait and arrives at RequestQuit through the event dispatch.
void WakeOnQuitSignals() {
    pthread_setname_np(pthread_self(), "plx quit wake");
    for (;;) {
        char byte = 0;
        const ssize_t got = read(g_WakePipe[0], &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return;
        LogPrintf(0, "Quit asked by a signal: the program ends as after Ctrl+Q.\n");
        if (SDL_WasInit(SDL_INIT_EVENTS)) {
            SDL_Event event{};
            event.type = SDL_QUIT;
            SDL_PushEvent(&event);
        }
    }
}

} // namespace

void InstallQuitSignals() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (pipe2(g_WakePipe, O_CLOEXEC) != 0) {
        LogPrintf(2, "ERROR: no pipe for the quit signals: %s\n", strerror(errno));
        return;
    }
    fcntl(g_WakePipe[1], F_SETFL, O_NONBLOCK);
    // Our own handlers stand: SDL would turn SIGINT and SIGTERM into a quit event only when the
    // main thread next reads its events, and never stops the process on a second one.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Lives as long as the process: it waits in read() and holds nothing to release.
    std::thread(&WakeOnQuitSignals).detach();
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
}

void RequestQuit() {
    g_QuitAsked = true;
}

bool TakeQuitRequest() {
    // Taken once per process: the end it starts must not start again.
    static bool taken = false;
    if (taken || !g_QuitAsked.load()) return false;
    taken = true;
    return true;
}
