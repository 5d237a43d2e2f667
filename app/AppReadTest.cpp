// The disk read tests of the command line ("/rtest=" reads, "/rdtest=" reads and decodes): every
// image file under a folder streams through the frame cache as fast as its threads allow, and
// the frames and megabytes per second reached go to the console. They run inside StartUI before
// any window exists; the user interface never opens. Main thread only; one test per process.
#include "app/App_Plx.h"
#include "RenderDevices/LowLevel2/DirScanner.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "graph/RenderLib.h"
#include "engine/MediaSource.h"
#include "engine/RenderSystem.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/ImageTypes.h"
#include "platform/Log.h"
#include "platform/StrBuf.h"
#include "platform/StringUtil.h"
#include "platform/Stopwatch.h"
#include "script/util/NativePath.h"

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

int32_t App_Plx::ReadTestWaitMs = 10000;
int32_t App_Plx::ReadTestMostPending = 0;

namespace {

// The files found, in the order of the folder walk, and the figures so far.
std::vector<std::string> s_Files;
int32_t s_Frames = 0;
double s_Megabytes = 0;

void CollectReadTestFile(const char* fullName, const char*, void*) {
    if (ImageTypeFromName(fullName) != 0) s_Files.emplace_back(fullName);
}

// Every folder the walk enters below the scanned one.
void PrintReadTestFolder(const char* folderName, const char* relativeName, void*) {
    if (relativeName && *relativeName) LogPrintf(0, " dir '%s'\n", folderName);
}

void PrintFigures(const Stopwatch& clock) {
    const double seconds = clock.Elapsed();
    LogPrintf(0, "%.2f FPS   ", s_Frames > 0 ? 1.0 / (seconds / s_Frames) : 0.0);
    LogPrintf(0, "MB/s %.2f\n", s_Megabytes > 0 ? 1.0 / (seconds / s_Megabytes) : 0.0);
}

// Polls the oldest request until it is done; a finished frame counts with its size in whole
// kilobytes. A frame that failed is let go without counting: polling it again would never end.
void FinishOldest(RenderSystem* system, std::deque<MediaSource*>& pending) {
    MediaSource* source = pending.front();
    for (;;) {
        const int state = source->Poll();
        if (state == kMediaReady) {
            ++s_Frames;
            const uint64_t kilobytes =
                source->Cache() ? source->Cache()->GetFileSize(source->serial) / 1024 : 0;
            s_Megabytes += double(kilobytes) * (1.0 / 1024.0);
            break;
        }
        if (state == kMediaFailed) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    system->ReleaseMediaSource(source);
    pending.pop_front();
}

void RunReadTestFiles(RenderSystem* system) {
    FileCache* cache = system->frameCache;
    const uint64_t cacheId = cache ? cache->NewCacheId(nullptr) : 1;
    Stopwatch clock;
    double printSeconds = 0;
    std::deque<MediaSource*> pending;
    for (const std::string& file : s_Files) {
        MediaSource* source =
            system->CreateMediaSource(0x10000001, int64_t(cacheId), 0x30000001, file.c_str(), 0);
        if (source) pending.push_back(source);
        if (int32_t(pending.size()) > App_Plx::ReadTestMostPending)
            App_Plx::ReadTestMostPending = int32_t(pending.size());
        // At most 50 requests wait while the next is made, so the loaders always have work.
        while (pending.size() > 50)
            FinishOldest(system, pending);
        const double lap = clock.Lap();
        if (printSeconds + lap <= 1.0) {
            printSeconds += lap;
        } else {
            printSeconds = 0;
            if (s_Frames > 0) {
                LogPrintf(0, "Average   ");
                PrintFigures(clock);
            }
        }
    }
    while (!pending.empty())
        FinishOldest(system, pending);
    LogPrintf(0, "\n---\n");
    LogPrintf(0, "Average ");
    PrintFigures(clock);
}

} // namespace

void App_Plx::ReadTest(char* folder) {
    RunReadTest(folder, 1);
}

void App_Plx::ReadDecodeTest(char* folder) {
    RunReadTest(folder, 2);
}

void App_Plx::RunReadTest(char* folder, int32_t mode) {
    RenderSystem* system = renderLibs.empty() ? nullptr : renderLibs[0]->GetRenderSystem();
    if (FileCache* cache = FrameCache()) cache->SetTestMode(mode);
    ToBackslashes(folder);
    RemoveBlanksAndQuotes(folder);
    LogPrintf(0, "Scanning folder '%s'\n", folder);
    StrBuf root;
    root.Set(folder);
    root.AddTrailingSeparator();
    DirScanner scanner(nullptr);
    scanner.SetCallbacks(&CollectReadTestFile, &PrintReadTestFolder, nullptr);
    scanner.Scan(root.Text(), true);
    LogPrintf(0, "Files found %d\n", int(s_Files.size()));
    if (s_Files.empty()) {
        LogPrintf(0, "No files to scan\n");
        if (!IsDirectory(folder))
            ReportError("the folder \"%s\" given for the read test is missing or cannot be read",
                        NativePath(folder).c_str());
    } else if (system) {
        RunReadTestFiles(system);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ReadTestWaitMs));
}
