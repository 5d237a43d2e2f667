// The clean-up of cut lists: overlaps into dissolves, negative lengths out, gaps filled; each with
// its console lines.
#include "project/edl/tests/EdlTestSupport.h"

#include <string>
#include <utility>
#include <vector>

// Checks NormaliseCuts three ways: a table of small lists with exact cuts and console lines, one
// list at 25 frames a second, and random lists compared with a plain reference. Each test adds
// events to one track, runs the clean-up and reads the same track back as text. The table's last
// overlap case shows the rule for repeated overlaps: A [0, 100) meets B at 50 and then C at 40, B
// meets C with length 80 - 40 = 40, and that later value replaces C's 10. B, cut to [50, 40), is
// then taken out.
TEST(CutNormaliseTest, OverlapsNegativesAndGaps) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, int32_t>> events; // record in and out, named A, B, C, ...
        std::vector<std::string> cuts;
        const char* console;
        size_t takenOut;
    } cases[] = {
        {"A [0, 100) and B [90, 150)",
         {{0, 100}, {90, 150}},
         {"[0, 90) A", "[90, 150) d10 B"},
         "Dissolve length 10\n",
         0},
        {"A, B [50, 80) and C [70, 120)",
         {{0, 100}, {50, 80}, {70, 120}},
         {"[0, 50) A", "[50, 70) d50 B", "[70, 120) d10 C"},
         "Dissolve length 50\nDissolve length 10\n",
         0},
        {"a negative event removed, a zero-length one kept",
         {{0, 100}, {100, 100}, {200, 150}},
         {"[0, 100) A", "[100, 100) B"},
         "negative length, removing cut\n",
         1},
        {"a gap [100, 120)",
         {{0, 100}, {120, 200}},
         {"[0, 100) A", "[100, 120) -gap- gap", "[120, 200) B"},
         "fixing gap in cuts\n",
         0},
        {"two gaps and nothing before the first or after the last",
         {{10, 20}, {30, 40}, {50, 60}},
         {"[10, 20) A", "[20, 30) -gap- gap", "[30, 40) B", "[40, 50) -gap- gap", "[50, 60) C"},
         "fixing gap in cuts\nfixing gap in cuts\n",
         0},
        {"a dissolve that makes its event negative",
         {{0, 100}, {-50, 10}},
         {"[-50, 10) d150 B"},
         "Dissolve length 150\nnegative length, removing cut\n",
         1},
        {"one event", {{5, 1}}, {}, "negative length, removing cut\n", 1},
        {"an event overlapped by two earlier ones: one line, the later's dissolve",
         {{0, 100}, {50, 80}, {40, 60}},
         {"[0, 40) A", "[40, 60) d40 C"},
         "Dissolve length 50\nDissolve length 40\nnegative length, removing cut\n",
         1},
        {"an empty track", {}, {}, "", 0},
    };
    for (const Case& c : cases) {
        EdlList list;
        EdlTrack* track = list.FindOrAddTrack("EDL_Import");
        char name = 'A';
        for (auto [in, out] : c.events) {
            EdlEvent* event = track->AddEvent();
            event->recordIn = EdlFrames(in);
            event->recordOut = EdlFrames(out);
            event->clipName.Set(std::string(1, name++).c_str());
        }
        std::string console = EdlConsoleOf([&] { list.NormaliseCuts(); });
        EXPECT_EQ(EdlDescribeTrack(*track, [](const EdlEvent& e) { return EdlDescribeCut(e, 24); }), c.cuts)
            << c.name;
        EXPECT_EQ(console, c.console) << c.name;
        EXPECT_EQ(track->takenOut.size(), c.takenOut) << c.name;
        // Covers inserted gap events as well as the original ones: each must point back to the
        // track that holds it.
        for (const auto& event : track->events)
            EXPECT_EQ(event->track, track) << c.name;
    }
}

// Comparisons use the list's rate: at 25 the overlap of 00:00:04:00 and 00:00:03:20 is 5 frames,
// and a gap event copies the timecodes it spans.
TEST(CutNormaliseTest, ComparesAtTheListRate) {
    EdlList list;
    list.frameRate = 25;
    EdlTrack* track = list.FindOrAddTrack("EDL_Import");
    EdlEvent* a = track->AddEvent();
    a->recordOut = EdlTimecode{0, 0, 4, 0};
    EdlEvent* b = track->AddEvent();
    b->recordIn = EdlTimecode{0, 0, 3, 20};
    b->recordOut = EdlTimecode{0, 0, 5, 0};
    EdlEvent* c = track->AddEvent();
    c->recordIn = EdlTimecode{0, 0, 6, 3};
    c->recordOut = EdlTimecode{0, 0, 7, 0};
    EdlConsoleOf([&] { list.NormaliseCuts(); });
    // The rate decides this number: at 25 the counts are 100 and 95, while at 24 they would be 96
    // and 92, an overlap of 4.
    EXPECT_EQ(b->dissolveFrames, 5);
    EXPECT_EQ(EdlTimecodeText(a->recordOut), "00:00:03:20");
    // Stops the test here if no gap was inserted, since index 2 below is the gap only when it sits
    // between b and c.
    ASSERT_EQ(track->events.size(), 4u);
    EXPECT_EQ(EdlTimecodeText(track->events[2]->recordIn), "00:00:05:00");
    EXPECT_EQ(EdlTimecodeText(track->events[2]->recordOut), "00:00:06:03");
}

// The clean-up as it first was, event by event over every later event: the reference for the
// events the faster one must give.
namespace {

// Three passes whose order matters: trimming overlaps can make an event negative, so removal
// follows it, and gaps are measured last, between the events that remain. It prints nothing, so
// only events can be compared with it, not console lines.
void ReferenceNormalise(EdlTrack& track, float frameRate) {
    auto& events = track.events;
    if (events.size() >= 2)
        for (size_t p = 0; p + 1 < events.size(); ++p) {
            int64_t end = events[p]->recordOut.ToFrames(frameRate);
            for (size_t q = p + 1; q < events.size(); ++q) {
                const int64_t start = events[q]->recordIn.ToFrames(frameRate);
                // Events that merely touch, start equal to end, get no dissolve.
                if (start >= end) continue;
                const int64_t length = end - start;
                events[q]->dissolveFrames = length > INT32_MAX ? INT32_MAX : int32_t(length);
                // Copies the timecode itself instead of rebuilding it from a count. The running
                // end follows it, so a still later event overlaps only if it starts earlier again.
                events[p]->recordOut = events[q]->recordIn;
                end = start;
            }
        }
    std::vector<size_t> noted;
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i]->recordOut.ToFrames(frameRate) < events[i]->recordIn.ToFrames(frameRate))
            noted.push_back(i);
    // Erasing from the back keeps the smaller noted indices valid. It also fixes the order of
    // takenOut: with 1 and 3 noted, event 3 goes in first, and DescribeAll compares that order.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
        track.takenOut.push_back(std::move(events[*it]));
        events.erase(events.begin() + std::ptrdiff_t(*it));
    }
    for (size_t i = 0; i + 1 < events.size(); ++i) {
        // After the first pass no event ends beyond a later start, so an event is skipped here
        // only when it ends exactly where the next begins.
        if (events[i]->recordOut.ToFrames(frameRate) >= events[i + 1]->recordIn.ToFrames(frameRate)) continue;
        auto gap = std::make_unique<EdlEvent>(&track);
        gap->recordIn = events[i]->recordOut;
        gap->recordOut = events[i + 1]->recordIn;
        gap->isGap = true;
        gap->clipName.Set("-gap-");
        events.insert(events.begin() + std::ptrdiff_t(i + 1), std::move(gap));
        // Steps over the gap just inserted, which already ends where the next event starts.
        ++i;
    }
}

// The events and the taken-out ones, each with its timecodes as text, so that a copy of another
// event's timecode shows.
std::vector<std::string> DescribeAll(const EdlTrack& track) {
    auto describe = [](const EdlEvent& e) {
        return EdlDescribeCut(e, 24) + " " + EdlTimecodeText(e.recordIn) + " " + EdlTimecodeText(e.recordOut);
    };
    std::vector<std::string> lines = EdlDescribeTrack(track, describe);
    // The divider keeps the two lists apart, so an event kept on one side but taken out on the
    // other cannot give equal lines.
    lines.push_back("taken out:");
    for (const auto& event : track.takenOut)
        lines.push_back(describe(*event));
    return lines;
}

} // namespace

// Random lists crowded with overlaps, chains of ever earlier starts, negative and empty events and
// gaps give the same events as the reference.
TEST(CutNormaliseTest, SameEventsAsComparingEveryLaterEvent) {
    // A fixed seed makes every run build the same lists, so a reported round number can be
    // reproduced.
    uint32_t seed = 2024;
    auto next = [&](int32_t range) {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper bits because the low bits of such a generator repeat after short periods.
        // The result runs from 0 to range - 1, so range must be positive.
        return int32_t((seed >> 16) % uint32_t(range));
    };
    for (int round = 0; round < 3000; ++round) {
        EdlList ours, reference;
        EdlTrack* a = ours.FindOrAddTrack("EDL_Import");
        EdlTrack* b = reference.FindOrAddTrack("EDL_Import");
        const int count = next(14);
        const int32_t spread = 5 + next(60);
        for (int i = 0; i < count; ++i) {
            // Starts run from -5 to spread - 6 and lengths from -10 to 29, so about a quarter of
            // the events begin negative. The small spread, 5 to 64 frames, is what crowds them
            // into overlaps.
            const int32_t in = next(spread) - 5, out = in + next(40) - 10;
            for (EdlTrack* track : {a, b}) {
                EdlEvent* event = track->AddEvent();
                event->recordIn = EdlFrames(in);
                event->recordOut = EdlFrames(out);
                event->clipName.Set(std::to_string(i).c_str());
            }
        }
        EdlConsoleOf([&] { ours.NormaliseCuts(); });
        // The rate here has to equal the one ours uses, which is left at its default.
        ReferenceNormalise(*b, 24);
        ASSERT_EQ(DescribeAll(*a), DescribeAll(*b)) << "round " << round;
    }
}
