#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"
#include "script/lua/LuaOpen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Writes v at depth and checks that ToTextLen counted exactly what ToText wrote.
std::string Text(const ScriptVal& v, int depth = 0) {
    unsigned long len = v.ToTextLen(depth);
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
    std::vector<unsigned char> seventeen;
    for (int i = 0; i <= 16; ++i)
        seventeen.push_back(static_cast<unsigned char>(i));
    ScriptVal nilsOnly = Table();
    nilsOnly["a"];
    ScriptVal explicitKeys = Table(SVF_Float | SVF_OneLine);
    explicitKeys[1] = 1;
    explicitKeys[2] = 2;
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
        {ScriptVal(0.1), "0.1"},
        {ScriptVal(1.0 / 3), "0.333333333333333"},
        {ScriptVal(std::numeric_limits<double>::infinity()), "inf"},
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
    EXPECT_EQ("{\n\t\t\ta = {\n\t\t\t\tb = HexData [[\n\t\t\t\t\t01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E "
              "0F 10\n\t\t\t\t\t11 ]],\n\t\t\t},\n\t\t\t\"x\",\n\t\t}",
              Text(t, 2));
    // Negative levels write no indentation of their own; the block two levels down is at level 0.
    EXPECT_EQ("{\na = {\nb = HexData [[\n\t01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10\n\t11 "
              "]],\n},\n\"x\",\n}",
              Text(t, -2));
    Text(t, -1);
    Text(t, 7);

    ScriptVal many = Table(SVF_OneLine);
    for (int i = 1; i <= 300; ++i)
        many[i] = i;
    std::string text = Text(many, 1);
    size_t brk = text.find(",\n");
    ASSERT_NE(std::string::npos, brk);
    EXPECT_EQ(std::string::npos, text.find(",\n", brk + 1));
    EXPECT_EQ("256,\n\t\t257, ", text.substr(brk - 3, 12));

    // Number keys 2, 1 in that order: the 2 is written out, the 1 stands positionally.
    ScriptVal reversed = Table();
    auto* two = new TableEntry(2.0);
    auto* one = new TableEntry(1.0);
    two->m_Value = "b";
    one->m_Value = "a";
    two->m_Next = one;
    reversed.SetTable(two);
    EXPECT_EQ("{\n\t[2] = \"b\",\n\t\"a\",\n}", Text(reversed));
    ScriptVal back;
    ASSERT_TRUE(back.FromText(Text(reversed).c_str(), nullptr, nullptr, 0));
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
    EXPECT_TRUE(back.IsNil());
    EXPECT_STREQ("[string \"FromText\"]:2: attempt to index global 'Ns' (a nil value)", err);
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
    ASSERT_TRUE(v.FromTextByName(skin, "Skin", err, sizeof err, false)) << err;
    EXPECT_STREQ("Skin", v.GetConstructor());
    EXPECT_STREQ("Font", v["font"].GetConstructor());
    EXPECT_EQ(12, v["font"]["size"].ToNumber());
    EXPECT_EQ("ordered() {\n\ttext = 1,\n\tback = 2,\n\tedge = 3,\n}", Text(v["colors"]));
    EXPECT_EQ(10, static_cast<const unsigned char*>(v["pictures"][1].ToMemBlock().data)[0]);
    EXPECT_STREQ("5", v["version"].ToString());

    ASSERT_TRUE(v.FromTextByName(skin, "Toolbar", err, sizeof err, false));
    EXPECT_EQ("{\n\t1,\n}", Text(v));

    // The text runs into the suffix when it ends in a word.
    EXPECT_FALSE(v.FromTextByName("Skin = 1\nx = Skin", "Skin", err, sizeof err, false));
    EXPECT_NE(nullptr, std::strstr(err, "near"));

    // include runs another file in the same private state.
    char path[] = "/tmp/plx_include_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const char included[] = "#!shebang line\nBase = ordered() { size = 9, order = 1, b = 2, a = 3 }\n";
    ASSERT_EQ(static_cast<ssize_t>(sizeof included - 1), write(fd, included, sizeof included - 1));
    close(fd);
    std::string withInclude = std::string("include('") + path + "')\nSkin = Tool { size = Base.size }\n";
    ASSERT_TRUE(v.FromTextByName(withInclude.c_str(), "Skin", err, sizeof err, false)) << err;
    EXPECT_STREQ("Tool", v.GetConstructor());
    EXPECT_EQ(9, v["size"].ToNumber());
    ASSERT_TRUE(v.FromTextByName(withInclude.c_str(), "Base", err, sizeof err, false)) << err;
    EXPECT_EQ("ordered() {\n\tsize = 9,\n\torder = 1,\n\tb = 2,\n\ta = 3,\n}", Text(v));
    EXPECT_FALSE(v.FromTextByName("include('/nonexistent/x.lua')\n", "Skin", err, sizeof err, false));
    EXPECT_STREQ("cannot open /nonexistent/x.lua", err);
    unlink(path);

    char* owned = static_cast<char*>(std::malloc(32));
    std::strcpy(owned, "Skin = { a = 1 }\n");
    ASSERT_TRUE(v.FromTextByName(owned, "Skin", nullptr, 0, true));
    EXPECT_EQ(1, v["a"].ToNumber());
}

TEST(ScriptValTextTest, ReadResultsAndMessages) {
    ScriptVal v = 5;
    char err[128];
    std::memset(err, 'x', sizeof err);
    err[0] = 0;
    EXPECT_TRUE(v.FromText("nil", nullptr, err, sizeof err));
    EXPECT_TRUE(v.IsNil());
    EXPECT_STREQ("", err);
    EXPECT_TRUE(v.FromText("'hello' .. 1", nullptr, err, sizeof err));
    EXPECT_STREQ("hello1", v.ToString());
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
    EXPECT_EQ(0.1, v["n"].ToNumber());
    EXPECT_EQ(255, static_cast<const unsigned char*>(v["b"].ToMemBlock().data)[1]);

    // An empty prefix makes an empty chunk.
    EXPECT_TRUE(v.FromText("5", "", nullptr, 0));
    EXPECT_TRUE(v.IsNil());
}

TEST(ScriptValTextTest, Dump) {
    ScriptVal t = Table();
    t["a"] = 1;
    t["gone"];
    t["s"] = "x\ny";
    t["sub"] = Table();
    t["sub"][1] = Block({1, 2});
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
