#include "settings/base/ConfigChain.h"

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "settings/base/ConfigText.h"
#include "settings/base/ConfigValues.h"
#include "settings/base/Profile.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct FileState {
    std::string content;
    ino_t inode;
    timespec modified;
};

FileState StateOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return {ReadText(path), info.st_ino, info.st_mtim};
}

} // namespace

TEST(ConfigChain, FreshStartCreatesEachFileWithItsHeaderAndASecondStartChangesNothing) {
    ConfigInstall install;
    WriteFile(install.AllData("Pallex.cfg"), ""); // an existing empty file stays as it is
    install.Start();

    const std::pair<std::string, std::string> expected[] = {
        {install.Defaults(), "-- Pallex default config.  Do not edit! --\n\n"},
        {install.AllData("Pallex.cfg"), ""},
        {install.AllData("MasterSettings.cfg"),
         "-- Pallex Prefs/Settings 'Master' config.  Do not edit! --\n\n"},
        {install.Profile("Pallex.cfg"), "-- Pallex user profile settings.  Put custom settings here. --\n\n"},
        {install.Profile("UserSettings.cfg"), "-- Pallex Prefs/Settings 'User' config.  Do not edit! --\n\n"},
    };
    std::vector<FileState> before;
    for (const auto& [path, content] : expected) {
        EXPECT_EQ(ReadText(path), content) << path;
        before.push_back(StateOf(path));
    }

    ResetSettingsState();
    install.Start();
    for (size_t i = 0; i < before.size(); ++i) {
        const FileState after = StateOf(expected[i].first);
        EXPECT_EQ(after.content, before[i].content) << expected[i].first;
        EXPECT_EQ(after.inode, before[i].inode) << expected[i].first;
        EXPECT_EQ(after.modified.tv_sec, before[i].modified.tv_sec) << expected[i].first;
        EXPECT_EQ(after.modified.tv_nsec, before[i].modified.tv_nsec) << expected[i].first;
    }
}

TEST(ConfigChain, AllUserFileFreshStartHeader) {
    ConfigInstall install;
    install.Start();
    EXPECT_EQ(ReadText(install.AllData("Pallex.cfg")),
              "-- Pallex all-user settings.  Put custom settings here. --\n\n");
}

// The reading rules, each on a small file read through the one reader of the chain.
TEST(ConfigText, FindsKeysAsTheChainReadsThem) {
    const std::string longValue(2600, 'x');
    struct {
        const char* name;
        std::string text;
        const char* key;
        const char* expected; // null: absent
    } cases[] = {
        {"block comment", "/* CACHEPATH=a */\n", "CACHEPATH=", nullptr},
        {"block comment over lines", "/*\nCACHEPATH=a\n*/CACHEPATH=b\n", "CACHEPATH=", "b"},
        {"nested block comments end at the second closer", "/* x /* y */ CACHEPATH=a */ CACHEPATH=b\n",
         "CACHEPATH=", "b"},
        {"after -- on the line", "x -- CACHEPATH=a\n", "CACHEPATH=", nullptr},
        {"a value is cut at --", "CACHEPATH=D:\\cache--2\n", "CACHEPATH=", "D:\\cache"},
        {"a value is cut at //", "URL=http://host/x\n", "URL=", "http:"},
        {"last line without a line feed", "A=1\nCACHEPATH=last line", "CACHEPATH=", "last line"},
        {"carriage returns vanish", "CACHEPATH=dos\r\nX=1\r\n", "CACHEPATH=", "dos"},
        {"small letters", "cachepath=low\n", "CACHEPATH=", "low"},
        {"found inside a longer key", "MYVSYNC=off\n", "VSYNC=", "off"},
        {"key at the line end is absent", "CACHEPATH=\nX=1\n", "CACHEPATH=", nullptr},
        {"the first of two", "CACHEPATH=one\nCACHEPATH=two\n", "CACHEPATH=", "one"},
        {"blanks belong to the value", "CACHEPATH= a b \n", "CACHEPATH=", " a b "},
        {"quotes removed", "CACHEPATH=\"c:\\x\"\n", "CACHEPATH=", "c:\\x"},
        {"a value too long for the key buffer is absent", "CACHEPATH=" + longValue + "\n",
         "CACHEPATH=", nullptr},
    };
    ConfigInstall install;
    for (const auto& c : cases) {
        WriteFile(install.program / "case.cfg", c.text);
        ConfigText text("case.cfg", true);
        const char* value = text.Value(c.key);
        if (c.expected)
            EXPECT_STREQ(value, c.expected) << c.name;
        else
            EXPECT_EQ(value, nullptr) << c.name << ": " << value;
    }
    WriteFile(install.program / "case.cfg", "STEREOPAIR=\"L\" \"R\"\n");
    EXPECT_STREQ(ConfigText("case.cfg", true).RawValue("STEREOPAIR="), "\"L\" \"R\"");
    EXPECT_FALSE(ConfigText("missing.cfg", true).HasText());
}

TEST(ConfigText, SwitchAndFlagValues) {
    struct {
        const char* value;
        bool recognised;
        bool on; // the switch's state when recognised, the flag's value
    } cases[] = {
        {"enabled", true, true}, {"TRUE", true, true},      {"on", true, true},
        {"off", true, false},    {"Disabled", true, false}, {"false", true, false},
        {"maybe", false, false}, {"yes", false, false},     {" on", false, false},
    };
    for (const auto& c : cases) {
        for (bool start : {false, true}) {
            bool target = start;
            EXPECT_EQ(ReadSwitchValue(c.value, target), c.recognised) << c.value;
            EXPECT_EQ(target, c.recognised ? c.on : start) << c.value;
        }
        EXPECT_EQ(ReadFlagValue(c.value), c.on) << c.value;
    }
}

TEST(ConfigText, Numbers) {
    struct {
        const char* text;
        int32_t integer;
        float decimal;
    } cases[] = {
        {"12", 12, 12.0f}, {"  7x", 7, 7.0f},   {"abc", 0, 0.0f},
        {"-3", -3, -3.0f}, {"90.9", 90, 90.9f}, {"99999999999", INT32_MAX, 99999999999.0f},
        {"", 0, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadIntValue(c.text), c.integer) << c.text;
        EXPECT_FLOAT_EQ(ReadFloatValue(c.text), c.decimal) << c.text;
    }
}

TEST(ConfigChain, FirstPassKeysFollowTheChainOrderAndLayers) {
    ConfigInstall install;
    WriteFile(install.Defaults(), "CORES=3\nLOADERTHREADS=40\n");
    WriteFile(install.AllData("Pallex.cfg"), "QUADSTEREO=on\nLOADERTHREADS=7\nLOADERTHREADS=8\n");
    WriteFile(install.Profile("Pallex.cfg"), "quadstereo=off\n");
    WriteFile(install.Profile("UserSettings.cfg"), "LOADERTHREADS=\nCORES=5\n");
    install.Start();

    EXPECT_EQ(ConfiguredCores(), 5);
    WriteFile(install.AllData("Pallex.cfg"), "QUADSTEREO=on\n");
    ResetSettingsState();
    install.Start();
    EXPECT_EQ(ConfiguredLoaderThreads(), 16); // 40 is held to 16
    WriteFile(install.AllData("Pallex.cfg"), "QUADSTEREO=on\nLOADERTHREADS=7\nLOADERTHREADS=8\n");
    ResetSettingsState();
    install.Start();
    EXPECT_EQ(ConfiguredLoaderThreads(), 7); // first of two; the empty value later keeps it
    EXPECT_FALSE(QuadStereoEnabled());       // the profile file beats the all-user one
    EXPECT_TRUE(FindSetting(0, "QUADSTEREO")->boolValue);
    EXPECT_TRUE(FindSetting(1, "QUADSTEREO")->set);
    EXPECT_FALSE(FindSetting(1, "QUADSTEREO")->boolValue);
    bool quad = true;
    EXPECT_FALSE(GetSettingBool("QUADSTEREO", quad));

    // A switch value that is no on or off word keeps the flag, and the layer still takes it.
    ResetSettingsState();
    WriteFile(install.Profile("Pallex.cfg"), "QUADSTEREO=maybe\n");
    testing::internal::CaptureStdout();
    install.Start();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Using Quad buffered stereo mode\n"),
              std::string::npos);
    EXPECT_TRUE(QuadStereoEnabled());
    EXPECT_TRUE(FindSetting(1, "QUADSTEREO")->set);
    EXPECT_TRUE(FindSetting(1, "QUADSTEREO")->boolValue);
}

TEST(ConfigChain, ProfileFolderWithBlanksAndAProfileName) {
    ConfigInstall install;
    std::string spaced = install.profiles.Path();
    spaced.insert(spaced.size() / 2, " \t");
    ScopedEnv folder("PALLEX_PROFILE_DIR", (" \"" + spaced + "\" ").c_str());
    ScopedEnv name("PALLEX_PROFILE", "an na");
    WriteFile(install.profiles / "anna/Pallex.cfg", "LOADERTHREADS=5\n");
    install.Start();
    EXPECT_EQ(ConfiguredLoaderThreads(), 5);
    EXPECT_STREQ(GetProfileName().Text(), "anna");
    EXPECT_STREQ(GetProfileConfigPath().Text(), "Profile:Pallex.cfg");
    EXPECT_NE(ReadText(install.profiles / "anna/UserSettings.cfg"), "<missing>");
}

TEST(ConfigChain, LegacyFileBecomesDefaultsAndIsReadInTheSameStart) {
    ConfigInstall install;
    WriteFile(install.program / "Pallex.cfg", "LOADERTHREADS=6\n");
    install.Start();
    EXPECT_EQ(ConfiguredLoaderThreads(), 6);
    EXPECT_EQ(ReadText(install.Defaults()), "LOADERTHREADS=6\n");
    EXPECT_EQ(ReadText(install.program / "Pallex.cfg"), "<missing>");

    // With "Defaults.cfg" taken (in any letter case) the legacy file stays where it is.
    ResetSettingsState();
    std::filesystem::rename(install.Defaults(), install.program / "defaults.CFG");
    WriteFile(install.program / "Pallex.cfg", "LOADERTHREADS=9\n");
    install.Start();
    EXPECT_EQ(ConfiguredLoaderThreads(), 6);
    EXPECT_EQ(ReadText(install.program / "Pallex.cfg"), "LOADERTHREADS=9\n");
    EXPECT_EQ(ReadText(install.Defaults()), "<missing>");
}

// A file of the chain that is there but cannot be read, or cannot be made, is reported where the
// user sees it (the log and standard error), naming the file; the other files are still read.
TEST(ConfigChain, AnUnreadableProfileIsReportedOnStandardError) {
    const struct {
        const char* name;
        const char* blocker;  // made a regular file (a folder of the path that is none)
        const char* folder;   // made a folder (where a file of the chain belongs)
        const char* reported; // the file named in the report
    } cases[] = {
        {"ProfileFolderIsAFile", "default", nullptr, "default/Pallex.cfg"},
        {"ConfigFileIsAFolder", nullptr, "default/Pallex.cfg", "default/Pallex.cfg"},
    };
    for (const auto& c : cases) {
        ConfigInstall install;
        WriteFile(install.AllData("Pallex.cfg"), "LOADERTHREADS=7\n");
        if (c.blocker) WriteFile(install.profiles / c.blocker, "not a folder");
        if (c.folder) std::filesystem::create_directories(install.profiles / c.folder);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        install.Start();
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string path = install.profiles / c.reported;
        EXPECT_NE(err.find("ERROR: "), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(err.find(path), std::string::npos) << c.name << ": " << err;
        EXPECT_NE(out.find(path), std::string::npos) << c.name << ": " << out;
        EXPECT_EQ(ConfiguredLoaderThreads(), 7) << c.name;
    }
}
