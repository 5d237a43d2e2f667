// The sub script: golden texts for both start modes, and texts from the list that hold quotes,
// brackets, backslashes and line breaks arriving in the application's calls as one argument each.
#include "project/edl/tests/EdlTestSupport.h"
#include "script/lua/LuaOpen.h"

#include <lua.hpp>

#include <string>

namespace {

// A, B and C as read, with a media path of forward slashes, a placeholder, a known media in;
// normalised into A [0, 240), a gap-free dissolve of 12 into B, a gap and C.
void SubScriptFill(EdlList& list, const char* trackName, const char* pathA, const char* placeholder,
                   const char* pathC) {
    EdlTrack* track = list.FindOrAddTrack(trackName);
    EdlEvent* a = track->AddEvent();
    a->recordIn = EdlTimecode{1, 0, 0, 0};
    // A's record out lies 12 frames past B's record in. NormaliseCuts turns that overlap into B's
    // dissolve of 12 and ends A where B starts, so the golden text has A's OutPoint at 240 and not
    // 252.
    a->recordOut = EdlTimecode{1, 0, 10, 12};
    a->sourceIn = EdlTimecode{0, 0, 1, 0};
    a->mediaPath.Set(pathA);
    EdlEvent* b = track->AddEvent();
    b->recordIn = EdlTimecode{1, 0, 10, 0};
    b->recordOut = EdlTimecode{1, 0, 20, 0};
    b->sourceIn = EdlTimecode{0, 0, 2, 0};
    // B has no media path, so the script drops a pattern built from this name; an empty one leaves
    // just "_1-1000#.tif".
    b->placeholderName.Set(placeholder);
    EdlEvent* c = track->AddEvent();
    // B ends two seconds earlier. At 24 those 48 frames become the empty item from 480 to 528, and
    // the clip numbers pass over 3.
    c->recordIn = EdlTimecode{1, 0, 22, 0};
    c->recordOut = EdlTimecode{1, 0, 30, 0};
    c->sourceIn = EdlTimecode{10, 0, 0, 0};
    // One second before the source in: VersionInPoint gets the difference, 864000 - 863976 = 24.
    c->mediaIn = EdlTimecode{9, 59, 59, 0};
    c->mediaInSet = true;
    c->mediaPath.Set(pathC);
    EdlConsoleOf([&] { list.NormaliseCuts(); });
    list.currentTrack = track;
}

// Runs the script with App() a recording stand-in: each call of a method becomes one line of the
// log, each argument its type, byte length and bytes (objects by the call that made them).
std::string SubScriptCalls(const std::string& script) {
    // The __index function answers any method name, so the application's methods need no listing.
    // An object is named after the method and the log length at that moment: Project is the second
    // entry, so its result is "Project2" and the next line reads "Project2:SubCreate".
    static const char* const kStandIn = R"(
calls = {}
local function describe(value)
    if type(value) == "table" then return "<" .. value.made .. ">" end
    local text = tostring(value)
    return type(value) .. "[" .. #text .. "]" .. text
end
local function object(made)
    return setmetatable({ made = made }, { __index = function(self, method)
        return function(me, ...)
            local line = me.made .. ":" .. method
            for i = 1, select("#", ...) do line = line .. " " .. describe((select(i, ...))) end
            calls[#calls + 1] = line
            return object(method .. #calls)
        end
    end })
end
function App() calls[#calls + 1] = "App" return object("app") end
)";
    lua_State* L = luaL_newstate();
    OpenAllLibs(L);
    std::string log;
    // App must be defined before the script runs. The first step that fails ends the chain and
    // leaves its message on top of the stack, where the next line reads it.
    if (luaL_dostring(L, kStandIn) != 0 ||
        luaL_loadbuffer(L, script.data(), script.size(), "=sub script") != 0 || lua_pcall(L, 0, 0, 0) != 0 ||
        luaL_dostring(L, "return table.concat(calls, '\\n')") != 0) {
        log = std::string("error: ") + lua_tostring(L, -1);
    } else {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        log.assign(text, length);
    }
    // The log text belongs to the Lua state, so it has to be copied before the state closes.
    lua_close(L);
    return log;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as that is found at every position.
std::string SubScriptReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(SubScriptTest, GoldenTextsForBothStartModes) {
    EdlList list;
    SubScriptFill(list, "EDL_Import", "/media/shots/a.mov", "", "C:/media/c.mov");
    // In this raw literal the doubled backslashes are part of the script; Lua reads each pair as
    // one. The forward slashes of the media paths have become backslashes.
    const std::string fromZero = R"(app = App()
proj = app:Project()
sub = proj:SubCreate("EDL_Import")
track = sub:TrackCreate('Track1')
dummy = proj:DropPattern( "nothing_1-1000#.tif" )
clip_0001 = proj:DropSequence( "\\media\\shots\\a.mov" )
clip = track:ItemInsert( clip_0001 )
clip:InPoint( 0 )
clip:OutPoint( 240 )
clip:VersionInPoint( 0, 24 )
clip_0002 = proj:DropPattern( "_1-1000#.tif" )
clip = track:ItemInsert( clip_0002 )
clip:InPoint( 240 )
clip:OutPoint( 480 )
clip:Dissolve( "in", 12 )
clip:VersionInPoint( 0, 48 )
clip = track:ItemInsert( 0 )
clip:InPoint( 480 )
clip:OutPoint( 528 )
clip_0004 = proj:DropSequence( "C:\\media\\c.mov" )
clip = track:ItemInsert( clip_0004 )
clip:InPoint( 528 )
clip:OutPoint( 720 )
clip:VersionInPoint( 0, 24 )
app:LoadSub(sub)
)";
    EXPECT_EQ(list.startMode, EdlStartMode::FromZero);
    EXPECT_EQ(list.BuildSubScript(), fromZero);

    list.startMode = EdlStartMode::AsIs;
    std::string asIs = fromZero;
    // Record positions move by 86400, the first record in, while source offsets stay. The first
    // pair names InPoint because a bare "( 0 )" would also match ItemInsert( 0 ), the gap.
    for (auto [from, to] : {std::pair{"InPoint( 0 )", "InPoint( 86400 )"},
                            {"( 240 )", "( 86640 )"},
                            {"( 480 )", "( 86880 )"},
                            {"( 528 )", "( 86928 )"},
                            {"( 720 )", "( 87120 )"}})
        asIs = SubScriptReplaceAll(asIs, from, to);
    EXPECT_EQ(list.BuildSubScript(), asIs);
    EXPECT_NE(asIs.find("clip:OutPoint( 86640 )\nclip:VersionInPoint( 0, 24 )"), std::string::npos);
}

// The dialog takes an empty script as nothing to run, so both a list without a current track and a
// current track without events must give one.
TEST(SubScriptTest, NothingToRunWithoutEvents) {
    EdlList list;
    EXPECT_EQ(list.BuildSubScript(), "");
    list.currentTrack = list.FindOrAddTrack("EDL_Import");
    EXPECT_EQ(list.BuildSubScript(), "");
}

// Texts that would end the string or the line of a naive script reach the application whole.
TEST(SubScriptTest, ListTextsArriveAsOneArgumentEach) {
    const std::string nasty = "q\"]]\\z\nnext\r'";
    EdlList plain, hostile;
    SubScriptFill(plain, "EDL_Import", "/media/a.mov", "ph", "/media/c.mov");
    SubScriptFill(hostile, ("T" + nasty).c_str(), ("/media/a" + nasty + ".mov").c_str(),
                  ("ph" + nasty).c_str(), "/media/c.mov");
    std::string plainCalls = SubScriptCalls(plain.BuildSubScript());
    std::string hostileCalls = SubScriptCalls(hostile.BuildSubScript());
    ASSERT_EQ(plainCalls.find("error"), std::string::npos) << plainCalls;
    ASSERT_EQ(hostileCalls.find("error"), std::string::npos) << hostileCalls;
    EXPECT_NE(plainCalls.find("app:Project\nProject2:SubCreate string[10]EDL_Import\n"), std::string::npos)
        << plainCalls;

    // Gives a string argument as the log writes it, such as string[10]EDL_Import. The length
    // exposes a text that was cut short.
    auto argument = [](const std::string& text) {
        return "string[" + std::to_string(text.size()) + "]" + text;
    };
    const std::pair<std::string, std::string> texts[] = {
        {argument("T" + nasty), argument("EDL_Import")},
        {argument("\\media\\a" + nasty + ".mov"), argument("\\media\\a.mov")},
        {argument("ph" + nasty + "_1-1000#.tif"), argument("ph_1-1000#.tif")},
    };
    std::string expected = hostileCalls;
    for (const auto& [hostileText, plainText] : texts) {
        EXPECT_NE(hostileCalls.find(hostileText), std::string::npos) << hostileText << "\n" << hostileCalls;
        expected = SubScriptReplaceAll(expected, hostileText, plainText);
    }
    // With the hostile arguments swapped for the plain ones, both logs must match in whole, so no
    // text added, lost or split a call.
    EXPECT_EQ(expected, plainCalls);
}
