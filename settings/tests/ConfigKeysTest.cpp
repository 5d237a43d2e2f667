/*
 * Checks the later configuration passes, from key lines in five files to the values, settings,
 * globals and console reports that come of them. A case writes its files, lets install.Start() run
 * the first pass, then calls ReadNetConfig for the second; PrintSettings and ReadCacheConfig cover
 * the keys read after that. Results land partly in an AppConfigValues object and partly in
 * process-wide state such as the settings, the path maps and the EXR groups. That shared state
 * outlives a case, so it is reset before the next files are read. Reports are checked by capturing
 * standard output around one pass at a time.
 */
#include "settings/ConfigKeys.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "media/formats/ExrChannelGroups.h"
#include "script/testing/MutationLoop.h"
#include "platform/ProgramFolders.h"
#include "settings/base/CropMasks.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/base/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

// One installation: the five files of the chain as the case writes them, the first pass run, and
// every value of the later passes at its start value.
class ConfigKeys : public testing::Test {
protected:
    // Resetting at both ends keeps the cases independent: the constructor drops what an earlier
    // test in the process left, the destructor leaves nothing for a later one.
    ConfigKeys() { Reset(); }
    ~ConfigKeys() override { Reset(); }

    // Static because it touches process-wide state alone. The settings are not named here, which
    // is why the table loop below calls ResetSettingsState as well.
    static void Reset() {
        ResetConfigKeyValues();
        FreeExrChannelGroups();
        g_ExtraPathMaps.clear();
    }

    // Files by chain position 0..4: "Defaults.cfg", "AllData:Pallex.cfg",
    // "AllData:MasterSettings.cfg", "Profile:Pallex.cfg", "Profile:UserSettings.cfg".
    void Write(int file, const std::string& text) {
        // Position 0 has a path function of its own, so the table starts at position 1 and is
        // indexed with file - 1. Position 2 gives kNames[1], "MasterSettings.cfg", under AllData;
        // position 3 gives kNames[2], "Pallex.cfg", under Profile. There is no range check: the
        // position must be 0 to 4.
        static const char* const kNames[] = {"Pallex.cfg", "MasterSettings.cfg", "Pallex.cfg",
                                             "UserSettings.cfg"};
        const std::string path = file == 0   ? install.Defaults()
                                 : file <= 2 ? install.AllData(kNames[file - 1])
                                             : install.Profile(kNames[file - 1]);
        WriteFile(path, text);
    }

    // The second pass; its console output.
    std::string NetPass() {
        // The files have to be written before this call, since it runs the first pass. Capturing
        // starts after it, so the returned text holds the output of ReadNetConfig alone.
        install.Start();
        testing::internal::CaptureStdout();
        ReadNetConfig(values);
        return testing::internal::GetCapturedStdout();
    }

    ConfigInstall install;
    // Filled by NetPass and then handed to the third pass, so both passes work on the same object.
    // The table test uses a new object for each row instead.
    AppConfigValues values;
};

// The result of the lookup is ignored; -1 comes back if the lookup leaves the value untouched, and
// no case expects that number.
int32_t SettingInt(const char* key) {
    int32_t value = -1;
    GetSettingInt(key, value);
    return value;
}

// A row lists pairs of chain position and text; positions it leaves out are written as empty
// files. The check gets the values of the pass as its argument and looks up settings and globals
// itself.
struct KeyCase {
    const char* name;
    std::vector<std::pair<int, std::string>> files;
    std::function<void(const AppConfigValues&)> check;
};

} // namespace

// Runs each row as an installation of its own, so a row may rely on start values for the keys it
// does not mention.
TEST_F(ConfigKeys, SecondPassKeysTakeTheirFormsLimitsAndFileOrder) {
    // The first rows show two ways to treat a number out of range. PROJECTWIDTH=100 is dropped and
    // 1280 stays, while 10000 is cut to 8192. BUFFEREDFRAMES is clamped at both ends: 2 becomes 3
    // and 101 becomes 100.
    const KeyCase cases[] = {
        {"PROJECTWIDTH 100 is ignored",
         {{0, "PROJECTWIDTH=100\n"}},
         [](const AppConfigValues&) { EXPECT_EQ(SettingInt("PROJECTWIDTH"), 1280); }},
        {"PROJECTWIDTH 10000 stores 8192",
         {{0, "PROJECTWIDTH=10000\n"}},
         [](const AppConfigValues&) { EXPECT_EQ(SettingInt("PROJECTWIDTH"), 8192); }},
        {"BUFFEREDFRAMES 2",
         {{0, "BUFFEREDFRAMES=2\n"}},
         [](const AppConfigValues& v) { EXPECT_EQ(v.bufferedFrames, 3); }},
        {"BUFFEREDFRAMES 100",
         {{0, "BUFFEREDFRAMES=100\n"}},
         [](const AppConfigValues& v) { EXPECT_EQ(v.bufferedFrames, 100); }},
        {"BUFFEREDFRAMES 101",
         {{0, "BUFFEREDFRAMES=101\n"}},
         [](const AppConfigValues& v) { EXPECT_EQ(v.bufferedFrames, 100); }},
        {"SCRIPT_MENU lines accumulate in chain order",
         {{0, "SCRIPT_MENU=\"Render all\",Scripts:RenderAll.lua\nSCRIPT_MENU=Scripts:tools/Tidy Up.lua\n"},
          {3, "SCRIPT_MENU=Scripts:nodot\n"}},
         [](const AppConfigValues& v) {
             // The two entries of file 0 come before the one of file 3. A quoted title is the
             // name; without one the file name minus folder and extension serves, so
             // "Scripts:tools/Tidy Up.lua" gives "Tidy Up". A script without an extension gets the
             // name "Script". A failed ASSERT leaves this lambda only, and the loop goes on with
             // the next row.
             ASSERT_EQ(v.scriptMenu.size(), 3u);
             EXPECT_EQ(v.scriptMenu[0].name, "Render all");
             EXPECT_EQ(v.scriptMenu[0].script, "Scripts:RenderAll.lua");
             EXPECT_EQ(v.scriptMenu[1].name, "Tidy Up");
             EXPECT_EQ(v.scriptMenu[1].script, "Scripts:tools/Tidy Up.lua");
             EXPECT_EQ(v.scriptMenu[2].name, "Script");
             EXPECT_EQ(v.scriptMenu[2].script, "Scripts:nodot");
         }},
        {"CACHEPATH of two quotes gives the default profile's cache folder",
         {{0, "CACHEPATH=\"\"\n"}},
         [](const AppConfigValues& v) {
             // An explicit pair of quotes differs from a path that is too short: the last row of
             // the table falls back to "AllData:Cache\" instead.
             EXPECT_EQ(std::string(v.cachePath.Text()), std::string(DefaultProfileFolder) + "cache\\");
         }},
        {"CACHEPATH gets backslashes and a closing one",
         {{0, "CACHEPATH=/data/frames\n"}},
         [](const AppConfigValues& v) { EXPECT_STREQ(v.cachePath.Text(), "\\data\\frames\\"); }},
        {"PROJECT_TIMEOUT_SECONDS 90.9 stores 90",
         {{3, "PROJECT_TIMEOUT_SECONDS=90.9\n"}},
         [](const AppConfigValues&) { EXPECT_EQ(SettingInt("PROJECT_TIMEOUT_SECONDS"), 90); }},
        {"PROJECT_LOAD_SECONDS 2.5 bounds a project load",
         {{3, "PROJECT_LOAD_SECONDS=2.5\n"}},
         [](const AppConfigValues&) { EXPECT_EQ(ProjectLoadSeconds(), 2.5); }},
        {"PROJECT_LOAD_SECONDS 0 keeps the 60 seconds",
         {{0, "PROJECT_LOAD_SECONDS=7\n"}, {3, "PROJECT_LOAD_SECONDS=0\n"}},
         [](const AppConfigValues&) { EXPECT_EQ(ProjectLoadSeconds(), 60.0); }},
        {"EXR_GROUP_3 alone keeps groups 1 and 2 at their defaults",
         {{0, "EXR_GROUP_3=\"Depth\" \"Z\"\n"}},
         [](const AppConfigValues&) {
             // Naming group 3 makes the list three long, and the two slots before it are filled
             // with "RGBA". The line gives one channel, so red becomes "Z" while green keeps its
             // default "G".
             ASSERT_EQ(ExrChannelGroups.size(), 3u);
             EXPECT_STREQ(ExrChannelGroups[0]->name.Text(), "RGBA");
             EXPECT_STREQ(ExrChannelGroups[1]->name.Text(), "RGBA");
             EXPECT_STREQ(ExrChannelGroups[2]->name.Text(), "Depth");
             EXPECT_STREQ(ExrChannelGroups[2]->red.Text(), "Z");
             EXPECT_STREQ(ExrChannelGroups[2]->green.Text(), "G");
         }},
        {"WINPOS with three numbers",
         {{0, "WINPOS=10,20,30\n"}},
         [](const AppConfigValues&) {
             // An incomplete rectangle is not taken in part: 10, 20 and 30 are all discarded for
             // the fallback 100,100,300,200.
             EXPECT_EQ((std::vector<int>{MainWindowPlacement.left, MainWindowPlacement.top,
                                         MainWindowPlacement.width, MainWindowPlacement.height}),
                       (std::vector<int>{100, 100, 300, 200}));
         }},
        {"WINPOS with four numbers",
         {{0, "WINPOS=\"5,6,700,800\"\n"}},
         [](const AppConfigValues&) {
             // The quotes around the value do no harm, and the numbers are taken in the order
             // left, top, width, height.
             EXPECT_EQ((std::vector<int>{MainWindowPlacement.left, MainWindowPlacement.top,
                                         MainWindowPlacement.width, MainWindowPlacement.height}),
                       (std::vector<int>{5, 6, 700, 800}));
         }},
        {"NETSCRIPTING on, then maybe, stays on",
         {{0, "NETSCRIPTING=on\n"}, {3, "NETSCRIPTING=maybe\n"}},
         [](const AppConfigValues&) { EXPECT_TRUE(GetNetConfig().netScripting); }},
        {"AUTOLOCK yes in a profile file stores off in the user layer",
         {{0, "AUTOLOCK=on\n"}, {3, "AUTOLOCK=yes\n"}},
         [](const AppConfigValues&) {
             // Layer 1 is the one profile files write to. "yes" does not count as on, yet it is
             // stored as a definite off: the set flag tells this apart from a key that was absent.
             // NETSCRIPTING differs, as an unknown word there keeps the earlier value.
             const Setting* user = FindSetting(1, "AUTOLOCK");
             ASSERT_NE(user, nullptr);
             EXPECT_TRUE(user->set);
             EXPECT_FALSE(user->boolValue);
         }},
        {"FARMMANAGER=1 turns the farm-manager mode on",
         {{3, "FARMMANAGER=1\n"}},
         [](const AppConfigValues&) {
             // Starts at the opposite of the expected result, so a lookup that just handed the
             // start value back would fail.
             bool on = false;
             EXPECT_TRUE(GetSettingBool("FARMMANAGER", on));
         }},
        {"FARMMANAGER on, then 0 in a profile file, is off",
         {{0, "FARMMANAGER=on\n"}, {3, "FARMMANAGER=0\n"}},
         [](const AppConfigValues&) {
             // Starts true for the same reason. The 0 in the profile file has to win over the "on"
             // from file 0.
             bool on = true;
             EXPECT_FALSE(GetSettingBool("FARMMANAGER", on));
         }},
        {"IPADDRESS host and port, found case-sensitively",
         {{0, "ipaddress=wrong:1\nIPADDRESS=review-host:4567 \n"}},
         [](const AppConfigValues&) {
             // The lower-case line comes first and is well formed, so a search that ignored case
             // would deliver "wrong" and 1. The blank after 4567 must not spoil the port.
             EXPECT_EQ(GetNetConfig().host, "review-host");
             EXPECT_EQ(GetNetConfig().port, 4567);
         }},
        {"IPADDRESS without a colon takes nothing",
         {{0, "IPADDRESS=review-host\n"}},
         [](const AppConfigValues&) {
             // Without a colon the host is not taken either; host and port both keep their start
             // values.
             EXPECT_EQ(GetNetConfig().host, "");
             EXPECT_EQ(GetNetConfig().port, 23344);
         }},
        {"FORCEWRITECHUNKSIZE below 256 and negative",
         {{0, "FORCEWRITECHUNKSIZE=100\n"}, {3, "WRITEMODE=7\n"}},
         [](const AppConfigValues&) {
             // A chunk size of 100 is raised to the minimum of 256, and WRITEMODE=7 leaves the
             // mode at 0. The next row covers a size below zero: -5 ends as INT32_MAX, not as 256.
             EXPECT_EQ(g_FileWriteChunkSize, 256);
             EXPECT_EQ(g_FileWriteMode, 0);
         }},
        {"a negative FORCEWRITECHUNKSIZE never becomes a negative chunk",
         {{0, "FORCEWRITECHUNKSIZE=-5\n"}},
         [](const AppConfigValues&) { EXPECT_EQ(g_FileWriteChunkSize, INT32_MAX); }},
        {"USERNAME and COMPUTERNAME replace the names, the last file winning",
         {{0, "USERNAME=first\nCOMPUTERNAME=box\n"}, {3, "USERNAME=second\n"}},
         [](const AppConfigValues& v) {
             // File 3 comes later in the chain and replaces the user name. It has no COMPUTERNAME
             // line, so the name from file 0 survives.
             EXPECT_STREQ(v.userName.Text(), "second");
             EXPECT_STREQ(v.computerName.Text(), "box");
         }},
        {"LOGLIN_CONVERSION fields, missing ones kept",
         {{0, "LOGLIN_CONVERSION=0,100,700,0.5,2.0\n"}, {3, "LOGLIN_CONVERSION=1,90\n"}},
         [](const AppConfigValues&) {
             // A short line merges here instead of falling back as WINPOS does. "1,90" replaces
             // the first two fields, and 700, 0.5 and 2.0 remain from file 0.
             const LogLinConversion& l = GetLogLinConversion();
             EXPECT_TRUE(l.bypass);
             EXPECT_EQ(l.blackLevel, 90);
             EXPECT_EQ(l.whiteLevel, 700);
             EXPECT_FLOAT_EQ(l.stockGamma, 0.5f);
             EXPECT_FLOAT_EQ(l.conversionGamma, 2.0f);
         }},
        {"SDIPOS in the user layer, three numbers giving the fallback",
         {{0, "SDIPOS=1,2,3,4\n"}, {3, "SDIPOS=9,9,9\n"}},
         [](const AppConfigValues&) {
             // The three numbers from file 3 put the fallback rectangle into the user layer, and
             // the lookup prefers it to the complete rectangle of file 0. Layer 0 still holds
             // 1,2,3,4, so the layers do not overwrite each other.
             SettingRect rect{};
             GetSettingRect("SDIPOS", rect);
             EXPECT_EQ(rect, (SettingRect{100, 100, 300, 200}));
             EXPECT_EQ(FindSetting(0, "SDIPOS")->rect, (SettingRect{1, 2, 3, 4}));
         }},
        {"defaults of the farm scripts and a too short cache folder",
         {{0, "CACHEPATH=\\\n"}},
         [](const AppConfigValues& v) {
             // No file sets the two script keys, so these are start values. A lone backslash is
             // too short for a cache folder and leaves the start value in place as well.
             EXPECT_STREQ(v.farmManagerScript.Text(), "Scripts:FarmOpenManager.lua");
             EXPECT_STREQ(v.farmSubmitScript.Text(), "Scripts:FarmSubmit.lua");
             EXPECT_STREQ(v.cachePath.Text(), "AllData:Cache\\");
         }},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Both resets are needed, since the rows share one process and the checks read settings as
        // well as globals.
        ResetSettingsState();
        Reset();
        // New for each row, so that lists such as scriptMenu do not carry entries over.
        AppConfigValues caseValues;
        // The rows also share one installation on disk. Emptying all five files first keeps a text
        // from an earlier row out of this one.
        for (int file = 0; file < 5; ++file)
            Write(file, "");
        for (const auto& [file, text] : c.files)
            Write(file, text);
        install.Start();
        // Captured to keep the report out of the test output; the text itself is dropped.
        testing::internal::CaptureStdout();
        ReadNetConfig(caseValues);
        testing::internal::GetCapturedStdout();
        c.check(caseValues);
    }
}

TEST_F(ConfigKeys, ThirdPassKeysRepeatingScansAndTheFirstPathMapOfANameWins) {
    // Three repeating keys in one file: a path map with a target, one without, two proxy paths,
    // and three crop masks of which one has its key in lower case.
    Write(1, "PATHMAP=\"Shots:\" "
             "\"/mnt/a/\"\nPATHMAP=\"Lone:\"\nPROXYPATH=/proxies/one/\nPROXYPATH=/proxies/two/\n"
             "CROPMASK=Wide,2.39\ncropmask=Tall,0.5\nCROPMASK=Square,1\n");
    // "shots:" differs from "Shots:" in case alone and comes later in the chain, so it must lose.
    // MEMORYLIMIT and PROXYPATHDEPTH lie outside their limits on purpose.
    Write(3, "PATHMAP=\"shots:\" \"/mnt/b/\"\nMEMORYLIMIT=95\nPROXYPATHDEPTH=1\nMAXCACHEDTHUMBS=5\n"
             "PROXY1=50%,0,jpg\nFILECACHESIZE=10\n");
    // The report is not needed here, but the third pass builds on the values the first two leave
    // behind.
    NetPass();
    // The groups must be there before PrintSettings runs, since it adds the proxy paths and copies
    // the depth into them. The second group shows that paths go to the first one alone.
    values.proxyGroups.push_back(new _proxyGroup(nullptr, "global"));
    values.proxyGroups.push_back(new _proxyGroup(nullptr, "other"));

    testing::internal::CaptureStdout();
    PrintSettings(values, nullptr);
    const std::string report = testing::internal::GetCapturedStdout();

    // One map out of three lines: "Lone:" has no target, and "shots:" repeats a name already
    // taken.
    ASSERT_EQ(g_ExtraPathMaps.size(), 1u);
    EXPECT_STREQ(g_ExtraPathMaps[0].from.Text(), "Shots:");
    EXPECT_STREQ(g_ExtraPathMaps[0].to.Text(), "/mnt/a/");
    // Both lines count, in file order, and each path points back to the group that holds it.
    ASSERT_EQ(values.proxyGroups[0]->paths.size(), 2u);
    EXPECT_EQ(values.proxyGroups[0]->paths[0]->path, "/proxies/one/");
    EXPECT_EQ(values.proxyGroups[0]->paths[1]->path, "/proxies/two/");
    EXPECT_EQ(values.proxyGroups[0]->paths[1]->group, values.proxyGroups[0]);
    EXPECT_TRUE(values.proxyGroups[1]->paths.empty());
    // The depth is clamped and copied into every group at the end of each file.
    EXPECT_EQ(values.proxyPathDepth, 2);
    EXPECT_EQ(values.proxyGroups[0]->pathDepth, 2);
    EXPECT_EQ(values.proxyGroups[1]->pathDepth, 2);
    // 95 is cut to the upper limit of 90.
    EXPECT_EQ(values.memoryPercentage, 90);
    ASSERT_EQ(values.proxyFormats.size(), 1u);
    // The 50% of the PROXY1 line is stored as level 2, not as a percentage.
    EXPECT_EQ(values.proxyFormats[0].level, 2);
    // The crop-mask scan resumes past "CROPMASK" in any case: all three lines count.
    EXPECT_NE(FindCropMask(nullptr, "Wide"), nullptr);
    EXPECT_NE(FindCropMask(nullptr, "Tall"), nullptr);
    EXPECT_NE(FindCropMask(nullptr, "Square"), nullptr);
    // Without a frame cache the thumbnail limit is not read.
    EXPECT_EQ(values.maxCachedThumbs, 63);
    // The old key is reported to the user instead of being dropped silently.
    EXPECT_NE(report.find("FILECACHESIZE flag obsolete\n"), std::string::npos);
}

TEST_F(ConfigKeys, ThumbnailLimitIsReadOnlyWithAFrameCache) {
    Write(3, "MAXCACHEDTHUMBS=20000\n");
    NetPass();
    // Reads one file for layer 1 directly. With true as the last argument the limit is read and
    // cut from 20000 to 10000, in the values and in the setting alike.
    ReadCacheConfig(values, 1, "Profile:Pallex.cfg", true);
    EXPECT_EQ(values.maxCachedThumbs, 10000);
    EXPECT_EQ(SettingInt("MAXCACHEDTHUMBS"), 10000);
}

TEST_F(ConfigKeys, ConfigurationReportWithNetScripting) {
    // The whole report is compared, so the order of its lines is fixed too: the names from file 3
    // are printed before the network lines from file 0. The media path appears with backslashes
    // and a closing one, and F11 must not be taken for F1.
    Write(0, "NETSCRIPTING=on\nIPADDRESS=10.0.0.5:4000\nIPMASK=10.0.0.*\nMEDIAPATH=/media/shots\n"
             "SHORTCUT_F2=Scripts:two.lua\nSHORTCUT_F11=Scripts:eleven.lua\n");
    Write(3, "COMPUTERNAME=studio-7\nUSERNAME=ana\n");
    EXPECT_EQ(NetPass(), "-config-\n"
                         " computername is 'studio-7'\n"
                         " username is 'ana'\n"
                         " net scripting allowed\n"
                         " ip-address:'10.0.0.5'\n"
                         " port:'4000'\n"
                         " accepted mask: '10.0.0.*'\n"
                         " media path '\\media\\shots\\'\n"
                         " CTRL + F2 = 'Scripts:two.lua'\n"
                         " CTRL + F11 = 'Scripts:eleven.lua'\n");
}

TEST_F(ConfigKeys, ConfigurationReportWithoutNetScriptingAndTheSettingsReport) {
    // The files set neither name, so both are given here; the expected text then does not depend
    // on the start values.
    values.computerName.Set("host");
    values.userName.Set("me");
    Write(0, "CACHEPATH=/tmp/"
             "c\nWRITEMODE=1\nFORCEWRITECHUNKSIZE=100\nPREBUFFERING=off\nBUFFEREDFRAMES=20\nVSYNC=on\n");
    // With net scripting off the report leaves out the lines for address, port and mask.
    EXPECT_EQ(NetPass(), "-config-\n"
                         " computername is 'host'\n"
                         " username is 'me'\n"
                         " net scripting disabled\n"
                         " media path 'Media:'\n");

    // The report shows the values in force, not the typed ones: FORCEWRITECHUNKSIZE=100 is printed
    // as 256 bytes. A null budget also leaves out the line with the memory cache size.
    testing::internal::CaptureStdout();
    PrintSettings(values, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " file cache location to '\\tmp\\c\\'\n"
                                                      " file write mode 1\n"
                                                      " file write using 256 bytes chunks\n"
                                                      " pre buffering disabled\n"
                                                      " buffered frames 20\n"
                                                      " vsync on\n"
                                                      " max cached thumbs 63\n");
}

// Users write these files by hand: mutated texts must never crash the second and third passes or
// make them read outside the text (run in the sanitizer build).
TEST_F(ConfigKeys, MutatedFilesNeverBreakTheLaterPasses) {
    // Holds keys of both later passes, quoted and unquoted values, lists and an SDIPOS that is one
    // number short, so that mutations reach many of the parsers.
    const std::string seed =
        "IPADDRESS=host.example:23344\nIPMASK=10.0.*\nNETSCRIPTING=on\nMEDIAPATH=/media/\n"
        "USERNAME=ana\nSHORTCUT_F3=Scripts:a.lua\nSCRIPT_MENU=\"Title\",Scripts:b.lua\n"
        "SCRIPT_MENU=Scripts:c.lua\nLOGLIN_CONVERSION=1,95,685,0.6,1.0\nCACHEPATH=\"\"\n"
        "BUFFEREDFRAMES=20\nFORCEWRITECHUNKSIZE=4096\nWINPOS=1,2,3,4\nSDIPOS=5,6,7\n"
        "PROJECT_TIMEOUT_SECONDS=90.9\nPROJECTFPS=25\nEXR_GROUP_2=\"N\" \"R\" \"G\"\n"
        "MEMORYLIMIT=50\nPROXYPATH=/p/\nPROXY1=50%,0,jpg\nPROXYPATHDEPTH=3\n"
        "STEREOPAIR=\"_L\" \"_R\"\nPATHMAP=\"A:\" \"/a/\"\nCROPMASK=Wide,2.39\n"
        "MAXCACHEDTHUMBS=100\nFILECACHESIZE=1\n";
    // Runs once, before the loop; the mutants go through the later passes alone.
    install.Start();
    const MutationBytes fixture(seed.begin(), seed.end());
    MutationLoopOptions options;
    options.name = "configuration keys";
    options.count = 300;
    RunMutationLoop(options, {fixture}, [&](const MutationBytes& mutant) {
        WriteFile(install.Defaults(), std::string(mutant.begin(), mutant.end()));
        // Without this, lists such as g_ExtraPathMaps would pile up from mutant to mutant, and a
        // failure would depend on the ones before it.
        Reset();
        AppConfigValues mutated;
        // Gives the PROXYPATH lines a group to go into.
        mutated.proxyGroups.push_back(new _proxyGroup(nullptr, "global"));
        testing::internal::CaptureStdout();
        ReadNetConfig(mutated);
        PrintSettings(mutated, nullptr);
        // PrintSettings gets no budget and so skips the thumbnail limit; this call brings that key
        // under test as well.
        ReadCacheConfig(mutated, 0, "Defaults.cfg", true);
        testing::internal::GetCapturedStdout();
        // A mutant may have lost or garbled any key, so the checks are limited to bounds that hold
        // for whatever text was read.
        EXPECT_GE(mutated.bufferedFrames, 3);
        EXPECT_LE(mutated.bufferedFrames, 100);
        EXPECT_GE(g_FileWriteChunkSize, 0);
    });
}

TEST_F(ConfigKeys, SettingsReportWithAFrameCacheShowsItsWholeBudget) {
    Write(3, "MAXCACHEDTHUMBS=5\n");
    NetPass();
    const int64_t budget = 3000000000; // above the 32-bit range: printed in full
    testing::internal::CaptureStdout();
    PrintSettings(values, &budget);
    const std::string report = testing::internal::GetCapturedStdout();
    // Searching for three lines in one piece also fixes their order. The budget makes
    // PrintSettings read the limit, which raises MAXCACHEDTHUMBS=5 to 10.
    EXPECT_NE(
        report.find(" vsync off\n setting memory cache size to 3000000000 bytes\n max cached thumbs 10\n"),
        std::string::npos)
        << report;
}
