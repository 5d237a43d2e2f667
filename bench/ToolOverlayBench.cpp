// tool_overlay: the in-view menu bar and the overview strip draw in every player pass while a sub
// plays. Per frame into a 1920 x 1080 target: (a) four 2048 x 1080 pictures drawn plain, against
// (b) the same four pictures followed by the menu bar bound to a test pane (three script menus,
// five filled LUT slots), the overview strip of a 200-clip track of 4 versions per clip (its cell
// image current, so only its marks and the image are drawn) and a hint box. glFinish ends every
// frame. After a warm-up the paths run in alternating blocks; the medians, quartiles and b / a are
// printed with the load. Run it pinned (taskset -c N) under xvfb-run with Mesa llvmpipe
// (LP_NUM_THREADS=2); it is a benchmark, never a test.
#include <GL/glew.h>

#include "RenderDevices/RDevice_OpenGL/GLTexture.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "app/App_Plx.h"
#include "bench/BenchStats.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/RenderDevice.h"
#include "engine/RenderPicture.h"
#include "engine/RenderSystem.h"
#include "graph/RenderLib.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "project/document/PlxProject.h"
#include "tools/MenuBarTool.h"
#include "tools/OverviewTool.h"
#include "tools/ReviewToolsInstall.h"
#include "tools/tests/TrackItemsSupport.h"
#include "views/PaneViews.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kPictureWidth = 2048, kPictureHeight = 1080, kTargetWidth = 1920, kTargetHeight = 1080;
constexpr int kClips = 200, kVersions = 4, kBlocks = 8, kFramesPerBlock = 6;

using Tool = ReviewToolServices::Tool;

// The track's items as the graph asks for them, and a real project for the LUT slots.
class BenchProjects : public TrackProjects {
public:
    PlxProject* ActiveProject() override { return project; }
    LutEntry* LutSlot(PlxProject* p, int32_t slot, bool* on) override {
        if (on) *on = p->LutSlotOn[slot] != 0;
        return p->LutSlots[slot];
    }
    ProjectGuide* GuideSlot(PlxProject* p, int32_t slot, bool* on) override {
        if (on) *on = p->GuideSlotOn[slot] != 0;
        return p->GuideSlots[slot];
    }
    PlxProject* project = nullptr;
};

void PrintPath(const char* name, const std::vector<double>& ms) {
    std::printf("%s: median %.3f ms (quartiles %.3f .. %.3f, %zu blocks)\n", name, Median(ms),
                Quantile(ms, 0.25), Quantile(ms, 0.75), ms.size());
}

} // namespace

int main() {
    PrintBenchLoad();
    EnterBenchProgramFolder();
    App_Plx app;
    auto* library = new RenderLib("sys/", 3);
    if (!library->GetRenderDevice() ||
        !RDevice_OpenGL::Attach(library->GetRenderDevice()->GLDevice(), nullptr)) {
        std::printf("tool_overlay: no OpenGL device\n");
        return 1;
    }
    RenderSystem* system = library->GetRenderSystem();
    Engine2D engine;
    engine.Open(true, library->GetRenderDevice());
    engine.Context()->renderStart();
    CurrentEngine = &engine; // the skin's pictures load through it
    orvel::LoadSkin("default", true);

    // The project: five filled LUT slots, one of them on.
    BenchProjects projects;
    SetProjectServices(&projects);
    TrackHost graphHost;
    SetGraphHost(&graphHost);
    projects.project = new PlxProject(&app, nullptr, nullptr, "bench");
    projects.project->IncRef();
    for (int32_t slot = 0; slot < 5; ++slot)
        projects.project->LutSlots[slot] =
            projects.project->AddLut(("Media:luts/grade_" + std::to_string(slot) + ".cube").c_str(), false);
    projects.project->LutSlotOn[2] = 1;

    // The 200-clip track of four versions per clip.
    auto sub = std::make_unique<GraphKindsLib>("sub");
    _TrackM* track = GraphAddTrack(sub->lib->GraphAdd("main"), nullptr);
    TrackItems trackItems(projects);
    for (int c = 0; c < kClips; ++c)
        trackItems.AppendClip(track, kVersions, 24);

    // The test pane, the bar with three script menus bound to it, the strip open on the track.
    PaneView pane;
    pane.Init("bench", &engine);
    pane.mainViewport.SetContentRect({0, 0, int32_t(kTargetWidth), int32_t(kTargetHeight)});
    pane.mainViewport.SetWindowRect({0, 0, int32_t(kTargetWidth), int32_t(kTargetHeight)});
    ReviewTools().CreateGlobalTools();
    ReviewTools().CreateViewTools();
    MenuBar_Tool* bar = TheMenuBar();
    auto* overview = static_cast<Overview_Tool*>(InstalledReviewTools().Slot(Tool::Overview).instance);
    if (!bar || !overview) {
        std::printf("tool_overlay: the tools were not made\n");
        return 1;
    }
    for (const char* title : {"Grade", "Publish", "Review"}) {
        bar->content.titles.push_back(title);
        MenuBarSubmenu menu;
        for (int i = 0; i < 6; ++i) {
            menu.items.push_back(std::string(title) + " script " + std::to_string(i));
            menu.scripts.push_back("Scripts:toolbar\\" + std::string(title) + "\\" + menu.items.back() +
                                   ".lua");
        }
        bar->content.menus.push_back(menu);
    }
    ReviewTools().BindMenuBar(&pane);
    ReviewTools().OpenOverview(&pane, nullptr, track);
    ReviewTools().SetOverviewRow(1, 120, 2);

    TextureDesc desc;
    desc.width = kPictureWidth;
    desc.height = kPictureHeight;
    desc.channels = 4;
    desc.bitsPerChannel = 8;
    desc.usage = kTextureUsageRenderTarget;
    std::vector<RenderPicture*> pictures;
    for (int i = 0; i < 4; ++i) {
        RenderPicture* picture = system->CreateRenderPicture(desc);
        if (!picture) {
            std::printf("tool_overlay: pictures could not be made\n");
            return 1;
        }
        picture->Fill(0.1f * float(i + 1), 0.2f, 0.3f, 1.0f);
        pictures.push_back(picture);
    }
    TextureDesc targetDesc = desc;
    targetDesc.width = kTargetWidth;
    targetDesc.height = kTargetHeight;
    targetDesc.usage = kTextureUsageOffscreenTarget;
    RenderPicture* target = system->CreateRenderPicture(targetDesc);
    if (!target) {
        std::printf("tool_overlay: the target could not be made\n");
        return 1;
    }
    {
        std::scoped_lock gl(GLLock());
        std::printf("GL_RENDERER: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    }
    const float h = kPictureHeight * float(kTargetWidth) / kPictureWidth, y0 = (kTargetHeight - h) / 2;
    auto frame = [&](bool tools) {
        target->Fill(0, 0, 0, 1);
        target->BeginTarget();
        for (RenderPicture* picture : pictures) {
            picture->material->blendCode = 12;
            picture->position[0] = 0;
            picture->position[1] = y0;
            picture->scale[0] = picture->scale[1] = float(kTargetWidth) / kPictureWidth;
            picture->Draw();
        }
        if (tools) {
            ReviewTools().ProcessTool(Tool::MenuBar, &pane, 1);
            ReviewTools().ProcessTool(Tool::Overview, &pane, 1);
            MouseInfo::Begin(&pane);
            MouseInfo::AddLine("Jump to time");
            ReviewTools().DrawHintBox(&pane, 960, 40);
        }
        target->EndTarget();
        std::scoped_lock gl(GLLock());
        glFinish();
    };
    // The strip's cell image is rendered once here and stays current.
    frame(true);
    const int32_t renders = overview->renders;
    const AlternatedBlocks ab = AlternateBlocks(
        kBlocks, kFramesPerBlock, [&] { frame(true); }, [&] { frame(false); });
    if (overview->renders != renders) std::printf("tool_overlay: the strip rendered its image again\n");
    PrintPath("b pictures, menu bar, overview strip and hint box", ab.ours);
    PrintPath("a pictures alone", ab.base);
    std::printf("ratio b / a: %.3f (quartiles of the block ratios %.3f .. %.3f; goal: at most 1.05)\n",
                Median(ab.ours) / Median(ab.base), 1.0 / Quantile(ab.ratios, 0.75),
                1.0 / Quantile(ab.ratios, 0.25));
    PrintBenchLoad();

    ReviewTools().DeleteTool(Tool::Overview);
    ReviewTools().DeleteMenuBarTool();
    ReviewTools().DeleteGlobalTools();
    for (RenderPicture* picture : pictures)
        system->ReleaseRenderPicture(picture);
    system->ReleaseRenderPicture(target);
    sub.reset();
    projects.project->DecRef();
    SetGraphHost(nullptr);
    SetProjectServices(nullptr);
    orvel::UnloadSkins();
    CurrentEngine = nullptr;
    engine.Context()->renderEnd();
    engine.Close();
    delete library;
    return 0;
}
