// playback_bench [folder]: a sub playing in the player pane of the real application, in this
// process, against plain GL drawing the cached frames in the same window.
//
// Fixtures, written into the folder (default: the current one) unless already there with the
// right size: 96 frames of 2048 x 1080 10-bit DPX through the DPX writer ("pb.0001.dpx" ...).
// Use a disk folder. The application starts as the program does (profile and configuration from
// "<folder>/alldata", the fixtures' first frame on the command line, so the sequence goes into a
// sub and shows in the player), with pre-buffering on and vsync off; the frame-cache budget is set
// to hold every frame; the controls are hidden so that the player pane fills the window; skip mode
// is on (every-frame mode off). The passes are the main loop's own steps, one after the other
// without waiting: the window's update and input, its draw (the player pane's Draw, which runs the
// per-frame process, the render engine's output passes and the viewers' pass) and the present.
//
// At 1920 x 1080, then at 1280 x 720: the sub plays forward at 24 fps; the cache fills while it
// plays (on until a loop shows every frame, at most 8 loops or three minutes; each filling loop
// prints its dropped frames and how many of them its first advance passed (the first pass after
// play starts moves a whole second on in skip mode), its median pass, the main thread's locks of cached
// frames, the cache entries made (a frame made again had been dropped from the cache) and what waits in the
// cache; before it the pointer's place in the pane is printed, since it shows or hides the menu bar); over
// the next two loops it counts the frames the transport passed that never showed (dropped; goal 0: shown is a
// frame after whose pass the layout was ready with the first viewer's picture that very frame, not
// the black picture of a file still loading), beside them those that were never the first viewer's
// picture after any pass (the picture lags the transport by a pass when passes take longer than a
// frame), and prints
// the measured rate (MeasureFps), the median time of a pass in which the frame moved on, with its
// quartiles and its parts: on the main thread the cache's client calls (finding, polling and
// waiting for frames), the upload (from locking a cached frame to unlocking it: the copy into the
// input's picture), the rest of the draw (the output and viewer passes and the pane's overlays, as
// far as the driver runs them before the swap) and the present (the swap and the device sync, with
// the drawing the driver still had queued); the same on the read-ahead threads for information.
// Then plain GL, in blocks alternating with the player's passes: the same bytes as a locked cached
// frame uploaded into a texture of their own format without conversion, one quad over the window,
// the swap and the device sync; the medians and their ratio (goal at most 1.1), and the median
// and quartiles of the ratios of each pair of blocks, which share the machine's load.
//
// It prints figures and never gates anything. Pin it and note the load, e.g.
//   LP_NUM_THREADS=2 taskset -c 2,3 xvfb-run -a -s "-screen 0 1920x1200x24" playback_bench /var/tmp/pb
#include <GL/glew.h>

#include "RenderDevices/LowLevel2/LowLevel.h"
#include "app/App_Plx.h"
#include "app/ProgramMain.h"
#include "bench/BenchPictures.h"
#include "bench/BenchStats.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/RenderSystem.h"
#include "engine/WinView.h"
#include "media/cache/base/FileCache.h"
#include "platform/LoopClock.h"
#include "platform/ProgramFolders.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWidth = 2048, kHeight = 1080;
constexpr int kFrames = 96, kBlocks = 24, kFramesPerBlock = 8;

double Ms(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::thread::id g_MainThread;

// Milliseconds spent in the cache's client calls and between lock and unlock (the upload), on the
// main thread and on the others.
struct CacheTimes {
    std::atomic<double> calls[2] = {0.0, 0.0}, upload[2] = {0.0, 0.0};
    std::atomic<int64_t> count[2] = {0, 0}, locks[2] = {0, 0};
};
CacheTimes g_Times;
// Every serial the cache answered with: a serial seen for the first time is a new entry, so a
// frame that was loaded once and comes back under a new serial had been dropped meanwhile.
std::mutex g_SerialLock;
std::set<uint64_t> g_Serials;
int64_t g_NewEntries = 0;
void NoteSerial(uint64_t serial) {
    if (!serial) return;
    std::scoped_lock hold(g_SerialLock);
    if (g_Serials.insert(serial).second) ++g_NewEntries;
}
int64_t NewEntries() {
    std::scoped_lock hold(g_SerialLock);
    return g_NewEntries;
}
thread_local Clock::time_point t_Locked;
// What the last main-thread lock gave: the cached frame's description.
std::mutex g_DescLock;
TextureDesc g_CachedDesc;

void Add(std::atomic<double>& sum, double ms) {
    double was = sum.load();
    while (!sum.compare_exchange_weak(was, was + ms)) {
    }
}
int Side() {
    return std::this_thread::get_id() == g_MainThread ? 0 : 1;
}

// The program's frame cache with its client calls timed.
class TimedFileCache : public FileCache {
public:
    using FileCache::FileCache;
    static FileCache* Make(int loaders, int threads) { return new TimedFileCache(loaders, threads); }

    template <class Call> auto Timed(Call call) {
        const auto start = Clock::now();
        auto result = call();
        Add(g_Times.calls[Side()], Ms(start, Clock::now()));
        ++g_Times.count[Side()];
        return result;
    }
    uint64_t OpenSource(uint64_t id, const char* name, int32_t frame, const int32_t* region,
                        RenderSystem* system, MetaData* metaData, int32_t level, bool keepData,
                        int32_t stereoMode, int32_t eye) override {
        const uint64_t serial = Timed([&] {
            return FileCache::OpenSource(id, name, frame, region, system, metaData, level, keepData,
                                         stereoMode, eye);
        });
        NoteSerial(serial);
        return serial;
    }
    int FindSource(uint64_t id, const char* name, uint64_t* serial, int32_t level, bool keepData,
                   int32_t stereoMode, int32_t eye) override {
        return Timed(
            [&] { return FileCache::FindSource(id, name, serial, level, keepData, stereoMode, eye); });
    }
    int GetState(uint64_t id, uint64_t serial, int32_t level) override {
        return Timed([&] { return FileCache::GetState(id, serial, level); });
    }
    bool WaitForReady(uint32_t milliseconds) override {
        return Timed([&] { return FileCache::WaitForReady(milliseconds); });
    }
    int LockFile(uint64_t serial, void** data, RenderTexture** texture, uint64_t* size, int32_t* level,
                 int32_t* levelUsed) override {
        const int locked =
            Timed([&] { return FileCache::LockFile(serial, data, texture, size, level, levelUsed); });
        if (locked) ++g_Times.locks[Side()];
        if (locked && texture && *texture && Side() == 0) {
            std::scoped_lock hold(g_DescLock);
            g_CachedDesc = (*texture)->desc;
        }
        t_Locked = Clock::now();
        return locked;
    }
    void UnlockFile(uint64_t serial) override {
        Add(g_Times.upload[Side()], Ms(t_Locked, Clock::now()));
        Timed([&] {
            FileCache::UnlockFile(serial);
            return 0;
        });
    }
};

// The same bytes as a cached frame, uploaded without conversion and drawn over the window.
struct PlainPath {
    GLuint texture = 0, program = 0;
    GLenum internalFormat = GL_RGBA16, format = GL_RGBA, type = GL_UNSIGNED_SHORT;
    std::vector<uint8_t> bytes;
    uint32_t width = 0, height = 0;

    // Null when made, else what failed.
    const char* Make(const TextureDesc& desc) {
        width = desc.width;
        height = desc.height;
        size_t pixelBytes = 8;
        if (desc.bitsPerChannel == 10) {
            internalFormat = GL_RGB10_A2, format = GL_RGBA, type = GL_UNSIGNED_INT_2_10_10_10_REV,
            pixelBytes = 4;
        } else if (desc.bitsPerChannel == 8) {
            internalFormat = GL_RGBA8, format = desc.channels == 3 ? GL_RGB : GL_RGBA,
            type = GL_UNSIGNED_BYTE;
            pixelBytes = desc.channels;
        } else if (desc.pixelType == 1) {
            internalFormat = GL_RGBA16F, format = desc.channels == 3 ? GL_RGB : GL_RGBA, type = GL_HALF_FLOAT;
            pixelBytes = 2 * desc.channels;
        } else {
            format = desc.channels == 3 ? GL_RGB : GL_RGBA;
            pixelBytes = 2 * desc.channels;
        }
        if (!width || !height) return "the cached frame has no size";
        while (glGetError() != GL_NO_ERROR) {
        }
        bytes.assign(size_t(width) * height * pixelBytes, 0x5a);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), GLsizei(width), GLsizei(height), 0, format,
                     type, bytes.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        if (glGetError() != GL_NO_ERROR) return "the texture could not be made (GL error)";
        const char* fragment = "uniform sampler2D tex1;\n"
                               "void main()\n{\n gl_FragColor = texture2D( tex1, gl_TexCoord[0].xy );\n}\n";
        GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(shader, 1, &fragment, nullptr);
        glCompileShader(shader);
        GLint compiled = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        program = glCreateProgram();
        glAttachShader(program, shader);
        glLinkProgram(program);
        glDeleteShader(shader);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!compiled) return "the shader did not compile";
        return linked ? nullptr : "the program did not link";
    }
    // One frame into the window's back buffer of w x h, the picture fitted to the width.
    void Frame(int32_t w, int32_t h) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, w, 0, h, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), format, type, bytes.data());
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "tex1"), 0);
        const float ph = float(height) * float(w) / float(width), y0 = (float(h) - ph) / 2;
        glBegin(GL_QUADS);
        glTexCoord2f(0, 1);
        glVertex2f(0, y0);
        glTexCoord2f(1, 1);
        glVertex2f(float(w), y0);
        glTexCoord2f(1, 0);
        glVertex2f(float(w), y0 + ph);
        glTexCoord2f(0, 0);
        glVertex2f(0, y0 + ph);
        glEnd();
        glUseProgram(0);
        glBindTexture(GL_TEXTURE_2D, 0);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    void Free() {
        glDeleteTextures(1, &texture);
        glDeleteProgram(program);
    }
};

// One pass of a shown frame and its parts (ms).
struct PassFigures {
    std::vector<double> pass, calls, upload, rest, present, otherCalls, otherUpload;
};

class Bench {
public:
    explicit Bench(App_Plx* application) : app(application) {}

    Window* Main() { return app->FindWindow(WK_Main, "pallex"); }
    orvel::PlayerControls* Controls() { return View_Player::Controls(); }

    // The main loop's steps of one pass, without waiting; the draw and present timed.
    void Pass(double* drawMs = nullptr, double* presentMs = nullptr) {
        const float dt = float(frameClock.Lap());
        ReviewTools().CreateGlobalTools();
        app->TickEngines(dt);
        app->FlagAllInput();
        Projects().WatcherBeginFrame();
        Projects().WatcherMerge();
        const std::vector<Window*> round = app->windows;
        for (Window* window : round)
            app->StepWindow(window, dt);
        const auto start = Clock::now();
        for (Window* window : round) {
            window->drawnThisPass = 0;
            app->RelayoutWindow(window);
        }
        const auto drawn = Clock::now();
        for (Window* window : round)
            window->drawnThisPass = 0;
        app->RefreshWindows();
        const auto presented = Clock::now();
        DispatchPendingMessages();
        app->ProcessAllInput();
        if (app->viewSwitch.countdown > 0 && --app->viewSwitch.countdown == 0) app->SwitchView();
        app->RunDeferredScripts();
        if (drawMs) *drawMs = Ms(start, drawn);
        if (presentMs) *presentMs = Ms(drawn, presented);
    }
    // Passes until the test holds or the time is up.
    bool PassUntil(const std::function<bool()>& done, double seconds) {
        const auto limit = Clock::now() + std::chrono::duration<double>(seconds);
        while (Clock::now() < limit) {
            Pass();
            if (done()) return true;
        }
        return false;
    }

    // The frame of the sub that the first viewer's picture is, or -1 (the black picture shown
    // while its file still loads is no frame).
    static int32_t ViewerFrame() {
        PlayerLayout_Layout* layout = View_Player::ActiveLayout();
        layoutViewer* viewer = layout ? layout->GetViewer(0) : nullptr;
        if (!viewer || !viewer->renders || viewer->renders->currentFrame[0] < 0) return -1;
        return viewer->renders->currentFrame[0] - viewer->GetStartFrame();
    }
    struct LoopDrops {
        int dropped = 0;       // not shown in a pass that the transport was at them
        int neverOnScreen = 0; // not the first viewer's picture after any pass
        int startSkipped = 0;  // of `dropped`, passed by the loop's first advance
    };
    // One loop of the sub played through: the passes in which the frame moved on, and the frames
    // the transport passed that never showed (after no pass was the layout ready with the first
    // viewer showing them). A viewer shows a frame a pass after asking for it, so when a pass takes
    // longer than a frame, the transport has moved on by the time the frame shows: such a frame
    // counts as dropped, but not as never on screen. Right after play starts, skip mode moves a
    // whole second on at once (`startSkipped`).
    LoopDrops PlayLoop(PassFigures* figures, std::vector<double>* passes = nullptr) {
        orvel::PlayerControls* controls = Controls();
        std::vector<bool> shown(size_t(controls->length), false);
        std::vector<bool> onScreen(size_t(controls->length), false);
        int32_t last = controls->GetFrame();
        const int32_t first = last;
        int32_t firstAdvance = -1;
        bool wrapped = false;
        const auto limit = Clock::now() + std::chrono::seconds(60);
        while (!wrapped && Clock::now() < limit) {
            const double calls0 = g_Times.calls[0], upload0 = g_Times.upload[0];
            const double calls1 = g_Times.calls[1], upload1 = g_Times.upload[1];
            const auto start = Clock::now();
            double draw = 0, present = 0;
            Pass(&draw, &present);
            const double total = Ms(start, Clock::now());
            const int32_t picture = ViewerFrame();
            if (picture >= 0 && size_t(picture) < onScreen.size()) onScreen[size_t(picture)] = true;
            const int32_t frame = controls->GetFrame();
            if (frame < last) {
                wrapped = true;
                break;
            }
            if (controls->frameReady && picture == frame && frame >= 0 && size_t(frame) < shown.size())
                shown[size_t(frame)] = true;
            if (frame != last) {
                if (firstAdvance < 0) firstAdvance = frame;
                if (passes) passes->push_back(total);
                if (figures) {
                    const double calls = g_Times.calls[0] - calls0, upload = g_Times.upload[0] - upload0;
                    figures->pass.push_back(total);
                    figures->calls.push_back(calls);
                    figures->upload.push_back(upload);
                    figures->rest.push_back(draw - calls - upload);
                    figures->present.push_back(present);
                    figures->otherCalls.push_back(g_Times.calls[1] - calls1);
                    figures->otherUpload.push_back(g_Times.upload[1] - upload1);
                }
            }
            last = frame;
        }
        LoopDrops drops;
        for (size_t f = 0; f < shown.size(); ++f) {
            drops.dropped += shown[f] ? 0 : 1;
            drops.neverOnScreen += shown[f] || onScreen[f] ? 0 : 1;
        }
        for (int32_t f = first + 1; f < firstAdvance && size_t(f) < shown.size(); ++f)
            drops.startSkipped += shown[size_t(f)] ? 0 : 1;
        return drops;
    }

    App_Plx* app;
    LoopStopwatch frameClock;
};

void PrintPart(const char* name, const std::vector<double>& values) {
    std::printf("  %-34s median %7.2f ms (quartiles %.2f .. %.2f)\n", name, Median(values),
                Quantile(values, 0.25), Quantile(values, 0.75));
}

// The player's figures and plain GL's at the window's present size.
bool MeasureAt(Bench& bench, int32_t width, int32_t height) {
    Window* main = bench.Main();
    main->SetRect(0, 0, width, height, false);
    View_Player* player = bench.app->playerView;
    auto paneIs = [&] {
        int32_t x = 0, y = 0, w = 0, h = 0;
        player->GetWindowRect(x, y, w, h);
        return w == width && h == height;
    };
    if (!bench.PassUntil(paneIs, 20)) {
        int32_t x = 0, y = 0, w = 0, h = 0;
        player->GetWindowRect(x, y, w, h);
        std::printf("the player pane is %d x %d, not %d x %d\n", w, h, width, height);
    }
    player->ZoomViewerFit();
    {
        PlayerLayout_Layout* layout = View_Player::ActiveLayout();
        std::printf("player shown: %d; its layout: %d viewer(s), %d frames\n", int(App_Plx::IsShown(player)),
                    layout ? layout->ViewerCount() : 0, layout ? layout->GetLength() : 0);
        // The menu bar and the information line show while the pointer is near the pane's top.
        const PointI pointer = player->ToPaneCoords(player->GetMousePos());
        std::printf("pointer in the pane at (%d, %d); menu bar shown: %d\n", pointer.x, pointer.y,
                    int(player->menuBarShown));
    }
    orvel::PlayerControls* controls = bench.Controls();
    controls->DoCommand(0);
    controls->SetFrame(0);
    controls->skipFrames = true;
    controls->DoCommand(4);
    std::printf("\n%d x %d player pane, %d frames of %u x %u 10-bit DPX at %.0f fps, skip mode\n", width,
                height, controls->length, kWidth, kHeight, controls->targetFps);
    // The cache fills while the sub plays: loops until one shows every frame (at most 8 loops or
    // three minutes, for a machine too busy to decode in time).
    const auto fillLimit = Clock::now() + std::chrono::minutes(3);
    FileCache* cache = bench.app->FrameCache();
    for (int loop = 1; loop <= 8 && Clock::now() < fillLimit; ++loop) {
        const int64_t locks0 = g_Times.locks[0], entries0 = NewEntries();
        std::vector<double> passes;
        const auto loopStart = Clock::now();
        const Bench::LoopDrops fill = bench.PlayLoop(nullptr, &passes);
        // What the cache did meanwhile: the main thread's locks (frames uploaded), the entries
        // made (loads; a frame made again was dropped before), and what still waits.
        std::printf(
            "filling loop %d: %d frames dropped (%d passed by its first advance; %d never on screen); "
            "%.1f s, pass median %.2f ms; %lld main-thread locks, %lld new cache entries; %zu "
            "decoding or to decode, %zu queued or loading, %llu MB spare\n",
            loop, fill.dropped, fill.startSkipped, fill.neverOnScreen, Ms(loopStart, Clock::now()) / 1000.0,
            Median(passes), (long long)(g_Times.locks[0] - locks0), (long long)(NewEntries() - entries0),
            cache ? cache->ListDecoding().size() : size_t(0),
            cache ? cache->CountQueuedAndLoading() : size_t(0),
            cache ? (unsigned long long)(cache->SpareBytes() >> 20) : 0ull);
        if (fill.dropped == 0) break;
    }
    std::printf("cache calls so far: %lld on the main thread (%lld locks), %lld on others (%lld locks)\n",
                (long long)g_Times.count[0], (long long)g_Times.locks[0], (long long)g_Times.count[1],
                (long long)g_Times.locks[1]);
    PassFigures figures;
    const Bench::LoopDrops one = bench.PlayLoop(&figures), two = bench.PlayLoop(&figures);
    const double fps = controls->MeasureFps();
    std::printf("dropped frames over two loops: %d (goal 0; %d never on screen); MeasureFps %.3f\n",
                one.dropped + two.dropped, one.neverOnScreen + two.neverOnScreen, fps);
    PrintPart("pass in which the frame moved on", figures.pass);
    PrintPart("  cache calls (find, poll, wait)", figures.calls);
    PrintPart("  upload of the cached frame", figures.upload);
    PrintPart("  output and viewer passes, overlays", figures.rest);
    PrintPart("  present (swap, device sync)", figures.present);
    PrintPart("read-ahead threads: cache calls", figures.otherCalls);
    PrintPart("read-ahead threads: upload", figures.otherUpload);
    {
        std::scoped_lock hold(g_DescLock);
        std::printf("cached frame: %u x %u, %u channels, %u bits, pixel type %u\n", g_CachedDesc.width,
                    g_CachedDesc.height, g_CachedDesc.channels, g_CachedDesc.bitsPerChannel,
                    g_CachedDesc.pixelType);
    }

    // Plain GL against the player's passes, in alternating blocks while playing.
    PlainPath plain;
    TextureDesc desc;
    {
        std::scoped_lock hold(g_DescLock);
        desc = g_CachedDesc;
    }
    Engine2D* engine = main->GetEngine();
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!context) return false;
    if (!desc.width || !desc.height) {
        // Nothing to copy: the main thread never locked a cached frame at this size.
        std::printf("plain GL: no cached frame was locked on the main thread, so there is no frame "
                    "to draw (%lld main-thread locks in all)\n",
                    (long long)g_Times.locks[0]);
        return false;
    }
    context->renderStart();
    const char* failure = plain.Make(desc);
    context->renderEnd();
    if (failure) {
        std::printf("plain GL: %s\n", failure);
        return false;
    }
    auto plainFrame = [&] {
        context->renderStart();
        plain.Frame(width, height);
        context->renderEnd();
        main->Present();
        context->Sync();
    };
    // A player pass that shows a new frame: passes until the frame moves on.
    auto playerFrame = [&] {
        const int32_t at = controls->GetFrame();
        for (int i = 0; i < 200 && controls->GetFrame() == at; ++i)
            bench.Pass();
    };
    std::vector<double> ours, base;
    for (int i = 0; i < 3; ++i) {
        playerFrame();
        plainFrame();
    }
    // Each pair of blocks gives a ratio of its two medians: the machine's load drifts over the
    // run, and a pair sees the same load.
    std::vector<double> ratios;
    for (int block = 0; block < kBlocks; ++block) {
        const size_t ours0 = ours.size(), base0 = base.size();
        for (int pass = 0; pass < 2; ++pass) {
            const bool player = (pass == 0) == (block % 2 == 0);
            for (int i = 0; i < kFramesPerBlock; ++i) {
                if (player) {
                    // The passes waiting for the clock are not the pass's cost: time the one that
                    // moves the frame on.
                    const int32_t at = controls->GetFrame();
                    double last = 0;
                    for (int k = 0; k < 200; ++k) {
                        const auto start = Clock::now();
                        bench.Pass();
                        last = Ms(start, Clock::now());
                        if (controls->GetFrame() != at) break;
                    }
                    ours.push_back(last);
                } else {
                    const auto start = Clock::now();
                    plainFrame();
                    base.push_back(Ms(start, Clock::now()));
                }
            }
        }
        const double pairBase = Median(std::vector<double>(base.begin() + std::ptrdiff_t(base0), base.end()));
        if (pairBase > 0)
            ratios.push_back(Median(std::vector<double>(ours.begin() + std::ptrdiff_t(ours0), ours.end())) /
                             pairBase);
    }
    context->renderStart();
    plain.Free();
    context->renderEnd();
    const double mo = Median(ours), mb = Median(base);
    std::printf("alternating blocks (%d pairs of %d frames each):\n", kBlocks, kFramesPerBlock);
    PrintPart("player pass", ours);
    PrintPart("plain GL upload, draw, swap", base);
    std::printf("ratio player / plain GL: %.3f (goal at most 1.10); per block pair median %.3f "
                "(quartiles %.3f .. %.3f)\n",
                mb > 0 ? mo / mb : 0.0, Median(ratios), Quantile(ratios, 0.25), Quantile(ratios, 0.75));
    controls->DoCommand(0);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::error_code error;
    const std::string folder = std::filesystem::absolute(argc > 1 ? argv[1] : ".", error).string();
    std::filesystem::create_directories(folder + "/alldata/profiles/default", error);
    PrintBenchLoad();
    const auto writeStart = Clock::now();
    const std::vector<std::string> frames =
        BenchPictureSet(folder, "pb.", "dpx", kFrames, 1, kWidth, kHeight, true);
    if (frames.empty()) {
        std::printf("playback_bench: the DPX frames could not be written into %s\n", folder.c_str());
        return 1;
    }
    std::printf("playback_bench: %d DPX frames in %s (%.1f s to write or check)\n", kFrames, folder.c_str(),
                Ms(writeStart, Clock::now()) / 1000.0);
    std::ofstream(folder + "/alldata/profiles/default/Pallex.cfg")
        << "WINPOS=0,0,1920,1080\nPLAYIMMEDIATELY=0\nVSYNC=0\nPREBUFFERING=1\n";
    setenv("PALLEX_ALLDATA_DIR", (folder + "/alldata").c_str(), 1);
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("LP_NUM_THREADS: %s\n", threads ? threads : "(unset)");

    g_MainThread = std::this_thread::get_id();
    InitLowLevel();
    const char* const arguments[] = {argv[0], frames[0].c_str()};
    InitProgramFolders(2, arguments);
    App_Plx* app = StartApplication(&TimedFileCache::Make);
    int result = 1;
    if (app->currentEngine) {
        app->OpenUI();
        Bench bench(app);
        app->ShowControls(false);
        if (FileCache* cache = app->FrameCache()) {
            const int64_t frameBytes = int64_t(kWidth) * kHeight * 8;
            cache->SetMemoryLimit(frameBytes * kFrames * 5 / 4 + (int64_t(256) << 20));
            std::printf("frame-cache budget: %lld MB\n", (long long)(cache->MemoryLimit() >> 20));
        }
        if (Engine2D* engine = app->currentEngine; engine && engine->Context())
            engine->Context()->SetVSync(0);
        if (Window* main = bench.Main(); main && main->GetEngine() && main->GetEngine()->Context()) {
            main->GetEngine()->Context()->renderStart();
            std::printf("GL_RENDERER: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
            main->GetEngine()->Context()->renderEnd();
        }
        const bool loaded = bench.app->playerView && bench.PassUntil(
                                                         [&] {
                                                             orvel::PlayerControls* controls =
                                                                 bench.Controls();
                                                             return controls && controls->length == kFrames;
                                                         },
                                                         60);
        if (!loaded) {
            std::printf("playback_bench: the sequence did not load into the player\n");
        } else if (MeasureAt(bench, 1920, 1080) && MeasureAt(bench, 1280, 720)) {
            result = 0;
        }
        PrintBenchLoad();
        for (Window* window : std::vector<Window*>(app->windows))
            app->CloseWindow(window);
        for (int i = 0; i < 5 && !app->windows.empty(); ++i)
            bench.Pass();
        app->Shutdown();
    }
    EndApplication(app);
    ShutdownLowLevel();
    return result;
}
