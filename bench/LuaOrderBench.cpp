// Prints what keeping key order costs a table traversal: our `pairs` against Lua's own (which
// returns Lua's own `next`) over the same tables, ordinary and ordered, of 10, 1,000 and 100,000
// keys; and the start-up of the stand-alone runner on an empty script beside `lua5.1`'s.
//
// Usage: lua_order [orvelLua path] (default: beside this program). Run it pinned:
//     taskset -c 3 build/bin/lua_order
// Blocks of the two walks alternate after a warm-up; each figure is the median of the rounds, with
// the lowest and highest ratio as the spread. Walks count this thread's processor time; start-up
// counts wall time from spawn to exit.
#include "bench/BenchStats.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaProtected.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char kWalkers[] = R"LUA(
local luapairs, pairs = lua_pairs, pairs
function make(n, isOrdered)
    local t = isOrdered and ordered(){} or {}
    for i = 1, n do t["k" .. i] = i end
    return t
end
function walk_lua(t, reps)
    for j = 1, reps do for k, v in luapairs(t) do end end
end
function walk_ours(t, reps)
    for j = 1, reps do for k, v in pairs(t) do end end
end
)LUA";

// Processor time of this thread, so that time given to other processes on a busy machine does
// not count.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs walker(t, reps) for the table in global "t" and returns the seconds it took.
double Walk(lua_State* L, const char* walker, int reps) {
    lua_getglobal(L, walker);
    lua_getglobal(L, "t");
    lua_pushinteger(L, reps);
    double start = ThreadSeconds();
    if (lua_pcallext(L, 2, 0) != 0) {
        std::fprintf(stderr, "ERROR: %s\n", lua_tostring(L, -1));
        std::exit(1);
    }
    return ThreadSeconds() - start;
}

void Traversal(lua_State* L, int keys, bool isOrdered) {
    lua_getglobal(L, "make");
    lua_pushinteger(L, keys);
    lua_pushboolean(L, isOrdered);
    lua_pcallext(L, 2, 1);
    lua_setglobal(L, "t");
    // Blocks of about 10 ms each.
    int reps = 1;
    while (Walk(L, "walk_lua", reps) < 0.01)
        reps *= 2;
    Walk(L, "walk_ours", reps);
    const int rounds = 41;
    std::vector<double> lua, ours, ratio;
    for (int r = 0; r < rounds; ++r) {
        double a = Walk(L, "walk_lua", reps);
        double b = Walk(L, "walk_ours", reps);
        lua.push_back(a * 1e9 / (static_cast<double>(reps) * keys));
        ours.push_back(b * 1e9 / (static_cast<double>(reps) * keys));
        ratio.push_back(b / a);
    }
    auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
    std::printf("%-8s %7d keys  Lua %7.1f ns/key  ours %7.1f ns/key  ratio %.3f (%.3f..%.3f)\n",
                isOrdered ? "ordered" : "ordinary", keys, Median(lua), Median(ours), Median(ratio), *lo, *hi);
}

// Milliseconds from spawning the program until it ended, or a negative number when it could not
// be started or failed.
double RunOnce(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool OnPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "";
    size_t begin = 0;
    while (begin <= all.size()) {
        size_t end = all.find(':', begin);
        if (end == std::string::npos) end = all.size();
        std::string candidate = all.substr(begin, end - begin) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        begin = end + 1;
    }
    return false;
}

void StartUp(const std::string& runner) {
    char script[] = "/tmp/lua_order_empty_XXXXXX";
    int fd = mkstemp(script);
    if (fd < 0) return;
    close(fd);
    bool haveLua = OnPath("lua5.1");
    std::vector<double> ours, lua;
    for (int i = 0; i < 43; ++i) {
        double a = RunOnce({runner, script});
        double b = haveLua ? RunOnce({"lua5.1", script}) : 0;
        if (a < 0 || b < 0) {
            std::printf("start-up: a run failed (%s)\n", a < 0 ? runner.c_str() : "lua5.1");
            unlink(script);
            return;
        }
        if (i < 3) continue; // warm-up
        ours.push_back(a);
        lua.push_back(b);
    }
    unlink(script);
    auto [lo, hi] = std::minmax_element(ours.begin(), ours.end());
    std::printf("start-up, empty script: orvelLua %.2f ms (%.2f..%.2f)", Median(ours), *lo, *hi);
    if (haveLua) {
        auto [llo, lhi] = std::minmax_element(lua.begin(), lua.end());
        std::printf("  lua5.1 %.2f ms (%.2f..%.2f)\n", Median(lua), *llo, *lhi);
    } else {
        std::printf("  (lua5.1 not installed: no comparison)\n");
    }
}

} // namespace

int main(int argc, char** argv) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_getglobal(L, "pairs");
    lua_setglobal(L, "lua_pairs");
    OpenAllLibs(L);
    if (luaL_loadstring(L, kWalkers) != 0 || lua_pcallext(L, 0, 0) != 0) {
        std::fprintf(stderr, "ERROR: %s\n", lua_tostring(L, -1));
        return 1;
    }
    std::printf("traversal: our pairs against Lua's own pairs/next, same table, processor time, median of 41 "
                "block pairs\n");
    for (bool isOrdered : {false, true})
        for (int keys : {10, 1000, 100000})
            Traversal(L, keys, isOrdered);
    lua_close(L);

    std::string self(4096, '\0');
    ssize_t n = readlink("/proc/self/exe", self.data(), self.size() - 1);
    self.resize(n > 0 ? static_cast<size_t>(n) : 0);
    std::string runner = argc > 1 ? argv[1] : self.substr(0, self.rfind('/') + 1) + "orvelLua";
    StartUp(runner);
    return 0;
}
