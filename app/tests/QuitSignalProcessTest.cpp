// The built program ended by a signal from outside (a logout's SIGTERM, Ctrl+C in its terminal,
// the terminal closing): it ends as after Ctrl+Q, and the edit a script made to the open project
// is in its file afterwards.
#include "script/testing/PallexProcess.h"
#include "script/util/LuaQuote.h"
#include "script/util/NativePath.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Loads the project for edit, adds a sub with a track to it and says so in the marker file; nothing saves it.
const char kEditScript[] = R"lua(
local loaded = assert(App():ProjectLoad(projectFile, "EDITLOCK"), "the project did not load")
App():ProjectActivate(loaded, "EDITLOCK")
local proj = App():Project()
-- A sub is written with its tracks.
assert(assert(proj:SubCreate(subName), "no sub made"):TrackCreate("Main"), "no track made")
local file = assert(io.open(markerFile .. ".part", "w"))
file:write("edited")
file:close()
assert(os.rename(markerFile .. ".part", markerFile))
)lua";

class QuitSignalProcess : public servertest::PallexProcess {
protected:
    void SetUp() override {
        PallexProcess::SetUp();
        fs::create_directories(m_Folder + "/profiles/default");
        std::ofstream(m_Folder + "/profiles/default/Pallex.cfg") << "WINPOS=0,0,800,600\n";
        m_Project = m_Folder + "/show/signal.plxprj";
        fs::create_directories(m_Folder + "/show");
        std::ofstream(m_Project) << "-- Pallex project --\n-- Project file version: '3.01' --\n"
                                    "proj = App():Project()\n";
    }
    std::string m_Project;
};

} // namespace

TEST_F(QuitSignalProcess, ASignalSavesTheEditedProjectAndEndsTheProgram) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string marker = m_Folder + "/edited.txt";
        fs::remove(marker);
        const std::string subName = std::string("keptAfter") + sigabbrev_np(signal);
        const std::string script = m_Folder + "/edit.lua";
        std::ofstream(script) << "projectFile = " << LuaQuoteString(InternalPath(m_Project.c_str())) << "\n"
                              << "markerFile = " << LuaQuoteString(marker) << "\n"
                              << "subName = " << LuaQuoteString(subName) << "\n"
                              << kEditScript;
        const int pid = StartPallex({"/file=" + script});
        ASSERT_GT(pid, 0);
        ASSERT_NE(WaitForWindow(pid), 0u);
        ASSERT_TRUE(WaitFor([&] { return fs::exists(marker); }, std::chrono::seconds(60)))
            << "the edit script did not run:\n"
            << ReadText(Output());
        EXPECT_EQ(ReadText(m_Project).find(subName), std::string::npos) << "nothing saved it yet";

        ASSERT_EQ(kill(pid, signal), 0);
        EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(60)), 0);
        const std::string output = ReadText(Output());
        EXPECT_NE(output.find("Quit asked by a signal"), std::string::npos) << output;
        const std::string saved = ReadText(m_Project);
        EXPECT_NE(saved.find(subName), std::string::npos) << "the edit is lost; the project file:\n"
                                                          << saved << "\nthe program's output:\n"
                                                          << output;
    }
}
