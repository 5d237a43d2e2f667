// The subs, tracks, clips and layouts of a project as the scripts, tools and views reach them,
// the audio slip and the players' colour adjustment.
#include "app/App_Plx.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "project/GraphServices.h"
#include "project/ProjectOperations.h"
#include "views/layout/PlayerLayout.h"
#include "project/document/PlxProject.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"

#include <algorithm>
#include <cmath>

namespace {

// Neutral colour adjustment, a leading 1 followed by four groups of 0, 1, 1. SubsColorDiffers
// tests against it and ResetColorAdjust copies it out, so both keep the same idea of "unchanged".
constexpr float kSubsColorDefaults[13] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};

// The comparison is exact, without a tolerance: a value of 1.0001 where 1 is the default already
// counts as different, and so does a NaN.
bool SubsColorDiffers(const float values[13]) {
    for (int i = 0; i < 13; ++i)
        if (std::isnan(values[i]) || values[i] != kSubsColorDefaults[i]) return true;
    return false;
}

// The main graph of a rendered item's library; null for any other item.
BaseGraph* SubsMainGraph(Thumb_Item* item) {
    // The cast also yields null for a null item, so callers may pass one unchecked.
    auto* rendered = dynamic_cast<Thumb_Render*>(item);
    return rendered && rendered->library ? Graph().MainGraph(rendered->library) : nullptr;
}

void SubsMarkRebuild() {
    if (ThePlx && ThePlx->cutView) ThePlx->cutView->MarkRebuild();
}

} // namespace

// ---- Subs ----

Thumb_Item* PlxProject::NextSub(int32_t& cursor) const {
    // NextItem moves the cursor, so a walk starts it at 0 and passes the same variable back until
    // null is returned. What counts as a sub is decided here: a rendered item whose main graph has
    // a track. One without a main graph is logged and skipped, one without a track is skipped
    // silently.
    while (Thumb_Item* item = NextItem(cursor)) {
        auto* rendered = dynamic_cast<Thumb_Render*>(item);
        if (!rendered) continue;
        BaseGraph* graph = rendered->library ? Graph().MainGraph(rendered->library) : nullptr;
        if (!graph) {
            LogPrintf(1, "WARNING: empty item\n");
            continue;
        }
        if (Graph().GraphHasTrack(graph)) return item;
    }
    return nullptr;
}

int32_t PlxProject::SubCount() const {
    int32_t cursor = 0, count = 0;
    while (NextSub(cursor))
        ++count;
    return count;
}

// The index counts subs only, not all items. For a list of picture, sub A, sub B, index 1 passes A
// while dropping to 0 and returns B.
Thumb_Item* PlxProject::SubGet(int32_t index) const {
    if (index < 0) return nullptr;
    int32_t cursor = 0;
    for (Thumb_Item* sub = NextSub(cursor); sub; sub = NextSub(cursor))
        if (index-- == 0) return sub;
    return nullptr;
}

Thumb_Item* PlxProject::SubCreate(const char* name) {
    auto* item = new Thumb_Render(RenderEngine, this); // the project's reference, handed to AddItem
    item->SetCreationTime(nullptr);
    item->SetCreationUser(UserName);
    item->CreateLibrary(RenderEngine);
    AddItem(item);
    UniqueItemName(item, name ? name : "EmptySub", false);
    return item;
}

void PlxProject::SubDelete(Thumb_Item* item) {
    if (!item || RefuseInUse(item)) return;
    // Asked before the deletion, since afterwards the pointer can no longer be matched to a live
    // item.
    const bool wasLoaded = ThePlx && ThePlx->GetLoadedSubItem() == item;
    // Its sound goes too: a later item of the same name must not find it.
    RemoveItemAudio(item);
    DeleteItem(item);
    MarkChanged();
    if (!wasLoaded) return;
    int32_t cursor = 0;
    // Replaces the deleted sub in the viewer with the first remaining one; when none remains, no
    // load is requested.
    if (Thumb_Item* first = NextSub(cursor)) ProjectOps().LoadSubItem(first);
}

// ---- Tracks, clips and versions ----

_TrackM* PlxProject::TrackCreate(Thumb_Item* sub, const char* name) {
    BaseGraph* graph = SubsMainGraph(sub);
    return graph ? Graph().GraphAddTrack(graph, name) : nullptr;
}

_TrackM* PlxProject::TrackGet(Thumb_Item* sub, const char* name) {
    BaseGraph* graph = SubsMainGraph(sub);
    return graph && name ? Graph().GraphTrackByName(graph, name) : nullptr;
}

// Returns the graph's result, unless the deleted track was the loaded one: then it is the result
// of loading the first sub, or 0 when there is none.
int32_t PlxProject::TrackDelete(Thumb_Item* sub, _TrackM* track) {
    if (!dynamic_cast<Thumb_Render*>(sub) || !track) return 0;
    const bool wasLoaded = ThePlx && ThePlx->GetLoadedTrack() == track;
    const int32_t result = Graph().TrackDeleteAll(track);
    if (!wasLoaded) return result;
    int32_t cursor = 0;
    Thumb_Item* first = NextSub(cursor);
    return first ? ProjectOps().LoadSubItem(first) : 0;
}

_ClipM* PlxProject::ItemInsert(_TrackM* track, Thumb_Item* item, int32_t clip, bool makeVersion) {
    if (!track) return nullptr;
    _ClipM* inserted = Graph().TrackInsertClip(track, item, clip, makeVersion);
    // The cut view is marked even when the insertion returned null.
    SubsMarkRebuild();
    return inserted;
}

_ClipV* PlxProject::VersionInsert(_TrackM* track, Thumb_Item* item, int32_t clip, int32_t version) {
    if (!track || !item) return nullptr;
    _ClipV* inserted = Graph().TrackInsertVersion(track, item, clip, version);
    SubsMarkRebuild();
    return inserted;
}

// ---- Layouts ----

PlayerLayout_Layout* PlxProject::LayoutCreate(const char* name) {
    return Layouts ? Layouts->LayoutCreate(name) : nullptr;
}

PlayerLayout_Layout* PlxProject::LayoutGet(const char* name) {
    return Layouts ? Layouts->LayoutGet(name) : nullptr;
}

void PlxProject::LayoutDelete(PlayerLayout_Layout* layout) {
    if (Layouts) Layouts->LayoutDelete(layout);
}

PlayerLayout_Layout* PlxProject::LayoutActivate(PlayerLayout_Layout* layout) {
    return Layouts ? Layouts->LayoutActivate(layout) : nullptr;
}

void PlxProject::OpenLayoutTool() {
    if (!Layouts || !ThePlx) return;
    // The cut view wins when both views are shown; with neither shown nothing opens.
    if (App_Plx::IsShown(ThePlx->cutView))
        Layouts->Open(ThePlx->cutView);
    else if (App_Plx::IsShown(ThePlx->playerView))
        Layouts->Open(ThePlx->playerView);
}

// ---- Audio slip and colour adjustment ----

void PlxProject::SetAudioSlip(Thumb_Item* item, double slip) {
    // A null item means every sound of the project. An item without a sound changes nothing.
    if (item) {
        if (ProjectAudio* entry = FindItemAudio(item)) entry->slip = slip;
        return;
    }
    for (const auto& entry : Audio)
        entry->slip = slip;
}

// Fills the caller's 13 values and returns true when they depart from the neutral ones.
bool PlxProject::GetColorAdjust(float values[13]) const {
    std::copy(ColorAdjust, ColorAdjust + 13, values);
    return SubsColorDiffers(values);
}

bool PlxProject::SetColorAdjust(const float values[13]) {
    // Stored as given, without clamping, so the result reports on exactly what was kept.
    std::copy(values, values + 13, ColorAdjust);
    return SubsColorDiffers(ColorAdjust);
}

// Writes only the caller's array; the project's ColorAdjust changes once these values go through
// SetColorAdjust.
void ResetColorAdjust(PlxProject* project, float values[13]) {
    std::copy(kSubsColorDefaults, kSubsColorDefaults + 13, values);
}
