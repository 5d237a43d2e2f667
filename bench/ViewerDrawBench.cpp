// viewer_draw: four 2048 x 1080 RGBA 16-bit pictures (a stereo pair of a dissolve: two eyes, two
// inputs, anaglyph) drawn into a 1920 x 1080 target per frame, (a) by the layout viewer's draw
// pass 1 with current pictures (its fetch finds them current; its programs are built once) and
// (b) by plain GL drawing the same four textures with a pass-through program and the same
// additive blending into a framebuffer object of the same format; then (c) as (a) with a 33-cube
// viewer LUT and (d) as (a) without, each by a viewer of its own (same pictures), so that neither
// path builds its programs again when the blocks alternate. glFinish ends every frame. After a
// warm-up the paths run in alternating blocks; the medians, quartiles and ratios a/b and c/d are
// printed with the load.
#include <GL/glew.h>

#include "bench/BenchStats.h"
#include "bench/BenchViewer.h"
#include "project/ProjectServices.h"
#include "views/PaneViews.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/lut/LutEntry.h"
#include "views/lut/tests/LutFixtures.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kPictureWidth = 2048, kPictureHeight = 1080, kTargetWidth = kBenchTargetWidth,
                   kTargetHeight = kBenchTargetHeight;
constexpr int kWarmUp = 3, kBlocks = 6, kFramesPerBlock = 5;

PlxProject* BenchProject() {
    static char tag;
    return reinterpret_cast<PlxProject*>(&tag);
}

class BenchProjects : public ProjectServices {
public:
    RenderLib* RenderEngine(PlxProject* project) override { return project ? engine : nullptr; }
    RenderSystem* ProjectRenderSystem(PlxProject* project) override {
        return project && engine ? engine->GetRenderSystem() : nullptr;
    }
    void FrameSize(PlxProject* project, int32_t* w, int32_t* h) override {
        *w = project ? int32_t(kTargetWidth) : 0;
        *h = project ? int32_t(kTargetHeight) : 0;
    }
    double FPS(PlxProject*) override { return 24.0; }
    RenderLib* engine = nullptr;
};

// The same four textures' formats, drawn with the same additive blending into the plain target.
struct PlainPath {
    GLuint textures[4] = {};
    PlainTarget plain;

    void Make(GLenum internalFormat, GLenum type) {
        glGenTextures(4, textures);
        std::vector<uint16_t> grey(size_t(kPictureWidth) * kPictureHeight * 4, 20000);
        for (GLuint texture : textures) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, kPictureWidth, kPictureHeight, 0, GL_RGBA, type,
                         grey.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        plain.Make();
    }
    void Frame() {
        plain.Begin();
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        // The picture fitted to the target's width, centred: 1920 x 1012.5.
        const float h = kPictureHeight * float(kTargetWidth) / kPictureWidth, y0 = (kTargetHeight - h) / 2;
        for (GLuint texture : textures)
            plain.Quad(texture, y0, y0 + h);
        plain.End();
    }
    void Free() {
        glDeleteTextures(4, textures);
        plain.Free();
    }
};

// An n-cube viewer LUT (a 0.8 power of each channel) made as the LUT loader makes it.
RenderTexture* MakeLut(RenderSystem* system, int n) {
    return CreateLutTexture(system, ChannelCurveTable(n, [n](int i) {
                                return uint16_t(std::lround(std::pow(double(i) / (n - 1), 0.8) * 65535));
                            }));
}

struct Figures {
    std::vector<double> first, second;
};

// Per-frame times of two paths in alternating blocks (the order switching every block).
Figures Alternate(const std::function<void()>& first, const std::function<void()>& second) {
    for (int i = 0; i < kWarmUp; ++i) {
        first();
        second();
    }
    Figures f;
    for (int block = 0; block < kBlocks; ++block)
        for (int pass = 0; pass < 2; ++pass) {
            const bool isFirst = (pass == 0) == (block % 2 == 0);
            for (int i = 0; i < kFramesPerBlock; ++i) {
                const auto start = std::chrono::steady_clock::now();
                (isFirst ? first : second)();
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                        .count();
                (isFirst ? f.first : f.second).push_back(ms);
            }
        }
    return f;
}

void PrintFigures(const char* a, const char* b, const Figures& f, const char* goal) {
    const double ma = Median(f.first), mb = Median(f.second);
    std::printf("%s: median %.2f ms (quartiles %.2f .. %.2f, %zu frames)\n", a, ma, Quantile(f.first, 0.25),
                Quantile(f.first, 0.75), f.first.size());
    std::printf("%s: median %.2f ms (quartiles %.2f .. %.2f, %zu frames)\n", b, mb, Quantile(f.second, 0.25),
                Quantile(f.second, 0.75), f.second.size());
    std::printf("ratio %s / %s: %.3f (%s)\n", a, b, mb > 0 ? ma / mb : 0.0, goal);
}

} // namespace

int main() {
    PrintBenchLoad();
    RenderLib* engine = OpenBenchLibrary("viewer_draw");
    if (!engine) return 1;
    RenderSystem* system = engine->GetRenderSystem();
    BenchProjects projects;
    projects.engine = engine;
    SetProjectServices(&projects);

    auto* tool = new PlayerLayout_Tool(BenchProject());
    tool->IncRef();
    PlayerLayout_Layout* layout = tool->ActiveLayout();
    layoutViewer* viewer = layout->ViewerCreate("bench");
    layoutViewer* lutViewer = layout->ViewerCreate("bench lut");
    PaneView view;
    view.mainViewport.SetContentRect({0, 0, int32_t(kTargetWidth), int32_t(kTargetHeight)});
    view.mainViewport.SetWorldRangeX(-960, 960);
    view.mainViewport.SetWorldRangeY(-540, 540);
    tool->AttachView(&view);
    for (layoutViewer* each : {viewer, lutViewer}) {
        if (!each->renders) each->renders = std::make_unique<ViewerRenders>(each);
        each->wholeTrack = 1;
    }
    ThePlayerDisplay().stereoMode = 1;
    ThePlayerDisplay().stereoView = 3;

    TextureDesc desc;
    desc.width = kPictureWidth;
    desc.height = kPictureHeight;
    desc.channels = 4;
    desc.bitsPerChannel = 16;
    desc.usage = kTextureUsageRenderTarget;
    for (int slot = 0; slot < 4; ++slot) {
        RenderPicture* picture = system->CreateRenderPicture(desc);
        if (!picture) {
            std::printf("viewer_draw: pictures could not be made\n");
            return 1;
        }
        picture->Fill(0.3f, 0.3f, 0.3f, 1.0f);
        for (layoutViewer* each : {viewer, lutViewer}) {
            each->renders->current[slot] = picture;
            each->renders->currentSize[slot][0] = int32_t(kPictureWidth);
            each->renders->currentSize[slot][1] = int32_t(kPictureHeight);
        }
    }
    RenderPicture* target = MakeBenchTarget(system);
    if (!target) {
        std::printf("viewer_draw: target could not be made\n");
        return 1;
    }
    LutEntry lut(BenchProject());
    lut.texture = MakeLut(system, 33);

    auto drawFrame = [&](layoutViewer* drawn) {
        target->Fill(0, 0, 0, 1);
        target->BeginTarget();
        drawn->Draw(1);
        target->EndTarget();
        FinishBenchFrame();
    };
    auto viewerFrame = [&] { drawFrame(viewer); };
    PlainPath plain;
    {
        std::scoped_lock gl(GLLock());
        GLTexture* picture = viewer->renders->current[0]->texture->deviceTexture->texture;
        plain.Make(picture->internalFormat, picture->pixelType);
        PrintBenchRenderer();
        std::printf("pictures: 4 x %u x %u, internal format 0x%X; target %u x %u\n", kPictureWidth,
                    kPictureHeight, picture->internalFormat, kTargetWidth, kTargetHeight);
    }
    auto plainFrame = [&] {
        std::scoped_lock gl(GLLock());
        plain.Frame();
    };

    const Figures ab = Alternate(viewerFrame, plainFrame);
    PrintFigures("a viewer draw", "b plain GL", ab, "goal: at most 1.10");
    lutViewer->lut = &lut;
    const Figures cd = Alternate([&] { drawFrame(lutViewer); }, viewerFrame);
    PrintFigures("c with a 33-cube LUT", "d without", cd, "goal: at most 1.20");
    PrintBenchLoad();

    lutViewer->lut = nullptr;
    for (layoutViewer* each : {viewer, lutViewer}) {
        for (RenderPicture*& picture : each->renders->current)
            picture = nullptr;
        for (int slot = 0; slot < 4; ++slot)
            each->ReleaseShader(slot);
    }
    {
        std::scoped_lock gl(GLLock());
        plain.Free();
    }
    system->ReleaseTexture(lut.texture);
    lut.texture = nullptr;
    tool->AttachView(nullptr);
    tool->DecRef();
    SetProjectServices(nullptr);
    delete engine;
    return 0;
}
