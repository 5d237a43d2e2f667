// render_queue_dpx: a track of 48 frames of 2048 x 1080 16-bit TIFF files (written here with
// libtiff through the image writer) rendered through a render queue with one Sequence output in
// dpx at source size, driven as the main loop drives it (QueueControls::Render, then passes of up
// to ten render steps within two seconds, back to back), against a baseline doing the same work
// without queue or composition: the same FetchViewerFrame of the same kind of viewer, one draw
// into a target of the same size, the same read-back, and OutputWriter::WriteFrame of the DPX
// file. glFinish ends every frame on both paths. After a warm-up the paths run in alternating
// blocks of 12 frames over the same frames. Each path reads the files under names of its own
// (hard links of the same files), so that each reads and decodes every frame it renders: with
// one set of names the path running second in a block would find the first path's frames
// decoded in the frame cache. The medians per frame, both rates and the ratio queue / baseline
// are printed, with the ratios of the blocks, and for information the queue with the time-code
// burn-in and a proxy output at the -50 % level (a "PROXY1=50%,50%,tif" definition): the whole
// track rendered into the proxy folder, its files counted and one read back for its size.
//
// Run under xvfb-run with LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2, pinned with taskset. With the
// argument "deflate" the source files are Deflate-compressed.
#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "bench/BenchProject.h"
#include "bench/BenchStats.h"
#include "bench/RenderQueuePath.h"
#include "engine/Engine2D.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "graph/GPULib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/ImageFormat.h"
#include "media/formats/ImageTypes.h"
#include "media/formats/ImageWriter.h"
#include "media/formats/output/OutputWriter.h"
#include "render/QueueControls.h"
#include "render/RenderQueueHost.h"
#include "render/RenderStep.h"
#include "settings/base/ProxyFormats.h"
#include "views/layout/PlayerLayout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sched.h>
#include <tiffio.h>
#include <string>
#include <vector>

namespace {

using namespace renderbench;

// The baseline: a viewer of its own over a pipeline of the track, a target and a readback
// texture of the output's size, and a DPX sequence writer.
struct Baseline {
    Baseline(RenderLib* engine, _TrackM* track, const std::string& folder) : engine(engine) {
        viewer = new layoutViewer(nullptr, "baseline");
        viewer->renderEngine = engine;
        pipeline =
            engine->CreateInstance(track->node->graph->lib->owner, nullptr, track->node, 3, 0, nullptr);
        // Set up as the render step sets up its pipelines.
        pipeline->projectName = "bench";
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
        const auto start = Clock::now();
        while (!FetchViewerFrame(viewer->renders.get(), engine, frame, 24.0, 0, 0, 1, 2) ||
               viewer->renders->currentFrame[0] != frame)
            if (FileCache* cache = engine->GetFrameCache()) cache->WaitForReady(5);
        fetchTimes.push_back(Milliseconds(start));
        const auto drawn = Clock::now();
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
            drawTimes.push_back(Milliseconds(drawn));
            const auto written = Clock::now();
            int error = 0;
            writer->WriteFrame(QueueMappedImage(lock, pixels, kWidth, kHeight), frame, &error);
            writeTimes.push_back(Milliseconds(written));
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
    // Per frame: the fetch until the frame is current, the draw with the read-back, the DPX write.
    std::vector<double> fetchTimes, drawTimes, writeTimes;
};

// The application's proxy level definitions, as its configuration lines give them.
struct ProxyBenchHost : RenderQueueHost {
    const ProxyFormat* FindCodec(int32_t id) override { return FindProxyFormat(formats, id); }
    std::vector<ProxyFormat> formats;
};

// The written proxy files below folder (no temporary ones), sorted.
std::vector<std::string> ProxyFiles(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code error;
    for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        if (it->is_regular_file() && it->path().filename().string().rfind(".~", 0) != 0)
            files.push_back(it->path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// An image file as the image reader reads it: its size (0 x 0 when the header does not read) and
// whether its pixels decoded down to the last row, which a file cut short would leave as the
// buffer's fill.
struct ReadBack {
    uint32_t width = 0, height = 0;
    bool decoded = false;
};

ReadBack ReadBackImage(const std::string& path) {
    ReadBack result;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return result;
    const int32_t type = ImageTypeFromName(path.c_str());
    ImageInfo info;
    ImageReader handle;
    if (!handle.PreReadMemory(path.c_str(), type, bytes.data(), bytes.size(), &info, nullptr, "File",
                              nullptr) ||
        info.width == 0 || info.height == 0)
        return result;
    handle.Close();
    result.width = info.width;
    result.height = info.height;
    constexpr uint8_t kFill = 0xCD;
    std::vector<uint8_t> rgba(size_t(info.width) * info.height * 4, kFill);
    PixelBuf target;
    target.data = rgba.data();
    target.rowBytes = info.width * 4;
    target.width = info.width;
    target.height = int32_t(info.height);
    target.depth = 8;
    target.channels = 4;
    target.layout = kLayoutTopFirst | kLayoutRedFirst;
    if (!handle.OpenMemory(path.c_str(), type, bytes.data(), bytes.size(), nullptr)) return result;
    handle.Read(&target, nullptr);
    handle.FreeMemory();
    handle.Close();
    const auto lastRow = rgba.end() - std::ptrdiff_t(target.rowBytes);
    result.decoded = std::any_of(lastRow, rgba.end(), [](uint8_t byte) { return byte != kFill; });
    return result;
}

} // namespace

int main(int argc, char** argv) {
    const bool deflate = argc > 1 && std::string(argv[1]) == "deflate";
    QueueBenchSetup setup;
    if (!setup.Open("render_queue_dpx")) return 1;
    RenderLib* engine = setup.engine;
    RenderSystem* system = engine->GetRenderSystem();
    Engine2D& display = setup.display;
    const std::string& folder = setup.folder;
    QueueBenchProjects& projects = setup.projects;
    std::printf("writing %d frames of %u x %u 16-bit TIFF%s...\n", kFrames, kWidth, kHeight,
                deflate ? " (Deflate)" : "");
    std::filesystem::create_directories(folder + "/media");
    for (int i = 1; i <= kFrames; ++i) {
        char name[64], link[64];
        std::snprintf(name, sizeof name, "/media/plate.%04d.tif", i);
        std::snprintf(link, sizeof link, "/media/base.%04d.tif", i);
        std::error_code linked;
        if (!WriteBenchFrame(folder + name, i, deflate) ||
            (std::filesystem::create_hard_link(folder + name, folder + link, linked), linked)) {
            std::printf("render_queue_dpx: cannot write %s\n", name);
            return 1;
        }
    }
    // The queue's track reads "plate", the baseline's "base": the same files.
    _TrackM* tracks[2] = {};
    const char* stems[2] = {"plate", "base"};
    for (int t = 0; t < 2; ++t) {
        BenchItem* media = BenchMediaItem(engine, projects, BenchProjects::Project(), folder + "/media",
                                          stems[t], kFrames, 1);
        projects.items.push_back(std::make_unique<BenchItem>());
        projects.items.back()->library =
            engine->libbAdd((std::string("sub_") + stems[t]).c_str(), BenchProjects::Project());
        tracks[t] = BenchTrack(projects.items.back()->library, {media});
    }

    {
        std::scoped_lock gl(GLLock());
        std::printf("GL_RENDERER: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    }
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("LP_NUM_THREADS: %s\n", threads ? threads : "(unset)");
    PrintBenchProcessors();
    PrintBenchLoad();

    std::vector<double> queueTimes, baseTimes, blockRatios;
    {
        Baseline base(engine, tracks[1], folder);
        QueuePath queue(tracks[0], folder, false);
        // Warm-up: the first frames of both (set-up, shaders, the frame cache's first reads).
        for (int i = 0; i < 2; ++i) {
            queue.Frame(&display, system);
            base.Frame(i);
        }
        int next = 2;
        for (int block = 0; next < kFrames; ++block) {
            const int first = next, count = std::min(kBlockFrames, kFrames - next);
            const bool queueFirst = block % 2 == 0;
            std::vector<double> blockTimes[2];
            for (int pass = 0; pass < 2; ++pass) {
                const bool isQueue = (pass == 0) == queueFirst;
                // Each half starts from an idle, empty frame cache: frames read ahead for one path
                // while the other was timed would otherwise make the next half's first frames free
                // and its decoders steal the other half's processor time.
                if (FileCache* cache = engine->GetFrameCache()) cache->Flush();
                for (int i = 0; i < count; ++i) {
                    const auto start = Clock::now();
                    if (isQueue)
                        queue.Frame(&display, system);
                    else
                        base.Frame(first + i);
                    blockTimes[isQueue ? 0 : 1].push_back(Milliseconds(start));
                }
            }
            queueTimes.insert(queueTimes.end(), blockTimes[0].begin(), blockTimes[0].end());
            baseTimes.insert(baseTimes.end(), blockTimes[1].begin(), blockTimes[1].end());
            if (Median(blockTimes[1]) > 0)
                blockRatios.push_back(Median(blockTimes[0]) / Median(blockTimes[1]));
            next += count;
        }
        std::printf("baseline split: fetch %.2f ms, draw and read-back %.2f ms, write %.2f ms (medians)\n",
                    Median(base.fetchTimes), Median(base.drawTimes), Median(base.writeTimes));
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
    std::printf("block ratios queue / baseline: min %.3f, median %.3f, max %.3f (%zu blocks)\n",
                Quantile(blockRatios, 0), Median(blockRatios), Quantile(blockRatios, 1), blockRatios.size());

    // For information: the queue with the time-code burn-in.
    std::vector<double> burnTimes;
    {
        QueuePath queue(tracks[0], folder + "/tc", true);
        queue.Frame(&display, system);
        for (int i = 0; i < 24; ++i) {
            const auto start = Clock::now();
            if (!queue.Frame(&display, system)) break;
            burnTimes.push_back(Milliseconds(start));
        }
    }
    std::printf("queue with time-code burn-in (information): median %.2f ms per frame (%zu frames)\n",
                Median(burnTimes), burnTimes.size());

    // For information: the proxy path at the -50 % level over the whole track, from an empty
    // frame cache so that every frame is read and decoded, as for sources never seen before.
    int status = 0;
    {
        ProxyBenchHost host;
        ReadProxyFormatLine(1, "50%,50%,tif", host.formats);
        SetRenderQueueHost(&host);
        FileCache* cache = engine->GetFrameCache();
        const std::string proxies = folder + "/proxies";
        if (cache) {
            // As the application sets the cache up for a tif definition of that level.
            cache->AddMirror(proxies.c_str());
            cache->SetLevelExtension(2, ".tif");
            cache->Flush();
        }
        std::vector<double> proxyTimes;
        {
            QueuePath queue(tracks[0], 1);
            queue.Frame(&display, system);
            for (;;) {
                const auto start = Clock::now();
                if (!queue.Frame(&display, system)) break;
                proxyTimes.push_back(Milliseconds(start));
            }
        }
        if (cache) cache->ClearMirrors();
        SetRenderQueueHost(nullptr);
        const std::vector<std::string> files = ProxyFiles(proxies);
        std::printf("proxy path at -50 %% (information): median %.2f ms per frame (%zu frames), %zu files\n",
                    Median(proxyTimes), proxyTimes.size(), files.size());
        if (files.size() != size_t(kFrames)) {
            std::printf("render_queue_dpx: %zu proxy files written, %d expected\n", files.size(), kFrames);
            status = 1;
        } else {
            const ReadBack image = ReadBackImage(files.front());
            const std::string name = files.front().substr(proxies.size() + 1);
            if (image.width != kWidth / 2 || image.height != kHeight / 2 || !image.decoded) {
                std::printf("render_queue_dpx: the proxy %s reads back as %u x %u%s, not %u x %u\n",
                            name.c_str(), image.width, image.height,
                            image.decoded ? "" : " (pixels not decoded)", kWidth / 2, kHeight / 2);
                status = 1;
            } else {
                std::printf("proxy read back: %s, %u x %u\n", name.c_str(), image.width, image.height);
            }
        }
    }
    PrintBenchLoad();

    UnbindRenderStepViewer(RenderStepViewerOutput());
    display.Close();
    delete engine;
    SetProjectServices(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
