// The connection log: its switch, its private file and its refusal to follow a link.
#include "script/core/RemoteApp.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/TempFolder.h"

#include <cstdio>

#include <gtest/gtest.h>

#include <pwd.h>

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

// The log goes only into a folder that is this user's own and private: with no state folder
// named it is the state folder under the account's home (the data folders' home rule), never a
// fixed shared one, and a folder someone else made first, one open to others or a link in its
// place is refused: nothing is logged.
TEST(DebugLog, LogsOnlyIntoAPrivateFolderOfThisUser) {
    {
        ScopedEnv noState("XDG_STATE_HOME", nullptr), noHome("HOME", nullptr);
        DebugLog log("PLX_TEST_LOG_SWITCH_UNSET", "testlog", false);
        const passwd* account = getpwuid(getuid());
        ASSERT_NE(account, nullptr);
        std::string home = account->pw_dir;
        if (home.empty() || home.back() != '/') home += '/';
        EXPECT_EQ(std::string(log.GetFileName()),
                  home + ".local/state/orvelScript/testlog_" + std::to_string(getpid()) + ".log");
    }
    ScopedEnv on("PLX_TEST_LOG_SWITCH", "true");
    struct Case {
        const char* name;
        mode_t mode;    // of the folder made in its place (0: make none)
        bool link;      // a link to a private folder of ours instead
        bool otherUser; // the folder belongs to another user (needs root to make)
        bool opens;
    } cases[] = {
        {"none yet: made private", 0, false, false, true},
        {"our own private folder", 0700, false, false, true},
        {"open to others", 0755, false, false, false},
        {"writable by all", 0777, false, false, false},
        {"a link to a private folder of ours", 0, true, false, false},
        {"another user's", 0700, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.otherUser && geteuid() != 0) {
            printf("skipped: %s (giving a folder to another uid needs root)\n", c.name);
            continue;
        }
        StateFolder state;
        const std::string folder = state.path + "/orvelScript";
        const std::string elsewhere = state.path + "/elsewhere";
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
        if (c.link) {
            ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
        }
        if (c.mode) {
            ASSERT_EQ(mkdir(folder.c_str(), c.mode), 0);
            ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        }
        if (c.otherUser) {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
        {
            DebugLog log("PLX_TEST_LOG_SWITCH", "testlog", false);
            EXPECT_EQ(log.IsOpen(), c.opens);
            log.PrintF("private %d\n", 1);
        }
        const std::string name = "/testlog_" + std::to_string(getpid()) + ".log";
        struct stat info {};
        EXPECT_EQ(lstat((folder + name).c_str(), &info) == 0, c.opens);
        EXPECT_NE(lstat((elsewhere + name).c_str(), &info), 0) << "nothing went through the link";
    }
}
