#pragma once
// VideoSource: one movie shown by the timeline, shared by all VideoStream handles of that movie.
// Its reader lives on the video reader thread, which works through each source's VideoJob: a
// queue of commands (probe, open, decode, free, close, end) executed in order, one command per
// busy job per pass, so that one slow movie does not starve the others. The type of a movie whose
// name does not tell it is found by the probe thread (VideoProbe.cpp).
//
// Threads: sources are made and destroyed under the source-list lock (VideoStream.cpp); their
// operations are called from the user-interface and timeline threads. The first live source
// starts the reader and probe threads, the last one stops them.
//
// Lock order, outermost first: the source-list lock, the probe-queue lock, the reader lock, then
// the thread-handle lock. A job's own lock (its opened flag) is always taken alone. No lock is
// held while a reader opens, probes or decodes.
//
// Jobs are shared: the job list, a pass of the reader thread and a probe request each hold one
// reference, so a job that leaves the list (its source destroyed, or abandoned when a stuck
// reader thread is replaced) stays valid for whoever still works on it; commands queued on it
// then do nothing.
#include "media/movies/VideoFormat.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SyncEvent;

// The commands of the reader thread.
enum VideoCommand : int32_t {
    kVideoProbeAvi = 1,    // probe result = the AVI reader's IsThisFormat of the file
    kVideoProbeServer = 2, // the same with the movie-server reader
    kVideoOpen = 5,        // open the reader for the job's movie type
    kVideoDecode = 6,      // open if needed, then decode the requested frame
    kVideoFreeBuffers = 8, // the reader drops its decoded picture
    kVideoCloseReader = 9, // the reader releases its decoding resources
    kVideoEnd = 10,        // the job's other commands go, and the job leaves the list
};

// The reader thread's record of one movie. All fields but the opened flag are guarded by the
// reader lock; opened by the job's own lock.
struct VideoJob {
    std::string fileName;
    int32_t movieType = 0;        // 1 movie server, 2 AVI, 3 RED; 0 until the probe has found it
    int32_t state = 0;            // 0 new or opening, 2 busy (commands pending), 1 idle
    std::deque<int32_t> commands; // oldest first; a command is never queued twice
    int32_t probeResult = 0;      // 1 yes, 0 or -1 no (-1 also when the probe stopped waiting)
    uint32_t probesDone[3] = {};  // executions of commands 1 and 2, by command
    std::unique_ptr<VideoFormat> reader;
    bool dropped = true; // the next frame request queues a decode even for the same frame
    uint32_t requestedFrame = 0;
    uint32_t decodeScale = 0;
    bool failed = false; // missing file, no type found, or the reader did not open
    bool inList = true;  // false once the job has left the job list

    std::mutex openedLock;
    bool opened = false; // the reader exists and Open was called
};

// The time limits of the movie threads; tests lower them.
struct VideoTimeLimits {
    double releaseSeconds = 2.0; // a source's destruction waits this long for its job to end
    double probeSeconds = 30.0;  // the probe thread waits this long for a probe answer
    int32_t wakeMs = 1000;       // the threads look for a stop at least this often
    int32_t stopMs = 10000;      // stopping a thread waits this long before leaving it to end alone
};
VideoTimeLimits GetVideoTimeLimits();
void SetVideoTimeLimits(const VideoTimeLimits& limits);

// The application's wake event, which the reader thread sets after every decoded frame so that
// views redraw. Start-up hands it in (null: none).
void SetVideoWakeEvent(SyncEvent* event);

class VideoSource {
public:
    // Starts the reader and probe threads when they are not running; counts one more live source.
    VideoSource();
    // Removes the source's probe requests, ends its job (waiting up to the release limit, after
    // which a stuck reader thread is replaced), and stops both threads when this was the last
    // live source.
    ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // Keeps the names and makes the job; a missing file marks it failed at once.
    void Open(const char* fileName, const char* key);
    // Queues a decode of the frame unless it is the frame asked for last, nothing was dropped and
    // force is not set. A queued decode serves the newest request.
    void RequestFrame(int32_t frame, bool force);
    // Stores the scale in the job and hands it to the reader (on the caller's thread).
    void SetDecodeScale(int32_t scale);
    // Asks a reader that holds a picture to drop it.
    void RequestFreeBuffers();
    // Forgets pending probe requests and asks the reader to release its decoding resources.
    void RequestClose();
    // Queues a type probe unless the job is open or has failed; a missing file fails it.
    void RequestProbe();
    bool IsOpen();
    // 1 when open (the cached values are then refreshed from the reader), -1 when failed, 0 while
    // neither is known.
    int32_t GetInfo();

    // The reader's values when there is a reader (the size shifted by its decode scale), else
    // the cached ones.
    uint32_t GetWidth();
    uint32_t GetHeight();
    int32_t GetFrameCount();
    int32_t GetBitsPerChannel();
    int32_t GetBytesPerPixel();
    // Cached by GetInfo.
    double GetFrameRate();

    const std::string& GetFilename() const { return m_FileName; }
    const std::string& GetKey() const { return m_Key; }
    int32_t GetLastRequestedFrame() const { return m_LastRequestedFrame; }
    void SetLastRequestedFrame(int32_t frame) { m_LastRequestedFrame = frame; }

    // The type of a movie: from its name, else by probing through the job's reader thread. Runs
    // on the probe thread; a type of 0 marks the job failed.
    static int32_t DetectType(const std::shared_ptr<VideoJob>& job, const char* fileName);

    // Diagnostics for tests: the job's queued commands, and the job itself (null before Open).
    std::vector<int32_t> QueuedCommands();
    std::shared_ptr<VideoJob> Job() const { return m_Job; }

private:
    uint32_t ReaderDimension(uint32_t VideoFormat::*field, const uint32_t& cached);
    int32_t ReaderValue(int32_t VideoFormat::*field, const int32_t& cached);

    int32_t m_LastRequestedFrame = -1;
    std::shared_ptr<VideoJob> m_Job;
    std::string m_Key;
    std::string m_FileName;
    uint32_t m_Width = 0, m_Height = 0;
    int32_t m_BytesPerPixel = 3;
    int32_t m_BitsPerChannel = 8;
    int32_t m_FrameCount = 0;
    double m_FrameRate = 24.0;
    int32_t m_AudioBits = 16, m_AudioChannels = 2, m_AudioSampleRate = 44100;
};

// The number of live video threads' users (sources) and whether each thread runs (for tests).
int32_t LiveVideoSources();
bool VideoReaderThreadRunning();
bool VideoProbeThreadRunning();
int32_t QueuedVideoProbes();
