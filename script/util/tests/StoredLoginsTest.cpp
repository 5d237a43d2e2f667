/*
 * Checks the lookup of a user name and password by host and entry name in a text file of the
 * profile. TempDataFolder supplies the data folder, so the path under test lies inside it. The
 * steps build on each other: no file, a private file, the same file made readable by others, and
 * finally a file in the older place.
 */
#include "script/util/StoredLogins.h"

#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

TEST(StoredLogins, ReadsTheEntryOfHostAndNameFromAPrivateFile) {
    TempDataFolder data;
    const std::string& dir = data.Path();
    std::string path = StoredLoginsPath();
    EXPECT_EQ(path, dir + "/profiles/default/orvelScript-logins");
    std::filesystem::create_directories(dir + "/profiles/default");
    // Filled beforehand to show that a failed lookup empties both results.
    std::string user = "x", password = "y";
    EXPECT_FALSE(ReadStoredLogin("host", "App", user, password)); // no file
    EXPECT_EQ(user + password, "");
    // Fields are separated by tabs. The carriage return after bob's password is dropped, and the
    // line without tabs is passed over, since the entry after it is still found.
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
        // Both strings carry over from the previous case, so a miss must clear them.
        EXPECT_EQ(ReadStoredLogin(c.host, c.name, user, password), c.found) << (c.host ? c.host : "null");
        EXPECT_EQ(user, c.user);
        EXPECT_EQ(password, c.password);
    }
    // Readable by others: ignored.
    chmod(path.c_str(), 0644);
    EXPECT_FALSE(ReadStoredLogin("host", "App", user, password));
    // A file where earlier versions kept it, in the data folder, moves into the profile.
    std::filesystem::remove(path);
    std::ofstream(dir + "/orvelScript-logins") << "host\tApp\told\tpw\n";
    chmod((dir + "/orvelScript-logins").c_str(), 0600);
    // The lookup itself does the move: afterwards the file exists only at the profile path.
    EXPECT_TRUE(ReadStoredLogin("host", "App", user, password));
    EXPECT_EQ(user, "old");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir + "/orvelScript-logins"));
}

} // namespace
