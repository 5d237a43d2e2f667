// render_program_dpx: the render inside the program against the render queue alone and against
// ffmpeg, on the same 48 Deflate-compressed 2048 x 1080 16-bit TIFF frames (those of
// render_queue_dpx), each rendered into a 10-bit DPX sequence.
//
// - program: `Pallex` started with a Lua file (as "/file=") that makes a media item of the
//   sequence, a sub with a track holding it, and a queue of the application's render control
//   with one output `o:Interface('Sequence') o:Format('dpx')` over the block's frames, renders it
//   with `rc:Render(q)` and ends the program from the post-render script; the main loop renders,
//   as for a user's script;
// - queue: the same queue and output in this process (QueuePath, as render_queue_dpx drives it),
//   from an empty frame cache;
// - ffmpeg: `ffmpeg -i plate.%04d.tif -pix_fmt gbrp10le out.%04d.dpx` over the block's frames.
//
// Each path renders the same blocks of 12 frames; the paths take turns block by block (the order
// rotating), after a warm-up of two frames each. A frame's time is the time between the closes of
// two successive output files (inotify), for every path the same way; the first frame of a block
// (the start of the program or of ffmpeg, the set-up of the queue) has none and is left out. The
// program and the queue read the same files under names of their own (hard links), so that
// neither finds frames the other decoded. Printed: the medians per frame with their quartiles,
// the ratios program / queue and program / ffmpeg over the blocks, the processors and the load.
//
// Run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2, pinned with taskset (the
// children inherit the processors), e.g.
//   LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 taskset -c 6,7 xvfb-run -a build/bin/render_program_dpx
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "bench/BenchStats.h"
#include "bench/RenderQueuePath.h"
#include "media/cache/base/FileCache.h"
#include "script/testing/FreePort.h"
#include "script/util/LuaQuote.h"
#include "script/util/NativePath.h"
#include "script/util/Spawn.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace renderbench;

// The close times of the files written into a folder, by name, from the watch's start.
class CloseWatch {
public:
    explicit CloseWatch(const std::string& folder) {
        m_Fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_Fd >= 0) inotify_add_watch(m_Fd, folder.c_str(), IN_CLOSE_WRITE);
    }
    ~CloseWatch() {
        if (m_Fd >= 0) close(m_Fd);
    }
    bool Valid() const { return m_Fd >= 0; }
    // Takes the events that came within the milliseconds.
    void Poll(int milliseconds) {
        pollfd entry{m_Fd, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) <= 0) return;
        const Clock::time_point now = Clock::now();
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t length = read(m_Fd, buffer, sizeof buffer);
            if (length <= 0) return;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0) m_Closed[event->name] = now;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }
    // The times between the closes of successive names (in name order), in milliseconds.
    std::vector<double> Intervals() const {
        std::vector<double> times;
        for (auto it = m_Closed.begin(); it != m_Closed.end(); ++it)
            if (it != m_Closed.begin())
                times.push_back(
                    std::chrono::duration<double, std::milli>(it->second - std::prev(it)->second).count());
        return times;
    }
    size_t Count() const { return m_Closed.size(); }

private:
    int m_Fd = -1;
    std::map<std::string, Clock::time_point> m_Closed;
};

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs the command until it ends (at most 10 minutes, then it is killed), watching folder;
// the intervals between its files, empty when it failed or wrote fewer than expected.
std::vector<double> RunWatched(const std::vector<std::string>& argv, const std::string& folder,
                               size_t expected, const char* what) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    CloseWatch watch(folder);
    if (!watch.Valid()) return {};
    const int pid = SpawnProcess(argv);
    if (pid <= 0) return {};
    int code = -1;
    const Clock::time_point end = Clock::now() + std::chrono::minutes(10);
    bool ended = false;
    while (!ended && Clock::now() < end) {
        watch.Poll(50);
        ended = WaitProcess(pid, false, &code) == ProcessState::Ended;
    }
    watch.Poll(0);
    if (!ended) {
        KillProcess(pid);
        std::printf("%s did not end within 10 minutes\n", what);
        return {};
    }
    if (code != 0 || watch.Count() != expected) {
        std::printf("%s ended with %d after writing %zu of %zu files\n", what, code, watch.Count(), expected);
        return {};
    }
    return watch.Intervals();
}

// The program: its data, profile and script server folders in run/ (one for every run, kept
// between them), its output in run/output.txt.
class ProgramRun {
public:
    explicit ProgramRun(std::string folder) : m_Folder(std::move(folder)) {
        const std::string run = m_Folder + "/run";
        fs::create_directories(run + "/profiles/default");
        fs::create_directories(run + "/sockets");
        chmod((run + "/sockets").c_str(), 0700);
        setenv("PALLEX_ALLDATA_DIR", run.c_str(), 1);
        setenv("PALLEX_PROFILE_DIR", (run + "/profiles").c_str(), 1);
        unsetenv("PALLEX_PROFILE");
        setenv("ORVELSCRIPT_SOCKET_DIR", (run + "/sockets").c_str(), 1);
        setenv("ORVELSCRIPT_PORT", std::to_string(servertest::FreePort()).c_str(), 1);
        setenv("ORVELSCRIPT_EXIT_DELAY", "20", 1);
        std::ofstream(run + "/post.lua") << "App():Exit()\n";
    }
    // Frames first .. last (inclusive) of the track; the intervals between the written frames.
    std::vector<double> Render(int first, int last) {
        const std::string run = m_Folder + "/run", out = m_Folder + "/out_program";
        const auto internal = [](const std::string& path) {
            return LuaQuoteString(InternalPath(path.c_str()));
        };
        char range[96];
        std::snprintf(range, sizeof range, "o:FrameStart(%d)\no:FrameEnd(%d)\n", first, last);
        std::ofstream(run + "/render.lua")
            << "local p = App():Project()\n"
            << "local plate = p:DropPattern(" << internal(m_Folder + "/media/plate.1-48#.tif") << ")\n"
            << "local s = p:SubCreate('edit')\n"
               "local t = s:TrackCreate('Main')\n"
               "t:ItemInsert(plate)\n"
               "local rc = App():RenderControl()\n"
               "local q = rc:QueueCreate('bench')\n"
               "q:SourceSet(t)\n"
               "local o = q:OutputCreate('dpx')\n"
               "o:Interface('Sequence')\n"
               "o:Format('dpx')\n"
            << range << "o:Filename(" << internal(out + "/prog_#.dpx") << ")\n"
            << "rc:PostControl(" << internal(run + "/post.lua") << ")\n"
            << "rc:Render(q)\n";
        const std::vector<double> times =
            RunWatched({"/bin/sh", "-c", "exec \"$@\" >\"$0\" 2>&1", run + "/output.txt",
                        ::ProgramPath("Pallex"), "/file=" + run + "/render.lua"},
                       out, size_t(last - first + 1), "the program");
        if (times.empty()) std::printf("the program's output:\n%s\n", ReadText(run + "/output.txt").c_str());
        return times;
    }

private:
    std::string m_Folder;
};

std::vector<double> RenderFfmpeg(const std::string& folder, int first, int last) {
    return RunWatched(
        {"/bin/sh", "-c",
         "exec ffmpeg -nostdin -loglevel error -y -start_number \"$1\" -i \"$0/media/plate.%04d.tif\" "
         "-frames:v \"$2\" -pix_fmt gbrp10le \"$0/out_ffmpeg/ff.%04d.dpx\"",
         folder, std::to_string(first + 1), std::to_string(last - first + 1)},
        folder + "/out_ffmpeg", size_t(last - first + 1), "ffmpeg");
}

void PrintPath(const char* what, const std::vector<double>& times) {
    const double median = Median(times);
    std::printf("%-8s median %8.2f ms per frame (%6.2f fps), quartiles %8.2f .. %8.2f (%zu frames)\n", what,
                median, median > 0 ? 1000.0 / median : 0.0, Quantile(times, 0.25), Quantile(times, 0.75),
                times.size());
}

void PrintRatios(const char* what, const std::vector<double>& ratios) {
    std::printf("%-28s min %.3f, median %.3f, max %.3f (%zu blocks)\n", what, Quantile(ratios, 0),
                Median(ratios), Quantile(ratios, 1), ratios.size());
}

} // namespace

int main() {
    if (!getenv("DISPLAY")) {
        std::printf("render_program_dpx needs an X display (run it under xvfb-run)\n");
        return 1;
    }
    QueueBenchSetup setup;
    if (!setup.Open("render_program_dpx")) return 1;
    RenderLib* engine = setup.engine;
    RenderSystem* system = engine->GetRenderSystem();
    Engine2D& display = setup.display;
    const std::string& folder = setup.folder;
    QueueBenchProjects& projects = setup.projects;
    std::printf("writing %d frames of %u x %u 16-bit TIFF (Deflate)...\n", kFrames, kWidth, kHeight);
    fs::create_directories(folder + "/media");
    for (int i = 1; i <= kFrames; ++i) {
        char name[64], link[64];
        std::snprintf(name, sizeof name, "/media/plate.%04d.tif", i);
        std::snprintf(link, sizeof link, "/media/queue.%04d.tif", i);
        std::error_code linked;
        if (!WriteBenchFrame(folder + name, i, true) ||
            (fs::create_hard_link(folder + name, folder + link, linked), linked)) {
            std::printf("render_program_dpx: cannot write %s\n", name);
            return 1;
        }
    }
    BenchItem* media =
        BenchMediaItem(engine, projects, BenchProjects::Project(), folder + "/media", "queue", kFrames, 1);
    projects.items.push_back(std::make_unique<BenchItem>());
    projects.items.back()->library = engine->libbAdd("sub_queue", BenchProjects::Project());
    _TrackM* track = BenchTrack(projects.items.back()->library, {media});

    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("LP_NUM_THREADS: %s\n", threads ? threads : "(unset)");
    PrintBenchProcessors();
    PrintBenchLoad();

    ProgramRun program(folder);
    // The queue in this process over frames first .. last, from an idle, empty frame cache.
    const auto renderQueue = [&](int first, int last) {
        if (FileCache* cache = engine->GetFrameCache()) cache->Flush();
        const std::string out = folder + "/out_queue";
        fs::remove_all(out);
        fs::create_directories(out);
        CloseWatch watch(out);
        QueuePath queue(track, out, false, first, last);
        while (queue.Frame(&display, system))
            watch.Poll(0);
        watch.Poll(0);
        if (watch.Count() != size_t(last - first + 1)) {
            std::printf("the queue wrote %zu of %d files\n", watch.Count(), last - first + 1);
            return std::vector<double>();
        }
        return watch.Intervals();
    };
    const std::function<std::vector<double>(int, int)> paths[3] = {
        [&](int first, int last) { return program.Render(first, last); }, renderQueue,
        [&](int first, int last) { return RenderFfmpeg(folder, first, last); }};
    const char* names[3] = {"program", "queue", "ffmpeg"};

    // Warm-up: the program, its libraries and the sources in the page cache, the shaders made.
    for (const auto& path : paths)
        if (path(0, 1).empty()) return 1;
    std::vector<double> times[3], programOverQueue, programOverFfmpeg, queueOverFfmpeg;
    for (int block = 0; block * kBlockFrames < kFrames; ++block) {
        const int first = block * kBlockFrames, last = std::min(kFrames, first + kBlockFrames) - 1;
        double medians[3] = {};
        for (int turn = 0; turn < 3; ++turn) {
            const int path = (block + turn) % 3;
            const std::vector<double> blockTimes = paths[path](first, last);
            if (blockTimes.empty()) return 1;
            medians[path] = Median(blockTimes);
            times[path].insert(times[path].end(), blockTimes.begin(), blockTimes.end());
        }
        std::printf("block %d (frames %d .. %d): program %.1f, queue %.1f, ffmpeg %.1f ms per frame\n", block,
                    first, last, medians[0], medians[1], medians[2]);
        programOverQueue.push_back(medians[0] / medians[1]);
        programOverFfmpeg.push_back(medians[0] / medians[2]);
        queueOverFfmpeg.push_back(medians[1] / medians[2]);
    }
    for (int path = 0; path < 3; ++path)
        PrintPath(names[path], times[path]);
    std::printf("ratio program / queue: %.3f (goal: at most 1.2)\n", Median(times[0]) / Median(times[1]));
    PrintRatios("block ratios program / queue:", programOverQueue);
    PrintRatios("block ratios program / ffmpeg:", programOverFfmpeg);
    PrintRatios("block ratios queue / ffmpeg:", queueOverFfmpeg);
    PrintBenchLoad();

    UnbindRenderStepViewer(RenderStepViewerOutput());
    display.Close();
    delete engine;
    SetProjectServices(nullptr);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}
