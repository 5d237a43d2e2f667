#pragma once
// What the render queue benchmarks share: the 2048 x 1080 16-bit TIFF sources they write, the
// project services of their render engine, and the queue path (a render queue with one DPX
// Sequence output over a track, stepped as the main loop steps it).

#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "bench/BenchProject.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/RenderSystem.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/ImageTypes.h"
#include "media/formats/ImageWriter.h"
#include "render/QueueControls.h"
#include "render/RenderQueue.h"
#include "render/RenderStep.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sched.h>
#include <string>
#include <tiffio.h>
#include <vector>

namespace renderbench {

constexpr uint32_t kWidth = 2048, kHeight = 1080;
constexpr int kFrames = 48, kBlockFrames = 12;

using Clock = std::chrono::steady_clock;

// The queue's project: its engine, name and frame size as the render step asks for them.
class QueueBenchProjects : public BenchProjects {
public:
    std::vector<PlxProject*> OpenProjects() override { return {Project()}; }
    PlxProject* FindProjectOfGraph(GraphLibB* library) override { return library ? Project() : nullptr; }
    RenderLib* RenderEngine(PlxProject* project) override { return project ? engine : nullptr; }
    std::string ProjectName(PlxProject* project) override { return project ? "bench" : std::string(); }
    void FrameSize(PlxProject* project, int32_t* w, int32_t* h) override {
        *w = project ? int32_t(kWidth) : 0;
        *h = project ? int32_t(kHeight) : 0;
    }
    RenderLib* engine = nullptr;
};

// The benches' render set-up: the frame cache, the queue's project, a render library on an
// OpenGL device, a 2-D engine and a new temporary folder. Open is false, after a line naming what
// is missing, when one of them cannot be had.
struct QueueBenchSetup {
    bool Open(const char* bench) {
        SetFileCacheFactory(&MakeFileCache);
        SetProjectServices(&projects);
        engine = new RenderLib("sys/", 3);
        if (!engine->GetRenderDevice() ||
            !RDevice_OpenGL::Attach(engine->GetRenderDevice()->GLDevice(), nullptr)) {
            std::printf("%s: no OpenGL device\n", bench);
            return false;
        }
        projects.engine = engine;
        if (!display.Open(true, engine->GetRenderDevice())) {
            std::printf("%s: no 2-D engine\n", bench);
            return false;
        }
        std::string pattern = std::string("/tmp/") + bench + "_XXXXXX";
        if (!mkdtemp(pattern.data())) return false;
        folder = pattern;
        return true;
    }
    QueueBenchProjects projects;
    RenderLib* engine = nullptr;
    Engine2D display;
    std::string folder;
};

// Frame number of the bench's gradient as a 16-bit TIFF file, Deflate-compressed with libtiff
// itself (as scanned plates often come: their decode costs far more than the render) or plain
// through the image writer.
inline bool WriteBenchFrame(const std::string& path, int number, bool deflate) {
    std::vector<uint16_t> rgb = BenchGradient(kWidth, kHeight, number);
    if (deflate) {
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        if (!tif) return false;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
        bool written = true;
        for (uint32_t y = 0; y < kHeight && written; ++y)
            written = TIFFWriteScanline(tif, rgb.data() + size_t(y) * kWidth * 3, y, 0) >= 0;
        TIFFClose(tif);
        return written;
    }
    ImageInfo image;
    image.data = rgb.data();
    image.rowBytes = int32_t(kWidth * 6);
    image.width = kWidth;
    image.height = kHeight;
    image.depth = 16;
    image.channels = 3;
    ImageWriter writer;
    int error = 0;
    return writer.SetupFile(path.c_str(), kWidth, kHeight, 3, 16, 95) && writer.Open(&error) &&
           writer.Write(&image) && writer.Close();
}

inline double Milliseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

inline void Finish() {
    std::scoped_lock gl(GLLock());
    glFinish();
}

// The queue path: one output over the whole track, stepped as the main loop steps it; Frames
// renders the next count frames (steps of a pass until the current frame moved on).
struct QueuePath {
    // first and last (inclusive) bound the frames when first is not negative.
    QueuePath(_TrackM* track, const std::string& folder, bool timecode, int32_t first = -1,
              int32_t last = -1) {
        controls = new QueueControls(nullptr);
        queue = controls->QueueCreate("bench");
        queue->SetSourceNode(track);
        output = queue->OutputCreate("dpx");
        output->SetInterface("Sequence");
        output->SetFormat("dpx");
        output->DefaultBits();
        output->SetFilename((folder + "/queue_#.dpx").c_str());
        if (timecode) output->SetOption("timecode");
        if (first >= 0) {
            output->frameStart = first;
            output->frameEnd = last;
            output->frameStartSet = output->frameEndSet = true;
        }
        controls->Render(queue);
    }
    // A proxy output of that level (SetProxyMode, as a script makes one); its files go to the
    // frame cache's mirror folders. The output is held: a finished proxy queue deletes it.
    QueuePath(_TrackM* track, int32_t proxyLevel) {
        controls = new QueueControls(nullptr);
        queue = controls->QueueCreate("proxy");
        queue->SetSourceNode(track);
        output = queue->OutputCreate("proxy");
        output->SetProxyMode(proxyLevel, false);
        output->IncRef();
        held = true;
        controls->Render(queue);
    }
    ~QueuePath() {
        controls->CancelRenders();
        if (held) output->DecRef();
        controls->DecRef();
    }
    // One frame as the main loop renders it: passes of up to ten steps within two seconds inside
    // the render bracket (App_Plx::RenderQueueFrames), back to back as the loop runs them while a
    // render is on, until the frame moved on; a pass ends early at that point only so that frames
    // can be timed one by one. False when the queue is done.
    bool Frame(Engine2D* engine2d, RenderSystem* system) {
        if (!controls->IsRendering()) return false;
        const int32_t before = output->currentFrame;
        while (controls->IsRendering() && (output->currentFrame == before || !output->pipelines[0])) {
            engine2d->Context()->renderStart();
            const auto pass = Clock::now();
            for (int steps = 1;; ++steps)
                if (!RenderQueueStep(controls, engine2d, system) || output->currentFrame != before ||
                    steps >= 10 || Milliseconds(pass) > 2000.0)
                    break;
            engine2d->Context()->renderEnd();
        }
        Finish();
        return true;
    }
    QueueControls* controls = nullptr;
    _Queue3* queue = nullptr;
    _Queue3Out* output = nullptr;
    bool held = false;
};

// The processors the benchmark may run on (as taskset pinned it).
inline void PrintBenchProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return;
    std::printf("processors:");
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) std::printf(" %d", cpu);
    std::printf("\n");
}

} // namespace renderbench
