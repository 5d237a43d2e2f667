// The built program with event scripts in its events folder: each script reaches the application
// through the program's own script server while the program runs, without any input to wake it.
#include "script/testing/PrivateServer.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/Xdotool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class EventScriptsProcess : public servertest::PrivateServer {
protected:
    void SetUp() override {
        PrivateServer::SetUp();
        m_Profiles = std::make_unique<ScopedEnv>("PALLEX_PROFILE_DIR", (m_Folder + "/profiles").c_str());
        std::filesystem::create_directories(m_Folder + "/profiles/default");
        std::ofstream(m_Folder + "/profiles/default/Pallex.cfg") << "WINPOS=0,0,800,600\n";
        m_Events = m_Data + "/Scripts/Pallex/Events/Events";
        std::filesystem::create_directories(m_Events);
    }
    void TearDown() override {
        m_Profiles.reset();
        PrivateServer::TearDown();
    }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(m_Events + "/" + name) << text;
    }
    std::string Marker(const char* name) const { return m_Folder + "/" + name; }
    std::string Output() const { return m_Folder + "/output.txt"; }

    std::unique_ptr<ScopedEnv> m_Profiles;
    ScopedEnv m_ProfileName{"PALLEX_PROFILE", nullptr};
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

    const int pid = StartTool({"/bin/sh", "-c", "exec \"$0\" >\"$1\" 2>&1", ProgramPath("Pallex"), Output()});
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

    const std::string ids = m_Folder + "/windows.txt";
    const int search = StartTool({"/bin/sh", "-c",
                                  "exec timeout 60 xdotool search --sync --onlyvisible --pid \"$0\" >\"$1\"",
                                  std::to_string(pid), ids});
    ASSERT_EQ(Finish(search), 0) << ReadText(Output());
    const std::string window = std::to_string(std::strtoul(ReadText(ids).c_str(), nullptr, 10));
    ASSERT_TRUE(Xdotool({"windowfocus", "--sync", window}));
    ASSERT_TRUE(Xdotool({"keydown", "ctrl+q"}));
    EXPECT_TRUE(WaitFor(
        [&] {
            siginfo_t info{};
            return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        },
        std::chrono::seconds(30)));
    Xdotool({"keyup", "ctrl+q"});
    EXPECT_EQ(Finish(pid), 0);
    const std::string output = ReadText(Output());
    for (const char* failure : {"ERROR", "FAILED", "WARNING: thread plx events"})
        EXPECT_EQ(output.find(failure), std::string::npos) << output;
}
