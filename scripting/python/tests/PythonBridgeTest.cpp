// The Python bridge with the real runtime in this process: runs, globals, value conversions and
// the application's module; and, through python_probe, the loading rules that need a process of
// their own.
#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"
#include "script/lua/LuaOpen.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/TempFolder.h"
#include "script/testing/WaitFor.h"
#include "script/util/Spawn.h"
#include "script/util/UtilOps.h"
#include "scripting/python/tests/PythonTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using pythontest::TakeConsole;
using pythontest::TakePieces;

namespace {

// A copy, because the text setlocale returns may be overwritten by a later call. Taken before the
// runtime starts, for the locale test to compare with.
std::string s_LocaleBefore;

// Starts the runtime once for all tests in this process and ends it after the last one. Since only
// the first load does anything, tests that need other start conditions run python_probe instead.
class PythonEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        s_LocaleBefore = std::setlocale(LC_CTYPE, nullptr);
        // Set before the load so that nothing Python writes can reach standard output instead of
        // the capture.
        SetPythonEcho(pythontest::CaptureEcho);
        LoadPythonRuntime();
    }
    void TearDown() override { ShutdownPythonRuntime(); }
};

::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new PythonEnvironment);

// Gives each test a sub-interpreter of its own, so globals of one test cannot show up in another.
class PythonTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_PYTHON();
        m_State = NewPythonState();
        ASSERT_NE(m_State, nullptr);
        // Drops whatever was captured before, so that a test sees only its own output.
        TakeConsole();
    }
    void TearDown() override {
        // googletest calls TearDown even when SetUp was skipped or failed, and then there is no
        // state to delete.
        if (m_State) m_State->Delete();
    }
    // Runs text; what it wrote to the console.
    std::string Run(const std::string& text) {
        // Output left from earlier operations is dropped first; tests that collect output over
        // several runs call RunString directly.
        TakeConsole();
        m_State->RunString(text.c_str());
        return TakeConsole();
    }
    ScriptVal Get(const char* name) {
        ScriptVal value;
        // The result is ignored: a missing name gives the same empty value as None. Tests that
        // care about the difference call GetGlobal themselves.
        m_State->GetGlobal(name, value);
        return value;
    }
    // The text is copied into the std::string before the temporary value it comes from is gone.
    std::string Text(const char* name) { return Get(name).ToString("<not a string>"); }
    // The keys of a table in its order, as text.
    static std::vector<std::string> Keys(const ScriptVal& table) {
        std::vector<std::string> keys;
        TableEntry* entry = nullptr;
        while (table.NextKey(entry)) {
            const ScriptVal& key = entry->GetKey();
            // Number keys are cut to whole numbers, so 3.0 shows as "3", just like the text key
            // "3".
            keys.push_back(key.IsNumber() ? std::to_string(static_cast<int>(key.ToNumber()))
                                          : key.ToString("?"));
        }
        return keys;
    }
    PythonState* m_State = nullptr;
};

// ---- runs

TEST_F(PythonTest, StartLeavesTheProcessLocaleAlone) {
    // Starting CPython can change LC_CTYPE for the whole process, which would alter how the rest
    // of the program treats text.
    EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), s_LocaleBefore);
}

TEST_F(PythonTest, PrintWritesTextThenLineBreak) {
    TakePieces();
    m_State->RunString("print('hi')");
    // Two pieces, because print writes its text and its line end separately and each write reaches
    // the echo on its own. Joined output would hide that.
    EXPECT_EQ(TakePieces(), (std::vector<std::string>{"hi", "\n"}));
}

TEST_F(PythonTest, ExitIsQuietAndAnErrorShowsItsTraceback) {
    EXPECT_EQ(Run("import sys\nsys.exit()"), "");
    // Uses the sys imported by the run before, and shows that an exit code other than zero is just
    // as quiet.
    EXPECT_EQ(Run("sys.exit(3)"), "");
    const std::string traceback = Run("def f():\n    return 1 / 0\nf()");
    // Only fixed parts are looked for, as the rest of a traceback depends on file names and the
    // Python version.
    EXPECT_NE(traceback.find("Traceback"), std::string::npos) << traceback;
    EXPECT_NE(traceback.find("ZeroDivisionError"), std::string::npos) << traceback;
    EXPECT_EQ(Run("print('next')"), "next\n");
    // Python 2 text fails as a syntax error; the state goes on.
    EXPECT_NE(Run("print 'old'").find("SyntaxError"), std::string::npos);
    EXPECT_EQ(Run("print('still')"), "still\n");
}

TEST_F(PythonTest, GlobalsLastForTheStateOnly) {
    Run("counter = 41");
    Run("counter += 1");
    EXPECT_EQ(Get("counter"), 42.0);
    PythonState* other = NewPythonState();
    ASSERT_NE(other, nullptr);
    // The text stands in for an earlier value: a failed lookup has to leave it alone.
    ScriptVal value("untouched");
    EXPECT_FALSE(other->GetGlobal("counter", value));
    EXPECT_EQ(value, "untouched");
    other->Delete();
    // Ending one sub-interpreter must not disturb the globals of another.
    EXPECT_EQ(Get("counter"), 42.0);
}

TEST_F(PythonTest, GlobalTypeOfEachKind) {
    // The empty output proves that the setup raised nothing; otherwise a missing name below could
    // pass as a genuine 0.
    ASSERT_EQ(Run("import types\n"
                  "t = True\ni = 1\nbig = 2**40\nfl = 1.5\nba = bytearray(b'x')\ns = 'x'\nb = b'x'\n"
                  "def fn(): pass\n"
                  "class C:\n    def m(self): pass\n"
                  "bm = C().m\nl = [1]\nd = {}\nn = None\ntu = (1,)\n"
                  "Project = types.ModuleType('Project')\n"),
              "");
    // Expected codes: 1 number, 2 text, 3 boolean, 4 table, 5 function, 9 memory block, 0
    // everything else. Only the plain def gives 5; a bound method and a class give 0. The dotted
    // names cover a missing last part, a part that exists but cannot be converted, and one that
    // can.
    const struct {
        const char* name;
        int type;
    } cases[] = {
        {"t", 3},
        {"i", 1},
        {"big", 1},
        {"fl", 1},
        {"ba", 9},
        {"s", 2},
        {"b", 2},
        {"fn", 5},
        {"len", 0},
        {"bm", 0},
        {"l", 4},
        {"d", 4},
        {"n", 0},
        {"missing", 0},
        {"tu", 0},
        {"C", 0},
        {"Project.DropFiles", 0},
        {"types.ModuleType", 0},
        {"fn.__name__", 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(m_State->GlobalType(c.name), c.type) << c.name;
    // No lookup leaves an error behind for the next run.
    EXPECT_EQ(Run("print('clean')"), "clean\n");
}

TEST_F(PythonTest, ReadingATupleLeavesTheValue) {
    Run("tu = (1, 2)");
    ScriptVal value("keep");
    EXPECT_FALSE(m_State->GetGlobal("tu", value));
    EXPECT_EQ(value, "keep");
}

// Each run on another thread; the threading module, imported on one of them, must not keep the
// state from ending on the test's thread.
TEST_F(PythonTest, OneStateServesThreadsInTurn) {
    Run("count = 0");
    for (int i = 0; i < 3; ++i) {
        std::thread worker([&] { m_State->RunString("import threading\ncount += 1\nprint(count)"); });
        // Joined within the loop, because a state allows only one operation at a time.
        worker.join();
    }
    EXPECT_EQ(Get("count"), 3.0);
    // RunString is called directly above, so the output of all three threads is still there, in
    // turn.
    EXPECT_EQ(TakeConsole(), "1\n2\n3\n");
}

// ---- values

TEST_F(PythonTest, LuaTableArrivesAsDictWithFloatKeys) {
    ScriptVal table;
    ASSERT_TRUE(table.FromText("{10, 20, x = 1}", nullptr, nullptr, 0));
    m_State->SetGlobal("t", table);
    Run("r = repr(t)");
    // Lua's positional items start at 1, and both keys and values arrive as floats.
    EXPECT_EQ(Text("r"), "{1.0: 10.0, 2.0: 20.0, 'x': 1.0}");
}

TEST_F(PythonTest, DictGivesNumberKeysFirstInOrder) {
    // Insertion order is b, 3, 1, a. The number keys are sorted to the front and the text keys
    // keep their order, which gives 1, 3, b, a.
    Run("d = {'b': 1, 3: 'c', 1: 'a', 'a': 2}");
    ScriptVal table = Get("d");
    EXPECT_EQ(Keys(table), (std::vector<std::string>{"1", "3", "b", "a"}));
    EXPECT_EQ(table.FindKeyConst(1.0), "a");
    EXPECT_EQ(table.FindKeyConst(3.0), "c");
    EXPECT_EQ(table.GetFlags(SVF_Ordered), 0u);
}

TEST_F(PythonTest, OrderedDictRoundTripsInOrder) {
    // OrderedDict needs no import, as the state's preamble puts it into __main__. Adding z before
    // a tells insertion order from sorted order.
    Run("o = OrderedDict()\no['z'] = 1\no['a'] = 2");
    ScriptVal table = Get("o");
    EXPECT_NE(table.GetFlags(SVF_Ordered), 0u);
    EXPECT_EQ(Keys(table), (std::vector<std::string>{"z", "a"}));
    m_State->SetGlobal("back", table);
    // The type name shows that the ordered flag brought back a real OrderedDict and not a plain
    // dict with the same order.
    Run("r = type(back).__name__ + ':' + ','.join(back.keys())");
    EXPECT_EQ(Text("r"), "OrderedDict:z,a");
}

TEST_F(PythonTest, ConstructorAndFlagsRoundTrip) {
    ScriptVal point;
    ASSERT_TRUE(point.FromText("Point{x = 1}", GetSerializePrologue(), nullptr, 0));
    // 0x1000 is 4096, the number expected in the text below; the flag arrives as an int although
    // ordinary numbers become floats.
    point.SetFlags(0x1000);
    m_State->SetGlobal("p", point);
    Run("r = p['__ctor'] + ':' + str(p['__flags'] & 0x1000) + ':' + str(type(p['__flags']).__name__)");
    EXPECT_EQ(Text("r"), "Point:4096:int");
    // On the way back "__ctor" and "__flags" are taken up into the table itself, so x is the only
    // key left.
    ScriptVal back = Get("p");
    EXPECT_STREQ(back.GetConstructor(), "Point");
    EXPECT_NE(back.GetFlags(0x1000), 0u);
    EXPECT_EQ(Keys(back), (std::vector<std::string>{"x"}));
    // Written from Python: "__flags" as an int keeps the type byte and the ordered flag.
    Run("q = OrderedDict([('__flags', 0x4000 | 0xFF), ('__ctor', 'Q'), ('a', 1)])");
    ScriptVal q = Get("q");
    EXPECT_STREQ(q.GetConstructor(), "Q");
    EXPECT_TRUE(q.IsTable());
    // The 0xFF part of the word is dropped and the value stays a table; the ordered flag comes
    // from the OrderedDict, not from the word.
    EXPECT_EQ(q.GetFlags(0xFFFFFFFFu), 0x4000u | SVF_Ordered);
    EXPECT_EQ(Keys(q), (std::vector<std::string>{"a"}));
}

TEST_F(PythonTest, ScalarsTextAndBytesConvert) {
    // The doubled backslashes leave the escapes to Python. A real zero byte here would end the C
    // string given to RunString.
    Run("zero = 'a\\x00b'\naccent = '\\u00e9'\nraw = b'xy'\nrawzero = b'a\\x00'\nyes = True\n"
        "big = 2**40\nneg = -2**40\nblock = bytearray(b'\\x01\\x02')\nhole = [1, (2,), 3]\nhuge = 10**400");
    ScriptVal zero = Get("zero");
    // Text with a zero byte becomes a memory block of all three bytes instead of a string cut
    // after the a.
    ASSERT_TRUE(zero.IsMemBlock());
    EXPECT_EQ(zero.ToMemBlock().size, 3u);
    EXPECT_EQ(Get("accent"), "\xC3\xA9");
    EXPECT_EQ(Get("raw"), "xy");
    EXPECT_EQ(Get("rawzero").ToMemBlock().size, 2u);
    ScriptVal yes = Get("yes");
    EXPECT_TRUE(yes.IsBoolean() && yes.ToBoolean());
    // 2**40 does not fit 32 bits but is exact as a double, so equality is a fair test.
    EXPECT_EQ(Get("big"), 1099511627776.0);
    EXPECT_EQ(Get("neg"), -1099511627776.0);
    EXPECT_EQ(Get("block").ToMemBlock().size, 2u);
    // A list item that cannot be converted is left out; its number stays free.
    ScriptVal hole = Get("hole");
    EXPECT_EQ(Keys(hole), (std::vector<std::string>{"1", "3"}));
    ScriptVal huge("kept");
    // 10**400 is beyond the range of a double. The lookup fails, the old value stays, and the
    // clean run below shows that Python's overflow error was cleared.
    EXPECT_FALSE(m_State->GetGlobal("huge", huge));
    EXPECT_EQ(huge, "kept");
    EXPECT_EQ(Run("print('clean')"), "clean\n");
}

TEST_F(PythonTest, ProgramBytesComeBackUnchanged) {
    // E9 and FF are not valid UTF-8. Each becomes one surrogate character, so len counts 2 of
    // them, the space and "ok": 5.
    m_State->SetGlobal("raw", ScriptVal("\xE9\xFF ok"));
    EXPECT_EQ(Run("print(len(raw))\nsame = raw"), "5\n");
    EXPECT_EQ(Get("same"), "\xE9\xFF ok");
    // The console gets the same bytes back.
    EXPECT_EQ(Run("print(raw)"), "\xE9\xFF ok\n");
}

TEST_F(PythonTest, FunctionValuesWithoutOwnerReturnNone) {
    // All sixteen digits differ, so swapped halves or a lost leading zero would show in the text
    // below.
    const uint64_t handle = 0x0123456789ABCDEFull;
    ScriptVal function;
    function.Set(SVT_Function, &handle);
    m_State->SetGlobal("f", function);
    ScriptVal table(SVT_Table);
    // The same function inside a table takes the other path, through TableToPy, and must end
    // without an owner too.
    table.FindKey("fn") = function;
    m_State->SetGlobal("t", table);
    EXPECT_EQ(Run("r = str(f)\nc = f(1)\nc2 = t['fn']()\nprint(c is None and c2 is None)"), "True\n");
    EXPECT_EQ(Text("r"), "Remote Function 0123456789abcdef\n");
}

// ---- the application's module

class PythonModuleTest : public PythonTest {
protected:
    void SetUp() override {
        PythonTest::SetUp();
        // A skip or failed assertion in the base SetUp only leaves that function. Without this
        // check the code below would use a null state.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_FALSE(m_Temp.Path().empty());
        m_State->SetGlobal("base", ScriptVal(m_Temp.Path().c_str()));
    }
    TempFolder m_Temp;
};

TEST_F(PythonModuleTest, FoldersAndFiles) {
    // Made from C++, so the first createdir below meets a folder that already exists and gives
    // False.
    ASSERT_EQ(mkdir((m_Temp.Path() + "/empty").c_str(), 0700), 0);
    // The tuple has no conversion, so writefile gives False and leaves no t.txt behind; that is
    // why the *.txt listing starts with d.txt. The dict makes a full round trip, which turns its 1
    // into 1.0.
    const std::string out =
        Run("l = orvel.readdir(base + '/empty/*.*')\n"
            "print(sorted(l.keys()), l['Pattern'])\n"
            "print(orvel.createdir(base + '/empty'), orvel.createdir(base + '/new/deeper'),"
            " orvel.direxists(base + '/new/deeper/'))\n"
            "print(orvel.writefile(base + '/t.txt', (1, 2)), orvel.fileexists(base + '/t.txt'))\n"
            "print(orvel.writefile(base + '/d.txt', {'a': 1}), orvel.readfile(base + '/d.txt'))\n"
            "print(orvel.readfile(base + '/missing.txt'))\n"
            "e = orvel.readdir(base + '/*.txt')\n"
            "print(e[1]['Name'], e[1]['Size'] > 0, e[1]['IsDir'], type(e[1]['WriteTime']).__name__)\n");
    EXPECT_EQ(out, "['Parent', 'Pattern'] *.*\n"
                   "False True True\n"
                   "False False\n"
                   "True {'a': 1.0}\n"
                   "None\n"
                   "d.txt True False int\n");
    ScriptVal listing = Get("l");
    // Parent is reported with a closing separator and with backslashes in place of slashes, so the
    // expected path is rewritten the same way.
    std::string expected = m_Temp.Path() + "/empty/";
    for (char& c : expected)
        if (c == '/') c = '\\';
    EXPECT_EQ(listing.FindKeyConst("Parent"), expected.c_str());
}

TEST_F(PythonModuleTest, ProcessesClipboardAndSmallFunctions) {
    SetClipboardText("from C++");
    // With the 1, executebg gives the exit code (3); a program that cannot be started gives False.
    // 'end' is refused as a name because it is a Lua keyword, and stripname accepts bytes and
    // drops the space and the hyphen.
    const std::string out =
        Run("print(orvel.executebg('/bin/sh -c \"exit 3\"', 1))\n"
            "print(orvel.executebg('/no/such/program'))\n"
            "print(orvel.getclipboard())\n"
            "orvel.setclipboard('from Python')\n"
            "orvel.wait(-1)\n"
            "print(orvel.getpid() > 0, len(orvel.createuuid()), orvel.isvalidname('end'))\n"
            "print(orvel.stripname(b'a b-c'), orvel.tounc(base))\n");
    EXPECT_EQ(out, "3\nFalse\nfrom C++\nTrue 36 False\nabc None\n");
    std::string text;
    // Read back from C++ to show that both sides use the same clipboard.
    ASSERT_TRUE(GetClipboardText(text));
    EXPECT_EQ(text, "from Python");
}

TEST_F(PythonModuleTest, WrongArgumentsRaiseTypeErrors) {
    // One case each for a wrong type, a missing argument and a zero byte inside a path. A call
    // that raised nothing would print 'no error' and break the comparison.
    const std::string out = Run("for call in (lambda: orvel.readdir(1), lambda: orvel.wait(),\n"
                                "             lambda: orvel.fileexists('a\\x00b')):\n"
                                "    try:\n"
                                "        call()\n"
                                "        print('no error')\n"
                                "    except (TypeError, ValueError) as e:\n"
                                "        print(type(e).__name__)\n"
                                "print(issubclass(orvel.error, Exception), orvel.__doc__)\n");
    EXPECT_EQ(out, "TypeError\nTypeError\nValueError\nTrue blah\n");
}

TEST_F(PythonModuleTest, PingWithoutAnswerGivesNone) {
    // A port of our own, on which nothing answers.
    int s = socket(AF_INET, SOCK_DGRAM, 0);
    // The port is left at zero, so bind picks a free one and getsockname tells which. The socket
    // stays open during the ping, which keeps the port from being answered by another program.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    ScopedEnv port("ORVELSCRIPT_PORT", std::to_string(ntohs(address.sin_port)).c_str());
    EXPECT_EQ(Run("print(orvel.pinghosts('X', 0.5))"), "None\n");
    close(s);
}

// ---- loading, in processes of their own

class PythonLoadTest : public ::testing::Test {
protected:
    struct Report {
        std::string out, err;
    };
    // Runs the probe in mode with the environment as it is now.
    Report Probe(const char* mode, std::vector<std::string> extra = {}) {
        // Each run gets its own report name, so a probe that writes nothing cannot pass with the
        // report of the run before.
        const std::string report = m_Temp.Path() + "/report-" + std::to_string(++m_Runs);
        std::vector<std::string> argv{ProgramPath("python_probe"), mode, report};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // Stays -1 when the probe could not be started, so that fails the check on the exit code
        // as well.
        int code = -1;
        SpawnOptions options;
        // The reports are read right after the spawn, so the probe has to have ended by then.
        options.wait = true;
        options.exitCode = &code;
        SpawnProcess(argv, options);
        EXPECT_EQ(code, 0) << mode;
        return Report{ReadAll(report), ReadAll(report + ".err")};
    }
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    TempFolder m_Temp;
    int m_Runs = 0;
};

TEST_F(PythonLoadTest, LibraryThatDoesNotLoadIsQuietlyUnavailable) {
    // Has to stay in scope during Probe, because the child takes over the environment as it is at
    // the spawn.
    ScopedEnv library("PALLEX_PYTHON_LIBRARY", "/no/such/libpython3.11.so.1.0");
    Report r = Probe("load");
    EXPECT_EQ(r.out, "available: 0\nlocale: C -> C\nstate: none\n");
    // A library that cannot be opened is an ordinary case and writes nothing, unlike one that
    // opens but lacks names.
    EXPECT_EQ(r.err, "");
}

TEST_F(PythonLoadTest, EachMissingNameIsReportedOnce) {
    const std::string stub = ProgramPath("libpython_stub.so");
    ScopedEnv library("PALLEX_PYTHON_LIBRARY", stub.c_str());
    Report r = Probe("load");
    // 13 is the length of "available: 0" with its line break; the rest of the report does not
    // matter here.
    EXPECT_EQ(r.out.substr(0, 13), "available: 0\n");
    std::istringstream lines(r.err);
    std::set<std::string> missing;
    std::string line;
    const std::string prefix = "Missing Python import: ";
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.substr(0, prefix.size()), prefix) << line;
        // insert tells whether the name was new, so a name reported twice fails here.
        EXPECT_TRUE(missing.insert(line.substr(prefix.size())).second) << line;
    }
    // Samples of functions and of data symbols, as both kinds are resolved by name. The second
    // list holds names the stub does have, which must not be reported.
    for (const char* name : {"Py_NewInterpreter", "PyRun_StringFlags", "_Py_NoneStruct", "PyExc_SystemExit"})
        EXPECT_EQ(missing.count(name), 1u) << name;
    for (const char* name : {"Py_GetVersion", "Py_IncRef", "Py_DecRef"})
        EXPECT_EQ(missing.count(name), 0u) << name;
}

TEST_F(PythonLoadTest, HomeRules) {
    if (!pythontest::RuntimeInstalled()) GTEST_SKIP() << "libpython3.11.so.1.0 is not installed";
    const std::string bad = m_Temp.MakeFolder("no-runtime-here");
    {
        // The first variable that is set is the only one used.
        ScopedEnv first("PALLEX_PYTHON27_HOME", bad.c_str());
        // /usr would be a working home. Python staying unavailable proves that the second variable
        // is not tried after the first one fails.
        ScopedEnv second("PYTHONHOME", "/usr");
        EXPECT_EQ(Probe("load").out.substr(0, 13), "available: 0\n");
    }
    {
        // The closing slash must not stop the runtime's folder from being found.
        ScopedEnv first("PALLEX_PYTHON27_HOME", "/usr/");
        Report r = Probe("load");
        EXPECT_EQ(r.out, "available: 1\nlocale: C -> C\nstate: made\nconsole: ranconsole: \n");
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(PythonLoadTest, BindAppGivesUpWithoutScripting) {
    if (!pythontest::RuntimeInstalled()) GTEST_SKIP() << "libpython3.11.so.1.0 is not installed";
    Report r = Probe("bind");
    // Giving up is reported by an error line, and the console output checked next shows that the
    // script was still able to run.
    EXPECT_NE(r.out.find("ERROR: Python could not reach the application object"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("console: True"), std::string::npos) << r.out;
}

TEST_F(PythonModuleTest, LockHeldByAnotherProcessFailsAtOnce) {
    // The process id keeps test runs at the same time on one machine from sharing the lock.
    const std::string name = "pytest-lock-" + std::to_string(getpid());
    // Two files serve as signals between the processes: the test waits for ready before it tries
    // the lock, and creates release to let the holder go.
    const std::string ready = m_Temp.Path() + "/ready", release = m_Temp.Path() + "/release";
    const int holder = SpawnProcess(
        {ProgramPath("python_probe"), "hold-lock", m_Temp.Path() + "/holder", name, ready, release});
    ASSERT_GT(holder, 0);
    ASSERT_TRUE(WaitFor([&] { return access(ready.c_str(), F_OK) == 0; }));
    m_State->SetGlobal("name", ScriptVal(name.c_str()));
    // Without a wait time the call does not queue for the lock, and releasing a lock this process
    // does not hold gives False too.
    EXPECT_EQ(Run("print(orvel.obtaingloballock(name), orvel.releasegloballock(name))"), "False False\n");
    std::ofstream(release) << "go";
    int code = -1;
    // The holder has to be gone before the second attempt, which can then get the lock and release
    // it.
    WaitProcess(holder, true, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Run("print(orvel.obtaingloballock(name, 1000), orvel.releasegloballock(name))"), "True True\n");
}

} // namespace
