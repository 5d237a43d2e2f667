#pragma once
// The application object of a test program that hosts scripting: one object for the life of the
// process, whose reference counting does nothing. Each program gives the class its own methods
// with static ScriptSymbols on TestHostApp::Info(), and either starts scripting with
// StartHost or keeps its own ScriptConfig made by Config (GetHostObject and AllowRestricted, which
// never allows).
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptObject.h"

class ScriptArgs;

class TestHostApp : public ScriptObject {
public:
    SCRIPT_CLASS_INFO;
    void IncRef() override {}
    void DecRef() override {}

    // The class "TestHostApp", built on first use so that the symbols of any file may name it.
    static ScriptInfoT<TestHostApp>& Info();
    // The process's object, made on first use and never freed.
    static TestHostApp* Get();
    static ScriptObject* GetHostObject(void*) { return Get(); }
    static bool AllowRestricted(void*) { return false; }

    // The configuration of a process whose application object is this one: restricted symbols
    // refused and no connection hooks (a test that needs them sets them in its copy). `name` is
    // kept, not copied.
    static ScriptConfig Config(const char* name, uint32_t flags = SCRIPTCONFIG_NETWORK);
    // Starts scripting in the script-server network as the host `name` (kept, not copied), with
    // this object as the application object and no connection hooks.
    static void StartHost(const char* name);
    // A method handler that ends the owner thread's message loop (posts MSG_CLOSE) and answers
    // true: the usual "Quit" of a host program.
    static void Quit(void* object, ScriptArgs& args, ScriptSymbol* symbol, bool set);

private:
    TestHostApp() { _SetScriptInfo(this, Info()); }
};
