// Loading project files with the script host: the generated text runs restricted against a
// recording stub of the object API (in place of the raw API), Lua-text files, hostile files, the
// step bound, a mutation loop over a written project, the play paths, the lock, the round trip
// from a saved project and the "Open project" command.
#include "app/RestrictedLoad.h"
#include "settings/ConfigKeys.h"
#include "platform/dialogs/Requester.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/ProjectList.h"
#include "project/document/ProjectLoader.h"
#include "project/document/RecentProjects.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "render/TrackPlaylist.h"
#include "project/document/tests/LockHolderChild.h"
#include "script/testing/MutationLoop.h"
#include "script/testing/TempFolder.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"
#include "settings/base/SettingsRegistry.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerLayout.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// ---- The recording stub of the object API ----

// One call: the object's label (the method that returned it), the method and the arguments:
// strings as "s:" and their bytes, numbers as "n:%.14g", objects as "o:" and their label, and
// "nil", "true", "false".
struct StubCall {
    // "proj" stands for what App():Project() returned, "App" for a call on the application table,
    // and "?" for a call whose receiver has no label in the stub.
    std::string object;
    std::string method;
    std::vector<std::string> args;
};
// One list for the whole process, because the Lua callback and the tests have no other place in
// common. It keeps the calls of earlier loads until it is cleared, so a test that calls
// ReadProjectXml itself, without Load, has to clear it first.
std::vector<StubCall>& StubCalls() {
    static std::vector<StubCall> calls;
    return calls;
}

// Object "proj", method "FPS" and the argument "n:25" give "proj:FPS(n:25)". Nothing inside a
// string is escaped, so one string holding ", " reads like two arguments; where that matters,
// compare the fields of the StubCall instead.
std::string StubCallText(const StubCall& call) {
    std::string text = call.object + ":" + call.method + "(";
    for (size_t i = 0; i < call.args.size(); ++i)
        text += (i ? ", " : "") + call.args[i];
    return text + ")";
}

// RecordStubCall(object, method, ...): object labels of object arguments come as tables
// {label}.
int RecordStubCall(lua_State* L) {
    // Called by the closures in kStubApi, which pass the receiver's label or "?" first, then the
    // method name, then the script's own arguments.
    StubCall call;
    call.object = lua_tostring(L, 1);
    call.method = lua_tostring(L, 2);
    // The stub unpacks its arguments with an explicit count, so trailing nils are on the stack too
    // and are recorded. The top is read again in every round, so a case that pushes a value must
    // pop it before the next one.
    for (int i = 3; i <= lua_gettop(L); ++i) {
        switch (lua_type(L, i)) {
        case LUA_TSTRING: {
            size_t length = 0;
            // The length is taken along because a Lua string may hold zero bytes, which a plain C
            // string would cut off.
            const char* text = lua_tolstring(L, i, &length);
            call.args.push_back("s:" + std::string(text, length));
            break;
        }
        case LUA_TNUMBER: {
            char number[64];
            // This is the format Lua 5.1 itself prints numbers with: 25.0 becomes "n:25" and 0.5
            // becomes "n:0.5", with no trailing zeros to allow for in the expected texts.
            std::snprintf(number, sizeof number, "n:%.14g", lua_tonumber(L, i));
            call.args.push_back(number);
            break;
        }
        case LUA_TBOOLEAN:
            call.args.push_back(lua_toboolean(L, i) ? "true" : "false");
            break;
        case LUA_TTABLE:
            // The stub wraps the label as {label} because the table that maps objects to labels is
            // local to the Lua chunk and out of reach here. A table the script made itself, with
            // nothing at index 1, is recorded as "o:?".
            lua_rawgeti(L, i, 1);
            call.args.push_back("o:" + std::string(lua_isstring(L, -1) ? lua_tostring(L, -1) : "?"));
            lua_pop(L, 1);
            break;
        default:
            // Real nils land here, and so does any type without a case of its own, such as a
            // function: "nil" in a call text does not prove that nil was passed.
            call.args.push_back("nil");
        }
    }
    StubCalls().push_back(std::move(call));
    return 0;
}

// Every method of every object records itself and returns a new object named after the method
// (DropFiles, DropPattern and friends therefore give an item).
const char kStubApi[] = R"lua(
local labels = setmetatable({}, {__mode = "k"})
local function object(label)
    local o = {}
    labels[o] = label
    return setmetatable(o, {__index = function(self, method)
        return function(me, ...)
            local args = {}
            for i = 1, select("#", ...) do
                local v = select(i, ...)
                if type(v) == "table" and labels[v] then v = {labels[v]} end
                args[i] = v
            end
            RecordStubCall(labels[me] or "?", method, unpack(args, 1, select("#", ...)))
            return object(method)
        end
    end})
end
function App(...)
    if select("#", ...) > 0 then return nil end
    return {Project = function(self, ...)
        RecordStubCall("App", "Project", ...)
        return object("proj")
    end, System = function(self, command) RecordStubCall("App", "System", command) end}
end
)lua";

// Stands in for BindLuaRawApi while a ProjectLoadTest lives. It leaves two things in the state's
// globals: the C recorder and the App function, from which the scripts reach every other stub
// object.
void StubBinder(lua_State* L) {
    // It has to be a global, since the functions of kStubApi look it up by this name at the time
    // they are called.
    lua_register(L, "RecordStubCall", RecordStubCall);
    // The size less one leaves out the literal's closing zero byte, which is no part of the Lua
    // text. Should loading or running fail, the message stays on the stack until lua_settop clears
    // it.
    if (luaL_loadbuffer(L, kStubApi, sizeof kStubApi - 1, "stub") == 0) lua_pcall(L, 0, 0, 0);
    lua_settop(L, 0);
}

// Gives copies, so a list taken after one load stays valid when the next load clears the recorded
// calls.
std::vector<std::string> StubCallTexts() {
    std::vector<std::string> texts;
    for (const StubCall& call : StubCalls())
        texts.push_back(StubCallText(call));
    return texts;
}

// The dialog boxes shown.
class RecordingDialogs : public ReviewToolServices {
public:
    // Kind and text become one string, so kind 5 with "Failed" is kept as "5 Failed". A null text
    // leaves the kind and a space, as std::string cannot be built from null.
    void ShowDialogBox(int32_t kind, brelView*, PlxProject*, const char* text) override {
        shown.push_back(std::to_string(kind) + " " + (text ? text : ""));
    }
    std::vector<std::string> shown;
};

// The opening command's loads go through the loader; the project shown is recorded.
class LoadingOperations : public ProjectOperations {
public:
    // Loads into ThePlx, while the tests look for the result in the fixture's app->projects: the
    // two must be the same application.
    PlxProject* LoadProjectFile(const char* path, bool lock, bool readOnly) override {
        return ReadProjectXml(ThePlx, path, lock, readOnly);
    }
    // Plain pointers that keep nothing alive: once a project is removed from the application, its
    // entry here may still be compared but not followed.
    void ShowProject(PlxProject* project, bool, bool, bool) override { shown.push_back(project); }
    std::vector<PlxProject*> shown;
};

class ProjectLoadTest : public ProjectFixture {
protected:
    ProjectLoadTest() {
        SetRequester(&requester);
        SetLuaRawApiBinder(StubBinder);
        SetReviewToolServices(&dialogs);
        SetProjectOperations(&operations);
        StubCalls().clear();
        sentinel = temp / "sentinel";
    }
    ~ProjectLoadTest() override {
        testing::internal::CaptureStdout();
        // RemoveProject shortens the list, so the last entry is fetched anew each time instead of
        // iterating over a list that changes.
        while (!app->projects.empty())
            app->RemoveProject(app->projects.back());
        Projects().WaitForSaves();
        testing::internal::GetCapturedStdout();
        FreeRecentProjects();
        // Limits set by a test are process-wide and would otherwise reach the next one.
        SetRestrictedLoadStepLimit(0);
        SetProjectLoadSeconds(0);
        // The hooks hold addresses of this fixture's members, which are destroyed right after this
        // body, so they have to be cleared here.
        SetProjectOperations(nullptr);
        SetReviewToolServices(nullptr);
        SetLuaRawApiBinder(BindLuaRawApi);
        SetRequester(nullptr);
    }

    // Turns a name into the backslash form the loader and the saver are given: /tmp/x/p.plxprj
    // becomes \tmp\x\p.plxprj. Calls to std::filesystem need the form with slashes, which is temp
    // / name.
    std::string Internal(const std::string& name) const {
        std::string path = temp / name;
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    // Loads the text as a project file; the console (standard output and script console) in *out.
    PlxProject* Load(const std::string& text, std::string* out = nullptr, const char* name = "p.plxprj") {
        // A new file each time: rewriting one in place waits for the disk at every close.
        WriteMutantFile(temp / name, text);
        // Cleared just before the read, so the list afterwards holds the calls of this load alone.
        StubCalls().clear();
        // The script console goes on growing over the whole process; the mark lets the loop below
        // skip what earlier loads wrote.
        const uint32_t mark = App_Plx::ConsoleLineCount();
        PlxProject* project = nullptr;
        std::string printed;
        if (out) {
            // A caller that passes out must have no capture of its own running, since a second one
            // at the same time is not allowed.
            testing::internal::CaptureStdout();
            project = ReadProjectXml(app.get(), Internal(name).c_str(), false, false);
            printed = testing::internal::GetCapturedStdout();
        } else {
            QuietStdout quiet;
            project = ReadProjectXml(app.get(), Internal(name).c_str(), false, false);
        }
        // The console pieces are added after all of the standard output, so the text does not show
        // the order in which the two were written. Search it for parts rather than comparing it
        // whole.
        uint32_t cursor = mark;
        while (const char* piece = App_Plx::NextConsoleLine(&cursor))
            printed += piece;
        // Replaces what the caller's string held, and is set for a refused file as well, where the
        // result is null and the text says why.
        if (out) *out = printed;
        return project;
    }

    // The hostile texts try to create this file through a shell command, so its existence would
    // prove that a piece of data was run as code.
    bool SentinelExists() const { return std::filesystem::exists(sentinel); }

    TempFolder temp;
    ScriptedRequester requester;
    RecordingDialogs dialogs;
    LoadingOperations operations;
    std::string sentinel;
};

// The attributes follow the element name directly and so must start with a space: " Name=\"n\""
// gives <PlxProj Name="n">, which then has no version at all. Neither argument is escaped; that is
// up to the caller.
std::string Document(const std::string& inside, const std::string& rootAttributes = " Version=\"3.01\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PlxProj" + rootAttributes + ">" + inside +
           "</PlxProj>\n";
}

// Read as binary so that the bytes arrive unchanged. A file that cannot be opened gives an empty
// text here and no error.
std::string GoldenText(const char* name) {
    std::ifstream in(std::string(PLX_GOLDEN_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST_F(ProjectLoadTest, TheGeneratedTextRunsRestrictedAgainstTheObjectApi) {
    // Since the stub names each object after the method that returned it, the call texts also show
    // how calls are chained: "DropFiles:UUID(s:u-movie)" was made on the result of proj:DropFiles.
    std::string out;
    PlxProject* project = Load(GoldenText("small.plxprj"), &out);
    ASSERT_NE(project, nullptr) << out;
    const std::vector<std::string> calls = StubCallTexts();
    // The first calls in full, then those that take items, numbers and argument lists.
    const std::vector<std::string> start = {
        "App:Project()",
        "proj:Name(s:small)",
        "proj:FPS(n:25)",
        "proj:Width(n:1920)",
        "proj:Height(n:1080)",
        "proj:FrameHold(n:1)",
        "proj:HoldPrevious(false)",
        "proj:DropFiles(s:C:\\media\\movie.avi, n:120)",
        "DropFiles:UUID(s:u-movie)",
        "DropFiles:Name(s:The movie)",
        "DropFiles:CreationInfo(s:20260101-010203)",
        "proj:DropPattern(s:Shots:seq\\seq.1-10#.dpx)",
        "DropPattern:UUID(s:u-seq)",
        "DropPattern:Conversion(n:0, n:95, n:685, n:0.6, n:1)",
        "DropPattern:Settings(n:2, n:1, n:0)",
        "DropPattern:LUT(s:Luts:\\a.cube)",
        "DropPattern:StereoMode(s:L, s:R)",
        "DropPattern:RefFilename(s:Shots:ref\\r.dpx, n:1, n:1, n:5, n:9)",
    };
    // An assertion and not an expectation, because the range built next would run past the end of
    // a shorter list.
    ASSERT_GE(calls.size(), start.size());
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + start.size()), start);
    for (const char* expected :
         {"TrackCreate:ItemInsert(o:DropPattern)", "ItemInsert:VersionInsert(o:DropFiles, n:1)",
          "TrackCreate:ItemInsert(n:0)", "SubCreate:AudioSlip(s:0.250000)", "OutputCreate:Width(n:-50)",
          "OutputCreate:Options(s:paint, s:loop)", "ViewerCreate:Position(n:0, n:1)", "proj:AudioLock(n:1)",
          "ProxyGroupGet:ProxyPathAdd(s:\\\\srv\\proxy\\)",
          "ItemInsert:VersionCrop(n:0, n:0.5, n:0, n:0, n:0, n:0, "
          "n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0, n:0)"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << expected;
    // The checks above would not notice a surplus call later in the list; the exact total does.
    EXPECT_EQ(calls.size(), 82u) << testing::PrintToString(calls);
    // The info block and the play paths reach the project, which counts as saved.
    EXPECT_EQ(project->LoadedSub, "edit");
    EXPECT_EQ(project->HistoryCount, 4);
    ASSERT_EQ(project->Playlists.size(), 2u);
    EXPECT_EQ(project->Playlists[0]->name, "Cut_A");
    EXPECT_EQ(project->Playlists[1]->name, "Cut_A1");
    EXPECT_EQ(project->Playlists[1]->subName, "edit");
    EXPECT_EQ(project->Playlists[1]->trackName, "Main");
    EXPECT_EQ(project->Playlists[0]->PlayPathKeys(),
              (std::vector<_trackPlaylist::PlayPathKey>{{0, 1}, {10, 0}}));
    EXPECT_FALSE(project->Loading);
    EXPECT_FALSE(project->NeedsSaving);
    EXPECT_TRUE(app->TestFlags(App_Plx::kFlagLoading, 0));
    EXPECT_FALSE(RestrictedLoadActive());
    EXPECT_NE(out.find("Loading project '"), std::string::npos);
    EXPECT_NE(out.find("DONE\n"), std::string::npos);
}

TEST_F(ProjectLoadTest, LoadingEdgeCases) {
    // One row for each kind of file. A script error does not make a load fail: the os.exit row
    // still gives a project, with the calls made before the error and none after it.
    struct Case {
        const char* what;
        std::string text;
        // Whether a project comes back. XML with another root element counts as loaded although it
        // leads to no call at all, while damaged XML and newer versions are refused.
        bool loads;
        std::vector<std::string> calls; // the whole list, when given
        std::string consoleHas;
    } cases[] = {
        {"another root", "<?xml version=\"1.0\"?><Project Name=\"x\"/>", true, {}, ""},
        {"Lua text of version 3.01",
         "-- Project file version: '3.01' --\nproj = App():Project()\nproj:Name(\"lua\")\n",
         true,
         {"App:Project()", "proj:Name(s:lua)"},
         ""},
        {"os.exit",
         "proj = App():Project()\nproj:Name(\"a\")\nos.exit(3)\nproj:Name(\"b\")\n",
         true,
         {"App:Project()", "proj:Name(s:a)"},
         ":3: attempt to index global 'os' (a nil value)"},
        {"io.open",
         "proj = App():Project()\nlocal f = io.open(\"x\", \"w\")\n",
         true,
         {"App:Project()"},
         ":2: attempt to index global 'io' (a nil value)"},
        {"App():System",
         "App():System(\"touch sentinel\")\n",
         true,
         {},
         ":1: attempt to call method 'System' (a nil value)"},
        {"string methods", "local s = ('x'):rep(100)\n", true, {}, "attempt to index a string value"},
        {"version 3.1",
         "-- Project file version: '3.1' --\nproj = App():Project()\n",
         false,
         {},
         "project file version '3.1' newer than expected '3.01'\n"},
        {"document version 3.1",
         Document("<Format FPS=\"1\"/>", " Version=\"3.1\""),
         false,
         {},
         "project file version '3.1' newer than expected '3.01'\n"},
        {"version 3.00",
         Document("", " Version=\"3.00\" Name=\"n\""),
         true,
         {"App:Project()", "proj:Name(s:n)"},
         ""},
        {"version 2.9",
         "-- Project file version: '2.9' --\nApp():Project():Name(\"old\")\n",
         true,
         {"App:Project()", "proj:Name(s:old)"},
         ""},
        {"no version", Document("", " Name=\"n\""), true, {"App:Project()", "proj:Name(s:n)"}, ""},
        {"damaged XML",
         "<?xml version=\"1.0\"?>\n<PlxProj Name=\"x\"><Media>",
         false,
         {},
         "ERROR: project file '"},
        {"neither XML nor a script", "this is ] not a project", false, {}, "is damaged: neither"},
        {"invalid UTF-8", Document("", " Name=\"\xC3\x28\""), false, {}, "is damaged"},
        {"a billion laughs",
         "<!DOCTYPE PlxProj [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
         "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
         "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
         "<PlxProj Name=\"&h;\"/>",
         false,
         {},
         "is damaged"},
        {"an external entity",
         "<!DOCTYPE PlxProj [<!ENTITY s SYSTEM \"file:///etc/passwd\">]><PlxProj Name=\"&s;\"/>",
         false,
         {},
         "is damaged"},
    };
    // The rows share one application, and projects opened by earlier rows stay open until the
    // fixture ends.
    for (const Case& each : cases) {
        std::string out;
        dialogs.shown.clear();
        // Counts are compared with this one for that reason: a row that loads adds exactly one
        // project, a refused one adds none.
        const size_t openBefore = app->projects.size();
        PlxProject* project = Load(each.text, &out);
        EXPECT_EQ(project != nullptr, each.loads) << each.what << "\n" << out;
        EXPECT_EQ(app->projects.size(), openBefore + (each.loads ? 1 : 0)) << each.what;
        // An empty list means "no calls were made" for a file that loads, but "not checked" for a
        // file that is refused.
        if (!each.calls.empty() || each.loads) {
            EXPECT_EQ(StubCallTexts(), each.calls) << each.what;
        }
        if (!each.consoleHas.empty()) {
            EXPECT_NE(out.find(each.consoleHas), std::string::npos) << each.what << "\n" << out;
        }
        // Printed at the end of every load, refused ones included, so it says nothing about
        // success.
        EXPECT_NE(out.find("DONE\n"), std::string::npos) << each.what;
        EXPECT_TRUE(app->TestFlags(App_Plx::kFlagLoading, 0)) << each.what;
        // Picks the two rows of version 3.1 by their names. "Lua text of version 3.01" does not
        // match, since "version 3.0" already differs from "version 3.1" in the last digit.
        if (std::string(each.what).find("version 3.1") != std::string::npos) {
            EXPECT_EQ(dialogs.shown,
                      std::vector<std::string>{"5 Failed to load project. Version 3.1 (3.01 expected)"});
        }
    }
    EXPECT_FALSE(SentinelExists());

    // A file above the size bound is refused before it is read (a sparse file here).
    const std::string large = temp.Write("large.plxprj", "proj = App():Project()\n");
    // One byte more than the bound is the smallest size that has to be refused. Growing the file
    // this way takes no real disk space or writing time.
    std::filesystem::resize_file(large, std::uintmax_t(kMaxProjectFileBytes) + 1);
    StubCalls().clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(ReadProjectXml(app.get(), Internal("large.plxprj").c_str(), false, false), nullptr);
    const std::string refused = testing::internal::GetCapturedStdout();
    EXPECT_NE(refused.find("is larger than 268435456 bytes"), std::string::npos) << refused;
    EXPECT_TRUE(StubCalls().empty());
}

TEST_F(ProjectLoadTest, HostileFilesArriveAsTextsAndRunNothingElse) {
    // Would create the sentinel file if any of the texts below escaped from its string or comment
    // and ran.
    const std::string touch = "os.execute('touch " + sentinel + "')";
    const std::vector<std::string> texts = {
        "a\"b",
        "back\\slash",
        "end]]--[[x",
        "--[[",
        "line\nbreak",
        "ctl\x01\x1f\x7f",
        "end",
        "proj",
        "App",
        "\") " + touch + " --",
        "]] " + touch + " --[[",
        "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC",
    };
    auto escape = [](const std::string& text) {
        std::string out;
        // Character by character, so an ampersand written by one replacement is not escaped again.
        // A line break must be a character reference, because an XML parser turns a raw one inside
        // an attribute into a space.
        for (char c : text) {
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '"')
                out += "&quot;";
            else if (c == '\n')
                out += "&#10;";
            else if (c == '\x01')
                out += "";
            else if (c == '\x1f')
                out += "";
            else
                out += c;
        }
        return out;
    };
    for (const std::string& text : texts) {
        // The same value goes into every place at once. The version attribute gets an attack of
        // its own: it starts with a valid 3.01 and carries the command on a second line, where it
        // would run if the version were copied raw into a one-line Lua comment.
        const std::string value = escape(text);
        // The value as an item name (so also as the variable), a path, a status, a user and the
        // project's name.
        const std::string document = Document(
            "<Media><Clip ItemName=\"" + value + "\"><Filename>" + value +
                "</Filename><CreationInfo Time=\"t\" User=\"" + value +
                "\"/></Clip></Media><Subs><Sub Name=\"" + value + "\"><Tracks><Track Name=\"" + value +
                "\"><Clips><Clip Name=\"" + value + "\"><Versions><Version Index=\"0\" Status=\"" + value +
                "\"/></Versions></Clip></Clips></Track></Tracks></Sub></Subs><Info><LoadedSub>" + value +
                "</LoadedSub></Info>",
            " Version=\"3.01&#10;" + touch + "\" Build=\"" + value + "\" Name=\"" + value + "\"");
        std::string out;
        PlxProject* project = Load(document, &out);
        ASSERT_NE(project, nullptr) << text << "\n" << out << "\n" << document;
        // What XML carries of the text: control bytes 1 and 31 cannot be in XML 1.0.
        std::string carried;
        for (char c : text)
            if (c != '\x01' && c != '\x1f') carried += c;
        const std::string s = "s:" + carried;
        const std::vector<std::string> calls = StubCallTexts();
        // Each entry is one place where the value must arrive as plain data. ItemInsert is the
        // exception: there the clip's name has to find the media item's variable, so the argument
        // is the object DropFiles returned and not a string, even for names like "end" that Lua
        // could not use as a variable.
        for (const std::string& expected : std::vector<std::string>{
                 "proj:Name(s:" + carried + ")", "proj:DropFiles(" + s + ")",
                 "DropFiles:CreationInfo(s:t, s:" + carried + ")", "proj:SubCreate(s:" + carried + ")",
                 "SubCreate:TrackCreate(s:" + carried + ")", "TrackCreate:ItemInsert(o:DropFiles)",
                 "ItemInsert:VersionStatus(n:0, s:" + carried + ")"})
            EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << expected << "\n"
                                                                                    << out;
        // The stub's application table records System like any other call, so an attempt to reach
        // it would show up in this list.
        for (const StubCall& call : StubCalls())
            EXPECT_NE(call.method, "System");
        // The info block's name comes whole, quotes and all, also when it could end the comment
        // (it is then left out of the generated text).
        EXPECT_EQ(project->LoadedSub, carried) << text;
        // Lua's run-time errors on wrong types start with these words, as in "attempt to index";
        // one of them would mean that a name was mangled on its way into the generated text.
        EXPECT_EQ(out.find("attempt to"), std::string::npos) << text << "\n" << out;
    }
    EXPECT_FALSE(SentinelExists());
}

TEST_F(ProjectLoadTest, HostileValuesOfNumbersAndStereoModesAreLeftOut) {
    std::string out;
    // Each bad value fails differently: 1e999 is beyond the range of a double, "nan" is no usable
    // number, 0x10 is hexadecimal, and the frame hold has a valid start followed by code. Each is
    // dropped on its own with a warning, so HoldPrevious beside them still arrives, as true.
    PlxProject* project = Load(
        Document(
            "<Format FPS=\"1e999\" Width=\"nan\" Height=\"0x10\" FrameHold=\"1;os.exit(3)\" "
            "HoldPrevious=\"1\"/>"
            "<Media><Clip ItemName=\"i\"><Stereo Mode=\"&quot;a&quot;) os.exit(3) --\"/></Clip></Media>"),
        &out);
    ASSERT_NE(project, nullptr) << out;
    EXPECT_EQ(StubCallTexts(), (std::vector<std::string>{"App:Project()", "proj:HoldPrevious(true)"}));
    for (const char* name : {"FPS", "Width", "Height", "FrameHold", "Mode"})
        EXPECT_NE(out.find(std::string("WARNING: project file: bad value for ") + name + "\n"),
                  std::string::npos)
            << name;
}

TEST_F(ProjectLoadTest, AnEndlessScriptEndsAtTheStepBoundAndKeepsWhatItBuilt) {
    // Low enough for the endless loop to end quickly, yet far more than the two calls before it
    // need.
    SetRestrictedLoadStepLimit(200000);
    std::string out;
    PlxProject* project = Load(
        "proj = App():Project()\nproj:Name(\"before\")\nwhile true do end\n--[[\nLoadedSub=\"s\"\n--]]\n",
        &out);
    ASSERT_NE(project, nullptr);
    EXPECT_NE(out.find("ERROR: project script stopped after 200000 steps\n"), std::string::npos) << out;
    EXPECT_EQ(LastRestrictedRunEnd(), RestrictedRunEnd::StepLimit);
    // The project is returned with what the script had built when it was stopped, unlike the time
    // bound in the next test, which refuses the whole file.
    EXPECT_EQ(StubCallTexts(), (std::vector<std::string>{"App:Project()", "proj:Name(s:before)"}));
    // As after any script error, the info block still applies.
    EXPECT_EQ(project->LoadedSub, "s");
    // Memory is bounded too: doubling a string ends with Lua's memory error, not the process.
    Load("local s = 'x' for i = 1, 40 do s = s .. s end\n", &out);
    // Forty doublings of one byte would come to 2^40 bytes, a tebibyte, in a few hundred steps at
    // most. The bound of 200000 steps could not catch that, so the memory bound has to.
    EXPECT_NE(out.find("not enough memory"), std::string::npos) << out;
}

// Steps say nothing of the time spent in what a script calls: the load is bounded in time as well,
// and a file that outlasts the bound fails as a damaged one, leaving no project open.
TEST_F(ProjectLoadTest, AScriptThatOutlastsTheTimeBoundFailsTheLoadAsDamaged) {
    // The step limit is left at its default here, so the time bound is the one that has to end the
    // loop.
    SetProjectLoadSeconds(0.05);
    std::string out;
    const size_t before = app->projects.size();
    PlxProject* project =
        Load("proj = App():Project()\nproj:Name(\"before\")\nwhile true do end\n", &out, "slow.plxprj");
    EXPECT_EQ(project, nullptr);
    EXPECT_EQ(LastRestrictedRunEnd(), RestrictedRunEnd::TimeLimit);
    EXPECT_NE(out.find("slow.plxprj' is damaged: its script ran longer than 0.05 seconds\n"),
              std::string::npos)
        << out;
    // The step bound reports itself with this word; its absence shows that the time bound alone
    // ended the script.
    EXPECT_EQ(out.find("steps"), std::string::npos) << out;
    EXPECT_EQ(app->projects.size(), before);
    // The bound is read at each load: with the default back, the same project loads.
    SetProjectLoadSeconds(0);
    EXPECT_NE(Load("proj = App():Project()\nproj:Name(\"before\")\n", &out, "quick.plxprj"), nullptr) << out;
}

TEST_F(ProjectLoadTest, MutatedProjectFilesLoadOrAreRefused) {
    const std::string fixture = GoldenText("small.plxprj");
    // Keeps a mutant that happens to contain a long loop from holding up the whole run.
    SetRestrictedLoadStepLimit(1000000);
    temp.Write("sentinel-script", "");
    MutationLoopOptions options;
    options.name = "project files";
    options.count = 5000; // per fixture: 20,000 mutants in all
    const MutationBytes original(fixture.begin(), fixture.end());
    // Besides the byte mutants of the loop: elements duplicated and dropped, attribute bytes changed.
    std::vector<MutationBytes> fixtures = {original};
    {
        std::string duplicated = fixture;
        // The positions are used unchecked, so small.plxprj must go on containing this clip, a
        // Media element and the width "1920". The 7 is the length of </Clip>: the copy goes in
        // right behind the original, giving two clips with the same UUID.
        const size_t clip = duplicated.find("<Clip UUID=\"c1\"");
        const size_t end = duplicated.find("</Clip>", clip) + 7;
        duplicated.insert(end, duplicated.substr(clip, end - clip));
        std::string dropped = fixture;
        const size_t media = dropped.find("<Media>");
        // The 8 is the length of </Media>, so the element goes with its closing tag and the clips
        // further down refer to media that no longer exist.
        dropped.erase(media, dropped.find("</Media>") + 8 - media);
        std::string attribute = fixture;
        // Replaces the six characters of "1920" with its quotes by a control byte, an early
        // closing quote and stray characters, which is no longer well-formed XML.
        attribute.replace(attribute.find("\"1920\""), 6, "\"\x01\"--\"");
        for (const std::string* each : {&duplicated, &dropped, &attribute})
            fixtures.emplace_back(each->begin(), each->end());
    }
    // Either result is fine for a mutant, a project or null. What must hold after each is that no
    // project is left open and no command ran; removing the project at once also keeps thousands
    // of them from piling up.
    const uint64_t ran = RunMutationLoop(options, fixtures, [&](const MutationBytes& mutant) {
        const std::string text(mutant.begin(), mutant.end());
        PlxProject* project = Load(text);
        if (project) app->RemoveProject(project);
        EXPECT_TRUE(app->projects.empty());
        EXPECT_FALSE(SentinelExists());
    });
    // Without this, a loop that ran no mutant at all would pass.
    EXPECT_GT(ran, 0u);
}

TEST_F(ProjectLoadTest, ASavedProjectLoadsBack) {
    // Saving then loading: the project's own values come back through the script and the info
    // block (the timeline's do-nothing defaults give no media and subs here).
    testing::internal::CaptureStdout();
    PlxProject* saved = CreateProject("roundtrip");
    saved->SetFPS(25.0);
    saved->SetWidth(1998);
    saved->AudioLock = 1;
    saved->HistoryCount = 6;
    saved->LoadedSub = "sub one";
    saved->LoadedTrack = "Track1";
    _trackPlaylist* playlist = saved->CreatePlaylist("Selects");
    playlist->subName = "sub one";
    playlist->trackName = "Track1";
    playlist->SetPlayPathKeys({{0, 1}, {2, 0.25}});
    // The name is given without an extension; the file appears as roundtrip.plxprj.
    SaveProjectTo(saved, Internal("roundtrip").c_str());
    // SaveProjectTo may return before the file is written, so wait before looking for the file and
    // before removing the project it comes from.
    Projects().WaitForSaves();
    testing::internal::GetCapturedStdout();
    const std::string file = temp / "roundtrip.plxprj";
    ASSERT_TRUE(std::filesystem::exists(file));
    app->RemoveProject(saved);

    std::string out;
    testing::internal::CaptureStdout();
    // Load is no use here, as it would write a text of its own over the saved file; its clearing
    // and capturing are therefore done by hand.
    StubCalls().clear();
    PlxProject* loaded = ReadProjectXml(app.get(), Internal("roundtrip.plxprj").c_str(), false, false);
    out = testing::internal::GetCapturedStdout();
    ASSERT_NE(loaded, nullptr) << out;
    const std::vector<std::string> calls = StubCallTexts();
    for (const char* expected :
         {"proj:Name(s:roundtrip)", "proj:FPS(n:25)", "proj:Width(n:1998)", "proj:AudioLock(n:1)"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << expected;
    EXPECT_EQ(loaded->HistoryCount, 7); // raised by the save
    EXPECT_EQ(loaded->LoadedSub, "sub one");
    EXPECT_EQ(loaded->LoadedTrack, "Track1");
    ASSERT_EQ(loaded->Playlists.size(), 1u);
    EXPECT_EQ(loaded->Playlists[0]->name, "Selects");
    EXPECT_EQ(loaded->Playlists[0]->PlayPathKeys(),
              (std::vector<_trackPlaylist::PlayPathKey>{{0, 1}, {2, 0.25}}));
    // The keys came back into the curve the cut view and the players evaluate.
    EXPECT_FLOAT_EQ(loaded->Playlists[0]->curve->Evaluate(1), 0.625f);
    // Between the keys at 0 and 2 the curve is linear, so at 1 it gives 1 + (0.25 - 1) / 2 =
    // 0.625. Past the last key it holds that key's value, here 0.25.
    EXPECT_FLOAT_EQ(loaded->Playlists[0]->curve->Evaluate(9), 0.25f);
    // The check for null comes first because std::string cannot be built from a null pointer.
    EXPECT_EQ(loaded->Path.GetMapped() ? std::string(loaded->Path.GetMapped()) : "",
              Internal("roundtrip.plxprj"));
}

TEST_F(ProjectLoadTest, APlayerLayoutLoadsBackAsItsScriptCalls) {
    // A layout of three viewers with a slice and view dimensions: the file keeps the viewers,
    // their positions and the dimensions (the slice is not stored); loading turns them into the
    // layout calls of the object API.
    testing::internal::CaptureStdout();
    PlxProject* saved = CreateProject("layouts");
    PlayerLayout_Layout* layout = saved->LayoutCreate("three up");
    // Three different positions, so that a viewer that came back with its neighbour's position
    // would be noticed.
    const std::pair<int32_t, int32_t> positions[] = {{0, 0}, {1280, 0}, {640, 720}};
    for (auto [x, y] : positions)
        layout->ViewerCreate("view")->SetPosition(x, y);
    layout->sliceActive = true;
    layout->sliceAngle = 30;
    // Points into the layout's own list of viewers, so it is valid only as long as that viewer
    // stays there.
    layout->sliceViewer = layout->viewers[1].get();
    layout->viewport.SetContentRect({0, 0, 1280, 720});
    // The ranges come back below as one call, ViewDimensions, in the order left, top, right,
    // bottom: -640, -360, 1920, 1080.
    layout->viewport.SetWorldRangeX(-640, 1920);
    layout->viewport.SetWorldRangeY(-360, 1080);
    SaveProjectTo(saved, Internal("layouts").c_str());
    Projects().WaitForSaves();
    testing::internal::GetCapturedStdout();
    app->RemoveProject(saved);

    testing::internal::CaptureStdout();
    StubCalls().clear();
    PlxProject* loaded = ReadProjectXml(app.get(), Internal("layouts.plxprj").c_str(), false, false);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_NE(loaded, nullptr) << out;
    std::vector<std::string> layoutCalls;
    // Keeps the calls that start with one of three labels and drops the rest, such as proj:Name.
    // Their order is kept, so each Position can be matched to the ViewerCreate before it.
    for (const std::string& call : StubCallTexts())
        if (call.rfind("PlayerLayoutControl:", 0) == 0 || call.rfind("LayoutCreate:", 0) == 0 ||
            call.rfind("ViewerCreate:", 0) == 0)
            layoutCalls.push_back(call);
    // Names do not come back as they were given: the space in "three up" is now an underscore, and
    // the three viewers all created as "view" are told apart as view, view1 and view2.
    EXPECT_EQ(layoutCalls, (std::vector<std::string>{
                               "PlayerLayoutControl:LayoutCreate(s:three_up)",
                               "LayoutCreate:ViewerCreate(s:view)",
                               "ViewerCreate:Position(n:0, n:0)",
                               "LayoutCreate:ViewerCreate(s:view1)",
                               "ViewerCreate:Position(n:1280, n:0)",
                               "LayoutCreate:ViewerCreate(s:view2)",
                               "ViewerCreate:Position(n:640, n:720)",
                               "LayoutCreate:ViewDimensions(n:-640, n:-360, n:1920, n:1080)",
                           }));
}

TEST_F(ProjectLoadTest, OpenProjectOpensASavedFileAndNothingElse) {
    testing::internal::CaptureStdout();
    PlxProject* saved = CreateProject("opened");
    SaveProjectTo(saved, Internal("opened").c_str());
    Projects().WaitForSaves();
    testing::internal::GetCapturedStdout();

    // Found while the saved project is still open: a second project of that file opens.
    requester.Answer(temp / "opened.plxprj");
    testing::internal::CaptureStdout();
    OpenProject();
    std::string out = testing::internal::GetCapturedStdout();
    // An assertion, because the first entry is read below.
    ASSERT_EQ(operations.shown.size(), 1u) << out;
    // The saved project and the newly opened one, which are separate objects of the same file.
    EXPECT_EQ(app->projects.size(), 2u);
    EXPECT_EQ(operations.shown[0], app->projects.back());
    EXPECT_NE(operations.shown[0], saved);
    EXPECT_EQ(StubCallTexts().front(), "App:Project()");

    // A missing file, a cancelled requester and a damaged file open nothing, and the damaged file
    // is left as it was.
    temp.Write("damaged.plxprj", "<?xml version=\"1.0\"?>\n<PlxProj Name=\"d\"><Media><Cl");
    // The requester hands out its answers in this order, one to each OpenProject below. The
    // damaged file has to be last, since the check after the loop looks at the output of the last
    // round.
    requester.Answer(temp / "missing.plxprj");
    requester.Cancel();
    requester.Answer(temp / "damaged.plxprj");
    for (int i = 0; i < 3; ++i) {
        testing::internal::CaptureStdout();
        OpenProject();
        out = testing::internal::GetCapturedStdout();
        // Both counts are still those of the one successful opening above.
        EXPECT_EQ(operations.shown.size(), 1u) << out;
        EXPECT_EQ(app->projects.size(), 2u) << out;
    }
    EXPECT_NE(out.find("is damaged"), std::string::npos) << out;
    // A refused load must not leave a lock file behind, or the file would look taken to the next
    // one who opens it.
    EXPECT_FALSE(std::filesystem::exists(temp / "damaged.plxprj.lockby"));
    EXPECT_EQ(ReadText(temp / "damaged.plxprj"), "<?xml version=\"1.0\"?>\n<PlxProj Name=\"d\"><Media><Cl");
    EXPECT_TRUE(app->TestFlags(App_Plx::kFlagLoading, 0));
}

TEST_F(ProjectLoadTest, WithAutolockAFileHeldByAnotherProcessLoadsReadOnly) {
    const std::string file = temp.Write("held.plxprj", Document("", " Version=\"3.01\" Name=\"held\""));
    // The holder keeps the lock while its standard input stays open; its first state says so.
    LockHolderChild holder(file, "otherhost");
    // Without a running holder the load below would simply get the lock and the test would prove
    // nothing.
    ASSERT_TRUE(holder.Started());
    std::string state;
    std::string printed = holder.ReadUntilState(&state);
    ASSERT_EQ(state, "held") << printed;

    // Load asks for no lock itself, passing false, so it is this setting that makes the loader try
    // for one.
    SetSettingBool(1, "AUTOLOCK", true);
    // Load writes the file again before reading it, so it is given the file's own text to leave
    // the contents the same.
    PlxProject* project = Load(ReadText(file), &printed, "held.plxprj");
    ASSERT_NE(project, nullptr) << printed;
    EXPECT_TRUE(project->ReadOnly);
    EXPECT_FALSE(project->HoldsLock());
    // The message names the host that holds the lock, which is the name the holder was started
    // with.
    EXPECT_NE(printed.find("otherhost"), std::string::npos) << printed;

    // From here on no living process holds the file. The first project stays open, read-only and
    // without a lock, and so does not stand in the way of the second load.
    holder.Kill();
    // Free again: the same load takes the lock and is writable.
    PlxProject* again = Load(ReadText(file), &printed, "held.plxprj");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->HoldsLock());
    EXPECT_FALSE(again->ReadOnly);
}
