// The slot table: one card per version of each clip of the shown track, reused by identity across
// rebuilds, with the frame each card shows; the renders behind the cards and the comp scans.
#include "app/App_Plx.h"
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectList.h"
#include "settings/ConfigKeys.h"
#include "views/cut/CutView.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

// Upstream from the version through the first linked input of each node; the top node.
BaseNode* SlotsTopNode(BaseNode* node) {
    // The depth limit ends the walk even if the links form a loop; the node reached by then is
    // returned. Null comes back only for a null start.
    for (uint32_t depth = 0; node && depth < kGraphWalkDepthLimit; ++depth) {
        NodeSlot* input = node->SlotOf(kSlotInput, 0);
        if (!input || input->links.empty() || !input->links[0].node) return node;
        node = input->links[0].node;
    }
    return node;
}

int32_t SlotsTrunc(float value) {
    // Infinities and NaN become frame 0 here, before they can reach the conversion to a whole
    // number.
    return std::isfinite(value) ? TrackClampFrame(double(value)) : 0;
}

} // namespace

// Keeps the user's frame if it lies in the clip's media range, and otherwise picks one and asks
// the caller to store it. With media in 100 and length 50 the range is 100 to 149. User frame 121
// shows 120 without a write; outside the range, an imported frame of 0 shows 125, 10 shows 110 and
// -1 shows 149.
int32_t CutShownFrame(int32_t mediaIn, int32_t length, int32_t userFrame, int32_t importedFrame,
                      bool* write) {
    const int32_t m = mediaIn, e = mediaIn + length;
    // The stored number is one higher than the frame, so a stored 0 becomes -1, which lies outside
    // any range starting at 0 or later.
    const int32_t u = userFrame - 1;
    if (m <= u && u < e) {
        *write = false;
        return u;
    }
    int32_t f;
    if (importedFrame == 0)
        f = m + length / 2;
    else if (importedFrame > 0)
        f = m + importedFrame;
    else
        f = e + importedFrame; // from the end: -1 is the last frame
    // The end is capped before the start, so the start wins when the range is empty: media in 100
    // with length 0 gives 99 and then 100.
    if (f >= e) f = e - 1;
    if (f < m) f = m;
    *write = true;
    return f;
}

// Makes the grid anew from the links of the shown track. Comp scanning is stopped before the cards
// move, and the scanner is woken only after the new rows are complete and the leftover cards are
// given back.
void CutView::BuildSlots(int32_t /*frameMode: 0 at every call*/) {
    // 1.
    rebuildSlots = false;
    LogPrintf(0, "Generating thumbnails...");
    StartCompScanner();
    StopCompScan();
    // 2. Every card into the reuse list, last to first, found by its version node (a track of
    // thousands of clips is rebuilt after each edit: no search through the whole list per card).
    std::vector<Thumb_Render*> reuse;
    // The rows are emptied as their cards move over, so from here the reuse list holds them until
    // they are placed again or given back.
    for (size_t c = slots.size(); c-- > 0;) {
        for (size_t v = slots[c].size(); v-- > 0;)
            reuse.push_back(slots[c][v]);
        slots[c].clear();
    }
    std::unordered_map<BaseNode*, std::vector<size_t>> reuseByNode;
    // Indexes are stored, not cards, so that taking a card can be marked by a null in the reuse
    // list. A node may have several cards.
    for (size_t i = 0; i < reuse.size(); ++i)
        reuseByNode[reuse[i]->node].push_back(i);
    // 3.
    ClearSlots();
    // 4.
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    if (graphLibrary && graph && trackStack.empty()) ShowFirstTrack();
    _TrackM* track = trackStack.empty() ? nullptr : trackStack[0];
    if (track) {
        // 5.
        TrackRebuild(track);
        // 6.
        NodeSlot* links = (graphLibrary && graph) ? TrackInputSlot(track) : nullptr;
        const size_t linkCount = links ? links->links.size() : 0;
        for (size_t i = 0; i < linkCount; ++i) {
            LogPrintf(0, ".");
            BaseNode* linked = links->links[i].node;
            auto* clip = linked ? dynamic_cast<_Clip*>(linked->renderNode) : nullptr;
            _TrackV* stack = clip ? GetClipVersionTrack(clip) : nullptr;
            if (!stack) continue;
            // The row is added before its versions are looked at, so a clip whose versions yield
            // no card still has an empty row.
            slots.emplace_back();
            const size_t listIndex = slots.size() - 1;
            NodeSlot* versions = TrackInputSlot(stack);
            const size_t versionCount = versions ? versions->links.size() : 0;
            for (size_t v = 0; v < versionCount; ++v) {
                BaseNode* version = versions->links[v].node;
                if (!version) continue;
                auto* versionClip = dynamic_cast<_Clip*>(version->renderNode);
                // The media is reached through the graph that the top node refers to. A version
                // without such a graph gets no card.
                BaseNode* top = SlotsTopNode(version);
                GraphLibB* media =
                    top && top->refGraph && top->refGraph->lib ? top->refGraph->lib->owner : nullptr;
                if (!media) continue;
                Thumb_Item* projectItem = project ? project->FindItemByGraph(media) : nullptr;
                // The card of this version from the last build, else a new one.
                Thumb_Render* card = nullptr;
                if (const auto found = reuseByNode.find(version); found != reuseByNode.end())
                    for (const size_t i : found->second) {
                        Thumb_Render* old = reuse[i]; // null once taken
                        // The node alone is not enough: project, library and graph must also be
                        // those of this build. A card taken once is skipped, so two links to one
                        // node do not share it.
                        if (old && old->ownerProject == project && old->ownerLibrary == graphLibrary &&
                            old->ownerGraph == graph) {
                            card = old;
                            reuse[i] = nullptr;
                            break;
                        }
                    }
                if (!card) {
                    card = new Thumb_Render(renderLibrary, project);
                    ++CutCards().made;
                    card->SetNode(project, graphLibrary, graph, version);
                    // A new card takes over the scrub state and touch time of the project's own
                    // item for the same media; a reused card keeps what it has.
                    if (projectItem) {
                        card->scrubbed = projectItem->scrubbed;
                        card->touchTime = projectItem->touchTime;
                    }
                }
                // Name and media range are set on reused cards too, since the media may have
                // changed since the last build.
                card->name = media->name;
                slots[listIndex].push_back(card);
                card->defaultStart = media->GetStart();
                card->defaultEnd = media->GetEnd();
                // The shown frame.
                RenderNode* frameNode = versionClip ? static_cast<RenderNode*>(versionClip) : clip;
                const int32_t m = SlotsTrunc(NodeGetValueAt(frameNode, kClipParamMediaIn));
                // The length comes from the clip, not the version, so all versions in a row are
                // judged over the same number of frames.
                const int32_t length = ClipGetLength(clip);
                const int32_t user = SlotsTrunc(ClipGetRaw(versionClip, "userframe"));
                bool write = false;
                const int32_t shown =
                    CutShownFrame(m, length, user, ThePlx ? ThePlx->importedThumbFrame : 0, &write);
                // Stored one higher, matching how CutShownFrame reads it: frame 125 is saved as
                // 126 and found again as 125 at the next rebuild.
                if (write) ClipSetRaw(versionClip, "userframe", float(shown + 1));
                card->SetFrame(int64_t(shown), false);
                if (stampItemsOnRebuild) card->StampTime();
            }
        }
        // 7.
        QueueCompScans();
        if (project) project->WatchSubChats(track);
    }
    // 8.
    LogPrintf(0, "thumbs done\n");
    // Cards still in the list belong to no version of the track any more. Those placed in the new
    // rows are null here and are passed over.
    for (size_t i = reuse.size(); i-- > 0;)
        if (reuse[i]) GiveBackCard(reuse[i]);
    WakeCompScanner();
    // The request to stamp the cards holds for one rebuild.
    stampItemsOnRebuild = false;
}

// Only the renders go; the cards stay in their rows.
void CutView::ReleaseSlotRenders() {
    for (size_t c = slots.size(); c-- > 0;)
        for (size_t v = slots[c].size(); v-- > 0;)
            ReleaseCardRender(slots[c][v]);
}

// The thumb is saved first, while the card still has its render.
void CutView::ReleaseCardRender(Thumb_Item* card) {
    if (!card) return;
    card->SaveThumb();
    card->ReleaseRender(false);
}

// Covers the items of the projects, not the cards of the grid, and saves no thumbs. With a null
// keep list no item is spared.
void CutView::ReleaseItemRenders(const std::vector<Thumb_Item*>* keep) {
    int32_t cursor = 0;
    while (PlxProject* project = NextProject(cursor))
        for (Thumb_Item* item : project->Items)
            if (!keep || std::find(keep->begin(), keep->end(), item) == keep->end())
                item->ReleaseRender(false);
}

// Starts the queue over with the loaders behind version 0 of each clip; other versions are not
// scanned from here.
void CutView::QueueCompScans() {
    _TrackM* track = trackStack.empty() ? nullptr : trackStack[0];
    if (!track) return;
    StopCompScan();
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    const int32_t count = TrackClipCount(track);
    for (int32_t i = 0; i < count; ++i) {
        auto* item = static_cast<Thumb_Item*>(GetVersionItem(project, track, i, 0));
        // The cast also gives null for a null item, so a clip without a version 0 item is skipped
        // by the same test.
        if (!dynamic_cast<Thumb_Render*>(item)) continue;
        if (_Loader* loader = GetObjectLoader(item))
            QueueCompScan(loader, track, TrackClipAt(track, i), item);
    }
}
