// The clean-up of a cut list as read from a file: overlaps become dissolves, events of negative
// length are taken out, gaps are filled. All comparisons are of record-side frame counts at the
// list's rate; source timecodes are never looked at.
#include "project/edl/EdlList.h"

#include <cstdio>
#include <limits>

namespace {

// Each overlapping later event gets a dissolve of the overlap, and the earlier one ends where it
// starts; later events are compared with the shortened end.
void NormaliseDissolves(EdlTrack& track, float frameRate) {
    auto& events = track.events;
    if (events.size() < 2) return;
    for (size_t p = 0; p + 1 < events.size(); ++p) {
        int64_t end = events[p]->recordOut.ToFrames(frameRate);
        for (size_t q = p + 1; q < events.size(); ++q) {
            int64_t start = events[q]->recordIn.ToFrames(frameRate);
            if (start >= end) continue;
            // Both counts are 32-bit: their difference fits 64 bits and is clamped to the field.
            int64_t length = end - start;
            int32_t frames = length > std::numeric_limits<int32_t>::max()
                                 ? std::numeric_limits<int32_t>::max()
                                 : static_cast<int32_t>(length);
            std::printf("Dissolve length %d\n", frames);
            events[q]->dissolveFrames = frames;
            events[p]->recordOut = events[q]->recordIn;
            end = start;
        }
    }
}

// Events that end before they start are taken out of the track (kept in its takenOut list);
// events of zero length stay.
void NormaliseNegative(EdlTrack& track, float frameRate) {
    auto& events = track.events;
    std::vector<size_t> noted;
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i]->recordOut.ToFrames(frameRate) < events[i]->recordIn.ToFrames(frameRate)) {
            std::printf("negative length, removing cut\n");
            noted.push_back(i);
        }
    }
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
        track.takenOut.push_back(std::move(events[*it]));
        events.erase(events.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}

// A "-gap-" event between each event and the next one that starts after it ends.
void NormaliseGaps(EdlTrack& track, float frameRate) {
    auto& events = track.events;
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        EdlEvent& before = *events[i];
        EdlEvent& after = *events[i + 1];
        if (before.recordOut.ToFrames(frameRate) >= after.recordIn.ToFrames(frameRate)) continue;
        std::printf("fixing gap in cuts\n");
        auto gap = std::make_unique<EdlEvent>(&track);
        gap->recordIn = before.recordOut;
        gap->recordOut = after.recordIn;
        gap->isGap = true;
        gap->clipName.Set("-gap-");
        events.insert(events.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(gap));
        ++i; // the walk goes on with the event after the gap
    }
}

} // namespace

void EdlList::NormaliseCuts() {
    for (const std::unique_ptr<EdlTrack>& track : tracks) {
        NormaliseDissolves(*track, frameRate);
        NormaliseNegative(*track, frameRate);
        NormaliseGaps(*track, frameRate);
    }
}
