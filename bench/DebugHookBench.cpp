// Prints what the debugger's hook costs a debugged script that stops nowhere: the same Lua loop
// run with LuaDebugHook (call, return and line events, a breakpoint file of the chunk with
// breakpoints on lines the loop never reaches) against a hook that does nothing on the same
// events, and against no hook at all.
//
// Usage, pinned: taskset -c 3 build/bin/debug_hook_bench
// Blocks of the runs alternate after a warm-up; each figure is the median of the blocks' ratios
// (time with the empty hook, or without a hook, over time with ours), with the quartiles as the
// spread. Times are this thread's processor time.
#include "bench/BenchStats.h"
#include "script/lua/LuaOpen.h"
#include "scripting/DebugState.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

const char kScript[] = "local function add(a, b)\n"
                       "  return a + b\n"
                       "end\n"
                       "local n = 0\n"
                       "for i = 1, 20000 do\n"
                       "  n = add(n, i)\n"
                       "end\n"
                       "return n\n"
                       "-- 9\n"
                       "-- 10\n";

void EmptyHook(lua_State*, lua_Debug*) {}

void RunOnce(lua_State* L, lua_Hook hook) {
    lua_sethook(L, hook, hook ? LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE : 0, 0);
    if (luaL_loadbuffer(L, kScript, sizeof kScript - 1, "Main") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        std::fprintf(stderr, "ERROR: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    lua_sethook(L, nullptr, 0, 0);
}

void Report(const char* what, const AlternatedBlocks& r) {
    std::printf("%-28s ours %.3f ms, baseline %.3f ms: ratio %.3f (quartiles %.3f .. %.3f)\n", what,
                Median(r.ours), Median(r.base), Median(r.ratios), Quantile(r.ratios, 0.25),
                Quantile(r.ratios, 0.75));
}

} // namespace

int main() {
    lua_State* L = luaL_newstate();
    OpenAllLibs(L);
    auto* debug = new DebugState;
    debug->IncRef();
    auto* file = new DebugFile("Main");
    file->SetLineCount(10);
    file->AddBreakpoint(8, 1); // lines 9 and 10 never run
    file->AddBreakpoint(9, 2);
    debug->files.push_back(file);
    lua_pushlightuserdata(L, debug);
    lua_setfield(L, LUA_REGISTRYINDEX, "PlxDebugState");

    const int blocks = 31, frames = 5;
    Report("LuaDebugHook vs empty hook",
           AlternateBlocks(
               blocks, frames, [&] { RunOnce(L, LuaDebugHook); }, [&] { RunOnce(L, EmptyHook); }));
    Report("LuaDebugHook vs no hook",
           AlternateBlocks(
               blocks, frames, [&] { RunOnce(L, LuaDebugHook); }, [&] { RunOnce(L, nullptr); }));
    lua_close(L);
    debug->DecRef();
    return 0;
}
