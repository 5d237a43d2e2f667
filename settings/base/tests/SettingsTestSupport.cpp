/*
 * Gives the configuration tests a known starting point. ConfigInstall redirects the folders and
 * the profile to temporary ones and resets the settings state when it is built and when it goes;
 * Start then sets up the profile before it reads the chain.
 */
#include "settings/base/tests/SettingsTestSupport.h"

#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "platform/ProgramFolders.h"
#include "settings/base/ConfigChain.h"
#include "settings/base/ConfigValues.h"
#include "settings/base/CropMasks.h"
#include "settings/base/FarmConfig.h"
#include "settings/base/Profile.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/base/StereoModes.h"

#include <fstream>
#include <sstream>

ConfigInstall::ConfigInstall()
    : m_ProfileDir("PALLEX_PROFILE_DIR", profiles.Path().c_str()), m_ProfileName("PALLEX_PROFILE", nullptr) {
    InitProgramFolders(""); // the data folder of this installation; makes the program folder current
    // Has to follow InitProgramFolders, which changes the current folder.
    std::filesystem::current_path(program.Path());
    ResetSettingsState();
}

ConfigInstall::~ConfigInstall() {
    ResetSettingsState();
}

void ConfigInstall::Start() {
    SetupProfile();
    ReadConfigChain();
}

void ResetSettingsState() {
    FreeSettingsRegistry();
    FreeStereoModes();
    FreeCropMasks();
    FreeProfileTexts();
    ResetFarmConfig();
    SetQuadStereo(false);
    SetConfiguredCores(0);
    SetConfiguredLoaderThreads(4);
}

void WriteFile(const std::string& nativePath, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(nativePath).parent_path());
    // The unnamed stream closes when the statement ends, so the content is written out before the
    // caller reads it.
    std::ofstream(nativePath, std::ios::binary) << content;
}
