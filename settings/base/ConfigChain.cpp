#include "settings/base/ConfigChain.h"

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "platform/Log.h"
#include "platform/StrBuf.h"
#include "script/util/NativePath.h"
#include "settings/base/ConfigText.h"
#include "settings/base/ConfigValues.h"
#include "settings/base/SettingsRegistry.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// Why a file of the chain that is there cannot be read (a folder in its place, no permission, a
// folder of its path that is a file); "" when it is missing or readable.
std::string UnreadableReason(const char* native) {
    struct stat status;
    if (stat(native, &status) != 0) return errno == ENOENT ? "" : strerror(errno);
    if (!S_ISREG(status.st_mode)) return "it is not a file";
    if (access(native, R_OK) != 0) return strerror(errno);
    return "";
}

// A missing file of the chain gets its header; an existing one, empty or not, is left alone. A
// file that is there but cannot be read, or cannot be made, leaves its settings out of this run:
// the user is told which.
void CreateMissingFile(const ConfigChainFile& file) {
    StrBuf path;
    MapProjectPath(nullptr, path, file.name);
    if (path.IsEmpty()) return;
    std::string native;
    if (!ResolveExistingPath(path.Text(), native)) native = NativePath(path.Text());
    const std::string unreadable = UnreadableReason(native.c_str());
    if (!unreadable.empty()) {
        ReportError("cannot read the settings file \"%s\": %s", native.c_str(), unreadable.c_str());
        return;
    }
    if (PathExists(path.Text())) return;
    CreateFolders(path.Text(), false);
    errno = 0;
    if (!WriteWholeFile(path.Text(), file.header, int64_t(strlen(file.header)), false))
        ReportError("cannot create the settings file \"%s\": %s", native.c_str(),
                    errno ? strerror(errno) : "it could not be written");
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
