// timeline_panel: one pass of the timeline panel over a 2,000-clip track in a 1280 x 200 render
// target (the draw of the panel with its transport bar, dope strip and track lane, and the clip
// list rebuilt from the track's links), against a baseline that draws as many filled rectangles
// and clip-number texts straight through the 2D engine. The default skin is loaded. The track
// lane draws with the play head in the middle of the track, zoomed to 0.5 frames per pixel as a
// project shows it: the ruler, the cuts with a dissolve at every tenth, the play head and the loop
// region (the clips have no media, so no media strip or marks). The dope strip draws its cut image
// (made on the first pass, drawn as one picture after), the current clip, the play head and the
// loop marks. A second figure makes the dope strip's cut image again on every pass (one picture
// per clip), as an edit does. After a warm-up both run in alternating blocks; the medians,
// quartiles, their ratio and the machine's load are printed. Run it pinned (taskset -c N) on the
// test display; it is never a test.
#include "bench/BenchStats.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "RenderDevices/RDevice_OpenGL/RDevice_OpenGL.h"
#include "engine/RenderDevice.h"
#include "graph/BaseGraph.h"
#include "graph/GraphLib.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "graph/tests/GraphTestSupport.h"
#include "orvel/Skin.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackLanes.h"
#include "views/timeline/TrackView.h"

#include <cstdio>

namespace {

constexpr int kWidth = 1280, kHeight = 200, kClips = 2000;

} // namespace

int main() {
    PrintBenchLoad();
    EnterBenchProgramFolder();
    RenderDevice device;
    Engine2D engine;
    if (!device.Open(0, 3) || !engine.Open(true, &device)) {
        std::printf("timeline_panel: no OpenGL device\n");
        return 1;
    }
    CurrentEngine = &engine;
    DrawContext& context = *engine.Context();
    context.AttachWindow(nullptr);
    Sprite* target = engine.CreateSprite(kWidth, kHeight, 0, 8, true);
    if (!target) {
        std::printf("timeline_panel: no render target\n");
        return 1;
    }

    // The sub's track of 2,000 clips, shown by the panel.
    GraphKindsLib sub("sub");
    BaseGraph* main = sub.lib->GraphAdd("main");
    _TrackM* track = GraphAddTrack(main, nullptr);
    for (int i = 0; i < kClips; ++i) {
        _ClipM* clip = TrackInsertClip(track, nullptr, -1, false);
        TrackSetClipLength(track, clip, 12, false);
    }
    // A dissolve at every tenth cut.
    for (int i = 1; i < kClips; i += 10) {
        TrackSetClipDissolve(track, TrackClipAt(track, i - 1), 1, 4);
        TrackSetClipDissolve(track, TrackClipAt(track, i), 0, 4);
    }
    orvel::LoadSkin("default", true);
    orvel::TrackView* panel = orvel::NewTrackView();
    panel->IncRef();
    panel->SetTrack(track);
    panel->SetBounds(0, 0, kWidth, kHeight);
    panel->Open();
    const int32_t middle = TrackComputeLength(track) / 2;
    panel->Controls().length = TrackComputeLength(track);
    panel->Controls().SetFrame(middle);
    panel->Controls().SetLoopIn(middle - 40);
    panel->Controls().SetLoopOut(middle + 40);
    panel->CenterOnFrame(middle);
    panel->Zoom(float(middle) * 0.01f, 0.5f);
    panel->UpdateCurrentClip();
    std::printf("track: %d clips; panel %d x %d, track lane %d x %d\n", TrackClipCount(track), kWidth,
                kHeight, panel->trackLane ? panel->trackLane->width : 0,
                panel->trackLane ? panel->trackLane->height : 0);

    static const FontKey font{"DejaVuSans", 10};
    context.LoadFont(&font);
    auto frame = [&](const std::function<void()>& draw) {
        if (!target->BeginRender()) return;
        context.renderStart();
        draw();
        context.renderEnd();
        target->EndRender();
        EngineTextureLock lock;
        if (context.LockTexture(target->texture->handle, &lock, 0))
            context.UnlockTexture(target->texture->handle);
    };
    auto panelPass = [&] { frame([&] { panel->Draw(); }); };
    auto baseline = [&] {
        frame([&] {
            context.SetFont(&font);
            char number[16];
            for (int i = 0; i < kClips; ++i) {
                const float x = float(i % kWidth);
                engine.SetFillColor(40 + i % 100, 60, 90, 255);
                engine.FillRect(x, 60.0f, x + 1.0f, 150.0f);
                const int length = std::snprintf(number, sizeof number, "%d", i);
                context.TextDraw(number, length, x, 40.0f);
            }
        });
    };
    panelPass();
    const orvel::TrackDopeView* dope = panel->dopeStrip;
    std::printf("sequence: %d frames; dope strip %d x %d, cut image %s (%d wide)\n",
                TrackComputeLength(track), dope->width, dope->height, dope->cutSprite ? "made" : "none",
                dope->spriteWidth);
    const AlternatedBlocks r = AlternateBlocks(9, 10, panelPass, baseline);
    std::printf("panel pass: median %.3f ms (quartiles %.3f .. %.3f)\n", Median(r.ours),
                Quantile(r.ours, 0.25), Quantile(r.ours, 0.75));
    std::printf("baseline (2,000 rectangles and numbers): median %.3f ms (quartiles %.3f .. %.3f)\n",
                Median(r.base), Quantile(r.base, 0.25), Quantile(r.base, 0.75));
    const double ratio = Median(r.base) > 0 ? Median(r.ours) / Median(r.base) : 0.0;
    std::printf("ratio panel / baseline: %.3f (goal: at most 2; one 24 fps frame is 41.7 ms)\n", ratio);

    // As after every edit: the dope strip draws one picture per clip into a new cut image.
    auto editedPass = [&] {
        panel->dopeStrip->InvalidateCuts();
        panelPass();
    };
    const AlternatedBlocks e = AlternateBlocks(9, 10, editedPass, baseline);
    std::printf(
        "panel pass, cut image made again: median %.3f ms (quartiles %.3f .. %.3f); baseline %.3f ms; "
        "ratio %.3f\n",
        Median(e.ours), Quantile(e.ours, 0.25), Quantile(e.ours, 0.75), Median(e.base),
        Median(e.base) > 0 ? Median(e.ours) / Median(e.base) : 0.0);
    PrintBenchLoad();

    panel->Close();
    panel->DecRef();
    orvel::UnloadSkins();
    CurrentEngine = nullptr;
    engine.Close();
    device.Close();
    return 0;
}
