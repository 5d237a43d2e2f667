// The utility library as scripts see it: Lua snippets run in states made by OpenAllLibs.
#include "script/lua/LuaOpen.h"
#include "script/lua/LuaProtected.h"
#include "script/testing/TempFolder.h"
#include "script/util/LuaUtil.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Gives each test a fresh Lua state and closes it afterwards. Globals last from one Run to the
// next within a test, which is how DIR, NAME and _EXITCODE pass between the C++ side and the
// scripts.
class LuaUtil : public ::testing::Test {
protected:
    void SetUp() override {
        L = luaL_newstate();
        OpenAllLibs(L);
    }
    void TearDown() override { lua_close(L); }

    // Runs code; "" on success, else the error message.
    std::string Run(const std::string& code) {
        // The leading "=" makes Lua use the chunk name as it stands, so messages read "test:3:
        // ...". No results are requested, which leaves the stack level after a success; a failure
        // leaves one error value, which is copied before it is popped.
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcallext(L, 0, 0) != 0) {
            std::string msg = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(non-text error)";
            lua_pop(L, 1);
            return msg;
        }
        return "";
    }

    lua_State* L = nullptr;
};

// Arguments are cut to 64-bit integers: 2.9 becomes 2, and 1e300, far out of range, becomes -2^63.
// Results go back as doubles, so rshift(-1, 0), which is 2^64 - 1 as an unsigned value, rounds to
// 2^64.
TEST_F(LuaUtil, BitTable) {
    // Shift counts wrap at 64, so lshift(1, 64) shifts by 0 and gives 1. rshift fills with zeros
    // (-1 by 60 leaves four one bits, 15) while arshift keeps the sign. imod takes the sign of the
    // dividend: -7 and 3 give -1, where Lua's own % gives 2. Dividing -2^63 by -1 has no 64-bit
    // quotient, so it must raise an error instead of reaching the processor.
    EXPECT_EQ(Run(R"LUA(
        assert(bit.band(255, 15) == 15)
        assert(bit.band(255, 15, 6) == 6)
        assert(bit.bor(1) == 1)
        assert(bit.bxor(5, 3) == 6)
        assert(bit.lshift(1, 64) == 1)
        assert(bit.lshift(1, 3) == 8)
        assert(bit.arshift(-16, 2) == -4)
        assert(bit.rshift(-1, 60) == 15)
        assert(bit.rshift(-1, 0) == 2^64)
        assert(bit.imod(-7, 3) == -1)
        assert(bit.imod(7, -3) == 1)
        assert(bit.bnot(0) == -1)
        assert(bit.band(2.9, 3) == 2)
        assert(bit.band(1e300, -1) == -2^63)
        assert(not pcall(bit.band))
        assert(not pcall(bit.bnot, "x"))
        local ok, msg = pcall(bit.imod, 5, 0)
        assert(not ok and msg:find("division by zero"))
        local ok2, msg2 = pcall(bit.imod, -2^63, -1)
        assert(not ok2 and msg2:find("overflow"))
        assert(bit.imod(-7, -1) == 0)
    )LUA"),
              "");
}

TEST_F(LuaUtil, Noise) {
    EXPECT_EQ(NoiseOctaves(0, 0, 0, 1), 0.0f);
    EXPECT_EQ(NoiseOctaves(1.3f, 2.1f, -0.7f, 0), 0.0f);
    // The same point serves the period check further down. A float near 256 has a step of about
    // 0.00003, so x + 256 loses low digits of 0.37; that is why that check allows 1e-3 where the
    // others allow 1e-5.
    float x = 0.37f, y = 1.21f, z = -2.6f;
    EXPECT_FLOAT_EQ(NoiseOctaves(x, y, z, 1), SimplexNoise(x, y, z));
    // The second octave doubles x alone, leaves y and z as they are, and counts half.
    EXPECT_FLOAT_EQ(NoiseOctaves(x, y, z, 2), SimplexNoise(x, y, z) + SimplexNoise(2 * x, y, z) / 2);
    // A fractional octave count fades the last octave in: 1.5 adds the first in full and the
    // second at 0.5 of its usual share.
    EXPECT_FLOAT_EQ(NoiseOctaves(x, y, z, 1.5f),
                    SimplexNoise(x, y, z) + 0.5f * SimplexNoise(2 * x, y, z) / 2);
    // Values worked out in double precision from the same formulas, written independently.
    EXPECT_NEAR(SimplexNoise(0.37f, 1.21f, -2.6f), -0.1438964297, 1e-5);
    EXPECT_NEAR(SimplexNoise(10.5f, -3.25f, 0.125f), 0.0963598181, 1e-5);
    EXPECT_NEAR(SimplexNoise(-1.0f, -0.0f, 7.75f), 0.0556194987, 1e-5);
    // Only the low 8 bits of the cell index enter the hash: the pattern repeats every 256 cells.
    EXPECT_NEAR(SimplexNoise(x + 256, y + 256, z + 256), SimplexNoise(x, y, z), 1e-3);
    // From Lua, missing coordinates count as 0 and numeric strings are accepted. An octave
    // argument that is not a number falls back to one octave. The function lives in the orvel
    // table only, not among the globals.
    EXPECT_EQ(Run(R"LUA(
        local n = orvel.noise
        assert(n() == 0 and n(0, 0, 0) == 0)
        assert(n(0.37, 1.21, -2.6, "x") == n(0.37, 1.21, -2.6, 1))
        assert(n("0.37", 1.21, -2.6) == n(0.37, 1.21, -2.6))
        assert(noise == nil)
    )LUA"),
              "");
}

TEST_F(LuaUtil, SerializerRoundTrips) {
    // readstring evaluates its text as a Lua expression in which unknown names act as
    // constructors: Preset { a = 1 } yields the table with __ctor set to "Preset", and a bare name
    // yields an object carrying that name. With a second argument the text runs as statements and
    // the global of that name is returned. Bad text gives nil, whereas writestring raises an error
    // for a value it cannot express, such as a coroutine.
    EXPECT_EQ(Run(R"LUA(
        local s = orvel.writestring({ 10, 20, name = "x" })
        local t = orvel.readstring(s)
        assert(t[1] == 10 and t[2] == 20 and t.name == "x")
        local c = orvel.readstring("Preset { a = 1 }")
        assert(c.__ctor == "Preset" and c.a == 1)
        assert(orvel.readstring("Skin.Dark { }").__ctor == "Skin.Dark")
        local back = orvel.readstring(orvel.writestring(c))
        assert(back.__ctor == "Preset" and back.a == 1)
        assert(orvel.readstring("Unknown").name == "Unknown")
        local g = orvel.readstring("settings = Prefs { v = 3 }", "settings")
        assert(g.v == 3 and g.__ctor == "Prefs")
        assert(orvel.readstring("{ 1, ") == nil)
        assert(orvel.readstring() == nil)
        -- Data texts run without the standard libraries.
        assert(orvel.readstring("os.execute('true')") == nil)
        assert(orvel.readstring("io.open('/etc/passwd')") == nil)
        assert(orvel.readstring("x = os.execute('true')", "x") == nil)
        local ok, msg = pcall(orvel.writestring, coroutine.create(function() end))
        assert(not ok and msg:find("Unsupported type for custom data!"))
        assert(type(orvel.readstring(orvel.writestring("a\0b"))) ~= "string")
    )LUA"),
              "");
}

TEST_F(LuaUtil, SerializerFiles) {
    TempFolder temp;
    const std::string& dir = temp.Path();
    // Passing the folder as a global avoids pasting a path into Lua source, where it would need
    // quoting.
    lua_pushstring(L, dir.c_str());
    lua_setglobal(L, "DIR");
    // The CRLF file is written in "wb" mode so that its bytes are exactly those given. It has line
    // ends between fields and one after a backslash inside a string; both must read as a single
    // newline, hence "x\ny". writefile returns false for a missing path or folder and does not
    // create the folder, but an unsupported value still raises an error.
    EXPECT_EQ(Run(R"LUA(
        local p = DIR .. "/v.txt"
        assert(orvel.writefile(p, { __ctor = "Shot", frames = { 1, 2 }, name = "a" }))
        local v = orvel.readfile(p)
        assert(v.__ctor == "Shot" and v.frames[2] == 2 and v.name == "a")
        assert(orvel.readfile(DIR .. "/missing.txt") == nil)
        local f = io.open(DIR .. "/crlf.txt", "wb")
        f:write('{ a = 1,\r\n b = "x\\\r\ny" }\r\n')
        f:close()
        local crlf = orvel.readfile(DIR .. "/crlf.txt")
        assert(crlf.a == 1 and crlf.b == "x\ny")
        assert(orvel.readfile() == nil and orvel.writefile(nil, 1) == false)
        assert(orvel.writefile(DIR .. "/nofolder/x.txt", 1) == false)
        assert(not pcall(orvel.writefile, p, coroutine.create(function() end)))
    )LUA"),
              "");
}

// Data files are data: devices, pipes and oversized files are not read, texts that loop or grow
// end with a message, and what could not be read back is not written.
TEST_F(LuaUtil, SerializerBoundsAndRefusals) {
    TempFolder temp;
    const std::string& dir = temp.Path();
    // Opening a FIFO for reading blocks until a writer appears, and none ever does here, so a
    // reader that did not check the file type first would hang the test.
    ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0600));
    // Sparse: larger than any data file is allowed to be, without the disk space.
    std::ofstream(dir + "/huge.txt") << "{ }";
    std::filesystem::resize_file(dir + "/huge.txt", 65u << 20);
    // Data text is an expression, so the endless loop has to be wrapped in a function that is
    // called on the spot.
    std::ofstream(dir + "/loop.txt") << "(function() while true do end end)()";
    // Known content that must still be readable after the refused write at the end of the script.
    std::ofstream(dir + "/old.txt") << "{ 1 }";
    lua_pushstring(L, dir.c_str());
    lua_setglobal(L, "DIR");
    // A call in the middle of an argument list is cut to one value, so the message is fetched by a
    // second call through select(2, ...). The string that doubles itself passes a gigabyte after
    // 30 turns, so it meets the memory limit long before the instruction limit. The nested table
    // is 210 levels deep, beyond the 200 that the Lua 5.1 parser accepts; writing therefore has to
    // try the text first and leave old.txt alone when it fails.
    EXPECT_EQ(Run(R"LUA(
        local function refused(v, message, expected)
            assert(v == nil, "read " .. tostring(v))
            assert(message == expected, tostring(message))
        end
        refused(orvel.readfile(DIR .. "/fifo"), select(2, orvel.readfile(DIR .. "/fifo")), "not a regular file")
        refused(orvel.readfile("/dev/zero"), select(2, orvel.readfile("/dev/zero")), "not a regular file")
        refused(orvel.readfile(DIR), select(2, orvel.readfile(DIR)), "not a regular file")
        refused(orvel.readfile(DIR .. "/huge.txt"), select(2, orvel.readfile(DIR .. "/huge.txt")),
                "file too large")
        local v, message = orvel.readfile(DIR .. "/loop.txt")
        refused(v, message, "data text exceeds its instruction limit")
        v, message = orvel.readstring("(function() local s = 'x' while true do s = s .. s end end)()")
        refused(v, message, "data text exceeds its memory limit")

        -- A hostile constructor name never becomes one, so it is never written as code.
        local text = orvel.writestring({ __ctor = 'print("x") or Vec', a = 1 })
        assert(text == "{\n\ta = 1,\n}", text)

        -- Too deep to read back: refused, and the file is not touched.
        local deep = {}
        local t = deep
        for i = 1, 209 do t.t = {} t = t.t end
        local ok, why = orvel.writefile(DIR .. "/old.txt", deep)
        assert(ok == false and why:find("syntax levels"), tostring(why))
        assert(orvel.readfile(DIR .. "/old.txt")[1] == 1)
        text, why = orvel.writestring(deep)
        assert(text == nil and why:find("syntax levels"), tostring(why))
    )LUA"),
              "");
}

// Scripts see backslash paths whatever the input used: both separators are accepted, and results
// come back with "\\" only.
TEST_F(LuaUtil, FilesAndFolders) {
    TempFolder temp;
    const std::string& dir = temp.Path();
    // Five bytes, matched by the Size check below.
    std::ofstream(dir + "/a.txt") << "hello";
    lua_pushstring(L, dir.c_str());
    lua_setglobal(L, "DIR");
    // fullpath resolves ".." by text, as the folder x does not exist, and gives nil for a
    // 300-character name. readdir returns a table even without matches, with Pattern and Parent
    // filled in. createdir makes the missing levels in one call and returns false when the folder
    // is already there. The starting folder is kept in cwd and restored, so that relative names
    // resolve as before once the script ends.
    EXPECT_EQ(Run(R"LUA(
        local d = fullpath(DIR)
        assert(d:sub(1, 1) == "\\" and not d:find("/"))
        assert(fullpath(DIR .. "/x/../a.txt") == d .. "\\a.txt")
        assert(fullpath(string.rep("a", 300)) == nil)
        local l = readdir(DIR .. "/*")
        assert(#l == 1 and l[1].Name == "a.txt" and l[1].Size == 5 and l[1].IsDir == false)
        assert(l.Pattern == "*" and l.Parent == d .. "\\")
        assert(type(l[1].WriteTime) == "number" and l[1].CreateTime > 0)
        local none = readdir(DIR .. "/*.none")
        assert(#none == 0 and none.Pattern == "*.none" and none.Parent == d .. "\\")
        assert(type(readdir()) == "table")
        assert(fileexists(DIR .. "/a.txt") and not fileexists(DIR) and not fileexists())
        assert(direxists(DIR) and direxists(DIR .. "\\") and direxists(DIR .. "/") and not direxists(DIR .. "/a.txt"))
        assert(direxists("\\"))
        assert(createdir(DIR .. "\\n1\\n2\\n3") == true)
        assert(direxists(DIR .. "\\n1\\n2\\n3"))
        assert(createdir(DIR .. "\\n1\\n2\\n3") == false)
        assert(removedir(DIR .. "\\n1\\n2\\n3") and not removedir(DIR .. "\\n1\\n2\\n3"))
        local cwd = getcurrentdir()
        assert(cwd:sub(-1) == "\\")
        assert(setcurrentdir(DIR) and getcurrentdir() == d .. "\\")
        assert(fileexists("a.txt") and fullpath("a.txt") == d .. "\\a.txt")
        assert(setcurrentdir("\\") and getcurrentdir() == "\\")
        assert(not setcurrentdir(DIR .. "/missing") and not setcurrentdir())
        assert(setcurrentdir(cwd))
        setclipboard("clip")
        assert(getclipboard() == "clip")
        setclipboard()
        assert(getclipboard() == nil)
    )LUA"),
              "");
}

TEST_F(LuaUtil, MultiPath) {
    TempFolder temp;
    const std::string& dir = temp.Path();
    // Two levels below b, so that a listing that descends finds three entries (f.txt, sub and
    // sub/g.txt) and a flat one finds two.
    std::filesystem::create_directories(dir + "/b/sub");
    std::ofstream(dir + "/b/f.txt") << "x";
    std::ofstream(dir + "/b/sub/g.txt") << "y";
    lua_pushstring(L, dir.c_str());
    lua_setglobal(L, "DIR");
    // A semicolon separates segments. An index of 1.9 is cut to 1, but the string "1" is not taken
    // as a number. Three segments of 101 characters plus two separators make 305, too long for
    // GetAllSegments, which gives nil while the segments themselves stay. GetMap and GetReverseMap
    // return a new object and leave m alone; Map changes m in place and returns how many segments
    // it changed. "Comp:" mapped to "\root\" turns "Comp:\x" into "\root\x", with one separator at
    // the join.
    EXPECT_EQ(Run(R"LUA(
        local MP = class.MultiPath
        local e = MP()
        assert(e:GetNumSegments() == 0 and e:GetSegment(1) == nil)
        assert(e:GetAllSegments() == "" and next(e:GetSegmentTable()) == nil)
        local p = MP("\\a;\\b")
        assert(p:GetNumSegments() == 2 and p:GetSegment(1.9) == "\\a" and p:GetSegment(2) == "\\b")
        assert(p:GetSegment("1") == nil)
        local ok, msg = pcall(function() return p.GetSegment(1) end)
        assert(not ok and msg:find("Member functions must be called with a ':', not a '.'", 1, true))
        assert(p:AddSegment(nil) == false and p:SetSegment(1, {}) == false)
        local long = MP()
        for i = 1, 3 do long:AddSegment("\\" .. string.rep(string.char(96 + i), 100)) end
        assert(long:GetNumSegments() == 3 and long:GetAllSegments() == nil)
        local q = MP(DIR .. "\\b\\")
        assert(q:IsFile("f.txt") and not q:IsDir("f.txt") and q:Exists("f.txt"))
        assert(q:GetFirstMatch("f.txt") ~= nil and q:GetFirstMatch("nope") == nil)
        local l = q:ReadDir("*", 1, 1) -- numbers are not booleans: one level, nested entries
        assert(#l == 2 and l[1].RelativePath == "f.txt" and l[2].RelativePath == "sub" and l[2].IsDir)
        assert(l.sub == nil and #q:ReadDir("*", true, true) == 3) -- booleans do descend
        local m = MP("Comp:\\x")
        local mapped = m:GetMap({ ["Comp:"] = "\\root\\" })
        assert(mapped ~= m and m:GetSegment(1) ~= mapped:GetSegment(1))
        assert(m:Map({ ["Comp:"] = "\\root\\" }) == 1 and m:GetSegment(1) == "\\root\\x")
        assert(m:GetSegment(1) == mapped:GetSegment(1))
        local back = m:GetReverseMap({ ["Comp:"] = "\\root\\" })
        assert(back:GetNumSegments() == 1 and back:GetSegment(1) == "Comp:\\x" and m:GetSegment(1) == "\\root\\x")
    )LUA"),
              "");
}

// Covers the global helper functions first, then the event suites, which are chained by name.
TEST_F(LuaUtil, PrologueAndEventSuites) {
    // A new suite goes in front of the older ones: _Events.S is the newest and _Next leads to the
    // one below. Dispatch starts at the front, so Ping reaches C, whose self.Default goes on to B,
    // giving "C>B" without reaching A. Only is defined in A alone and is found by walking down. In
    // the helpers, iif(0, 1, 2) gives 1 because 0 is true in Lua, match must cover the whole
    // string, and trace hands back its arguments with the nil in the middle kept.
    EXPECT_EQ(Run(R"LUA(
        assert(iif(nil, 1, 2) == 2 and iif(0, 1, 2) == 1)
        assert(do_(function() end) == true)
        assert(do_(function() error("x") end) == nil)
        assert(dostring("return 5") == 5)
        assert(match("abc", "%a+") and not match("ab1", "%a+"))
        assert(GetActiveComp == GetUsing and Using == SetActiveComp and readdir == orvel.readdir)
        assert(orvel._VERSION == "1.0" and os.exit ~= nil)
        local t = { 1 }
        t.self = t
        local s = dumptostring(t)
        assert(s:find("<<recursive reference>>", 1, true))
        assert(dumptostring({ g = _G }):find("<<global table>>", 1, true))
        assert(select("#", trace(1, nil, 3)) == 3)
        assert(stripname("1 shot-A_2") == "shotA_2" and select("#", stripname()) == 0)
        assert(isvalidname("shot") and not isvalidname("while") and not isvalidname())
        assert(ToUNC("\\\\srv\\share\\x") == "\\\\srv\\share\\x" and select("#", ToUNC("rel")) == 0)

        local A = DefineEventSuite("S")
        assert(AddEventSuite("never", {}) == nil)
        local B = AddEventSuite("S", "b")
        local C = AddEventSuite("S", "c")
        function A.Ping(self, e) return "A" end
        function B.Ping(self, e) return "B" end
        function C.Ping(self, e) return "C>" .. self.Default(self, e) end
        function A.Only(self, e) return "onlyA" end
        assert(DispatchEvent("S", "Ping", {}) == "C>B")
        assert(DispatchEvent("S", "Only", {}) == "onlyA")
        assert(DispatchEvent("S", "Missing", {}) == nil)
        assert(DispatchEvent("none", "Ping", {}) == nil)
        assert(RemoveEventSuite(C) == false)
        assert(_Events.S == B and DispatchEvent("S", "Ping", {}) == "B")
        RemoveEventSuite(A)
        assert(_Events.S == B and B._Next == A)
    )LUA"),
              "");
}

TEST_F(LuaUtil, ActiveObjectAndExit) {
    // A global that does not exist is looked up in the active object, so Field reads 42 through
    // its __index; without an active object it is plain nil. After an assignment the assigned
    // value wins. Using returns the object that was active before, nil the first time.
    EXPECT_EQ(Run(R"LUA(
        assert(undefinedName == nil)
        local obj = setmetatable({}, { __index = function(t, k)
            if k == "Twice" then return function(self, a) return a * 2 end end
            if k == "Field" then return 42 end
        end })
        assert(Using(obj) == nil and GetUsing() == obj)
        assert(Field == 42)
        Field = 1
        assert(Field == 1)
        assert(Using(nil) == obj and GetUsing() == nil)
    )LUA"),
              "");
    // exit ends the chunk as a normal end and leaves its code for whoever ran it.
    EXPECT_EQ(Run("exit(5, { 1 }); error('not reached')"), "");
    lua_getglobal(L, "_EXITCODE");
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    lua_pop(L, 1);
    // os.exit is replaced too, otherwise this call would end the test program. A code that is not
    // a number is stored as 0, overwriting the 5 from the earlier exit.
    EXPECT_EQ(Run("os.exit('x')"), "");
    lua_getglobal(L, "_EXITCODE");
    EXPECT_EQ(lua_tonumber(L, -1), 0);
    lua_pop(L, 1);
}

TEST_F(LuaUtil, IdentityAndDefrag) {
    TempFolder temp;
    const std::string& dir = temp.Path();
    // Three consecutive frames form one sequence; other.txt matches neither the frame name nor the
    // plate pattern.
    for (const char* name : {"plate_0101.dpx", "plate_0102.dpx", "plate_0103.dpx", "other.txt"})
        std::ofstream(dir + "/" + name) << std::string(5000, 'x');
    lua_pushstring(L, dir.c_str());
    lua_setglobal(L, "DIR");
    // The callback records select("#", ...) because trailing nils do not show in a table's length,
    // and the test needs to know that three values were passed. Bad arguments give false with a
    // message, a sequence without files gives false alone. An error inside the callback does not
    // leave defragsequence, so the script goes on and finds it in alerted.
    EXPECT_EQ(Run(R"LUA(
        local a, b = CreateUUID(), CreateUUID()
        assert(type(a) == "string" and a ~= b)
        assert(GetAppName == orvel.getappname)
        local ok, msg = orvel.defragfile()
        assert(ok == false and msg == "Invalid Arguments")
        ok, msg = orvel.defragsequence()
        assert(ok == false and msg == "Invalid Arguments")
        ok, msg = orvel.defragsequence(DIR .. "/nothing_0001.dpx")
        assert(ok == false and msg == nil)
        -- A frame file stands for its sequence; the callback always gets a third value (a
        -- sequence already in place reports only its end).
        local calls = {}
        ok = orvel.defragsequence(DIR .. "/plate_0101.dpx", function(...) calls[#calls + 1] = { n = select("#", ...), ... } end)
        assert(ok == true, tostring(ok))
        local last = calls[#calls]
        assert(last.n == 3 and last[1] == 1 and last[2] == nil and last[3] == nil)
        -- An error in the callback goes to _ALERT.
        local alerted
        _ALERT = function(m) alerted = m end
        orvel.defragsequence(DIR .. "/plate_*.dpx", function() error("stop here") end, 1)
        assert(alerted:find("stop here"))
        assert(orvel.defragfile(DIR .. "/other.txt") == true)
    )LUA"),
              "");
}

TEST_F(LuaUtil, ExecuteBg) {
    // A true second argument, or any number such as 1, waits for the program and adds its exit
    // code as a second result. The code is read as a signed byte, so 255 becomes -1 and 3 stays 3;
    // death by a signal gives the negated signal number, -9 here. A program that cannot be started
    // gives false even without waiting. touserdata joins a low and a high half: 1 + 2 * 2^32 is
    // 0x200000001.
    EXPECT_EQ(Run(R"LUA(
        assert(executebg() == false)
        assert(executebg("no-such-program-xyz") == false)
        assert(executebg("true") == true)
        local ok, code = executebg('sh -c "exit 255"', true)
        assert(ok == true and code == -1, tostring(code))
        ok, code = executebg("sh -c \"exit 3\"", 1)
        assert(ok and code == 3)
        ok, code = executebg('sh -c "kill -9 $$"', true)
        assert(ok and code == -9)
        assert(getpid() > 0)
        wait(0); wait(-1); wait("x")
        assert(tostring(touserdata(1, 2)):find("0x200000001$"))
        assert(orvel.allocconsole() == false)
    )LUA"),
              "");
}

TEST_F(LuaUtil, GlobalLocks) {
    // The process id keeps two runs of this test on one machine from competing for the same lock.
    std::string name = "plx-test-lock-" + std::to_string(getpid());
    lua_pushstring(L, name.c_str());
    lua_setglobal(L, "NAME");
    // The owner may take the lock again, and each success needs its own release: two obtains, two
    // releases, and the third release returns false.
    EXPECT_EQ(Run(R"LUA(
        assert(releasegloballock == nil and orvel.releasegloballock("never-" .. NAME) == false)
        assert(orvel.obtaingloballock(NAME, 0) and orvel.obtaingloballock(NAME))
        assert(orvel.releasegloballock(NAME) and orvel.releasegloballock(NAME))
        assert(orvel.releasegloballock(NAME) == false)
        assert(orvel.obtaingloballock() == false)
    )LUA"),
              "");
    // Held in a child process: ours times out, then waits until the child lets go.
    int toChild[2], toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    // The other holder must be a separate process, since this one could simply take its own lock
    // again. The two pipes fix the order: the child reports once it has tried the lock and holds
    // on until it is told to let go.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        lua_State* C = luaL_newstate();
        OpenAllLibs(C);
        lua_getglobal(C, "orvel");
        lua_getfield(C, -1, "obtaingloballock");
        lua_pushstring(C, name.c_str());
        lua_call(C, 1, 1);
        char c = lua_toboolean(C, -1) ? 'y' : 'n';
        (void)!write(toParent[1], &c, 1);
        (void)!read(toChild[0], &c, 1);
        // Gives the parent time to be inside its waiting call before the release, so that the wait
        // itself is tested and not just a free lock.
        usleep(200000);
        // The stack holds the orvel table and, above it, the result of the first call, so the
        // table is at -2.
        lua_getfield(C, -2, "releasegloballock");
        lua_pushstring(C, name.c_str());
        lua_call(C, 1, 1);
        // _exit leaves without the exit handlers and test reporting copied from the parent. The
        // status carries the result of the release to waitpid.
        _exit(lua_toboolean(C, -1) ? 0 : 1);
    }
    char c = 0;
    // Blocks until the child has reported, so the attempts below are sure to meet a held lock.
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    EXPECT_EQ(Run("assert(orvel.obtaingloballock(NAME, 0) == false)"), "");
    EXPECT_EQ(Run("assert(orvel.obtaingloballock(NAME, 0.05) == false)"), "");
    // A process that does not own the lock cannot release it.
    EXPECT_EQ(Run("assert(orvel.releasegloballock(NAME) == false)"), "");
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    // The limit of 10 has to outlast the child's 0.2 second delay. The lock is then held here
    // until the release after waitpid.
    EXPECT_EQ(Run("assert(orvel.obtaingloballock(NAME, 10))"), "");
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(Run("assert(orvel.releasegloballock(NAME))"), "");
    // A holder that dies: the next owner gets it, reported as false.
    pid = fork();
    // This child exits without releasing, which leaves the lock abandoned.
    if (pid == 0) {
        lua_State* C = luaL_newstate();
        OpenAllLibs(C);
        luaL_dostring(C, ("orvel.obtaingloballock('" + name + "')").c_str());
        _exit(0);
    }
    waitpid(pid, &status, 0);
    // False does not always mean that the lock was missed: here it is owned all the same, and the
    // release succeeds only because of that.
    EXPECT_EQ(Run("assert(orvel.obtaingloballock(NAME, 1) == false); assert(orvel.releasegloballock(NAME))"),
              "");
    // The abandoned state is reported once; after a normal release, obtaining gives true again.
    EXPECT_EQ(Run("assert(orvel.obtaingloballock(NAME, 0)); assert(orvel.releasegloballock(NAME))"), "");
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        close(fd);
}

} // namespace

namespace {

TEST(LuaModule, OpensTheUtilityLibraryWithoutLPeg) {
    lua_State* L = luaL_newstate();
    // Puts something at index 1 to show that opening the library works above the caller's values
    // and leaves them in place.
    lua_pushstring(L, "caller's argument");
    EXPECT_EQ(luaopen_krscript(L), 1);
    // The caller's argument, then "bit", "orvel" and "os".
    EXPECT_EQ(lua_gettop(L), 4);
    // Index 3 is orvel, after the argument at 1 and bit at 2.
    EXPECT_TRUE(lua_istable(L, 3));
    lua_getfield(L, 3, "_VERSION");
    EXPECT_STREQ(lua_tostring(L, -1), "1.0");
    lua_settop(L, 0);
    lua_getglobal(L, "lpeg");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_getglobal(L, "class");
    lua_getfield(L, -1, "MultiPath");
    EXPECT_TRUE(lua_isfunction(L, -1));
    lua_settop(L, 0);
    // A host interpreter's unpack is replaced by the checked one too.
    lua_getglobal(L, "unpack");
    lua_newtable(L);
    // The range 0 to 2147483647 has 2147483648 items, one more than a 32-bit int can count. The
    // size must be checked before such a count wraps round, and the call must fail with a message
    // instead of growing the stack.
    lua_pushinteger(L, 0);
    lua_pushnumber(L, 2147483647.0);
    EXPECT_NE(lua_pcall(L, 3, 0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "too many results to unpack");
    lua_close(L);
}

TEST(RunScriptTest, ArgumentsAndResults) {
    TempFolder temp;
    const std::string& dir = temp.Path();
    // Writes a script into the temporary folder and returns its full path, ready for RunScript.
    auto write = [&](const char* name, const char* text) {
        std::ofstream(dir + "/" + name) << text;
        return dir + "/" + name;
    };
    // Plain arguments are numbered from 1 and counted in arg.n, so x and y give 2. An argument
    // with "=" becomes a named field and is not counted; "=e" has an empty name and lands in
    // arg[""].
    std::string args = write("args.lua", R"LUA(
        assert(arg[1] == "x" and arg[2] == "y" and arg.mode == "fast" and arg.n == 2 and arg[""] == "e")
        assert(debug.getregistry().KRLocalConnect == true)
        return 3)LUA");
    // These are writable arrays, not literals, because RunScript cuts "mode=fast" at the "=" in
    // place, as the check on a2 shows. The list holds no program name and ends with a null
    // pointer.
    char a1[] = "x", a2[] = "mode=fast", a3[] = "y", a4[] = "=e";
    char* argv[] = {a1, a2, a3, a4, nullptr};
    EXPECT_EQ(RunScript(args.c_str(), argv), 3);
    EXPECT_STREQ(a2, "mode");
    char* none[] = {nullptr};
    EXPECT_EQ(
        RunScript(write("n.lua", "assert(arg.n == 0 and next(arg) == 'n' and next(arg, 'n') == nil)").c_str(),
                  none),
        0);
    // A returned number is cut to an integer, and anything else counts as 0, even the numeric
    // string '7'.
    EXPECT_EQ(RunScript(write("f.lua", "return 7.9").c_str(), none), 7);
    EXPECT_EQ(RunScript(write("t.lua", "return '7'").c_str(), none), 0);
    // exit ends the script without a return value, so its code does not become the result of
    // RunScript.
    EXPECT_EQ(RunScript(write("e.lua", "exit(5)").c_str(), none), 0);
    // -1 means the script started and then failed; -2 means it never ran, because of a syntax
    // error, a missing file or a null path.
    EXPECT_EQ(RunScript(write("x.lua", "error('boom')").c_str(), none), -1);
    EXPECT_EQ(RunScript(write("s.lua", "local = 1").c_str(), none), -2);
    EXPECT_EQ(RunScript((dir + "/missing.lua").c_str(), none), -2);
    EXPECT_EQ(RunScript(nullptr, nullptr), -2);
}

} // namespace
