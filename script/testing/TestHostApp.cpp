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

void TestHostApp::StartHost(const char* name) {
    static ScriptConfig config{};
    config.Reserved = 1;
    config.Flags = SCRIPTCONFIG_NETWORK;
    config.Name = name;
    config.AllowRestricted = &AllowRestricted;
    config.GetHostObject = &GetHostObject;
    InitScripting(config);
    Get();
    StartScripting(nullptr, ScriptVal());
}

void TestHostApp::Quit(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    PostMsg(GetScriptWnd(), MSG_CLOSE, 0, 0);
    args.ReturnBoolean(true);
}
