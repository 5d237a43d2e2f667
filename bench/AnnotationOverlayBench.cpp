// annotation_overlay: the paint tool's overlay in every viewer draw. Per frame into a 1920 x 1080
// target: (a) a 2048 x 1080 frame drawn plain, then Paint_Tool::DrawOverlay for an item with a clip
// and a frame annotation (both 1280 x 720 files, loaded once), against (b) plain GL drawing the
// same three textures with a pass-through program; then (c) DrawOverlay for an item without
// annotations against (d) nothing, whose difference is the per-frame cost of the lookups and
// file-time queries. glFinish ends every frame. Neither (a) nor (b) clears its target per frame:
// the frame covers the image unblended, and the device's fill of a target (a quad, a flush and a
// context switch) would cost (a) several times what glClear costs (b). After a warm-up the paths
// run in alternating blocks; the blocks' medians and quartiles, a/b and c - d (microseconds) are
// printed with the load.
#include <GL/glew.h>

#include "app/App_Plx.h"
#include "bench/BenchStats.h"
#include "bench/BenchViewer.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "media/cache/base/FileCache.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "script/util/NativePath.h"
#include "tools/PaintTool.h"
#include "views/player/View_Player.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kFrameWidth = 2048, kFrameHeight = 1080, kTargetWidth = kBenchTargetWidth,
                   kTargetHeight = kBenchTargetHeight;
constexpr int kBlocks = 8, kFramesPerBlock = 8;

// Two media items of one project: "shot" with annotations, "plain" without.
class OverlayProjects : public ProjectServices {
public:
    OverlayProjects() { SetProjectServices(this); }
    ~OverlayProjects() override { SetProjectServices(nullptr); }
    PlxProject* FindProjectOfItem(void*) override { return project; }
    PlxProject* ActiveProject() override { return project; }
    std::string ItemName(void* item) override { return item == &shotItem ? "shot" : "plain"; }
    ProjectChat* GetChat(PlxProject*, const char* name) override {
        return std::string(name) == "shot" ? &shot : &plain;
    }
    PlxProject* project = nullptr;
    ProjectChat shot, plain;
    int shotItem = 0, plainItem = 0;
};

// The frame and the two layers as plain textures, drawn with alpha blending into the plain target.
struct PlainPath {
    GLuint textures[3] = {};
    PlainTarget plain;
    void Make() {
        glGenTextures(3, textures);
        const uint32_t sizes[3][2] = {{kFrameWidth, kFrameHeight}, {1280, 720}, {1280, 720}};
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> pixels(size_t(sizes[i][0]) * sizes[i][1] * 4, uint8_t(i == 0 ? 80 : 0));
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sizes[i][0], sizes[i][1], 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         pixels.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        plain.Make();
        plain.Begin(); // cleared once: the letterbox rows stay black
        plain.End();
    }
    void Frame(float y0, float y1) {
        plain.Begin(false);
        for (int i = 0; i < 3; ++i) {
            if (i == 0) {
                glDisable(GL_BLEND);
            } else {
                glEnable(GL_BLEND);
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
            }
            plain.Quad(textures[i], y0, y1);
        }
        plain.End();
    }
    void Free() {
        glDeleteTextures(3, textures);
        plain.Free();
    }
};

void PrintPath(const char* name, const std::vector<double>& ms) {
    std::printf("%s: median %.3f ms (quartiles %.3f .. %.3f, %zu blocks)\n", name, Median(ms),
                Quantile(ms, 0.25), Quantile(ms, 0.75), ms.size());
}

} // namespace

int main() {
    PrintBenchLoad();
    App_Plx app; // the show-annotations switch
    app.annotationsShown = true;
    SetFileCacheFactory(&MakeFileCache);
    RenderLib* library = OpenBenchLibrary("annotation_overlay");
    if (!library) return 1;
    RenderSystem* system = library->GetRenderSystem();
    Engine2D engine;
    engine.Open(true, library->GetRenderDevice());
    engine.Context()->renderStart();

    char folderPattern[] = "/tmp/annotation_overlay_XXXXXX";
    const std::string folder = mkdtemp(folderPattern) ? folderPattern : "";
    OverlayProjects projects;
    projects.project = new PlxProject(nullptr, nullptr, nullptr, nullptr);
    projects.project->AnnotationFolder.Set(InternalPath((folder + "/annotation/").c_str()).c_str(),
                                           projects.project);
    for (ProjectChat* chat : {&projects.shot, &projects.plain}) {
        chat->project = projects.project;
        chat->name = chat == &projects.shot ? "shot" : "plain";
    }

    // The clip and the frame annotation of "shot", painted and saved by the tool itself.
    auto* tool = new Paint_Tool();
    tool->IncRef();
    tool->Bind(library, &engine, &projects.shotItem, 0);
    for (int32_t slot : {0, 1}) {
        tool->SelectSlot(slot);
        for (float x : {100.0f, 1180.0f})
            tool->AddStrokePoint({false, x, 200.0f + 300.0f * float(slot), 0.3f, slot});
        tool->Rasterise();
        tool->Save();
    }
    tool->Close();
    auto* player = new View_Player(false);

    TextureDesc frameDesc;
    frameDesc.width = kFrameWidth;
    frameDesc.height = kFrameHeight;
    frameDesc.channels = 4;
    frameDesc.bitsPerChannel = 8;
    frameDesc.usage = kTextureUsageRenderTarget;
    RenderPicture* frame = system->CreateRenderPicture(frameDesc);
    RenderPicture* target = MakeBenchTarget(system);
    if (!frame || !target) {
        std::printf("annotation_overlay: pictures could not be made\n");
        return 1;
    }
    frame->Fill(0.3f, 0.3f, 0.3f, 1.0f);
    // The frame fitted to the target's width, centred: 1920 x 1012.5.
    const float h = kFrameHeight * float(kTargetWidth) / kFrameWidth, y0 = (kTargetHeight - h) / 2;
    const float image[4] = {0, y0, float(kTargetWidth), y0 + h};
    auto finish = [] { FinishBenchFrame(); };
    target->Fill(0, 0, 0, 1); // once: the letterbox rows stay black
    auto overlayFrame = [&] {
        target->BeginTarget();
        frame->material->blendCode = 12;
        frame->position[0] = 0;
        frame->position[1] = y0;
        frame->scale[0] = frame->scale[1] = float(kTargetWidth) / kFrameWidth;
        frame->Draw();
        tool->DrawOverlay(player, library, &projects.shotItem, nullptr, 0, image);
        target->EndTarget();
        finish();
    };
    PlainPath plain;
    {
        std::scoped_lock gl(GLLock());
        plain.Make();
        PrintBenchRenderer();
    }
    auto plainFrame = [&] {
        std::scoped_lock gl(GLLock());
        plain.Frame(y0, y0 + h);
    };
    overlayFrame();
    if (!tool->Layer(0).picture || !tool->Layer(1).picture) {
        std::printf("annotation_overlay: the annotations did not load\n");
        return 1;
    }

    const AlternatedBlocks ab = AlternateBlocks(kBlocks, kFramesPerBlock, overlayFrame, plainFrame);
    PrintPath("a frame and DrawOverlay (clip and frame annotation)", ab.ours);
    PrintPath("b plain GL, the same three textures", ab.base);
    std::printf("ratio a / b: %.3f (goal: at most 1.10)\n", Median(ab.ours) / Median(ab.base));

    auto emptyOverlay = [&] {
        tool->DrawOverlay(player, library, &projects.plainItem, nullptr, 0, image);
        finish();
    };
    const AlternatedBlocks cd = AlternateBlocks(kBlocks, 200, emptyOverlay, finish);
    PrintPath("c DrawOverlay without annotations", cd.ours);
    PrintPath("d nothing", cd.base);
    std::printf("c - d: %.2f us a frame\n", (Median(cd.ours) - Median(cd.base)) * 1000.0);
    PrintBenchLoad();

    {
        std::scoped_lock gl(GLLock());
        plain.Free();
    }
    tool->Close();
    tool->DecRef();
    player->DecRef();
    system->ReleaseRenderPicture(frame);
    system->ReleaseRenderPicture(target);
    projects.project->DecRef();
    engine.Context()->renderEnd();
    engine.Close();
    delete library;
    SetFileCacheFactory(nullptr);
    std::error_code ignored;
    if (!folder.empty()) std::filesystem::remove_all(folder, ignored);
    return 0;
}
