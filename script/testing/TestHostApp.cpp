#include "script/testing/TestHostApp.h"

ScriptInfoT<TestHostApp>& TestHostApp::Info() {
    static auto* info = new ScriptInfoT<TestHostApp>(1, "TestHostApp", "", ""); // outlives every symbol
    return *info;
}

TestHostApp* TestHostApp::Get() {
    static TestHostApp* app = new TestHostApp();
    return app;
}
