/*
 * Runs movie reading on one shared background thread. Open puts a source's job into g_Jobs;
 * requests append command codes to that job and wake the reader thread, which opens, probes,
 * decodes or frees through the job's VideoFormat. Results come back through the job's fields,
 * which GetInfo and the getters read under g_ReaderLock. The first source starts the reader and
 * probe threads, and the destruction of the last one stops them.
 */
#include "media/movies/VideoSource.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "media/movies/MovieReaders.h"
#include "media/movies/VideoThreads.h"
#include "platform/Stopwatch.h"
#include "platform/SyncEvent.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace {

CritSec g_ReaderLock; // the job list and the jobs' fields
std::vector<std::shared_ptr<VideoJob>> g_Jobs;

std::mutex g_LimitsLock;
VideoTimeLimits g_Limits;

// Not owned, so the event has to outlive decodes that may still signal it. It is atomic because
// the reader thread loads it while another thread may be replacing it.
std::atomic<SyncEvent*> g_WakeEvent{nullptr};

// Decides when the threads stop: the destructor that takes the count from 1 to 0 does it.
LockedValue<int32_t> g_LiveSources;

// The threads' handles. The lock is innermost and held only to start a thread, to take a handle
// out for stopping, and to wake: a handle taken out is stopped outside it, so a wake never meets
// a handle being stopped.
CritSec g_ThreadLock;
std::unique_ptr<Thread> g_ReaderThread;
std::unique_ptr<Thread> g_ProbeThread;

uint32_t ReaderThreadMain(Thread* self, void*);

void PrintNow(const char* text) {
    fputs(text, stdout);
    fflush(stdout);
}

bool Running(const std::unique_ptr<Thread>& thread) {
    return thread && thread->IsRunning();
}

// Callers empty the slot with StopThread first; otherwise the assignment would destroy an old
// handle while g_ThreadLock is held.
void StartReaderThread() {
    std::scoped_lock lock(g_ThreadLock);
    g_ReaderThread = std::make_unique<Thread>(ReaderThreadMain, nullptr, false, "video reader");
    g_ReaderThread->RaisePriority();
}

// Moving the handle out leaves the slot null, so a second caller returns at once and wakes find
// nothing to touch.
void StopThread(std::unique_ptr<Thread>& slot) {
    std::unique_ptr<Thread> thread;
    {
        std::scoped_lock lock(g_ThreadLock);
        thread = std::move(slot);
    }
    if (!thread) return;
    thread->SetStopTimeout(GetVideoTimeLimits().stopMs);
    thread->Stop();
}

// The state is 0 while a movie is being opened, 2 while commands are pending or a decode runs, and
// 1 after a command has finished. GetInfo answers only for values above 0.
void SetState(VideoJob& job, int32_t state) {
    std::scoped_lock lock(g_ReaderLock);
    job.state = state;
}

void SetOpened(VideoJob& job) {
    std::scoped_lock lock(job.openedLock);
    job.opened = true;
}

// Open steps of commands 5 and 6; false when the job failed.
bool OpenJob(const std::shared_ptr<VideoJob>& job) {
    // An opened job keeps its reader, so a repeated open command or a later decode does not load
    // the file again.
    if (VideoThreads::IsOpened(*job)) return true;
    std::string fileName;
    int32_t scale = 0, type = 0;
    {
        // The inputs are copied so that the slow Open below runs without the lock, which the
        // getters and Queue need.
        std::scoped_lock lock(g_ReaderLock);
        job->state = 0;
        fileName = job->fileName;
        scale = int32_t(job->decodeScale);
        type = job->movieType;
    }
    std::unique_ptr<VideoFormat> reader;
    // A type outside 1 to 3 creates no reader; the job is then marked failed without counting as
    // opened.
    if (type >= 1 && type <= 3) reader.reset(NewMovieReader(type));
    bool opened = false;
    if (reader) {
        // The reader is kept and the job counts as opened whatever Open answered.
        opened = reader->Open(fileName.c_str());
        reader->SetDecodeScale(scale);
        {
            // The reader is published only after Open and SetDecodeScale, so the getters never see
            // one that is half set up.
            std::scoped_lock lock(g_ReaderLock);
            job->reader = std::move(reader);
        }
        SetOpened(*job);
    }
    if (!opened) VideoThreads::MarkFailed(job);
    return opened;
}

// Asks a temporary reader, which is deleted before the answer is published. The waiting probe
// thread compares probesDone with the value it saw before queueing: a change from 0 to 1 tells it
// that probeResult is new, so both are written under one lock.
void Probe(const std::shared_ptr<VideoJob>& job, int32_t command) {
    std::string fileName;
    {
        std::scoped_lock lock(g_ReaderLock);
        fileName = job->fileName;
    }
    std::unique_ptr<VideoFormat> reader(NewMovieReader(command == kVideoProbeAvi ? 2 : 1));
    const int32_t answer = reader ? reader->IsThisFormat(fileName.c_str()) : 0;
    reader.reset();
    std::scoped_lock lock(g_ReaderLock);
    job->probeResult = answer;
    ++job->probesDone[command];
}

// The frame is read when the command runs, not when it was queued. Requests for frames 10, 11 and
// 12 made before that end in one decode, of frame 12.
void Decode(const std::shared_ptr<VideoJob>& job) {
    if (!OpenJob(job)) return;
    VideoFormat* reader = nullptr;
    uint32_t frame = 0;
    {
        std::scoped_lock lock(g_ReaderLock);
        reader = job->reader.get();
        frame = job->requestedFrame;
    }
    // Only this thread replaces or deletes a job's reader, so it stays valid without the lock.
    if (!reader || !reader->SetFrame(int32_t(frame))) return;
    // Opening has set the state to 0; raising it here lets GetInfo answer while the first decode
    // is still running.
    SetState(*job, 2);
    reader->DecodeCurrent();
    // Signalled whatever DecodeCurrent answered, but not when SetFrame found that no decode was
    // needed.
    if (SyncEvent* wake = g_WakeEvent.load()) wake->Set();
}

void Execute(const std::shared_ptr<VideoJob>& job, int32_t command) {
    switch (command) {
    case kVideoProbeAvi:
    case kVideoProbeServer:
        Probe(job, command);
        break;
    case kVideoOpen:
        OpenJob(job);
        break;
    case kVideoDecode:
        Decode(job);
        break;
    case kVideoFreeBuffers:
    case kVideoCloseReader: {
        VideoFormat* reader = nullptr;
        {
            std::scoped_lock lock(g_ReaderLock);
            // Makes the next RequestFrame queue a decode even for an unchanged frame number, as
            // the picture may be gone.
            job->dropped = true;
            reader = job->reader.get();
        }
        if (reader) {
            if (command == kVideoFreeBuffers)
                reader->FreeBuffers();
            else
                reader->Close();
        }
        break;
    }
    default:
        break;
    }
}

// One pass of the reader thread over the jobs that had commands when it woke: each gets one
// command per round until none is left. False when the thread was asked to stop.
bool RunCollected(Thread* self) {
    // The shared pointers keep a job alive even if its source abandons it during the pass. With
    // decode and free queued on one job and open on the next, the order is decode, open, free, so
    // a long queue does not hold up the other jobs.
    std::vector<std::shared_ptr<VideoJob>> collected;
    {
        std::scoped_lock lock(g_ReaderLock);
        for (const auto& job : g_Jobs)
            if (!job->commands.empty()) {
                job->state = 2;
                collected.push_back(job);
            }
    }
    bool anyLeft = !collected.empty();
    while (anyLeft) {
        anyLeft = false;
        for (auto& job : collected) {
            // The slot is empty once the job's end command has run in an earlier round.
            if (!job) continue;
            // A thread that was replaced while stuck runs nothing more: its jobs belong to the
            // new thread or were abandoned.
            if (self->ShouldQuit()) return false;
            int32_t command = 0;
            {
                std::scoped_lock lock(g_ReaderLock);
                // A job out of the list was abandoned by its source, so its remaining commands are
                // not run.
                if (!job->inList || job->commands.empty()) continue;
                command = job->commands.front();
                job->commands.pop_front();
                // Commands queued before the end have already run; those queued behind it are
                // dropped.
                if (command == kVideoEnd) job->commands.clear();
            }
            if (command == kVideoEnd) {
                std::scoped_lock lock(g_ReaderLock);
                // Clearing inList is what releases the destructor waiting on this job.
                job->inList = false;
                g_Jobs.erase(std::remove(g_Jobs.begin(), g_Jobs.end(), job), g_Jobs.end());
                job.reset(); // the job and its reader go with the last reference
                continue;
            }
            Execute(job, command);
            // Execute has returned, so the lock can be taken to look for commands that arrived
            // meanwhile; they are run in the next round of this pass.
            std::scoped_lock lock(g_ReaderLock);
            job->state = 1;
            if (!job->commands.empty()) anyLeft = true;
        }
    }
    return true;
}

uint32_t ReaderThreadMain(Thread* self, void*) {
    for (;;) {
        // The limits are fetched for each wait, so a changed wakeMs applies from the next one.
        self->WaitWake(GetVideoTimeLimits().wakeMs);
        if (self->ShouldQuit()) return 0;
        if (!RunCollected(self)) return 0;
    }
}

// Reduces a full dimension to the delivered one: 1920 at scale 2 gives 480. Scales of 32 and more
// give 0 explicitly, because shifting a 32-bit value that far is undefined in C++.
uint32_t VideoShifted(uint32_t value, int32_t scale) {
    return scale <= 0 ? value : scale >= 32 ? 0 : value >> scale;
}

} // namespace

namespace VideoThreads {

CritSec& ReaderLock() {
    return g_ReaderLock;
}

// A command already waiting keeps its place and is not added twice, which bounds the queue to one
// entry per command code. Jobs that have left the list accept nothing more.
void Queue(const std::shared_ptr<VideoJob>& job, int32_t command) {
    {
        std::scoped_lock lock(g_ReaderLock);
        if (!job->inList) return;
        if (std::find(job->commands.begin(), job->commands.end(), command) == job->commands.end())
            job->commands.push_back(command);
    }
    WakeReader();
}

void WakeReader() {
    std::scoped_lock lock(g_ThreadLock);
    if (g_ReaderThread) g_ReaderThread->Wake();
}

void WakeProbe() {
    std::scoped_lock lock(g_ThreadLock);
    if (g_ProbeThread) g_ProbeThread->Wake();
}

// Nothing here clears the flag again: from then on GetInfo answers -1 and RequestFrame queues
// nothing, though commands already queued still run.
void MarkFailed(const std::shared_ptr<VideoJob>& job) {
    std::scoped_lock lock(g_ReaderLock);
    job->failed = true;
}

// The flag has a lock of its own, so this check does not wait for g_ReaderLock.
bool IsOpened(VideoJob& job) {
    std::scoped_lock lock(job.openedLock);
    return job.opened;
}

} // namespace VideoThreads

VideoTimeLimits GetVideoTimeLimits() {
    std::scoped_lock lock(g_LimitsLock);
    return g_Limits;
}

void SetVideoTimeLimits(const VideoTimeLimits& limits) {
    std::scoped_lock lock(g_LimitsLock);
    g_Limits = limits;
}

void SetVideoWakeEvent(SyncEvent* event) {
    g_WakeEvent.store(event);
}

int32_t LiveVideoSources() {
    return g_LiveSources.Get();
}

bool VideoReaderThreadRunning() {
    std::scoped_lock lock(g_ThreadLock);
    return Running(g_ReaderThread);
}

bool VideoProbeThreadRunning() {
    std::scoped_lock lock(g_ThreadLock);
    return Running(g_ProbeThread);
}

VideoSource::VideoSource() {
    bool startReader = false, startProbe = false;
    {
        std::scoped_lock lock(g_ThreadLock);
        // A handle whose thread has ended counts as not running and is replaced below, after the
        // lock is released, since StopThread takes it itself.
        startReader = !Running(g_ReaderThread);
        startProbe = !Running(g_ProbeThread);
    }
    if (startReader) {
        StopThread(g_ReaderThread); // a handle whose thread has ended
        StartReaderThread();
    }
    if (startProbe) {
        StopThread(g_ProbeThread);
        // Requests left over from an ended probe thread are discarded before the new one can pick
        // them up.
        VideoThreads::ClearProbeQueue();
        std::scoped_lock lock(g_ThreadLock);
        g_ProbeThread =
            std::make_unique<Thread>(VideoThreads::ProbeThreadMain, nullptr, false, "video probe");
    }
    std::scoped_lock lock(g_LiveSources);
    ++g_LiveSources.Value();
}

VideoSource::~VideoSource() {
    bool restart = false;
    {
        // RemoveProbeRequests locks this again on the same thread, so CritSec has to be
        // re-entrant. Holding it through the wait keeps new probe requests out until the job has
        // left the list.
        std::scoped_lock probeLock(VideoThreads::ProbeLock());
        VideoThreads::RemoveProbeRequests(m_Job.get());
        if (m_Job) {
            {
                // Command 10 is queued even on a job whose other commands are refused.
                std::scoped_lock lock(g_ReaderLock);
                if (m_Job->inList && std::find(m_Job->commands.begin(), m_Job->commands.end(), kVideoEnd) ==
                                         m_Job->commands.end())
                    m_Job->commands.push_back(kVideoEnd);
            }
            VideoThreads::WakeReader();
            const double limit = GetVideoTimeLimits().releaseSeconds;
            Stopwatch watch;
            for (;;) {
                {
                    // Testing inList and abandoning the job happen under one lock, so the reader
                    // thread cannot complete the end command in between.
                    std::scoped_lock lock(g_ReaderLock);
                    if (!m_Job->inList) break;
                    if (watch.Elapsed() > limit) {
                        PrintNow("Force kill video\n");
                        // Abandoned: whoever still holds the job keeps it valid, and the stuck
                        // thread, once it returns, runs nothing more.
                        m_Job->inList = false;
                        g_Jobs.erase(std::remove(g_Jobs.begin(), g_Jobs.end(), m_Job), g_Jobs.end());
                        restart = true;
                        break;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    }
    bool last = false;
    {
        std::scoped_lock lock(g_LiveSources);
        // The post-decrement yields the old count, so of two sources the first destroyed sees 2
        // and the second sees 1 and stops the threads. Doing both under the lock lets just one
        // destructor see 1.
        last = g_LiveSources.Value()-- == 1;
    }
    if (last) {
        PrintNow("video thread quit...");
        StopThread(g_ReaderThread);
        StopThread(g_ProbeThread);
        PrintNow(" done\n");
    } else if (restart) {
        // With the last source gone the threads are stopped above and a later source starts new
        // ones; a restart here would leave a reader thread that no source uses.
        PrintNow("Video thread force restart...");
        // The other sources' jobs stay in g_Jobs with their waiting commands, which the new thread
        // then collects.
        StopThread(g_ReaderThread);
        StartReaderThread();
        PrintNow(" done\n");
    }
}

// Only registers the job; no command is queued, and the reader is created later on the reader
// thread. Call it once per source, because the destructor ends only the job held in m_Job. A
// missing file fails at once.
void VideoSource::Open(const char* fileName, const char* key) {
    m_FileName = fileName ? fileName : "";
    m_Key = key ? key : "";
    auto job = std::make_shared<VideoJob>();
    job->fileName = m_FileName;
    {
        std::scoped_lock lock(g_ReaderLock);
        g_Jobs.push_back(job);
    }
    m_Job = job;
    if (!PathExists(m_FileName.c_str())) VideoThreads::MarkFailed(m_Job);
}

// Queues a decode when the frame changed, the buffers were dropped or the caller forces it. Asking
// for frame 7 twice queues one decode; after a free command has run, a third request for 7 queues
// another.
void VideoSource::RequestFrame(int32_t frame, bool force) {
    const int32_t previous = m_LastRequestedFrame;
    m_LastRequestedFrame = frame;
    if (!m_Job) return;
    bool queue = false;
    {
        std::scoped_lock lock(g_ReaderLock);
        if (!m_Job->failed && (m_Job->dropped || force || frame != previous)) {
            m_Job->dropped = false;
            // Stored before the command is queued, so the decode sees this frame or a newer one.
            m_Job->requestedFrame = uint32_t(frame);
            queue = true;
        }
    }
    if (queue) VideoThreads::Queue(m_Job, kVideoDecode);
}

void VideoSource::SetDecodeScale(int32_t scale) {
    if (!m_Job) return;
    std::scoped_lock lock(g_ReaderLock);
    // Kept in the job for a reader that OpenJob has yet to create; an existing reader is told
    // directly.
    m_Job->decodeScale = uint32_t(scale);
    if (m_Job->reader) m_Job->reader->SetDecodeScale(scale);
}

void VideoSource::RequestFreeBuffers() {
    if (!m_Job) return;
    {
        std::scoped_lock lock(g_ReaderLock);
        // Skips the command when there is nothing to drop. The freeing itself is left to the
        // reader thread, where it cannot overlap a decode.
        if (!m_Job->reader || m_Job->reader->IsFree()) return;
    }
    VideoThreads::Queue(m_Job, kVideoFreeBuffers);
}

// Withdraws a waiting probe first, so that it does not open the movie after the close. The job
// stays listed and opened, and a later decode uses the same reader.
void VideoSource::RequestClose() {
    {
        std::scoped_lock lock(VideoThreads::ProbeLock());
        VideoThreads::RemoveProbeRequests(m_Job.get());
    }
    if (m_Job) VideoThreads::Queue(m_Job, kVideoCloseReader);
}

bool VideoSource::IsOpen() {
    return m_Job && VideoThreads::IsOpened(*m_Job);
}

// Returns -1 for a failed job, 0 while there is nothing to report and 1 after refreshing the
// cached values. On -1 and 0 the cache keeps its earlier contents. A 1920 x 1080 movie at scale 1
// is cached as 960 x 540.
int32_t VideoSource::GetInfo() {
    if (!m_Job) return 0;
    std::scoped_lock lock(g_ReaderLock);
    if (m_Job->failed) return -1;
    const VideoFormat* reader = m_Job->reader.get();
    if (m_Job->state <= 0 || !reader) return 0;
    m_Width = VideoShifted(reader->width, reader->decodeScale);
    m_Height = VideoShifted(reader->height, reader->decodeScale);
    m_BitsPerChannel = reader->bitsPerChannel;
    m_BytesPerPixel = reader->bytesPerPixel;
    m_FrameCount = reader->frameCount;
    m_FrameRate = reader->frameRate;
    m_AudioSampleRate = reader->audioSampleRate;
    m_AudioChannels = reader->audioChannels;
    m_AudioBits = reader->audioBits;
    return 1;
}

// The getters read the reader's fields and the cache under the reader lock, as GetInfo writes
// the cache and the reader thread stores the reader under it.
uint32_t VideoSource::ReaderDimension(uint32_t VideoFormat::*field, const uint32_t& cached) {
    std::scoped_lock lock(g_ReaderLock);
    const VideoFormat* reader = m_Job ? m_Job->reader.get() : nullptr;
    return reader ? VideoShifted(reader->*field, reader->decodeScale) : cached;
}

// No shift here, unlike ReaderDimension: frame count and sample sizes do not depend on the decode
// scale.
int32_t VideoSource::ReaderValue(int32_t VideoFormat::*field, const int32_t& cached) {
    std::scoped_lock lock(g_ReaderLock);
    const VideoFormat* reader = m_Job ? m_Job->reader.get() : nullptr;
    return reader ? reader->*field : cached;
}

uint32_t VideoSource::GetWidth() {
    return ReaderDimension(&VideoFormat::width, m_Width);
}
uint32_t VideoSource::GetHeight() {
    return ReaderDimension(&VideoFormat::height, m_Height);
}
int32_t VideoSource::GetFrameCount() {
    return ReaderValue(&VideoFormat::frameCount, m_FrameCount);
}
int32_t VideoSource::GetBitsPerChannel() {
    return ReaderValue(&VideoFormat::bitsPerChannel, m_BitsPerChannel);
}
int32_t VideoSource::GetBytesPerPixel() {
    return ReaderValue(&VideoFormat::bytesPerPixel, m_BytesPerPixel);
}
// Reads the cache alone, so the movie's rate appears only after GetInfo has returned 1.
double VideoSource::GetFrameRate() {
    std::scoped_lock lock(g_ReaderLock);
    return m_FrameRate;
}

// A snapshot in running order; the command being executed has already been taken off the queue.
std::vector<int32_t> VideoSource::QueuedCommands() {
    if (!m_Job) return {};
    std::scoped_lock lock(g_ReaderLock);
    return {m_Job->commands.begin(), m_Job->commands.end()};
}
