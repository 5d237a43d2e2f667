#include "script/core/AsciiCase.h"

#include <gtest/gtest.h>

#include <string_view>

// Only A-Z fold: '@' and '[' sit just outside the range, 0xC4 is a Latin-1 capital and 0xC3 0x84
// the same letter in UTF-8; none of them changes.
TEST(AsciiCase, FoldEqualLess) {
    using namespace std::string_view_literals;
    struct {
        std::string_view a, b;
        bool equal, less, greater;
    } cases[] = {
        {"", "", true, false, false},
        {"ABC", "abc", true, false, false},
        {"Pallex.CFG", "pallex.cfg", true, false, false},
        {"@", "`", false, true, false},
        {"[", "{", false, true, false},
        {"Z", "z", true, false, false},
        {"\xC4", "\xE4", false, true, false},
        {"\xC3\x84", "\xC3\xA4", false, true, false},
        {"abc", "ABCD", false, true, false},
        {"abD", "ABc", false, false, true},
        {"a_b", "A.B", false, false, true},       // '_' (0x5F) after '.' (0x2E)
        {"\xE9", "z", false, false, true},        // bytes compare unsigned
        {"a\0b"sv, "A\0B"sv, true, false, false}, // counted texts, not C strings
        {"a\0b"sv, "a"sv, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
        EXPECT_EQ(AsciiEqual(c.a, c.b), c.equal);
        EXPECT_EQ(AsciiEqual(c.b, c.a), c.equal);
        EXPECT_EQ(AsciiLess(c.a, c.b), c.less);
        EXPECT_EQ(AsciiLess(c.b, c.a), c.greater);
    }
    for (int c = 0; c < 256; ++c) {
        const char expected = (c >= 'A' && c <= 'Z') ? char(c + 32) : char(c);
        EXPECT_EQ(AsciiFold(char(c)), expected) << c;
    }
    EXPECT_EQ(AsciiFold(L'Q'), L'q');
    EXPECT_EQ(AsciiFold(wchar_t(0xC4)), wchar_t(0xC4));
    static_assert(AsciiEqual("KEY", "key") && AsciiLess("a", "B"));
}
