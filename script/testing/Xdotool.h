#pragma once
// Real input for display tests: the X server's test extension driven through the xdotool program,
// as a user's mouse and keyboard would drive it.
#include "script/util/Spawn.h"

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
