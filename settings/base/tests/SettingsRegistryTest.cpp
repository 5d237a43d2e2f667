#include "settings/base/SettingsRegistry.h"

#include "settings/base/Profile.h"
#include "settings/base/StereoModes.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The registry as start-up leaves it with no configuration line and no project.
class SettingsRegistry : public testing::Test {
protected:
    void SetUp() override {
        ResetSettingsState();
        DefineSettings();
    }
    void TearDown() override {
        SetProgramOutWindowHook(nullptr);
        ResetSettingsState();
    }
};

int32_t Int(const char* key, int32_t before = -12345) {
    int32_t value = before;
    GetSettingInt(key, value);
    return value;
}

} // namespace

TEST_F(SettingsRegistry, LayersHoldTheDefinitionTable) {
    EXPECT_EQ(GetSettingCount(0), 26);
    EXPECT_EQ(GetSettingCount(1), 26);
    EXPECT_EQ(GetSettingCount(2), 6);
    EXPECT_STREQ(GetSettingAt(2, 5)->key.Text(), "HOLDPREVIOUS");
    EXPECT_STREQ(GetSettingAt(0, 25)->key.Text(), "SDIPOS");
    for (int layer = 0; layer < 2; ++layer)
        EXPECT_TRUE(FindSetting(layer, "sdipos")->hidden);
    EXPECT_FALSE(FindSetting(0, "TABLETSLIDERS")->set); // no pen tablet here
    EXPECT_FALSE(FindSetting(1, "PROJECTWIDTH")->set);
    DefineSettings(); // again: nothing changes
    EXPECT_EQ(GetSettingCount(0), 26);
    EXPECT_EQ(StereoModeTable.size(), 5u);
}

TEST_F(SettingsRegistry, GettersTakeMasterThenSetUserThenSetProject) {
    EXPECT_EQ(Int("PROJECT_TIMEOUT_SECONDS"), 900);
    EXPECT_EQ(Int("SDIFORCEMODE"), -1);
    EXPECT_EQ(Int("PRIORITY", -1), 0); // not in the table: zero, whatever the variable held
    float fps = -1;
    GetSettingFloat("PROJECTFPS", fps);
    EXPECT_FLOAT_EQ(fps, 24.0f);
    SettingRect rect{};
    GetSettingRect("SDIPOS", rect);
    EXPECT_EQ(rect, (SettingRect{100, 100, 300, 200}));
    bool on = false;
    EXPECT_TRUE(GetSettingBool("showconsole", on));
    EXPECT_TRUE(on);

    // User over master, project over user; an unset entry of a layer is passed over.
    ASSERT_NE(SetSettingInt(1, "PROJECTWIDTH", 1920), nullptr);
    EXPECT_EQ(Int("PROJECTWIDTH"), 1920);
    ASSERT_NE(SetSettingInt(2, "PROJECTWIDTH", 640), nullptr);
    EXPECT_EQ(Int("PROJECTWIDTH"), 640);
    ClearSettingOverride(1, "PROJECTWIDTH"); // user and master layers are not cleared this way
    ClearSettingOverride(0, "PROJECTWIDTH");
    EXPECT_TRUE(FindSetting(1, "PROJECTWIDTH")->set);
    ClearSettingOverride(2, "PROJECTWIDTH");
    EXPECT_EQ(Int("PROJECTWIDTH"), 1920);

    // The project layer has no "PROXYEXTRAFRAMES": setting it there changes nothing.
    SetSettingInt(1, "PROXYEXTRAFRAMES", 3);
    EXPECT_EQ(SetSettingInt(2, "PROXYEXTRAFRAMES", 99), nullptr);
    EXPECT_EQ(Int("PROXYEXTRAFRAMES"), 3);
    EXPECT_EQ(SetSettingBool(0, "NETSCRIPTING", true), nullptr);
    EXPECT_EQ(SetSettingInt(3, "PROJECTWIDTH", 1), nullptr);

    // A master entry counts whatever its set flag says.
    FindSetting(0, "FRAMEHOLD")->set = false;
    EXPECT_EQ(Int("FRAMEHOLD"), 50);
}

TEST_F(SettingsRegistry, SettersChangeTheEntryType) {
    Setting* entry = SetSettingInt(0, "AUTOLOCK", 7);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->type, kSettingInt);
    EXPECT_NE(std::string(FormatSettingsFile(0).Text()).find("AUTOLOCK=7\n"), std::string::npos);
    // Each getter reads its own field: the bool of the entry is untouched.
    bool on = true;
    EXPECT_FALSE(GetSettingBool("AUTOLOCK", on));
    SetSettingFloat(0, "AUTOLOCK", 2.5f);
    EXPECT_EQ(FindSetting(0, "AUTOLOCK")->type, kSettingFloat);
    EXPECT_EQ(Int("AUTOLOCK"), 7);
}

TEST_F(SettingsRegistry, SettingsFilesAreWrittenWhole) {
    ConfigInstall install; // resets the registry: build it again in the new installation
    SetupProfile();
    SetSettingInt(1, "PROJECTWIDTH", 1280); // equal to the master value, still the user's
    SetSettingBool(1, "VSYNC", true);
    SetSettingFloat(1, "PROJECTFPS", 25.0f);
    SetSettingBool(1, "AUTOLOCK", false);
    FindSetting(1, "AUTOLOCK")->set = false; // cleared on the settings page
    SetSettingRect(1, "SDIPOS", {1, 2, 3, 4});
    SetSettingInt(0, "MAXCACHEDTHUMBS", 500);

    ASSERT_TRUE(WriteSettingsFiles(0));
    ASSERT_TRUE(WriteSettingsFiles(1));
    EXPECT_EQ(ReadText(install.AllData("MasterSettings.cfg")),
              "-- Pallex Prefs/Settings 'Master' config.  Do not edit! --\n\n"
              "PROJECTWIDTH=1280\n"
              "PROJECTHEIGHT=720\n"
              "PROJECTFPS=24.000\n"
              "FRAMEHOLD=50\n"
              "HOLDPREVIOUS=DISABLED\n"
              "PROXYEXTRAFRAMES=10\n"
              "TABLETSLIDERS=DISABLED\n"
              "PLAYIMMEDIATELY=ENABLED\n"
              "PROJECT_TIMEOUT_SECONDS=900\n"
              "SHOWREDBAR=DISABLED\n"
              "AUTOLOCK=DISABLED\n"
              "USEWINDOWSCACHE=DISABLED\n"
              "USEWINDOWSCACHE_JPG=ENABLED\n"
              "SHOWCONSOLE=ENABLED\n"
              "FLUSHKESTRUN=ENABLED\n"
              "MAXCACHEDTHUMBS=500\n"
              "FARMMANAGER=DISABLED\n"
              "VSYNC=DISABLED\n"
              "QUADSTEREO=DISABLED\n"
              "SDIENABLED=DISABLED\n"
              "SDIFORCEMODE=-1\n"
              "SDIPOS=100,100,300,200\n");
    // The user file: only what the user layer sets; "SDIPOS" is where the program-out window is.
    EXPECT_EQ(ReadText(install.Profile("UserSettings.cfg")),
              "-- Pallex Prefs/Settings 'User' config.  Do not edit! --\n\n"
              "PROJECTWIDTH=1280\n"
              "PROJECTFPS=25.000\n"
              "VSYNC=ENABLED\n"
              "SDIPOS=100,100,300,200\n");
    EXPECT_FALSE(WriteSettingsFiles(2));
}

TEST_F(SettingsRegistry, ProgramOutRectangleComesFromTheWindow) {
    EXPECT_EQ(GetProgramOutRect(), (SettingRect{100, 100, 300, 200}));
    SetProgramOutWindowHook([](RectI& outer, WindowFrame& frame) {
        outer = {10, 20, 650, 500};
        frame = {2, 30, 3, 4};
        return true;
    });
    EXPECT_EQ(GetProgramOutRect(), (SettingRect{12, 50, 635, 446}));
    EXPECT_NE(std::string(FormatSettingsFile(0).Text()).find("SDIPOS=12,50,635,446\n"), std::string::npos);
    SetProgramOutWindowHook([](RectI&, WindowFrame&) { return false; }); // no program-out view
    EXPECT_EQ(GetProgramOutRect(), (SettingRect{100, 100, 300, 200}));
}

TEST_F(SettingsRegistry, AFailedWriteIsReportedAndKeepsTheValues) {
    ConfigInstall install;
    SetupProfile();
    // The profile folder's place is taken by a file: the user file cannot be made.
    WriteFile(install.profiles / "default", "not a folder");
    SetSettingBool(1, "VSYNC", true);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(WriteSettingsFiles(1));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ERROR: cannot write the settings file"),
              std::string::npos);
    EXPECT_TRUE(FindSetting(1, "VSYNC")->boolValue);
}
