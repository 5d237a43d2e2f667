#include "script/util/StoredLogins.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

TEST(StoredLogins, ReadsTheEntryOfHostAndNameFromAPrivateFile) {
    std::string dir = ::testing::TempDir() + "logins_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    setenv("PALLEX_ALLDATA_DIR", dir.c_str(), 1);
    std::string path = StoredLoginsPath();
    EXPECT_EQ(path, dir + "/orvelScript-logins");
    std::string user = "x", password = "y";
    EXPECT_FALSE(ReadStoredLogin("host", "App", user, password)); // no file
    EXPECT_EQ(user + password, "");
    std::ofstream(path) << "host\tApp\tann\tsecret\n"
                        << "host\tOther\tbob\tpw\r\n"
                        << "broken line\n"
                        << "..\\x\tApp\tevil\tpw\n";
    chmod(path.c_str(), 0600);
    struct Case {
        const char* host;
        const char* name;
        bool found;
        const char* user;
        const char* password;
    } cases[] = {
        {"host", "App", true, "ann", "secret"},
        {"host", "Other", true, "bob", "pw"},
        {"host", "app", false, "", ""}, // names are compared exactly
        {"other", "App", false, "", ""},
        {"..\\x", "App", true, "evil", "pw"}, // keys, never parts of a path
        {nullptr, "App", false, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadStoredLogin(c.host, c.name, user, password), c.found) << (c.host ? c.host : "null");
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
    // Readable by others: ignored.
    chmod(path.c_str(), 0644);
    EXPECT_FALSE(ReadStoredLogin("host", "App", user, password));
    unsetenv("PALLEX_ALLDATA_DIR");
    std::filesystem::remove_all(dir);
}

} // namespace
