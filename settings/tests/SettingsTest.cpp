/*
 * Checks that FreeSettings empties the settings and the stereo, crop mask and channel group
 * tables, and that DefineSettings can then build again.
 */
#include "settings/Settings.h"

#include "media/formats/ExrChannelGroups.h"
#include "settings/base/CropMasks.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/base/StereoModes.h"

#include <gtest/gtest.h>

TEST(FreeSettings, ReleasesEveryConfiguredTableAndDefineBuildsAgain) {
    DefineSettings();
    ReadStereoPairLine("\"L\" \"R\"");
    ReadCropMaskLine("Scope,2.39");
    ExrChannelGroup* group = AddDefaultExrChannelGroup();
    EXPECT_STREQ(group->name.Text(), "RGBA");
    EXPECT_STREQ(group->alpha.Text(), "A");

    FreeSettings();
    EXPECT_EQ(GetSettingCount(0), 0);
    EXPECT_EQ(FindSetting(0, "VSYNC"), nullptr);
    // Starts at -1 so that the 0 expected below proves GetSettingInt writes its output even though
    // the setting is gone.
    int32_t timeout = -1;
    GetSettingInt("PROJECT_TIMEOUT_SECONDS", timeout);
    EXPECT_EQ(timeout, 0);
    EXPECT_TRUE(StereoModeTable.empty());
    EXPECT_TRUE(CropMaskTable.empty());
    EXPECT_TRUE(ExrChannelGroups.empty());

    DefineSettings();
    EXPECT_EQ(GetSettingCount(1), 26);
    EXPECT_EQ(StereoModeTable.size(), 5u);
    FreeSettings();
}
