#pragma once
// The clip filter of the cut view's menu bar: a status name, an assignee name and an expression
// over a version's metadata, compiled once into a Lua function `match()` that runs in a Lua state
// of the filter's own. The project holds the filter; the cut view, the player controls and the
// project's "MatchFilter" ask it through Match.
//
// Ownership: reference counted (orvel::Object); BuildMenuFilter hands the first reference to the
// project. Threads: main thread; one filter is tested by one thread at a time.
#include "media/items/ThumbFilter.h"
#include "script/core/ScriptVal.h"

#include <cstdint>
#include <string>

class App_Plx;
class PlxProject;
struct lua_State;

namespace orvel {

class MenuFilter : public ThumbFilter {
public:
    // `name` is the "_"-joined name of the selected entries; status and assign are the required
    // names (null: any); rows is the filter entry's "Expression" (nil when none).
    MenuFilter(const char* name, const char* status, const char* assign, const ScriptVal& rows);
    ~MenuFilter() override;

    // 0 fails, 1 passes, 2 not decidable yet, 3 media missing.
    int32_t Match(RenderNode* track, Thumb_Item* item, int32_t clip, int32_t version) override;

    // Opens the state with the system's libraries, the regular-expression string functions and
    // `exists`, then compiles and runs `text` (which defines `match`). The console lines of the
    // failures are printed; the filter works all the same (every test then passes).
    void Compile(const std::string& text);
    // Steps 7 to 9 of Match: the metadata table as "Data" (kept when it cannot be converted), then
    // `match`. An evaluation error, or a run past the instruction budget, passes the version; it
    // is printed once per filter.
    int32_t Evaluate(ScriptVal* data);

    // Lua instructions one evaluation may take before it ends as an error: a row that loops
    // forever must not freeze the main thread, which draws a card per test.
    static constexpr int kInstructionBudget = 10'000'000;

    char* status = nullptr;
    char* assign = nullptr;
    ScriptVal rows;
    lua_State* lua = nullptr;

private:
    bool evalErrorReported = false;
};

} // namespace orvel

// The text of the Lua function `match()` that the expression (a table of rows, or a text taken
// unchanged) compiles to.
std::string CompileFilterText(const ScriptVal& expression);
// A text as a Lua literal: a long bracket of the smallest level the text cannot close, or a quoted
// string when the text starts with a line break (which a long bracket would drop).
std::string FilterLiteral(const std::string& text);

// Compiles the selection of the menu bar (1-based indices into the MIcon "Filter", "Status" and
// "Assign" tables; 0 selects nothing) under the MIcon lock and installs it as the active project's
// clip filter, or clears the filter when nothing is selected. Nothing without an application or
// an active project.
void BuildMenuFilter(App_Plx* application, int32_t filterIndex, int32_t statusIndex, int32_t assignIndex);

// The script that makes a sub "<sub>_<filter name as identifier>" from the passing versions of the
// sub, packed from frame 0, and loads it.
std::string CreateSubFromFilterText(const char* projectName, const char* subName, const char* filterName);
// Runs that script for the active project's filter and the cut view's loaded sub in one undo
// step "Create Sub from Filter", then marks the project as needing saving. Nothing when the
// project may not be edited or has no filter.
void CreateSubFromFilter(App_Plx* application, const char* subName);
