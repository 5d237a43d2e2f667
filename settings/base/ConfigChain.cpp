#include "settings/base/ConfigChain.h"

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "platform/Log.h"
#include "platform/StrBuf.h"
#include "settings/base/ConfigText.h"
#include "settings/base/ConfigValues.h"
#include "settings/base/SettingsRegistry.h"

#include <cstring>

const ConfigChainFile kConfigChain[kConfigChainLength] = {
    {"Defaults.cfg", 0, "-- Pallex default config.  Do not edit! --\n\n"},
    {"AllData:Pallex.cfg", 0, "-- Pallex all-user settings.  Put custom settings here. --\n\n"},
    {"AllData:MasterSettings.cfg", 0, "-- Pallex Prefs/Settings 'Master' config.  Do not edit! --\n\n"},
    {"Profile:Pallex.cfg", 1, "-- Pallex user profile settings.  Put custom settings here. --\n\n"},
    {"Profile:UserSettings.cfg", 1, "-- Pallex Prefs/Settings 'User' config.  Do not edit! --\n\n"},
};

namespace {

void ReadFirstPassKeys(const ConfigText& text, int layer) {
    if (const char* value = text.Value("QUADSTEREO=")) {
        bool quadStereo = QuadStereoEnabled();
        ReadSwitchValue(value, quadStereo);
        SetQuadStereo(quadStereo);
        SetSettingBool(layer, "QUADSTEREO", quadStereo);
    }
    if (const char* value = text.Value("CORES=")) SetConfiguredCores(ReadIntValue(value));
    if (const char* value = text.Value("LOADERTHREADS=")) SetConfiguredLoaderThreads(ReadIntValue(value));
}

// A missing file of the chain gets its header; an existing one, empty or not, is left alone.
void CreateMissingFile(const ConfigChainFile& file) {
    StrBuf path;
    MapProjectPath(nullptr, path, file.name);
    if (path.IsEmpty() || PathExists(path.Text())) return;
    CreateFolders(path.Text(), false);
    WriteWholeFile(path.Text(), file.header, int64_t(strlen(file.header)), false);
}

} // namespace

void ReadConfigChain() {
    DefineSettings();
    FileRename("Pallex.cfg", "Defaults.cfg");
    for (const ConfigChainFile& file : kConfigChain) {
        ConfigText text(file.name, true);
        if (text.HasText())
            ReadFirstPassKeys(text, file.layer);
        else
            CreateMissingFile(file);
    }
    if (QuadStereoEnabled()) LogPrintf(0, "Using Quad buffered stereo mode\n");
}
