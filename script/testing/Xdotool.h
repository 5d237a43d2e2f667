#pragma once
// Real input for display tests: the X server's test extension driven through the xdotool program,
// as a user's mouse and keyboard would drive it.
#include "script/testing/WaitFor.h"
#include "script/util/Spawn.h"

#include <chrono>
#include <functional>

#include <string>
#include <vector>

// Runs xdotool with the arguments and waits for it; true when it ran and succeeded.
inline bool Xdotool(std::vector<std::string> args) {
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
