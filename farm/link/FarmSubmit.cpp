// Farm submission of a comp item's comps.
#include "farm/link/FarmSubmit.h"

#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "script/util/NativePath.h"
#include "script/util/Spawn.h"
#include "settings/base/FarmConfig.h"
#include "views/PaneViews.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Set and cleared by SubmitCompRefs to refuse a nested call while it waits for the submission
// program. It is a plain bool, so the calls must all come from one thread.
bool gSubmitRunning = false;

// Runs the submission program for one reference and waits for it.
void SubmitOne(const CompSubmitRef& ref, size_t index, const CompSubmitClip& clip, int32_t first,
               int32_t last) {
    std::printf("Submit comp '%s'\n", ref.file.c_str());
    std::fflush(stdout);
    // Becomes the span from the first to the last frame marked zero, gaps included: with zeros at
    // 12 and 15 in 10 to 20, start is 12 and end is 15, so 13 and 14 are sent too.
    int32_t start = 0, end = 0;
    bool any = false;
    // Taking the address of element 0 of an empty list would be undefined; a null marks skips the
    // loop and leaves the span at 0-0.
    const FrameFlags* marks = ref.flags.empty() ? nullptr : &ref.flags[0];
    // 64-bit: a range ending at the largest frame number must not wrap around.
    for (int64_t frame = first; marks && frame <= last; ++frame) {
        if (marks->Get(frame) != 0) continue;
        if (!any) start = int32_t(frame);
        any = true;
        end = int32_t(frame);
    }
    // Only a warning: the program is still run afterwards.
    if (last < first || (start == 0 && end == 0))
        LogPrintf(1, "WARNING: comp '%s' has a 0-0 length\n", ref.file.c_str());
    const std::string program = FarmSubmitProgram();
    std::vector<std::string> argv{program, ref.file};
    // A comp that uses its own range gets no frame arguments.
    if (!ref.useCompRange) {
        argv.push_back("/S=" + std::to_string(start));
        argv.push_back("/E=" + std::to_string(end));
    }
    // SubmitCompRefs walks from the last ref to the first, so with three refs submitted, 2 and 1
    // carry this argument and 0, sent last, does not.
    if (index > 0) argv.push_back("/MODE=STALL");
    // Clip 3 with version 1 gives "/CUSTOM=C3V1".
    argv.push_back("/CUSTOM=C" + std::to_string(clip.clipIndex) + "V" + std::to_string(clip.versionIndex));
    if (program.empty()) return;
    SpawnOptions options;
    options.detached = true;
    const int pid = SpawnProcess(argv, options);
    if (pid < 0) return; // SpawnProcess printed why
    int exitCode = 0;
    // Blocks until the program ends, though it was started detached, so submissions run one at a
    // time in the caller's order.
    WaitProcess(pid, true, &exitCode);
}

} // namespace

// The folder setting is joined directly to the name. A result starting with a slash or backslash
// goes through NativePath; another one, such as "farm\Farm_Submit", becomes "farm/Farm_Submit" and
// is resolved by ProgramPath.
std::string FarmSubmitProgram() {
    std::string name = GetFarmFolder() + "Farm_Submit";
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return NativePath(name.c_str());
    for (char& c : name)
        if (c == '\\') c = '/';
    return ProgramPath(name.c_str());
}

// Answers whether the comp visited last, the one with the lowest index among those with savers,
// has missing frames, while sent tells whether at least one comp was handed to SubmitOne. A
// refused nested call leaves both false.
bool SubmitCompRefs(std::vector<CompSubmitRef>& refs, const CompSubmitClip& clip, bool* sent) {
    if (sent) *sent = false;
    if (gSubmitRunning) {
        LogPrintf(1, "WARNING: a farm submission is already running\n");
        return false;
    }
    gSubmitRunning = true;
    bool mark = false;
    DateTime newest{};
    bool firstVisited = true;
    // The test comes before the decrement, so the unsigned index ends after 0 without wrapping and
    // an empty list is never entered.
    for (size_t index = refs.size(); index-- > 0;) {
        CompSubmitRef& ref = refs[index];
        // Skips before mark, newest and firstVisited change, so a comp without savers does not
        // disturb the comparison between its neighbours.
        if (!ref.hasSavers) continue;
        mark = false;
        DateTime refNewest{};
        int32_t first = 0, last = 0;
        CompRange global;
        if (ReadCompRanges(ref.file.c_str(), &ref.render, &global, nullptr)) {
            CompClipFrames(ref.render, ref.useCompRange, clip.in, clip.out, clip.mediaIn, &first, &last);
            // An empty time is no comparison: the comp's own time decides.
            const DateTime* comparison = firstVisited || newest.year == 0 ? nullptr : &newest;
            DateTime found{};
            if (FindCompMissingFrames(ref.file.c_str(), first, last, ref.flags, found, comparison, ref.output,
                                      nullptr)) {
                if (found.IsLaterThan(refNewest)) refNewest = found;
                // Reads flags[0] only after FindCompMissingFrames answered true, and stops at the
                // first frame marked zero, since one is enough to submit.
                for (int64_t frame = first; frame <= last && !mark; ++frame)
                    mark = ref.flags[0].Get(frame) == 0;
            }
        }
        firstVisited = false;
        // Replaces the time instead of keeping the maximum: each comp is compared only with the
        // one visited just before it.
        newest = refNewest;
        if (mark) {
            SubmitOne(ref, index, clip, first, last);
            if (sent) *sent = true;
        } else {
            std::printf("Comp already rendered !\n");
            std::fflush(stdout);
        }
    }
    // The flag must be cleared on each way out after it was set; a return added inside the loop
    // would block later submissions.
    gSubmitRunning = false;
    return mark;
}

bool SubmitCompsToFarm(View_Cut* cutView, Thumb_Render* item, int32_t clipIndex, int32_t version) {
    if (!item) return false;
    // Cleared before the loader is checked, so an item without refs also ends up unmarked.
    item->needsRender = false;
    _Loader* loader = GetItemLoader(static_cast<Thumb_Item*>(item));
    if (!loader || loader->refs.empty()) return false;
    // Without a view there is no track and no clip, and the in, out and media-in values keep their
    // defaults.
    _TrackM* track = cutView ? static_cast<_TrackM*>(cutView->GetFirstTrack()) : nullptr;
    _ClipM* clip = track ? TrackClipAt(track, clipIndex) : nullptr;
    CompSubmitClip values;
    values.clipIndex = clipIndex;
    values.versionIndex = version;
    if (clip) {
        values.in = CompFrameOf(NodeGetValueAt(reinterpret_cast<RenderNode*>(clip), kClipParamIn));
        values.out = CompFrameOf(NodeGetValueAt(reinterpret_cast<RenderNode*>(clip), kClipParamOut));
        // The in and out points belong to the clip, but the media-in point is read from the chosen
        // version.
        if (_ClipV* v = ClipFindVersion(clip, version))
            values.mediaIn = CompFrameOf(NodeGetValueAt(reinterpret_cast<RenderNode*>(v), kClipParamMediaIn));
    }
    std::vector<CompSubmitRef> refs;
    for (LoaderRef* ref : loader->refs) {
        CompSubmitRef submit;
        if (ref) {
            submit.file = ref->file;
            submit.hasSavers = !ref->outputs.empty();
            submit.useCompRange = ref->useCompRange != 0;
            submit.output = ref->output;
            submit.render = {ref->renderStart, ref->renderEnd};
        }
        // A null ref still adds an element, so positions match the loader's list; SubmitOne
        // depends on the index.
        refs.push_back(std::move(submit));
    }
    bool sent = false;
    // The two answers can differ: if comp 1 lacks frames and comp 0 is complete, sent is true
    // while needsRender becomes false. The call works on copies, leaving the loader's refs
    // unchanged.
    item->needsRender = SubmitCompRefs(refs, values, &sent);
    return sent;
}
