/*
 * Passes shutdown on to the release function of each settings table, the registry first.
 */
#include "settings/Settings.h"

#include "media/formats/ExrChannelGroups.h"
#include "settings/base/CropMasks.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/base/StereoModes.h"

void FreeSettings() {
    FreeSettingsRegistry();
    FreeExrChannelGroups();
    FreeCropMasks();
    FreeStereoModes();
}
