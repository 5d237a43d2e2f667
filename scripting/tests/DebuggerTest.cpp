// The Lua debugger without a script editor: the test plays the editor pane, answering the
// messages that a debugged run posts from its worker.
#include "platform/Thread.h"
#include "script/testing/WaitFor.h"
#include "scripting/DebugState.h"
#include "scripting/LuaScriptState.h"
#include "scripting/tests/RunsTestSupport.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A message as the pane sees it: its code, and the line of a stop.
struct Posted {
    // Stays DM_None when no message arrives in time, so a comparison with the expected code fails
    // instead of the test hanging.
    int32_t code = DM_None;
    // Stays 0 when the message comes without a hook record.
    int line = 0;
    int32_t depth = 0;
};

// Plays the pane's half of a handshake: the worker posts a message and waits, Next reads it, and
// Answer lets the worker go on. A test sets up files and watches, calls Start, then answers the
// start, each stop and the finish in turn. The debug state outlives a single run, so a test can
// change breakpoints and start again.
class DebuggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        debug = new DebugState;
        debug->IncRef();
        debug->scriptName.Set("Main");
    }
    void TearDown() override {
        // The worker uses the debug state until its run ends, so it is joined before the reference
        // is dropped.
        if (worker.joinable()) worker.join();
        debug->DecRef();
    }
    // Runs text debugged on a worker, as the script editor's runs do.
    void Start(const std::string& text) {
        // Kept in a member because the worker reads the text after Start has returned. An earlier
        // worker must be joined before the next Start: assigning to a joinable std::thread
        // terminates the program.
        script = text;
        worker = std::thread([this] { result = runner.RunString(script.c_str(), false, false, debug); });
    }
    // Waits for the next message.
    Posted Next() {
        Posted posted;
        if (!debug->postedEvent.Wait(int32_t(ScaledMilliseconds(std::chrono::seconds(10))))) return posted;
        // The code, depth and line are read under one hold of the lock, so they belong to the same
        // message.
        std::scoped_lock hold(debug->lock);
        posted.code = debug->message;
        posted.depth = debug->callDepth;
        if (debug->hookRecord) posted.line = debug->hookRecord->currentline;
        return posted;
    }
    void Answer(int32_t command) {
        std::scoped_lock hold(debug->lock);
        debug->Answer(command);
    }
    DebugFile* MainFile(int lines) {
        auto* file = new DebugFile("Main");
        file->SetLineCount(lines);
        std::scoped_lock hold(debug->lock);
        debug->files.push_back(file);
        return file;
    }
    void Watch(const char* expression) {
        auto* watch = new DebugWatch;
        watch->expression.Set(expression);
        std::scoped_lock hold(debug->lock);
        debug->watches.push_back(watch);
    }
    // Answers the start with the capture function loaded, as the pane does.
    void AnswerStart() {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(Next().code, DM_Started);
        // The Lua state belongs to the worker's run, so this thread uses it only between the start
        // message and its answer.
        LoadCaptureVars(debug->luaState);
        Answer(DM_None);
    }
    // Lets the script go on after a stop: the resumed message is acknowledged.
    void Resume() {
        // Two exchanges: the first answer releases the stop, the worker then posts DM_Resumed, and
        // that message needs an answer of its own before the script continues.
        Answer(DM_Resumed);
        EXPECT_EQ(Next().code, DM_Resumed);
        Answer(DM_None);
    }
    // Answers every stop with resume until the run ends; the lines it stopped at.
    std::vector<int> RunToEnd() {
        std::vector<int> lines;
        for (;;) {
            const Posted posted = Next();
            if (posted.code == DM_Stopped) {
                lines.push_back(posted.line);
                Resume();
                continue;
            }
            // A timeout ends up here too, as DM_None, and fails the check rather than looping on.
            EXPECT_EQ(posted.code, DM_Finished);
            Answer(DM_None);
            return lines;
        }
    }

    LuaRunner runner;
    DebugState* debug = nullptr;
    std::string script;
    std::thread worker;
    std::atomic<bool> result{false};
    runstest::ConsoleReader console;
};

TEST_F(DebuggerTest, StopsAtEnabledBreakpointsOfItsOwnChunkOnly) {
    const char* text = "local n = 0\nfor i = 1, 2 do\n  n = n + i\nend\nprint(n)";
    DebugFile* file = MainFile(5);
    // The second argument is the identifier by which RemoveBreakpoint finds the breakpoint later.
    Breakpoint* body = file->AddBreakpoint(2, 11); // line 3
    auto* other = new DebugFile("Other");
    other->SetLineCount(5);
    other->AddBreakpoint(0, 13);
    other->AddBreakpoint(4, 14);
    debug->files.insert(debug->files.begin(), other);
    Start(text);
    AnswerStart();
    EXPECT_EQ(RunToEnd(), (std::vector<int>{3, 3}));
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(console.TakeText(), "3\n");

    // The same line passes while its breakpoint is disabled.
    body->enabled = false;
    Start(text);
    AnswerStart();
    EXPECT_EQ(RunToEnd(), std::vector<int>{});
    worker.join();

    // Removing a breakpoint clears its line.
    body->enabled = true;
    EXPECT_TRUE(file->RemoveBreakpoint(11));
    // The identifier is already gone, so a second removal reports false.
    EXPECT_FALSE(file->RemoveBreakpoint(11));
    Start(text);
    AnswerStart();
    EXPECT_EQ(RunToEnd(), std::vector<int>{});
}

TEST_F(DebuggerTest, StepOverStaysInTheFunctionOrItsCallers) {
    const char* text = "local function callee()\n"                   // 1
                       "  local z = 1\n"                             // 2
                       "  return z\n"                                // 3
                       "end\n"                                       // 4
                       "local function tail() return callee() end\n" // 5
                       "local y = callee()\n"                        // 6
                       "y = tail()\n"                                // 7
                       "y = y + 1\n"                                 // 8
                       "print(y)\n";                                 // 9
    MainFile(9)->AddBreakpoint(5, 1);                                // line 6
    Start(text);
    AnswerStart();
    std::vector<int> lines;
    // RunToEnd would only resume; here each stop also renews the step before it lets the script
    // go.
    for (;;) {
        const Posted posted = Next();
        if (posted.code != DM_Stopped) {
            EXPECT_EQ(posted.code, DM_Finished);
            Answer(DM_None);
            break;
        }
        lines.push_back(posted.line);
        {
            std::scoped_lock hold(debug->lock);
            debug->stepMode = true;
            debug->lowestDepth = -1;
            debug->highestDepth = debug->callDepth;
        }
        Resume();
    }
    // Never inside callee or tail, and the tail call leaves the depth where it was.
    EXPECT_EQ(lines, (std::vector<int>{6, 7, 8, 9}));
    worker.join();

    // Stepping from inside a function stops next in its caller.
    debug->stepMode = false;
    debug->files.back()->RemoveBreakpoint(1);
    debug->files.back()->AddBreakpoint(2, 2); // line 3, in callee
    Start(text);
    AnswerStart();
    Posted stop = Next();
    ASSERT_EQ(stop.code, DM_Stopped);
    EXPECT_EQ(stop.line, 3);
    {
        std::scoped_lock hold(debug->lock);
        debug->stepMode = true;
        // One level less than callee rules out callee itself and admits its caller. The lower
        // bound is still -1 from the loop above.
        debug->highestDepth = debug->callDepth - 1;
        debug->files.back()->RemoveBreakpoint(2);
    }
    Resume();
    stop = Next();
    ASSERT_EQ(stop.code, DM_Stopped);
    EXPECT_EQ(stop.line, 7);
    {
        std::scoped_lock hold(debug->lock);
        debug->stepMode = false;
    }
    Resume();
    EXPECT_EQ(RunToEnd(), std::vector<int>{});
}

TEST_F(DebuggerTest, StepOverHoldsAfterAnErrorCaughtBelow) {
    // The error unwinds boom and error without return events.
    MainFile(8)->AddBreakpoint(5, 1); // line 6
    Start("local function boom() error('x') end\n"
          "local function f()\n"
          "  pcall(boom)\n"
          "  return 1\n"
          "end\n"
          "local y = f()\n"
          "y = y + 1\n"
          "print(y)\n");
    AnswerStart();
    std::vector<int> lines;
    for (Posted posted = Next(); posted.code == DM_Stopped; posted = Next()) {
        lines.push_back(posted.line);
        {
            std::scoped_lock hold(debug->lock);
            debug->stepMode = true;
            debug->lowestDepth = -1;
            debug->highestDepth = debug->callDepth;
        }
        Resume();
    }
    Answer(DM_None);
    EXPECT_EQ(lines, (std::vector<int>{6, 7, 8}));
}

TEST_F(DebuggerTest, WatchesShowLocalsAndTheCompilersMessage) {
    Watch("count + 1");
    Watch("x y");
    Watch("undefinedFn()");
    Watch("label .. '!'");
    Watch("io.stdout");
    MainFile(5)->AddBreakpoint(2, 1); // line 3
    Start("label = 'global'\n"
          "local function f(count)\n"
          "  return count\n"
          "end\n"
          "f(41)\n");
    AnswerStart();
    ASSERT_EQ(Next().code, DM_Stopped);
    // A capture leaves the run stopped: the worker fills in the watches, posts DM_Captured and
    // waits for the next answer.
    Answer(DM_Capture);
    ASSERT_EQ(Next().code, DM_Captured);
    {
        std::scoped_lock hold(debug->lock);
        const std::vector<DebugWatch*>& watches = debug->watches;
        // The stop is inside f(41), where the parameter count is 41, so the watch gives 41 + 1 =
        // 42.
        EXPECT_EQ(watches[0]->value.ToNumber(), 42);
        EXPECT_STREQ(watches[0]->error.Text(), "");
        EXPECT_TRUE(watches[1]->value.IsNil());
        EXPECT_STREQ(watches[1]->error.Text(), "'<eof>' expected near 'y'");
        EXPECT_STREQ(watches[2]->error.Text(), "attempt to call global 'undefinedFn' (a nil value)");
        // label is a global of the script, so watches see globals as well as the locals of the
        // stopped function.
        EXPECT_STREQ(watches[3]->value.ToString(), "global!");
        // The address differs from run to run, so only the start of the text is compared; rfind
        // with position 0 matches nowhere else.
        EXPECT_EQ(std::string(watches[4]->value.ToString("")).rfind("file (0x", 0), 0u)
            << watches[4]->value.ToString("");
    }
    Answer(DM_Resumed);
    ASSERT_EQ(Next().code, DM_Resumed);
    Answer(DM_None);
    EXPECT_EQ(RunToEnd(), std::vector<int>{});
}

TEST_F(DebuggerTest, AFailingCaptureIsPrintedAndTheWatchesFail) {
    Watch("1 + 1");
    MainFile(2)->AddBreakpoint(1, 1);
    Start("local a = 1\na = 2\n");
    // AnswerStart is not used here because it would load the real capture function; a failing one
    // takes its place in the registry.
    ASSERT_EQ(Next().code, DM_Started);
    lua_State* L = debug->luaState;
    // Level 0 keeps the chunk name and line out of the error, so the printed message ends in plain
    // "nope". Running the chunk leaves the inner function on the stack, and lua_setfield pops it
    // into the registry.
    ASSERT_EQ(luaL_loadstring(L, "return function() error('nope', 0) end"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    lua_setfield(L, LUA_REGISTRYINDEX, "PlxCaptureVars");
    Answer(DM_None);
    ASSERT_EQ(Next().code, DM_Stopped);
    testing::internal::CaptureStdout();
    Answer(DM_Capture);
    ASSERT_EQ(Next().code, DM_Captured);
    // Read after DM_Captured, when the worker has finished the capture and its printing.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("PlxCaptureVars error: nope\n"), std::string::npos) << printed;
    {
        std::scoped_lock hold(debug->lock);
        // The expression 1 + 1 is valid by itself, so the nil value and the error text come from
        // the failed capture.
        EXPECT_TRUE(debug->watches[0]->value.IsNil());
        EXPECT_STRNE(debug->watches[0]->error.Text(), "");
    }
    Resume();
    EXPECT_EQ(RunToEnd(), std::vector<int>{});
}

TEST(DebuggerRunnerTest, DeletingTheRunnerEndsASpinningAndAWaitingRun) {
    orvel::SetLuaBindAppLimit(0ms); // no script server here: the workers' binding gives up at once
    // Taken before the runs start, so the later comparison concerns only the states they add.
    const int statesBefore = Thread::LiveStates();
    auto* runner = new LuaRunner;
    auto* debug = new DebugState;
    debug->IncRef();
    debug->scriptName.Set("Main");
    auto* file = new DebugFile("Main");
    file->SetLineCount(2);
    file->AddBreakpoint(1, 1);
    debug->files.push_back(file);

    // This run has no debug state and posts nothing; only the runner can end its loop.
    runner->StartString("while true do end", false, nullptr);
    runner->StartString("local a = 1\na = 2\n", false, debug);
    ASSERT_TRUE(debug->postedEvent.Wait(int32_t(ScaledMilliseconds(std::chrono::seconds(10)))));
    debug->Answer(DM_None); // started
    ASSERT_TRUE(debug->postedEvent.Wait(int32_t(ScaledMilliseconds(std::chrono::seconds(10)))));
    {
        std::scoped_lock hold(debug->lock);
        EXPECT_EQ(debug->message, DM_Stopped);
        EXPECT_TRUE(debug->paused);
    }
    // A run stopped at a breakpoint still counts as running, next to the spinning one.
    ASSERT_TRUE(WaitFor([&] { return runner->RunningCount() == 2; }));

    delete runner; // nobody answers the stopped run: the runner lets it go
    // Polled, because the workers' states may go away a little after the delete returns.
    EXPECT_TRUE(WaitFor([&] { return Thread::LiveStates() == statesBefore; })) << "a run outlived its runner";
    EXPECT_FALSE(DeferredScriptsSuspended());
    // The test's own reference keeps the debug state alive until both runs are gone.
    debug->DecRef();
    // The limit is not tied to this runner, so the default is put back for later tests in the
    // process.
    orvel::SetLuaBindAppLimit(orvel::kLuaBindAppLimit);
}

} // namespace
