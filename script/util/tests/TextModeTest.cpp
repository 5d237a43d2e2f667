/*
 * Checks the in-place change of CR LF pairs into LF, including lone carriage returns and null
 * input.
 */
#include "script/util/TextMode.h"

#include <gtest/gtest.h>
#include <string>

TEST(TextMode, CrLfBecomesLfAndLoneCrStays) {
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a\r\nb", "a\nb"},         {"a\r\n\r\nb\r\n", "a\n\nb\n"},
        {"a\rb", "a\rb"},           {"a\r\r\nb", "a\r\nb"},
        {"end\r", "end\r"},         {"", ""},
        {"no breaks", "no breaks"},
    };
    for (auto& c : cases) {
        std::string text = c.in;
        // The text only shrinks, and the returned length cuts off what is left behind.
        text.resize(TranslateCrLf(text.data(), text.size()));
        EXPECT_EQ(text, c.out) << c.in;
    }
    EXPECT_EQ(TranslateCrLf(nullptr, 5), 0u);
}
