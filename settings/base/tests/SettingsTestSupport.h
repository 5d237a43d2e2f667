#pragma once
// A fresh installation for the configuration tests: the current folder (where "Defaults.cfg"
// lives), the data folder and the profiles folder are new empty temporary folders, the profile is
// "default", and everything the configuration readers set is back at its start value. The old
// current folder comes back at the end.
#include "script/testing/ScopedEnv.h"
#include "script/testing/TempFolder.h"

#include <filesystem>
#include <string>

class ConfigInstall {
public:
    ConfigInstall();
    ~ConfigInstall();
    ConfigInstall(const ConfigInstall&) = delete;
    ConfigInstall& operator=(const ConfigInstall&) = delete;

    // SetupProfile and ReadConfigChain, as start-up runs them.
    void Start();

    // Native paths of the five files of the chain, in chain order.
    std::string Defaults() const { return program / "Defaults.cfg"; }
    std::string AllData(const std::string& name) const { return data / name; }
    std::string Profile(const std::string& name) const { return profiles / ("default/" + name); }

    TempCurrentFolder program;
    TempDataFolder data;
    TempFolder profiles;

private:
    ScopedEnv m_ProfileDir;
    ScopedEnv m_ProfileName;
};

// The registry, the configured lists, the profile texts and the process-wide values of the first
// pass back at their start values.
void ResetSettingsState();

// Writes a file (making its folders).
void WriteFile(const std::string& nativePath, const std::string& content);
