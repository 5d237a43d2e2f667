// Prints what converting a version's metadata costs the clip filter: the filter's evaluation
// (a metadata table of 40 fields converted into its Lua state, then `match`) over 1,000 versions,
// against the same compiled `match` called on Data tables built in the state beforehand.
//
// Run it pinned: taskset -c 3 build/bin/clip_filter_bench
// Blocks of the two alternate after a warm-up; figures are medians of the blocks (milliseconds per
// pass over the 1,000 versions), with the lowest and highest ratio as the spread.
#include "bench/BenchStats.h"
#include "script/lua/LuaConvert.h"
#include "views/cut/ClipFilter.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main() {
    constexpr int kVersions = 1000;
    // Five rows over the metadata.
    ScriptVal rows;
    rows = SVT_Table;
    auto row = [&](double index, const char* join, const char* left, const char* op, const char* right) {
        ScriptVal& r = rows[index];
        r = SVT_Table;
        if (join) r[1.0] = join;
        r[2.0] = left;
        r[3.0] = op;
        r[4.0] = right;
    };
    row(1, nullptr, "@Clip.Status", "==", "Done");
    row(2, "or", "@Clip.Name", "contains", "_v0");
    row(3, "and", "@Field7", "~=", "x");
    row(4, "or", "@Camera.Model", "matches", "A.*");
    row(5, "and not", "@Field12", "==", "y");
    std::vector<ScriptVal> tables(kVersions);
    for (int v = 0; v < kVersions; ++v) {
        ScriptVal& t = tables[v];
        t = SVT_Table;
        t["Clip"] = SVT_Table;
        t["Camera"] = SVT_Table;
        t["Clip"]["Status"] = v % 3 ? "Done" : "WIP";
        t["Clip"]["Name"] = ("shot_" + std::to_string(v) + "_v0" + std::to_string(v % 9)).c_str();
        t["Camera"]["Model"] = v % 2 ? "Alpha" : "Beta";
        for (int f = 0; f < 37; ++f)
            t[("Field" + std::to_string(f)).c_str()] = ("value " + std::to_string(f * v)).c_str();
    }
    auto* filter = new orvel::MenuFilter("bench", nullptr, nullptr, rows);
    filter->IncRef();
    filter->Compile(CompileFilterText(rows));
    lua_State* L = filter->lua;
    // The baseline's tables, built once in the state: Tables[v].
    lua_newtable(L);
    for (int v = 0; v < kVersions; ++v) {
        ToLua(nullptr, L, tables[v]);
        lua_rawseti(L, -2, v + 1);
    }
    lua_setglobal(L, "Tables");
    int passed = 0;
    auto ours = [&] {
        for (int v = 0; v < kVersions; ++v)
            passed += filter->Evaluate(&tables[v]);
    };
    auto base = [&] {
        for (int v = 0; v < kVersions; ++v) {
            lua_getglobal(L, "Tables");
            lua_rawgeti(L, -1, v + 1);
            lua_setglobal(L, "Data");
            lua_settop(L, 0);
            lua_getglobal(L, "match");
            lua_pcall(L, 0, 1, 0);
            passed += lua_toboolean(L, -1);
            lua_settop(L, 0);
        }
    };
    const AlternatedBlocks r = AlternateBlocks(15, 5, ours, base);
    PrintBenchLoad();
    std::printf(
        "Match over %d versions: %.3f ms; prebuilt Data: %.3f ms; base/ours median %.3f (%.3f .. %.3f)\n",
        kVersions, Median(r.ours), Median(r.base), Median(r.ratios),
        *std::min_element(r.ratios.begin(), r.ratios.end()),
        *std::max_element(r.ratios.begin(), r.ratios.end()));
    std::printf("(passes counted: %d)\n", passed);
    filter->DecRef();
    return 0;
}
