// A configuration file of the chain: the general keys and the cache keys, each pass from a clean
// start (every value the passes set, the settings store, the extra path maps and crop masks).
#include "FuzzSupport.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "media/formats/ExrChannelGroups.h"
#include "settings/ConfigKeys.h"
#include "settings/base/CropMasks.h"
#include "settings/base/StereoModes.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <cstdio>

namespace {
void ResetConfigState() {
    ResetSettingsState();
    ResetConfigKeyValues();
    FreeExrChannelGroups();
    FreeCropMasks();
    FreeStereoModes();
    g_ExtraPathMaps.clear();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = FuzzInputFile("Pallex.cfg", data, size);
    ResetConfigState();
    {
        AppConfigValues values;
        ReadConfigKeys(values, 1, path.c_str());
        ReadCacheConfig(values, 1, path.c_str(), true);
    }
    ResetConfigState();
    std::fflush(stdout);
    return 0;
}
