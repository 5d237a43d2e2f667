/*
 * Tests the text form of script values in both directions: ToText writes a value as Lua source,
 * and FromText, FromTextByName and FromDataText run such source and turn the result into a value.
 * The first tests fix the exact wording, key order and messages; later ones check that written
 * text reads back, numbers even bit for bit. The rest feed the readers what they must refuse or
 * survive: special files, endless or growing code, oversized tables and randomly damaged text.
 * Text, through which values are written, also checks the length count at each use.
 */
#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"
#include "script/lua/LuaOpen.h"
#include "script/lua/ScriptValText.h"
#include "script/testing/TempFolder.h"
#include "script/util/UtilOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes v at depth and checks that ToTextLen counted exactly what ToText wrote.
std::string Text(const ScriptVal& v, int depth = 0) {
    unsigned long len = v.ToTextLen(depth);
    // Exactly one byte more than the counted length and filled with '#', so a writer that leaves
    // out the terminating zero is noticed.
    std::vector<char> buf(len + 1, '#');
    char* end = v.ToText(buf.data(), depth);
    EXPECT_EQ(buf.data() + len, end);
    EXPECT_EQ(0, *end);
    return std::string(buf.data(), len);
}

ScriptVal Table(uint32_t flags = 0) {
    ScriptVal t(SVT_Table);
    t.SetFlags(flags);
    return t;
}

// The vector is a by-value parameter and is gone once the function has returned, so the ScriptVal
// must hold its own copy of the bytes.
ScriptVal Block(std::vector<unsigned char> bytes) {
    MemBlock block;
    block.data = bytes.data();
    block.size = static_cast<uint32_t>(bytes.size());
    return ScriptVal(block);
}

TEST(ScriptValTextTest, WrittenForms) {
    ScriptVal xy = Table();
    xy["x"] = 1;
    xy["y"] = true;
    ScriptVal xyOne = xy;
    xyOne.SetFlags(SVF_OneLine);
    // Keys 1 and 2 are written by position. Key 5 comes after a gap and needs its [5] = in front.
    ScriptVal sparse = Table(SVF_OneLine);
    sparse[1] = 10;
    sparse[2] = 20;
    sparse[5] = 50;
    ScriptVal nested = Table();
    nested["t"] = Table();
    nested["t"]["a"] = 0;
    ScriptVal tool = Table(SVF_Ordered | SVF_OneLine);
    tool.SetConstructor("Tool");
    tool["a"] = 2;
    // One byte more than the sixteen that fit on a hex line. The first sixteen alone are a case as
    // well, since a full line also moves the closing brackets to a new one.
    std::vector<unsigned char> seventeen;
    for (int i = 0; i <= 16; ++i)
        seventeen.push_back(static_cast<unsigned char>(i));
    ScriptVal nilsOnly = Table();
    // The bare subscript creates the entry with a nil value, and the writer leaves such entries
    // out.
    nilsOnly["a"];
    // With SVF_Float the number keys are written out even where position alone would do.
    ScriptVal explicitKeys = Table(SVF_Float | SVF_OneLine);
    explicitKeys[1] = 1;
    explicitKeys[2] = 2;
    // Keys that cannot stand bare: a reserved word, a leading digit, the empty string; a leading
    // underscore is quoted too. End stays bare because Lua's reserved words are case-sensitive.
    ScriptVal words = Table(SVF_OneLine);
    words["end"] = 1;
    words["End"] = 2;
    words["2x"] = 3;
    words["_a"] = 4;
    words[""] = 5;
    ScriptVal args(SVT_Args);
    args[1] = "a";
    ScriptVal ctorOnly = Table(SVF_OneLine);
    ctorOnly.SetConstructor("Ns.Tool");
    ScriptVal fn(SVT_Function);

    // Floats get the digits a float needs and doubles those a double needs, so 0.1f is written as
    // 0.1 while 1.0 / 3 takes seventeen digits. Infinity and NaN have no literal in Lua and are
    // written as divisions; -1/(1/0) is minus one over infinity, which is the negative zero.
    struct {
        ScriptVal value;
        const char* text;
    } cases[] = {
        {xy, "{\n\tx = 1,\n\ty = true,\n}"},
        {xyOne, "{ x = 1, y = true, }"},
        {sparse, "{ 10, 20, [5] = 50, }"},
        {nested, "{\n\tt = {\n\t\ta = 0,\n\t},\n}"},
        {tool, "ordered() (Tool { a = 2, })"},
        {Block({1, 2, 255}), "HexData [[ 01 02 FF ]]"},
        {Block(seventeen), "HexData [[\n\t00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n\t10 ]]"},
        {Block(std::vector<unsigned char>(seventeen.begin(), seventeen.begin() + 16)),
         "HexData [[ 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n\t]]"},
        {Block({}), "HexData [[ ]]"},
        {nilsOnly, "{\n}"},
        {Table(SVF_OneLine), "{ }"},
        {explicitKeys, "{ [1] = 1, [2] = 2, }"},
        {words, "{ [\"end\"] = 1, End = 2, [\"2x\"] = 3, [\"_a\"] = 4, [\"\"] = 5, }"},
        {args, "{\n\t\"a\",\n}"},
        {ctorOnly, "Ns.Tool { }"},
        {ScriptVal(), "nil"},
        {fn, "nil"},
        {ScriptVal("a\"b\\c\r\nd\te"), "\"a\\\"b\\\\c\\r\\nd\te\""},
        {ScriptVal(0.1f), "0.1"},
        {ScriptVal(1234567.0f), "1234567"},
        {ScriptVal(3.14159274f), "3.14159274"},
        {ScriptVal(0.1), "0.1"},
        {ScriptVal(1.0 / 3), "0.33333333333333331"},
        {ScriptVal(std::numeric_limits<double>::infinity()), "1/0"},
        {ScriptVal(-std::numeric_limits<double>::infinity()), "-1/0"},
        {ScriptVal(std::nan("")), "0/0"},
        {ScriptVal(-0.0), "-1/(1/0)"},
        {ScriptVal(0.1 + 0.2), "0.30000000000000004"},
        {ScriptVal(1.0e300), "1e+300"},
        {ScriptVal(1734567890.123456), "1734567890.123456"},
        {ScriptVal(false), "false"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, Text(c.value)) << c.text;
}

TEST(ScriptValTextTest, DepthsAndLongOneLineTables) {
    ScriptVal inner = Table();
    inner["b"] = Block({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17});
    ScriptVal t = Table();
    t["a"] = inner;
    t[1] = "x";
    // At depth 2 the entries stand at three tabs and the closing brace at two. The opening brace
    // gets none, because it continues a line that has already been started.
    EXPECT_EQ("{\n\t\t\ta = {\n\t\t\t\tb = HexData [[\n\t\t\t\t\t01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E "
              "0F 10\n\t\t\t\t\t11 ]],\n\t\t\t},\n\t\t\t\"x\",\n\t\t}",
              Text(t, 2));
    // Negative levels write no indentation of their own; the block two levels down is at level 0.
    EXPECT_EQ("{\na = {\nb = HexData [[\n\t01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10\n\t11 "
              "]],\n},\n\"x\",\n}",
              Text(t, -2));
    // Only the length and terminator checks inside Text matter for these two depths, so the
    // strings are dropped.
    Text(t, -1);
    Text(t, 7);

    // A one-line table breaks its line after entry 256. The second search shows that 300 entries
    // bring just this one break.
    ScriptVal many = Table(SVF_OneLine);
    for (int i = 1; i <= 300; ++i)
        many[i] = i;
    std::string text = Text(many, 1);
    size_t brk = text.find(",\n");
    ASSERT_NE(std::string::npos, brk);
    EXPECT_EQ(std::string::npos, text.find(",\n", brk + 1));
    // brk is the position of the comma after 256, so three characters back the number begins. The
    // next line starts with the two tabs that entries have at depth 1.
    EXPECT_EQ("256,\n\t\t257, ", text.substr(brk - 3, 12));

    // Number keys 2, 1 in that order: the 2 is written out, the 1 stands positionally.
    ScriptVal reversed = Table();
    // The chain is linked by hand to fix the order of the keys, then handed to the table, so
    // nothing here deletes the entries.
    auto* two = new TableEntry(2.0);
    auto* one = new TableEntry(1.0);
    two->m_Value = "b";
    one->m_Value = "a";
    two->m_Next = one;
    reversed.SetTable(two);
    EXPECT_EQ("{\n\t[2] = \"b\",\n\t\"a\",\n}", Text(reversed));
    ScriptVal back;
    ASSERT_TRUE(back.FromText(Text(reversed).c_str(), nullptr, nullptr, 0));
    // Reading puts number keys in ascending order, so written again both values stand by position.
    EXPECT_EQ("{\n\t\"a\",\n\t\"b\",\n}", Text(back));
}

TEST(ScriptValTextTest, ReadBackKeepsOrderAndConstructorNames) {
    ScriptVal inner = Table(SVF_Ordered | SVF_OneLine);
    inner.SetConstructor("Ns.Button");
    inner["zeta"] = 1;
    inner["alpha"] = "two";
    inner["mid"] = Block({7, 8});
    ScriptVal outer = Table(SVF_Ordered);
    outer.SetConstructor("Tool");
    outer["second"] = inner;
    outer["first"] = false;
    outer[1] = 10;
    outer["list"] = Table(SVF_Ordered);
    outer["list"]["y"] = 1;
    outer["list"]["x"] = 2;

    std::string text = Text(outer);
    ScriptVal back;
    char err[128] = "";
    // This prologue lets names such as Tool and Ns.Button act as constructors; the same text fails
    // further down under the default prefix.
    ASSERT_TRUE(back.FromText(text.c_str(), GetSerializePrologue(), err, sizeof err)) << err;
    // Numbers first, then the ordered names; the one-line flag is not part of the text.
    EXPECT_EQ(std::string(outer.GetConstructor()), back.GetConstructor());
    EXPECT_STREQ("Ns.Button", back["second"].GetConstructor());
    EXPECT_EQ(
        "ordered() (Tool {\n\t10,\n\tsecond = ordered() (Ns.Button {\n\t\tzeta = 1,\n\t\talpha = \"two\",\n"
        "\t\tmid = HexData [[ 07 08 ]],\n\t}),\n\tfirst = false,\n\tlist = ordered() {\n\t\ty = 1,\n"
        "\t\tx = 2,\n\t},\n})",
        Text(back));

    // With the default prefix the constructor name is an undefined global.
    EXPECT_FALSE(back.FromText(text.c_str(), nullptr, err, sizeof err));
    // A failed read leaves nil, not the value from the read before.
    EXPECT_TRUE(back.IsNil());
    EXPECT_STREQ("[string \"FromText\"]:2: attempt to index global 'Ns' (a nil value)", err);
    // Whatever err holds on entry becomes the chunk name in the message, so a leftover message has
    // to be cleared before the next read.
    err[0] = 0;
    EXPECT_FALSE(back.FromText("Tool { a = 1 }", nullptr, err, sizeof err));
    EXPECT_STREQ("[string \"FromText\"]:1: attempt to call global 'Tool' (a nil value)", err);
}

TEST(ScriptValTextTest, SkinLikeTextsByName) {
    const char* skin =
        "-- skin\nlocal size = 12\nSkin = ordered() (Skin {\n  font = Font { name = 'Sans', size = size },\n"
        "  colors = ordered() { text = 1, back = 2, edge = 3 },\n  pictures = { HexData [[ 0A ]] },\n"
        "  version = tostring(5),\n})\nToolbar = { 1 }\n";
    ScriptVal v;
    char err[256] = "";
    // The text runs as a whole chunk, and the named global is then taken as the value. Locals such
    // as size and calls such as tostring(5) therefore work inside it.
    ASSERT_TRUE(v.FromTextByName(skin, "Skin", err, sizeof err, false)) << err;
    EXPECT_STREQ("Skin", v.GetConstructor());
    EXPECT_STREQ("Font", v["font"].GetConstructor());
    EXPECT_EQ(12, v["font"]["size"].ToNumber());
    EXPECT_EQ("ordered() {\n\ttext = 1,\n\tback = 2,\n\tedge = 3,\n}", Text(v["colors"]));
    EXPECT_EQ(10, static_cast<const unsigned char*>(v["pictures"][1].ToMemBlock().data)[0]);
    EXPECT_STREQ("5", v["version"].ToString());

    // The same text gives another value under another name; the rest of what it defines is
    // ignored.
    ASSERT_TRUE(v.FromTextByName(skin, "Toolbar", err, sizeof err, false));
    EXPECT_EQ("{\n\t1,\n}", Text(v));

    // The text runs into the suffix when it ends in a word.
    EXPECT_FALSE(v.FromTextByName("Skin = 1\nx = Skin", "Skin", err, sizeof err, false));
    EXPECT_NE(nullptr, std::strstr(err, "near"));

    // include runs another file in the same private state.
    char path[] = "/tmp/plx_include_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // A first line starting with # is skipped, as Lua does when it loads files.
    const char included[] = "#!shebang line\nBase = ordered() { size = 9, order = 1, b = 2, a = 3 }\n";
    // sizeof counts the terminating zero, which must not end up in the file.
    ASSERT_EQ(static_cast<ssize_t>(sizeof included - 1), write(fd, included, sizeof included - 1));
    close(fd);
    std::string withInclude = std::string("include('") + path + "')\nSkin = Tool { size = Base.size }\n";
    ASSERT_TRUE(v.FromTextByName(withInclude.c_str(), "Skin", err, sizeof err, false)) << err;
    EXPECT_STREQ("Tool", v.GetConstructor());
    EXPECT_EQ(9, v["size"].ToNumber());
    // A global set by the included file can be asked for by name as if the text itself had set it.
    ASSERT_TRUE(v.FromTextByName(withInclude.c_str(), "Base", err, sizeof err, false)) << err;
    EXPECT_EQ("ordered() {\n\tsize = 9,\n\torder = 1,\n\tb = 2,\n\ta = 3,\n}", Text(v));
    EXPECT_FALSE(v.FromTextByName("include('/nonexistent/x.lua')\n", "Skin", err, sizeof err, false));
    EXPECT_STREQ("cannot open /nonexistent/x.lua", err);
    unlink(path);

    // The final true hands the text over to the reader, so it comes from malloc and is not freed
    // here.
    char* owned = static_cast<char*>(std::malloc(32));
    std::strcpy(owned, "Skin = { a = 1 }\n");
    ASSERT_TRUE(v.FromTextByName(owned, "Skin", nullptr, 0, true));
    EXPECT_EQ(1, v["a"].ToNumber());
}

TEST(ScriptValTextTest, IncludeOpensOnlyRegularFilesOfADataFilesSize) {
    // A FIFO would hold the read until someone writes, a device or a huge file would run it to
    // the memory limit: include takes what a data file read by name may be, and says why not.
    TempFolder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // A writer waits for a reader of the FIFO and answers with a value. A reader that opens the
    // FIFO only to look at it may be gone by the time the answer is written: the write then fails
    // with EPIPE instead of ending the test with SIGPIPE (blocked in this thread only).
    std::thread writer([&] {
        sigset_t pipe;
        sigemptyset(&pipe);
        // SIGPIPE from a write to a pipe goes to the writing thread, so blocking it there is
        // enough and the main thread keeps its default handling.
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return;
        const char answer[] = "return 7\n";
        [[maybe_unused]] ssize_t written = write(fd, answer, sizeof answer - 1);
        close(fd);
    });
    const std::string huge = folder.Write("huge.lua", "");
    // truncate extends the file without writing data, so one byte over the limit costs hardly any
    // disk space.
    ASSERT_EQ(0, truncate(huge.c_str(), static_cast<off_t>(kMaxDataFileBytes + 1)));
    // The wording separates two cases: "cannot open" for a path that is not there, and "cannot
    // read" with a reason for one that exists but is refused.
    struct {
        std::string path, message;
    } cases[] = {
        {fifo, "cannot read " + fifo + ": not a regular file"},
        {"/dev/zero", "cannot read /dev/zero: not a regular file"},
        {huge, "cannot read " + huge + ": file too large"},
        {folder.Path(), "cannot read " + folder.Path() + ": not a regular file"},
        {"/nonexistent/x.lua", "cannot open /nonexistent/x.lua"},
    };
    for (const auto& c : cases) {
        ScriptVal v;
        char err[512] = "";
        std::string text = "Data = include('" + c.path + "')\n";
        EXPECT_FALSE(v.FromTextByName(text.c_str(), "Data", err, sizeof err, false)) << c.path;
        EXPECT_EQ(c.message, err);
    }
    // Lets a writer still waiting for its reader go.
    int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (release >= 0) close(release);
}

TEST(ScriptValTextTest, ReadResultsAndMessages) {
    ScriptVal v = 5;
    char err[128];
    // Only the first byte is cleared below, so a message without its terminating zero would run on
    // into the x's.
    std::memset(err, 'x', sizeof err);
    err[0] = 0;
    EXPECT_TRUE(v.FromText("nil", nullptr, err, sizeof err));
    EXPECT_TRUE(v.IsNil());
    EXPECT_STREQ("", err);
    EXPECT_TRUE(v.FromText("'hello' .. 1", nullptr, err, sizeof err));
    EXPECT_STREQ("hello1", v.ToString());
    // A string result is also copied into the message buffer on success, so a caller must go by
    // the return value and not by whether err is empty.
    EXPECT_STREQ("hello1", err);
    err[0] = 0;
    EXPECT_FALSE(v.FromText("coroutine.create(function() end)", nullptr, err, sizeof err));
    EXPECT_STREQ("Unsupported type for custom data!", err);
    err[0] = 0;
    EXPECT_FALSE(v.FromText("{ a = { b = newproxy() } }", nullptr, err, sizeof err));
    EXPECT_STREQ("Unsupported type for custom data!", err);
    EXPECT_TRUE(v.IsNil());

    std::strcpy(err, "cfg");
    EXPECT_FALSE(v.FromText("{ a = }", nullptr, err, sizeof err));
    EXPECT_STREQ("[string \"cfg\"]:1: unexpected symbol near '}'", err);
    // The message is cut to the buffer: seven characters and the terminating zero. With size 0
    // nothing is written, so the text of the call before stays.
    char small[8] = "";
    EXPECT_FALSE(v.FromText("{ a = }", nullptr, small, sizeof small));
    EXPECT_STREQ("[string", small);
    EXPECT_FALSE(v.FromText("{ a = }", nullptr, small, 0));
    EXPECT_STREQ("[string", small);

    // A run-time error after rewritten ordered() lines names the written line.
    err[0] = 0;
    EXPECT_FALSE(v.FromText("ordered() {\n a = 1,\n b = ordered() { c = 1,\n d = 2 },\n e = nosuch.x,\n}",
                            nullptr, err, sizeof err));
    EXPECT_STREQ("[string \"FromText\"]:5: attempt to index global 'nosuch' (a nil value)", err);

    // Values of the text form read back.
    ScriptVal t = Table();
    t["s"] = "q\"\\\r\n";
    t["n"] = 0.1f;
    t["b"] = Block({0, 255});
    ASSERT_TRUE(v.FromText(Text(t).c_str(), nullptr, nullptr, 0));
    EXPECT_STREQ("q\"\\\r\n", v["s"].ToString());
    // As a double, 0.1f is not equal to 0.1. It is written with a float's digits as 0.1 and read
    // back as a double, which makes the exact comparison hold.
    EXPECT_EQ(0.1, v["n"].ToNumber());
    EXPECT_EQ(255, static_cast<const unsigned char*>(v["b"].ToMemBlock().data)[1]);

    // An empty prefix makes an empty chunk.
    EXPECT_TRUE(v.FromText("5", "", nullptr, 0));
    EXPECT_TRUE(v.IsNil());
}

TEST(ScriptValTextTest, Dump) {
    ScriptVal t = Table();
    t["a"] = 1;
    // Dump shows the entry made by the bare subscript as nil, where ToText would leave it out.
    t["gone"];
    t["s"] = "x\ny";
    t["sub"] = Table();
    t["sub"][1] = Block({1, 2});
    // The eight bytes stored in the function value; Dump prints them as the hex number 00000abc.
    uint64_t handle = 0xABC;
    t["f"] = ScriptVal(SVT_Function, &handle);
    t["c"] = ScriptVal(static_cast<const void*>("abc"), 3u, 0u);
    testing::internal::CaptureStdout();
    t.Dump(0, true);
    EXPECT_EQ("Table\n{\n  \"a\" = 1\n  \"gone\" = nil\n  \"s\" = \"x\ny\"\n  \"sub\" = Table\n  {\n    1 = "
              "MemBlock "
              "(2 bytes)\n  }\n  \"f\" = Function: 00000abc\n  \"c\" = [Code]\n}\n",
              testing::internal::GetCapturedStdout());
}

} // namespace

namespace {

// Reads text with the default prefix; the message (or "") in message.
bool Read(ScriptVal& v, const std::string& text, std::string& message) {
    char err[256] = "";
    bool ok = v.FromText(text.c_str(), nullptr, err, sizeof err);
    message = ok ? "" : err;
    return ok;
}

// A table of the given entries in this order, built in one pass (lookups per key would be
// quadratic for the large tables here).
ScriptVal Entries(const std::vector<std::pair<ScriptVal, ScriptVal>>& entries, uint32_t flags = 0) {
    TableEntry* first = nullptr;
    TableEntry* last = nullptr;
    for (const auto& [key, value] : entries) {
        // The conditional below picks where to link the new entry: first for the initial one, the
        // tail's m_Next after that. Appending thus takes constant time and keeps the order given.
        auto* e = new TableEntry(key);
        e->m_Value = value;
        (last ? last->m_Next : first) = e;
        last = e;
    }
    ScriptVal t = Table(flags);
    t.SetTable(first);
    return t;
}

// Needed because == takes 0.0 and -0.0 for equal. Copying the bytes avoids reading a double
// through a pointer of another type, which the language does not allow.
uint64_t Bits(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

} // namespace

TEST(ScriptValTextTest, NumbersReadBackBitForBit) {
    std::mt19937_64 random(20261213);
    std::vector<double> values;
    // Random bit patterns reach all magnitudes, tiny and huge alike, which a uniform range would
    // not. NaNs are left out because many bit patterns are NaN and the written 0/0 cannot keep
    // them apart.
    while (values.size() < 10000) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isnan(d)) values.push_back(d);
    }
    // Uniform values and time stamps in microseconds too, whose last digit "%.15g" lost.
    for (int i = 0; i < 1000; ++i) {
        values.push_back(std::uniform_real_distribution<double>(0, 1)(random));
        values.push_back(1.7e9 + static_cast<double>(random() % 1000000000) / 1e6);
    }
    values.insert(values.end(),
                  {0.0, -0.0, std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::min(),
                   std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()});
    std::vector<std::pair<ScriptVal, ScriptVal>> entries;
    // Keys count from 1, so the values are written as a plain list; the two infinite keys are
    // added after them.
    for (size_t i = 0; i < values.size(); ++i)
        entries.emplace_back(static_cast<double>(i + 1), values[i]);
    // Non-finite keys read back as keys too.
    entries.emplace_back(std::numeric_limits<double>::infinity(), "inf");
    entries.emplace_back(-std::numeric_limits<double>::infinity(), "-inf");
    ScriptVal table = Entries(entries);

    ScriptVal back;
    std::string message;
    ASSERT_TRUE(Read(back, Text(table), message)) << message;
    // Number keys come back in ascending order: -inf, the values, inf.
    TableEntry* e = nullptr;
    // Starting from a null entry, NextKey gives the first one, and each further call moves e on by
    // one.
    ASSERT_TRUE(back.NextKey(e));
    EXPECT_STREQ("-inf", e->GetValue().ToString());
    for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_TRUE(back.NextKey(e));
        ASSERT_EQ(static_cast<double>(i + 1), e->GetKey().ToNumber());
        ASSERT_EQ(Bits(values[i]), Bits(e->GetValue().ToNumber())) << values[i];
    }
    ASSERT_TRUE(back.NextKey(e));
    EXPECT_STREQ("inf", e->GetValue().ToString());

    // NaN, and each special value standing alone.
    ASSERT_TRUE(Read(back, Text(ScriptVal(std::nan(""))), message)) << message;
    EXPECT_TRUE(std::isnan(back.ToNumber()));
    for (double d :
         {-0.0, 0.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        ASSERT_TRUE(Read(back, Text(ScriptVal(d)), message)) << message;
        EXPECT_EQ(Bits(d), Bits(back.ToNumber())) << d;
    }
}

// Boolean keys are written as keys, never as list entries, and read back as keys.
TEST(ScriptValTextTest, BooleanKeysReadBack) {
    ScriptVal yes = Table(SVF_OneLine);
    yes[ScriptVal(true)] = "yes";
    EXPECT_EQ("{ [true] = \"yes\", }", Text(yes));
    ScriptVal both = Table();
    both[ScriptVal(true)] = "yes";
    both[ScriptVal(false)] = "no";
    // A number key beside the boolean ones shows that true is not mistaken for 1, nor false for a
    // list position.
    both[1] = "one";
    const std::string text = Text(both);
    char why[256] = "";
    EXPECT_TRUE(TextFormReadsBack(both, text.c_str(), why, sizeof why)) << why;
    ScriptVal back;
    std::string message;
    ASSERT_TRUE(Read(back, text, message)) << message;
    EXPECT_EQ(back[ScriptVal(true)], "yes") << text;
    EXPECT_EQ(back[ScriptVal(false)], "no") << text;
    EXPECT_EQ(back[1], "one") << text;
}

TEST(ScriptValTextTest, ConstructorNamesAreIdentifiersOnly) {
    // Accepted are identifiers joined by single dots. A reserved word in any part, an empty part,
    // a leading underscore or digit, and bytes outside ASCII each make the name invalid.
    struct {
        const char* name;
        bool accepted;
    } names[] = {
        {"Tool", true},    {"Ns.Tool", true},  {"a.b.c9_", true},    {"print(\"x\") or Vec", false},
        {"", false},       {"Ns.", false},     {".Tool", false},     {"Ns..Tool", false},
        {"end", false},    {"Ns.end", false},  {"_Tool", false},     {"9Tool", false},
        {"Tool{}", false}, {"Tool --", false}, {"T\xc3\xa4", false},
    };
    for (const auto& n : names)
        EXPECT_EQ(n.accepted, IsConstructorName(n.name)) << n.name;

    // The writer leaves a hostile name out, and a writer of files is told.
    ScriptVal hostile = Table(SVF_OneLine);
    hostile.SetConstructor("print(\"x\") or Vec");
    hostile["a"] = 1;
    std::string text = Text(hostile);
    EXPECT_EQ("{ a = 1, }", text);
    char why[128] = "";
    EXPECT_FALSE(TextFormReadsBack(hostile, text.c_str(), why, sizeof why));
    EXPECT_STREQ("a constructor name is not an identifier", why);
    // The counterpart: an accepted name is written, and the check passes with it.
    ScriptVal tool = Table(SVF_OneLine);
    tool.SetConstructor("Ns.Tool");
    EXPECT_TRUE(TextFormReadsBack(tool, Text(tool).c_str(), why, sizeof why)) << why;

    // Read back, a "__ctor" field that is no identifier stays inert: no name, no entry.
    ScriptVal back;
    std::string message;
    // A text can set the __ctor field itself to any string, so the name has to be checked on
    // reading as well as on writing. A valid one, as further down, becomes the constructor name.
    ASSERT_TRUE(Read(back, "{ __ctor = 'print(\"x\") or Vec', a = 1 }", message)) << message;
    EXPECT_EQ(nullptr, back.GetConstructor());
    EXPECT_EQ(1, back["a"].ToNumber());
    EXPECT_EQ("{\n\ta = 1,\n}", Text(back));
    ASSERT_TRUE(Read(back, "{ __ctor = 'Ns.Tool' }", message)) << message;
    EXPECT_STREQ("Ns.Tool", back.GetConstructor());
}

TEST(ScriptValTextTest, DataTextCannotReachFilesOrLoadCode) {
    char path[] = "/tmp/plx_textXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(9, write(fd, "return 42", 9));
    close(fd);
    std::string p = path;
    struct {
        const char* text;
        const char* message; // a part of the reader's message
    } cases[] = {
        {"dofile('PATH')", "attempt to call global 'dofile'"},
        {"loadfile('PATH')()", "attempt to call global 'loadfile'"},
        {"loadstring('return 1')()", "attempt to call global 'loadstring'"},
        {"load(function() return nil end)", "attempt to call global 'load'"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        // The first two cases contain PATH and get the real file name; the others run as they
        // stand.
        if (size_t at = text.find("PATH"); at != std::string::npos) text.replace(at, 4, p);
        ScriptVal v;
        std::string message;
        EXPECT_FALSE(Read(v, text, message)) << text;
        EXPECT_NE(std::string::npos, message.find(c.message)) << message;
    }
    // By name the loaders are undefined globals, which read as constructor names: still no file.
    ScriptVal v;
    EXPECT_FALSE(v.FromTextByName(("x = dofile('" + p + "')\n").c_str(), "x", nullptr, 0, false));
    // include stays for texts read by name, but takes text only.
    ASSERT_TRUE(v.FromTextByName(("x = include('" + p + "')\n").c_str(), "x", nullptr, 0, false));
    EXPECT_EQ(42, v.ToNumber());
    // Overwrites the same file with bytes that begin with ESC and "Lua", the signature of
    // precompiled Lua code. include must refuse it by that start instead of loading it.
    fd = open(path, O_WRONLY | O_TRUNC);
    ASSERT_EQ(9, write(fd, "\x1bLua\x51\x00\x01\x04\x08", 9));
    close(fd);
    char err[256] = "";
    EXPECT_FALSE(v.FromTextByName(("x = include('" + p + "')\n").c_str(), "x", err, sizeof err, false));
    EXPECT_NE(std::string::npos, std::string(err).find("attempt to load a binary chunk")) << err;
    unlink(path);
}

TEST(ScriptValTextTest, LoopingOrGrowingTextEndsAtItsLimits) {
    // FromText takes an expression, so each loop sits in a function that is called on the spot.
    // The case that fills a table may meet either limit first, which is why its message is
    // compared only up to "exceeds its". Lua keeps debug hooks per coroutine, so a loop inside one
    // needs a case of its own.
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"(function() while true do end end)()", "data text exceeds its instruction limit"},
        // A pcall inside the text does not keep it going.
        {"(function() while true do pcall(function() while true do end end) end end)()",
         "data text exceeds its instruction limit"},
        {"(function() local s = 'x' while true do s = s .. s end end)()",
         "data text exceeds its memory limit"},
        {"(function() local t = {} while true do t[#t + 1] = {} end end)()", "data text exceeds its"},
        {"(function() local co = coroutine.wrap(function() while true do end end) co() end)()",
         "data text exceeds its instruction limit"},
    };
    for (const auto& c : cases) {
        ScriptVal v;
        std::string message;
        EXPECT_FALSE(Read(v, c.text, message)) << c.text;
        EXPECT_NE(std::string::npos, message.find(c.message)) << c.text << ": " << message;
        EXPECT_TRUE(v.IsNil());
    }
    // By name as well.
    ScriptVal v;
    char err[128] = "";
    // A text read by name consists of statements, so the loop can stand there bare.
    EXPECT_FALSE(v.FromTextByName("while true do end\n", "x", err, sizeof err, false));
    EXPECT_STREQ("data text exceeds its instruction limit", err);
}

TEST(ScriptValTextTest, DataOnlyTextSeesNoGlobalsAndStopsAtFixedBounds) {
    // Here even pcall, getfenv and string are undefined, and the messages name the missing global.
    // A bare while is a syntax error, since an expression is expected. ordered() and HexData still
    // work, because the round trip further down needs both.
    struct {
        const char* text;
        const char* message; // a part of the reader's message
    } refused[] = {
        {"while true do end", "unexpected symbol"},
        {"(function() while true do end end)()", "data text exceeds its instruction limit"},
        {"(function() local s = 'x' while true do s = s .. s end end)()",
         "data text exceeds its memory limit"},
        {"dofile('/etc/passwd')", "attempt to call global 'dofile'"},
        {"getfenv(0)", "attempt to call global 'getfenv'"},
        {"pcall(print)", "attempt to call global 'pcall'"},
        {"coroutine.wrap(function() end)", "attempt to index global 'coroutine'"},
        {"Tool { a = 1 }", "attempt to call global 'Tool'"},
        {"string.rep('x', 100)", "attempt to index global 'string'"},
    };
    for (const auto& c : refused) {
        // Starts with a number, so that the nil check after a refusal proves that the value was
        // reset.
        ScriptVal v = 5;
        char err[256] = "";
        EXPECT_FALSE(v.FromDataText(c.text, err, sizeof err)) << c.text;
        EXPECT_NE(std::string::npos, std::string(err).find(c.message)) << c.text << ": " << err;
        EXPECT_TRUE(v.IsNil());
    }
    // Written values read back: key order, nested tables, numbers and memory blocks.
    ScriptVal table = Table(SVF_Ordered);
    table["Camera"] = "A";
    table["ISO"] = 800;
    ScriptVal lens = Table();
    lens["Focal"] = 35.5;
    table["Lens"] = lens;
    table["Block"] = Block({1, 2, 0xFE});
    ScriptVal back;
    char err[256] = "";
    ASSERT_TRUE(back.FromDataText(Text(table).c_str(), err, sizeof err)) << err;
    // Comparing the written forms covers the key order too, which looking up single keys would
    // miss.
    EXPECT_EQ(Text(table), Text(back));
    EXPECT_EQ(35.5, back["Lens"]["Focal"].ToNumber());
    // Undefined names are nil, not constructor names as in FromText's prologue.
    ASSERT_TRUE(back.FromDataText("{ a = Undefined }", err, sizeof err)) << err;
    EXPECT_TRUE(back.IsTable());
    EXPECT_TRUE(back["a"].IsNil());
}

TEST(ScriptValTextTest, TablesTheReaderCannotTakeAreRefusedOnWrite) {
    // Builds nested tables by walking down with a pointer, so that each level is filled in place
    // and not copied. The root counts as a level, so levels - 1 tables are added; the innermost
    // gets one number.
    auto deep = [](int levels) {
        ScriptVal root = Table(SVF_OneLine);
        ScriptVal* t = &root;
        for (int i = 1; i < levels; ++i) {
            (*t)["t"] = Table(SVF_OneLine);
            t = &(*t)["t"];
        }
        (*t)["end"] = 1;
        return root;
    };
    // Lua limits the distinct constants of a function, not the entries of a table. The 140,000
    // distinct pairs need 280,000 strings and are refused, while 270,000 entries written by
    // position share the one constant "same" and pass.
    std::vector<std::pair<ScriptVal, ScriptVal>> distinct, same;
    for (int i = 0; i < 140000; ++i)
        distinct.emplace_back(("k" + std::to_string(i)).c_str(), ("v" + std::to_string(i)).c_str());
    for (int i = 0; i < 270000; ++i)
        same.emplace_back(static_cast<double>(i + 1), "same");
    ScriptVal big = Entries(distinct, SVF_OneLine);
    ScriptVal manySame = Entries(same, SVF_OneLine);
    // Lua raises an error when NaN is used as a table key, so text with such a key could not be
    // read.
    ScriptVal nanKey = Table();
    nanKey[std::nan("")] = 1;
    ScriptVal tableKey = Table();
    tableKey[Table()] = 1;

    // Lua's parser by default refuses more than about 200 nested levels, a bound that lies between
    // the depths 150 and 210.
    struct {
        const char* what;
        ScriptVal value;
        bool readsBack;
    } cases[] = {
        {"150 levels", deep(150), true},
        {"210 levels", deep(210), false},
        {"140,000 distinct keys and values", big, false},
        {"270,000 equal values", manySame, true},
        {"a NaN key", nanKey, false},
        {"a table key", tableKey, false},
    };
    for (const auto& c : cases) {
        std::string text = Text(c.value);
        char why[256] = "";
        bool ok = TextFormReadsBack(c.value, text.c_str(), why, sizeof why);
        EXPECT_EQ(c.readsBack, ok) << c.what << ": " << why;
        // The reason must be filled in exactly when the check fails, and stay empty when it
        // passes.
        EXPECT_EQ(c.readsBack, why[0] == 0) << c.what << ": " << why;
        // What the check passes does read back.
        ScriptVal back;
        std::string message;
        if (ok) {
            EXPECT_TRUE(back.FromText(text.c_str(), GetSerializePrologue(), nullptr, 0)) << c.what;
        }
    }
}

// Damaged texts: the reader fails or succeeds, and never crashes, hangs or leaks. Deterministic, so
// that the sanitizer build repeats the same inputs.
TEST(ScriptValTextTest, MutatedTextsAreReadSafely) {
    // Found by this loop: a stray closer inside an ordered constructor kept the rewriter listing
    // keys for ever.
    for (const char* broken : {"ordered() { a = 1 ) }", "ordered() { 1, ] }", "ordered() (T { ) })"}) {
        ScriptVal v;
        EXPECT_FALSE(v.FromText(broken, nullptr, nullptr, 0)) << broken;
    }
    // Holds something of each written form: escapes, a long number, infinity, a block of more than
    // one line, an ordered table with a constructor, and mixed keys.
    ScriptVal sample = Table();
    sample["name"] = "shot \"010\"\r\n";
    sample["n"] = 1.0 / 3;
    sample["inf"] = std::numeric_limits<double>::infinity();
    sample["block"] = Block({1, 2, 3, 250, 251, 252, 253, 254, 255, 0, 1, 2, 3, 4, 5, 6, 7});
    ScriptVal tool = Table(SVF_Ordered | SVF_OneLine);
    tool.SetConstructor("Ns.Tool");
    tool["a"] = 2;
    tool[1] = "x";
    sample["tool"] = tool;
    sample[7] = false;
    // One written text, one that sets Skin for the reader by name, and one by hand with syntax the
    // writer does not use, such as long strings, comments and hex numbers.
    std::vector<std::string> seeds = {
        Text(sample),
        "Skin = Ns.Tool { a = ordered() { b = 1, [2] = HexData [[ 01 FF ]] }, 'x', [-1] = -1/0 }\n",
        "{ [\"a\\\"b\"] = [==[long\n]]text]==], -- comment\n --[[ long comment ]] c = 0x10, d = 1e-3 }",
    };
    std::mt19937 random(12345);
    // Characters that mean something in Lua source or in numbers, plus ESC, which begins a binary
    // chunk, and a byte outside ASCII. The - 1 at its uses keeps out the terminating zero, which
    // would cut the text short at c_str().
    const char alphabet[] = "{}[]()=,.;'\"\\\n\t -+*/^#<>~:0123456789abeEfinorxtHD\x1b\xff";
    int read = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = seeds[round % seeds.size()];
        int edits = 1 + static_cast<int>(random() % 8);
        // Up to eight edits. Erasing can empty the text, and random() % text.size() would then
        // divide by zero, so the loop stops there.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            size_t at = random() % text.size();
            // The edits replace one character, insert one, delete up to four, or copy a piece of
            // up to fifteen characters to another place. substr makes a copy first, so inserting
            // the text into itself does no harm.
            switch (random() % 4) {
            case 0:
                text[at] = alphabet[random() % (sizeof alphabet - 1)];
                break;
            case 1:
                text.insert(at, 1, alphabet[random() % (sizeof alphabet - 1)]);
                break;
            case 2:
                text.erase(at, 1 + random() % 4);
                break;
            default:
                text.insert(at, text.substr(random() % text.size(), random() % 16));
                break;
            }
        }
        ScriptVal v;
        char err[64] = "";
        // The readers alternate every round and the three seeds take turns, so within six rounds
        // each seed meets both readers.
        bool ok = (round & 1) ? v.FromTextByName(text.c_str(), "Skin", err, sizeof err, false)
                              : v.FromText(text.c_str(), GetSerializePrologue(), err, sizeof err);
        if (ok) {
            ++read;
            // What reads back writes and checks again.
            std::string again = Text(v);
            char why[64];
            // The verdict is ignored, since damaged text may well give a value that cannot be
            // written faithfully. What counts is that writing and checking run through to the end.
            TextFormReadsBack(v, again.c_str(), why, sizeof why);
        } else {
            EXPECT_TRUE(v.IsNil());
        }
    }
    // Makes sure the loop did not pass merely because no damaged text could be read at all, which
    // would leave the rewriting step untested.
    EXPECT_GT(read, 0);
}
