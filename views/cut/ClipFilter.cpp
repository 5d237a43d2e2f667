/*
 * Turns the rows of a filter table into a Lua function named match and tests clip versions against
 * it, along with an optional status and assign name. BuildMenuFilter picks the entries under the
 * application lock, CompileFilterText writes the source, and MenuFilter::Compile loads it into a
 * Lua state that the filter owns. Match later hands the version's metadata to Evaluate, which sets
 * it as the global Data and calls match; without a Lua state Evaluate lets the version pass, so
 * Compile has to come first. CreateSubFromFilter runs a generated script that copies the matching
 * versions into a new sub.
 */
#include "views/cut/ClipFilter.h"

#include "app/App_Plx.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "media/metadata/MetaData.h"
#include "platform/StringUtil.h"
#include "project/EditHistory.h"
#include "project/document/PlxProject.h"
#include "script/lua/LuaConvert.h"
#include "script/lua/LuaOpen.h"
#include "script/util/LuaQuote.h"

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string_view>

namespace {

// libstdc++'s std::regex matches by backtracking by default, which recurses once or more per
// character of the text (up to 2 KB of stack per character in a sanitizer build with an
// alternation), so a long text overflows the stack. Its breadth-first matcher ("__polynomial")
// recurses only as deep as the pattern and gives the same yes or no (only sub-match positions
// differ, which nobody asks for); it cannot follow back-references. Texts longer than
// kMaxRegexText, and with a back-reference longer than kMaxBacktrackText, do not match; metadata
// values such as names, paths and notes are far shorter.
constexpr size_t kMaxRegexText = 64 * 1024;
constexpr size_t kMaxBacktrackText = 1024;

// Walks a dotted path one key at a time. The added '.' lets the pattern yield the last key as
// well, so "a.b" gives "a" and then "b". Meeting something other than a table on the way gives
// false instead of a Lua indexing error.
const char* const kExistsText =
    "function exists(t, str) str = str .. '.'; for s in str:gmatch('(.-)%.') do if type(t) ~= 'table' "
    "or t[s] == nil then return false end; t = t[s]; end; return true; end";

// 1 match, 0 none, -1 bad pattern (message in error). No Lua call in here: the caller raises
// after every C++ object is gone.
int RegexTest(std::string_view text, std::string_view pattern, bool whole, std::string& error) {
    if (text.size() > kMaxRegexText) return 0;
    auto test = [&](const std::regex& expression) {
        return whole ? std::regex_match(text.begin(), text.end(), expression)
                     : std::regex_search(text.begin(), text.end(), expression);
    };
    try {
        // The inner handler lets only error_complexity go on to the second matcher; any other
        // pattern error is thrown again, reaches the outer handler and becomes -1.
        try {
            return test(std::regex(pattern.begin(), pattern.end(),
                                   std::regex::ECMAScript | std::regex_constants::__polynomial));
        } catch (const std::regex_error& e) {
            // A back-reference: only the backtracking matcher follows it.
            if (e.code() != std::regex_constants::error_complexity) throw;
        }
        if (text.size() > kMaxBacktrackText) return 0;
        return test(std::regex(pattern.begin(), pattern.end(), std::regex::ECMAScript));
    } catch (const std::exception& e) {
        error = e.what();
        return -1;
    }
}

int RegexFunction(lua_State* L, bool whole) {
    // The exact type is checked, so a number is refused even though Lua could convert it to text.
    if (lua_type(L, 1) != LUA_TSTRING || lua_type(L, 2) != LUA_TSTRING)
        return luaL_error(L, "%s: text and pattern must be strings", whole ? "matches" : "contains");
    size_t textLength = 0, patternLength = 0;
    const char* text = lua_tolstring(L, 1, &textLength);
    const char* pattern = lua_tolstring(L, 2, &patternLength);
    // The message moves to a plain array because luaL_error may leave by longjmp, which would skip
    // the destructor of a std::string. The inner block ends the string's life before that;
    // messages are cut to 255 characters.
    char message[256] = {};
    int found;
    {
        std::string error;
        found = RegexTest({text, textLength}, {pattern, patternLength}, whole, error);
        std::snprintf(message, sizeof message, "%s", error.c_str());
    }
    if (found < 0) return luaL_error(L, "bad pattern: %s", message);
    lua_pushboolean(L, found);
    return 1;
}

int LuaStringMatches(lua_State* L) {
    return RegexFunction(L, true);
}
int LuaStringContains(lua_State* L) {
    return RegexFunction(L, false);
}

// Raising an error is how a count hook stops running code: control goes back to the nearest
// protected call, which reports a failure.
void BudgetHook(lua_State* L, lua_Debug*) {
    luaL_error(L, "filter ran past its instruction budget");
}

// The copy comes from strdup and must be released with free, as the destructor does. Null stays
// null, which Match takes as no condition on that field.
char* CopyText(const char* text) {
    return text ? strdup(text) : nullptr;
}

// Up to six significant digits with trailing zeros dropped: 24.0 becomes "24" and 0.5 becomes
// "0.5".
std::string NumberText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

// A text operand: "@" a metadata field, "!" raw Lua, a doubled marker a text starting with the
// marker, anything else a literal.
std::string TextOperand(const std::string& text) {
    // For example, "@shot.name" becomes Data.shot.name, "!x + 1" becomes x + 1, and "@@home"
    // becomes the literal [[@home]].
    if (!text.empty() && (text[0] == '@' || text[0] == '!')) {
        if (text.size() > 1 && text[1] == text[0]) return FilterLiteral(text.substr(1));
        return text[0] == '@' ? "Data." + text.substr(1) : text.substr(1);
    }
    return FilterLiteral(text);
}

std::string LeftOperand(const ScriptVal& value) {
    if (value.IsNumber()) return FilterLiteral(NumberText(value.ToNumber()));
    return TextOperand(value.ToString(""));
}

std::string RightOperand(const ScriptVal& value) {
    // Only strings can carry a marker. Other values are written as bare numbers, so that
    // Data.fps>24 compares with a Lua number.
    if (value.IsString()) return TextOperand(value.ToString(""));
    return NumberText(value.ToNumber());
}

// A row keeps its joining word under key 1, the left operand under 2, the operator under 3 and the
// right operand under 4. The row "and", "@fps", ">", 24 adds " and Data.fps>24"; a row without a
// text operator adds nothing.
void CompileRow(const ScriptVal& row, std::string& out) {
    const ScriptVal& op = row.FindKeyConst(3.0);
    if (!op.IsString()) return;
    const std::string oper = op.ToString("");
    const ScriptVal& join = row.FindKeyConst(1.0);
    if (join.IsString()) out += std::string(" ") + join.ToString("") + " ";
    // A parenthesis has no operands, so its row ends before they are looked up. Its joining word
    // is already written, which gives " or (" for a group joined with "or".
    if (oper == "(" || oper == ")") {
        out += oper;
        return;
    }
    const ScriptVal& left = row.FindKeyConst(2.0);
    // The path is passed as quoted text and not as an index expression, so that a missing parent
    // gives false: "@a.b" becomes exists(Data, [[a.b]]).
    if (oper == "exists") {
        if (left.IsString() && left.ToString("")[0] == '@')
            out += "exists(Data, " + FilterLiteral(left.ToString("") + 1) + ")";
        return;
    }
    const ScriptVal& right = row.FindKeyConst(4.0);
    if (left.IsNil() || right.IsNil()) return;
    out += LeftOperand(left);
    // The two text tests become method calls on the left operand: "@name", "contains", "v1" gives
    // Data.name:contains([[v1]]). The flag remembers that the bracket must be closed after the
    // right operand.
    bool call = false;
    if (oper == "!=")
        out += "~=";
    else if (oper == "==" || oper == "~=" || oper == ">" || oper == "<" || oper == ">=" || oper == "<=")
        out += oper;
    else if (oper == "matches" || oper == "contains") {
        out += ":" + oper + "(";
        call = true;
    }
    out += RightOperand(right);
    if (call) out += ")";
}

// Null for an entry without a text Name. BuildMenuFilter then leaves it out of the joined name,
// and a status or assign entry sets no condition.
const char* EntryName(const ScriptVal& entry) {
    return entry.IsTable() && entry.FindKeyConst("Name").IsString() ? entry.FindKeyConst("Name").ToString("")
                                                                    : nullptr;
}

} // namespace

std::string FilterLiteral(const std::string& text) {
    // Lua drops a line break that directly follows an opening long bracket, so such a text takes
    // the quoted form to keep it.
    if (!text.empty() && (text[0] == '\n' || text[0] == '\r')) return LuaQuoteString(text);
    // The level must not close inside the text, nor with the text's last "]" and the closing.
    const std::string probe = text + "]";
    // Tries longer closings until one does not occur. "a]]b" contains "]]", so level 1 is used and
    // the result is [=[a]]b]=]. "x]" needs level 1 too, because its probe "x]]" contains the level
    // 0 closing.
    for (size_t level = 0;; ++level) {
        const std::string close = "]" + std::string(level, '=') + "]";
        if (probe.find(close) == std::string::npos) {
            const std::string equals(level, '=');
            return "[" + equals + "[" + text + close;
        }
    }
}

std::string CompileFilterText(const ScriptVal& expression) {
    // A single row "@fps", ">", 24 without a joining word gives "function match() return
    // (Data.fps>24) end".
    std::string out = "function match() return (";
    if (expression.IsTable()) {
        TableEntry* entry = nullptr;
        // NextKey cannot be called on a const table, hence the cast; the loop only reads the
        // entries.
        auto& rows = const_cast<ScriptVal&>(expression);
        while (rows.NextKey(entry))
            if (entry->GetValue().IsTable()) CompileRow(entry->GetValue(), out);
    } else if (expression.IsString()) {
        out += expression.ToString("");
    }
    out += ") end";
    return out;
}

namespace orvel {

MenuFilter::MenuFilter(const char* name, const char* statusName, const char* assignName,
                       const ScriptVal& expression)
    : ThumbFilter(name), status(CopyText(statusName)), assign(CopyText(assignName)), rows(expression) {}

MenuFilter::~MenuFilter() {
    std::free(status);
    std::free(assign);
    if (lua) lua_close(lua);
}

// Runs the text as a chunk, which defines the global function match. The libraries, the two text
// tests and exists are put in place first because match may call them. Errors are printed and not
// returned; a match that was never defined shows up later as a failed call in Evaluate.
void MenuFilter::Compile(const std::string& text) {
    if (!lua) lua = luaL_newstate();
    if (!lua) return;
    OpenAllLibs(lua);
    // Lua's string metatable looks methods up in this table, so functions added here can be called
    // on a string value with a colon, as CompileRow writes them.
    lua_getglobal(lua, "string");
    if (lua_istable(lua, -1)) {
        lua_pushcfunction(lua, LuaStringMatches);
        lua_setfield(lua, -2, "matches");
        lua_pushcfunction(lua, LuaStringContains);
        lua_setfield(lua, -2, "contains");
    }
    lua_settop(lua, 0);
    if (luaL_loadstring(lua, kExistsText) != 0 || lua_pcall(lua, 0, 0, 0) != 0) {
        std::printf("Filter init error: %s\n", lua_tostring(lua, -1) ? lua_tostring(lua, -1) : "");
        std::fflush(stdout);
    }
    lua_settop(lua, 0);
    // The text may contain raw Lua from a "!" operand, so running the chunk is limited as well.
    // The helper code above runs before the hook is set and does not use up the budget.
    lua_sethook(lua, BudgetHook, LUA_MASKCOUNT, kInstructionBudget);
    if (luaL_loadstring(lua, text.c_str()) != 0 || lua_pcall(lua, 0, 0, 0) != 0) {
        std::printf("Filter parse error: %s\n", lua_tostring(lua, -1) ? lua_tostring(lua, -1) : "");
        std::fflush(stdout);
    }
    lua_sethook(lua, nullptr, 0, 0);
    lua_settop(lua, 0);
}

int32_t MenuFilter::Evaluate(ScriptVal* data) {
    if (!lua) return kPasses;
    if (data && ToLua(nullptr, lua, *data)) lua_setglobal(lua, "Data");
    // Clears anything a failed conversion may have left, so that the stack holds nothing but match
    // before the call.
    lua_settop(lua, 0);
    lua_getglobal(lua, "match");
    // Setting the hook restarts its count, so every test gets the whole budget.
    lua_sethook(lua, BudgetHook, LUA_MASKCOUNT, kInstructionBudget);
    const int failed = lua_pcall(lua, 0, 1, 0);
    lua_sethook(lua, nullptr, 0, 0);
    // Only the first error of a filter is printed, since a faulty expression would tend to repeat
    // it for one version after another.
    if (failed && !evalErrorReported) {
        evalErrorReported = true;
        std::printf("Filter eval error: %s\n", lua_tostring(lua, -1) ? lua_tostring(lua, -1) : "");
        std::fflush(stdout);
    }
    const bool passes = lua_toboolean(lua, -1) != 0; // an error message counts as true
    lua_settop(lua, 0);
    return passes ? kPasses : kFails;
}

// Goes from the cheap tests to the costly one: status and assign are read from the version node,
// and only then is the item asked for its metadata. kUndecided means that the rows could not be
// tested now, which is different from a test that failed.
int32_t MenuFilter::Match(RenderNode* track, Thumb_Item* item, int32_t clip, int32_t version) {
    // A null track or a node of another kind gives null here and ends as kFails, just like a clip
    // or version that is not found.
    auto* trackNode = dynamic_cast<_TrackM*>(track);
    _ClipM* clipNode = trackNode ? TrackClipAt(trackNode, clip) : nullptr;
    _ClipV* versionNode = clipNode ? ClipFindVersion(clipNode, version) : nullptr;
    if (!versionNode) return kFails;
    const ParamValue* statusParam = versionNode->FindParam("status");
    const ParamValue* assignParam = versionNode->FindParam("assign");
    if (!statusParam || !assignParam) return kFails;
    const char* versionStatus = statusParam->GetString();
    const char* versionAssign = assignParam->GetString();
    // The comparison is exact, including case, and a version whose value is null is compared as
    // empty text.
    if (status && std::strcmp(status, versionStatus ? versionStatus : "") != 0) return kFails;
    if (assign && std::strcmp(assign, versionAssign ? versionAssign : "") != 0) return kFails;
    // Without a table of rows the names decide alone, so the item may be null up to this point.
    if (!rows.IsTable()) return kPasses;
    if (!item) return kUndecided;
    const int32_t rendered = item->Render(static_cast<brelView*>(nullptr), nullptr, 8);
    if (rendered == 2) return kMissing;
    if (rendered != 0) return kUndecided;
    MetaData* record = nullptr;
    item->GetMetaData(&record);
    if (!record) return kUndecided;
    int32_t answer = kUndecided;
    if (record->GetState() == 2) {
        // The lock has to cover the whole of Evaluate, which reads the record's data while
        // converting it for Lua. A record in any state but 2 is not read and leaves the answer
        // undecided.
        record->ObtainLock();
        answer = Evaluate(record->GetData(nullptr));
        record->ReleaseLock();
    }
    // Gives back the record's reference whether or not the rows were tested.
    record->DecRef();
    return answer;
}

} // namespace orvel

void BuildMenuFilter(App_Plx* application, int32_t filterIndex, int32_t statusIndex, int32_t assignIndex) {
    if (!application || !application->activeProject) return;
    PlxProject* project = application->activeProject;
    // The entry pointers below point into the application's tables, so the lock is held until the
    // filter has been built from them. Any return added after this line must release it.
    application->lock.ObtainLock();
    auto entryAt = [&](const char* table, int32_t index) -> const ScriptVal* {
        // An index of 0 or less chooses nothing, and an entry that is not a table counts as
        // nothing chosen too.
        if (index <= 0) return nullptr;
        const ScriptVal& entry = application->miconTables.FindKeyConst(table).FindKeyConst(double(index));
        return entry.IsTable() ? &entry : nullptr;
    };
    const ScriptVal* assignEntry = entryAt("Assign", assignIndex);
    const ScriptVal* statusEntry = entryAt("Status", statusIndex);
    const ScriptVal* filterEntry = entryAt("Filter", filterIndex);
    // With nothing chosen in the three tables the project's filter is removed, instead of
    // installing one that passes everything.
    if (!assignEntry && !statusEntry && !filterEntry) {
        project->SetFilter(nullptr);
        application->lock.ReleaseLock();
        return;
    }
    std::string name;
    // The order is filter, status, assign: a filter "Dailies" with a status "Final" and no assign
    // entry gives "Dailies_Final".
    for (const ScriptVal* entry : {filterEntry, statusEntry, assignEntry}) {
        const char* entryName = entry ? EntryName(*entry) : nullptr;
        if (!entryName) continue;
        if (!name.empty()) name += "_";
        name += entryName;
    }
    ScriptVal expression;
    // Without a filter entry the expression stays nil, and Match stops after the status and assign
    // checks.
    if (filterEntry) expression = filterEntry->FindKeyConst("Expression");
    auto* filter = new orvel::MenuFilter(name.c_str(), statusEntry ? EntryName(*statusEntry) : nullptr,
                                         assignEntry ? EntryName(*assignEntry) : nullptr, expression);
    filter->Compile(CompileFilterText(expression));
    filter->IncRef();
    project->SetFilter(filter); // takes our reference
    application->lock.ReleaseLock();
}

std::string CreateSubFromFilterText(const char* projectName, const char* subName, const char* filterName) {
    std::string suffix = std::string("_") + (filterName ? filterName : "");
    // Starts after the underscore, so only the filter's name is turned into an identifier.
    ToIdentifier(suffix.data() + 1);
    std::string text = "proj = App():Project( ";
    AppendLuaQuoted(text, projectName ? projectName : "");
    text += " )\nsub = proj:SubGet( ";
    AppendLuaQuoted(text, subName ? subName : "");
    text += " )\nsubClone = proj:SubCreate( sub:Name() .. ";
    AppendLuaQuoted(text, suffix);
    text += " )\n";
    // For each track, the first loop gathers the versions that pass and leaves out clips that have
    // none; the second lays the kept clips end to end. Lengths 10 and 20 give the points 0 to 10
    // and 10 to 30. The "-1" on ic and iv is needed because ipairs counts from 1 while the
    // script's clip and version indices start at 0.
    text += "trackCount = sub:TrackCount()\n"
            "for t = 0, trackCount-1 do\n"
            "\ttrack = sub:TrackGet(t)\n"
            "\tclipCount = track:ClipCount()\n"
            "\tuus = subClone:TrackCreate(track:Name())\n"
            "\tclips = {}\n"
            "\tfor c = 0, clipCount-1 do\n"
            "\t\tclip = track:ClipGet(c)\n"
            "\t\tthisclip = nil\n"
            "\t\tversionCount = clip:VersionCount()\n"
            "\t\tfor v = 0, versionCount-1 do\n"
            "\t\t\tif proj:MatchFilter(clip, v) then\n"
            "\t\t\t\tif not thisclip then\n"
            "\t\t\t\t\tthisclip = { clip = clip }\n"
            "\t\t\t\t\ttable.insert(clips, thisclip)\n"
            "\t\t\t\tend\n"
            "\t\t\t\ttable.insert(thisclip, v)\n"
            "\t\t\tend\n"
            "\t\tend\n"
            "\tend\n"
            "\tlocal t = 0\n"
            "\tfor ic,c in ipairs(clips) do\n"
            "\t\tclip = c.clip\n"
            "\t\t_len = clip:Length()\n"
            "\t\tnewclip = uus:ItemInsert(ic-1)\n"
            "\t\tnewclip:InPoint(t)\n"
            "\t\tnewclip:OutPoint(t+_len)\n"
            "\t\tt = t + _len\n"
            "\t\tfor iv, v in ipairs(c) do\n"
            "\t\t\titem = clip:VersionGet(v)\n"
            "\t\t\tnewclip:VersionInsert(item, iv-1)\n"
            "\t\t\tnewclip:VersionInPoint(iv-1, clip:VersionInPoint(v))\n"
            "\t\t\tnewclip:VersionStatus(iv-1, clip:VersionStatus(v))\n"
            "\t\t\tnewclip:VersionAssign(iv-1, clip:VersionAssign(v))\n"
            "\t\t\tnewclip:VersionPrevStatus(iv-1, clip:VersionPrevStatus(v))\n"
            "\t\t\tnewclip:VersionPrevAssign(iv-1, clip:VersionPrevAssign(v))\n"
            "\t\t\tnewclip:VersionUserFrame(iv-1, clip:VersionUserFrame(v))\n"
            "\t\t\tnewclip:VersionColorAdjust(iv-1, clip:VersionColorAdjust(v))\n"
            "\t\t\tnewclip:VersionStereoAdjust(iv-1, clip:VersionStereoAdjust(v))\n"
            "\t\t\tnewclip:VersionCrop(iv-1, clip:VersionCrop(v))\n"
            "\t\tend\n"
            "\tend\n"
            "end\n"
            "App():LoadSub(subClone)\n";
    return text;
}

void CreateSubFromFilter(App_Plx* application, const char* subName) {
    if (!application) return;
    PlxProject* project = application->activeProject;
    if (!project || !project->AllowChanges(false)) return;
    // The cast also gives null when the project has no filter, so both cases end here without a
    // change.
    auto* filter = dynamic_cast<orvel::ThumbFilter*>(project->Filter);
    if (!filter) return;
    // The filter read here only supplies the text for the new sub's name; the script tests
    // versions through proj:MatchFilter.
    const std::string text =
        CreateSubFromFilterText(project->Name.c_str(), subName, filter->expression.Text());
    // The record is opened before the script and closed after it, so that the script's edits fall
    // under one named undo entry.
    BeginUndoRecord("Create Sub from Filter");
    application->RunScript(1, text.c_str(), true, true);
    EndUndoRecord();
    project->SetNeedsSaving(true);
}
