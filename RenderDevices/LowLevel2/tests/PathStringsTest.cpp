/*
 * Pins down the exact text that the path and config-text helpers produce, mostly through tables of
 * input and expected output. Helpers that edit in place get a writable copy of the text, and the
 * two display forms share one output buffer across their calls. Many rows are edge cases, so a
 * changed rule shows up as a failed row.
 */
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "platform/StrBuf.h"
#include "FileTestUtil.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

TEST(PathStrings, FileNameAndFolder) {
    EXPECT_STREQ(FindFileName("C:file.txt"), "file.txt");
    EXPECT_STREQ(FindFileName("dir/"), "");
    EXPECT_STREQ(FindFileName("name"), "name");
    EXPECT_STREQ(FindFileName("Media:shots\\a.dpx"), "a.dpx");

    // The folder keeps its last separator and comes back with backslashes: "C:/a/b.txt" gives
    // "C:\a\" here. Without a folder part, "b.txt" and "\b.txt" come back whole but "x" does not.
    struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"C:/a/b.txt", "C:\\a\\"}, {"C:\\a\\", "C:\\a\\"},       {"b.txt", "b.txt"}, {"\\b.txt", "\\b.txt"},
        {"x", "<null>"},           {"/home/u/a", "\\home\\u\\"}, {"a/", "a\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Take(GetFolder(c.path, false)), c.folder) << c.path;
    EXPECT_EQ(GetFolder(nullptr, false), nullptr);
}

TEST(PathStrings, SeparatorEdits) {
    // One pass drops one separator of each pair and does not look again, so three backslashes
    // become two. A mixed pair keeps its second character, and the double start of "\\srv\s" is
    // not spared.
    struct {
        const char* in;
        const char* out;
    } collapse[] = {
        {"a//b", "a/b"}, {"a\\\\\\b", "a\\\\b"}, {"\\\\srv\\s", "\\srv\\s"}, {"a\\/b", "a/b"}, {"ab", "ab"},
    };
    for (const auto& c : collapse) {
        std::string text = c.in;
        CollapseDoubleSeparators(text.data());
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
    char slashes[] = "a/b\\c/";
    ToBackslashes(slashes);
    EXPECT_STREQ(slashes, "a\\b\\c\\");
    EXPECT_EQ(Take(EscapeBackslashes("C:\\a\\b")), "C:\\\\a\\\\b");
    EXPECT_EQ(Take(EscapeBackslashes("plain \"q\"")), "plain \"q\""); // only backslashes

    char room[8] = "abc"; // length + 2 < 8: room for the backslash
    AddTrailingBackslash(room, sizeof room);
    EXPECT_STREQ(room, "abc\\");
    char tight[5] = "abc"; // a buffer of length + 2 bytes is left alone
    AddTrailingBackslash(tight, sizeof tight);
    EXPECT_STREQ(tight, "abc");
    char ends[8] = "abc/";
    AddTrailingBackslash(ends, sizeof ends);
    EXPECT_STREQ(ends, "abc/");
    char empty[8] = "";
    AddTrailingBackslash(empty, sizeof empty);
    EXPECT_STREQ(empty, "");

    for (const char* text : {"a", "a\\", "a/", ""}) {
        StrBuf folder(text);
        folder.AddTrailingSeparator();
        EXPECT_STREQ(folder.Text(), std::string(text) == "a" ? "a\\" : text);
    }
}

TEST(PathStrings, DisplayForms) {
    char out[256];
    // Of the five pieces C:, a, b, c and d.txt, the first two and last two stay and b becomes
    // "...". Four pieces leave nothing to drop, yet the result is still 1.
    EXPECT_EQ(AbbreviatePath("C:\\a\\b\\c\\d.txt", out, sizeof out), 1);
    EXPECT_STREQ(out, "C:\\a\\...\\c\\d.txt");
    EXPECT_EQ(AbbreviatePath("C:\\a\\b\\c.txt", out, sizeof out), 1);
    EXPECT_STREQ(out, "C:\\a\\b\\c.txt");
    strcpy(out, "keep");
    EXPECT_EQ(AbbreviatePath(nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "keep");

    const char* path = "C:\\a\\b\\c\\d\\e\\f.txt";
    // The first three pieces stay and the level says how many after them go: level 2 drops c and
    // d. Level 9 drops only c, d and e, because the file name must remain.
    struct {
        int level;
        bool shortened;
        const char* text;
    } levels[] = {
        {0, false, "C:\\a\\b\\c\\d\\e\\f.txt"}, {1, true, "C:\\a\\b\\...\\d\\e\\f.txt"},
        {2, true, "C:\\a\\b\\...\\e\\f.txt"},   {3, true, "C:\\a\\b\\...\\f.txt"},
        {9, true, "C:\\a\\b\\...\\f.txt"},
    };
    for (const auto& c : levels) {
        EXPECT_EQ(ShortenPath(path, c.level, out, sizeof out), c.shortened) << c.level;
        EXPECT_STREQ(out, c.text) << c.level;
    }
    for (int level = 0; level < 4; ++level) {
        EXPECT_FALSE(ShortenPath("C:\\a\\b\\c.txt", level, out, sizeof out));
        EXPECT_STREQ(out, "C:\\a\\b\\c.txt");
    }
    // A closing separator belongs to no piece and is dropped from a shortened text.
    EXPECT_TRUE(ShortenPath("/a/b/c/d/e/", 1, out, sizeof out));
    // The leading slash makes an empty first piece, so that, a and b stay and c goes. The path's
    // own slashes are kept; the separator after the dots is a backslash.
    EXPECT_STREQ(out, "/a/b/...\\d/e");
}

TEST(PathStrings, RelativePaths) {
    struct {
        const char* path;
        bool relative;
    } cases[] = {
        {"\\\\srv\\x", false}, {"//srv/x", false}, {"C:\\x", false}, {"\\x", false}, {"/usr/lib", false},
        {"x\\y", true},        {"C:", true},       {"a", true},      {"", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsRelativePath(c.path, false), c.relative) << c.path;
    EXPECT_FALSE(IsRelativePath(nullptr, false));
}

TEST(PathStrings, SkipPrefixNoCase) {
    const char* text = "Media:shots";
    EXPECT_EQ(SkipPrefixNoCase(text, "MEDIA:"), text + 6);
    EXPECT_EQ(SkipPrefixNoCase(text, "Medias"), nullptr);
    EXPECT_EQ(SkipPrefixNoCase(text, ""), text);
    EXPECT_EQ(SkipPrefixNoCase("Me", "Media"), nullptr);
}

TEST(PathStrings, CleanConfigText) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"A=1 // note", "A=1 \n"},
        {"A=1 /* two\nlines */B=2\n", "A=1       \n        B=2\n"},
        {"PATH=C:\\a--b\n", "PATH=C:\\a\n"},
        {"X=1\nLAST", "X=1\nLAST\n"},
        {"/* /* */ */K=1", "           K=1\n"},
        {"/*/ still comment */X", "                    X\n"},
        {"a*/b /* c */ d", "a  b         d\n"}, // a stray closer does not swallow the comment after it
        {"keep\r\n", "keep\r\n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The call gets the pointer's address and may change it, so the text starts as a malloc
        // block and free takes whatever pointer is there afterwards.
        char* text = strdup(c.in);
        int64_t length = CleanConfigText(&text);
        EXPECT_STREQ(text, c.out) << c.in;
        EXPECT_EQ(length, int64_t(strlen(c.out)));
        free(text);
    }
}
