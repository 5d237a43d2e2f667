// render_queue_dpx: a track of 48 frames of 2048 x 1080 16-bit TIFF files (written here with
// libtiff through the image writer) rendered through a render queue with one Sequence output in
// dpx at source size, driven as the main loop drives it (QueueControls::Render, then passes of up
// to ten render steps), against a baseline doing the same work without queue or composition: the
// same FetchViewerFrame of the same kind of viewer, one draw into a target of the same size, the
// same read-back, and OutputWriter::WriteFrame of the DPX file. glFinish ends every frame on both
// paths. After a warm-up the paths run in alternating blocks of 12 frames over the same frames;
// the medians per frame, both rates and the ratio queue / baseline are printed, and for
// information the queue with the time-code burn-in.
//
// Run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2, pinned with taskset.
#include <GL/glew.h>

#include "RenderDevices/LowLevel2/SequenceList.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "bench/BenchStats.h"
#include "engine/Engine2D.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "graph/GPULib.h"
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/ImageWriter.h"
#include "media/formats/output/OutputWriter.h"
#include "project/ProjectServices.h"
#include "render/QueueControls.h"
#include "render/RenderStep.h"
#include "views/layout/PlayerLayout.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kWidth = 2048, kHeight = 1080;
constexpr int kFrames = 48, kBlockFrames = 12;

using Clock = std::chrono::steady_clock;

struct BenchItem {
    GraphLibB* library = nullptr;
};

class BenchProjects : public ProjectServices {
public:
    static PlxProject* Project() {
        static char tag;
        return reinterpret_cast<PlxProject*>(&tag);
    }
    PlxProject* ActiveProject() override { return Project(); }
    std::vector<PlxProject*> OpenProjects() override { return {Project()}; }
    double FPS(PlxProject*) override { return 24.0; }
    void* FindItemByGraph(PlxProject* project, GraphLibB* library) override {
        for (BenchItem* item : items)
            if (project && item->library == library) return item;
        return nullptr;
    }
    GraphLibB* ItemLibrary(void* item) override {
        return item ? static_cast<BenchItem*>(item)->library : nullptr;
    }
    PlxProject* FindProjectOfGraph(GraphLibB* library) override { return library ? Project() : nullptr; }
    RenderLib* RenderEngine(PlxProject* project) override { return project ? engine : nullptr; }
    std::string ProjectName(PlxProject* project) override { return project ? "bench" : std::string(); }
    void FrameSize(PlxProject* project, int32_t* w, int32_t* h) override {
        *w = project ? int32_t(kWidth) : 0;
        *h = project ? int32_t(kHeight) : 0;
    }
    std::vector<BenchItem*> items;
    RenderLib* engine = nullptr;
};

// A 16-bit RGB gradient with the frame number as a patch.
bool WriteBenchFrame(const std::string& path, int number) {
    std::vector<uint16_t> rgb(size_t(kWidth) * kHeight * 3);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            uint16_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
            p[0] = uint16_t(x * 32), p[1] = uint16_t(y * 60), p[2] = uint16_t((x + y) * 20);
            if (x < 256 && y < 256) p[0] = p[1] = p[2] = uint16_t(number * 1300);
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

double Milliseconds(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void Finish() {
    std::scoped_lock gl(GLLock());
    glFinish();
}

// The baseline: a viewer of its own over a pipeline of the track, a target and a readback
// texture of the output's size, and a DPX sequence writer.
struct Baseline {
    Baseline(RenderLib* engine, _TrackM* track, const std::string& folder) : engine(engine) {
        viewer = new layoutViewer(nullptr, "baseline");
        viewer->renderEngine = engine;
        pipeline =
            engine->CreateInstance(track->node->graph->lib->owner, nullptr, track->node, 3, 0, nullptr);
        viewer->renders->main[0] = pipeline;
        RenderSystem* system = engine->GetRenderSystem();
        TextureDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.channels = 4;
        desc.bitsPerChannel = 16;
        desc.pixelType = 1;
        desc.usage = kTextureUsageCpu;
        readback = system->CreateTexture(desc);
        desc.usage = kTextureUsageOffscreenTarget;
        target = system->CreateRenderPicture(desc);
        writer = std::make_unique<OutputWriter>((folder + "/base_#.dpx").c_str());
        writer->SetFormat(int32_t(kWidth), int32_t(kHeight), 24.0, "tempoutname", 4, 16);
        writer->OpenOutput();
        writer->Start();
    }
    void Frame(int frame) {
        while (!FetchViewerFrame(viewer->renders.get(), engine, frame, 24.0, 0, 0, 1, 2) ||
               viewer->renders->currentFrame[0] != frame)
            if (FileCache* cache = engine->GetFrameCache()) cache->WaitForReady(5);
        RenderPicture* picture = viewer->renders->current[0];
        if (target->BeginTarget()) {
            target->texture->Clear(0, 0, 0, 0);
            picture->pivot[0] = picture->pivot[1] = 0;
            picture->Draw();
            target->EndTarget();
        }
        target->texture->CopyTo(readback);
        TextureLock lock;
        if (void* pixels = readback->WriteStart(&lock, 0)) {
            int error = 0;
            writer->WriteFrame(QueueMappedImage(lock, pixels, kWidth, kHeight), frame, &error);
            readback->WriteEnd();
        }
        Finish();
    }

    RenderLib* engine;
    layoutViewer* viewer = nullptr;
    RenderInstance* pipeline = nullptr;
    RenderPicture* target = nullptr;
    RenderTexture* readback = nullptr;
    std::unique_ptr<OutputWriter> writer;
};

// The queue path: one output over the whole track, stepped as the main loop steps it; Frames
// renders the next count frames (steps of a pass until the current frame moved on).
struct QueuePath {
    QueuePath(_TrackM* track, const std::string& folder, bool timecode) {
        controls = new QueueControls(nullptr);
        queue = controls->QueueCreate("bench");
        queue->SetSourceNode(track);
        output = queue->OutputCreate("dpx");
        output->SetInterface("Sequence");
        output->SetFormat("dpx");
        output->DefaultBits();
        output->SetFilename((folder + "/queue_#.dpx").c_str());
        if (timecode) output->SetOption("timecode");
        controls->Render(queue);
    }
    ~QueuePath() {
        controls->CancelRenders();
        controls->DecRef();
    }
    // One frame as the main loop renders it: passes of up to ten steps inside the render bracket
    // until the frame moved on; between passes the loop waits, here for the frame cache as the
    // baseline does. False when the queue is done.
    bool Frame(Engine2D* engine2d, RenderSystem* system, RenderLib* engine) {
        if (!controls->IsRendering()) return false;
        const int32_t before = output->currentFrame;
        while (controls->IsRendering() && (output->currentFrame == before || !output->pipelines[0])) {
            engine2d->Context()->renderStart();
            for (int n = 0; n < 10; ++n)
                if (!RenderQueueStep(controls, engine2d, system) || output->currentFrame != before) break;
            engine2d->Context()->renderEnd();
            if (controls->IsRendering() && output->currentFrame == before)
                if (FileCache* cache = engine->GetFrameCache()) cache->WaitForReady(5);
        }
        Finish();
        return true;
    }
    QueueControls* controls = nullptr;
    _Queue3* queue = nullptr;
    _Queue3Out* output = nullptr;
};

double LoadAverage() {
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

} // namespace

int main() {
    SetFileCacheFactory(&MakeFileCache);
    BenchProjects projects;
    SetProjectServices(&projects);
    auto* engine = new RenderLib("sys/", 3);
    if (!engine->GetRenderDevice() ||
        !RDevice_OpenGL::Attach(engine->GetRenderDevice()->GLDevice(), nullptr)) {
        std::printf("render_queue_dpx: no OpenGL device\n");
        return 1;
    }
    projects.engine = engine;
    RenderSystem* system = engine->GetRenderSystem();
    Engine2D display;
    if (!display.Open(true, engine->GetRenderDevice())) {
        std::printf("render_queue_dpx: no 2-D engine\n");
        return 1;
    }

    char pattern[] = "/tmp/render_queue_dpx_XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) return 1;
    const std::string folder = made;
    std::printf("writing %d frames of %u x %u 16-bit TIFF...\n", kFrames, kWidth, kHeight);
    auto* item = new BenchItem;
    item->library = engine->libbAdd("plate", BenchProjects::Project());
    BaseGraph* comp = item->library->GraphAdd("comp");
    const SlotRef loaderOutput{comp->CreateNode("Loader", "Loader1"), kSlotOutput, 0, 0};
    GraphConnectIO(item->library, comp, &loaderOutput, "out1", kSlotOutput);
    item->library->SetEnd(kFrames);
    auto* sequence = new FileSequence();
    sequence->SetFolder((folder + "/media").c_str(), nullptr);
    sequence->SetAffixes("plate.", ".tif");
    std::filesystem::create_directories(folder + "/media");
    for (int i = 1; i <= kFrames; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "plate.%04d.tif", i);
        if (!WriteBenchFrame(folder + "/media/" + name, i)) {
            std::printf("render_queue_dpx: cannot write %s\n", name);
            return 1;
        }
        sequence->AddEntry(name, i);
    }
    dynamic_cast<_Loader*>(loaderOutput.node->renderNode)->sequence = sequence;
    projects.items.push_back(item);
    auto* subItem = new BenchItem;
    subItem->library = engine->libbAdd("sub", BenchProjects::Project());
    _TrackM* track = GraphAddTrack(subItem->library->GraphAdd("main"), nullptr);
    projects.items.push_back(subItem);
    TrackInsertClip(track, item, -1, true);
    TrackRebuild(track);

    {
        std::scoped_lock gl(GLLock());
        std::printf("GL_RENDERER: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    }
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("LP_NUM_THREADS: %s, load average at start: %.2f\n", threads ? threads : "(unset)",
                LoadAverage());

    std::vector<double> queueTimes, baseTimes;
    {
        Baseline base(engine, track, folder);
        QueuePath queue(track, folder, false);
        // Warm-up: the first frames of both (set-up, shaders, the frame cache's first reads).
        for (int i = 0; i < 2; ++i) {
            queue.Frame(&display, system, engine);
            base.Frame(i);
        }
        int next = 2;
        for (int block = 0; next < kFrames; ++block) {
            const int first = next, count = std::min(kBlockFrames, kFrames - next);
            const bool queueFirst = block % 2 == 0;
            for (int pass = 0; pass < 2; ++pass) {
                const bool isQueue = (pass == 0) == queueFirst;
                for (int i = 0; i < count; ++i) {
                    const auto start = Clock::now();
                    if (isQueue)
                        queue.Frame(&display, system, engine);
                    else
                        base.Frame(first + i);
                    (isQueue ? queueTimes : baseTimes).push_back(Milliseconds(start));
                }
            }
            next += count;
        }
        if (queue.output->currentFrame != kFrames && queue.controls->IsRendering())
            std::printf("render_queue_dpx: the queue stopped at frame %d\n", queue.output->currentFrame);
    }
    const double queueMedian = Median(queueTimes), baseMedian = Median(baseTimes);
    std::printf("queue:    median %.2f ms per frame (%.2f fps), quartiles %.2f .. %.2f (%zu frames)\n",
                queueMedian, queueMedian > 0 ? 1000.0 / queueMedian : 0.0, Quantile(queueTimes, 0.25),
                Quantile(queueTimes, 0.75), queueTimes.size());
    std::printf("baseline: median %.2f ms per frame (%.2f fps), quartiles %.2f .. %.2f (%zu frames)\n",
                baseMedian, baseMedian > 0 ? 1000.0 / baseMedian : 0.0, Quantile(baseTimes, 0.25),
                Quantile(baseTimes, 0.75), baseTimes.size());
    std::printf("ratio queue / baseline: %.3f (goal: at most 1.1)\n",
                baseMedian > 0 ? queueMedian / baseMedian : 0.0);

    // For information: the queue with the time-code burn-in.
    std::vector<double> burnTimes;
    {
        QueuePath queue(track, folder + "/tc", true);
        queue.Frame(&display, system, engine);
        for (int i = 0; i < 24; ++i) {
            const auto start = Clock::now();
            if (!queue.Frame(&display, system, engine)) break;
            burnTimes.push_back(Milliseconds(start));
        }
    }
    std::printf("queue with time-code burn-in (information): median %.2f ms per frame (%zu frames)\n",
                Median(burnTimes), burnTimes.size());
    std::printf("load average at end: %.2f\n", LoadAverage());

    UnbindRenderStepViewer(RenderStepViewerOutput());
    display.Close();
    delete engine;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return 0;
}
