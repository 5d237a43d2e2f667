#include "app/App_Plx.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "platform/ProgramFolders.h"
#include "script/core/ScriptVal.h"
#include "script/core/TableEntry.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/TempFolder.h"
#include "script/util/KsPath.h"
#include "script/util/NativePath.h"
#include "settings/base/Profile.h"
#include "settings/base/SettingsRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

Entries EntriesOf(const ScriptVal& table) {
    Entries entries;
    TableEntry* entry = nullptr;
    while (table.NextKey(entry))
        entries.emplace_back(entry->GetKey().ToString(""), entry->GetValue().ToString(""));
    return entries;
}

std::string Internal(const std::string& native) {
    std::string folder = InternalPath(native.c_str());
    return folder.back() == '\\' ? folder : folder + '\\';
}

// A data folder, a temporary folder and no profile variables; the start-up host is installed by
// SetupProfile in each test.
class AppPathMap : public testing::Test {
protected:
    AppPathMap()
        : m_Tmp("TMPDIR", tmp.Path().c_str()), m_Dir("PALLEX_PROFILE_DIR", nullptr),
          m_Name("PALLEX_PROFILE", nullptr) {
        InitProgramFolders("");
    }
    ~AppPathMap() override {
        FreeProfileTexts();
        FreeSettingsRegistry();
    }
    std::string Resolve(const char* name) {
        StrBuf out;
        return App_Plx::ResolvePath(out, name).Text();
    }

    TempDataFolder data;
    TempFolder tmp;

private:
    ScopedEnv m_Tmp, m_Dir, m_Name;
};

} // namespace

TEST_F(AppPathMap, TableHoldsTheBuiltInMapsInOrder) {
    AddExtraPathMap("Shots:", "\\mnt\\shots\\");
    SetupProfile();
    ScriptVal table;
    table.FindKey("Stale:") = "x"; // the table is emptied first
    App_Plx::BuildPathMap(nullptr, table);
    const Entries entries = EntriesOf(table);
    const Entries builtIn = {
        {"PALLEX:", ProgramFolder},          {"Pallex:", ProgramFolder},
        {"PROJECT:", "Projects:"},           {"Project:", "Projects:"},
        {"PROJECTDATA:", "Projects:"},       {"ProjectData:", "Projects:"},
        {"Temp:", Internal(tmp.Path())},     {"AllData:", AllDataFolder},
        {"Profiles:", "AllData:Profiles\\"}, {"Profile:", "Profiles:default\\"},
    };
    ASSERT_GE(entries.size(), builtIn.size() + 1);
    EXPECT_EQ(Entries(entries.begin(), entries.begin() + long(builtIn.size())), builtIn);
    EXPECT_EQ(entries.back(), Entries::value_type("Shots:", "\\mnt\\shots\\")); // extra maps come last
    EXPECT_EQ(std::string(AllDataFolder), Internal(data.Path()));

    // A relative $TMPDIR is no temporary folder.
    ScopedEnv relative("TMPDIR", "tmp");
    App_Plx::BuildPathMap(nullptr, table);
    EXPECT_EQ(table.FindKeyConst("Temp:").ToString(""), std::string("\\tmp\\"));
}

TEST_F(AppPathMap, ProfileFolderAndName) {
    // Unset: the default profile, which is DefaultProfileFolder ("profiles", as the scripting
    // library makes it) although the map says "Profiles".
    SetupProfile();
    std::filesystem::create_directories(NativePath(DefaultProfileFolder));
    const std::string resolved = Resolve("Profile:x.cfg");
    CreateFolders(resolved.c_str(), false);
    ASSERT_TRUE(WriteWholeFile(resolved.c_str(), "hi", 0, false));
    EXPECT_TRUE(std::ifstream(NativePath(DefaultProfileFolder) + "x.cfg").good());

    TempFolder profiles;
    {
        ScopedEnv folder("PALLEX_PROFILE_DIR", profiles.Path().c_str());
        ScopedEnv name("PALLEX_PROFILE", "grader");
        SetupProfile();
        EXPECT_EQ(Resolve("Profiles:a"), Internal(profiles.Path()) + "a");
        EXPECT_EQ(Resolve("Profile:a"), Internal(profiles.Path()) + "grader\\a");
    }
    {
        ScopedEnv name("PALLEX_PROFILE", "solo");
        SetupProfile();
        EXPECT_EQ(Resolve("Profile:a"), Internal(data.Path()) + "Profiles\\solo\\a");
    }
}

TEST_F(AppPathMap, StartupHostReadsAllDataBeforeAnyApplication) {
    SetPathMapHost(nullptr);
    std::ofstream(data / "Pallex.cfg") << "CORES=2\n";
    char* text = nullptr;
    EXPECT_EQ(ReadTextFile("AllData:Pallex.cfg", &text, true), 0); // nothing maps yet
    SetupProfile();
    ASSERT_EQ(ReadTextFile("AllData:Pallex.cfg", &text, true), 8);
    EXPECT_STREQ(text, "CORES=2\n");
    free(text);
    KsPath path("AllData:x"), same("AllData:x");
    EXPECT_EQ(App_Plx::MapPath(path), 1);
    EXPECT_EQ(AppMapPath(same), 1);
    EXPECT_EQ(std::string(path.GetSegment(1)), std::string(AllDataFolder) + "x");
}

TEST_F(AppPathMap, ResolvePathPicksTheExistingAlternative) {
    const std::string a = Internal(tmp / "a"), b = Internal(tmp / "b");
    AddExtraPathMap("TwoPlaces:", (a + ";" + b).c_str());
    SetupProfile();
    EXPECT_EQ(Resolve("TwoPlaces:f.txt"), a + "f.txt"); // none exists: the first alternative
    tmp.Write("b/f.txt");
    EXPECT_EQ(Resolve("TwoPlaces:f.txt"), b + "f.txt");
    const std::string longName(300, 'n');
    EXPECT_EQ(Resolve(("TwoPlaces:" + longName).c_str()), a + longName); // whole, never cut
}

namespace {

// One path for each path-map prefix that the program's own paths use; setup/check_path_prefixes.sh
// fails when the sources use a prefix missing here (letter case aside, which the maps ignore).
// begin: path prefixes of the program
const char* const kProgramPaths[] = {
    "Pallex:MIcon.cfg",
    "AllData:Pallex.prefs",
    "Profiles:",
    "Profile:UserBar.cfg",
    "Temp:",
    "Project:",
    "ProjectData:",
    "PROJECTDATA:metadata\\",
    "Scripts:FarmOpenManager.lua",
    "Scripts:userbar/",
    "Projects:",
    "Media:luts/grade_",
};
// end: path prefixes of the program

} // namespace

// Under the default profile, with the application's default maps, each of those paths expands to
// a real path: the program's folder for "Pallex:", the temporary folder for "Temp:", the data
// folder for every other.
TEST_F(AppPathMap, EveryPrefixOfTheProgramExpandsUnderTheDefaultProfile) {
    SetupProfile();
    auto app = std::make_unique<App_Plx>();
    for (const char* path : kProgramPaths) {
        SCOPED_TRACE(path);
        const std::string expanded = Resolve(path);
        EXPECT_FALSE(IsUnexpandedPrefix(expanded.c_str())) << expanded;
        const std::string prefix(path, std::strchr(path, ':') + 1);
        const std::string folder = prefix == "Pallex:" ? std::string(ProgramFolder)
                                   : prefix == "Temp:" ? Internal(tmp.Path())
                                                       : std::string(AllDataFolder);
        EXPECT_EQ(expanded.rfind(folder, 0), 0u) << expanded << " is not in " << folder;
    }
    // The farm-manager script's default: the data folder's script folder, unless the profile's
    // holds the file.
    EXPECT_EQ(Resolve("Scripts:FarmOpenManager.lua"),
              std::string(AllDataFolder) + "Scripts\\Pallex\\FarmOpenManager.lua");
    data.Write("Profiles/default/Scripts/Pallex/FarmOpenManager.lua");
    EXPECT_EQ(Resolve("Scripts:FarmOpenManager.lua"),
              std::string(AllDataFolder) + "Profiles\\default\\Scripts\\Pallex\\FarmOpenManager.lua");
}
