// cut_grid: the cut view's clip grid on a 1600 x 1000 pane of the main window on the test display,
// over a track of 40 clips (or CUT_GRID_CLIPS) of 3 versions (about 8 x 3 cards shown), with statuses and
// assignees, a 200-line chat on half the items, mini-icons "Always" and proxy marks shown. Measured: one
// input pass and one draw pass of the grid, ending with glFinish; baseline: the same visible cards
// drawn with DrawThumbItem at the same places plus the same four icon sprites of each, ending with
// glFinish. No card loads a picture in either (the hook answers "nothing new"), so neither decodes
// media. After a warm-up both run in alternating blocks; the medians, quartiles, their ratio and
// the machine's load are printed. Run it pinned (taskset -c N) on the test display; it is never a
// test (built with the cut view's test fixture, so it runs as gtest cases). A second case times the
// slot table built again with every card kept, as after each edit of the track.
#include "bench/BenchStats.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "engine/RenderSystem.h"
#include "engine/WinView.h"
#include "media/cache/base/FileCache.h"
#include "media/items/ThumbCard.h"
#include "orvel/Skin.h"
#include "project/document/ProjectChat.h"
#include "script/core/ScriptVal.h"
#include "script/util/NativePath.h"
#include "views/cut/tests/CutGridTestSupport.h"
#include "views/cut/tests/CutViewFixture.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr int kPaneWidth = 1600, kPaneHeight = 1000, kVersions = 3;

// The track's clip count: CUT_GRID_CLIPS, else 40. The pass should not grow with the track: run it
// at 40 and at 4,000 and compare the ratios to the baseline, which draws the same cards.
int CutGridBenchClips() {
    const char* text = std::getenv("CUT_GRID_CLIPS");
    const int clips = text ? std::atoi(text) : 0;
    return clips > 0 ? clips : 40;
}

} // namespace

class CutGridBench : public CutViewFixture {
public:
    CutGridBench() : CutViewFixture(kPaneWidth, kPaneHeight) {}
};

TEST_F(CutGridBench, GridPassesAgainstPlainCardDrawing) {
    PrintBenchLoad();
    const std::filesystem::path previous = std::filesystem::current_path();
    EnterBenchProgramFolder();
    testing::internal::CaptureStdout();
    orvel::LoadSkin("default", true);
    testing::internal::GetCapturedStdout();

    const int kClips = CutGridBenchClips();
    std::vector<int> shape(kClips, kVersions);
    Build(shape);
    project->SetPath(InternalPath((temp / "bench.plxprj").c_str()).c_str());
    {
        std::scoped_lock guard(app.lock);
        app.miconTables = SVT_Table;
        ScriptVal status(SVT_Table);
        status.FindKey(1.0) = CutMiconEntry("Final", 0, 1, 0);
        status.FindKey(2.0) = CutMiconEntry("Wip", 1, 0.5, 0);
        app.miconTables.FindKey("Status") = status;
        ScriptVal assign(SVT_Table);
        assign.FindKey(1.0) = CutMiconEntry("ann", 0.2, 0.4, 1);
        assign.FindKey(2.0) = CutMiconEntry("bob", 1, 0.2, 0.6);
        app.miconTables.FindKey("Assign") = assign;
    }
    for (int c = 0; c < kClips; ++c)
        for (int v = 0; v < kVersions; ++v) {
            _ClipV* version = ClipFindVersion(TrackClipAt(track, c), v);
            version->FindParam("status")->SetString((c + v) % 2 ? "Final" : "Wip");
            version->FindParam("assign")->SetString((c + v) % 3 ? "ann" : "bob");
        }
    Show();
    // A 200-line chat on every other media item.
    auto addChat = [&](Thumb_Item* item) {
        ProjectChat* chat = item && item->Name() ? project->GetChat(item->Name()) : nullptr;
        if (!chat) return false;
        for (int line = 0; line < 200; ++line)
            chat->lines.push_back(ChatLine{"note " + std::to_string(line) +
                                               " on the version, long enough to wrap over the card",
                                           "ann", "pc1", "2026-01-02 03:04:05"});
        return true;
    };
    int chats = 0;
    for (size_t i = 0; i < project->Items.size(); ++i)
        if (project->Items[i] != sub && i % 2 == 0 && addChat(project->Items[i])) ++chats;
    // Proxy marks shown, probed under a mirror folder that holds nothing.
    MirrorOnlyCache mirrors;
    mirrors.AddMirror(InternalPath((temp / "mirror").c_str()).c_str());
    RenderSystem* system = engine->GetRenderSystem();
    ASSERT_EQ(system->frameCache, nullptr);
    system->frameCache = &mirrors;
    CutGrid().loadCard = [](Thumb_Item*, brelView*, bool*) { return 0; };

    WinView* target = main->AddWinView("Grid", true);
    target->SetRect(0, 0, kPaneWidth, kPaneHeight);
    cut->AddToWinView(target);
    cut->Attach(target);
    SetContentSize(kPaneWidth, kPaneHeight);
    cut->UpdateMiconExtents();
    // About 8 columns, rows 0 to 2 above the footer.
    const float w = cut->ColumnWidth() * 0.01f;
    const float pixel = 8.0f * w / float(kPaneWidth);
    cut->mainViewport.SetWorldRangeX(0.0f, 8.0f * w);
    const float top = pixel * 51.0f + 1.62f;
    cut->mainViewport.SetWorldRangeY(top - pixel * float(kPaneHeight), top);

    Engine2D* drawEngine = main->GetEngine();
    ASSERT_NE(drawEngine, nullptr);
    DrawContext* context = drawEngine->Context();
    auto frame = [&](const std::function<void()>& draw) {
        context->renderStart();
        if (cut->RenderStart()) {
            cut->SetFullViewport();
            draw();
            cut->RenderEnd();
        }
        context->renderEnd();
        glFinish();
    };
    auto gridPasses = [&] {
        cut->GridPass(nullptr, nullptr, nullptr, 0);
        frame([&] { cut->GridPass(nullptr, nullptr, nullptr, 1); });
    };
    gridPasses();
    // The cards the grid drew, at the places it put them.
    struct Shown {
        Thumb_Item* card;
        int32_t row, iconX, iconTop;
    };
    std::vector<Shown> shown;
    const float z = cut->GridZoom();
    int32_t firstClip = 0, lastClip = 0, lowRow = 0, highRow = 0;
    cut->VisibleClipRange(&firstClip, &lastClip);
    cut->VisibleRowRange(&lowRow, &highRow);
    for (int32_t c = firstClip; c < lastClip && c < int32_t(cut->slots.size()); ++c)
        for (int32_t v = lowRow; v <= highRow && v < int32_t(cut->slots[size_t(c)].size()); ++v) {
            Thumb_Item* card = cut->slots[size_t(c)][size_t(v)];
            if (!card->IntersectsRect(0, 0, kPaneWidth, kPaneHeight - 51)) continue;
            int32_t rowTop = 0, rowBottom = 0;
            cut->RowSpan(v, rowTop, rowBottom);
            const int32_t x =
                cut->ColumnRect(c).x + int32_t(float(CutView::MiconW / 2 + CutMiconSpacing(0)) * z);
            shown.push_back({card, v, x, rowTop});
        }
    const float iconStep = float(CutView::MiconH) + float(CutMiconSpacing(3));
    const float iconFirst = float(CutView::MiconH / 2) + float(CutMiconSpacing(2));
    auto baseline = [&] {
        frame([&] {
            for (const Shown& each : shown) {
                DrawThumbItem(each.card, 1.0f, false, each.row == 0);
                for (int i = 0; i < 4; ++i) {
                    orvel::SkinPicture& picture = CutMiconPicture(i);
                    picture.Resolve();
                    Sprite* sprite = picture.picture ? picture.picture->sprite : nullptr;
                    if (!sprite || !sprite->texture) continue;
                    sprite->x = float(each.iconX);
                    sprite->y = float(each.iconTop + int32_t((iconFirst + float(i) * iconStep) * z));
                    sprite->scaleX = sprite->scaleY = z;
                    sprite->r = 0.5f;
                    sprite->Draw();
                    sprite->r = 1.0f;
                }
            }
        });
    };
    std::printf(
        "track: %d clips x %d versions; %d chats of 200 lines; pane %d x %d; %zu cards shown, zoom %.2f\n",
        kClips, kVersions, chats, kPaneWidth, kPaneHeight, shown.size(), z);
    auto report = [&](const char* what) {
        const AlternatedBlocks r = AlternateBlocks(9, 5, gridPasses, baseline);
        std::printf("%s\n  grid input + draw pass: median %.3f ms (quartiles %.3f .. %.3f)\n", what,
                    Median(r.ours), Quantile(r.ours, 0.25), Quantile(r.ours, 0.75));
        std::printf("  baseline (cards and icon sprites): median %.3f ms (quartiles %.3f .. %.3f)\n",
                    Median(r.base), Quantile(r.base, 0.25), Quantile(r.base, 0.75));
        const double ratio = Median(r.base) > 0 ? Median(r.ours) / Median(r.base) : 0.0;
        std::printf("  ratio grid / baseline: %.3f (goal: at most 1.3)\n", ratio);
    };
    // The first frames of the display are slow whatever is drawn: a longer warm-up first.
    TimeFrames(30, gridPasses);
    TimeFrames(30, baseline);
    report("chats on half the media items:");
    // A card reads the chat of the item that holds its version node, the sub: a 200-line chat
    // there gives every card its notes, wrapped and drawn in every pass.
    if (addChat(sub)) report("and a 200-line chat of the sub, shown over every card:");
    PrintBenchLoad();

    CutGrid() = CutGridHooks();
    system->frameCache = nullptr;
    target->RemoveView(cut);
    testing::internal::CaptureStdout();
    orvel::UnloadSkins();
    testing::internal::GetCapturedStdout();
    std::filesystem::current_path(previous);
}

// The slot table built again over a track of CUT_GRID_CLIPS clips of 3 versions with every card
// kept, as after each edit of the track. Run at 10 and 100 times the clips, the time a card takes
// should stay the same.
TEST_F(CutGridBench, SlotRebuildKeepingEveryCard) {
    PrintBenchLoad();
    const int kClips = CutGridBenchClips();
    Build(std::vector<int>(size_t(kClips), kVersions));
    Show();
    const CutCardCounts before = CutCards();
    Rebuild();
    std::vector<double> times;
    for (int block = 0; block < 9; ++block)
        times.push_back(TimeFrames(1, [&] { Rebuild(); }));
    EXPECT_EQ(CutCards().made, before.made) << "every card kept";
    const double cards = double(kClips) * kVersions;
    std::printf(
        "slot rebuild, %d clips x %d versions: median %.3f ms (quartiles %.3f .. %.3f), %.3f us a card\n",
        kClips, kVersions, Median(times), Quantile(times, 0.25), Quantile(times, 0.75),
        Median(times) * 1000.0 / cards);
    PrintBenchLoad();
}
