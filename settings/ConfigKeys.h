#pragma once
// The later passes over the configuration chain: the network keys and the general keys read while
// the application object is built (ReadNetConfig), and the cache keys read when the user
// interface opens (PrintSettings), each followed by its console report. Values for the
// application go into its AppConfigValues; values that other parts of the program read live here
// as process-wide values, or where their readers keep them (the file writer's chunk size and
// mode, the half-float rendering switch, the farm folder, the EXR channel groups, the crop masks,
// the stereo pairs and the extra path maps).
//
// Threads: the readers run on the main thread during start-up; the process-wide values are
// written there and read afterwards without a lock.
#include "platform/StrBuf.h"
#include "settings/ProxyGroup.h"
#include "settings/base/ProxyFormats.h"

#include <cstdint>
#include <string>
#include <vector>

// What the configuration readers store in the application object, with the values the
// application starts with.
struct AppConfigValues {
    AppConfigValues();
    ~AppConfigValues();
    AppConfigValues(const AppConfigValues&) = delete;
    AppConfigValues& operator=(const AppConfigValues&) = delete;

    struct ScriptMenuEntry {
        std::string name, script;
    };
    std::vector<ScriptMenuEntry> scriptMenu;
    bool thumbnailCacheOn = false;
    int32_t importedThumbFrame = 0;
    bool preBufferingOn = true;
    int32_t bufferedFrames = 12;
    int32_t maxCachedThumbs = 63;
    bool verticalSync = false;
    int32_t recentTimeout = 30;
    StrBuf shortcutScripts[12]; // Ctrl+F1 .. Ctrl+F12; empty: none
    StrBuf farmManagerScript;
    StrBuf farmSubmitScript;
    StrBuf cachePath{"cache\\"};
    float projectFps = 24.0f;
    int32_t memoryPercentage = 85;
    int64_t forcedMemoryLimit = 0; // megabytes; 0: none
    int64_t memoryReserve = 900000000;
    // The application-wide proxy groups (owned; the first is "global") and the depth that
    // "PROXYPATHDEPTH=" gives them.
    std::vector<_proxyGroup*> proxyGroups;
    int32_t proxyPathDepth = 4;
    std::vector<ProxyFormat> proxyFormats;
    // The names of chat entries and lock files. The application fills them from the names its
    // base took before the network pass and takes them back afterwards.
    StrBuf computerName;
    StrBuf userName;
};

// The log-to-linear values that new loader nodes get ("LOGLIN_CONVERSION=").
struct LogLinConversion {
    bool bypass = true;
    int32_t blackLevel = 95;
    int32_t whiteLevel = 685;
    float stockGamma = 0.6f;
    float conversionGamma = 1.0f;
};

// Process-wide values of the second pass.
struct NetConfig {
    bool netScripting = false;
    std::string host; // "IPADDRESS=" host, at most 49 characters
    int32_t port = 23344;
    std::string mask; // "IPMASK=", at most 49 characters
};
NetConfig& GetNetConfig();
// The default media path ("Media:" until "MEDIAPATH=" sets it).
const std::string& GetMediaPath();
LogLinConversion& GetLogLinConversion();
// The render queue defragments every frame file it writes.
bool UseDefragProxy();
// The compositing application's executable, "kestrun.exe" until set.
const std::string& GetKestrunPath();
// The comp-scan switch and its delays in milliseconds.
struct KestrunScanConfig {
    bool scan = true;
    int32_t nextDelay = 100;
    int32_t startDelay = 3000;
};
KestrunScanConfig& GetKestrunScanConfig();
// How long a project file's script may run before the load fails as for a damaged file, in
// seconds ("PROJECT_LOAD_SECONDS="; kProjectLoadSeconds until set, and for a value that is not
// above 0). The restricted run also counts steps, but those say nothing of time spent in what the
// script calls.
constexpr double kProjectLoadSeconds = 60.0;
double ProjectLoadSeconds();
void SetProjectLoadSeconds(double seconds);
// Every process-wide value of the later passes back at its start value (for tests).
void ResetConfigKeyValues();

// The second pass and its report, as the application's construction runs it: defines the settings,
// prints "-config-", reads the network keys of every file of the chain, then the general keys file
// by file, prints the configuration report and applies the defaults of the farm scripts and the
// cache folder.
void ReadNetConfig(AppConfigValues& values);
// The general keys of one file, with its settings layer.
void ReadConfigKeys(AppConfigValues& values, int layer, const char* fileName);
// The third pass and the settings report, as opening the user interface runs it. frameCacheBudget
// is the memory budget of the first render library's frame cache, null when there is no render
// device or cache: only with one is "MAXCACHEDTHUMBS=" read and the budget reported.
void PrintSettings(AppConfigValues& values, const int64_t* frameCacheBudget);
// The cache keys of one file, with its settings layer.
void ReadCacheConfig(AppConfigValues& values, int layer, const char* fileName, bool frameCacheExists);
