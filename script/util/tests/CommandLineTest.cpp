#include "script/util/CommandLine.h"

#include <gtest/gtest.h>

using Args = std::vector<std::string>;

TEST(CommandLine, Split) {
    struct {
        const char* text;
        Args expected;
    } cases[] = {
        {"orvelScript.exe -s", {"orvelScript.exe", "-s"}},
        {"  a \t b  ", {"a", "b"}},
        {"", {}},
        {" \t ", {}},
        {"\"C:\\Program Files\\x.exe\" \"two words\"", {"C:\\Program Files\\x.exe", "two words"}},
        {"a\"b c\"d e", {"ab cd", "e"}},   // quotes group inside an argument
        {"\"\" x", {"", "x"}},             // an empty quoted argument
        {"a\\\\b c\\", {"a\\\\b", "c\\"}}, // backslashes without a quote are literal
        {"a\\\"b", {"a\"b"}},              // \" is a literal quote
        {"a\\\\\"b c\"", {"a\\b c"}},      // \\" is one backslash, then the quote groups
        {"a\\\\\\\"b", {"a\\\"b"}},        // \\\" is a backslash and a literal quote
        {"\"a\"\"b\" c", {"a\"b", "c"}},   // "" inside quotes is one quote
        {"\"unclosed arg", {"unclosed arg"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitCommandLine(c.text), c.expected) << c.text;
    EXPECT_TRUE(SplitCommandLine(nullptr).empty());
}

TEST(CommandLine, QuotedArgumentsRoundTrip) {
    Args args = {"plain",
                 "",
                 "two words",
                 "tab\there",
                 "quote\"inside",
                 "\"",
                 "trailing\\",
                 "with space\\",
                 "C:\\dir with space\\",
                 "back\\\\\"quote",
                 "\\\\server\\share",
                 "a\\b",
                 "new\nline",
                 "\\\"",
                 "  "};
    std::string line;
    for (const std::string& arg : args)
        line += (line.empty() ? "" : " ") + QuoteCommandLineArg(arg);
    EXPECT_EQ(SplitCommandLine(line.c_str()), args) << line;
    EXPECT_EQ(QuoteCommandLineArg("plain\\path"), "plain\\path");
    EXPECT_EQ(QuoteCommandLineArg("a b\\"), "\"a b\\\\\"");
}
