#include "platform/ProgramFolders.h"

#include "script/util/CommandLine.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Sets or clears an environment variable for the life of the object.
struct EnvSetting {
    std::string name, old;
    bool had;
    EnvSetting(const char* n, const char* value) : name(n) {
        const char* current = getenv(n);
        had = current != nullptr;
        old = had ? current : "";
        if (value)
            setenv(n, value, 1);
        else
            unsetenv(n);
    }
    ~EnvSetting() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};
} // namespace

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
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    struct {
        const char* allData;
        const char* dataHome;
        std::string expected;
    } cases[] = {
        {"/tmp/pallex all", "/xdg", "\\tmp\\pallex all\\"},
        {"/tmp/pallex/", nullptr, "\\tmp\\pallex\\"},
        {nullptr, "/xdg/data", "\\xdg\\data\\Pallex\\"},
        {"", "relative/data", ""}, // empty and relative values are ignored
    };
    for (auto& c : cases) {
        EnvSetting allData("PALLEX_ALLDATA_DIR", c.allData);
        EnvSetting dataHome("XDG_DATA_HOME", c.dataHome);
        EnvSetting homeDir("HOME", "/home/someone");
        std::string expected = c.expected.empty() ? "\\home\\someone\\.local\\share\\Pallex\\" : c.expected;
        InitProgramFolders("");
        EXPECT_EQ(std::string(AllDataFolder), expected);
        EXPECT_EQ(std::string(DefaultProfileFolder), expected + "profiles\\default\\");
    }
}

TEST(ProgramFolders, CommandLineGivesTheArgumentsBack) {
    std::vector<const char*> argv = {
        "/opt/pallex/Pallex", "/file=C:\\my shots\\a.lua", "", "say \"hi\"", "trail\\", "tab\there", "plain"};
    InitProgramFolders(int(argv.size()), argv.data());
    std::vector<std::string> back = SplitCommandLine(CommandLine);
    ASSERT_EQ(back.size(), argv.size() - 1) << CommandLine;
    for (size_t i = 1; i < argv.size(); ++i)
        EXPECT_EQ(back[i - 1], argv[i]);
    InitProgramFolders(1, argv.data());
    EXPECT_STREQ(CommandLine, "");
}
