// The movie probe thread: finds the type of a movie whose name does not tell it, by asking the
// AVI reader and then the movie server through the video reader thread, and then queues the open.
#include "RenderDevices/LowLevel2/Files.h"
#include "media/movies/MovieReaders.h"
#include "media/movies/VideoThreads.h"
#include "platform/Stopwatch.h"
#include "platform/StringUtil.h"
#include "platform/Thread.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

// A queued probe: the job holds its source's movie; the name is compared ignoring case.
struct ProbeRequest {
    std::shared_ptr<VideoJob> job;
    std::string fileName;
};

CritSec g_ProbeLock;
std::vector<ProbeRequest> g_ProbeQueue;

bool Contains(const char* name, const char* part) {
    return FindLastNoCase(name, part) != nullptr;
}

// Queues the probe command and waits for the reader thread's answer. No answer within the probe
// limit counts as no (the command stays queued; its late answer is ignored). A job that leaves
// the list (its source destroyed) or a stop of the probe thread also ends the wait with no.
bool AskReaderThread(const std::shared_ptr<VideoJob>& job, int32_t command, Thread* self) {
    uint32_t before = 0;
    {
        std::scoped_lock lock(VideoThreads::ReaderLock());
        before = job->probesDone[command];
    }
    VideoThreads::Queue(job, command);
    const double limit = GetVideoTimeLimits().probeSeconds;
    Stopwatch watch;
    double elapsed = 0;
    for (;;) {
        {
            std::scoped_lock lock(VideoThreads::ReaderLock());
            if (job->probesDone[command] != before) return job->probeResult == 1;
            if (!job->inList) return false;
        }
        if (self && self->ShouldQuit()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        elapsed += watch.Lap();
        if (elapsed > limit) {
            fputs("Timeout\n", stdout);
            fflush(stdout);
            std::scoped_lock lock(VideoThreads::ReaderLock());
            job->probeResult = -1;
            return false;
        }
    }
}

thread_local Thread* t_ProbeThread = nullptr;

} // namespace

namespace VideoThreads {

CritSec& ProbeLock() {
    return g_ProbeLock;
}

void AddProbeRequest(const std::shared_ptr<VideoJob>& job, const std::string& fileName) {
    std::scoped_lock lock(g_ProbeLock);
    for (const ProbeRequest& request : g_ProbeQueue)
        if (EqualsNoCase(request.fileName.c_str(), fileName.c_str())) return;
    g_ProbeQueue.push_back({job, fileName});
}

void RemoveProbeRequests(const VideoJob* job) {
    if (!job) return;
    std::scoped_lock lock(g_ProbeLock);
    g_ProbeQueue.erase(
        std::remove_if(g_ProbeQueue.begin(), g_ProbeQueue.end(),
                       [job](const ProbeRequest& request) { return request.job.get() == job; }),
        g_ProbeQueue.end());
}

void ClearProbeQueue() {
    std::scoped_lock lock(g_ProbeLock);
    g_ProbeQueue.clear();
}

uint32_t ProbeThreadMain(Thread* self, void*) {
    t_ProbeThread = self;
    for (;;) {
        self->WaitWake(GetVideoTimeLimits().wakeMs);
        if (self->ShouldQuit()) return 0;
        std::vector<ProbeRequest> requests;
        {
            std::scoped_lock lock(g_ProbeLock);
            requests.swap(g_ProbeQueue);
        }
        for (ProbeRequest& request : requests) {
            if (self->ShouldQuit()) return 0;
            const int32_t type = VideoSource::DetectType(request.job, request.fileName.c_str());
            printf("Init() Video format %d\n", type);
            fflush(stdout);
            if (type == 0) continue;
            {
                std::scoped_lock lock(ReaderLock());
                request.job->movieType = type;
            }
            Queue(request.job, kVideoOpen);
        }
    }
}

} // namespace VideoThreads

int32_t QueuedVideoProbes() {
    std::scoped_lock lock(g_ProbeLock);
    return int32_t(g_ProbeQueue.size());
}

void VideoSource::RequestProbe() {
    if (!m_Job || VideoThreads::IsOpened(*m_Job)) return;
    {
        std::scoped_lock lock(VideoThreads::ReaderLock());
        if (m_Job->failed) return;
    }
    if (!PathExists(m_FileName.c_str())) {
        VideoThreads::MarkFailed(m_Job);
        return;
    }
    VideoThreads::AddProbeRequest(m_Job, m_FileName);
    VideoThreads::WakeProbe();
}

int32_t VideoSource::DetectType(const std::shared_ptr<VideoJob>& job, const char* fileName) {
    int32_t type = 0;
    Thread* self = t_ProbeThread;
    if (Contains(fileName, ".mov") || Contains(fileName, ".mp4")) {
        type = 1;
    } else if (Contains(fileName, ".r3d")) {
        type = 3;
    } else if (AskReaderThread(job, kVideoProbeAvi, self)) {
        type = 2;
    } else {
        static const char* const kNotForTheServer[] = {".asf", ".wmv", ".mpeg",  ".mpg",
                                                       ".ts",  ".vob", ".hdmov", ".avi"};
        const bool listed = std::any_of(std::begin(kNotForTheServer), std::end(kNotForTheServer),
                                        [&](const char* extension) { return Contains(fileName, extension); });
        if (!listed) {
            // The movie-server reader made here waits for the server's start-up and is held
            // until the answer has come, so the server is up when the reader thread asks.
            std::unique_ptr<VideoFormat> server(NewMovieReader(1));
            if (server && AskReaderThread(job, kVideoProbeServer, self)) type = 1;
        }
        if (type == 0) VideoThreads::MarkFailed(job);
    }
    printf("video format %d\n", type);
    fflush(stdout);
    return type;
}
