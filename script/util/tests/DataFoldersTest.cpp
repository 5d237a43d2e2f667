/*
 * Checks how the data, profile, state and program folders are derived from environment variables
 * and the running executable, and how a profile file is found, moved in or given its folder. The
 * folder tests set the variables for one table row at a time and compare whole paths, closing
 * slash included. The last test works on real temporary folders, and its steps build on each
 * other: the folder made by one call is where the next one moves a file.
 */
#include "script/util/DataFolders.h"

#include "script/testing/DataFolderCases.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

TEST(DataFolders, DataFolderFromTheEnvironment) {
    // With both profile variables unset, the profile folder must follow the data folder, which is
    // what the second check in the loop relies on.
    ScopedEnv profiles("PALLEX_PROFILE_DIR", nullptr), profile("PALLEX_PROFILE", nullptr);
    for (const DataFolderCase& c : DataFolderCases()) {
        ScopedEnv allData("PALLEX_ALLDATA_DIR", c.allData), dataHome("XDG_DATA_HOME", c.dataHome),
            home("HOME", c.home);
        SCOPED_TRACE(std::string(c.allData ? c.allData : "-") + " " + (c.dataHome ? c.dataHome : "-") + " " +
                     (c.home ? c.home : "-"));
        EXPECT_EQ(DataFolderPath(), c.expected);
        EXPECT_EQ(ProfileFolderPath(), c.expected + "profiles/default/");
    }
}

TEST(DataFolders, ProfileFolderFromTheEnvironment) {
    // A fixed data folder, so that rows without a usable profile folder have a known place to fall
    // back to.
    ScopedEnv allData("PALLEX_ALLDATA_DIR", "/data");
    struct {
        const char* folder;
        const char* name;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, "/data/profiles/default/"},
        {"", "", "/data/profiles/default/"},
        {"/p/profiles", "ann", "/p/profiles/ann/"},
        {"\"/p/my profiles\"\r\n", " a\tnn ", "/p/myprofiles/ann/"}, // blanks and quotes dropped
        {"relative", "x", "/data/profiles/x/"},                      // a relative folder is ignored
    };
    for (const auto& c : cases) {
        // Folder and name are judged apart: in the last row the relative folder is dropped, yet
        // the name x still counts and gives /data/profiles/x/.
        ScopedEnv folder("PALLEX_PROFILE_DIR", c.folder), name("PALLEX_PROFILE", c.name);
        EXPECT_EQ(ProfileFolderPath(), c.expected) << (c.folder ? c.folder : "-");
    }
}

TEST(DataFolders, StateFolderFromTheEnvironment) {
    struct {
        const char* stateHome;
        const char* home;
        const char* program;
        const char* expected;
    } cases[] = {
        {"/state", "/home/u", "orvelScript", "/state/orvelScript/"},
        {"/state/", "/home/u", "Pallex", "/state/Pallex/"},
        {nullptr, "/home/u", "Pallex", "/home/u/.local/state/Pallex/"},
        {"relative", "/home/u", "Pallex", "/home/u/.local/state/Pallex/"},
        {"", "/home/u/", "Pallex", "/home/u/.local/state/Pallex/"},
        {"/state", "/home/u", "", ""},
    };
    // An unset, empty or relative state folder falls back to .local/state under the home folder,
    // without doubling a slash the home already ends in. An empty program name gives an empty path
    // even when a state folder is set.
    for (const auto& c : cases) {
        ScopedEnv state("XDG_STATE_HOME", c.stateHome), home("HOME", c.home);
        EXPECT_EQ(StateFolderPath(c.program), c.expected) << (c.stateHome ? c.stateHome : "unset");
    }
}

TEST(DataFolders, ProgramFolderIsTheExecutablesFolder) {
    // readlink adds no terminating null. The zeroed buffer has one byte more than readlink may
    // fill, so the text ends properly at any length.
    char exe[PATH_MAX + 1] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, PATH_MAX), 0);
    std::string folder(exe);
    // Cuts behind the last slash and keeps it: /x/bin/tests becomes /x/bin/.
    folder.erase(folder.rfind('/') + 1);
    EXPECT_EQ(ProgramFolderPath(), folder);
}

TEST(DataFolders, ProfileFilesMoveFromTheDataFolderOnce) {
    TempDataFolder temp;
    ScopedEnv profiles("PALLEX_PROFILE_DIR", nullptr), profile("PALLEX_PROFILE", nullptr);
    const std::string inProfile = temp.Path() + "/profiles/default/settings";

    // Nothing anywhere: the path, with its folders made (private) only when asked to.
    EXPECT_EQ(ProfileFilePath("settings", false), inProfile);
    EXPECT_FALSE(std::filesystem::exists(temp.Path() + "/profiles"));
    EXPECT_EQ(ProfileFilePath("settings", true), inProfile);
    struct stat info {};
    ASSERT_EQ(stat((temp.Path() + "/profiles/default").c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: access for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A file of the old place moves in, keeping its content and mode; the old place is not read
    // again.
    temp.Write("settings", "old");
    // A mode set by hand, so that the check after the move can tell a kept mode from a newly
    // chosen one.
    chmod((temp / "settings").c_str(), 0600);
    // Asking for no folders does not prevent the move: the profile folder already exists from the
    // call with true above.
    EXPECT_EQ(ProfileFilePath("settings", false), inProfile);
    EXPECT_FALSE(std::filesystem::exists(temp / "settings"));
    std::ifstream moved(inProfile);
    std::string text((std::istreambuf_iterator<char>(moved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "old");
    ASSERT_EQ(stat(inProfile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // With a file in the profile, an old one stays where it is.
    temp.Write("settings", "older");
    EXPECT_EQ(ProfileFilePath("settings", false), inProfile);
    EXPECT_TRUE(std::filesystem::exists(temp / "settings"));

    // An existing profile folder is found whatever its letter case.
    TempDataFolder other;
    other.MakeFolder("Profiles/Default");
    // The result has the spelling found on disk. If the letter case counted, the true here would
    // create a second folder, profiles/default, beside it.
    EXPECT_EQ(ProfileFilePath("settings", true), other.Path() + "/Profiles/Default/settings");

    // An empty name gives an empty path, not the profile folder itself.
    EXPECT_EQ(ProfileFilePath("", false), "");
}
