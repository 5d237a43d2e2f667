/*
 * Supplies a test program's class descriptor, application object and scripting configuration, the
 * first two made on first use. StartHost keeps a fixed order: InitScripting gets the
 * configuration, the object is made, and StartScripting runs last.
 */
#include "script/testing/TestHostApp.h"

#include "script/core/MessageLayer.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"

ScriptInfoT<TestHostApp>& TestHostApp::Info() {
    static auto* info = new ScriptInfoT<TestHostApp>(1, "TestHostApp", "", ""); // outlives every symbol
    return *info;
}

TestHostApp* TestHostApp::Get() {
    static TestHostApp* app = new TestHostApp();
    return app;
}

ScriptConfig TestHostApp::Config(const char* name, uint32_t flags) {
    ScriptConfig config{};
    config.Reserved = 1;
    config.Flags = flags;
    config.Name = name;
    config.AllowRestricted = &AllowRestricted;
    config.GetHostObject = &GetHostObject;
    return config;
}

void TestHostApp::StartHost(const char* name) {
    // Static, so that the configuration outlives this call; calling again overwrites it in place.
    static ScriptConfig config;
    config = Config(name);
    InitScripting(config);
    Get();
    StartScripting(nullptr, ScriptVal());
}

void TestHostApp::Quit(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    // Closing is posted rather than done here, so the handler can still give its answer.
    PostMsg(GetScriptWnd(), MSG_CLOSE, 0, 0);
    args.ReturnBoolean(true);
}
