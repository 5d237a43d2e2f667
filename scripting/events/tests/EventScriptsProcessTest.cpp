// The built program with event scripts in its events folder: each script reaches the application
// through the program's own script server while the program runs, without any input to wake it.
#include "script/testing/PallexProcess.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

class EventScriptsProcess : public servertest::PallexProcess {
protected:
    void SetUp() override {
        PallexProcess::SetUp();
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(m_Folder + "/profiles/default");
        std::ofstream(m_Folder + "/profiles/default/Pallex.cfg") << "WINPOS=0,0,800,600\n";
        m_Events = m_Data + "/Scripts/Pallex/Events/Events";
        std::filesystem::create_directories(m_Events);
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(m_Events + "/" + name) << text;
    }
    std::string Marker(const char* name) const { return m_Folder + "/" + name; }

    std::string m_Events;
};

// A path as the application's MapPath gives it, with '/' for every separator.
std::string Slashed(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

} // namespace

TEST_F(EventScriptsProcess, LuaAndPythonScriptsCallTheRunningProgram) {
    // Each writes what the application answered, complete, under its final name at once.
    Write("A.lua", "local where = plx and plx:MapPath('AllData:') or 'unbound'\n"
                   "local f = io.open([[" +
                       Marker("lua.tmp") +
                       "]], 'w')\n"
                       "f:write('lua ' .. where)\n"
                       "f:close()\n"
                       "os.rename([[" +
                       Marker("lua.tmp") + "]], [[" + Marker("lua.txt") + "]])\n");
    Write("B.py", "import os\n"
                  "where = plx.MapPath('AllData:') if plx is not None else 'unbound'\n"
                  "with open(r'" +
                      Marker("py.tmp") +
                      "', 'w') as f:\n"
                      "    f.write('py ' + where)\n"
                      "os.replace(r'" +
                      Marker("py.tmp") + "', r'" + Marker("py.txt") + "')\n");

    const int pid = StartPallex();
    ASSERT_GT(pid, 0);
    // No input reaches the program meanwhile: its main thread must wake for the calls by itself.
    const std::string data = Slashed(m_Data) + "/";
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(Marker("lua.txt")); }, std::chrono::seconds(60)))
        << ReadText(Output());
    EXPECT_EQ(Slashed(ReadText(Marker("lua.txt"))), "lua " + data);
    // Python scripts load after the Lua ones (the runtime is one of the build's packages).
    EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(Marker("py.txt")); }, std::chrono::seconds(30)))
        << ReadText(Output());
    EXPECT_EQ(Slashed(ReadText(Marker("py.txt"))), "py " + data);

    const unsigned long window = WaitForWindow(pid);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(EndWithCtrlQ(pid, window), 0) << ReadText(Output());
    const std::string output = ReadText(Output());
    for (const char* failure : {"ERROR", "FAILED", "WARNING: thread plx events"})
        EXPECT_EQ(output.find(failure), std::string::npos) << output;
}
