/*
 * Runs tables of inputs and expected results through helpers for zero-terminated byte strings. The
 * searches and comparisons that ignore case follow the folding checked first, which covers ASCII
 * and three Latin-1 letters, so other accented capitals stay distinct. Searches return pointers,
 * which the tests turn into offsets; cleaners change the caller's buffer; joining returns a block
 * that the caller frees.
 */
#include "platform/StringUtil.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
// Offset of a found pointer, -1 for null.
long At(const char* text, const char* found) {
    // A found pointer must lie in the same text, since subtracting pointers into different arrays
    // is undefined.
    return found ? long(found - text) : -1;
}
} // namespace

// All 256 byte values are tried, so a fold added for another letter fails here. The three Latin-1
// capitals move by 0x20 just as ASCII ones do: 0xC5 becomes 0xE5.
TEST(StringUtil, FoldCharChangesOnlyAsciiCapitalsAndThreeLatin1Bytes) {
    for (int c = 0; c < 256; ++c) {
        int expected = c;
        if (c >= 'A' && c <= 'Z')
            expected = c + 32;
        else if (c == 0xC5 || c == 0xC4 || c == 0xD6)
            expected = c + 0x20;
        EXPECT_EQ(FoldChar(static_cast<unsigned char>(c)), expected) << c;
    }
}

// Matches may overlap when searching for the last one: "aa" in "aaa" is found at 0 and at 1. An
// empty search text finds nothing rather than matching everywhere.
TEST(StringUtil, FindNoCase) {
    struct {
        const char* text;
        const char* search;
        long first, last;
    } cases[] = {
        {"xxAbxab", "aB", 2, 5},
        {"\xC5ngstr\xF6m", "\xE5NGSTR\xD6M", 0, 0},
        {"caf\xC9", "caf\xE9", -1, -1}, // 0xC9 does not fold
        {"abc", "", -1, -1},
        {"", "a", -1, -1},
        {"ab", "abc", -1, -1},
        {"aaa", "aa", 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(At(c.text, FindNoCase(c.text, c.search)), c.first) << c.text << " / " << c.search;
        EXPECT_EQ(At(c.text, FindLastNoCase(c.text, c.search)), c.last) << c.text << " / " << c.search;
    }
}

// The result points at the start of the suffix within the text, so "clip.DPX" gives 4. An empty
// suffix counts as no match.
TEST(StringUtil, EndsWithNoCase) {
    struct {
        const char* text;
        const char* suffix;
        long at;
    } cases[] = {
        {"clip.DPX", ".dpx", 4}, {"clip.DPX", "", -1}, {"dpx", ".dpx", -1}, {"clip.dpx", ".exr", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(At(c.text, EndsWithNoCase(c.text, c.suffix)), c.at) << c.text;
}

// Two nulls are equal, but null and an empty string are not.
TEST(StringUtil, EqualsNoCase) {
    struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {{"Take.AVI", "take.avi", true},
                 {"\xC5r.mov", "\xE5R.MOV", true},
                 {"take.avi", "take.av", false},
                 {"take.av", "take.avi", false},
                 {"", "", true},
                 {nullptr, nullptr, true},
                 {nullptr, "", false}};
    for (const auto& c : cases)
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal) << (c.a ? c.a : "null") << " / " << (c.b ? c.b : "null");
}

// No cleaner here makes its text longer, which is what lets them work in the caller's buffer.
// ToXmlName replaces a digit or hyphen at the start but keeps a later hyphen. The trimming
// cleaners leave a text of one lone space or quote as it is.
TEST(StringUtil, InPlaceCleaners) {
    struct {
        void (*clean)(char*);
        const char* in;
        const char* out;
    } cases[] = {
        {ToLowerFolded, "AbC\xC4\xD6\xC9", "abc\xE4\xF6\xC9"},
        {SpacesToUnderscores, " a b ", "_a_b_"},
        {ToIdentifier, "a-b.c", "a_b_c"},
        {ToIdentifier, "\xE5x9", "_x9"},
        {ToXmlName, "1a-b c", "_a-b_c"},
        {ToXmlName, "-x:y.{\x80", "_x:y.__"},
        {RemoveQuotes, "\"a\"b\"", "ab"},
        {RemoveBlanksAndQuotes, " a\t\"b\"\r\nc ", "abc"},
        {TrimSpaces, "  a b  ", "a b"},
        {TrimSpaces, " ", " "},
        {TrimSpacesThenQuotes, "  \"a b\"  ", "a b"},
        {TrimSpacesThenQuotes, " \" ", "\""},
        {TrimQuotesAndSpace, "  \"C:\\dir\\\"\r\n", "C:\\dir\\"},
        {TrimQuotesAndSpace, "\"", "\""},
        {TrimQuotesAndSpace, "\tvalue \r\n", "value"},
    };
    for (const auto& c : cases) {
        // The cleaners write to their argument, so each case works on a copy of its literal.
        std::string text = c.in;
        c.clean(text.data());
        // A cleaner can move the terminator but not the std::string's size, so the comparison
        // reads up to the terminator.
        EXPECT_STREQ(text.c_str(), c.out) << c.in;
    }
    ToLowerFolded(nullptr);
}

// The null ends the list, while an empty string is passed over. With no characters to join the
// result is null, not an empty block.
TEST(StringUtil, ConcatStrings) {
    EXPECT_EQ(ConcatStrings("", "", nullptr), nullptr);
    EXPECT_EQ(ConcatStrings(nullptr, nullptr), nullptr);
    char* joined = ConcatStrings("a", "bc", "", "d", nullptr);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "abcd");
    free(joined);
}

TEST(StringUtil, DigitScanning) {
    const char* name = "shot_0012.dpx";
    EXPECT_EQ(At(name, FindFirstDigit(name)), 5);
    EXPECT_EQ(FindFirstDigit("abc"), nullptr);
    // The scan runs backwards from the first argument and never passes the second. From offset 8,
    // the digit 2, it walks to the run's start at 5; from 12 it first skips the extension.
    EXPECT_EQ(At(name, FindDigitRunStart(name + 8, name)), 5);  // from the last digit
    EXPECT_EQ(At(name, FindDigitRunStart(name + 12, name)), 5); // from the extension back
    EXPECT_EQ(FindDigitRunStart(name + 4, name), nullptr);
    const char* lead = "12ab";
    EXPECT_EQ(At(lead, FindDigitRunStart(lead + 3, lead)), 0);
    EXPECT_TRUE(IsAllDigits(name + 5, name + 9));
    EXPECT_FALSE(IsAllDigits(name + 4, name + 9));
    // An empty range does not count as all digits.
    EXPECT_FALSE(IsAllDigits(name + 5, name + 5));
    const char* text = "ab,cd";
    EXPECT_EQ(At(text, FindFirstOf3(text, text + 5, ';', ',', '#')), 2);
    EXPECT_EQ(At(text, FindFirstOf3(text, text + 2, ';', ',', '#')), 2); // none: end
    EXPECT_EQ(At(text, FindFirstOf3(text, text + 6, 'x', 'y', 'z')), 5); // the terminator
}

// The key is matched anywhere, even inside a longer word, so "LUT=" is found in "XLUT=abc". A
// value runs to the newline and keeps a carriage return before it; an empty value reads as
// missing.
TEST(StringUtil, FindKeyValue) {
    struct {
        const char* key;
        const char* text;
        const char* value;
        const char* unquoted;
    } cases[] = {
        {"LUT=", "XLUT=abc\nB=1", "abc", "abc"}, {"lut=", "A=1\nLUT=\"x y\"\r\nB=2", "\"x y\"\r", "x y\r"},
        {"LUT=", "LUT=\nB=2", nullptr, nullptr}, {"LUT=", "A=1", nullptr, nullptr},
        {"B=", "A=1\nB=tail", "tail", "tail"},
    };
    for (const auto& c : cases) {
        const char* end = c.text + strlen(c.text);
        const char* value = FindKeyValue(c.key, c.text, end);
        EXPECT_STREQ(value ? value : nullptr, c.value) << c.text;
        const char* unquoted = FindKeyValueUnquoted(c.key, c.text, end);
        EXPECT_STREQ(unquoted ? unquoted : nullptr, c.unquoted) << c.text;
    }
    // The end pointer bounds the value and the key.
    const char* text = "A=12345\nB=1";
    // The range covers just "A=123". The result ends there although the source goes on with 45, so
    // it is a terminated copy and not a pointer into the text.
    EXPECT_STREQ(FindKeyValue("A=", text, text + 5), "123");
    EXPECT_EQ(FindKeyValue("B=", text, text + 6), nullptr);
    // A value that does not fit the buffer is treated as missing rather than cut.
    std::string longText = "K=" + std::string(3000, 'v');
    EXPECT_EQ(FindKeyValue("K=", longText.c_str(), longText.c_str() + longText.size()), nullptr);
}
