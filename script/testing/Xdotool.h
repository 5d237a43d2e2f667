#pragma once
// Real input for display tests: the X server's test extension driven through the xdotool program,
// as a user's mouse and keyboard would drive it.
#include "script/testing/WaitFor.h"
#include "script/util/Spawn.h"

#include <chrono>
#include <cstdio>
#include <functional>

#include <string>
#include <vector>

// Where the X pointer is, in screen pixels; false when xdotool could not tell.
inline bool XPointerAt(int& x, int& y) {
    FILE* out = popen("xdotool getmouselocation 2>/dev/null", "r");
    if (!out) return false;
    const bool read = std::fscanf(out, "x:%d y:%d", &x, &y) == 2;
    return pclose(out) == 0 && read;
}

// Runs xdotool with the arguments and waits for it; true when it ran and succeeded.
inline bool Xdotool(std::vector<std::string> args) {
    // "mousemove --sync x y" waits until the pointer leaves the place it is at, and gives up only
    // after 15 s when it sits on the target already: there is nothing to wait for then.
    int x = 0, y = 0;
    if (args.size() >= 4 && args[0] == "mousemove" && args[1] == "--sync" &&
        args[2].find_first_not_of("0123456789") == std::string::npos &&
        args[3].find_first_not_of("0123456789") == std::string::npos && XPointerAt(x, y) &&
        std::to_string(x) == args[2] && std::to_string(y) == args[3])
        args.erase(args.begin() + 1);
    args.insert(args.begin(), "xdotool");
    int code = -1;
    SpawnOptions options;
    options.wait = true;
    options.searchPath = true;
    options.exitCode = &code;
    return SpawnProcess(args, options) > 0 && code == 0;
}

// Real input that the program must hear of: runs xdotool, then pumps the program until heard()
// holds, for 3 s; asks again (three times at most) when a loaded machine lost the input.
inline bool XdotoolUntilHeard(const std::vector<std::string>& args, const std::function<void()>& pump,
                              const std::function<bool()>& heard) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (Xdotool(args) && WaitFor(
                                 [&] {
                                     pump();
                                     return heard();
                                 },
                                 std::chrono::seconds(3)))
            return true;
    }
    return false;
}
