// The program's command-line rules and the Lua texts they queue.
#include "app/CommandLineRules.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;
using Kind = CommandLineAction::Kind;

// Runs the text in a fresh Lua state whose App() answers every method call by recording the
// method's name and first argument; os, io and loadstring are gone, so that a name that broke
// out of its string could do nothing but fail. The recorded calls, or "error: ..." after a
// load or run error.
std::vector<std::string> RunRecorded(const std::string& text) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const char* prelude = R"lua(
        calls = {}
        local object = {}
        setmetatable(object, { __index = function(_, name)
            return function(self, first)
                calls[#calls + 1] = name .. "(" .. tostring(first) .. ")"
                return self
            end
        end })
        function App() return object end
        object.Length = function() return 10 end
        os, io, loadstring, dofile = nil, nil, nil, nil
    )lua";
    std::vector<std::string> calls;
    if (luaL_dostring(L, prelude) != 0 || luaL_dostring(L, text.c_str()) != 0) {
        calls.push_back(std::string("error: ") + lua_tostring(L, -1));
        lua_close(L);
        return calls;
    }
    lua_getglobal(L, "calls");
    const int count = int(lua_objlen(L, -1));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, -1, i);
        calls.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
    return calls;
}

} // namespace

TEST(CommandLineRules, OptionsAndPlainArguments) {
    const struct {
        Args arguments;
        Kind kind;
        std::string text; // the path, script text or folder; for the generated scripts a part
    } cases[] = {
        {{}, Kind::None, ""},
        {{"/file=/tmp/a.lua"}, Kind::ScriptFile, "/tmp/a.lua"},
        // Capitals, the rest of the line (blanks joined back), quotes and blanks trimmed.
        {{"-x", "/FILE=\"/tmp/my", "script.lua\"", " "}, Kind::ScriptFile, "/tmp/my script.lua"},
        // The first rule wins, wherever the options stand.
        {{"/script=print(1)", "/file=/tmp/b.lua"}, Kind::ScriptFile, "/tmp/b.lua"},
        {{"/script=print(\"a b\")"}, Kind::ScriptText, "print(\"a b\")"},
        {{"/Script=print(1)", " x "}, Kind::ScriptText, "print(1)  x "},
        {{"/rtest=/data/frames"}, Kind::ReadTest, "/data/frames"},
        {{"/RDTEST=/data/frames"}, Kind::ReadDecodeTest, "/data/frames"},
        {{"/rdtest=/a", "/rtest=/b"}, Kind::ReadTest, "/b"},
        // Plain arguments: only the first counts, in the internal form.
        {{"/shots/a.0001.dpx", "/shots/b.plxprj"}, Kind::DropImage, "\"\\\\shots\\\\a.0001.dpx\""},
        {{"/p/Show.PLXPRJ"}, Kind::LoadProject, "\"\\\\p\\\\Show.PLXPRJ\""},
        {{"/p/notes.txt", "/p/a.dpx"}, Kind::None, ""},
        {{"movie.mov"}, Kind::None, ""},
    };
    for (const auto& c : cases) {
        const CommandLineAction action = ParseCommandLine(c.arguments);
        std::string shown;
        for (const std::string& argument : c.arguments)
            shown += "[" + argument + "]";
        EXPECT_EQ(action.kind, c.kind) << shown;
        if (c.kind == Kind::DropImage || c.kind == Kind::LoadProject)
            EXPECT_NE(action.text.find(c.text), std::string::npos) << shown << "\n" << action.text;
        else
            EXPECT_EQ(action.text, c.text) << shown;
    }
}

TEST(CommandLineRules, GeneratedScriptsCallTheApplicationInOrder) {
    EXPECT_EQ(DropImageScript("C:\\shots\\a.dpx"), "proj = App():Project()\n"
                                                   "item = proj:DropSequence( \"C:\\\\shots\\\\a.dpx\" )\n"
                                                   "sub = proj:SubGet()\n"
                                                   "track = sub:TrackGet()\n"
                                                   "clip = track:ItemInsert( item )\n"
                                                   "clip:OutPoint( item:Length() )\n"
                                                   "App():LoadPlayer( sub )\n");
    EXPECT_EQ(LoadProjectScript("\\p\\Show.plxprj"),
              "proj = App():ProjectLoad( \"\\\\p\\\\Show.plxprj\" )\nApp():ProjectActivate( proj )\n");
}

TEST(CommandLineRules, AnyFileNameReachesTheScriptAsOneString) {
    // Names that would end the string early, or start a new line of code, stay names.
    for (const std::string name :
         {"a\")os.exit(1)--.dpx", "two\nlines.dpx", "back\\\"slash.dpx", "\\\\.dpx"}) {
        const CommandLineAction action = ParseCommandLine({name});
        ASSERT_EQ(action.kind, Kind::DropImage) << name;
        const std::vector<std::string> calls = RunRecorded(action.text);
        ASSERT_EQ(calls.size(), 7u) << name << "\n" << (calls.empty() ? "" : calls[0]);
        EXPECT_EQ(calls[1], "DropSequence(" + name + ")");
    }
    const std::string project = "x\")os.exit(1)--.plxprj";
    const std::vector<std::string> calls = RunRecorded(ParseCommandLine({project}).text);
    ASSERT_EQ(calls.size(), 2u) << (calls.empty() ? "" : calls[0]);
    EXPECT_EQ(calls[0], "ProjectLoad(" + project + ")");
}
