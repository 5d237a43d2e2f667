// Track editing: in and out points in ripple and roll mode with their bounds and undo, lengths,
// the dissolve pass, dissolves and media-in; and the edits under the engine lock while another
// thread copies the nodes' values as pass building does.
#include "graph/tests/TrackTestSupport.h"

#include "graph/GraphWalk.h"
#include "graph/RenderLib.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Three clips whose versions have different media-in values, so a shift applied to the wrong clip
// or version is visible in State().
class TrackEditTest : public TrackTest {
public:
    // A [0, 50) with one version (media-in 3), B [50, 100) with two (10, 20), C [100, 130) with
    // one (0).
    void SetUp() override {
        TrackTest::SetUp();
        a = TrackInsertClip(track, Item(50), -1, true);
        b = TrackInsertClip(track, Item(50), -1, true);
        // Goes into clip 1, which is B, and -1 appends it after the version that the insert made.
        TrackInsertVersion(track, Item(50), 1, -1);
        c = TrackInsertClip(track, Item(30), -1, true);
        TrackRebuild(track);
        // Raw writes go straight to the values and move no clip, so the layout from TrackRebuild
        // still holds.
        ClipSetRaw(ClipFindVersion(a, 0), "mediaIn", 3);
        ClipSetRaw(ClipFindVersion(b, 0), "mediaIn", 10);
        ClipSetRaw(ClipFindVersion(b, 1), "mediaIn", 20);
        ASSERT_EQ(State(), "A[0,50)m3 B[50,100)m10,20 C[100,130)m0");
    }

    // Gives for example "B[50,100)m10,20": the in point, the out point that is not included, and
    // the media-in of each version in order.
    std::string ClipState(const char* name, _ClipM* clip) {
        std::string text =
            std::string(name) + "[" + std::to_string(In(clip)) + "," + std::to_string(Out(clip)) + ")m";
        for (int32_t n = 0; n < ClipVersionCount(clip); ++n)
            text += (n ? "," : "") +
                    std::to_string(int32_t(NodeGetValueAt(ClipFindVersion(clip, n), kClipParamMediaIn)));
        return text;
    }
    std::string State() { return ClipState("A", a) + " " + ClipState("B", b) + " " + ClipState("C", c); }

    _ClipM* a = nullptr;
    _ClipM* b = nullptr;
    _ClipM* c = nullptr;
};

// Ripple keeps the length of the clips behind the edit and shifts them; roll moves only the cut
// between two neighbours, and the later one's media-in follows so that its picture stays in place.
TEST_F(TrackEditTest, InAndOutPointsInBothModes) {
    struct Case {
        const char* what;
        std::function<void(TrackEditTest&)> edit;
        const char* after;
        std::function<void(TrackEditTest&)> undo; // null: not undone here
    };
    // For B's in point at 40, ripple ends A at 40 and moves B and C back by 10, while roll keeps
    // B's out at 100 and lowers its media-in from 10,20 to 0,10. Bounds leave every clip at least
    // one frame: rolling B's in to 200 stops at 99, and the move of 49 makes the media-in 59,69. B
    // rolled to length 60 ends at 110, so C's media-in rises from 0 to 10.
    const Case cases[] = {
        {"B in 40 ripple", [](TrackEditTest& t) { TrackSetClipIn(t.track, t.b, 40, false); },
         "A[0,40)m3 B[40,90)m10,20 C[90,120)m0",
         [](TrackEditTest& t) { TrackSetClipIn(t.track, t.b, 50, false); }},
        {"B in 40 roll", [](TrackEditTest& t) { TrackSetClipIn(t.track, t.b, 40, true); },
         "A[0,40)m3 B[40,100)m0,10 C[100,130)m0",
         [](TrackEditTest& t) { TrackSetClipIn(t.track, t.b, 50, true); }},
        {"B in 0 ripple stops at A's in + 1",
         [](TrackEditTest& t) { TrackSetClipIn(t.track, t.b, 0, false); },
         "A[0,1)m3 B[1,51)m10,20 C[51,81)m0", nullptr},
        {"B in 0 roll stops at A's in + 1", [](TrackEditTest& t) { TrackSetClipIn(t.track, t.b, 0, true); },
         "A[0,1)m3 B[1,100)m-39,-29 C[100,130)m0", nullptr},
        {"B in 200 roll stops at B's out - 1",
         [](TrackEditTest& t) { TrackSetClipIn(t.track, t.b, 200, true); },
         "A[0,99)m3 B[99,100)m59,69 C[100,130)m0", nullptr},
        {"A in below 0", [](TrackEditTest& t) { TrackSetClipIn(t.track, t.a, -10, false); },
         "A[0,50)m3 B[50,100)m10,20 C[100,130)m0", nullptr},
        {"A out 70 roll", [](TrackEditTest& t) { TrackSetClipOut(t.track, t.a, 70, true); },
         "A[0,70)m3 B[70,100)m30,40 C[100,130)m0",
         [](TrackEditTest& t) { TrackSetClipOut(t.track, t.a, 50, true); }},
        {"A out past B's out roll", [](TrackEditTest& t) { TrackSetClipOut(t.track, t.a, 150, true); },
         "A[0,99)m3 B[99,100)m59,69 C[100,130)m0", nullptr},
        {"A out 70 ripple", [](TrackEditTest& t) { TrackSetClipOut(t.track, t.a, 70, false); },
         "A[0,70)m3 B[70,120)m10,20 C[120,150)m0",
         [](TrackEditTest& t) { TrackSetClipOut(t.track, t.a, 50, false); }},
        {"last clip out roll", [](TrackEditTest& t) { TrackSetClipOut(t.track, t.c, 140, true); },
         "A[0,50)m3 B[50,100)m10,20 C[100,140)m0",
         [](TrackEditTest& t) { TrackSetClipOut(t.track, t.c, 130, true); }},
        {"B out at its in: one frame", [](TrackEditTest& t) { TrackSetClipOut(t.track, t.b, 30, false); },
         "A[0,50)m3 B[50,51)m10,20 C[51,81)m0", nullptr},
        {"B length 0 gives 1", [](TrackEditTest& t) { TrackSetClipLength(t.track, t.b, 0, false); },
         "A[0,50)m3 B[50,51)m10,20 C[51,81)m0", nullptr},
        {"B length 60 roll", [](TrackEditTest& t) { TrackSetClipLength(t.track, t.b, 60, true); },
         "A[0,50)m3 B[50,110)m10,20 C[110,130)m10", nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TearDown();
        SetUp();
        k.edit(*this);
        EXPECT_EQ(State(), k.after);
        // Whatever the edit did, the frame at B's in point must select clip 1. This catches a
        // layout that was changed without updating what the track plays.
        EXPECT_EQ(Select(In(b)), 1);
        // Undoing is the same call in the same mode with the old value. In roll mode this must
        // bring the media-in back as well.
        if (k.undo) {
            k.undo(*this);
            EXPECT_EQ(State(), "A[0,50)m3 B[50,100)m10,20 C[100,130)m0");
        }
    }
}

TEST_F(TrackEditTest, OutEditOfAClipOffTheTrack) {
    // c is still used after this, so a deleted clip has to stay allocated while it is off the
    // track.
    TrackDeleteClip(track, 2);
    testing::internal::CaptureStdout();
    // c's nodes are out of the graph: its in point stays, and no other clip moves.
    TrackSetClipOut(track, c, 200, false);
    const std::string log = testing::internal::GetCapturedStdout();
    // The -1 is the index of a clip that is not found on the track. It is reported, and the edit
    // does not stop there.
    EXPECT_NE(log.find("WARNING: -1 index clipout\n"), std::string::npos) << log;
    EXPECT_EQ(Spans(), "[0,50)[50,100)");
}

TEST_F(TrackEditTest, DissolvesAndMediaIn) {
    // The dissolve pass: a 30-frame clip with front 10 and end 25 shortened to 20.
    ClipSetRaw(c, "dissFront", 10);
    // The raw write skips the limits, so 10 and 25 can stand together until the next edit runs the
    // dissolve pass.
    ClipSetRaw(c, "dissEnd", 25);
    TrackSetClipLength(track, c, 20, false);
    // The end dissolve is cut from 25 to the new length of 20. The front one already fits the clip
    // and stays at 10, since this pass limits each by the length alone.
    EXPECT_EQ(ClipGetRaw(c, "dissEnd"), 20.0f);
    EXPECT_EQ(ClipGetRaw(c, "dissFront"), 10.0f);

    ClipSetRaw(c, "dissEnd", 0);
    TrackSetClipLength(track, c, 30, false);
    ClipSetRaw(c, "dissEnd", 10);
    // A negative length is taken as 0.
    TrackSetClipDissolve(track, c, false, -4);
    EXPECT_EQ(ClipGetRaw(c, "dissFront"), 0.0f);
    TrackSetClipDissolve(track, c, false, 40);
    // The clip has 30 frames and the end dissolve uses 10, so 40 is cut to the 20 that remain.
    // Here the other dissolve does count, unlike in the pass above.
    EXPECT_EQ(ClipGetRaw(c, "dissFront"), 20.0f);
    TrackSetClipDissolve(track, c, true, 40);
    EXPECT_EQ(ClipGetRaw(c, "dissEnd"), 10.0f) << "30 - 20: no room left";

    // The same media-in changes nothing: the stale range shows that no rebuild ran.
    sub->lib->SetEnd(999);
    EXPECT_EQ(TrackSetVersionMediaIn(track, b, 1, 20), 0);
    EXPECT_EQ(sub->lib->GetEnd(), 999);
    // A negative media-in is accepted. The changed value returns 1 and rebuilds, which replaces
    // the false end of 999 with 130.
    EXPECT_EQ(TrackSetVersionMediaIn(track, b, 1, -5), 1);
    EXPECT_EQ(NodeGetValueAt(ClipFindVersion(b, 1), kClipParamMediaIn), -5.0f);
    EXPECT_EQ(sub->lib->GetEnd(), 130);
    EXPECT_EQ(TrackSetVersionMediaIn(track, b, 9, 4), 1) << "no version 9: the last one";
    EXPECT_EQ(NodeGetValueAt(ClipFindVersion(b, 1), kClipParamMediaIn), 4.0f);
    // A null clip is no change, so the answer is 0.
    EXPECT_EQ(TrackSetVersionMediaIn(track, nullptr, 0, 4), 0);

    // Raw access.
    testing::internal::CaptureStdout();
    // A null clip reads as 0 and is reported; the write after it is ignored.
    EXPECT_EQ(ClipGetRaw(nullptr, "inPoint"), 0.0f);
    ClipSetRaw(nullptr, "inPoint", 3.0f);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ERROR: null clip getRaw\n"), std::string::npos) << log;
    // An unknown name also reads as 0, and writing to it changes nothing.
    EXPECT_EQ(ClipGetRaw(a, "noSuch"), 0.0f);
    ClipSetRaw(a, "noSuch", 3.0f);
    // An index outside the parameters, on either side, returns null, so callers can test the
    // result before using it.
    EXPECT_EQ(NodeSetValueAt(a, 999, 1.0f), nullptr);
    EXPECT_EQ(NodeSetValueAt(a, -1, 1.0f), nullptr);
    // On success the result is the parameter value just written, and a read by the same index sees
    // it.
    ParamValue* value = NodeSetValueAt(a, kClipParamDissEnd, 2.0f);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->kind, ParamValue::kFloat);
    EXPECT_EQ(NodeGetValueAt(a, kClipParamDissEnd), 2.0f);
    EXPECT_EQ(NodeGetValueAt(nullptr, 0), 0.0f);
}

// One thread edits a track while another copies its nodes' values under the engine lock, as pass
// building does (run under the sanitizers).
TEST(TrackEditLockTest, EditsAndPassCopiesDoNotRace) {
    TrackProjects projects;
    SetProjectServices(&projects);
    // Collects whatever the edits print; it is read and dropped at the end.
    testing::internal::CaptureStdout();
    {
        // Lives in an inner block so that the engine is gone before the project services are
        // removed.
        RenderLib engine("", 0);
        GraphLibB* sub = engine.libbAdd("sub", nullptr);
        BaseGraph* main = sub->GraphAdd("main");
        _TrackM* track = GraphAddTrack(main, nullptr);
        GraphLibB* media = engine.libbAdd("media", nullptr);
        BaseGraph* comp = media->GraphAdd("comp");
        const SlotRef output{comp->CreateNode("Loader", "Loader1"), kSlotOutput, 0, 0};
        // Exposes the loader's output as the library's "out1", giving the clips a source to play.
        GraphConnectIO(media, comp, &output, "out1", kSlotOutput);
        media->SetEnd(20);
        TrackFakeItem item;
        item.library = media;
        projects.items.push_back(&item);

        std::atomic<bool> done{false};
        std::atomic<int> copies{0};
        std::thread reader([&] {
            while (!done.load()) {
                // Held for the whole pass. The copies below are declared after it and so are
                // destroyed before it is released.
                std::scoped_lock guard(engine.lock);
                std::vector<std::unique_ptr<ParamValue>> copied;
                std::string links;
                for (BaseNode* node : main->nodes) {
                    const SlotRef output{node, kSlotOutput, 0, 0};
                    links += BaseGraph::SlotRefText(&output);
                    if (NodeSlot* in = node->SlotOf(kSlotInput, 0))
                        for (const SlotRef& link : in->links)
                            links += link.node ? link.node->name : "";
                    // Nodes without a render node have no parameters to copy.
                    if (!node->renderNode) continue;
                    for (auto& param : node->renderNode->params)
                        copied.push_back(std::make_unique<ParamValue>(*param));
                }
                copies.fetch_add(1);
            }
        });
        // Each round adds two clips and deletes one, so the track grows to 60. Both indices used
        // by the edits exist from the first round on, and the remainders vary the frames, the mode
        // and the clip that is deleted.
        for (int round = 0; round < 60; ++round) {
            TrackInsertClip(track, &item, -1, true);
            TrackInsertClip(track, &item, 0, true);
            TrackSetClipIn(track, TrackClipAt(track, 1), 5 + round % 7, round % 2 == 0);
            TrackSetClipOut(track, TrackClipAt(track, 0), 3 + round % 5, round % 3 == 0);
            TrackInsertVersion(track, &item, 0, -1);
            TrackDeleteClip(track, round % 2);
        }
        // The edits may finish before the reader has got far, so this waits for at least three
        // complete passes.
        while (copies.load() < 3)
            std::this_thread::yield();
        done = true;
        // The reader uses the engine and the graph by reference, so it must have ended before the
        // track is deleted and the engine closed.
        reader.join();
        EXPECT_TRUE(TrackDeleteAll(track));
        engine.Close();
    }
    testing::internal::GetCapturedStdout();
    SetProjectServices(nullptr);
}

} // namespace
