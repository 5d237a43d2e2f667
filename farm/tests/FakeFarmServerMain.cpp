// fake_farm_server: the tests' fake render-farm manager as a program, for tests that start the
// main program against it. Serves the demo jobs and slaves on 127.0.0.1, prints "PORT=<port>" on
// its first line, and ends after the given number of seconds (default 60) or 64 connections.
//   fake_farm_server [seconds]
#include "farm/tests/FakeFarmServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 60;
    FakeFarmServer server(FakeFarmDemoScript(), 64, seconds);
    if (server.Port() == 0) {
        fprintf(stderr, "fake_farm_server: no socket\n");
        return 1;
    }
    printf("PORT=%d\n", server.Port());
    fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
