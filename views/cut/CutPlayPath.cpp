// Picking a playlist's play path on the grid, and Conform, which makes the picked versions the
// clips' versions 0 in one undo step.
#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "orvel/ThumbView.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/EditScripts.h"
#include "project/document/PlxProject.h"
#include "render/TrackPlaylist.h"
#include "views/cut/CutView.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Lets the user choose one version per clip by clicking cards, and later writes those choices into
// the track. The choices live in the playlist's curve, where time is the clip index and the
// rounded value is the version. The view itself keeps only three names in playPath, and
// GetPlayPath looks the playlist up from them again at each use. PlayPathPass draws the choices in
// mode 1 and changes the curve in mode 0, while ConformPlayPath reads the curve to run one script
// per clip.
orvel::SkinColor s_PlayPathHotColor("View.Cut.Playlist.VersionHotRectColor", 1, 1, 1, 1);
orvel::SkinColor s_PlayPathColdColor("View.Cut.Playlist.VersionColdFillColor", 1, 1, 1, 1);

constexpr uint32_t kPlayPathTab = 9, kPlayPathEscape = 27;

// The version the curve chooses for a clip: its value rounded to the nearest whole number (kept
// far from the integer limits, so that a wild value from a file still converts).
int32_t PlayPathChoice(const AnimCurve& curve, int32_t clip) {
    // Halves go up: 1.5 gives version 2, and -0.5 gives version 0.
    const double value = std::floor(double(curve.Evaluate(double(clip))) + 0.5);
    return int32_t(std::clamp(value, -1.0e9, 1.0e9));
}

// Null without an application or an active project, so callers test the result before using it.
PlxProject* PlayPathProject() {
    return ThePlx ? ThePlx->activeProject : nullptr;
}

} // namespace

// Static, so shared by all cut views. A click over a card sets it and an input pass that finds the
// left button up clears it; in between, a held button keeps picking on each card it crosses.
bool CutView::PickArmed = false;

// An empty first name is what GetPlayPath takes as no play path. The project is not told, which is
// left to StartPlayPath and ClearPlayPath.
void CutView::ForgetPlayPath() {
    for (StrBuf& text : playPath)
        text.Set("");
}

// The old path goes first, so a null playlist, or one without a sub or track name, simply leaves
// picking off. The project refreshes its loaded sub in either case.
void CutView::StartPlayPath(_trackPlaylist* playlist) {
    ForgetPlayPath();
    if (playlist && !playlist->subName.empty() && !playlist->trackName.empty()) {
        playPath[0].Set(playlist->subName.c_str());
        playPath[1].Set(playlist->trackName.c_str());
        playPath[2].Set(playlist->name.c_str());
    }
    if (PlxProject* project = PlayPathProject()) project->UpdateLoadedSub();
}

void CutView::ClearPlayPath() {
    ForgetPlayPath();
    if (PlxProject* project = PlayPathProject()) project->UpdateLoadedSub();
}

// Returns the _trackPlaylist as an untyped pointer, or null unless the shown sub and track both
// carry the stored names. Picks can therefore not land on the clips of another track.
void* CutView::GetPlayPath() {
    PlxProject* project = PlayPathProject();
    _TrackM* track = ShownTrack();
    if (!project || !ownerItem || !track || playPath[0].IsEmpty()) return nullptr;
    const char* sub = ownerItem->Name();
    const char* trackName = track->node ? track->node->name.c_str() : nullptr;
    if (!sub || !trackName || std::string(sub) != playPath[0].Text() ||
        trackName != std::string(playPath[1].Text()))
        return nullptr;
    return project->FindPlaylist(playPath[0].Text(), playPath[1].Text(), playPath[2].Text());
}

// Asking has a side effect: when the lookup fails the names are dropped, so a path queried while
// another track is shown does not come back with its own track.
bool CutView::IsPlayPathActive() {
    if (GetPlayPath()) return true;
    ForgetPlayPath();
    return false;
}

// Each return is false, so the result says nothing about a pick. The clip output gets the column
// under the pointer, but stays untouched when no path is active.
bool CutView::PlayPathPass(int32_t mode, int32_t* clip) {
    // 1.
    if (!ShownTrack() || !IsPlayPathActive()) return false;
    auto* playlist = static_cast<_trackPlaylist*>(GetPlayPath());
    if (!playlist) return false;
    AnimCurve& curve = *playlist->curve;
    // 2.
    MouseInfo::Begin(this);
    MouseInfo::AddText("Pick play path");
    // 3.
    const PointI pointer = MousePos();
    const int32_t hovered = ColumnAt(pointer);
    if (clip) *clip = hovered;
    Window* window = GetNativeHandle();
    const bool leftDown = window && window->LeftDown();
    // Only the drawing mode fetches an engine. A non-null context thus implies a non-null engine,
    // which the fill further down relies on.
    Engine2D* engine = mode == 1 ? DrawEngine() : nullptr;
    DrawContext* context = engine ? engine->Context() : nullptr;
    float hot[4], cold[4];
    s_PlayPathHotColor.GetRGBA(hot);
    s_PlayPathColdColor.GetRGBA(cold);
    // 4. The probe stands in for a card of each slot in turn: the same rectangle, the same hit.
    orvel::ThumbViewItem probe;
    const float z = GridZoom();
    probe.scale = z;
    // 5.
    for (int32_t i = 0; i < int32_t(slots.size()); ++i) {
        // A choice beyond the row matches no card: with two versions and a choice of 3, both cards
        // get the cold fill.
        const int32_t chosen = PlayPathChoice(curve, i);
        for (int32_t j = 0; j < int32_t(slots[size_t(i)].size()); ++j) {
            const PointI centre = CardCentre(i, j);
            probe.positionX = centre.x;
            probe.positionY = centre.y;
            const RectI card = probe.GetRect();
            if (context) {
                const float left = float(card.left - 1), top = float(card.top - 1);
                const float right = float(card.right + 1), bottom = float(card.bottom + 1);
                if (j == chosen) {
                    context->SetColor(hot[0], hot[1], hot[2], hot[3]);
                    context->Rect(left, top, right, bottom);
                } else {
                    engine->SetFillColor(int(cold[0] * 255.0f), int(cold[1] * 255.0f), int(cold[2] * 255.0f),
                                         int(cold[3] * 255.0f));
                    engine->FillRect(left, top, right, bottom);
                }
            }
            if (!PointInRect(pointer, card)) continue;
            MouseInfo::Begin(this);
            MouseInfo::AddText("Select this");
            if (mode != 0) continue;
            if (leftClick) PickArmed = true;
            // The raw curve value is compared, not the rounded one, so a card shown as chosen at
            // 1.2 can still be fixed to 1. Once equal, a held button stops writing keys.
            if (leftDown && PickArmed && curve.Evaluate(double(hovered)) != float(j)) {
                // The neighbours are pinned first, so that only the hovered clip's choice moves.
                const float before = curve.Evaluate(double(hovered - 1));
                const float after = curve.Evaluate(double(hovered + 1));
                // Both neighbour values must be read before this key goes in, as it can change the
                // curve beside it. On a curve flat at 0, picking version 2 for clip 5 leaves keys
                // 4 = 0, 5 = 2 and 6 = 0.
                curve.SetKey(hovered, float(j));
                curve.SetKey(hovered + 1, after);
                curve.SetKey(hovered - 1, before);
                // The play path is saved with the project.
                if (PlxProject* project = PlayPathProject()) project->SetNeedsSaving(true);
            }
        }
    }
    if (mode != 0) return false;
    if (!leftDown) PickArmed = false;
    // 7.
    if (window && (window->KeyHit(kPlayPathEscape, 0) || window->KeyHit(kPlayPathTab, 0))) ClearPlayPath();
    return false;
}

// One key of 0 at clip 0 remains. No undo record is opened here, and a path being picked stays on.
void CutView::ResetPlayPath(_trackPlaylist* playlist) {
    if (!playlist) return;
    playlist->curve->Clear();
    playlist->curve->SetKey(0, 0.0f);
    if (PlxProject* project = PlayPathProject()) project->SetNeedsSaving(true);
}

void CutView::ConformPlayPath(_trackPlaylist* playlist) {
    PlxProject* project = PlayPathProject();
    _TrackM* track = ShownTrack();
    // 1. Read-only projects stay as they are, without a word.
    if (!playlist || !project || !track || !project->AllowChanges(false)) return;
    // Another track's choices would pick versions for the wrong clips.
    const char* sub = ownerItem ? ownerItem->Name() : nullptr;
    if (!sub || playlist->subName != sub || !track->node || playlist->trackName != track->node->name) return;
    // 2.
    BeginUndoRecord("Conform");
    // 3.
    const int32_t clipCount = std::min(TrackClipCount(track), int32_t(slots.size()));
    // The bound is the smaller of the track's clip count and the grid's row count, so neither is
    // read past its end when they differ.
    for (int32_t i = 0; i < clipCount; ++i) {
        const int32_t versions = int32_t(slots[size_t(i)].size());
        if (versions == 0) continue;
        const int32_t n = std::min(versions, PlayPathChoice(*playlist->curve, i));
        // Version 0 is already where Conform would put it, and negative choices are treated the
        // same way.
        if (n <= 0) continue;
        void* item = GetVersionItem(project, track, i, n);
        if (!item) continue;
        const std::string text = ScriptVersionInsert(track, item, i, 0, 0);
        if (!text.empty() && ThePlx) ThePlx->RunScript(1, text.c_str(), true, true);
    }
    // 4.
    EndUndoRecord();
    ClearPlayPath();
    // The cards still show the order from before the inserts; BuildSlots clears this flag when it
    // makes them anew.
    rebuildSlots = true;
    project->SetNeedsSaving(true);
}
