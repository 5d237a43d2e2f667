// Track editing: in and out points in ripple and roll mode, clip length, media-in of a version,
// dissolves, and the raw parameter access they use. Every change ends with the track's rebuild.
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "platform/Log.h"

#include <algorithm>

namespace {

// The rounded whole frame is returned as a double, so the sums and differences below can go past
// the int32_t range without overflow. It is narrowed again only in TrackEditingSet.
double TrackEditingFrame(RenderNode* node, int32_t position) {
    return double(TrackFrameParam(node, position));
}

// Clamping comes before the narrowing to int32_t, so an edit near the end of the range stops at
// the limit instead of wrapping.
void TrackEditingSet(RenderNode* node, int32_t position, double frame) {
    TrackSetFrameParam(node, position, TrackClampFrame(frame));
}

// Every version of the clip, by number, moves its media-in by delta.
void TrackEditingSlipVersions(_ClipM* clip, double delta) {
    const int32_t count = ClipVersionCount(clip);
    // The counter is a version number, not a position in the stack, so the loop asks for numbers 0
    // to count - 1.
    for (int32_t n = 0; n < count; ++n)
        if (_ClipV* version = ClipFindVersion(clip, n)) {
            // The old value loses its fraction before delta is added: a media-in of 10.7 moved by
            // 5 becomes 15, not 16.
            ParamValue* mediaIn = version->ParamAt(kClipParamMediaIn);
            if (mediaIn)
                mediaIn->SetFloat(
                    float(TrackClampFrame(double(TrackClampFrame(mediaIn->GetNumber())) + delta)));
        }
}

// Unlike TrackClipAt, an index past the end gives null rather than the last clip. The edits need
// that to tell that a neighbour is missing.
_ClipM* TrackEditingClipAt(_TrackM* track, int32_t index) {
    BaseNode* node = TrackLinkedNode(track, index);
    return node ? dynamic_cast<_ClipM*>(node->renderNode) : nullptr;
}

// Every clip linked after the position moves by delta.
void TrackEditingMoveAfter(_TrackM* track, int32_t index, double delta) {
    const int32_t count = TrackClipCount(track);
    for (int32_t i = index + 1; i < count; ++i)
        if (_ClipM* later = TrackEditingClipAt(track, i)) {
            // In and out take the same delta, so a later clip keeps its length and its media-in
            // needs no change.
            TrackEditingSet(later, kClipParamIn, TrackEditingFrame(later, kClipParamIn) + delta);
            TrackEditingSet(later, kClipParamOut, TrackEditingFrame(later, kClipParamOut) + delta);
        }
}

// Keeps every clip's dissolves inside it.
void TrackEditingDissolvePass(_TrackM* track) {
    const int32_t count = TrackClipCount(track);
    for (int32_t i = 0; i < count; ++i) {
        _ClipM* clip = TrackEditingClipAt(track, i);
        if (!clip) continue;
        const double length = TrackEditingFrame(clip, kClipParamOut) - TrackEditingFrame(clip, kClipParamIn);
        double front = TrackEditingFrame(clip, kClipParamDissFront);
        const double end = TrackEditingFrame(clip, kClipParamDissEnd);
        // An end dissolve that fits is kept whole and the front one gets what is left. With length
        // 10, end 4 and front 8, room is 6 and the front becomes 6.
        double room = length - end;
        if (room < 0) {
            TrackEditingSet(clip, kClipParamDissEnd, length);
            room = length;
        }
        if (front > room) {
            TrackEditingSet(clip, kClipParamDissFront, room);
            front = room;
        }
        // Tested last, on the updated local value, so a front just lowered to a negative room also
        // ends at 0.
        if (front < 0) TrackEditingSet(clip, kClipParamDissFront, 0);
    }
}

// An out edit once the new out point is bounded below: the roll bound, the move, the dissolve
// pass and the rebuild.
void TrackEditingOutFrom(_TrackM* track, _ClipM* clip, double target, bool roll) {
    // Callers pass a target of at least the clip's in point plus one and already hold the edit
    // lock.
    const double cur = TrackEditingFrame(clip, kClipParamOut);
    _ClipM* next = nullptr;
    if (roll) {
        const int32_t index = TrackClipIndex(track, clip);
        if (index != -1 && index + 1 < TrackClipCount(track)) next = TrackEditingClipAt(track, index + 1);
        // The next clip must keep one frame. With clips 0-10 and 10-20, a target of 25 becomes 19,
        // so the next clip ends up as 19-20.
        if (next) target = std::min(target, TrackEditingFrame(next, kClipParamOut) - 1.0);
    }
    const double delta = target - cur;
    // The roll bound can bring the target back to the current out point; nothing is written or
    // rebuilt then.
    if (delta == 0) return;
    TrackEditingSet(clip, kClipParamOut, target);
    if (roll) {
        if (next) {
            TrackEditingSet(next, kClipParamIn, target);
            // The next clip now starts delta frames later, so its media-in moves by as much and
            // each remaining frame shows the same media as before. Without a next clip, a roll
            // only moves this out point.
            TrackEditingSlipVersions(next, delta);
        }
    } else {
        // Ripple: an out point going from 10 to 14 turns a following 10-20 into 14-24.
        const int32_t index = TrackClipIndex(track, clip);
        if (index == -1)
            LogPrintf(1, "WARNING: -1 index clipout\n");
        else
            TrackEditingMoveAfter(track, index, delta);
    }
    // Runs after all in and out points are written, because it works from the new lengths.
    TrackEditingDissolvePass(track);
    TrackRebuild(track);
}

} // namespace

// In both modes the previous clip's out point follows the new in point. With clips 0-10, 10-20 and
// 20-30, moving the second in point to 14 by ripple gives 0-14, 14-24 and 24-34. By roll it gives
// 0-14, 14-20 and 20-30, and the second clip's versions slip by 4.
void TrackSetClipIn(_TrackM* track, _ClipM* clip, int32_t value, bool roll) {
    if (!track || !clip) return;
    // Held until return, so the neighbour's values used for the bounds and the writes that rest on
    // them belong to one edit.
    GraphEditLock edit(track->node);
    const double cur = TrackEditingFrame(clip, kClipParamIn);
    double target = value;
    if (target == cur) return;
    const int32_t index = TrackClipIndex(track, clip);
    _ClipM* previous = index >= 1 ? TrackEditingClipAt(track, index - 1) : nullptr;
    // The previous clip keeps at least one frame; without a previous clip the in point stops at
    // frame 0.
    target = std::max(target, previous ? TrackEditingFrame(previous, kClipParamIn) + 1.0 : 0.0);
    // Only a roll needs this upper bound, since a ripple moves the out point along with the in
    // point.
    if (roll) target = std::min(target, TrackEditingFrame(clip, kClipParamOut) - 1.0);
    const double delta = target - cur;
    if (delta == 0) return;
    if (previous) TrackEditingSet(previous, kClipParamOut, target);
    TrackEditingSet(clip, kClipParamIn, target);
    if (roll) {
        TrackEditingSlipVersions(clip, delta);
    } else {
        TrackEditingSet(clip, kClipParamOut, TrackEditingFrame(clip, kClipParamOut) + delta);
        // A clip that is not on the track has position -1: every clip of the track moves.
        TrackEditingMoveAfter(track, index, delta);
    }
    TrackEditingDissolvePass(track);
    TrackRebuild(track);
}

// The out point is raised to at least one frame past the in point: with in at 10, a value of 5
// becomes 11. TrackEditingOutFrom does the rest.
void TrackSetClipOut(_TrackM* track, _ClipM* clip, int32_t value, bool roll) {
    if (!track || !clip) return;
    GraphEditLock edit(track->node);
    const double cur = TrackEditingFrame(clip, kClipParamOut);
    if (double(value) == cur) return;
    TrackEditingOutFrom(track, clip, std::max(double(value), TrackEditingFrame(clip, kClipParamIn) + 1.0),
                        roll);
}

void TrackSetClipLength(_TrackM* track, _ClipM* clip, int32_t length, bool roll) {
    if (!track || !clip) return;
    GraphEditLock edit(track->node);
    const double in = TrackEditingFrame(clip, kClipParamIn);
    // Added as doubles so a huge length cannot overflow. A zero or negative length ends as one
    // frame through the bound below.
    double target = in + double(length);
    if (target == TrackEditingFrame(clip, kClipParamOut)) return;
    target = std::max(target, in + 1.0);
    TrackEditingOutFrom(track, clip, target, roll);
}

// Returns 1 when the value was written and 0 when there was no version or no change.
// ClipGetVersion falls back to the last version for an unknown number, so that one may be the one
// edited.
int32_t TrackSetVersionMediaIn(_TrackM* track, _ClipM* clip, int32_t number, int32_t value) {
    _ClipV* version = ClipGetVersion(clip, number);
    if (!version) return 0;
    if (value == TrackFrameParam(version, kClipParamMediaIn)) return 0;
    GraphEditLock edit(version->node);
    TrackSetFrameParam(version, kClipParamMediaIn, value);
    TrackRebuild(track);
    return 1;
}

void TrackSetClipDissolve(_TrackM* track, _ClipM* clip, bool end, int32_t value) {
    if (!clip) return;
    const int32_t position = end ? kClipParamDissEnd : kClipParamDissFront;
    const double cur = TrackEditingFrame(clip, position);
    if (double(value) == cur) return;
    const double length = TrackEditingFrame(clip, kClipParamOut) - TrackEditingFrame(clip, kClipParamIn);
    const double other = TrackEditingFrame(clip, end ? kClipParamDissFront : kClipParamDissEnd);
    double result = value <= 0 ? 0.0 : double(value);
    // The two dissolves share the clip's length: with length 20 and the other dissolve at 8, a
    // value of 15 becomes 12.
    result = std::min(result, length - other);
    if (result == cur) return;
    GraphEditLock edit(clip->node);
    TrackEditingSet(clip, position, result);
    TrackRebuild(track);
}

// ---- Raw access ----

void ClipSetRaw(RenderNode* node, const char* name, float value) {
    if (!node) {
        LogPrintf(2, "ERROR: null clip getRaw\n");
        return;
    }
    // A null or unknown name is ignored silently. The value is then written as given, with no
    // frame clamp, dissolve pass or track rebuild.
    ParamValue* param = name ? node->FindParam(name) : nullptr;
    if (!param) return;
    GraphEditLock edit(node->node);
    param->SetFloat(value);
}

// A missing parameter reads as 0, which a caller cannot tell from a stored 0.
float ClipGetRaw(RenderNode* node, const char* name) {
    if (!node) {
        LogPrintf(2, "ERROR: null clip getRaw\n");
        return 0.0f;
    }
    ParamValue* param = name ? node->FindParam(name) : nullptr;
    return param ? param->GetNumber() : 0.0f;
}

// Returns the parameter that was written, so null tells the caller that nothing changed. The sign
// is tested before the cast, which would turn -1 into a huge position.
ParamValue* NodeSetValueAt(RenderNode* node, int32_t position, float value) {
    ParamValue* param = node && position >= 0 ? node->ParamAt(size_t(position)) : nullptr;
    if (!param) return nullptr;
    GraphEditLock edit(node->node);
    param->SetFloat(value);
    return param;
}

float NodeGetValueAt(RenderNode* node, int32_t position) {
    ParamValue* param = node && position >= 0 ? node->ParamAt(size_t(position)) : nullptr;
    return param ? param->GetNumber() : 0.0f;
}
