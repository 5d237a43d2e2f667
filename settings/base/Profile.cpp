/*
 * Works out where the user's profile lives and supplies the path map used until an application
 * exists. SetupProfile defines the settings, derives three global texts from the environment and
 * installs the start-up host last. When that host is asked for a table, BuildStartupPathMap reads
 * the folder and name texts afresh.
 */
#include "settings/base/Profile.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "platform/ProgramFolders.h"
#include "platform/StringUtil.h"
#include "script/core/ScriptVal.h"
#include "script/util/NativePath.h"
#include "settings/base/SettingsRegistry.h"

#include <cstdlib>
#include <string>

namespace {

StrBuf g_ProfileFolder;
StrBuf g_ProfileName;
StrBuf g_ProfileConfigPath;

// The environment value without blanks, tabs, line breaks and double quotes; "" when unset.
StrBuf CleanedEnvironment(const char* name) {
    StrBuf value(getenv(name));
    // The characters are removed in the raw buffer, so Sync has to follow before the value is used
    // as a StrBuf.
    RemoveBlanksAndQuotes(value.Data());
    value.Sync();
    return value;
}

// Until an application exists, paths map through the built-in table alone.
class StartupPathMapHost : public PathMapHost {
public:
    PlxProject* CurrentProject() override { return nullptr; }
    void BuildMapTable(PlxProject*, ScriptVal& table) override { BuildStartupPathMap(table); }
};

// Static because SetPathMapHost is given its address, which must outlive SetupProfile.
StartupPathMapHost g_StartupHost;

std::string TempFolder() {
    const char* tmp = getenv("TMPDIR");
    // An empty value fails the '/' test on its terminator, so unset, empty and relative values all
    // take the fallback.
    std::string folder = tmp && tmp[0] == '/' ? InternalPath(tmp) : std::string("\\tmp\\");
    if (folder.back() != '\\') folder += '\\';
    return folder;
}

} // namespace

void SetupProfile() {
    // The registry needs its rows before configuration values arrive, because its setters skip a
    // key they cannot find.
    DefineSettings();
    g_ProfileFolder = CleanedEnvironment("PALLEX_PROFILE_DIR");
    if (g_ProfileFolder.IsEmpty()) {
        g_ProfileFolder.Set("AllData:Profiles\\");
    } else {
        ToBackslashes(g_ProfileFolder.Data());
        g_ProfileFolder.AddTrailingSeparator();
    }
    g_ProfileName = CleanedEnvironment("PALLEX_PROFILE");
    if (g_ProfileName.IsEmpty()) g_ProfileName.Set("default");
    g_ProfileConfigPath.Set("Profile:Pallex.cfg");
    SetPathMapHost(&g_StartupHost);
}

const StrBuf& GetProfileFolder() {
    return g_ProfileFolder;
}

const StrBuf& GetProfileName() {
    return g_ProfileName;
}

const StrBuf& GetProfileConfigPath() {
    return g_ProfileConfigPath;
}

// BuildStartupPathMap still works after this: it puts its default folder and name in place of the
// empty texts.
void FreeProfileTexts() {
    g_ProfileFolder.Clear();
    g_ProfileName.Clear();
    g_ProfileConfigPath.Clear();
}

void BuildStartupPathMap(ScriptVal& table) {
    table = SVT_Table;
    table.FindKey("PALLEX:") = ProgramFolder;
    table.FindKey("Pallex:") = ProgramFolder;
    for (const char* project : {"PROJECT:", "Project:", "PROJECTDATA:", "ProjectData:"})
        table.FindKey(project) = "Projects:";
    table.FindKey("Temp:") = TempFolder().c_str();
    table.FindKey("AllData:") = AllDataFolder;
    table.FindKey("Profiles:") = g_ProfileFolder.IsEmpty() ? "AllData:Profiles\\" : g_ProfileFolder.Text();
    // With the name "default" this becomes "Profiles:default\", so the "Profile:" entry is written
    // in terms of the "Profiles:" entry.
    StrBuf profile("Profiles:");
    profile.Add(g_ProfileName.IsEmpty() ? "default" : g_ProfileName.Text());
    profile.AddTrailingSeparator();
    table.FindKey("Profile:") = profile.Text();
    AddExtraPathMapsTo(table);
}
