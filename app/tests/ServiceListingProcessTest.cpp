// The built program's services: started with the listing asked for, it names every service member
// that still runs its interface's do-nothing body and every hook or opener that nothing installed;
// exactly the members below may be among them. A library that stops installing itself (or a new
// member without an answer) shows up here as an unexpected name.
#include "script/testing/PallexProcess.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/WaitFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

// The members that stay on their default in the linked program, each with the reason.
const struct {
    const char* member;
    const char* reason;
} kExpectedOnDefault[] = {
    {"ProjectServices::FreeSharedTexts", "the project code keeps no heap texts for the run; its strings free "
                                         "themselves"},
    {"ProjectServices::ViewerNodeFrame",
     "a viewer shows the sequence frame itself; the version it shows enters "
     "GlobalFrameToMediaFrame"},
    {"ReviewToolServices::DrawOverlays",
     "nothing registers a pane overlay; the cache statistics have their own "
     "member"},
    {"PlayerDialogTargeter::VersionCompare",
     "the version compare dialog is made with its id only and takes no "
     "target"},
};

// The lines between the listing's markers; empty with a test failure when the listing is missing.
std::set<std::string> ListedMembers(const std::string& output) {
    const std::string begin = "-services on default-\n", end = "-end of services on default-\n";
    const size_t from = output.find(begin);
    const size_t to = from == std::string::npos ? std::string::npos : output.find(end, from);
    if (to == std::string::npos) {
        ADD_FAILURE() << "no listing in the output:\n" << output;
        return {};
    }
    std::istringstream lines(output.substr(from + begin.size(), to - from - begin.size()));
    std::set<std::string> listed;
    for (std::string line; std::getline(lines, line);)
        listed.insert(line);
    return listed;
}

class ServiceListingProcess : public servertest::PallexProcess {};

} // namespace

TEST_F(ServiceListingProcess, OnlyTheMembersWithoutARealAnswerStayOnTheirDefault) {
    std::filesystem::create_directories(m_Folder + "/profiles/default");
    std::ofstream(m_Folder + "/profiles/default/Pallex.cfg") << "WINPOS=0,0,800,600\n";
    ScopedEnv listing("PALLEX_LIST_DEFAULT_SERVICES", "1");

    const int pid = StartPallex();
    ASSERT_GT(pid, 0);
    const unsigned long window = WaitForWindow(pid);
    ASSERT_NE(window, 0u);
    // Printed once start-up is done, before the first pass of the main loop.
    EXPECT_TRUE(WaitFor(
        [&] { return ReadText(Output()).find("-end of services on default-\n") != std::string::npos; },
        std::chrono::seconds(30)));
    EXPECT_EQ(EndWithCtrlQ(pid, window), 0) << ReadText(Output());

    const std::string output = ReadText(Output());
    const std::set<std::string> listed = ListedMembers(output);
    std::set<std::string> expected;
    for (const auto& entry : kExpectedOnDefault)
        expected.insert(entry.member);
    for (const std::string& member : listed)
        EXPECT_TRUE(expected.count(member)) << member << " is on its do-nothing default";
    for (const auto& entry : kExpectedOnDefault)
        EXPECT_TRUE(listed.count(entry.member))
            << entry.member << " has an answer now; take it out of the list (" << entry.reason << ")";
    // Asked once, printed once.
    EXPECT_EQ(output.find("-services on default-\n"), output.rfind("-services on default-\n"));
}
