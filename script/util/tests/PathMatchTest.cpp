// Matching and listing on temporary folders, reached through a path map as the program does.
#include "script/util/KsPath.h"
#include "script/testing/TempFolder.h"

#include "script/core/ScriptVal.h"
#include "script/util/NativePath.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The internal form of a folder below the temporary one, with a closing backslash.
std::string Folder(const TempFolder& temp, const std::string& relative = "") {
    std::string folder = InternalPath((temp / relative).c_str());
    if (folder.back() != '\\') folder += '\\';
    return folder;
}

// A path of the given list, mapped through "Media:" standing for the given folders.
KsPath Mapped(const char* list, const std::string& media) {
    ScriptVal map(SVT_Table);
    map.FindKey("Media:") = media.c_str();
    KsPath path(list);
    path.Map(map);
    return path;
}

std::string Text(const ScriptVal& value) {
    return value.ToString("<not a string>");
}

} // namespace

TEST(PathMatch, EmptyPathFindsNothing) {
    KsPath empty;
    char result[KsPath::k_MaxPath] = "untouched";
    ScriptVal table("x");
    EXPECT_FALSE(empty.Exists("a"));
    EXPECT_FALSE(empty.GetFirstMatch("a", result));
    EXPECT_FALSE(empty.GetClosestMatch("a", result));
    EXPECT_STREQ(result, "untouched");
    EXPECT_FALSE(empty.GetAllMatches("a", table));
    EXPECT_TRUE(table.IsTable());
    EXPECT_EQ(table.NumKeys(), 0);
    table = "x";
    EXPECT_FALSE(empty.ReadDir("*", table, true, false));
    EXPECT_TRUE(table.IsTable());
}

TEST(PathMatch, FirstAndAllMatches) {
    TempFolder temp;
    temp.MakeFolder("a/sub");
    temp.Write("b/x.txt");
    temp.MakeFolder("b/dir");
    const std::string a = Folder(temp, "a"), b = Folder(temp, "b");
    KsPath path = Mapped("Media:", a + ";" + b);
    ASSERT_EQ(path.GetNumSegments(), 2);

    char result[KsPath::k_MaxPath];
    ASSERT_TRUE(path.GetFirstMatch("x.txt", result));
    EXPECT_EQ(std::string(result), b + "x.txt");
    ScriptVal all;
    ASSERT_TRUE(path.GetAllMatches("x.txt", all));
    EXPECT_EQ(all.NumKeys(), 1);
    EXPECT_EQ(Text(all[1]), b + "x.txt");
    EXPECT_TRUE(path.GetAllMatches(nullptr, all)); // both bare segments exist
    EXPECT_EQ(all.NumKeys(), 2);

    EXPECT_TRUE(path.Exists("x.txt"));
    EXPECT_TRUE(path.IsFile("X.TXT")); // case-insensitive resolution
    EXPECT_FALSE(path.IsDir("x.txt"));
    EXPECT_TRUE(path.IsDir("dir"));
    EXPECT_FALSE(path.IsFile("dir"));
    EXPECT_FALSE(path.Exists("missing"));

    // A folder match is canonical and ends with a backslash; a file named with a closing
    // separator is found on the second try without it.
    struct {
        std::string segment;
        const char* name;
        std::string expected;
    } cases[] = {
        {a + "sub\\..\\", nullptr, a},     {a + "sub\\.\\", nullptr, a + "sub\\"},
        {a + "sub", nullptr, a + "sub\\"}, {b, "dir", b + "dir\\"},
        {b, "x.txt\\", b + "x.txt"},       {a, "..\\b\\x.txt", b + "x.txt"},
    };
    for (const auto& c : cases) {
        KsPath one(c.segment.c_str());
        ScriptVal found;
        ASSERT_TRUE(one.GetFirstMatch(c.name, found)) << c.segment;
        EXPECT_EQ(Text(found), c.expected) << c.segment;
    }
    ScriptVal kept("kept");
    EXPECT_FALSE(path.GetFirstMatch("missing", kept));
    EXPECT_EQ(Text(kept), "kept");
}

TEST(PathMatch, ClosestMatchPrefersTheDeepestExistingFolder) {
    TempFolder temp;
    temp.MakeFolder("p1/shots");
    temp.MakeFolder("p2/shots/sh010");
    temp.MakeFolder("p3/shots/sh010");
    const std::string p1 = Folder(temp, "p1"), p2 = Folder(temp, "p2"), p3 = Folder(temp, "p3");
    char result[KsPath::k_MaxPath];

    KsPath path = Mapped("Media:", p1 + ";" + p2 + ";" + p3);
    ASSERT_TRUE(path.GetClosestMatch("shots\\sh010\\plate.exr", result));
    EXPECT_EQ(std::string(result), p2 + "shots\\sh010\\plate.exr"); // depth 0 beats depth 1; p2 before p3

    ASSERT_TRUE(path.GetClosestMatch("shots\\sh020\\..\\sh030\\plate.exr", result));
    EXPECT_EQ(std::string(result), p1 + "shots\\sh030\\plate.exr"); // equal depths: the first segment

    ASSERT_TRUE(path.GetClosestMatch("shots", result)); // an existing one is the first match
    EXPECT_EQ(std::string(result), p1 + "shots\\");

    // Nothing below the segment exists: the root still does.
    KsPath deep((Folder(temp, "none") + "a\\b").c_str());
    EXPECT_TRUE(deep.GetClosestMatch("c.exr", result));

    ScriptVal untouched("kept");
    for (const char* segment : {"Unmapped:", "\\\\nosuchserver\\share\\"}) {
        KsPath nowhere(segment);
        EXPECT_FALSE(nowhere.GetClosestMatch("a\\b.exr", untouched)) << segment;
        EXPECT_EQ(Text(untouched), "kept");
    }
}

TEST(PathMatch, ReadDirListsEverySegment) {
    TempFolder temp;
    temp.Write("s1/a.lua", "12345");
    temp.Write("s1/b.txt");
    temp.Write("s1/tools/x.lua");
    temp.Write("s1/tools/deep/y.lua");
    temp.Write("s2/c.LUA");
    const std::string s1 = Folder(temp, "s1"), s2 = Folder(temp, "s2");
    KsPath path = Mapped("Media:", s1 + ";" + s2);

    ScriptVal list;
    ASSERT_TRUE(path.ReadDir("*.lua", list, false, false));
    ASSERT_EQ(list.NumKeys(), 2);
    std::string names = Text(list[1]["Name"]) + " " + Text(list[2]["Name"]);
    EXPECT_EQ(names, "a.lua c.LUA");
    const ScriptVal& a = list[1];
    EXPECT_EQ(Text(a["Parent"]), s1);
    EXPECT_EQ(Text(a["FullPath"]), s1 + "a.lua");
    EXPECT_EQ(Text(a["RelativePath"]), "a.lua");
    EXPECT_EQ(a["Size"].ToNumber(), 5);
    EXPECT_FALSE(a["IsDir"].ToBoolean(true));
    EXPECT_FALSE(a["IsHidden"].ToBoolean(true));
    EXPECT_GT(a["WriteTime"].ToNumber(), 1.6e9);
    EXPECT_GT(a["CreateTime"].ToNumber(), 0); // the write time when the file system keeps none
    EXPECT_GT(a["AccessTime"].ToNumber(), 0);

    // Nested: a subfolder is a table of its own under its name.
    ASSERT_TRUE(path.ReadDir("*.lua", list, true, false));
    EXPECT_EQ(Text(list[1]["Name"]), "a.lua");
    EXPECT_EQ(Text(list[2]["Name"]), "c.LUA"); // numbers stay consecutive across segments
    const ScriptVal& tools = list["tools"];
    ASSERT_TRUE(tools.IsTable());
    EXPECT_EQ(Text(tools[1]["RelativePath"]), "tools\\x.lua");
    EXPECT_EQ(Text(tools["deep"][1]["RelativePath"]), "tools\\deep\\y.lua");

    // Flat: one numbered table, relative paths from the segment.
    ASSERT_TRUE(path.ReadDir("*.lua", list, true, true));
    std::string relative;
    for (int i = 1; i <= list.NumKeys(); ++i)
        relative += Text(list[i]["RelativePath"]) + ";";
    EXPECT_EQ(list.NumKeys(), 4);
    EXPECT_NE(relative.find("tools\\x.lua;"), std::string::npos) << relative;
    EXPECT_NE(relative.find("tools\\deep\\y.lua;"), std::string::npos) << relative;

    // Folders that match the pattern are listed too.
    ASSERT_TRUE(path.ReadDir("t*", list, false, false));
    EXPECT_EQ(Text(list[1]["Name"]), "tools");
    EXPECT_TRUE(list[1]["IsDir"].ToBoolean(false));
    EXPECT_FALSE(path.ReadDir("*.none", list, false, false));
}
