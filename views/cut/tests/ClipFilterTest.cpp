// The clip filter without a window: the row compiler, the literals, the regular-expression string
// functions, the evaluation of the compiled function over a metadata table (errors, the
// instruction budget), and the text of "Create Sub from Filter".
#include "views/cut/ClipFilter.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <string>

namespace {

// A table value from Lua constructor text.
ScriptVal Value(const char* text) {
    ScriptVal value;
    char error[256] = {};
    EXPECT_TRUE(value.FromText(text, nullptr, error, sizeof error)) << text << ": " << error;
    return value;
}

// A filter compiled from the expression, evaluated against the metadata table text.
struct Compiled {
    explicit Compiled(const char* expression, const char* data = "{}")
        : filter(new orvel::MenuFilter("f", nullptr, nullptr, Value(expression))), metadata(Value(data)) {
        filter->IncRef();
        filter->Compile(CompileFilterText(filter->rows));
    }
    ~Compiled() { filter->DecRef(); }
    int32_t Run() { return filter->Evaluate(&metadata); }
    orvel::MenuFilter* filter;
    ScriptVal metadata;
};

TEST(ClipFilter, CompilesRowsToTheTextOfMatch) {
    struct {
        const char* rows;
        const char* expected;
    } const cases[] = {
        {R"x({{"", "@Clip.Status", "==", "Done"}, {"and", "@Frames", ">", 100}})x",
         "function match() return (  Data.Clip.Status==[[Done]] and Data.Frames>100) end"},
        {R"x({{nil, "@File.Name", "matches", ".*_v0[0-9]+"}})x",
         "function match() return (Data.File.Name:matches([[.*_v0[0-9]+]])) end"},
        {R"x({{nil, "@Camera", "exists"}})x", "function match() return (exists(Data, [[Camera]])) end"},
        // Operand forms on the right.
        {R"x({{nil, "@a", "==", "@@x"}})x", "function match() return (Data.a==[[@x]]) end"},
        {R"x({{nil, "@a", "==", "!!x"}})x", "function match() return (Data.a==[[!x]]) end"},
        {R"x({{nil, "@a", "<", "!os.time()"}})x", "function match() return (Data.a<os.time()) end"},
        {R"x({{nil, "@a", "==", "@Clip.Name"}})x", "function match() return (Data.a==Data.Clip.Name) end"},
        {R"x({{nil, "@a", "==", "a@b"}})x", "function match() return (Data.a==[[a@b]]) end"},
        {R"x({{nil, "@a", ">=", 0.5}})x", "function match() return (Data.a>=0.5) end"},
        {R"x({{nil, "@a", "==", "]]x"}})x", "function match() return (Data.a==[=[]]x]=]) end"},
        // A number on the left is a literal of its text; "!=" is Lua's "~=".
        {R"x({{nil, 12, "!=", 3}})x", "function match() return ([[12]]~=3) end"},
        {R"x({{nil, "@a", "contains", "B"}})x", "function match() return (Data.a:contains([[B]])) end"},
        // Joins: "not" first; brackets; a row without its operands adds only its join.
        {R"x({{"not", "@a", "==", 1}})x", "function match() return ( not Data.a==1) end"},
        {
            R"x({{nil, nil, "("}, {"", "@a", "==", 1}, {"or", "@b", "=="}, {nil, nil, ")"
}
})x",
            "function match() return ((  Data.a==1 or )) end"},
        {R"x({{"and", "@a", "=="}})x", "function match() return ( and ) end"},
        {R"x({{"and", "@a", "==", 1}, {"x", "@b"}, {"and", "b", "exists"}})x",
         "function match() return ( and Data.a==1 and ) end"},
        // A row without an operator is skipped; an unknown operator word is left out.
        {R"x({{"and", "@a", nil, 1}, {nil, "@a", "like", 1}})x", "function match() return (Data.a1) end"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompileFilterText(Value(c.rows)), c.expected) << c.rows;
    // A text expression is appended unchanged; none gives an empty body.
    EXPECT_EQ(CompileFilterText(ScriptVal("Data.x == 1")), "function match() return (Data.x == 1) end");
    EXPECT_EQ(CompileFilterText(ScriptVal()), "function match() return () end");
}

TEST(ClipFilter, LiteralsReadBackAsTheirText) {
    const char* const texts[] = {
        "Done", "", "]]x", "a]", "]=]]]", "x]==]y]]", "\nstarts with a line break", "quote \" and \\ back"};
    lua_State* L = luaL_newstate();
    for (const char* text : texts) {
        const std::string literal = FilterLiteral(text);
        ASSERT_EQ(luaL_loadstring(L, ("return " + literal).c_str()), 0) << literal;
        ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0) << literal;
        EXPECT_STREQ(lua_tostring(L, -1), text) << literal;
        lua_settop(L, 0);
    }
    lua_close(L);
    EXPECT_EQ(FilterLiteral("Done"), "[[Done]]");
    EXPECT_EQ(FilterLiteral("a]"), "[=[a]]=]");
}

TEST(ClipFilter, EvaluatesOverTheMetadataTable) {
    const char* const data = R"x({Clip = {Status = "Done", Name = "abc"}, Frames = 120, Long = "x"})x";
    struct {
        const char* rows;
        int32_t expected;
    } const cases[] = {
        {R"x({{nil, "@Clip.Status", "==", "Done"}, {"and", "@Frames", ">", 100}})x", 1},
        {R"x({{nil, "@Clip.Status", "==", "Done"}, {"and", "@Frames", ">", 200}})x", 0},
        {R"x({{"not", "@Clip.Status", "==", "Done"}})x", 0},
        {R"x({{nil, "@Clip.Name", "matches", "b"}})x", 0},
        {R"x({{nil, "@Clip.Name", "contains", "b"}})x", 1},
        {R"x({{nil, "@Clip.Name", "contains", "B"}})x", 0},
        {R"x({{nil, "@Clip.Name", "matches", "a.c"}})x", 1},
        {R"x({{nil, "@Clip.Name", "matches", "B"}})x", 0},
        {R"x({{nil, "@Clip", "exists"}})x", 1},
        {R"x({{nil, "@Clip.Status.Deep", "exists"}})x", 0},
        {R"x({{nil, "@Camera", "exists"}})x", 0},
    };
    for (const auto& c : cases) {
        Compiled compiled(c.rows, data);
        EXPECT_EQ(compiled.Run(), c.expected) << c.rows;
    }
}

// What the test prints to standard output while it runs.
class StdoutCapture {
public:
    StdoutCapture() { testing::internal::CaptureStdout(); }
    std::string Take() { return testing::internal::GetCapturedStdout(); }
};

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(ClipFilter, ErrorsPassTheVersionAndPrintOncePerFilter) {
    struct {
        const char* rows;
        const char* line;
    } const cases[] = {
        // A nil field indexed, a bad pattern, a method on a number, a non-string pattern.
        {R"x({{nil, "@Missing.Field", "==", 1}})x", "Filter eval error: "},
        {R"x({{nil, "@Name", "matches", "(["}})x", "Filter eval error: "},
        {R"x({{nil, "@Frames", "contains", "1"}})x", "Filter eval error: "},
        {R"x({{nil, "@Name", "matches", 5}})x", "Filter eval error: "},
        // A row that never ends runs out of its instruction budget.
        {R"x({{nil, "!(function() while true do end end)()", "==", 1}})x", "instruction budget"},
        // Text that does not compile: every test passes.
        {
            R"x({{nil, "@Name", "==", "!)"
}
})x",
            "Filter parse error: "},
    };
    for (const auto& c : cases) {
        StdoutCapture capture;
        {
            Compiled compiled(c.rows, R"x({Name = "abc", Frames = 3})x");
            EXPECT_EQ(compiled.Run(), 1) << c.rows;
            EXPECT_EQ(compiled.Run(), 1) << c.rows;
        }
        const std::string out = capture.Take();
        EXPECT_NE(out.find(c.line), std::string::npos) << c.rows << "\n" << out;
        EXPECT_EQ(Count(out, "Filter eval error: "), 1u) << c.rows << "\n" << out;
    }
}

TEST(ClipFilter, LongTextsAnswerWithoutOverflowingTheStack) {
    // Texts up to 64 KiB are tested; longer ones do not match. A pattern with a back-reference
    // needs the backtracking matcher, which is safe on texts up to 1 KiB only.
    const size_t limit = 64 * 1024;
    ScriptVal data = Value("{}");
    data["Big"] = std::string(1 << 20, 'a').c_str();
    data["Edge"] = std::string(limit, 'a').c_str();
    data["Over"] = std::string(limit + 1, 'a').c_str();
    data["Kilo"] = (std::string(1025, 'a') + "_v012").c_str();
    data["Short"] = "abab";
    data["Pairs"] = (std::string(1025, 'x') + "abab").c_str();
    struct {
        const char* rows;
        int32_t expected;
    } const cases[] = {
        {R"x({{nil, "@Big", "matches", ".*"}})x", 0},
        {R"x({{nil, "@Edge", "matches", ".*"}})x", 1},
        {R"x({{nil, "@Edge", "matches", "(a|b)*"}})x", 1},
        {R"x({{nil, "@Edge", "contains", "b"}})x", 0},
        {R"x({{nil, "@Over", "contains", "(a|b)"}})x", 0},
        {R"x({{nil, "@Kilo", "matches", ".*"}})x", 1},
        {R"x({{nil, "@Kilo", "matches", ".*_v0[0-9]+"}})x", 1},
        {R"x({{nil, "@Kilo", "contains", "_v0(?=1)"}})x", 1},
        {R"x({{nil, "@Short", "matches", "(ab)\\1"}})x", 1},
        {R"x({{nil, "@Short", "matches", "(ab)\\1b"}})x", 0},
        {R"x({{nil, "@Pairs", "contains", "(ab)\\1"}})x", 0},
    };
    for (const auto& c : cases) {
        Compiled compiled(c.rows);
        EXPECT_EQ(compiled.filter->Evaluate(&data), c.expected) << c.rows;
    }
}

TEST(ClipFilter, CreateSubScriptQuotesTheNames) {
    const std::string text = CreateSubFromFilterText("Proj", "Reel", "Shot 10/A");
    EXPECT_EQ(text.substr(0, text.find("trackCount")),
              "proj = App():Project( \"Proj\" )\n"
              "sub = proj:SubGet( \"Reel\" )\n"
              "subClone = proj:SubCreate( sub:Name() .. \"_Shot_10_A\" )\n");
    EXPECT_EQ(Count(text, "\n"), 47u);
    EXPECT_TRUE(text.ends_with("\tend\nend\nApp():LoadSub(subClone)\n"));

    // Names that would break out of a quoted literal stay text: the header reads back as data.
    const std::string hostile = "a\"b\\c]]d\ne";
    const std::string header = CreateSubFromFilterText(hostile.c_str(), hostile.c_str(), "x").substr(0);
    const std::string firstLines = header.substr(0, header.find("subClone"));
    lua_State* L = luaL_newstate();
    ASSERT_EQ(
        luaL_loadstring(L, ("local App = function() return { Project = function(_, n) return { SubGet = "
                            "function(_, s) return s end, name = n } end } end\n" +
                            firstLines + "return proj.name, sub")
                               .c_str()),
        0);
    ASSERT_EQ(lua_pcall(L, 0, 2, 0), 0) << lua_tostring(L, -1);
    EXPECT_EQ(std::string(lua_tostring(L, -2)), hostile);
    EXPECT_EQ(std::string(lua_tostring(L, -1)), hostile);
    lua_close(L);
}

} // namespace

namespace {

// Rows and metadata are outside text (the MIcon file, the media's metadata): mutated rows and
// texts compile and answer without harming the process.
TEST(ClipFilter, MutatedRowsAndTextsAnswerSafely) {
    const std::string seeds[] = {"@Clip.Status", "==",         "Done]]", "matches",
                                 "(a|b)*",       "!os.time()", "@@x",    "exists"};
    uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    testing::internal::CaptureStdout();
    for (int round = 0; round < 300; ++round) {
        ScriptVal rows;
        rows = SVT_Table;
        ScriptVal& row = rows[1.0];
        row = SVT_Table;
        for (int cell = 1; cell <= 4; ++cell) {
            std::string text = seeds[next() % std::size(seeds)];
            for (int m = next() % 4; m > 0 && !text.empty(); --m)
                text[next() % text.size()] = char(next() % 256);
            row[double(cell)] = text.c_str();
        }
        if (next() % 3 == 0) row[3.0] = seeds[1 + 2 * (next() % 2)].c_str();
        ScriptVal data;
        data = SVT_Table;
        data["Clip"] = SVT_Table;
        data["Clip"]["Status"] = std::string(next() % 2000, char('a' + next() % 3)).c_str();
        auto* filter = new orvel::MenuFilter("m", nullptr, nullptr, rows);
        filter->IncRef();
        const std::string text = CompileFilterText(rows);
        EXPECT_NE(text, "function match() return () end");
        filter->Compile(text);
        const int32_t answer = filter->Evaluate(&data);
        EXPECT_TRUE(answer == 0 || answer == 1) << round;
        filter->DecRef();
    }
    testing::internal::GetCapturedStdout();
}

} // namespace
