// UTF-8 stepping and the Latin-1 fallback repair.
#include "script/util/Utf8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(Utf8Test, StepsOverWholeCharacters) {
    struct Case {
        const char* text;
        size_t next; // bytes to the next character from the start
    } cases[] = {
        {"a", 1},
        {"\xC3\xA9x", 2},
        {"\xE2\x82\xAC", 3},
        {"\xF0\x9F\x98\x80", 4},
        {"\xE9x", 1},
        {"\xC3", 1},
        {"\xC0\x80", 1}, // a lone byte, a cut sequence, an overlong form
        {"\xED\xA0\x80", 1},
        {"", 0}, // a surrogate, the end
    };
    for (const Case& c : cases)
        EXPECT_EQ(NextUtf8Char(c.text) - c.text, static_cast<long>(c.next)) << c.text;

    const char* text = "a\xC3\xA9\xE9\xE2\x82\xAC";
    const char* end = text + std::strlen(text);
    EXPECT_EQ(PrevUtf8Char(text, end), end - 3);
    EXPECT_EQ(PrevUtf8Char(text, end - 3), end - 4); // the lone byte
    EXPECT_EQ(PrevUtf8Char(text, end - 4), text + 1);
    EXPECT_EQ(PrevUtf8Char(text, text + 1), text);
    EXPECT_EQ(PrevUtf8Char(text, text), text);
}

TEST(Utf8Test, Latin1FallbackKeepsValidTextAndRepairsTheRest) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\xFF\xC3", "\xC3\xBF\xC3\x83"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string out(2 * c.in.size() + 1, '?');
        size_t n = Utf8FromLatin1Fallback(c.in.c_str(), c.in.size(), out.data());
        EXPECT_EQ(out.substr(0, n), c.out);
        EXPECT_EQ(out[n], 0);
    }
}
