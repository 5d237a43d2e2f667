/*
 * Checks how names are cleaned, which words are refused as names, and how text with embedded
 * numbers is ordered. The stripping tests go through a helper that owns the output buffer. The
 * ordering test runs each pair in both directions, so a result whose sign does not flip with its
 * arguments fails.
 */
#include "script/util/NameUtil.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

// The buffer holds the input plus its terminator, so stripped text must not be longer than its
// source. The '?' filling makes a missing terminator show up as stray characters.
std::string Strip(const char* input) {
    std::string output(input ? std::strlen(input) + 1 : 1, '?');
    StripName(output.data(), input);
    return output.c_str();
}

// Reduces a comparison result to -1, 0 or 1, since only its sign matters to the table.
int Sign(int n) {
    return (n > 0) - (n < 0);
}

} // namespace

TEST(NameUtil, StripNameKeepsLettersAndLaterDigits) {
    struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"3d Model-1", "dModel1"},   {"_x9", "_x9"}, {"123", ""}, {"", ""},
        {"Ärger 2. Öl", "Ärger2Öl"}, // Latin letters beyond ASCII
        {"Ελλάδα-1", "Ελλάδα1"},     // Greek
        {"名前_1", "名前_1"},        // CJK letters
        {"a\xff\xc0\xafz", "az"},    // invalid and overlong bytes are dropped
        {"x\xe2\x80\x94y", "xy"},    // an em dash is no letter
    };
    for (const auto& c : cases)
        EXPECT_EQ(Strip(c.input), c.expected) << c.input;
    EXPECT_EQ(Strip(nullptr), "");
}

TEST(NameUtil, StripNameIgnoresTheUserLocale) {
    // A process locale that differs must not change the classification.
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // The next setlocale call may overwrite the returned text, so it is copied before the switch.
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(Strip("é1"), "é1");
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(NameUtil, ReservedNames) {
    // Reserved words match whole and in any case: "RENDER" is refused, "render2" passes.
    for (const char* reserved : {"End", "RENDER", "and", "while", "Function", "nil"})
        EXPECT_FALSE(IsValidName(reserved)) << reserved;
    for (const char* valid : {"ending", "", "render2", "_end", "x"})
        EXPECT_TRUE(IsValidName(valid)) << valid;
    EXPECT_TRUE(CompareName("abc", "abc"));
    EXPECT_FALSE(CompareName("abc", "ABC"));
}

TEST(NameUtil, SmartComparison) {
    struct {
        const char* a;
        const char* b;
        int order;
    } cases[] = {
        {"shot9", "shot10", -1},
        {"a01", "a1", 0},
        {"10a", "9a", -1}, // a leading number is text
        {"Shot", "shot", 0},
        {"shot_b", "SHOT_A", 1},
        {"v2_final", "v2_draft", 1},
        {"x", "x1", -1},
        {"", "", 0},
        {"f99999999999", "f100000000000", -1},
        {"a2b10", "a2b9", 1},
        {"\xc3\xa4", "\xc3\x84", 1}, // only ASCII folds
    };
    // Digit runs after text compare by value, so "a01" equals "a1"; the 11 and 12 digit numbers
    // exceed 32 bits.
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(stricoll_smart(c.a, c.b)), c.order) << c.a << " " << c.b;
        EXPECT_EQ(Sign(stricoll_smart(c.b, c.a)), -c.order) << c.b << " " << c.a;
    }
    EXPECT_LT(wcsicoll_smart(L"Shot9", L"shot10"), 0);
    EXPECT_EQ(wcsicoll_smart(L"a01", L"A1"), 0);
    EXPECT_LT(wcsicoll_smart(L"10a", L"9a"), 0);
}
