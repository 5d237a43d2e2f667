#include "app/ProgramMain.h"

#include "RenderDevices/LowLevel2/LowLevel.h"
#include "app/App_Plx.h"
#include "graph/RenderLib.h"
#include "engine/Engine2D.h"
#include "media/cache/base/FileCache.h"
#include "platform/Log.h"
#include "platform/ProgramFolders.h"
#include "platform/QuitRequest.h"
#include "platform/Splash.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptConfig.h"
#include "script/core/ScriptLifecycle.h"
#include "script/core/ScriptVal.h"
#include "script/crash/ExceptionHandler.h"
#include "script/crash/SignalSafeText.h"
#include "settings/base/ConfigChain.h"
#include "settings/base/Profile.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

char VersionText[40];
char BuildDateText[40];
char VersionBuildText[40];

namespace {

constexpr const char* kProductName = "Pallex";
constexpr int kVersionMajor = 3;
constexpr int kVersionMinor = 2;

bool AllowRestricted(void*) {
    return false;
}
ScriptObject* HostObject(void*) {
    return ThePlx;
}
// The application's connection hooks do nothing.
void OnConnect(void*, RemoteApp*) {}
void OnDisconnect(void*, RemoteApp*) {}
void OnConnectFailed(void*, RemoteApp*) {}
bool FromLuaHook(lua_State*, int, ScriptVal&, void*) {
    return false;
}
bool ToLuaHook(RemoteApp*, lua_State*, ScriptVal&, void*) {
    return false;
}

ScriptConfig g_ProgramScriptConfig = {
    1,           3,          kProductName,  nullptr,          &AllowRestricted,
    &HostObject, &OnConnect, &OnDisconnect, &OnConnectFailed, &FromLuaHook,
    &ToLuaHook,
};

// ---- Crash report lines: static buffers, hand-made numbers, no allocation ----

char g_CrashLine[256];
char g_ProcText[8192];

size_t AppendText(size_t at, const char* text) {
    return SignalSafeText::Append(g_CrashLine, sizeof g_CrashLine, at, text);
}

size_t AppendUnsigned(size_t at, unsigned long long value) {
    return SignalSafeText::AppendDecimal(g_CrashLine, sizeof g_CrashLine, at, value);
}

void WriteLine(int file, size_t length) {
    size_t done = 0;
    while (done < length) {
        const ssize_t written = write(file, g_CrashLine + done, length - done);
        if (written <= 0) return;
        done += size_t(written);
    }
}

// Reads a whole /proc file into the static buffer; false when it cannot be read.
bool ReadProcIntoBuffer(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    size_t length = 0;
    while (length + 1 < sizeof g_ProcText) {
        const ssize_t got = read(fd, g_ProcText + length, sizeof g_ProcText - 1 - length);
        if (got <= 0) break;
        length += size_t(got);
    }
    close(fd);
    g_ProcText[length] = 0;
    return length > 0;
}

// The figure of "Key:" at a line start of the buffer, in bytes (the files give kB); 0 when absent.
unsigned long long ProcFigure(const char* key) {
    const size_t keyLength = strlen(key);
    for (const char* line = g_ProcText; *line;) {
        if (strncmp(line, key, keyLength) == 0) {
            const char* p = line + keyLength;
            while (*p == ' ' || *p == '\t')
                ++p;
            unsigned long long value = 0;
            while (*p >= '0' && *p <= '9')
                value = value * 10 + unsigned(*p++ - '0');
            return value * 1024;
        }
        const char* next = strchr(line, '\n');
        if (!next) break;
        line = next + 1;
    }
    return 0;
}

void WritePair(int file, const char* label, unsigned long long total, unsigned long long avail) {
    size_t at = AppendText(0, "\t");
    at = AppendText(at, label);
    at = AppendText(at, " Total: ");
    at = AppendUnsigned(at, total);
    at = AppendText(at, ", Avail: ");
    at = AppendUnsigned(at, avail);
    at = AppendText(at, "\r\n");
    WriteLine(file, at);
}

void WriteFigure(int file, const char* label, unsigned long long value) {
    size_t at = AppendText(0, "\t");
    at = AppendText(at, label);
    at = AppendText(at, ": ");
    at = AppendUnsigned(at, value);
    at = AppendText(at, "\r\n");
    WriteLine(file, at);
}

// The user part of a 47-bit address space.
constexpr unsigned long long kUserAddressSpace = 1ull << 47;

} // namespace

void FormatVersionBuildText(const char* dateText, char* out, size_t size) {
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char month[4] = {};
    int day = 0, year = 0;
    sscanf(dateText ? dateText : "", "%3s %d %d", month, &day, &year);
    const char* found = month[0] ? strstr(kMonths, month) : nullptr;
    const int monthNumber = found && (found - kMonths) % 3 == 0 ? int(found - kMonths) / 3 + 1 : 0;
    snprintf(out, size, "%4d%c%02d%c%02d", year, '.', monthNumber, '.', day);
}

void BuildVersionTexts(const char* dateText) {
    snprintf(VersionText, sizeof VersionText, "%s %d.%d", kProductName, kVersionMajor, kVersionMinor);
    snprintf(BuildDateText, sizeof BuildDateText, "%s", dateText);
    FormatVersionBuildText(dateText, VersionBuildText, sizeof VersionBuildText);
}

void WriteCrashInfo(int file, const CrashContext*) {
    size_t at = AppendText(0, kProductName);
    at = AppendText(at, " ");
    at = AppendUnsigned(at, kVersionMajor);
    at = AppendText(at, ".");
    at = AppendUnsigned(at, kVersionMinor);
    at = AppendText(at, " build ");
    at = AppendText(at, BuildDateText[0] ? BuildDateText : __DATE__);
    at = AppendText(at, "\r\n");
    WriteLine(file, at);

    unsigned long long memTotal = 0, memAvailable = 0, commitLimit = 0, committed = 0;
    if (ReadProcIntoBuffer("/proc/meminfo")) {
        memTotal = ProcFigure("MemTotal:");
        memAvailable = ProcFigure("MemAvailable:");
        commitLimit = ProcFigure("CommitLimit:");
        committed = ProcFigure("Committed_AS:");
    }
    unsigned long long vmSize = 0, vmHwm = 0, vmRss = 0, vmData = 0, vmPeak = 0;
    if (ReadProcIntoBuffer("/proc/self/status")) {
        vmSize = ProcFigure("VmSize:");
        vmHwm = ProcFigure("VmHWM:");
        vmRss = ProcFigure("VmRSS:");
        vmData = ProcFigure("VmData:");
        vmPeak = ProcFigure("VmPeak:");
    }
    WritePair(file, "Physical", memTotal, memAvailable);
    WritePair(file, "Page File", commitLimit, commitLimit > committed ? commitLimit - committed : 0);
    WritePair(file, "Virtual", kUserAddressSpace,
              kUserAddressSpace > vmSize ? kUserAddressSpace - vmSize : 0);

    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    WriteFigure(file, "PageFaultCount", (unsigned long long)(usage.ru_minflt + usage.ru_majflt));
    WriteFigure(file, "PeakWorkingSetSize", vmHwm);
    WriteFigure(file, "WorkingSetSize", vmRss);
    WriteFigure(file, "QuotaPeakPagedPoolUsage", 0);
    WriteFigure(file, "QuotaPagedPoolUsage", 0);
    WriteFigure(file, "QuotaPeakNonPagedPoolUsage", 0);
    WriteFigure(file, "QuotaNonPagedPoolUsage", 0);
    WriteFigure(file, "PagefileUsage", vmData);
    WriteFigure(file, "PeakPagefileUsage", vmPeak);
}

App_Plx* StartApplication(FileCache* (*cacheFactory)(int loaderThreads, int threadCount)) {
    KsExceptionHandler::Init(&WriteCrashInfo, nullptr, kProductName, false);
    InitScripting(g_ProgramScriptConfig);
    // The runtime library's invalid-parameter handler has no counterpart here: C library calls
    // report their errors through their results.
    SetupProfile();
    ReadConfigChain();

    App_Plx* application = new App_Plx;
    ThePlx = application;
    StartScripting(nullptr, ScriptVal());
    BuildVersionTexts(__DATE__);
    ShowSplash("system/images/plx_suite.bmp");

    SetFileCacheFactory(cacheFactory ? cacheFactory : &MakeFileCache);
    RenderLib* library = application->AddRenderLib(3);
    if (RenderDevice* device = library->GetRenderDevice()) application->OpenRenderEngine(true, device);
    if (application->engines.empty()) {
        // The engine that did not open is in no list: it goes here.
        if (application->currentEngine == CurrentEngine) CurrentEngine = nullptr;
        delete application->currentEngine;
        application->currentEngine = nullptr;
        // Nothing may stay on screen while the program fails.
        HideSplash();
        LogPrintf(2, "FAILED: OpenGL compatible hardware or display drivers not installed\n");
    } else {
        application->currentEngine = application->engines[0];
    }
    return application;
}

void EndApplication(App_Plx* application) {
    StopScripting();
    // Peers may still let go of the application after the stop (an event script's state released
    // late in the shutdown): take it out of the connections' tables, so that such a release finds
    // no object instead of the one deleted below.
    RemoteApp::ClearObjectReferences(application);
    // Render libraries that the shutdown did not release close after the engines that draw
    // on their devices, which the application's deletion removes.
    std::vector<RenderLib*> libraries;
    libraries.swap(application->renderLibs);
    delete application;
    for (RenderLib* remaining : libraries)
        delete remaining;
    HideSplash();
    CloseConsole();
    CleanupScripting();
    KsExceptionHandler::CleanUp();
}

void RunApplication() {
    App_Plx* application = StartApplication();
    if (!application->currentEngine) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10000));
    } else {
        application->OpenUI();
        application->MainLoop();
        application->Shutdown();
    }
    EndApplication(application);
}

int ProgramMain(int argc, const char* const* argv) {
    // Before any thread starts: a logout's SIGTERM saves the user's work instead of losing it.
    InstallQuitSignals();
    InitLowLevel();
    // Critical-error message boxes have no counterpart here.
    InitProgramFolders(argc, argv);
    RunApplication();
    ShutdownLowLevel();
    return 0;
}
