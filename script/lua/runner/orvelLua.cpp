// orvelLua <file.lua> [arguments...]: runs the file with RunScript in a state that also has the
// host library. The script's arguments are in the global table "arg": "key=value" arguments as
// fields, the others under 1..n, with "n" their count. The exit status is RunScript's result
// (a script's numeric first result; 0 after exit(); -1 (255) after an error; -2 (254) when the
// file cannot be loaded); 2 on a usage error.
#include "script/core/ScriptLifecycle.h"
#include "script/lua/LuaHostLib.h"
#include "script/util/LuaUtil.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvelLua <file.lua> [arguments...]\n");
        return 2;
    }
    int result = RunScriptWith(argv[1], argv + 2, [](lua_State* L) { lua_openhostlib(L); });
    // A script that made itself a host stopped serving when its state closed.
    CleanupScripting();
    return result;
}
