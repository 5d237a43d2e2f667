/*
 * Checks the global strings that InitProgramFolders fills, through both its forms: one takes a
 * finished command line, the other an argument count and array. The globals are shared by the
 * whole process, so the test of the defaults has to run before the tests that call it. Folders are
 * expected in the internal form, with backslashes and a closing one.
 */
#include "platform/ProgramFolders.h"

#include "script/testing/DataFolderCases.h"
#include "script/testing/ScopedEnv.h"
#include "script/util/CommandLine.h"
#include "script/util/NativePath.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

TEST(ProgramFolders, DefaultsBeforeStartUp) {
    EXPECT_STREQ(CommandLine, "");
    EXPECT_EQ(MainWindowPlacement.left, -1);
    EXPECT_EQ(MainWindowPlacement.top, -1);
    EXPECT_EQ(MainWindowPlacement.width, 1600);
    EXPECT_EQ(MainWindowPlacement.height, 1000);
}

TEST(ProgramFolders, ProgramFolderBecomesCurrent) {
    InitProgramFolders(nullptr);
    char exe[PATH_MAX + 1] = {};
    // readlink writes no terminator; the zeroed buffer is one byte longer than the limit passed
    // here, so the path always ends in a null.
    ASSERT_GT(readlink("/proc/self/exe", exe, PATH_MAX), 0);
    std::string folder(exe);
    folder.erase(folder.rfind('/') + 1);
    std::string internal = folder;
    for (char& c : internal)
        c = c == '/' ? '\\' : c;
    EXPECT_EQ(std::string(ProgramFolder), internal);
    EXPECT_EQ(ProgramFolder[strlen(ProgramFolder) - 1], '\\');
    EXPECT_STREQ(ProgramFolderCopy, ProgramFolder);
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd) + "/", folder);
    EXPECT_STREQ(CommandLine, "");
}

TEST(ProgramFolders, DataFolders) {
    // These two stay in force for all cases, so the tester's own profile settings cannot change
    // the expected folders.
    ScopedEnv profiles("PALLEX_PROFILE_DIR", nullptr), profile("PALLEX_PROFILE", nullptr);
    for (const DataFolderCase& c : DataFolderCases()) {
        ScopedEnv allData("PALLEX_ALLDATA_DIR", c.allData), dataHome("XDG_DATA_HOME", c.dataHome),
            home("HOME", c.home);
        InitProgramFolders("");
        const std::string expected = InternalPath(c.expected.c_str());
        EXPECT_EQ(std::string(AllDataFolder), expected);
        EXPECT_EQ(std::string(DefaultProfileFolder), expected + "profiles\\default\\");
    }
}

TEST(ProgramFolders, CommandLineGivesTheArgumentsBack) {
    std::vector<const char*> argv = {
        "/opt/pallex/Pallex", "/file=C:\\my shots\\a.lua", "", "say \"hi\"", "trail\\", "tab\there", "plain"};
    InitProgramFolders(int(argv.size()), argv.data());
    std::vector<std::string> back = SplitCommandLine(CommandLine);
    // The program's own path, argv[0], is not part of the command line, hence one entry fewer and
    // the shifted index below.
    ASSERT_EQ(back.size(), argv.size() - 1) << CommandLine;
    for (size_t i = 1; i < argv.size(); ++i)
        EXPECT_EQ(back[i - 1], argv[i]);
    InitProgramFolders(1, argv.data());
    EXPECT_STREQ(CommandLine, "");
}
