// Documented script methods: the help text built from the doc tags.
#include "orvel/base/DocScriptSymbol.h"

#include <gtest/gtest.h>

using namespace orvel;

namespace {

struct Documented : Object {};
// Must stay above the symbols that name it: statics of one source file are constructed from top to
// bottom, and s_Exit uses this object in its constructor.
ScriptInfoT<Documented> s_PallexInfo(1, "Pallex", "", "");
// Fills the function slot of every symbol here. The tests only read help texts and flags, so it is
// not called.
void Nothing(void*, ScriptArgs&, ScriptSymbol*, bool) {}

// The tags are read in order up to the closing 0. DocOptional stands before the argument it opens
// the bracket for, which gives "[number exitcode]".
DocScriptSymbol s_Exit(1, "Exit", SSF_METHOD, &Nothing, s_PallexInfo, DocShortHelp, "Exit Pallex", DocUsage,
                       "Exit with optional exit code", DocOptional, 1, DocArgType, "number", DocArgName,
                       "exitcode", DocBody, "Ends the program.", 0);

} // namespace

TEST(DocScriptSymbolTest, ExitHelpText) {
    EXPECT_STREQ(s_Exit.HelpText(), "Pallex:Exit( [number exitcode])\n"
                                    "  Exit with optional exit code\n\n"
                                    "Ends the program.\n\n");
    EXPECT_STREQ(s_Exit.ShortHelp(), "Exit Pallex");
    // Only SSF_METHOD was passed in; the constructor adds SSF_DOCUMENTED itself.
    EXPECT_EQ(s_Exit.m_Flags, SSF_METHOD | SSF_DOCUMENTED);
    // Constructing the symbol with s_PallexInfo is enough to make it findable there, and the
    // lookup gives the same object, not a copy.
    EXPECT_EQ(s_PallexInfo.FindSymbol("Exit", 0), &s_Exit);
    EXPECT_EQ(s_Exit.docTags->GetString(DocArgName, nullptr), std::string("exitcode"));
}

TEST(DocScriptSymbolTest, HelpTextCases) {
    struct Case {
        const char* name;
        const DocScriptSymbol& symbol;
        const char* help;
        const char* shortHelp;
    };
    // These symbols are static because s_PallexInfo outlives the test and keeps pointers to them.
    // Without DocUsage the help text has no signature line.
    static DocScriptSymbol noUsage(1, "Plain", SSF_METHOD, &Nothing, s_PallexInfo, DocCode, "x = 1", DocBody,
                                   "Text.", 0);
    // An attribute is shown in a read form and a write form with no break between them. The return
    // name "hidden" does not appear in the text.
    static DocScriptSymbol variable(1, "Rate", SSF_ATTRIBUTE, &Nothing, s_PallexInfo, DocUsage, "The rate",
                                    DocReturnType, "number", DocReturnName, "hidden", DocArgType, "number",
                                    DocArgName, "rate", 0);
    // A null DocUsage still asks for the signature line but adds no description under it. One
    // DocOptional covers b and c: each opens its own bracket, and all of them close at the end.
    static DocScriptSymbol nested(1, "Move", SSF_METHOD, &Nothing, s_PallexInfo, DocShortHelp, "Moves",
                                  DocUsage, nullptr, DocReturnType, "boolean", DocArgType, "number",
                                  DocArgName, "a", DocOptional, 1, DocArgType, "number", DocArgName, "b",
                                  DocArgType, "number", DocArgName, "c", 0);
    // The space after the type is written even when no argument name follows.
    static DocScriptSymbol unnamed(1, "Odd", SSF_METHOD, &Nothing, s_PallexInfo, DocUsage, "u", DocArgType,
                                   "string", 0);
    const Case cases[] = {
        {"no usage: paragraphs only", noUsage, "x = 1\n\nText.\n\n", ""},
        {"variable: read and write form on one line", variable,
         "number = Pallex.RatePallex.Rate = number\n  The rate\n\n", ""},
        {"nested optional brackets", nested, "boolean Pallex:Move(number a [, number b [, number c]])\n",
         "Moves"},
        {"a type without a name", unnamed, "Pallex:Odd(string )\n  u\n\n", ""},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.symbol.HelpText(), c.help) << c.name;
        // Without DocShortHelp the answer is an empty text, not null.
        ASSERT_NE(c.symbol.ShortHelp(), nullptr) << c.name;
        EXPECT_STREQ(c.symbol.ShortHelp(), c.shortHelp) << c.name;
    }
}
