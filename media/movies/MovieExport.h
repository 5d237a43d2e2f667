#pragma once
// MovieExport: one movie output of the output writer. The slow, platform-bound steps (creating
// the file, setting the codec up, finishing the file) run as commands on one process-wide worker,
// the movie export thread; frames and audio are written on the caller's thread. A path that
// contains ".avi" (in any case) goes to an AVIWriter, every other path to a MovieServerWriter.
//
// Calling order (one thread, the owner's):
//   construct, SetFormat, SetCodec, Open, optionally SetAudio, Start;
//   per frame: wait for IsReady, then WriteFrame and WriteAudio;
//   Finish, wait for IsFinished, delete.
// Settings are read when the worker sets the movie up, so any made before Start take effect;
// width and height must be set before Open. Start, Finish, IsReady, IsFinished, WriteFrame and
// WriteAudio need the job that a successful Open makes.
//
// A file that cannot be created marks the job failed: IsReady never turns true and IsFinished
// is true at once. The destructor waits for the worker to drop the job (see exitWaitSeconds) and
// stops the worker with the last export.
//
// Locks, outermost first: the worker lock (the worker thread and the number of live exports),
// then the export lock (the job list and every job's queue, state, writers and owner, and the
// settings of every export). Neither is held while a writer works.
#include "media/formats/ImageFormat.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class AVIWriter;
class MovieServerWriter;
class MovieExport;

// Limits of the export. Tests lower them.
struct MovieExportLimits {
    // How long deleting an export waits for the worker to take its job out before abandoning the
    // job and restarting the worker; stopping the worker waits as long.
    std::atomic<double> exitWaitSeconds{10.0};
    // The longest sleep of the worker between looks at its jobs.
    std::atomic<int32_t> wakeWaitMs{1000};
};
MovieExportLimits& GetMovieExportLimits();

// The worker's commands, queued by the owner of the export.
enum MovieExportCommand : int32_t {
    kExportCreate = 1, // Open: make the writer and create the file
    kExportSetUp = 2,  // Start: codec, audio format and header, or the AVI stream
    kExportFinish = 3, // Finish: end the movie
    kExportExit = 4,   // the destructor: drop the writer and leave the job list
};

// Job states.
enum MovieExportState : int32_t {
    kExportCreating = 0,
    kExportIdle = 1,
    kExportBusy = 2,
    kExportFinished = 3,
};

// One movie in the worker's job list. Everything but the file name and kind is guarded by the
// export lock. Held by shared ownership: the job list and each pass of a worker over its copy of
// the list hold one reference each, so an abandoned job outlives the worker that still uses it.
struct MovieExportJob {
    std::string fileName;
    int32_t kind = 0; // 1 movie server, 2 AVI
    int32_t state = kExportCreating;
    std::deque<int32_t> commands; // oldest first; never one command twice
    std::unique_ptr<AVIWriter> aviWriter;
    std::unique_ptr<MovieServerWriter> serverWriter;
    bool failed = false;          // creating the file failed
    bool removed = false;         // out of the job list (command 4, or abandoned)
    MovieExport* owner = nullptr; // whose settings the set-up reads; null once abandoned

    MovieExportJob();
    ~MovieExportJob();
};

// What the set-up command reads from the export.
struct MovieExportSettings {
    int32_t width = 0, height = 0;
    int32_t channels = 3, bits = 8;
    double frameRate = 25.0;
    std::string name; // kept, plays no further part
    int32_t audioBits = 16, audioChannels = 2, audioRate = 44100;
    bool audioOn = false;
    std::string codec; // a name of the movie server's codec list; empty: none given
    float quality = 0.95f;
    int32_t keyFrameRate = 25;
};

class MovieExport {
public:
    // Starts the worker when none runs.
    MovieExport();
    ~MovieExport();
    MovieExport(const MovieExport&) = delete;
    MovieExport& operator=(const MovieExport&) = delete;

    void SetFormat(int32_t width, int32_t height, double frameRate, const char* name, int32_t channels,
                   int32_t bits);
    // Turns the movie's sound on.
    void SetAudio(int32_t sampleRate, int32_t channels, int32_t bits);
    void SetCodec(const char* codec, float quality, int32_t keyFrameRate);

    // Makes the job and queues its creation. False, with "Video Settings not Set !", while width
    // or height is 0.
    bool Open(const char* path);
    void Start();  // queues the set-up
    void Finish(); // queues the end of the movie

    // True when the movie is set up and no command of it is pending: frames may be written.
    bool IsReady() const;
    // True once the movie is finished, or when it failed (or has no writer).
    bool IsFinished() const;

    // On the caller's thread, through the job's writer. The frame number and error are not used.
    bool WriteFrame(const ImageInfo& frame, int32_t frameNumber, int* error);
    // Movie-server movies only: an AVI ignores sound (the output writer keeps a WAV of its own).
    void WriteAudio(const void* data, int32_t bytes);

    MovieExportSettings GetSettings() const;
    // Diagnostics: whether the process's export worker is running.
    static bool IsWorkerRunning();
    // The export's job (null before Open); its fields are guarded by the export lock.
    const std::shared_ptr<MovieExportJob>& Job() const { return m_Job; }

private:
    void Queue(int32_t command);

    MovieExportSettings m_Settings; // under the export lock
    std::shared_ptr<MovieExportJob> m_Job;
};
