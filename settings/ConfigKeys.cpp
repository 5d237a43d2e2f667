/*
 * Reads the chain of configuration files into the caller's AppConfigValues, into process-wide
 * values with accessors, and into the settings registry under each file's layer. ReadNetConfig
 * goes over the chain twice, for the network address keys and then for the general keys, and fills
 * in defaults at the end. PrintSettings goes over it again for the cache, proxy and path keys and
 * logs the outcome, including values ReadNetConfig has read, so it belongs after it. A missing key
 * mostly leaves the earlier value alone, so a later file overrides an earlier one, while repeating
 * keys add up.
 */
#include "settings/ConfigKeys.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "RenderDevices/LowLevel2/Process.h"
#include "RenderDevices/RDevice_OpenGL/DeviceSettings.h"
#include "media/formats/ExrChannelGroups.h"
#include "platform/Log.h"
#include "platform/ProgramFolders.h"
#include "platform/StringUtil.h"
#include "settings/base/ConfigChain.h"
#include "settings/base/ConfigText.h"
#include "settings/base/CropMasks.h"
#include "settings/base/FarmConfig.h"
#include "settings/base/SettingsRegistry.h"
#include "settings/base/StereoModes.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

AppConfigValues::AppConfigValues() = default;

AppConfigValues::~AppConfigValues() {
    // The list holds one reference to each group and gives it back here.
    for (_proxyGroup* group : proxyGroups)
        group->DecRef();
}

namespace {

// Process-wide values filled by the key readers. ResetConfigKeyValues repeats these starting
// values, so a changed default has to be changed in both places.
NetConfig g_NetConfig;
std::string g_MediaPath = "Media:";
LogLinConversion g_LogLin;
bool g_UseDefragProxy = false;
double g_ProjectLoadSeconds = kProjectLoadSeconds;
std::string g_KestrunPath = "kestrun.exe";
KestrunScanConfig g_KestrunScan;

// The values the readers copy into fixed buffers: 255 characters and a terminating zero.
constexpr size_t kValueLimit = 255;
// The network texts: 49 characters and a terminating zero.
constexpr size_t kNetLimit = 49;

// A value copied into a buffer of limit + 1 bytes: a longer one reads as empty.
std::string Limited(const char* value, size_t limit) {
    // A value that is too long is dropped, not cut: a path of 256 characters becomes empty and
    // cannot name some other, shorter path.
    if (!value || strlen(value) > limit) return {};
    return value;
}

// Calls take with every value of a repeating key. After each value the scan resumes one
// character past the next occurrence of the key as written (upper case) from the match on; for
// "CROPMASK=" past the next "CROPMASK" in any case.
void ForEachValue(const ConfigText& text, const char* key, bool raw,
                  const std::function<void(const char*)>& take) {
    // The bounds come from the text object, which has to stay alive and unchanged during the scan.
    // The raw flag chooses the finder: callers that split a value by its quotes ask for the raw
    // form.
    const char* const end = text.Text() + text.Length();
    const bool cropMask = strcmp(key, "CROPMASK=") == 0;
    for (const char* from = text.Text(); from < end;) {
        const char* value = raw ? FindKeyValue(key, from, end) : FindKeyValueUnquoted(key, from, end);
        if (!value) break;
        take(value);
        const char* next = cropMask ? FindNoCase(from, "CROPMASK") : strstr(from, key);
        if (!next || next >= end) break;
        // from moves forward on every round, so the loop ends. One character is enough for the
        // other keys, because a key cannot match again from its own second letter.
        from = next + (cropMask ? strlen("CROPMASK") : 1);
    }
}

// "IPADDRESS=" by an exact search: the host runs to the next ':' after the equals sign, the port
// from that colon to the first line feed or blank.
void ReadIpAddress(const char* text, NetConfig& net) {
    // "IPADDRESS=render:8080" gives the host "render" and the port 8080. Without the key or a
    // colon, host and port both keep their values; a host of more than 49 characters becomes
    // empty, but the port is still read.
    const char* key = strstr(text, "IPADDRESS=");
    if (!key) return;
    const char* host = key + strlen("IPADDRESS=");
    const char* colon = strchr(host, ':');
    if (!colon) return;
    const size_t hostLength = size_t(colon - host);
    net.host = hostLength > kNetLimit ? std::string() : std::string(host, hostLength);
    const char* portEnd = colon + 1;
    while (*portEnd && *portEnd != '\n' && *portEnd != ' ')
        ++portEnd;
    net.port = ReadIntValue(std::string(colon + 1, portEnd).c_str());
}

void ReadNetKeys(const ConfigText& text) {
    ReadIpAddress(text.Text(), g_NetConfig);
    if (const char* value = text.Value("IPMASK=")) g_NetConfig.mask = Limited(value, kNetLimit);
}

// A folder value in the internal form with a closing backslash.
std::string FolderValue(const std::string& value) {
    // An empty value stays empty; otherwise the closing backslash would turn it into a path of its
    // own.
    if (value.empty()) return value;
    // Room for 255 characters, the added backslash and the terminating zero. The copy below does
    // not check the length, so the caller has to pass the value through Limited first.
    char buffer[kValueLimit + 2];
    memcpy(buffer, value.c_str(), value.size() + 1);
    ToBackslashes(buffer);
    AddTrailingBackslash(buffer, sizeof buffer);
    return buffer;
}

// "Crop tool,Scripts:Crop.lua" gives a title and a path. Only the first comma splits, so a path
// may contain commas and a title may not. Without a comma the whole value is the path, and its
// base name serves as the title.
void ReadScriptMenuEntry(AppConfigValues& values, const char* value) {
    std::string title, path;
    if (const char* comma = strchr(value, ',')) {
        title.assign(value, comma);
        path.assign(comma + 1);
    } else {
        path = value;
        char* baseName = GetBaseName(value);
        title = baseName ? baseName : "Script";
        // The base name is heap memory that belongs to this function; it may be null, and free
        // accepts that.
        free(baseName);
    }
    auto trimmed = [](const std::string& part) {
        std::string text = Limited(part.c_str(), kValueLimit);
        TrimSpacesThenQuotes(text.data());
        // Trimming works in place on the characters and does not change the string's own size, so
        // the size is set again from the terminating zero.
        text.resize(strlen(text.c_str()));
        return text;
    };
    values.scriptMenu.push_back({trimmed(title), trimmed(path)});
}

// Fields that are not given keep their present values: "0,95,685" sets bypass to off, the black
// level to 95 and the white level to 685, and leaves both gammas alone.
void ReadLogLinConversion(const char* value) {
    std::string fields[5];
    int count = 0;
    const char* from = value;
    while (count < 5) {
        // The fifth field looks for no further comma and takes the rest of the value.
        const char* comma = count < 4 ? strchr(from, ',') : nullptr;
        fields[count++] =
            Limited(std::string(from, comma ? comma : from + strlen(from)).c_str(), kValueLimit);
        if (!comma) break;
        from = comma + 1;
    }
    LogLinConversion& loglin = g_LogLin;
    if (count > 0) loglin.bypass = ReadIntValue(fields[0].c_str()) >= 1;
    if (count > 1) loglin.blackLevel = ReadIntValue(fields[1].c_str());
    if (count > 2) loglin.whiteLevel = ReadIntValue(fields[2].c_str());
    if (count > 3) loglin.stockGamma = ReadFloatValue(fields[3].c_str());
    if (count > 4) loglin.conversionGamma = ReadFloatValue(fields[4].c_str());
}

// Four comma-separated integers; with fewer than three commas 100, 100, 300, 200.
SettingRect ReadRectValue(const char* value) {
    std::string copy(value);
    // Quotes go first, so that a value written in quotes reads the same as one without them.
    std::erase(copy, '"');
    SettingRect rect{100, 100, 300, 200};
    size_t commas[3];
    size_t at = 0;
    for (size_t& comma : commas) {
        comma = copy.find(',', at);
        // All or nothing: a missing comma gives the whole default rectangle, never a mix of read
        // and default numbers.
        if (comma == std::string::npos) return rect;
        at = comma + 1;
    }
    rect.x = ReadIntValue(copy.substr(0, commas[0]).c_str());
    // For "10,20,800,600" the commas are at 2, 5 and 9, so this takes two characters from position
    // 3 and y is 20.
    rect.y = ReadIntValue(copy.substr(commas[0] + 1, commas[1] - commas[0] - 1).c_str());
    rect.width = ReadIntValue(copy.substr(commas[1] + 1, commas[2] - commas[1] - 1).c_str());
    rect.height = ReadIntValue(copy.substr(commas[2] + 1).c_str());
    return rect;
}

// The quoted texts are, in order, the name and the red, green, blue and alpha channels. Missing
// ones stay empty and those after the fifth are ignored.
void ReadExrGroup(int number, const char* value) {
    const std::vector<std::string> texts = CollectQuotedTexts(value, kValueLimit);
    auto group = std::make_unique<ExrChannelGroup>();
    StrBuf* fields[] = {&group->name, &group->red, &group->green, &group->blue, &group->alpha};
    for (size_t i = 0; i < texts.size() && i < 5; ++i)
        fields[i]->Set(texts[i].c_str());
    if (ExrChannelGroups.empty()) AddDefaultExrChannelGroup();
    // The list is filled up with default groups until the slot exists: group 3 on an empty list
    // leaves defaults in slots 1 and 2. The number counts from 1 and must not be lower.
    while (int(ExrChannelGroups.size()) < number)
        AddDefaultExrChannelGroup();
    ExrChannelGroups[size_t(number - 1)] = std::move(group);
}

// Each value goes to values, to a process-wide variable or to the registry under layer.
// NETSCRIPTING, VSYNC and PROJECTFPS go to two places, which have to stay in step.
void ReadGeneralKeys(AppConfigValues& values, int layer, const ConfigText& text) {
    if (const char* value = text.Value("NETSCRIPTING=")) {
        ReadSwitchValue(value, g_NetConfig.netScripting);
        SetSettingBool(layer, "NETSCRIPTING", g_NetConfig.netScripting);
    }
    if (const char* value = text.Value("MEDIAPATH=")) g_MediaPath = FolderValue(Limited(value, kValueLimit));
    if (const char* value = text.Value("COMPUTERNAME="))
        values.computerName.Set(Limited(value, kValueLimit).c_str());
    if (const char* value = text.Value("USERNAME=")) values.userName.Set(Limited(value, kValueLimit).c_str());
    for (int n = 1; n <= 12; ++n) {
        char key[24];
        snprintf(key, sizeof key, "SHORTCUT_F%d=", n);
        // The keys count from F1 and the array from 0, so SHORTCUT_F1 fills entry 0.
        if (const char* value = text.Value(key)) values.shortcutScripts[n - 1].Set(value);
    }
    if (const char* value = text.Value("SCRIPT_FARMOPENMANAGER=")) values.farmManagerScript.Set(value);
    if (const char* value = text.Value("SCRIPT_FARMSUBMIT=")) values.farmSubmitScript.Set(value);
    // Menu entries are appended, so those of all files in the chain add up, unlike the single
    // values around them that a later file replaces.
    ForEachValue(text, "SCRIPT_MENU=", true, [&](const char* value) { ReadScriptMenuEntry(values, value); });
    if (const char* value = text.Value("LOGLIN_CONVERSION=")) ReadLogLinConversion(value);
    for (const char* key : {"AUTOLOCK", "USEWINDOWSCACHE", "USEWINDOWSCACHE_JPG", "SHOWCONSOLE"}) {
        const std::string withEquals = std::string(key) + "=";
        if (const char* value = text.Value(withEquals.c_str()))
            SetSettingBool(layer, key, ReadFlagValue(value));
    }
    // The farm-manager mode is switched on as "FARMMANAGER=1" as well as by the on words.
    if (const char* value = text.Value("FARMMANAGER="))
        SetSettingBool(layer, "FARMMANAGER", ReadFlagValue(value) || ReadIntValue(value) != 0);
    ReadSwitchValue(text.Value("THUMBCACHE="), values.thumbnailCacheOn);
    if (const char* value = text.Value("IMPORTEDTHUMBFRAME="))
        values.importedThumbFrame = ReadIntValue(value);
    if (const char* value = text.Value("CACHEPATH=")) {
        // A key with an empty value asks for the cache folder in the default profile folder. That
        // differs from a missing key, which leaves the path for the fallback at the end of
        // ReadNetConfig.
        if (value[0]) {
            values.cachePath.Set(value);
            ToBackslashes(values.cachePath.Data());
            values.cachePath.AddTrailingSeparator();
        } else {
            values.cachePath.Set(DefaultProfileFolder);
            values.cachePath.Add("cache\\");
        }
    }
    if (const char* value = text.Value("VSYNC=")) {
        ReadSwitchValue(value, values.verticalSync);
        SetSettingBool(layer, "VSYNC", values.verticalSync);
    }
    if (const char* value = text.Value("SDIENABLED="))
        SetSettingBool(layer, "SDIENABLED", ReadFlagValue(value));
    if (const char* value = text.Value("SDIFORCEMODE="))
        SetSettingInt(layer, "SDIFORCEMODE", ReadIntValue(value));
    ReadSwitchValue(text.Value("PREBUFFERING="), values.preBufferingOn);
    // A number outside the range is moved to its nearest end: 0 becomes 3 and 500 becomes 100.
    if (const char* value = text.Value("BUFFEREDFRAMES="))
        values.bufferedFrames = std::clamp(ReadIntValue(value), 3, 100);
    if (const char* value = text.Value("PLAYIMMEDIATELY="))
        SetSettingBool(layer, "PLAYIMMEDIATELY", ReadFlagValue(value));
    if (const char* value = text.Value("FORCEMEMORYLIMIT=")) values.forcedMemoryLimit = ReadIntValue(value);
    if (const char* value = text.Value("FORCEGPUMEMORYLIMIT=")) values.memoryReserve = ReadIntValue(value);
    if (const char* value = text.Value("FORCEWRITECHUNKSIZE=")) {
        // Taken as unsigned: at least 256, and within the writer's signed chunk size.
        const uint32_t chunk = std::max<uint32_t>(uint32_t(ReadIntValue(value)), 256u);
        // A value of 0 becomes 256; -1 is 4294967295 when unsigned and is cut to 2147483647, so
        // the stored size is never negative.
        g_FileWriteChunkSize = int32_t(std::min<uint32_t>(chunk, uint32_t(INT32_MAX)));
    }
    if (const char* value = text.Value("WRITEMODE=")) {
        const int32_t mode = ReadIntValue(value);
        // Any other mode is ignored and the one set before stays in force.
        if (mode == 0 || mode == 1) g_FileWriteMode = mode;
    }
    if (const char* value = text.Value("PROXYEXTRAFRAMES="))
        SetSettingInt(layer, "PROXYEXTRAFRAMES", std::max(ReadIntValue(value), 0));
    ReadSwitchValue(text.Value("USEDEFRAGPROXY="), g_UseDefragProxy);
    if (const char* value = text.Value("FLOAT16RENDERING=")) {
        // Starts from the present state, so a value that ReadSwitchValue leaves undecided changes
        // nothing.
        bool on = Float16RenderingEnabled();
        ReadSwitchValue(value, on);
        SetFloat16Rendering(on);
    }
    if (const char* value = text.Value("ORVELKESTRUNPATH=")) g_KestrunPath = Limited(value, kValueLimit);
    if (const char* value = text.Value("PLXFARMPATH=")) SetFarmFolder(Limited(value, kValueLimit).c_str());
    ReadSwitchValue(text.Value("KESTRUNSCAN="), g_KestrunScan.scan);
    // Both delays have a lower bound, 1 here and 1000 for the start, so zero or a negative number
    // cannot switch the waiting off.
    if (const char* value = text.Value("KESTRUNNEXTDELAY="))
        g_KestrunScan.nextDelay = std::max(ReadIntValue(value), 1);
    if (const char* value = text.Value("KESTRUNSTARTDELAY="))
        g_KestrunScan.startDelay = std::max(ReadIntValue(value), 1000);
    if (const char* value = text.Value("PRIORITY=")) SetSettingInt(layer, "PRIORITY", ReadIntValue(value));
    if (const char* value = text.Value("WINPOS=")) {
        const SettingRect rect = ReadRectValue(value);
        MainWindowPlacement = {rect.x, rect.y, rect.width, rect.height};
    }
    if (const char* value = text.Value("SDIPOS=")) SetSettingRect(layer, "SDIPOS", ReadRectValue(value));
    if (const char* value = text.Value("PROJECT_TIMEOUT_SECONDS="))
        SetSettingInt(layer, "PROJECT_TIMEOUT_SECONDS", int32_t(ReadFloatValue(value)));
    // Goes through the setter, so zero, a negative or a non-finite number ends as the default.
    if (const char* value = text.Value("PROJECT_LOAD_SECONDS=")) SetProjectLoadSeconds(ReadFloatValue(value));
    if (const char* value = text.Value("RECENTTIMEOUT="))
        values.recentTimeout = std::max(ReadIntValue(value), 0);
    if (const char* value = text.Value("FLUSHKESTRUN="))
        SetSettingBool(layer, "FLUSHKESTRUN", ReadFlagValue(value));
    if (const char* value = text.Value("PROJECTFPS=")) {
        values.projectFps = std::clamp(ReadFloatValue(value), 1.0f, 1000.0f);
        SetSettingFloat(layer, "PROJECTFPS", values.projectFps);
    }
    for (const char* key : {"PROJECTWIDTH", "PROJECTHEIGHT"}) {
        const std::string withEquals = std::string(key) + "=";
        if (const char* value = text.Value(withEquals.c_str())) {
            const int32_t size = ReadIntValue(value);
            // Sizes up to 160 are ignored, not raised, while large ones are capped: 160 changes
            // nothing, 161 is kept and 10000 becomes 8192.
            if (size > 160) SetSettingInt(layer, key, std::min(size, 8192));
        }
    }
    for (int n = 1; n <= 10; ++n) {
        char key[24];
        snprintf(key, sizeof key, "EXR_GROUP_%d=", n);
        // Read raw, since ReadExrGroup needs the quotes to tell the texts apart.
        if (const char* value = text.RawValue(key)) ReadExrGroup(n, value);
    }
}

// The result is borrowed, with no reference added. It is null when there is no such group, and
// PROXYPATH lines then have no effect.
_proxyGroup* FindGlobalGroup(AppConfigValues& values) {
    for (_proxyGroup* group : values.proxyGroups)
        if (group->name == "global") return group;
    return nullptr;
}

void ReadCacheKeys(AppConfigValues& values, int layer, const ConfigText& text, bool frameCacheExists) {
    // The key is only reported; its value is not used.
    if (text.RawValue("FILECACHESIZE=")) LogPrintf(0, "FILECACHESIZE flag obsolete\n");
    if (const char* value = text.Value("MEMORYLIMIT="))
        values.memoryPercentage = std::clamp(ReadIntValue(value), 20, 90);
    // Paths are added to the global group one after another, so those of several lines and files
    // add up.
    ForEachValue(text, "PROXYPATH=", false, [&](const char* value) {
        if (_proxyGroup* global = FindGlobalGroup(values)) global->AddPath(value);
    });
    for (int n = 1; n <= 4; ++n) {
        char key[24]; // room for any int: the optimiser does not always see the loop's bound
        snprintf(key, sizeof key, "PROXY%d=", n);
        if (const char* value = text.Value(key)) ReadProxyFormatLine(n, value, values.proxyFormats);
    }
    if (const char* value = text.Value("PROXYPATHDEPTH="))
        values.proxyPathDepth = std::clamp(ReadIntValue(value), 2, 500);
    ForEachValue(text, "STEREOPAIR=", true, [](const char* value) { ReadStereoPairLine(value); });
    ForEachValue(text, "PATHMAP=", true, [](const char* value) {
        const std::vector<std::string> texts = CollectQuotedTexts(value, kValueLimit);
        // An entry needs exactly two quoted texts; with fewer or more the line is skipped without
        // a message.
        if (texts.size() == 2) AddExtraPathMap(texts[0].c_str(), texts[1].c_str());
    });
    ForEachValue(text, "CROPMASK=", false, [](const char* value) { ReadCropMaskLine(value); });
    // Without a frame cache the thumbnail limit is left alone, both in values and in the registry.
    if (frameCacheExists) {
        if (const char* value = text.Value("MAXCACHEDTHUMBS=")) {
            values.maxCachedThumbs = std::clamp(ReadIntValue(value), 10, 10000);
            SetSettingInt(layer, "MAXCACHEDTHUMBS", values.maxCachedThumbs);
        }
    }
    // Done last and even when the key is missing, so that every group in the list carries the
    // depth now in force.
    for (_proxyGroup* group : values.proxyGroups)
        group->pathDepth = values.proxyPathDepth;
}

} // namespace

// A reference to the process-wide value itself: what a caller changes is what later readers see.
// The same goes for GetLogLinConversion and GetKestrunScanConfig.
NetConfig& GetNetConfig() {
    return g_NetConfig;
}

const std::string& GetMediaPath() {
    return g_MediaPath;
}

LogLinConversion& GetLogLinConversion() {
    return g_LogLin;
}

double ProjectLoadSeconds() {
    return g_ProjectLoadSeconds;
}

void SetProjectLoadSeconds(double seconds) {
    // Zero, negative numbers, infinity and NaN all select the default; NaN already fails the
    // comparison with 0.
    g_ProjectLoadSeconds = seconds > 0 && std::isfinite(seconds) ? seconds : kProjectLoadSeconds;
}

bool UseDefragProxy() {
    return g_UseDefragProxy;
}

const std::string& GetKestrunPath() {
    return g_KestrunPath;
}

KestrunScanConfig& GetKestrunScanConfig() {
    return g_KestrunScan;
}

// Also resets the file writer's mode and chunk size, the float rendering switch and the window
// placement, which live elsewhere. It does not touch the registry, the EXR groups or an
// AppConfigValues object.
void ResetConfigKeyValues() {
    g_NetConfig = NetConfig();
    g_MediaPath = "Media:";
    g_LogLin = LogLinConversion();
    g_UseDefragProxy = false;
    g_ProjectLoadSeconds = kProjectLoadSeconds;
    g_KestrunPath = "kestrun.exe";
    g_KestrunScan = KestrunScanConfig();
    g_FileWriteMode = 0;
    g_FileWriteChunkSize = 0;
    SetFloat16Rendering(true);
    MainWindowPlacement = {-1, -1, 1600, 1000};
}

// Handles a single file. One without text changes nothing, so a missing optional file does no harm
// to values read earlier.
void ReadConfigKeys(AppConfigValues& values, int layer, const char* fileName) {
    ConfigText text(fileName, true);
    if (text.HasText()) ReadGeneralKeys(values, layer, text);
}

void ReadNetConfig(AppConfigValues& values) {
    // The settings are defined before the first reader stores a value in the registry.
    DefineSettings();
    LogPrintf(0, "-config-\n");
    for (const ConfigChainFile& file : kConfigChain) {
        ConfigText text(file.name, true);
        if (text.HasText()) ReadNetKeys(text);
    }
    // A second pass, so the address and mask of the whole chain are already settled when the
    // general keys are read.
    for (const ConfigChainFile& file : kConfigChain)
        ReadConfigKeys(values, file.layer, file.name);

    LogPrintf(0, " computername is '%s'\n", values.computerName.Text());
    LogPrintf(0, " username is '%s'\n", values.userName.Text());
    if (g_NetConfig.netScripting) {
        LogPrintf(0, " net scripting allowed\n");
        LogPrintf(0, " ip-address:'%s'\n", g_NetConfig.host.c_str());
        LogPrintf(0, " port:'%d'\n", g_NetConfig.port);
        LogPrintf(0, " accepted mask: '%s'\n", g_NetConfig.mask.c_str());
    } else {
        LogPrintf(0, " net scripting disabled\n");
    }
    LogPrintf(0, " media path '%s'\n", g_MediaPath.c_str());
    for (int n = 1; n <= 12; ++n) {
        if (!values.shortcutScripts[n - 1].IsEmpty())
            LogPrintf(0, " CTRL + F%d = '%s'\n", n, values.shortcutScripts[n - 1].Text());
    }

    // The fallbacks wait until the whole chain is read, so any file can still supply a value. A
    // cache path shorter than two characters counts as not set.
    if (values.farmManagerScript.IsEmpty()) values.farmManagerScript.Set("Scripts:FarmOpenManager.lua");
    if (values.farmSubmitScript.IsEmpty()) values.farmSubmitScript.Set("Scripts:FarmSubmit.lua");
    if (values.cachePath.Length() < 2) values.cachePath.Set("AllData:Cache\\");
}

void ReadCacheConfig(AppConfigValues& values, int layer, const char* fileName, bool frameCacheExists) {
    ConfigText text(fileName, true);
    if (text.HasText()) ReadCacheKeys(values, layer, text, frameCacheExists);
}

// More than printing: this also reads the cache keys of every file into values. A null
// frameCacheBudget means that there is no frame cache, so MAXCACHEDTHUMBS is skipped and no cache
// size is logged.
void PrintSettings(AppConfigValues& values, const int64_t* frameCacheBudget) {
    DefineSettings();
    for (const ConfigChainFile& file : kConfigChain)
        ReadCacheConfig(values, file.layer, file.name, frameCacheBudget != nullptr);

    if (!values.cachePath.IsEmpty()) LogPrintf(0, " file cache location to '%s'\n", values.cachePath.Text());
    LogPrintf(0, " file write mode %d\n", g_FileWriteMode);
    // Zero means that no chunk size was configured, so there is nothing to report.
    if (g_FileWriteChunkSize != 0) LogPrintf(0, " file write using %d bytes chunks\n", g_FileWriteChunkSize);
    LogPrintf(0, values.preBufferingOn ? " pre buffering enabled\n" : " pre buffering disabled\n");
    LogPrintf(0, " buffered frames %d\n", values.bufferedFrames);
    LogPrintf(0, values.verticalSync ? " vsync on\n" : " vsync off\n");
    // The whole budget: a machine with more than 2 GB of cache gets its real figure.
    if (frameCacheBudget)
        LogPrintf(0, " setting memory cache size to %" PRId64 " bytes\n", *frameCacheBudget);
    LogPrintf(0, " max cached thumbs %d\n", values.maxCachedThumbs);
}
