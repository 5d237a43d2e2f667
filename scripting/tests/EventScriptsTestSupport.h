#pragma once
// The event scripts' tests: the test program is a scripting host registered with its own private
// script server, whose application object (TestHostApp) has a method Note(text) that records the
// text and whether it ran on the owner thread. Each test writes its scripts into the events
// folder that "Scripts:" reaches through the application's path maps (the data folder is a
// temporary one), starts a dispatcher and drains it as the main loop does: kick, and while the
// worker is busy pump the message layer and run the finished actions' texts.
#include "app/App_Plx.h"
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "platform/ProgramFolders.h"
#include "platform/Thread.h"
#include "project/EditHistory.h"
#include "script/core/MessageLayer.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/PrivateServer.h"
#include "script/util/KsPath.h"
#include "script/testing/TempFolder.h"
#include "script/testing/TestHostApp.h"
#include "script/testing/WaitPumping.h"
#include "scripting/LuaScriptState.h"
#include "scripting/ScriptRunners.h"
#include "scripting/events/EventDispatcher.h"
#include "scripting/luaapi/LuaApp.h"
#include "scripting/python/PythonRuntime.h"
#include "scripting/tests/RunsTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace eventstest {

// What Note() recorded, in arrival order; "!" marks a call that did not run on the owner thread.
inline std::mutex& NotesLock() {
    static std::mutex lock;
    return lock;
}
inline std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}
inline std::vector<std::string> TakeNotes() {
    std::scoped_lock hold(NotesLock());
    std::vector<std::string> taken;
    taken.swap(Notes());
    return taken;
}

inline size_t NoteCount() {
    std::scoped_lock hold(NotesLock());
    return Notes().size();
}

inline void Note(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    std::string text = args.FindKeyConst(1.0).ToString("?");
    if (!IsScriptOwnerThread()) text = "!" + text;
    std::scoped_lock hold(NotesLock());
    Notes().push_back(text);
    args.ReturnBoolean(true);
}

// Pair(undo, redo) in the drained texts: one undo pair of the test model, recorded when the run
// records (as the program's setters do).
inline int Pair(lua_State* L) {
    lua_getglobal(L, "pallexUndoEnabled");
    if (lua_toboolean(L, -1)) {
        AddUndoScript(luaL_checkstring(L, 1));
        AddRedoScript(luaL_checkstring(L, 2));
    }
    return 0;
}

// The real raw object API (undoStartBlock, undoEndBlock) plus Pair.
inline void BindRawApiWithPair(lua_State* L) {
    BindLuaRawApi(L);
    lua_pushcfunction(L, Pair);
    lua_setglobal(L, "Pair");
}

// Scripting with a private server, started once per process. python: leave the runtime's name
// alone, else make sure no runtime loads.
class Environment : public ::testing::Environment {
public:
    Environment(const char* host, bool python)
        : m_Config{1,
                   SCRIPTCONFIG_NETWORK,
                   host,
                   nullptr,
                   &TestHostApp::AllowRestricted,
                   &TestHostApp::GetHostObject,
                   nullptr,
                   nullptr,
                   nullptr,
                   nullptr,
                   nullptr},
          m_Python(python) {}
    void SetUp() override {
        if (!m_Python) setenv("PALLEX_PYTHON_LIBRARY", "libpallex-no-python.so", 1);
        m_Folder = std::make_unique<TempFolder>();
        const std::string sockets = m_Folder->MakeFolder("sockets");
        chmod(sockets.c_str(), 0700);
        servertest::UsePrivateServer(sockets, m_Folder->MakeFolder("data"));
        InitScripting(m_Config);
        TestHostApp::Get();
        StartScripting(nullptr, ScriptVal());
        SetLuaRawApiBinder(BindRawApiWithPair);
    }
    void TearDown() override {
        StopScripting();
        CleanupScripting();
        m_Folder.reset();
    }

private:
    ScriptConfig m_Config;
    bool m_Python;
    std::unique_ptr<TempFolder> m_Folder;
};

class EventScriptsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        TakeNotes();
        InitProgramFolders(""); // "AllData:" is the temporary data folder
        app = MakeApp();
        app->echo = 0;
        events = data / "Scripts/Pallex/Events/Events";
        std::filesystem::create_directories(events);
    }
    void TearDown() override {
        StopDispatcher();
        m_OwnApp.reset();
        runstest::ResetHistory();
    }

    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(events + "/" + name) << text;
    }
    // Starts the application's dispatcher and waits until its worker has loaded the scripts.
    void StartDispatcher() {
        app->eventDispatcher = new orvel::EventDispatcher(App_Plx::WakeEvent);
        app->eventDispatcher->IncRef();
        ASSERT_TRUE(WaitPumping([&] { return app->eventDispatcher->ScriptsLoaded(); }));
    }
    void StopDispatcher() {
        if (orvel::EventDispatcher* dispatcher = app ? app->eventDispatcher : nullptr) {
            app->eventDispatcher = nullptr;
            dispatcher->DecRef();
        }
    }
    // The main loop's step 18: kick; while the worker is busy, pump and drain; drain once more.
    bool Drain() {
        orvel::EventDispatcher* dispatcher = app->eventDispatcher;
        const bool idle = WaitPumping([&] {
            app->RunFinishedActions();
            return !dispatcher->Kick();
        });
        app->RunFinishedActions();
        return idle;
    }
    void Post(int32_t kind, const char* name, const char* text, const ScriptVal* args = nullptr) {
        app->PostAction(kind, name, TestHostApp::Get(), text, args);
    }
    // A file dropped on the project: "DropFiles" with { Filename = file } to the scripts, drained.
    bool DropFile(const char* file) {
        ScriptVal args(SVT_Table);
        args.FindKey("Filename") = file;
        Post(3, "DropFiles", nullptr, &args);
        return Drain();
    }

    // The application of one test; a program whose runtime must outlive the tests keeps one.
    virtual App_Plx* MakeApp() {
        m_OwnApp = std::make_unique<App_Plx>();
        return m_OwnApp.get();
    }

    TempDataFolder data;
    std::string events;
    App_Plx* app = nullptr;
    std::unique_ptr<App_Plx> m_OwnApp;
    runstest::ConsoleReader console;
};

} // namespace eventstest

namespace eventstest {

// Runs work on a thread of its own while this (the owner) thread pumps the message layer, as the
// dispatcher's worker runs while the main loop waits.
template <class F> bool OnWorker(F&& work, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        work();
        done = true;
    });
    const bool ended = WaitPumping([&] { return done.load(); }, limit);
    worker.join();
    return ended;
}

// Lets go of the dispatcher on a thread of its own while this thread pumps, its stop time-out
// twice as long as the test waits for the end: true when the end came within that wait. An end
// that sat out a script which did not stop so fails here instead of passing late.
inline bool EndsWithinTheTestsWait(orvel::EventDispatcher* dispatcher) {
    constexpr std::chrono::seconds kEndWait(20);
    dispatcher->SetStopTimeout(int32_t(ScaledMilliseconds(2 * kEndWait)));
    return OnWorker([&] { dispatcher->DecRef(); }, kEndWait);
}

// The names of the folder's files of the pattern as the dispatcher's listing gives them.
inline std::vector<std::string> ListingOrder(const char* pattern) {
    KsPath where(orvel::EventDispatcher::kFolder);
    AppMapPath(where);
    ScriptVal listing;
    std::vector<std::string> names;
    if (!where.ReadDir(pattern, listing, false, false)) return names;
    for (int number = 1; listing.FindKeyConst(number).IsTable(); ++number) {
        const ScriptVal& entry = listing.FindKeyConst(number);
        if (!entry.FindKeyConst("IsDir").ToBoolean(false))
            names.emplace_back(entry.FindKeyConst("Name").ToString(""));
    }
    return names;
}

} // namespace eventstest

namespace eventstest {

// Scripting stopped for good (run it last): a script's wait for the application ends as soon as
// the dispatcher goes, instead of holding the dispatcher's end for the whole bind limit, which is
// set far beyond the test's waits here.
inline void CheckTheLoadEndsWhenTheDispatcherGoes(const std::function<void()>& write) {
    const auto bindsBegun = [] { return orvel::LuaBindAppCount() + PythonBindAppCount(); };
    StopScripting();
    write();
    orvel::SetLuaBindAppLimit(std::chrono::hours(24));
    SetPythonBindAppLimit(std::chrono::hours(24));
    const uint64_t bindsBefore = bindsBegun();
    const int threadsBefore = Thread::LiveStates();
    auto* dispatcher = new orvel::EventDispatcher();
    dispatcher->IncRef();
    EXPECT_TRUE(WaitPumping([&] { return bindsBegun() > bindsBefore; }))
        << "the script never began to wait for the application";
    EXPECT_FALSE(dispatcher->ScriptsLoaded()) << "the load ended while its script waits";
    EXPECT_TRUE(EndsWithinTheTestsWait(dispatcher))
        << "the dispatcher's end waited for the script's wait for the application";
    EXPECT_TRUE(WaitPumping([&] { return Thread::LiveStates() <= threadsBefore; }))
        << "the worker still waits for the application";
    orvel::SetLuaBindAppLimit(orvel::kLuaBindAppLimit);
    SetPythonBindAppLimit(kPythonBindAppLimit);
}

} // namespace eventstest
