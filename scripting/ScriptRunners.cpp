#include "scripting/ScriptRunners.h"

#include "app/App_Plx.h"
#include "app/RestrictedLoad.h"
#include "platform/Log.h"
#include "platform/Thread.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptVal.h"
#include "script/lua/LuaProtected.h"
#include "script/util/LuaQuote.h"
#include "script/util/NativePath.h"
#include "scripting/DebugState.h"
#include "scripting/LuaScriptState.h"
#include "scripting/Py2ScriptState.h"
#include "scripting/UndoRouting.h"
#include "scripting/luaapi/LuaProjectFileCalls.h"
#include "settings/ConfigKeys.h"

#include <lua.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

// What a runner shares with its workers; it lives until the last of them has ended.
struct RunnerShared {
    struct Running {
        orvel::ScriptState* state;
        DebugState* debug;
    };
    std::mutex lock; // before any DebugState's lock
    std::condition_variable jobsEnded;
    std::vector<Running> running; // the states running now, with their debug records
    int32_t jobs = 0;             // workers started and not yet ended
    bool closing = false;         // the runner is going: no new state is made
    // The runner's; no new state is made of it once closing. Deleted with the last holder: the
    // runner, or a run still going when the runner went (its state and its worker use it to the
    // end).
    orvel::ScriptLanguage* language = nullptr;
    ~RunnerShared() { delete language; }
};

namespace {

std::atomic<LuaRawApiBinder> s_RawApiBinder{nullptr};

// One asynchronous run; the worker deletes it.
struct RunJob {
    std::shared_ptr<RunnerShared> shared;
    std::string text; // the script text, or the file's path
    bool isFile;
    bool undo;
    DebugState* debug;  // counted reference, or null
    uint64_t undoRoute; // the record the run's pairs belong to (0: not routed)
};

// A new state of the runner's language, entered in its list; null when the runner is going or
// no state could be made.
orvel::ScriptState* EnterNewState(RunnerShared& shared, DebugState* debug) {
    std::scoped_lock hold(shared.lock);
    if (shared.closing) return nullptr;
    orvel::ScriptState* state = shared.language->NewState();
    if (!state) return nullptr;
    if (debug) debug->BeginRun(state->GetLuaState());
    shared.running.push_back({state, debug});
    return state;
}

void LeaveAndDelete(RunnerShared& shared, orvel::ScriptState* state) {
    {
        std::scoped_lock hold(shared.lock);
        std::erase_if(shared.running, [&](const RunnerShared::Running& each) { return each.state == state; });
    }
    delete state;
}

// A file runs through the preamble's ldofile, which gives it an environment of its own; the path
// as ScriptFileToOpen finds it.
std::string FileCommand(const char* path) {
    return "ldofile(" + LuaQuoteString(ScriptFileToOpen(path)) + ")";
}

bool RunLua(RunnerShared& shared, const char* text, bool undo, bool objectApi, DebugState* debug,
            uint64_t undoRoute) {
    auto* state = static_cast<orvel::LuaScriptState*>(EnterNewState(shared, debug));
    if (!state) return false;
    lua_State* L = state->GetLuaState();
    if (!objectApi) {
        if (LuaRawApiBinder binder = s_RawApiBinder.load()) binder(L);
    } else {
        state->BindApp("pallex", "plx");
        static const char kApp[] = "function App() return pallex end";
        if (luaL_loadbuffer(L, kApp, sizeof kApp - 1, kApp) == 0) lua_pcallext(L, 0, 0);
        lua_settop(L, 0);
        if (undoRoute != 0) RouteRunUndo(L, undoRoute);
    }
    state->SetGlobal("pallexUndoEnabled", ScriptVal(undo));

    // The chunk name is the text itself, so that messages quote its start.
    std::string chunkName = text;
    if (debug) {
        lua_pushlightuserdata(L, debug);
        lua_setfield(L, LUA_REGISTRYINDEX, "PlxDebugState");
        debug->Post(DM_Started, nullptr);
        {
            std::scoped_lock hold(debug->lock);
            if (!debug->scriptName.IsEmpty()) chunkName = debug->scriptName.Text();
        }
        // Under the runner's lock: a stop set meanwhile keeps its own hook.
        std::scoped_lock hold(shared.lock);
        if (!state->StopRequested())
            lua_sethook(L, LuaDebugHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKLINE, 0);
    }
    int status = luaL_loadbuffer(L, text, strlen(text), chunkName.c_str());
    if (status == 0) status = lua_pcallext(L, 0, LUA_MULTRET);
    const bool result = status == 0;
    if (!result) App_Plx::EchoScript("%s\n", orvel::LuaErrorText(L));
    lua_settop(L, 0);
    if (debug) {
        {
            std::scoped_lock hold(shared.lock);
            if (!state->StopRequested()) lua_sethook(L, nullptr, 0, 0);
        }
        debug->Post(DM_Finished, nullptr);
        debug->EndRun();
    }
    if (objectApi && undoRoute != 0) RouteRunUndo(L, 0);
    LeaveAndDelete(shared, state);
    return result;
}

// ---- The restricted run of project scripts ----

// The step count and the time bound of the restricted run on this thread (runs are synchronous
// and never nested: a restricted script reaches no way to start another).
struct RestrictedSteps {
    int64_t taken = 0;
    int64_t limit = 0;
    bool stopped = false;
    std::chrono::steady_clock::time_point deadline;
    double seconds = 0;
    bool late = false;
};
thread_local RestrictedSteps t_RestrictedSteps;
constexpr int kRestrictedHookEvery = 1000;

// Raised from the hook, where no C++ scope is open. The clock is read here too: the steps between
// two hooks are few, but the calls they make into the program may take long.
void RestrictedStepHook(lua_State* L, lua_Debug*) {
    RestrictedSteps& steps = t_RestrictedSteps;
    steps.taken += kRestrictedHookEvery;
    if (std::chrono::steady_clock::now() >= steps.deadline) {
        steps.late = true;
        luaL_error(L, "project script stopped after %g seconds", steps.seconds);
    }
    if (steps.taken < steps.limit) return;
    steps.stopped = true;
    luaL_error(L, "project script stopped after %d steps", int(steps.taken));
}

// The state's allocator with a bound on what the run may hold.
struct RestrictedMemory {
    lua_Alloc alloc = nullptr;
    void* data = nullptr;
    int64_t held = 0;
};

void* RestrictedAlloc(void* user, void* block, size_t oldSize, size_t newSize) {
    auto* memory = static_cast<RestrictedMemory*>(user);
    if (newSize > oldSize && memory->held + int64_t(newSize - oldSize) > int64_t(kRestrictedLoadMemoryLimit))
        return nullptr;
    void* result = memory->alloc(memory->data, block, oldSize, newSize);
    if (result || newSize == 0) memory->held += int64_t(newSize) - int64_t(block ? oldSize : 0);
    return result;
}

// "App():Project()": the real application table's Project method with no arguments (the active
// project, which is the one being loaded). Upvalue 1: the application table.
int RestrictedProject(lua_State* L) {
    lua_settop(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_getfield(L, 1, "Project");
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// "App()": a table with the one method Project. Upvalue 1: the state's real App.
int RestrictedApp(lua_State* L) {
    lua_settop(L, 0);
    lua_pushvalue(L, lua_upvalueindex(1));
    if (!lua_isfunction(L, 1)) return 0;
    lua_call(L, 0, 1);
    if (!lua_istable(L, 1)) return 0;
    lua_newtable(L);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, RestrictedProject, 1);
    lua_setfield(L, -2, "Project");
    return 1;
}

bool RunLuaRestricted(RunnerShared& shared, const char* text) {
    auto* state = static_cast<orvel::LuaScriptState*>(EnterNewState(shared, nullptr));
    if (!state) return false;
    lua_State* L = state->GetLuaState();
    LimitToProjectFileCalls(L);
    if (LuaRawApiBinder binder = s_RawApiBinder.load()) binder(L);
    state->SetGlobal("pallexUndoEnabled", ScriptVal(false));
    ClearRestrictedRefusal();

    RestrictedMemory memory;
    memory.alloc = lua_getallocf(L, &memory.data);
    lua_setallocf(L, RestrictedAlloc, &memory);
    // Strings keep no methods: string.rep and its kind would reach past the bounds.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, "__index");
        lua_pop(L, 1);
    }
    lua_settop(L, 0);

    RestrictedRunEnd end = RestrictedRunEnd::Finished;
    const std::string chunkName = text;
    int status = luaL_loadbuffer(L, text, strlen(text), chunkName.c_str());
    if (status != 0) {
        end = RestrictedRunEnd::LoadError;
    } else {
        lua_newtable(L);
        lua_getglobal(L, "App");
        lua_pushcclosure(L, RestrictedApp, 1);
        lua_setfield(L, -2, "App");
        lua_setfenv(L, -2);
        const double seconds = ProjectLoadSeconds();
        t_RestrictedSteps = {0,
                             RestrictedLoadStepLimit(),
                             false,
                             std::chrono::steady_clock::now() +
                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(seconds)),
                             seconds,
                             false};
        {
            // Under the runner's lock: a stop set meanwhile keeps its own hook.
            std::scoped_lock hold(shared.lock);
            if (!state->StopRequested())
                lua_sethook(L, RestrictedStepHook, LUA_MASKCOUNT, kRestrictedHookEvery);
        }
        status = lua_pcallext(L, 0, 0);
        {
            std::scoped_lock hold(shared.lock);
            if (!state->StopRequested()) lua_sethook(L, nullptr, 0, 0);
        }
        if (status != 0)
            end = t_RestrictedSteps.late      ? RestrictedRunEnd::TimeLimit
                  : t_RestrictedSteps.stopped ? RestrictedRunEnd::StepLimit
                                              : RestrictedRunEnd::RunError;
        // A refused call counts even where the script went on past it.
        if (!RestrictedRefusedCall().empty()) end = RestrictedRunEnd::Refused;
    }
    if (status != 0) App_Plx::EchoScript("%s\n", orvel::LuaErrorText(L));
    if (end == RestrictedRunEnd::StepLimit)
        LogPrintf(2, "ERROR: project script stopped after %d steps\n", int(t_RestrictedSteps.taken));
    lua_settop(L, 0);
    lua_setallocf(L, memory.alloc, memory.data);
    LeaveAndDelete(shared, state);
    SetLastRestrictedRunEnd(end);
    return status == 0;
}

bool RunLuaJob(RunnerShared& shared, const char* textOrPath, bool isFile, bool undo, bool objectApi,
               DebugState* debug, uint64_t undoRoute = 0) {
    if (!textOrPath) textOrPath = "";
    if (!isFile) return RunLua(shared, textOrPath, undo, objectApi, debug, undoRoute);
    const std::string command = FileCommand(textOrPath);
    return RunLua(shared, command.c_str(), undo, objectApi, debug, undoRoute);
}

bool RunPython(RunnerShared& shared, const char* textOrPath, bool isFile, bool undo, uint64_t undoRoute = 0) {
    orvel::ScriptState* state = EnterNewState(shared, nullptr);
    if (!state) {
        bool closing;
        {
            std::scoped_lock hold(shared.lock);
            closing = shared.closing;
        }
        if (!closing) LogPrintf(0, "Failed to create python interpreter!\n");
        return true;
    }
    if (IsScriptOwnerThread()) {
        // The application object answers its connections on this very thread: reaching it from
        // here would wait out the whole bind limit and fail all the same.
        LogPrintf(2, "ERROR: a Python run on the main thread cannot reach the application object; plx and "
                     "pallex stay None\n");
        state->SetGlobal("plx", ScriptVal());
        state->SetGlobal("pallex", ScriptVal());
    } else {
        state->BindApp("plx", "pallex");
    }
    // The route goes through the application object the state reached, held here so that the
    // script cannot take it away before the route is let go.
    ScriptVal routedApp;
    if (undoRoute != 0)
        if (auto* python = dynamic_cast<orvel::Py2ScriptState*>(state); python && python->BoundApp(routedApp))
            RouteRunUndo(routedApp, undoRoute);
    state->SetGlobal("pallexUndoEnabled", ScriptVal(undo));
    if (isFile)
        state->RunFile(textOrPath ? textOrPath : "");
    else
        state->RunString(textOrPath ? textOrPath : "");
    if (!routedApp.IsNil()) {
        RouteRunUndo(routedApp, 0);
        routedApp = ScriptVal();
    }
    LeaveAndDelete(shared, state);
    return true;
}

uint32_t RunWorker(Thread*, void* data) {
    auto* job = static_cast<RunJob*>(data);
    SetDeferredScriptsSuspended(true);
    if (dynamic_cast<orvel::LuaScriptLanguage*>(job->shared->language))
        RunLuaJob(*job->shared, job->text.c_str(), job->isFile, job->undo, true, job->debug, job->undoRoute);
    else
        RunPython(*job->shared, job->text.c_str(), job->isFile, job->undo, job->undoRoute);
    SetDeferredScriptsSuspended(false);
    if (job->debug) job->debug->DecRef();
    std::shared_ptr<RunnerShared> shared = std::move(job->shared);
    delete job;
    {
        std::scoped_lock hold(shared->lock);
        --shared->jobs;
    }
    shared->jobsEnded.notify_all();
    return 0;
}

void StartJob(const std::shared_ptr<RunnerShared>& shared, const char* textOrPath, bool isFile, bool undo,
              DebugState* debug) {
    if (debug) debug->IncRef();
    // Started on the main thread, inside the run's undo record.
    auto* job =
        new RunJob{shared, textOrPath ? textOrPath : "", isFile, undo, debug, UndoRouteForStart(undo)};
    {
        std::scoped_lock hold(shared->lock);
        ++shared->jobs;
    }
    new Thread(RunWorker, job, true, "script run"); // deletes itself
}

// Stops what runs, lets a debugged run waiting for its pane go, and waits for the workers.
void StopWorkers(RunnerShared& shared) {
    std::unique_lock hold(shared.lock);
    shared.closing = true;
    for (const RunnerShared::Running& each : shared.running) {
        if (auto* lua = dynamic_cast<orvel::LuaScriptState*>(each.state)) lua->RequestStop();
        if (each.debug) each.debug->Abandon();
    }
    const auto limit = std::chrono::milliseconds(Thread::kDefaultStopTimeoutMs);
    if (!shared.jobsEnded.wait_for(hold, limit, [&] { return shared.jobs == 0; }))
        LogPrintf(1,
                  "WARNING: %d script runs did not end in time; each ends on its own and deletes its state\n",
                  shared.jobs);
}

} // namespace

LuaRunner::LuaRunner() : m_Shared(std::make_shared<RunnerShared>()) {
    m_Shared->language = new orvel::LuaScriptLanguage;
    m_Shared->language->IsAvailable();
}

LuaRunner::~LuaRunner() {
    StopWorkers(*m_Shared);
}

bool LuaRunner::RunString(const char* text, bool undo, bool objectApi, DebugState* debug) {
    return RunLuaJob(*m_Shared, text, false, undo, objectApi, debug);
}

bool LuaRunner::RunFile(const char* path, bool undo, bool objectApi, DebugState* debug) {
    return RunLuaJob(*m_Shared, path, true, undo, objectApi, debug);
}

bool LuaRunner::RunRestricted(const char* text) {
    return RunLuaRestricted(*m_Shared, text ? text : "");
}

void LuaRunner::StartString(const char* text, bool undo, DebugState* debug) {
    StartJob(m_Shared, text, false, undo, debug);
}

void LuaRunner::StartFile(const char* path, bool undo, DebugState* debug) {
    StartJob(m_Shared, path, true, undo, debug);
}

size_t LuaRunner::RunningCount() const {
    std::scoped_lock hold(m_Shared->lock);
    return m_Shared->running.size();
}

PyRunner::PyRunner() : m_Shared(std::make_shared<RunnerShared>()) {
    m_Shared->language = new orvel::Py2ScriptLanguage;
    m_Shared->language->IsAvailable();
}

PyRunner::~PyRunner() {
    StopWorkers(*m_Shared);
}

bool PyRunner::RunString(const char* text, bool undo) {
    return RunPython(*m_Shared, text, false, undo);
}

bool PyRunner::RunFile(const char* path, bool undo) {
    return RunPython(*m_Shared, path, true, undo);
}

void PyRunner::StartString(const char* text, bool undo, DebugState*) {
    StartJob(m_Shared, text, false, undo, nullptr);
}

void PyRunner::StartFile(const char* path, bool undo, DebugState*) {
    StartJob(m_Shared, path, true, undo, nullptr);
}

void SetLuaRawApiBinder(LuaRawApiBinder binder) {
    s_RawApiBinder = binder;
}

LanguageRunner* MakeLanguageRunner(int32_t code) {
    InstallUndoRouting();
    switch (code) {
    case 1:
        return new LuaRunner;
    case 2:
        return new PyRunner;
    default:
        return nullptr;
    }
}
