// The clip grid as the display shows it: a draw pass of the cut view on a pane of the main window
// with the test skin, read back from the X server; probe pixels of its marks, outlines, veil,
// placeholder, column edges and clip numbers, and a committed golden picture
// (PLX_UPDATE_GOLDEN=1 writes it again). Also the proxy marks' probing turns and pauses.
#include "views/cut/tests/CutViewFixture.h"

#include "app/tests/SkinnedWindowFixture.h"
#include "views/cut/tests/CutGridTestSupport.h"
#include "views/cut/tests/CutScreenTestSupport.h"

#include "engine/Engine2D.h"
#include "engine/RenderSystem.h"
#include "engine/WinView.h"
#include "media/cache/base/FileCache.h"
#include "orvel/Skin.h"
#include "platform/InputState.h"
#include "project/ProjectServices.h"
#include "project/document/ProjectChat.h"
#include "script/core/ScriptVal.h"
#include "script/testing/GoldenPicture.h"
#include "script/testing/PixelProbe.h"
#include "script/testing/Xdotool.h"
#include "script/util/NativePath.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

constexpr int kGridShotWidth = 1000, kGridShotHeight = 600;
const Rgb kGridClear = {13, 31, 43}; // "App.ClearColor"

Rgb GridBytes(float r, float g, float b) {
    return {int(std::lround(r * 255.0f)), int(std::lround(g * 255.0f)), int(std::lround(b * 255.0f))};
}

Rgb GridBlend(const Rgb& over, float alpha, const Rgb& under) {
    Rgb out;
    for (int i = 0; i < 3; ++i)
        out[i] = int(std::lround(float(over[i]) * alpha + float(under[i]) * (1.0f - alpha)));
    return out;
}

bool GridClose(const Rgb& a, const Rgb& b, int tolerance = 4) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

} // namespace

class CutGridScreenTest : public CutViewFixture {
public:
    CutGridScreenTest() : CutViewFixture(kGridShotWidth, kGridShotHeight) {}

    void SetUp() override {
        CutViewFixture::SetUp();
        if (HasFatalFailure()) return;
        skin.Load(main);
        if (HasFatalFailure()) return;
        target = main->AddWinView("Grid", true);
        target->SetRect(0, 0, kGridShotWidth, kGridShotHeight);
        cut->AddToWinView(target);
        cut->Attach(target);
        cut->SetClearColor(kGridClear[0], kGridClear[1], kGridClear[2]);
        SetContentSize(kGridShotWidth, kGridShotHeight);
        cut->UpdateMiconExtents();
        ResetSharedInputState();
        SetHoverWindow(main);
        // Every card stays without a picture, so that the picture does not depend on loads.
        CutGrid().loadCard = [](Thumb_Item*, brelView*, bool*) { return 0; };
        CutGrid().tickMs = [this] { return now; };
        RenderSystem* system = engine->GetRenderSystem();
        ASSERT_NE(system, nullptr);
        ASSERT_EQ(system->frameCache, nullptr);
        system->frameCache = &mirrors;
        mirrors.AddMirror(InternalPath((temp / "mirror").c_str()).c_str());
    }
    void TearDown() override {
        if (engine && engine->GetRenderSystem() && engine->GetRenderSystem()->frameCache == &mirrors)
            engine->GetRenderSystem()->frameCache = nullptr;
        CutGrid() = CutGridHooks();
        SetHoverWindow(nullptr);
        if (target && cut) target->RemoveView(cut);
        skin.Unload();
        CutViewFixture::TearDown();
    }

    // Shows the columns from..to (inclusive) across the pane, row 0 above the footer.
    void ShowColumns(float from, float to) {
        const float w = cut->ColumnWidth() * 0.01f;
        const float pixel = (to + 1.0f - from) * w / float(kGridShotWidth);
        cut->mainViewport.SetWorldRangeX(from * w, (to + 1.0f) * w);
        const float top = pixel * 51.0f + 1.62f;
        cut->mainViewport.SetWorldRangeY(top - pixel * float(kGridShotHeight), top);
    }
    // The pointer at a pane point, as the window's input reports it.
    void Point(int32_t x, int32_t y) {
        InputState* input = main->GetInput();
        input->PushEvent(main->GetHandle(), INPUT_POINTER, 0, false, float(x), float(y));
        while (input->QueueLength() != 0)
            input->ProcessPending();
    }
    void DrawPass() {
        CutDrawPass(main, cut, [this] { cut->GridPass(nullptr, nullptr, nullptr, 1); });
    }
    // The pane after draw passes, once the read-back holds still.
    Picture Shown() {
        return CutShownPicture(main, kGridShotWidth, kGridShotHeight, [this] { DrawPass(); });
    }
    void SetMicon(const char* list, const ScriptVal& value) {
        std::scoped_lock guard(app.lock);
        if (!app.miconTables.IsTable()) app.miconTables = SVT_Table;
        app.miconTables.FindKey(list) = value;
    }
    void SetVersionText(int32_t clip, int32_t version, const char* param, const char* text) {
        _ClipV* node = ClipFindVersion(TrackClipAt(track, clip), version);
        ASSERT_NE(node, nullptr);
        ASSERT_NE(node->FindParam(param), nullptr) << param;
        node->FindParam(param)->SetString(text);
    }
    // The proxy-probed paths, answering true for the levels of the named card's frames.
    void CountProbes(const std::string& stem, std::vector<std::string> levels) {
        CutGrid().fileExists = [this, stem, levels](const char* path) {
            const std::string p = path;
            ++probes[p];
            if (p.find(stem) == std::string::npos) return false;
            for (const std::string& level : levels)
                if (p.find("\\" + level + "\\") != std::string::npos ||
                    p.find("/" + level + "/") != std::string::npos)
                    return true;
            return false;
        };
    }
    FileCache* Cache() { return cut->renderLibrary ? cut->renderLibrary->GetFrameCache() : nullptr; }

    TestSkinOnWindow skin;
    MirrorOnlyCache mirrors;
    WinView* target = nullptr;
    uint32_t now = 100000;
    std::map<std::string, int> probes;
};

TEST_F(CutGridScreenTest, ProxyMarksTakeTurnsAndWaitBetweenProbes) {
    Build({1, 1});
    Show();
    ShowColumns(0.0f, 2.0f);
    // Levels 1 and 3 ("Base" and "Proxy2") exist for clip 0's frames only.
    CountProbes("c0v0", {"Base", "Proxy2"});
    Thumb_Item* first = cut->slots[0][0];
    Thumb_Item* second = cut->slots[1][0];
    // Within 60 passes each card took its turn once: five levels under the one mirror each.
    for (int pass = 0; pass < 60; ++pass)
        DrawPass();
    EXPECT_EQ(cut->cardStates[first].proxyBits, 0b00101);
    EXPECT_EQ(cut->cardStates[second].proxyBits, 0);
    ASSERT_EQ(probes.size(), 10u);
    for (const auto& [path, count] : probes)
        EXPECT_EQ(count, 1) << path;

    // No card is probed again within 5 s, whatever its turn.
    now += 4999;
    for (int pass = 0; pass < 120; ++pass)
        DrawPass();
    for (const auto& [path, count] : probes)
        EXPECT_EQ(count, 1) << path;
    // After 10 s every card is due; so is one whose next check lies more than 10 s ahead (a clock
    // that went back).
    now += 5002;
    for (int pass = 0; pass < 60; ++pass)
        DrawPass();
    for (const auto& [path, count] : probes)
        EXPECT_EQ(count, 2) << path;
    now -= 20000;
    for (int pass = 0; pass < 60; ++pass)
        DrawPass();
    for (const auto& [path, count] : probes)
        EXPECT_EQ(count, 3) << path;
    EXPECT_EQ(cut->cardStates[first].proxyBits, 0b00101);

    // The dots as shown: green at levels 1 and 3 of the first card, red at the others.
    const Picture shot = Shown();
    const ViewRect column = cut->ColumnRect(0);
    int32_t top = 0, bottom = 0;
    cut->RowSpan(0, top, bottom);
    const float z = cut->GridZoom();
    const int32_t x = column.x + int32_t(float(CutView::MiconW / 2 + CutMiconSpacing(0)) * z);
    const int32_t y4 = top + int32_t((float(CutView::MiconH / 2) + float(CutMiconSpacing(2)) +
                                      4.0f * (float(CutView::MiconH) + float(CutMiconSpacing(3)))) *
                                     z);
    const float offsets[5][2] = {{0, 0}, {-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}};
    for (int level = 0; level < 5; ++level) {
        const int32_t dx = int32_t(float(x) + offsets[level][0] * float(CutView::MiconH) * z);
        const int32_t dy = int32_t(float(y4) + offsets[level][1] * float(CutView::MiconH) * z);
        const Rgb dot = shot.At(dx, dy);
        const bool green = level == 0 || level == 2;
        if (green)
            EXPECT_GT(dot[1], dot[0] + 40) << "level " << level + 1 << " " << Text(dot);
        else
            EXPECT_GT(dot[0], dot[1] + 40) << "level " << level + 1 << " " << Text(dot);
    }
}

TEST_F(CutGridScreenTest, TheGridAsTheDisplayShowsIt) {
    // Four clips, the third with an empty version list; two statuses and an assignee.
    Build({1, 3, 1, 2});
    project->SetPath(InternalPath((temp / "proj.plxprj").c_str()).c_str());
    ScriptVal status(SVT_Table);
    status.FindKey(1.0) = CutMiconEntry("Final", 0.0f, 1.0f, 0.0f);
    status.FindKey(2.0) = CutMiconEntry("Wip", 1.0f, 0.5f, 0.0f);
    SetMicon("Status", status);
    ScriptVal assign(SVT_Table);
    assign.FindKey(1.0) = CutMiconEntry("ann", 0.2f, 0.4f, 1.0f);
    SetMicon("Assign", assign);
    SetVersionText(0, 0, "status", "Final");
    SetVersionText(1, 1, "status", "Wip");
    SetVersionText(3, 0, "assign", "ann");
    Show();
    ASSERT_EQ(cut->slots.size(), 4u);
    // Clip 2's list emptied for the passes (its cards go back before the view is shut down).
    struct Emptied {
        std::vector<Thumb_Render*>& list;
        std::vector<Thumb_Render*> kept;
        ~Emptied() { list = kept; }
    } emptied{cut->slots[2], cut->slots[2]};
    cut->slots[2].clear();
    ShowColumns(0.0f, 4.0f);
    // Notes on clip 3's first version (its media item's chat).
    Thumb_Item* noted = project->FindOriginalItem(cut->slots[3][0]);
    ASSERT_NE(noted, nullptr);
    ProjectChat* chat = project->GetChat(noted->Name());
    ASSERT_NE(chat, nullptr);
    for (const char* text : {"first note", "", "second note on this version", "last"})
        chat->lines.push_back(ChatLine{text, "ann", "pc1", "2026-01-02 03:04:05"});
    // Selected: clip 1's base card; pending: clip 3's second version; clip 1's top card filtered.
    cut->AddToSelection(1, 0);
    cut->CommitSelection(0);
    cut->AddToSelection(3, 1);
    CutGrid().filterMatch = [](_TrackM*, Thumb_Item*, int32_t clip, int32_t version) {
        return clip == 1 && version == 2 ? 0 : 1;
    };
    // Proxy files of level 2 for clip 0.
    CountProbes("c0v0", {"Proxy1"});
    // The pointer away from every card, in the footer past the last column.
    Point(kGridShotWidth - 20, kGridShotHeight - 10);
    cut->GridPass(nullptr, nullptr, nullptr, 0);
    // The first pass marks the project seen; then clip 0's media is newer than that.
    for (auto& list : cut->slots)
        for (Thumb_Render* card : list)
            card->scrubbed = 1;
    for (int pass = 0; pass < 60; ++pass)
        DrawPass();
    ASSERT_EQ(app.projectSeen.size(), 1u);
    app.projectSeen[0].second.year -= 1;
    cut->slots[0][0]->scrubbed = 0;
    cut->slots[0][0]->touchTime = UtcNow();

    const Picture shot = Shown();
    ASSERT_EQ(cut->latestChanges, 4);
    const float z = cut->GridZoom();
    auto rowTop = [&](int32_t row) {
        int32_t top = 0, bottom = 0;
        cut->RowSpan(row, top, bottom);
        return top;
    };
    auto iconAt = [&](int32_t clip, int32_t row, int i) {
        const ViewRect column = cut->ColumnRect(clip);
        return PointI{column.x + int32_t(float(CutView::MiconW / 2 + CutMiconSpacing(0)) * z),
                      rowTop(row) +
                          int32_t((float(CutView::MiconH / 2) + float(CutMiconSpacing(2)) +
                                   float(i) * (float(CutView::MiconH) + float(CutMiconSpacing(3)))) *
                                  z)};
    };
    // The status and assign icons' centres in their colours: the ball pictures are light, so
    // the colour's own channel leads.
    const Rgb final = shot.At(iconAt(0, 0, 0).x, iconAt(0, 0, 0).y);
    EXPECT_GT(final[1], final[0] + 60) << "Final is green: " << Text(final);
    EXPECT_GT(final[1], final[2] + 60) << "Final is green: " << Text(final);
    const Rgb wip = shot.At(iconAt(1, 1, 0).x, iconAt(1, 1, 0).y);
    EXPECT_GT(wip[0], wip[2] + 60) << "Wip is orange: " << Text(wip);
    EXPECT_GT(wip[1], wip[2] + 20) << "Wip is orange: " << Text(wip);
    const Rgb ann = shot.At(iconAt(3, 0, 1).x, iconAt(3, 0, 1).y);
    EXPECT_GT(ann[2], ann[0] + 60) << "ann is blue: " << Text(ann);
    // Without a listed status the picture keeps its own colour (tinted white), as on every card
    // without one.
    const Rgb none = shot.At(iconAt(1, 0, 0).x, iconAt(1, 0, 0).y);
    EXPECT_TRUE(GridClose(none, shot.At(iconAt(3, 0, 0).x, iconAt(3, 0, 0).y))) << Text(none);
    EXPECT_FALSE(GridClose(none, final)) << Text(none);

    // The selection outline white at K.left - 1; the pending one (0.6, 1, 0.6).
    const RectI selected = cut->slots[1][0]->GetRect();
    const int32_t midSelected = (selected.top + selected.bottom) / 2;
    EXPECT_TRUE(GridClose(shot.At(selected.left - 1, midSelected), {255, 255, 255}))
        << Text(shot.At(selected.left - 1, midSelected));
    const RectI pending = cut->slots[3][1]->GetRect();
    const int32_t midPending = (pending.top + pending.bottom) / 2;
    EXPECT_TRUE(GridClose(shot.At(pending.left - 1, midPending), GridBytes(0.6f, 1.0f, 0.6f)))
        << Text(shot.At(pending.left - 1, midPending));

    // The placeholder of clip 2's empty list, in "View.Cut.Iter.EmptySlotColor".
    const ViewRect third = cut->ColumnRect(2);
    int32_t top0 = 0, bottom0 = 0;
    cut->RowSpan(0, top0, bottom0);
    const Rgb placeholder = shot.At(third.x + third.width / 2, (top0 + bottom0) / 2);
    EXPECT_TRUE(GridClose(placeholder, GridBytes(0.12f, 0.12f, 0.14f))) << Text(placeholder);

    // Grey 56 on the edges of the even column 2 (in the footer, clear of every card), none on
    // the odd column 1's left edge.
    const int32_t footerY = kGridShotHeight - 10;
    EXPECT_TRUE(GridClose(shot.At(third.x, footerY), {56, 56, 56})) << Text(shot.At(third.x, footerY));
    EXPECT_TRUE(GridClose(shot.At(third.x + third.width - 1, footerY), {56, 56, 56}))
        << Text(shot.At(third.x + third.width - 1, footerY));
    const ViewRect second = cut->ColumnRect(1);
    EXPECT_FALSE(GridClose(shot.At(second.x, footerY), {56, 56, 56})) << Text(shot.At(second.x, footerY));

    // The clip number "3" under column 2, in "View.Cut.Iter.TextColor" (a solid cell of the test
    // font around its centre, 35 pixels above the column's bottom).
    const Rgb textColour = GridBytes(0.85f, 0.86f, 0.90f);
    const int32_t numberX = (third.x + third.x + third.width) >> 1;
    const int32_t numberY = third.y + third.height - 35;
    int found = 0;
    for (int y = numberY - 12; y <= numberY + 12; ++y)
        for (int x = numberX - 8; x <= numberX + 8; ++x)
            if (GridClose(shot.At(x, y), textColour)) ++found;
    EXPECT_GE(found, test_skin::kCellWidth * (test_skin::kCellHeight - 2)) << "the number's glyph";

    // The veil over the filtered-out card: the clear colour at 0.85 over what is drawn without it.
    const RectI veiled = cut->slots[1][2]->GetRect();
    const PointI probe{(veiled.left + veiled.right) / 2 + 20, (veiled.top + veiled.bottom) / 2};
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/cut_grid.png", shot.rgb, shot.width,
                                     shot.height));
    CutGrid().filterMatch = nullptr;
    const Picture plain = Shown();
    const Rgb expectedVeil = GridBlend(GridBytes(0.05f, 0.12f, 0.17f), 0.85f, plain.At(probe.x, probe.y));
    EXPECT_TRUE(GridClose(shot.At(probe.x, probe.y), expectedVeil))
        << Text(shot.At(probe.x, probe.y)) << " want " << Text(expectedVeil);
    EXPECT_FALSE(GridClose(plain.At(probe.x, probe.y), expectedVeil)) << "the card differs from its veil";
}

TEST_F(CutGridScreenTest, ASkinWithoutAPictureSkipsThatIconOnly) {
    Build({1});
    Show();
    ShowColumns(0.0f, 2.0f);
    Point(kGridShotWidth - 20, kGridShotHeight - 10);
    cut->GridPass(nullptr, nullptr, nullptr, 0); // no card hovered: the cold pictures
    const Picture full = Shown();
    const ViewRect column = cut->ColumnRect(0);
    int32_t top = 0, bottom = 0;
    cut->RowSpan(0, top, bottom);
    const float z = cut->GridZoom();
    const int32_t x = column.x + int32_t(float(CutView::MiconW / 2 + CutMiconSpacing(0)) * z);
    auto iconY = [&](int i) {
        return top + int32_t((float(CutView::MiconH / 2) + float(CutMiconSpacing(2)) +
                              float(i) * (float(CutView::MiconH) + float(CutMiconSpacing(3)))) *
                             z);
    };

    // The same skin without the status icon's cold picture.
    testing::internal::CaptureStdout();
    orvel::UnloadSkins();
    testing::internal::GetCapturedStdout();
    const std::string path = skin.here / "system/skins/test/pallex.skin";
    std::string text;
    {
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string cold = "BallColdImage = \"micon_status_cold.tif\", ";
    const size_t at = text.find(cold);
    ASSERT_NE(at, std::string::npos);
    text.erase(at, cold.size());
    std::ofstream(path) << text;
    testing::internal::CaptureStdout();
    orvel::LoadSkin("test", true);
    testing::internal::GetCapturedStdout();
    cut->UpdateMiconExtents();
    const Picture lacking = Shown();

    EXPECT_FALSE(GridClose(full.At(x, iconY(0)), lacking.At(x, iconY(0))))
        << "no status icon: " << Text(lacking.At(x, iconY(0)));
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(GridClose(full.At(x, iconY(i)), lacking.At(x, iconY(i))))
            << "icon " << i << ": " << Text(lacking.At(x, iconY(i)));
    const RectI card = cut->slots[0][0]->GetRect();
    EXPECT_TRUE(GridClose(full.At(card.left + 40, card.top + 40), lacking.At(card.left + 40, card.top + 40)))
        << "the card is drawn";
}
