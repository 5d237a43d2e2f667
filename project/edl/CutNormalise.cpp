// The clean-up of a cut list as read from a file: overlaps become dissolves, events of negative
// length are taken out, gaps are filled. All comparisons are of record-side frame counts at the
// list's rate; source timecodes are never looked at.
#include "project/edl/EdlList.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace {

// A tree over frame counts answering, in logarithmic time, the smallest count of a range and the
// last position of a range whose count is above a value.
class CutFrameTree {
public:
    CutFrameTree(const std::vector<int64_t>& counts, bool largest) : m_Largest(largest) {
        while (m_Leaves < counts.size())
            m_Leaves *= 2;
        const int64_t none =
            largest ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        m_Tree.assign(2 * m_Leaves, none);
        std::copy(counts.begin(), counts.end(), m_Tree.begin() + std::ptrdiff_t(m_Leaves));
        for (size_t i = m_Leaves - 1; i >= 1; --i)
            m_Tree[i] = Pick(m_Tree[2 * i], m_Tree[2 * i + 1]);
    }

    // The smallest count of positions first..last (a tree of smallest counts).
    int64_t Smallest(size_t first, size_t last) const {
        int64_t result = std::numeric_limits<int64_t>::max();
        for (size_t low = first + m_Leaves, high = last + m_Leaves + 1; low < high; low /= 2, high /= 2) {
            if (low & 1) result = std::min(result, m_Tree[low++]);
            if (high & 1) result = std::min(result, m_Tree[--high]);
        }
        return result;
    }

    // The last position of first..last whose count is above the value; SIZE_MAX when none is (a
    // tree of largest counts).
    size_t LastAbove(size_t first, size_t last, int64_t value) const {
        return LastAbove(1, 0, m_Leaves - 1, first, last, value);
    }

private:
    int64_t Pick(int64_t a, int64_t b) const { return m_Largest ? std::max(a, b) : std::min(a, b); }

    size_t LastAbove(size_t node, size_t low, size_t high, size_t first, size_t last, int64_t value) const {
        if (high < first || low > last || m_Tree[node] <= value) return SIZE_MAX;
        if (low == high) return low;
        const size_t middle = low + (high - low) / 2;
        const size_t right = LastAbove(2 * node + 1, middle + 1, high, first, last, value);
        return right != SIZE_MAX ? right : LastAbove(2 * node, low, middle, first, last, value);
    }

    bool m_Largest;
    size_t m_Leaves = 1;
    std::vector<int64_t> m_Tree;
};

// Each overlapping later event gets a dissolve of the overlap, and the earlier one ends where it
// starts; later events are compared with the shortened end. Event by event this is a walk over
// every later event, so it is worked out from what decides it:
// - event p ends where the first event of the least record in after it starts, when that in lies
//   before p's out;
// - event q's dissolve comes from the last event p before it whose out lies after q's in while no
//   event between them starts at or before q's in; its length is q's in subtracted from the least
//   of p's out and the ins between them. (Those p only grow with q, so the lines come in order.)
void NormaliseDissolves(EdlTrack& track, float frameRate) {
    auto& events = track.events;
    const size_t n = events.size();
    if (n < 2) return;
    std::vector<int64_t> in(n), out(n);
    for (size_t i = 0; i < n; ++i) {
        in[i] = events[i]->recordIn.ToFrames(frameRate);
        out[i] = events[i]->recordOut.ToFrames(frameRate);
    }
    const CutFrameTree ins(in, false), outs(out, true);
    // previous: the last event before each whose in is at or below its own, found with a stack of
    // rising ins.
    std::vector<size_t> rising;
    for (size_t q = 0; q < n; ++q) {
        while (!rising.empty() && in[rising.back()] > in[q])
            rising.pop_back();
        const size_t first = rising.empty() ? 0 : rising.back();
        rising.push_back(q);
        if (q == 0) continue;
        const size_t p = outs.LastAbove(first, q - 1, in[q]);
        if (p == SIZE_MAX) continue;
        const int64_t end = p + 1 < q ? std::min(out[p], ins.Smallest(p + 1, q - 1)) : out[p];
        // Both counts are 32-bit: their difference fits 64 bits and is clamped to the field.
        const int64_t length = end - in[q];
        const int32_t frames = length > std::numeric_limits<int32_t>::max()
                                   ? std::numeric_limits<int32_t>::max()
                                   : static_cast<int32_t>(length);
        std::printf("Dissolve length %d\n", frames);
        events[q]->dissolveFrames = frames;
    }
    // The first event of the least in after each, from the end.
    size_t least = n - 1;
    for (size_t p = n - 1; p-- > 0;) {
        if (in[p + 1] <= in[least]) least = p + 1;
        if (in[least] < out[p]) events[p]->recordOut = events[least]->recordIn;
    }
}

// Events that end before they start are taken out of the track (kept in its takenOut list, the
// last first); events of zero length stay.
void NormaliseNegative(EdlTrack& track, float frameRate) {
    std::vector<std::unique_ptr<EdlEvent>> kept, removed;
    kept.reserve(track.events.size());
    for (std::unique_ptr<EdlEvent>& event : track.events) {
        if (event->recordOut.ToFrames(frameRate) < event->recordIn.ToFrames(frameRate)) {
            std::printf("negative length, removing cut\n");
            removed.push_back(std::move(event));
        } else {
            kept.push_back(std::move(event));
        }
    }
    for (auto it = removed.rbegin(); it != removed.rend(); ++it)
        track.takenOut.push_back(std::move(*it));
    track.events = std::move(kept);
}

// A "-gap-" event between each event and the next one that starts after it ends.
void NormaliseGaps(EdlTrack& track, float frameRate) {
    std::vector<std::unique_ptr<EdlEvent>> filled;
    filled.reserve(track.events.size());
    for (size_t i = 0; i < track.events.size(); ++i) {
        filled.push_back(std::move(track.events[i]));
        if (i + 1 == track.events.size()) break;
        const EdlEvent& before = *filled.back();
        const EdlEvent& after = *track.events[i + 1];
        if (before.recordOut.ToFrames(frameRate) >= after.recordIn.ToFrames(frameRate)) continue;
        std::printf("fixing gap in cuts\n");
        auto gap = std::make_unique<EdlEvent>(&track);
        gap->recordIn = before.recordOut;
        gap->recordOut = after.recordIn;
        gap->isGap = true;
        gap->clipName.Set("-gap-");
        filled.push_back(std::move(gap));
    }
    track.events = std::move(filled);
}

} // namespace

void EdlList::NormaliseCuts() {
    for (const std::unique_ptr<EdlTrack>& track : tracks) {
        NormaliseDissolves(*track, frameRate);
        NormaliseNegative(*track, frameRate);
        NormaliseGaps(*track, frameRate);
    }
}
