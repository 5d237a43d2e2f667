/*
 * Exercises path maps, tables that replace a prefix such as "Media:" with one or more folders.
 * Forward mapping splits a path into segments, replaces prefixes until nothing changes, and may
 * turn one segment into several; reverse mapping turns a folder back into its prefix. The same
 * operations are checked on path objects and on plain text buffers, where a result that does not
 * fit must leave the text alone. The last test feeds in maps that would otherwise run forever.
 */
#include "script/util/PathMaps.h"

#include "script/core/ScriptVal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using List = std::vector<std::string>;
using Entries = std::vector<std::pair<const char*, const char*>>;

ScriptVal MakeMap(const Entries& entries) {
    ScriptVal map(SVT_Table);
    for (const auto& [from, to] : entries)
        map.FindKey(from) = to;
    return map;
}

// Segments are numbered from 1 up to and including the count, so segment 1 lands at index 0 of the
// list.
List PathSegments(const KsPath& path) {
    List segments;
    for (int i = 1; i <= path.GetNumSegments(); ++i)
        segments.push_back(path.GetSegment(i));
    return segments;
}

// The targets differ on purpose: with and without a closing backslash, a list of two folders, and
// a key that is itself a folder rather than a name with a colon.
const Entries kMap = {
    {"Profile:", "C:\\Users\\u\\prof\\"},
    {"Projects:", "P:\\proj"},
    {"Media:", "D:\\m\\;E:\\m\\"},
    {"C:\\data", "D:\\d"},
};

} // namespace

TEST(PathMaps, MapsPrefixes) {
    ScriptVal map = MakeMap(kMap);
    struct {
        const char* path;
        List expected;
    } cases[] = {
        {"Profile:prefs.xml", {"C:\\Users\\u\\prof\\prefs.xml"}},
        {"Profile:\\prefs.xml", {"C:\\Users\\u\\prof\\prefs.xml"}},
        {"Profile:", {"C:\\Users\\u\\prof\\"}},
        {"Projects:a\\b", {"P:\\proj\\a\\b"}},
        {"Projects:\\a\\b", {"P:\\proj\\a\\b"}},
        {"projects:/a", {"P:\\proj\\a"}}, // case and slash direction do not matter
        {"PROFILE:x", {"C:\\Users\\u\\prof\\x"}},
        {"Media:clip", {"D:\\m\\clip", "E:\\m\\clip"}},
        {"C:\\database\\x", {"D:\\d\\base\\x"}}, // plain text, not folder-aware
        {"Prof:x", {"Prof:x"}},
        {"Profile:a;Projects:b", {"C:\\Users\\u\\prof\\a", "P:\\proj\\b"}},
        {"\\home\\u\\x", {"\\home\\u\\x"}},
    };
    for (const auto& c : cases) {
        KsPath path(c.path);
        int count = path.Map(map);
        EXPECT_EQ(PathSegments(path), c.expected) << c.path;
        // The count must be positive exactly when mapping changed the segments. Comparing with an
        // unmapped KsPath of the same text keeps plain normalisation from counting as a change.
        EXPECT_EQ(count > 0, PathSegments(KsPath(c.path)) != c.expected) << c.path;
    }
}

TEST(PathMaps, ChainedEntriesResolveInEitherOrder) {
    for (bool projectsFirst : {true, false}) {
        Entries entries = {{"AllData:", "C:\\data\\"}, {"Projects:", "AllData:projects\\"}};
        if (projectsFirst) std::swap(entries[0], entries[1]);
        KsPath path("Projects:x");
        // "Projects:x" first becomes "AllData:projects\x", then "C:\data\projects\x": two
        // replacements, whichever entry was added first.
        EXPECT_EQ(path.Map(MakeMap(entries)), 2);
        EXPECT_EQ(PathSegments(path), List{"C:\\data\\projects\\x"});
    }
}

TEST(PathMaps, OnlyStringEntriesMapAndOnlyTablesAreMaps) {
    ScriptVal map(SVT_Table);
    map.FindKey("Num:") = 5;
    map.FindKey(1) = "X:\\";
    map.FindKey("Ok:") = "\\ok\\";
    KsPath path("Num:a;Ok:b");
    // The entry with a number as its value and the one with a number as its key are both passed
    // over, so just "Ok:" counts.
    EXPECT_EQ(path.Map(map), 1);
    EXPECT_EQ(PathSegments(path), (List{"Num:a", "\\ok\\b"}));

    KsPath untouched("Profile:x");
    EXPECT_EQ(untouched.Map(ScriptVal("not a table")), 0);
    EXPECT_EQ(untouched.ReverseMap(ScriptVal()), 0);
    EXPECT_EQ(PathSegments(untouched), List{"Profile:x"});
}

TEST(PathMaps, TextForms) {
    char text[KsPath::k_MaxPath];
    std::strcpy(text, "projects:/a");
    EXPECT_TRUE(_ReplacePath(text, "Projects:", "P:\\proj"));
    EXPECT_STREQ(text, "P:\\proj/a"); // the rest keeps its separators
    EXPECT_FALSE(_ReplacePath(text, "Media:", "x"));
    EXPECT_FALSE(_ReplacePath(nullptr, "a", "b"));
    // A result that does not fit the buffer is refused and leaves the text as it was.
    char small[12] = "Pro:abc";
    // The new folder alone has 13 characters, already more than the 12 bytes of the buffer.
    EXPECT_FALSE(_ReplacePath(small, "Pro:", "\\long\\folder\\", sizeof small));
    EXPECT_STREQ(small, "Pro:abc");

    ScriptVal empty(SVT_Table);
    std::strcpy(text, " C:/x ");
    EXPECT_EQ(MapPath(text, empty, sizeof text), 0);
    EXPECT_STREQ(text, "C:\\x"); // written back normalised even when nothing matched
    std::strcpy(text, "Media:a;Profile:b");
    // The count is of replacements, not of resulting segments: "Media:" and "Profile:" are
    // replaced once each, yet three segments come out.
    EXPECT_EQ(MapPath(text, MakeMap(kMap), sizeof text), 2);
    EXPECT_STREQ(text, "D:\\m\\a;E:\\m\\a;C:\\Users\\u\\prof\\b");
    EXPECT_EQ(MapPath(nullptr, empty, 10), 0);

    KsPath path("Media:x;Other:y");
    EXPECT_TRUE(ReplacePath(path, "media:", "\\a;\\b\\"));
    EXPECT_EQ(PathSegments(path), (List{"\\a\\x", "\\b\\x", "Other:y"}));
    // Cleared first so that the result does not depend on the environment the tests run in.
    unsetenv("PLXTEST_UNSET");
    EXPECT_FALSE(ReplacePath(path, "Other:", "$(PLXTEST_UNSET)")); // a to-list that gives no folder
    EXPECT_FALSE(ReplacePath(path, "Nothing:", "\\z"));
    EXPECT_EQ(path.GetNumSegments(), 3);
}

TEST(PathMaps, ReverseMapping) {
    ScriptVal map = MakeMap({{"AllData:", "C:\\data\\"}, {"Projects:", "C:\\data\\projects\\"}});
    char text[KsPath::k_MaxPath] = "C:\\data\\projects\\p1";
    // The result is the length of the folder that matched: "C:\data\projects\" has 17 characters,
    // against 8 for "C:\data\".
    EXPECT_EQ(ReverseMapPath(text, map), 17); // the longer mapped folder wins
    EXPECT_STREQ(text, "Projects:\\p1");

    ScriptVal noSlash = MakeMap({{"AllData:", "C:\\data"}});
    std::strcpy(text, "C:\\data");
    EXPECT_EQ(ReverseMapPath(text, noSlash), 0); // the mapped folder is "C:\data\", one longer
    EXPECT_STREQ(text, "C:\\data");
    std::strcpy(text, "c:/DATA/x");
    // Case and slash direction are ignored, and the 8 includes the backslash added to the mapped
    // folder.
    EXPECT_EQ(ReverseMapPath(text, noSlash), 8);
    EXPECT_STREQ(text, "AllData:\\x");

    // Keys map through the whole map before they are compared.
    ScriptVal chained = MakeMap({{"AllData:", "C:\\data\\"}, {"Projects:", "AllData:projects\\"}});
    // "Projects:" stands for "C:\data\projects\" once "AllData:" is resolved, so it wins the first
    // segment; the second matches just "C:\data\", and the third matches nothing.
    KsPath path("C:\\data\\projects\\p1;C:\\data\\other;D:\\x");
    EXPECT_GT(path.ReverseMap(chained), 0);
    EXPECT_EQ(PathSegments(path), (List{"Projects:\\p1", "AllData:\\other", "D:\\x"}));

    char small[16] = "C:\\data\\x";
    // The prefix has 20 characters and cannot fit in 16 bytes, so the result is 0 and the text
    // stays.
    EXPECT_EQ(ReverseMapPath(small, MakeMap({{"AVeryLongPrefixName:", "C:\\data\\"}}), sizeof small), 0);
    EXPECT_STREQ(small, "C:\\data\\x");
}

TEST(PathMaps, MapsThatNeverSettleEnd) {
    // Capturing has to start before the first map that does not settle, or its warning would be
    // missed.
    testing::internal::CaptureStderr();
    struct {
        Entries entries;
        const char* path;
    } cases[] = {
        {{{"A:", "B:"}, {"B:", "A:"}}, "A:x"},
        {{{"", "X\\"}}, "a"},           // an empty from-prefix matches every text
        {{{"L:", "L:x;L:y"}}, "L:"},    // doubles the segments on every pass
        {{{"S:", "S:"}}, "S:x"},        // onto itself: settles as S:\x
        {{{"G:", "G:\\deeper"}}, "G:"}, // grows on every pass
    };
    // Where such a map stops is left open; the test asks just that it returns, reports a
    // replacement and keeps at least one segment.
    for (const auto& c : cases) {
        KsPath path(c.path);
        EXPECT_GT(path.Map(MakeMap(c.entries)), 0) << c.path;
        EXPECT_GT(path.GetNumSegments(), 0) << c.path;
    }
    KsPath self("S:x");
    self.Map(MakeMap({{"S:", "S:"}}));
    EXPECT_EQ(PathSegments(self), List{"S:\\x"});

    // A key whose value is no string stands for itself in reverse mapping.
    ScriptVal odd(SVT_Table);
    odd.FindKey("Projects:") = 3;
    KsPath reverse("Projects:x");
    EXPECT_GT(reverse.ReverseMap(odd), 0);
    EXPECT_EQ(PathSegments(reverse), List{"Projects:\\x"});

    std::string warnings = testing::internal::GetCapturedStderr();
    size_t first = warnings.find("WARNING: ");
    EXPECT_NE(first, std::string::npos);
    // Since the warning comes once per process, an earlier test that provokes it would use it up
    // and make the search for the first one fail.
    EXPECT_EQ(warnings.find("WARNING: ", first + 1), std::string::npos); // once per process
}
