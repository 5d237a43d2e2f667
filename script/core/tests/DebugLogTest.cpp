// The connection log: its switch, its private file and its refusal to follow a link.
#include "script/core/RemoteApp.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A temporary folder that is $XDG_STATE_HOME for its life.
struct StateFolder {
    TempFolder folder;
    ScopedEnv setting{"XDG_STATE_HOME", folder.Path().c_str()};
    const std::string& path = folder.Path();
};

std::string ReadAll(const std::string& name) {
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(DebugLog, SwitchAndFile) {
    struct Case {
        const char* value; // null: unset
        bool defaultOn;
        bool on;
    } cases[] = {
        {nullptr, false, false}, {nullptr, true, true}, {"true", false, true},   {"TRUE", false, true},
        {"True", false, true},   {"yes", true, false},  {"truex", false, false}, {"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        StateFolder folder;
        if (c.value)
            setenv("PLX_TEST_LOG_SWITCH", c.value, 1);
        else
            unsetenv("PLX_TEST_LOG_SWITCH");
        std::string name;
        {
            DebugLog log("PLX_TEST_LOG_SWITCH", "testlog", c.defaultOn);
            name = log.GetFileName();
            EXPECT_EQ(name, folder.path + "/orvelScript/testlog_" + std::to_string(getpid()) + ".log");
            log.PrintF("hello %d\n", 7);
            EXPECT_EQ(log.IsOpen(), c.on);
        }
        struct stat info {};
        bool exists = stat(name.c_str(), &info) == 0;
        EXPECT_EQ(exists, c.on);
        if (exists) {
            EXPECT_EQ(info.st_mode & 0777, 0600u);
            std::string text = ReadAll(name);
            EXPECT_NE(text.find("\n\n-------- "), std::string::npos);
            EXPECT_NE(text.find("] hello 7\n"), std::string::npos);
        }
    }
    unsetenv("PLX_TEST_LOG_SWITCH");
}

TEST(DebugLog, NeverFollowsALink) {
    StateFolder folder;
    setenv("PLX_TEST_LOG_SWITCH", "true", 1);
    std::string target = folder.path + "/target";
    { std::ofstream(target) << "keep"; }
    mkdir((folder.path + "/orvelScript").c_str(), 0700);
    std::string name = folder.path + "/orvelScript/testlog_" + std::to_string(getpid()) + ".log";
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    DebugLog log("PLX_TEST_LOG_SWITCH", "testlog", false);
    EXPECT_FALSE(log.IsOpen());
    log.PrintF("secret\n");
    EXPECT_EQ(ReadAll(target), "keep");
    unsetenv("PLX_TEST_LOG_SWITCH");
}
