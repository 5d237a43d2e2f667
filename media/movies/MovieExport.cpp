#include "media/movies/MovieExport.h"

#include "media/movies/AVIWriter.h"
#include "media/movies/MovieServerWriter.h"
#include "platform/Locked.h"
#include "platform/Stopwatch.h"
#include "platform/StringUtil.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using JobList = std::vector<std::shared_ptr<MovieExportJob>>;

// The process-wide side of the exports. Never destroyed, so that a worker still running at exit
// finds its locks.
struct ExportWorld {
    // Worker lock: the worker thread and the number of live exports. Taken before the export lock.
    std::mutex workerLock;
    int64_t liveExports = 0;
    std::unique_ptr<Thread> worker;

    // Export lock: the job list, every job's queue, state, writers and owner, and the settings of
    // every export.
    CritSec exportLock;
    JobList jobs;
};

ExportWorld& World() {
    static ExportWorld* world = new ExportWorld;
    return *world;
}

void Print(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// Runs one command of the job on the worker, without the export lock while a writer works.
void RunCommand(MovieExportJob& job, int32_t command) {
    ExportWorld& world = World();
    switch (command) {
    case kExportCreate: {
        {
            std::scoped_lock lock(world.exportLock);
            job.state = kExportCreating;
        }
        if (job.kind == 1) {
            std::unique_ptr<MovieServerWriter> writer = NewMovieServerWriter();
            const bool opened = writer && writer->Open(job.fileName.c_str());
            std::scoped_lock lock(world.exportLock);
            job.serverWriter = std::move(writer);
            job.failed = !opened;
        } else {
            auto writer = std::make_unique<AVIWriter>();
            const bool opened = writer->Open(job.fileName.c_str());
            std::scoped_lock lock(world.exportLock);
            job.aviWriter = std::move(writer);
            job.failed = !opened;
        }
        return;
    }
    case kExportSetUp:
    case kExportFinish: {
        MovieExportSettings settings;
        AVIWriter* avi = nullptr;
        MovieServerWriter* server = nullptr;
        {
            std::scoped_lock lock(world.exportLock);
            if (job.failed) return;
            job.state = kExportBusy;
            if (!job.owner) return; // abandoned
            settings = job.owner->GetSettings();
            avi = job.aviWriter.get();
            server = job.serverWriter.get();
        }
        if (command == kExportSetUp) {
            if (server) {
                server->SetCodec(settings.codec.empty() ? nullptr : settings.codec.c_str(), settings.quality,
                                 settings.keyFrameRate);
                if (settings.audioOn)
                    server->SetAudioFormat(settings.audioBits, settings.audioChannels, settings.audioRate);
                server->SaveHeader(settings.width, settings.height, settings.frameRate);
            } else if (avi) {
                avi->SetFormat(uint32_t(std::max(0, settings.width)), uint32_t(std::max(0, settings.height)),
                               settings.frameRate);
            }
            return;
        }
        if (server) {
            if (settings.audioOn) server->FinishAudio();
            server->Finish();
        } else if (avi) {
            avi->CloseStreams();
        }
        std::scoped_lock lock(world.exportLock);
        job.state = kExportFinished;
        return;
    }
    case kExportExit: {
        Print("EXIT\n");
        std::unique_ptr<AVIWriter> avi;
        std::unique_ptr<MovieServerWriter> server;
        {
            std::scoped_lock lock(world.exportLock);
            job.commands.clear();
            avi = std::move(job.aviWriter);
            server = std::move(job.serverWriter);
        }
        // The writers end here, before the job leaves the list, so that the file is complete when
        // the export's destructor returns.
        avi.reset();
        server.reset();
        std::scoped_lock lock(world.exportLock);
        world.jobs.erase(std::remove_if(world.jobs.begin(), world.jobs.end(),
                                        [&](const auto& entry) { return entry.get() == &job; }),
                         world.jobs.end());
        job.removed = true;
        return;
    }
    default:
        return;
    }
}

// One look at the jobs: every queued command runs, oldest first per job, one per job and round.
// False when the worker was asked to stop; it then runs no further command.
bool RunPass(Thread* self) {
    ExportWorld& world = World();
    JobList pass;
    {
        std::scoped_lock lock(world.exportLock);
        pass = world.jobs;
        for (const auto& job : pass)
            if (job->state != kExportFinished) job->state = kExportBusy;
    }
    for (bool more = true; more;) {
        more = false;
        for (const auto& job : pass) {
            if (self->ShouldQuit()) return false;
            int32_t command = 0;
            {
                std::scoped_lock lock(world.exportLock);
                if (job->removed) continue;
                if (!job->commands.empty()) {
                    command = job->commands.front();
                    job->commands.pop_front();
                    // Busy from the moment the command leaves the queue: in a later round of the
                    // pass the job is idle, and with an empty queue it would look ready while its
                    // set-up runs.
                    if (job->state != kExportFinished) job->state = kExportBusy;
                }
                if (!job->commands.empty()) more = true;
            }
            if (command) RunCommand(*job, command);
            std::scoped_lock lock(world.exportLock);
            if (!job->removed && job->state != kExportFinished) job->state = kExportIdle;
        }
    }
    return true;
}

uint32_t MovieExportWorker(Thread* self, void*) {
    try {
        for (;;) {
            self->WaitWake(GetMovieExportLimits().wakeWaitMs.load());
            if (self->ShouldQuit() || !RunPass(self)) return 0;
        }
    } catch (...) {
        // A writer that throws ends the worker quietly; the next export starts a new one.
    }
    return 0;
}

std::unique_ptr<Thread> StartWorker() {
    return std::make_unique<Thread>(MovieExportWorker, nullptr, false, "movie export");
}

// Stops the worker, waiting for it as long as a job's exit may take.
void StopWorker(Thread& worker) {
    worker.SetStopTimeout(int32_t(GetMovieExportLimits().exitWaitSeconds.load() * 1000));
    worker.Stop();
}

} // namespace

MovieExportLimits& GetMovieExportLimits() {
    static MovieExportLimits limits;
    return limits;
}

MovieExportJob::MovieExportJob() = default;
MovieExportJob::~MovieExportJob() = default;

MovieExport::MovieExport() {
    ExportWorld& world = World();
    std::scoped_lock lock(world.workerLock);
    // A worker that ended (an exception escaped its loop) is replaced too.
    if (!world.worker || !world.worker->IsRunning()) {
        if (world.worker) world.worker->Stop();
        world.worker = StartWorker();
    }
    ++world.liveExports;
}

MovieExport::~MovieExport() {
    ExportWorld& world = World();
    bool restart = false;
    if (m_Job) {
        Print("SIGNAL EXIT\n");
        Queue(kExportExit);
        Print(" waitexit ");
        const double limit = GetMovieExportLimits().exitWaitSeconds.load();
        Stopwatch watch;
        for (;;) {
            {
                std::scoped_lock lock(world.exportLock);
                if (m_Job->removed) break;
                if (watch.Elapsed() > limit) {
                    // The worker is stuck in this job's writer: the job is abandoned to it, and a
                    // new worker serves the other exports.
                    Print("Force kill video\n");
                    world.jobs.erase(std::remove(world.jobs.begin(), world.jobs.end(), m_Job),
                                     world.jobs.end());
                    m_Job->removed = true;
                    restart = true;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Print(" exitok\n ");
        std::scoped_lock lock(world.exportLock);
        m_Job->owner = nullptr;
    }
    m_Job.reset();

    std::scoped_lock lock(world.workerLock);
    const int64_t before = world.liveExports--;
    if (before == 1) {
        Print("video thread quit...");
        if (world.worker) StopWorker(*world.worker);
        world.worker.reset();
        Print(" done\n");
    } else if (restart) {
        Print("Video thread force restart...");
        if (world.worker) StopWorker(*world.worker);
        world.worker = StartWorker();
        Print(" done\n");
    }
}

void MovieExport::SetFormat(int32_t width, int32_t height, double frameRate, const char* name,
                            int32_t channels, int32_t bits) {
    std::scoped_lock lock(World().exportLock);
    m_Settings.width = width;
    m_Settings.height = height;
    m_Settings.frameRate = frameRate;
    m_Settings.name = name ? name : "";
    m_Settings.channels = channels;
    m_Settings.bits = bits;
}

void MovieExport::SetAudio(int32_t sampleRate, int32_t channels, int32_t bits) {
    std::scoped_lock lock(World().exportLock);
    m_Settings.audioRate = sampleRate;
    m_Settings.audioChannels = channels;
    m_Settings.audioBits = bits;
    m_Settings.audioOn = true;
}

void MovieExport::SetCodec(const char* codec, float quality, int32_t keyFrameRate) {
    std::scoped_lock lock(World().exportLock);
    m_Settings.codec = codec ? codec : "";
    m_Settings.quality = quality;
    m_Settings.keyFrameRate = keyFrameRate;
}

bool MovieExport::IsWorkerRunning() {
    ExportWorld& world = World();
    std::scoped_lock lock(world.workerLock);
    return world.worker && world.worker->IsRunning();
}

MovieExportSettings MovieExport::GetSettings() const {
    std::scoped_lock lock(World().exportLock);
    return m_Settings;
}

bool MovieExport::Open(const char* path) {
    {
        std::scoped_lock lock(World().exportLock);
        if (m_Settings.width == 0 || m_Settings.height == 0) {
            Print("Video Settings not Set !\n");
            return false;
        }
    }
    if (!path) return false;
    if (m_Job) return false; // one movie per export
    auto job = std::make_shared<MovieExportJob>();
    job->fileName = path;
    job->kind = FindNoCase(path, ".avi") ? 2 : 1;
    job->owner = this;
    {
        std::scoped_lock lock(World().exportLock);
        World().jobs.push_back(job);
    }
    m_Job = std::move(job);
    Queue(kExportCreate);
    return true;
}

void MovieExport::Start() {
    Queue(kExportSetUp);
}

void MovieExport::Finish() {
    Queue(kExportFinish);
}

void MovieExport::Queue(int32_t command) {
    if (!m_Job) return;
    ExportWorld& world = World();
    {
        std::scoped_lock lock(world.exportLock);
        if (m_Job->failed && (command == kExportSetUp || command == kExportFinish)) return;
        std::deque<int32_t>& commands = m_Job->commands;
        if (std::find(commands.begin(), commands.end(), command) == commands.end())
            commands.push_back(command);
    }
    std::scoped_lock lock(world.workerLock);
    if (world.worker) world.worker->Wake();
}

bool MovieExport::IsReady() const {
    if (!m_Job) return false;
    std::scoped_lock lock(World().exportLock);
    const bool hasWriter = m_Job->kind == 1 ? m_Job->serverWriter != nullptr : m_Job->aviWriter != nullptr;
    return hasWriter && !m_Job->failed && m_Job->state == kExportIdle && m_Job->commands.empty();
}

bool MovieExport::IsFinished() const {
    if (!m_Job) return true;
    std::scoped_lock lock(World().exportLock);
    const bool hasWriter = m_Job->kind == 1 ? m_Job->serverWriter != nullptr : m_Job->aviWriter != nullptr;
    return !hasWriter || m_Job->failed || m_Job->state == kExportFinished;
}

bool MovieExport::WriteFrame(const ImageInfo& frame, int32_t, int*) {
    if (!m_Job) return false;
    AVIWriter* avi = nullptr;
    MovieServerWriter* server = nullptr;
    {
        // The worker stores the writers; it leaves them alone while the job is ready.
        std::scoped_lock lock(World().exportLock);
        avi = m_Job->aviWriter.get();
        server = m_Job->serverWriter.get();
    }
    if (m_Job->kind == 1) return server && server->SaveFrame(frame);
    return avi && avi->WriteFrame(ImagePixels(frame));
}

void MovieExport::WriteAudio(const void* data, int32_t bytes) {
    if (!m_Job || m_Job->kind != 1) return;
    MovieServerWriter* server = nullptr;
    {
        std::scoped_lock lock(World().exportLock);
        server = m_Job->serverWriter.get();
    }
    if (server) server->SaveAudio(data, bytes);
}
