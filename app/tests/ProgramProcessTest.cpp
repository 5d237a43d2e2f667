// The built program started as a real process, with its data, profile and script-server folders
// pointed at the test's own.
#include "script/testing/PrivateServer.h"
#include "script/testing/ScopedEnv.h"
#include "script/util/Spawn.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class ProgramProcess : public servertest::PrivateServer {
protected:
    void SetUp() override {
        PrivateServer::SetUp();
        m_Profiles = std::make_unique<ScopedEnv>("PALLEX_PROFILE_DIR", (m_Folder + "/profiles").c_str());
    }
    void TearDown() override {
        m_Profiles.reset();
        PrivateServer::TearDown();
    }

    // Runs the program to its end with its output in a file; the exit code.
    int RunProgram() {
        const std::string program = ProgramPath("Pallex");
        const int pid = StartTool({"/bin/sh", "-c", "exec \"$0\" >\"$1\" 2>&1", program, Output()});
        EXPECT_GT(pid, 0);
        return Finish(pid);
    }
    std::string Output() const { return m_Folder + "/output.txt"; }

private:
    std::unique_ptr<ScopedEnv> m_Profiles;
    ScopedEnv m_ProfileName{"PALLEX_PROFILE", nullptr};
};

} // namespace

TEST_F(ProgramProcess, WithoutOpenGLItReportsOnceWaitsTenSecondsAndEndsWithZero) {
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    ScopedEnv display("DISPLAY", nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunProgram(), 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::string output = ReadText(Output());
    EXPECT_EQ(Count(output, "FAILED: OpenGL compatible hardware or display drivers not installed\n"), 1u)
        << output;
    EXPECT_GE(elapsed, std::chrono::seconds(10));
    EXPECT_EQ(output.find("Initializing OpenGL engine"), std::string::npos) << output;
}

TEST_F(ProgramProcess, UnderXItPrintsTheConfigurationAndCreatesTheMissingFiles) {
    const std::string defaultsBefore = ReadText(ProgramPath("Defaults.cfg"));
    EXPECT_EQ(RunProgram(), 0);
    const std::string output = ReadText(Output());
    EXPECT_EQ(output.find("FAILED"), std::string::npos) << output;
    EXPECT_EQ(Count(output, "-config-\n"), 1u) << output;
    EXPECT_NE(output.find(" net scripting disabled\n media path 'Media:'\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Initializing OpenGL engine"), std::string::npos) << output;

    const std::pair<std::string, std::string> created[] = {
        {m_Data + "/Pallex.cfg", "-- Pallex all-user settings.  Put custom settings here. --\n\n"},
        {m_Data + "/MasterSettings.cfg", "-- Pallex Prefs/Settings 'Master' config.  Do not edit! --\n\n"},
        {m_Folder + "/profiles/default/Pallex.cfg",
         "-- Pallex user profile settings.  Put custom settings here. --\n\n"},
        {m_Folder + "/profiles/default/UserSettings.cfg",
         "-- Pallex Prefs/Settings 'User' config.  Do not edit! --\n\n"},
    };
    for (const auto& [path, content] : created)
        EXPECT_EQ(ReadText(path), content) << path;
    // The programs' own "Defaults.cfg" is read, never written.
    EXPECT_EQ(ReadText(ProgramPath("Defaults.cfg")), defaultsBefore);
    EXPECT_EQ(defaultsBefore, "-- Pallex default config.  Do not edit! --\n\n");
}
