// The quit signals: the first of SIGTERM, SIGINT or SIGHUP asks for an orderly end (once) and
// wakes the main thread's event wait with the window system's quit event; a second one ends the
// process at once. Each case runs in a child process of its own, whose handlers it changes.
#include "platform/QuitRequest.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// The child's steps; an exit code names the step that failed.
void AskTwice(int signal) {
    InstallQuitSignals();
    if (SDL_Init(SDL_INIT_EVENTS) != 0) _exit(2);
    if (TakeQuitRequest()) _exit(3); // nothing asked yet
    std::raise(signal);
    // The waking thread turns the signal into the quit event; the wait has a ceiling only so that
    // a lost event fails the case instead of hanging it.
    SDL_Event event{};
    bool quit = false;
    while (!quit && SDL_WaitEventTimeout(&event, 60000))
        quit = event.type == SDL_QUIT;
    if (!quit) _exit(4);
    if (!TakeQuitRequest()) _exit(5);
    if (TakeQuitRequest()) _exit(6); // taken once
    std::raise(signal);
    _exit(7); // the second signal must not come back
}

} // namespace

TEST(QuitRequestDeathTest, TheFirstSignalAsksAnOrderlyEndOnceTheSecondEndsAtOnce) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(AskTwice(signal), testing::KilledBySignal(signal), "") << strsignal(signal);
    }
}

TEST(QuitRequestDeathTest, TheWindowSystemsQuitIsTakenOnce) {
    // In a child: the request is once per process.
    EXPECT_EXIT(
        {
            if (TakeQuitRequest()) _exit(2);
            RequestQuit();
            RequestQuit();
            if (!TakeQuitRequest()) _exit(3);
            _exit(TakeQuitRequest() ? 4 : 0);
        },
        testing::ExitedWithCode(0), "");
}
