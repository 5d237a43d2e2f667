// Synchronous runs of the application: the language of a file, errors, echo, fresh states, the
// undo record around a run, file names that must not run as code, and the deferred pass.
#include "script/testing/TempFolder.h"
#include "scripting/tests/RunsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using runstest::ConsoleReader;
using runstest::Model;
using Pieces = std::vector<std::string>;

namespace {

// Python stays unavailable in this program: its runs do nothing and yield true.
const bool s_NoPython = (setenv("PALLEX_PYTHON_LIBRARY", "libpallex-no-python.so", 1), true);

// Each test gets an empty model, an empty undo history and a new application object. Scripts store
// through App():Set and the test reads the result back with Value, so a value that never arrived
// shows that the script did not run.
class ScriptRunsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetLuaRawApiBinder(runstest::BindTestApp);
        Model().clear();
        runstest::ResetHistory();
        app = std::make_unique<App_Plx>();
        // Echo is off by default, so the console pieces a test compares hold only output and
        // errors; the tests that need echo turn it on themselves.
        app->echo = 0;
    }
    // The suspension mark is not part of the application object, so it is cleared here as well: a
    // test that ended early with the mark set would otherwise hold back the deferred scripts of
    // the next one.
    void TearDown() override {
        app.reset();
        runstest::ResetHistory();
        SetDeferredScriptsSuspended(false);
    }
    std::string Value(const std::string& key) {
        auto found = Model().find(key);
        return found != Model().end() ? found->second : "<none>";
    }
    // Held by pointer so that TearDown can destroy the application before it resets the undo
    // history.
    std::unique_ptr<App_Plx> app;
    TempFolder folder;
    ConsoleReader console;
};

// Every file holds the same Lua text, so the key 'ran' tells which language was chosen. "upper.PY"
// and "nodot" run as Lua, which shows that the Python extensions match in lower case only and that
// Lua is the fallback. The .py and .py2 files yield true although nothing ran, while .py3 is
// refused.
TEST_F(ScriptRunsTest, TheLastExtensionChoosesTheLanguage) {
    struct Case {
        const char* name;
        bool result;
        const char* ran; // the value the file's Lua text leaves, "<none>" when it did not run as Lua
    } cases[] = {
        {"upper.PY", true, "1"},        {"double.py.lua", true, "1"},  {"nodot", true, "1"},
        {"plain.lua", true, "1"},       {"python.py", true, "<none>"}, {"python.py2", true, "<none>"},
        {"three.py3", false, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Model().clear();
        const std::string path = folder.Write(c.name, "App():Set('ran', 1)");
        EXPECT_EQ(app->RunScriptFile(path.c_str(), false, false), c.result);
        EXPECT_EQ(Value("ran"), c.ran);
    }
    // The refused .py3 file and the idle Python runs leave no message on the console.
    EXPECT_EQ(console.Take(), Pieces{});
}

// Undo is on in all three runs, so the opening and closing of a record shows even where the
// language number, 3 or 7, has no runner.
TEST_F(ScriptRunsTest, ALanguageWithoutRunnerRunsNothingInAnEmptyRecord) {
    const std::string path = folder.Write("three.py3", "App():Set('ran', 1)");
    EXPECT_FALSE(app->RunScript(3, "App():Set('ran', 1)", true, false));
    EXPECT_FALSE(app->RunScriptFile(path.c_str(), true, false));
    EXPECT_FALSE(app->RunScript(7, "App():Set('ran', 1)", true, false));
    EXPECT_EQ(Value("ran"), "<none>");
    // Each run opened and closed one record, which stays empty.
    ASSERT_EQ(UndoRecords().size(), 3u);
    for (const UndoRecord* record : UndoRecords())
        EXPECT_TRUE(record->undoScripts.empty() && record->redoScripts.empty());
    // Depth 0 proves that the failing path also closes the record it opened.
    EXPECT_EQ(UndoDepth(), 0);
}

TEST_F(ScriptRunsTest, AnErrorKeepsWhatRanBeforeItAndAddsOnePiece) {
    // Level 0 keeps Lua from putting a position before the message, so the piece is exactly "boom"
    // and a line break. The Set before the error stays in the model and leaves one undo and one
    // redo text in the record.
    EXPECT_FALSE(app->RunScript(1, "App():Set('a', 1)\nerror('boom', 0)\nApp():Set('b', 2)", true, false));
    EXPECT_EQ(Value("a"), "1");
    EXPECT_EQ(Value("b"), "<none>");
    EXPECT_EQ(console.Take(), Pieces{"boom\n"});
    ASSERT_EQ(UndoRecords().size(), 1u);
    EXPECT_EQ(UndoRecords()[0]->undoScripts.size(), 1u);
    EXPECT_EQ(UndoRecords()[0]->redoScripts.size(), 1u);
    EXPECT_EQ(UndoDepth(), 0);
    // A syntax error runs nothing, and its message quotes the text.
    EXPECT_FALSE(app->RunScript(1, "App():Set('c', 1) local = 2", false, false));
    EXPECT_EQ(Value("c"), "<none>");
    const Pieces pieces = console.Take();
    ASSERT_EQ(pieces.size(), 1u);
    // Lua names a chunk loaded from a string after its text, hence the [string "..."] prefix.
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(pieces[0].rfind("[string \"App():Set('c', 1) local = 2\"]:1:", 0), 0u) << pieces[0];
}

// exit() stops the script at once, so 'e' keeps 1, yet the run counts as a success. The global x
// of one run is nil in the next, because no Lua state is shared between them.
TEST_F(ScriptRunsTest, ExitEndsARunAsSuccessAndGlobalsDoNotSurvive) {
    EXPECT_TRUE(app->RunScript(1, "App():Set('e', 1) exit() App():Set('e', 2)", false, false));
    EXPECT_EQ(Value("e"), "1");
    EXPECT_TRUE(app->RunScript(1, "x = 1", false, false));
    EXPECT_TRUE(app->RunScript(1, "App():Set('x', tostring(x))", false, false));
    EXPECT_EQ(Value("x"), "nil");
    EXPECT_EQ(console.Take(), Pieces{});
    // The undo global follows the run's flag.
    EXPECT_TRUE(app->RunScript(1, "App():Set('u', tostring(pallexUndoEnabled))", true, false));
    EXPECT_EQ(Value("u"), "true");
}

// Echo needs both the application's flag and the run's own argument: "x = 2" is silent for lack of
// the argument, "x = 3" for lack of the flag. A file echoes its path, not its contents.
TEST_F(ScriptRunsTest, EchoShowsTheTextOnlyWhileTheEchoFlagIsOn) {
    app->echo = 1;
    EXPECT_TRUE(app->RunScript(1, "x = 1", false, true));
    EXPECT_TRUE(app->RunScript(1, "x = 2", false, false));
    const std::string path = folder.Write("e.lua", "");
    EXPECT_TRUE(app->RunScriptFile(path.c_str(), false, true));
    EXPECT_EQ(console.Take(), (Pieces{"x = 1\n", path + "\n"}));
    app->echo = 0; // the user interface has started
    EXPECT_TRUE(app->RunScript(1, "x = 3", false, true));
    EXPECT_EQ(console.Take(), Pieces{});
}

// The runs ask for undo while a record is already open, so their pairs join "Crop" instead of
// making records of their own: two from the first run and one from the second.
TEST_F(ScriptRunsTest, ANamedRecordAroundARunHoldsItsPairs) {
    BeginUndoRecord("Crop");
    EXPECT_TRUE(app->RunScript(1, "App():Set('a', 1) App():Set('a', 2)", true, false));
    EXPECT_TRUE(app->RunScript(1, "App():Set('b', 1)", true, false));
    EndUndoRecord();
    ASSERT_EQ(UndoRecords().size(), 1u);
    EXPECT_STREQ(UndoRecords()[0]->name.Text(), "Crop");
    const std::vector<char*>& undo = UndoRecords()[0]->undoScripts;
    ASSERT_EQ(undo.size(), 3u);
    // Each undo text holds the value from before its Set: nil for the first, as the key did not
    // exist, and "1" for the second.
    EXPECT_STREQ(undo[0], "App():Set(\"a\", nil)");
    EXPECT_STREQ(undo[1], "App():Set(\"a\", \"1\")");
    EXPECT_STREQ(UndoRecords()[0]->redoScripts[2], "App():Set(\"b\", \"1\")");
    // Replaying the undo texts last first restores the model.
    for (auto text = undo.rbegin(); text != undo.rend(); ++text)
        EXPECT_TRUE(app->RunScript(1, *text, false, false));
    EXPECT_EQ(Value("a"), "<none>");
}

// Each name holds characters that would end a Lua string, a long bracket or a line if the path
// were pasted into source text. The last one would even call os.exit(3) and end the test program.
TEST_F(ScriptRunsTest, FileNamesNeverRunAsCode) {
    const char* names[] = {
        "quote\"d.lua", "single'quote.lua", "brackets]].lua",
        "dollar$.lua",  "line\nbreak.lua",  "x\")os.exit(3)--.lua",
    };
    int index = 0;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Model().clear();
        // A key of its own for each file, together with the model size of 1, shows that this file
        // ran and nothing else did.
        const std::string key = "file" + std::to_string(index++);
        const std::string path = folder.Write(name, "App():Set('" + key + "', 1)");
        EXPECT_TRUE(app->RunScriptFile(path.c_str(), false, false)) << console.TakeText();
        EXPECT_EQ(Model().size(), 1u);
        EXPECT_EQ(Value(key), "1");
    }
    // A path longer than any fixed buffer names its file.
    std::string deep;
    // Five folder names of 200 letters and a slash give 1005 characters, while each single name
    // stays below the usual limit of 255.
    for (char letter : {'d', 'e', 'f', 'g', 'h'})
        deep += std::string(200, letter) + "/";
    deep += "deep.lua";
    const std::string path = folder.Write(deep, "App():Set('deep', 1)");
    ASSERT_GT(path.size(), 1000u);
    EXPECT_TRUE(app->RunScriptFile(path.c_str(), false, false));
    EXPECT_EQ(Value("deep"), "1");
}

// Both the folder and the file name differ in case from what is asked for, so each part of the
// path has to be matched without regard to case.
TEST_F(ScriptRunsTest, AFileIsFoundWithoutRegardToCaseAndAMissingOneIsNamed) {
    folder.Write("Scripts/Mixed.LUA", "App():Set('found', 1)");
    const std::string asked = folder / "scripts/mixed.lua";
    EXPECT_TRUE(app->RunScriptFile(asked.c_str(), false, false));
    EXPECT_EQ(Value("found"), "1");
    const std::string missing = folder / "missing.lua";
    EXPECT_FALSE(app->RunScriptFile(missing.c_str(), false, false));
    const std::string report = console.TakeText();
    EXPECT_NE(report.find("missing.lua"), std::string::npos) << report;
    // The file's own globals stay in its environment; it still reads the state's globals.
    const std::string own =
        folder.Write("own.lua", "mine = 1 App():Set('seen', tostring(pallexUndoEnabled))");
    EXPECT_TRUE(app->RunScriptFile(own.c_str(), true, false));
    EXPECT_EQ(Value("seen"), "true");
}

// The first entry queues a further script while the pass is running. A single pass must run that
// one too, after the file that was queued before it.
TEST_F(ScriptRunsTest, TheDeferredPassRunsWhatItsScriptsQueue) {
    app->echo = 1;
    app->QueueScript(1, "App():Set('d1', 1) App():Queue(\"App():Set('d2', 1)\")", false);
    const std::string file = folder.Write("queued.lua", "App():Set('d3', 1)");
    app->QueueScriptFile(file.c_str(), true);
    SetDeferredScriptsSuspended(true);
    // While suspended, the pass neither runs nor drops anything: both entries are still there for
    // the next call.
    app->RunDeferredScripts();
    EXPECT_EQ(Value("d1"), "<none>");
    EXPECT_EQ(app->deferredScripts.Count(), 2u);
    SetDeferredScriptsSuspended(false);
    app->RunDeferredScripts();
    EXPECT_EQ(Value("d1"), "1");
    EXPECT_EQ(Value("d2"), "1");
    EXPECT_EQ(Value("d3"), "1");
    EXPECT_EQ(app->deferredScripts.Count(), 0u);
    // Entries run with echo on, in the order they were queued.
    EXPECT_EQ(console.Take(), (Pieces{"App():Set('d1', 1) App():Queue(\"App():Set('d2', 1)\")\n", file + "\n",
                                      "App():Set('d2', 1)\n"}));
    // The file and the queued text ran with undo: a record each.
    EXPECT_EQ(UndoRecords().size(), 2u);
}

} // namespace
