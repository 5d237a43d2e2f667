/*
 * Finds the farm file, reads the manager's host and port from it and keeps them, with the farm
 * folder, in globals behind one mutex. ReadFarmConfig works on a copy of the folder and does its
 * file work unlocked; ReadServerAddress locks only to store its results. The getters return
 * copies, so a caller's text stays valid after later changes. A folder given to SetFarmFolder
 * affects the search only if it is set before ReadFarmConfig runs.
 */
#include "settings/base/FarmConfig.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "platform/Cursor.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "settings/base/ConfigText.h"

#include <cstring>
#include <mutex>

namespace {

constexpr size_t kMaxHostLength = 49;

std::mutex g_FarmLock;
std::string g_FarmHost;
int32_t g_FarmPort = kDefaultFarmServerPort;
std::string g_FarmFolder = "farm\\";

// The farm file's name: the ".cfg" file of the program folder, else of the farm folder, else the
// same for ".txt". A farm folder of one character is no folder to look in.
std::string ChooseFarmFile(const std::string& farmFolder) {
    std::string name;
    // Both places are tried for one name before the next name, so a ".cfg" in the farm folder
    // beats a ".txt" in the program folder. With no file at all the last name tried is returned,
    // and ReadFarmConfig tests it again to report it.
    for (const char* file : {"farm_config.cfg", "farm_config.txt"}) {
        name = file;
        if (PathExists(name.c_str())) return name;
        if (farmFolder.size() > 1) name = farmFolder + file;
        if (PathExists(name.c_str())) return name;
    }
    return name;
}

void ReadServerAddress(const char* text) {
    const char* key = strstr(text, "SERVERIP=");
    if (!key) return;
    const char* host = key + strlen("SERVERIP=");
    const char* colon = strchr(host, ':');
    if (!colon) return;
    const size_t hostLength = size_t(colon - host);
    const char* port = colon + 1;
    // The port ends at a line break, a blank or the end of the text: "23400 x" gives "23400".
    const std::string portText(port, strcspn(port, "\n "));
    std::scoped_lock lock(g_FarmLock);
    g_FarmHost = hostLength > kMaxHostLength ? std::string() : std::string(host, hostLength);
    g_FarmPort = ReadIntValue(portText.c_str());
}

} // namespace

void ReadFarmConfig() {
    SetCursorShape(0, true);
    const std::string name = ChooseFarmFile(GetFarmFolder());
    if (!PathExists(name.c_str())) {
        LogPrintf(1, "WARNING: config '%s' not found\n", name.c_str());
    } else {
        if (FindNoCase(name.c_str(), ".txt"))
            LogPrintf(1, "WARNING: farm_config.txt obsolete, please use farm_config.cfg\n");
        ConfigText text(name.c_str(), false);
        if (text.HasText()) ReadServerAddress(text.Text());
    }
    SetCursorShape(1, true);
}

std::string GetFarmServerHost() {
    std::scoped_lock lock(g_FarmLock);
    return g_FarmHost;
}

int32_t GetFarmServerPort() {
    std::scoped_lock lock(g_FarmLock);
    return g_FarmPort;
}

std::string GetFarmFolder() {
    std::scoped_lock lock(g_FarmLock);
    return g_FarmFolder;
}

void SetFarmFolder(const char* folder) {
    std::scoped_lock lock(g_FarmLock);
    g_FarmFolder = folder ? folder : "";
    // The test for empty text comes first because back() needs at least one character.
    if (!g_FarmFolder.empty() && g_FarmFolder.back() != '\\' && g_FarmFolder.back() != '/')
        g_FarmFolder += '\\';
}

void ResetFarmConfig() {
    std::scoped_lock lock(g_FarmLock);
    g_FarmHost.clear();
    g_FarmPort = kDefaultFarmServerPort;
    g_FarmFolder = "farm\\";
}
