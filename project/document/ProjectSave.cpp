// Saving projects: the main thread makes the document and queues jobs; one thread for the whole
// process writes and copies in queue order, so the user interface never waits for the disk.
//
// A write goes through WriteWholeFile, which replaces the project file atomically: the old file
// stays whole when a write fails. Each write's result comes back to the main thread: success
// clears NeedsSaving when the project has not changed since its document was made; failure keeps
// the flag and shows the error. A waiting write to a file takes the newer document of a later
// save of that file, so the file never ends with an older document after a newer one.
#include "project/document/PlxProject.h"

#include "RenderDevices/LowLevel2/DirScanner.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "app/App_Plx.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "platform/Thread.h"
#include "project/ProjectServices.h"
#include "project/document/ProjectDocument.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The result of one save's write, for the main thread.
struct SaveOutcome {
    PlxProject* project; // looked up among the open projects before use
    uint64_t serial;     // the project's edit serial when its document was made
    std::string destination;
    bool ok = false;
    int error = 0;
};

// One queued job. Kinds, tested in this order: copyFolder set, a folder copy; source not empty, a
// file copy; data not empty, a write; otherwise nothing.
struct SaveJob {
    std::string source;
    std::string data;
    std::string destination;
    uint8_t copyFolder = 0;
    uint8_t withAnnotations = 0; // a folder copy of a save under a new name: kCarriedDataFolders too
    // Other work that must keep its place among the writes (a chat file's update); run first.
    std::function<void()> task;
    // A write: the saves whose document it carries (a later save's document replaces the data of
    // a write that has not started yet).
    std::vector<std::shared_ptr<SaveOutcome>> outcomes;
    // A history copy: the write whose file it backs up; skipped when that write failed.
    std::shared_ptr<SaveOutcome> after;
    std::shared_ptr<std::atomic<int>> afterState; // 0 waiting, 1 written, 2 failed
};

// The queue and its lock, shared by the main thread and the save thread; the thread keeps it
// alive until its procedure returns.
struct SaveState {
    std::mutex lock;
    std::deque<std::unique_ptr<SaveJob>> queue;
    std::string running; // destination of the job being carried out
    std::atomic<uint64_t> finished{0};
};

std::shared_ptr<SaveState> g_SaveState;
Thread* g_SaveThread = nullptr;
ProjectFileWriter g_SaveWriter = nullptr;
int32_t g_SaveWaitLimitMs = 30000;

// Results not yet applied on the main thread. A save thread left running at shutdown may still
// add one while the process exits: the store is never destroyed.
struct SaveResults {
    std::mutex lock;
    std::vector<std::shared_ptr<SaveOutcome>> waiting;
};
SaveResults& PendingSaveResults() {
    static SaveResults* results = new SaveResults;
    return *results;
}

bool SaveStartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        unsigned char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = a - 'A' + 'a';
        if (b >= 'A' && b <= 'Z') b = b - 'A' + 'a';
        if (a != b) return false;
    }
    return true;
}

// A save that wrote nothing: the project stays marked and the user is told why.
void ShowSaveFailure(PlxProject* project, const std::string& destination, int error) {
    project->NeedsSaving = 1;
    if (project->App) project->App->ShowProjectTitle(project);
    ShowProjectSaveError(project, destination, std::strerror(error), error);
}

// Applies the results of finished writes: on the main thread only.
void ApplySaveResults(void* = nullptr) {
    std::vector<std::shared_ptr<SaveOutcome>> results;
    {
        SaveResults& pending = PendingSaveResults();
        std::scoped_lock guard(pending.lock);
        results.swap(pending.waiting);
    }
    if (results.empty()) return;
    const std::vector<PlxProject*> open = Projects().OpenProjects();
    for (const auto& result : results) {
        PlxProject* project = result->project;
        // A project closed meanwhile is gone: nothing to mark.
        if (std::find(open.begin(), open.end(), project) == open.end()) continue;
        if (result->ok) {
            if (project->EditSerial() == result->serial) project->SetNeedsSaving(false);
            if (project->App) project->App->ShowProjectTitle(project);
        } else {
            ShowSaveFailure(project, result->destination, result->error);
        }
    }
}

void PostSaveResult(const std::shared_ptr<SaveOutcome>& outcome) {
    {
        SaveResults& pending = PendingSaveResults();
        std::scoped_lock guard(pending.lock);
        pending.waiting.push_back(outcome);
    }
    // Without a main window the result waits for the next save or WaitForSaves.
    App_Plx::PostToMainWindow(&ApplySaveResults, nullptr, false);
}

bool SaveWriteOnce(const std::string& path, const std::string& data) {
    if (g_SaveWriter) return g_SaveWriter(path.c_str(), data.data(), int64_t(data.size()));
    CreateFolders(path.c_str(), false);
    return WriteWholeFile(path.c_str(), data.data(), int64_t(data.size()), false);
}

void SaveCollectFile(const char* fullName, const char*, void* list) {
    static_cast<std::vector<std::string>*>(list)->push_back(fullName);
}

// The folders of a data folder that a save under a new name carries into the new one: what the
// program writes there and cannot make again. The card pictures ("thumbcache") are made again,
// the backups ("history") belong to the old file, and render outputs ("render") stay where the
// queues wrote them. A history backup carries the chats only.
constexpr const char* kCarriedDataFolders[] = {"annotation\\", "metadata\\"};

void SaveCopyFolder(const SaveJob& job) {
    std::vector<std::string> files;
    DirScanner scanner(&files);
    scanner.SetCallbacks(&SaveCollectFile, nullptr, nullptr);
    scanner.Scan((job.source + "chat\\").c_str(), true);
    if (job.withAnnotations)
        for (const char* folder : kCarriedDataFolders)
            scanner.Scan((job.source + folder).c_str(), true);
    StrBuf expanded;
    ExpandPathMaps(expanded, job.source.c_str());
    const std::string prefix = expanded.Text() ? expanded.Text() : "";
    for (const std::string& file : files) {
        if (!SaveStartsWithNoCase(file, prefix)) continue;
        // Lock files belong to the processes that hold them.
        if (EndsWithNoCase(file.c_str(), ".lock")) continue;
        const std::string target = job.destination + file.substr(prefix.size());
        CreateFolders(target.c_str(), false);
        if (!FileCopy(file.c_str(), target.c_str(), false)) std::printf("Copy error %d\n", errno);
    }
}

// Set by a task of the running job that got nothing done (SaveTaskMadeNoProgress).
thread_local bool g_SaveTaskIdle = false;

void SaveRunJob(SaveJob& job) {
    if (job.task) {
        job.task();
    } else if (job.copyFolder) {
        SaveCopyFolder(job);
    } else if (!job.source.empty()) {
        if (job.afterState && job.afterState->load() != 1) {
            // The write before it failed: the file holds the old document, not this save's.
            LogPrintf(1, "WARNING: no backup of '%s': the project file was not written\n",
                      job.source.c_str());
            return;
        }
        CreateFolders(job.destination.c_str(), false);
        if (!FileCopy(job.source.c_str(), job.destination.c_str(), false))
            std::printf("Copy error %d '%s' to '%s'\n", errno, job.source.c_str(), job.destination.c_str());
    } else if (!job.data.empty()) {
        std::printf("Saving file: '%s'\n", job.destination.c_str());
        bool ok = SaveWriteOnce(job.destination, job.data);
        int error = ok ? 0 : errno;
        // A link at the project file's name is refused for good: waiting changes nothing.
        for (int retry = 0; !ok && error != ELOOP && retry < 50; ++retry) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::printf(".");
            std::fflush(stdout);
            ok = SaveWriteOnce(job.destination, job.data);
            error = ok ? 0 : errno;
        }
        if (!ok) LogPrintf(2, "ERROR: Couldn't save project file\n");
        for (const auto& outcome : job.outcomes) {
            outcome->ok = ok;
            outcome->error = error;
            PostSaveResult(outcome);
        }
        if (job.afterState) job.afterState->store(ok ? 1 : 2);
    }
}

uint32_t ProjectSaveThread(Thread* self, void* data) {
    auto* handed = static_cast<std::shared_ptr<SaveState>*>(data);
    std::shared_ptr<SaveState> state = std::move(*handed);
    delete handed;
    for (;;) {
        for (;;) {
            std::unique_ptr<SaveJob> job;
            {
                std::scoped_lock guard(state->lock);
                if (state->queue.empty()) break;
                job = std::move(state->queue.front());
                state->queue.pop_front();
                state->running = job->destination;
            }
            g_SaveTaskIdle = false;
            SaveRunJob(*job);
            {
                std::scoped_lock guard(state->lock);
                state->running.clear();
            }
            if (!g_SaveTaskIdle) ++state->finished;
        }
        if (self->ShouldQuit()) {
            std::scoped_lock guard(state->lock);
            if (state->queue.empty()) return 0;
            continue;
        }
        self->WaitWake(-1);
    }
}

void StartSaveThread() {
    if (g_SaveThread) return;
    g_SaveState = std::make_shared<SaveState>();
    g_SaveThread =
        new Thread(&ProjectSaveThread, new std::shared_ptr<SaveState>(g_SaveState), false, "project save");
}

// Queues the job at the end. For a write, answers the state that a backup of its file follows
// (the state of the waiting write that took its document, when one did).
std::shared_ptr<std::atomic<int>> QueueSaveJob(std::unique_ptr<SaveJob> job) {
    StartSaveThread();
    std::shared_ptr<std::atomic<int>> state =
        job->copyFolder || !job->source.empty() ? nullptr : job->afterState;
    {
        std::scoped_lock guard(g_SaveState->lock);
        if (!job->data.empty()) {
            // A write of the same file that has not started takes the newer document.
            for (auto& waiting : g_SaveState->queue) {
                if (waiting->copyFolder || !waiting->source.empty() || waiting->data.empty()) continue;
                if (waiting->destination != job->destination) continue;
                waiting->data = std::move(job->data);
                for (auto& outcome : job->outcomes)
                    waiting->outcomes.push_back(std::move(outcome));
                state = waiting->afterState;
                job.reset();
                break;
            }
        }
        if (job) g_SaveState->queue.push_back(std::move(job));
    }
    g_SaveThread->Wake();
    return state;
}

} // namespace

void ShowProjectSaveError(PlxProject* project, const std::string& destination, const std::string& reason,
                          int error) {
    if (!project || !project->App) return;
    const std::string text = "Couldn't save project file '" + destination + "': " + reason;
    project->App->ShowError(text.c_str(), error);
}

void QueueSaveTask(const std::string& name, std::function<void()> task) {
    auto job = std::make_unique<SaveJob>();
    job->destination = name;
    job->task = std::move(task);
    QueueSaveJob(std::move(job));
}

void SaveTaskMadeNoProgress() {
    g_SaveTaskIdle = true;
}

void SetProjectFileWriter(ProjectFileWriter writer) {
    g_SaveWriter = writer;
}

void SetProjectSaveWaitLimit(int32_t milliseconds) {
    g_SaveWaitLimitMs = milliseconds;
}

std::string ProjectDataFolderOf(const std::string& path) {
    std::string folder = path;
    if (const char* end = EndsWithNoCase(folder.c_str(), ".plxprj"))
        folder.resize(size_t(end - folder.c_str()));
    folder += ".data\\";
    if (folder.size() > 255) folder.resize(255);
    return folder;
}

std::string ProjectHistoryFolder(const std::string& dataFolder, const DateTime& time) {
    DateTime minute = time;
    minute.second = 0;
    char* stamp = FormatTimeStamp(minute);
    std::string folder = dataFolder + "history\\" + (stamp ? stamp : "") + "\\";
    free(stamp);
    return folder;
}

void PlxProject::testXmlwriterDoc(bool force) {
    ApplySaveResults();
    if (ReadOnly && !force) return;
    const char* mapped = Path.GetMapped();
    const std::string realPath = mapped ? mapped : "";
    std::printf("Saving '%s'", realPath.c_str());
    if (realPath.empty()) {
        LogPrintf(2, "ERROR: the project has no file name\n");
        return;
    }
    // NeedsSaving stays set until the write succeeded.
    const uint64_t serial = EditSerial();
    const DateTime now = ProjectSaveClock();
    std::string document;
    if (!WriteDocument(document, now)) {
        // The document could not be made whole: the file keeps its old document.
        ShowSaveFailure(this, realPath, errno ? errno : EIO);
        return;
    }

    std::printf("Write project file.");
    if (!ChatFolder.IsEmpty()) CreateFolders(ChatFolder.GetMapped(), false);
    if (!HistoryFolder.IsEmpty()) CreateFolders(HistoryFolder.GetMapped(), false);
    if (OldPath.empty()) OldPath = realPath;

    auto outcome = std::make_shared<SaveOutcome>(SaveOutcome{this, serial, realPath});
    auto write = std::make_unique<SaveJob>();
    write->data = std::move(document);
    write->destination = realPath;
    write->outcomes.push_back(outcome);
    write->afterState = std::make_shared<std::atomic<int>>(0);
    const std::shared_ptr<std::atomic<int>> written = QueueSaveJob(std::move(write));

    // A path without a base name, or not ending in ".plxprj", has no data folder of its own: no
    // backup and no copy of the data folder.
    const std::string baseName = GetBaseName();
    const bool usable = !baseName.empty() && EndsWithNoCase(realPath.c_str(), ".plxprj");
    if (usable) {
        const bool ordinary = EqualsNoCase(realPath.c_str(), OldPath.c_str());
        std::string dataDestination;
        if (ordinary) {
            const char* data = DataFolder.GetMapped();
            const std::string history = ProjectHistoryFolder(data ? data : "", now);
            dataDestination = history + baseName + ".data\\";
            auto copy = std::make_unique<SaveJob>();
            copy->source = realPath;
            copy->destination = history + baseName + ".plxprj";
            copy->afterState = written;
            std::printf("\nbackup project to '%s'\n\n", copy->destination.c_str());
            QueueSaveJob(std::move(copy));
        } else {
            dataDestination = ProjectDataFolderOf(realPath);
        }
        if (EndsWithNoCase(OldPath.c_str(), ".plxprj")) {
            auto copy = std::make_unique<SaveJob>();
            copy->source = ProjectDataFolderOf(OldPath);
            copy->destination = dataDestination;
            copy->copyFolder = 1;
            copy->withAnnotations = ordinary ? 0 : 1;
            QueueSaveJob(std::move(copy));
        }
    }
    OldPath = realPath;
}

bool PlxProject::WriteFileNow(const std::string& realPath, const std::string& name) {
    const std::string keptName = Name;
    const int32_t keptCount = HistoryCount;
    Name = name;
    std::string document;
    const bool made = WriteDocument(document, ProjectSaveClock());
    Name = keptName;
    std::printf("Saving file: '%s'\n", realPath.c_str());
    const bool written = made && SaveWriteOnce(realPath, document);
    const int error = made ? errno : EINVAL;
    // The save that follows counts the document: the file holds the same count either way.
    HistoryCount = keptCount;
    if (!written) errno = error;
    return written;
}

void PlxProject::WaitForSaves() {
    if (!g_SaveThread) {
        ApplySaveResults();
        return;
    }
    std::printf("waiting projects to be saved");
    std::fflush(stdout);
    g_SaveThread->RequestStop();
    const auto step =
        std::chrono::milliseconds(std::min<int32_t>(1000, std::max<int32_t>(g_SaveWaitLimitMs, 1)));
    uint64_t seen = g_SaveState->finished.load();
    auto lastProgress = std::chrono::steady_clock::now();
    bool ended = false;
    for (;;) {
        if (g_SaveThread->StopAndWait(float(step.count()) / 1000.0f)) {
            ended = true;
            break;
        }
        std::printf(".");
        std::fflush(stdout);
        const uint64_t finished = g_SaveState->finished.load();
        const auto now = std::chrono::steady_clock::now();
        if (finished != seen) {
            seen = finished;
            lastProgress = now;
        } else if (now - lastProgress >= std::chrono::milliseconds(g_SaveWaitLimitMs)) {
            break;
        }
    }
    if (ended) {
        std::printf("ok\n");
    } else {
        std::string waiting;
        {
            std::scoped_lock guard(g_SaveState->lock);
            if (!g_SaveState->running.empty()) waiting = "'" + g_SaveState->running + "'";
            for (const auto& job : g_SaveState->queue)
                waiting += (waiting.empty() ? "'" : ", '") + job->destination + "'";
        }
        LogPrintf(2, "ERROR: project files not saved: %s\n", waiting.c_str());
        // A thread is never killed: it is left to the process's exit with its queue.
        g_SaveThread->SetStopTimeout(0);
    }
    delete g_SaveThread;
    g_SaveThread = nullptr;
    g_SaveState.reset();
    ApplySaveResults();
}
