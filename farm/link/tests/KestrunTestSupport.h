#pragma once
// What the compositor-link tests share: this test program's scripting against a private script
// server (set up once for the program, as scripting starts once per process), the stand-in
// compositing application reached by name, and the lines of its call log.
#include "script/core/ScriptConnect.h"
#include "script/core/ScriptLifecycle.h"
#include "script/testing/PrivateServer.h"
#include "script/testing/TestHostApp.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

class KestrunTestEnvironment : public ::testing::Environment {
public:
    explicit KestrunTestEnvironment(const char* name) : m_Config(TestHostApp::Config(name)) {}
    void SetUp() override {
        m_Scripting.Start(m_Config, [] { TestHostApp::Get(); });
    }
    void TearDown() override {
        StopScripting();
        CleanupScripting();
        m_Scripting.End();
    }

private:
    ScriptConfig m_Config;
    servertest::PrivateScripting m_Scripting;
};

// The stand-in, reached by name with a limit that a loaded machine meets.
inline ScriptVal KestrunStandIn() {
    return ScriptApp("Kestrun", nullptr, ScriptVal(), "127.0.0.1", 10.0);
}

inline std::vector<std::string> KestrunLogLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
