// The project watcher: the watch list, the polling thread and the main loop's merge.
#include "project/document/ProjectWatcher.h"
#include "script/core/AsciiCase.h"

#include "RenderDevices/LowLevel2/DirScanner.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "app/App_Plx.h"
#include "media/items/ThumbItem.h"
#include "media/movies/MovieFlags.h"
#include "platform/StringUtil.h"
#include "platform/Stopwatch.h"
#include "platform/SyncEvent.h"
#include "platform/Thread.h"
#include "project/GraphServices.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectChat.h"
#include "script/util/NativePath.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_set>

LockedCount WatchVisibleCount;

namespace {

constexpr double kWatcherShortPass = 2.0; // seconds between passes over the chats on screen
constexpr double kWatcherFullPass = 8.0;  // seconds between passes over every chat
constexpr double kWatcherSignalled = 9.0; // both timers after a wake signal: a full pass
constexpr int32_t kWatcherWaitMs = 100;
constexpr int kWatcherWaitsBetweenPasses = 10;
// Longer numbers in an image name are not frame numbers.
constexpr size_t kWatcherNumberBuffer = 20;

// The lists, shared by the main thread and the watcher thread, which keeps them alive until its
// procedure returns (a thread that outlives its stop time-out still has them).
struct WatcherState {
    // Shared with the thread while it works on an entry outside the lock: an entry taken off these
    // lists lives until the thread lets go of it.
    std::vector<std::shared_ptr<WatchEntry>> watch; // front: the chats on screen
    std::vector<std::shared_ptr<WatchEntry>> retired;
    // The thread's own.
    Stopwatch lap;
    double shortTimer = kWatcherShortPass;
    double fullTimer = kWatcherFullPass;
    std::atomic<int32_t> lastScan{0};
    // Set when the watcher stops: a thread still finishing a slow pass wakes nobody any more (the
    // application's wake event may be gone).
    std::atomic<bool> stopping{false};
};

std::shared_ptr<WatcherState> g_WatcherState; // null until the first start
Thread* g_WatcherThread = nullptr;
bool g_WatcherManual = false;
PlxProject* g_WatchedProject = nullptr;
// The merge clock and the seconds not merged yet.
Stopwatch& WatcherMergeClock() {
    static Stopwatch clock;
    return clock;
}
float g_WatcherUnmerged = 0.0f;
std::atomic<void (*)(const char*)> g_WatcherStatHook{nullptr};
int32_t g_WatcherStopTimeoutMs = Thread::kDefaultStopTimeoutMs;
std::atomic<int64_t> g_WatchEntriesAlive{0};
std::atomic<double (*)()> g_WatcherThreadLap{nullptr};
std::atomic<double (*)()> g_WatcherMergeLap{nullptr};

// The merge clock starts with the program.
[[maybe_unused]] const bool g_WatcherMergeClockStarted = (WatcherMergeClock(), true);

// Moves the first entry named exactly name to the front, keeping the order of the others.
void WatcherMoveToFront(std::vector<std::shared_ptr<WatchEntry>>& list, const char* name) {
    if (list.size() < 2 || !name) return;
    auto found =
        std::find_if(list.begin(), list.end(), [name](const auto& entry) { return entry->name == name; });
    if (found == list.end()) return;
    std::rotate(list.begin(), found, found + 1);
}

// Step a: the chat file, read again when it was never read or is not the file read last time.
bool WatcherReadChat(WatchEntry& entry) {
    if (auto hook = g_WatcherStatHook.load()) hook(entry.chatPath.c_str());
    std::string native;
    struct stat status {};
    if (entry.chatPath.empty() || !ResolveExistingPath(entry.chatPath.c_str(), native) ||
        stat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // Too large for a chat: as if missing.
    if (status.st_size > kMaxChatFileBytes) return false;
    const bool same =
        entry.hasIdentity && entry.device == uint64_t(status.st_dev) &&
        entry.inode == uint64_t(status.st_ino) && entry.modifiedSeconds == int64_t(status.st_mtim.tv_sec) &&
        entry.modifiedNanoseconds == int64_t(status.st_mtim.tv_nsec) && entry.size == int64_t(status.st_size);
    if (entry.hasText && same) return false;
    char* data = nullptr;
    const int64_t size = ReadBinaryFile(native.c_str(), &data, 0);
    bool read = false;
    {
        std::scoped_lock guard(WatchListLock());
        // Taken before the read: a file replaced meanwhile differs at the next pass.
        entry.hasIdentity = true;
        entry.device = uint64_t(status.st_dev);
        entry.inode = uint64_t(status.st_ino);
        entry.modifiedSeconds = int64_t(status.st_mtim.tv_sec);
        entry.modifiedNanoseconds = int64_t(status.st_mtim.tv_nsec);
        entry.size = int64_t(status.st_size);
        entry.fileTime = ChatUtcTime(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
        if (data && size > 0 && size <= kMaxChatFileBytes) {
            entry.text.assign(data, size_t(size));
            entry.textSize = size;
            entry.hasText = true;
            entry.readSerial = NextSerial() + 1;
            read = true;
        } else {
            // Open by a writer, or empty: read again at the next pass.
            entry.text.clear();
            entry.textSize = 0;
            entry.hasText = false;
        }
    }
    free(data);
    return read;
}

// Step b: the frames of the annotation images in the entry's folder, in listing order.
void WatcherListFrames(WatchEntry& entry) {
    if (entry.annotationPrefix.empty()) return;
    std::vector<std::string> files;
    char* folder = GetFolder(entry.annotationPrefix.c_str(), false);
    if (folder) {
        DirScanner scanner(&files);
        scanner.SetCallbacks(&CollectTifFile, nullptr, nullptr);
        scanner.ScanFolder(folder, folder, false);
        free(folder);
    }
    std::vector<int32_t> frames;
    for (const std::string& file : files) {
        int32_t frame = 0;
        if (AnnotationFileFrame(file.c_str(), &frame)) frames.push_back(frame);
    }
    std::scoped_lock guard(WatchListLock());
    if (frames != entry.frames) {
        entry.frames = std::move(frames);
        // From the process-wide serial, so that an entry made again for a chat (a track shown
        // anew) still counts above what the chat merged from the entry before it.
        entry.changeCounter = std::max(entry.changeCounter + 1, NextSerial() + 2);
    }
}

// Steps 3 to 8 of a pass.
void WatcherPass(WatcherState& state, bool signalled) {
    if (signalled) state.shortTimer = state.fullTimer = kWatcherSignalled;
    double (*clock)() = g_WatcherThreadLap.load();
    const double seconds = clock ? clock() : state.lap.Lap();
    state.shortTimer += seconds;
    state.fullTimer += seconds;
    int64_t count;
    {
        std::scoped_lock guard(WatchListLock());
        count = int64_t(state.watch.size());
    }
    if (state.fullTimer >= kWatcherFullPass) {
        state.fullTimer = 0.0;
    } else if (state.shortTimer >= kWatcherShortPass) {
        count = int32_t(WatchVisibleCount.Get() & 0xFFFFFFFF);
        state.shortTimer = 0.0;
    }
    if (WatcherPaused.Get()) return;
    state.lastScan = int32_t(std::max<int64_t>(0, std::min<int64_t>(count, INT32_MAX)));
    bool readText = false;
    for (int64_t i = 0; i < count; ++i) {
        std::shared_ptr<WatchEntry> entry;
        {
            std::scoped_lock guard(WatchListLock());
            if (i >= int64_t(state.watch.size())) break;
            entry = state.watch[size_t(i)];
        }
        if (WatcherReadChat(*entry)) readText = true;
        WatcherListFrames(*entry);
    }
    {
        std::scoped_lock guard(WatchListLock());
        state.retired.clear();
    }
    if (readText && !state.stopping && App_Plx::WakeEvent) App_Plx::WakeEvent->Set();
}

} // namespace

CritSec& WatchListLock() {
    // Never destroyed: chat lookups may come until the very end.
    static CritSec* lock = new CritSec;
    return *lock;
}

void CollectTifFile(const char* fullName, const char*, void* list) {
    if (fullName && EndsWithNoCase(fullName, ".tif"))
        static_cast<std::vector<std::string>*>(list)->push_back(fullName);
}

bool AnnotationFileFrame(const char* fileName, int32_t* frame) {
    if (!fileName) return false;
    const char* name = FindFileName(fileName);
    if (!name || !FindNoCase(name, "anno_")) return false;
    const char* underscore = std::strchr(name, '_');
    const char* suffix = std::strstr(name, ".tif");
    if (!underscore || !suffix || suffix < underscore) return false;
    const size_t length = size_t(suffix - underscore - 1);
    if (length >= kWatcherNumberBuffer) return false;
    char digits[kWatcherNumberBuffer] = {};
    std::memcpy(digits, underscore + 1, length);
    // As atoi reads: blanks, a sign, digits up to the first other character; 0 without digits.
    errno = 0;
    const long long value = std::strtoll(digits, nullptr, 10);
    if (frame) *frame = int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
    return true;
}

uint32_t ProjectWatcherThread(Thread* self, void* data) {
    auto* handed = static_cast<std::shared_ptr<WatcherState>*>(data);
    std::shared_ptr<WatcherState> state = std::move(*handed);
    delete handed;
    while (!self->ShouldQuit()) {
        const bool signalled = self->WaitWake(kWatcherWaitMs);
        if (self->ShouldQuit()) break;
        WatcherPass(*state, signalled);
        for (int wait = 0; wait < kWatcherWaitsBetweenPasses && !self->ShouldQuit(); ++wait)
            self->WaitWake(kWatcherWaitMs);
    }
    return 0;
}

void ProjectWatcherStart(App_Plx*, PlxProject* project) {
    g_WatchedProject = project;
    if (g_WatcherState) return;
    g_WatcherState = std::make_shared<WatcherState>();
    if (!g_WatcherManual) {
        g_WatcherThread = new Thread(&ProjectWatcherThread, new std::shared_ptr<WatcherState>(g_WatcherState),
                                     false, "project watch");
        g_WatcherThread->SetStopTimeout(g_WatcherStopTimeoutMs);
    }
}

void ProjectWatcherStop() {
    if (!g_WatcherState) return;
    g_WatcherState->stopping = true;
    if (g_WatcherThread) {
        // A thread still reading a slow folder after the time-out keeps its own share of the lists
        // and of the entry it works on.
        g_WatcherThread->Stop();
        delete g_WatcherThread;
        g_WatcherThread = nullptr;
    }
    {
        std::scoped_lock guard(WatchListLock());
        while (!g_WatcherState->watch.empty())
            g_WatcherState->watch.pop_back();
        while (!g_WatcherState->retired.empty())
            g_WatcherState->retired.pop_back();
    }
    g_WatcherState.reset();
    g_WatchedProject = nullptr;
}

namespace {

// Whether the watch list can take entries: a watcher runs and the active project has a file.
PlxProject* WatcherProject(App_Plx* application) {
    if (!g_WatcherState || !application || !application->activeProject ||
        application->activeProject->Path.IsEmpty())
        return nullptr;
    return application->activeProject;
}

// A new entry for the chat of that name in the project.
std::shared_ptr<WatchEntry> WatcherNewEntry(PlxProject* project, const char* name) {
    auto entry = std::make_shared<WatchEntry>();
    entry->name = name;
    project->ChatFilePath(entry->chatPath, name);
    if (!project->AnnotationFolder.IsEmpty() && IsSafeChatName(name)) {
        const char* folder = project->AnnotationFolder.GetMapped();
        if (folder && *folder) entry->annotationPrefix = std::string(folder) + name + "\\anno_";
    }
    return entry;
}

// The name as the watch list compares names: A-Z folded.
std::string WatcherFoldedName(const char* name) {
    std::string folded(name);
    for (char& c : folded)
        c = AsciiFold(c);
    return folded;
}

} // namespace

void App_Plx::WatchChat(const char* name) {
    PlxProject* project = WatcherProject(this);
    if (!project) return;
    const char* wanted = name ? name : "";
    {
        std::scoped_lock guard(WatchListLock());
        for (const auto& entry : g_WatcherState->watch)
            if (AsciiEqual(entry->name, wanted)) return;
    }
    auto entry = WatcherNewEntry(project, wanted);
    std::scoped_lock guard(WatchListLock());
    g_WatcherState->watch.push_back(std::move(entry));
}

void PlxProject::WatchSubChats(_TrackM* track) {
    App_Plx* application = App ? App : ThePlx;
    ProjectWatcherClear(application);
    if (!application) return;
    PlxProject* project = WatcherProject(application);
    if (track && project) {
        // The list was just emptied: the names of this pass are its only ones, and a set of them
        // finds a repeated name without going through the list for every version.
        std::unordered_set<std::string> seen;
        std::vector<std::shared_ptr<WatchEntry>> entries;
        GraphServices& graph = Graph();
        int32_t cursor = 0;
        while (_ClipM* clip = graph.TrackNextClip(track, &cursor)) {
            const int32_t count = graph.ClipVersionCount(clip);
            for (int32_t index = 0; index < count; ++index) {
                _ClipV* version = graph.ClipVersion(clip, index);
                Thumb_Item* item = version ? graph.SourceItemOf(version) : nullptr;
                if (!dynamic_cast<Thumb_Render*>(item) || !item->Name()) continue;
                if (seen.insert(WatcherFoldedName(item->Name())).second)
                    entries.push_back(WatcherNewEntry(project, item->Name()));
            }
        }
        std::scoped_lock guard(WatchListLock());
        for (auto& entry : entries)
            g_WatcherState->watch.push_back(std::move(entry));
    }
    application->WatchChat(kGlobalChatName);
}

void ProjectWatcherClear(App_Plx*) {
    if (!g_WatcherState) return;
    std::scoped_lock guard(WatchListLock());
    for (auto& entry : g_WatcherState->watch)
        g_WatcherState->retired.push_back(std::move(entry));
    g_WatcherState->watch.clear();
}

void ProjectWatcherBeginFrame() {
    if (!g_WatcherState) return;
    WatchVisibleCount.Set(0);
    WatchVisibleCount.Set(1);
    std::scoped_lock guard(WatchListLock());
    WatcherMoveToFront(g_WatcherState->watch, kGlobalChatName);
}

void ProjectWatcherPromote(App_Plx*, const char* name) {
    if (!g_WatcherState) return;
    WatchVisibleCount.Add(1);
    std::scoped_lock guard(WatchListLock());
    WatcherMoveToFront(g_WatcherState->watch, name);
}

void ProjectWatcherMerge() {
    ApplyChatWriteResults();
    PlxProject* project = g_WatchedProject;
    if (!project || !g_WatcherState || WatcherPaused.Get()) return;
    double (*clock)() = g_WatcherMergeLap.load();
    g_WatcherUnmerged += float(clock ? clock() : WatcherMergeClock().Lap());
    if (g_WatcherUnmerged < 1.0f) return;
    g_WatcherUnmerged = 0.0f;
    bool merged = false;
    {
        std::scoped_lock guard(WatchListLock());
        for (const auto& entry : g_WatcherState->watch) {
            ProjectChat* chat = project->GetChat(entry->name.c_str());
            if (!chat) continue;
            // The serial of the read, not the file's time: two writes in one second differ.
            if (entry->hasText && entry->textSize > 0 && entry->readSerial > chat->seenReadSerial) {
                chat->Parse(entry->text.data(), entry->textSize);
                chat->mergedFileTime = entry->fileTime;
                chat->seenReadSerial = entry->readSerial;
                merged = true;
            }
            if (chat->seenChangeCount < entry->changeCounter) {
                chat->ClearAnnotations();
                chat->seenChangeCount = entry->changeCounter;
                for (int32_t frame : entry->frames)
                    chat->AddAnnotation(frame);
            }
        }
    }
    if (merged && App_Plx::WakeEvent) App_Plx::WakeEvent->Set();
}

void ProjectWatcherForget(PlxProject* project) {
    if (project && g_WatchedProject == project) g_WatchedProject = nullptr;
}

// ---- For tests ----

WatchEntryLife::WatchEntryLife() {
    ++g_WatchEntriesAlive;
}

WatchEntryLife::WatchEntryLife(const WatchEntryLife&) {
    ++g_WatchEntriesAlive;
}

WatchEntryLife::~WatchEntryLife() {
    --g_WatchEntriesAlive;
}

void SetProjectWatcherStatHook(void (*hook)(const char* path)) {
    g_WatcherStatHook.store(hook);
}

void SetProjectWatcherStopTimeout(int32_t milliseconds) {
    g_WatcherStopTimeoutMs = milliseconds;
}

int64_t ProjectWatcherLiveEntries() {
    return g_WatchEntriesAlive.load();
}

void SetProjectWatcherClocks(double (*threadLap)(), double (*mergeLap)()) {
    g_WatcherThreadLap.store(threadLap);
    g_WatcherMergeLap.store(mergeLap);
    g_WatcherUnmerged = 0.0f;
}

void SetProjectWatcherManual(bool manual) {
    g_WatcherManual = manual;
}

void ProjectWatcherRunPass(bool signalled) {
    if (g_WatcherState && !g_WatcherThread) WatcherPass(*g_WatcherState, signalled);
}

std::vector<std::string> ProjectWatcherNames() {
    std::vector<std::string> names;
    if (!g_WatcherState) return names;
    std::scoped_lock guard(WatchListLock());
    for (const auto& entry : g_WatcherState->watch)
        names.push_back(entry->name);
    return names;
}

size_t ProjectWatcherRetiredCount() {
    if (!g_WatcherState) return 0;
    std::scoped_lock guard(WatchListLock());
    return g_WatcherState->retired.size();
}

bool ProjectWatcherEntry(const char* name, WatchEntry& copy) {
    if (!g_WatcherState || !name) return false;
    std::scoped_lock guard(WatchListLock());
    for (const auto& entry : g_WatcherState->watch) {
        if (entry->name != name) continue;
        copy = *entry;
        return true;
    }
    return false;
}

int32_t ProjectWatcherLastScanCount() {
    return g_WatcherState ? g_WatcherState->lastScan.load() : 0;
}

PlxProject* ProjectWatcherWatchedProject() {
    return g_WatchedProject;
}
