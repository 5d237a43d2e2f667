// The comp scan of the cut view on the fixture's project: comp items whose loaders refer to comps
// and outputs written here (times set with utimensat), the real scan thread woken by the test, the
// switch and delays through the configuration text, the marks and the hand-over to the loader, and
// an abandoned listing of a large output folder.
#include "views/cut/CompScan.h"
#include "views/cut/tests/CutViewFixture.h"

#include "farm/CompFiles.h"
#include "farm/tests/CompTestSupport.h"
#include "graph/LoaderRef.h"
#include "script/util/NativePath.h"
#include "script/testing/WaitFor.h"
#include "settings/ConfigKeys.h"

#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int64_t kCompTime = 1700000000;

// An item that records the reloads asked of it.
class RecordingItem : public Thumb_Render {
public:
    using Thumb_Render::Thumb_Render;
    void Reload(int32_t kind) override { kinds.push_back(kind); }
    std::vector<int32_t> kinds;
};

class CompScanTest : public CutViewFixture {
public:
    void TearDown() override {
        CutViewFixture::TearDown();
        ResetConfigKeyValues();
    }

    void Configure(const std::string& text) {
        const std::string file = temp.Write("keys" + std::to_string(configs++) + ".cfg", text + "\n");
        AppConfigValues values;
        testing::internal::CaptureStdout();
        ReadConfigKeys(values, 1, file.c_str());
        testing::internal::GetCapturedStdout();
    }

    // A comp at kCompTime rendering frames 0..last through one Saver into <name>/out_<frame>.tif.
    std::string Comp(const std::string& name, int last = 99) {
        const std::string path =
            temp.Write(name + ".comp",
                       "Composition {\n\tRenderRange = { 0, " + std::to_string(last) + ", },\n\tTools = {\n" +
                           CompSaverTool("Saver1", "Comp:\\\\" + name + "\\\\out_.tif") + "\t},\n}\n");
        SetCompFileTime(path, kCompTime);
        return path;
    }
    void Outputs(const std::string& comp, int from, int to, int64_t time) {
        for (int f = from; f <= to; ++f)
            SetCompFileTime(temp.Write(comp + "/out_" + std::to_string(f) + ".tif"), time);
    }

    // A clip [0, 10) whose version 0 is an item with references to the comps, in order.
    Thumb_Item* CompClip(const std::vector<std::string>& comps) {
        Thumb_Item* media = Media("m" + std::to_string(items++), 4, 90, 90, 90);
        _Loader* loader = media ? GetObjectLoader(media) : nullptr;
        if (!loader) {
            ADD_FAILURE() << "no loader";
            return nullptr;
        }
        testing::internal::CaptureStdout();
        for (const std::string& comp : comps)
            loader->AddRef(InternalPath(comp.c_str()).c_str(), "comp", 0);
        testing::internal::GetCapturedStdout();
        EXPECT_NE(project->ItemInsert(track, media, -1, true), nullptr);
        _ClipM* clip = TrackClipAt(track, TrackClipCount(track) - 1);
        NodeSetValueAt(clip, kClipParamIn, 0.0f);
        NodeSetValueAt(clip, kClipParamOut, 10.0f);
        return media;
    }

    // The scan entry of the item's loader (null when none).
    CompScanEntry* EntryOf(Thumb_Item* item) {
        _Loader* loader = GetObjectLoader(item);
        std::scoped_lock lock(CompScans().lock);
        for (auto& entry : CompScans().entries)
            if (entry->loader == loader) return entry.get();
        return nullptr;
    }
    size_t EntryCount() {
        std::scoped_lock lock(CompScans().lock);
        return CompScans().entries.size();
    }

    // Wakes the thread until the entry has been checked `more` more times (a check that was under
    // way when the files changed may have seen the old ones: callers ask for 2).
    void Checks(CompScanEntry* entry, uint32_t more) {
        ASSERT_NE(entry, nullptr);
        const uint32_t target = entry->checks.load() + more;
        const auto guard = WaitEnd(std::chrono::seconds(10));
        while (entry->checks.load() < target) {
            ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the scan did not check the entry";
            cut->WakeCompScan();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    int configs = 0, items = 0;
};

TEST_F(CompScanTest, TheSwitchDecidesWhetherAThreadRuns) {
    Thumb_Item* item = CompClip({Comp("a")});
    ASSERT_NE(item, nullptr);
    _ClipM* clip = TrackClipAt(track, 0);
    auto* rendered = dynamic_cast<Thumb_Render*>(item);
    ASSERT_NE(rendered, nullptr);

    Configure("KESTRUNSCAN=off");
    Show();
    EXPECT_EQ(cut->compScanThread, nullptr);
    cut->QueueCompScan(GetObjectLoader(item), track, clip, item);
    cut->WakeCompScan();
    cut->ClearCompScan();
    EXPECT_EQ(EntryCount(), 0u);
    rendered->needsRender = true;
    cut->ApplyCompScan(track, clip, item);
    EXPECT_FALSE(rendered->needsRender) << "applying without a scan still clears the mark";

    Configure("KESTRUNSCAN=on");
    Rebuild();
    ASSERT_NE(cut->compScanThread, nullptr);
    ASSERT_NE(EntryOf(item), nullptr) << "building the rows queues the comp item";
    EXPECT_EQ(EntryOf(item)->itemName, item->Name());
    testing::internal::CaptureStdout();
    cut->Unload();
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("scan quit\n"), std::string::npos) << console;
    EXPECT_EQ(cut->compScanThread, nullptr);
    EXPECT_EQ(EntryCount(), 0u);
}

TEST_F(CompScanTest, DelaysAreClamped) {
    const struct {
        const char* text;
        int32_t start, next;
    } cases[] = {
        {"KESTRUNSTARTDELAY=500", 1000, 100},
        {"KESTRUNNEXTDELAY=0", 3000, 1},
        {"KESTRUNNEXTDELAY=-7", 3000, 1},
        {"KESTRUNSTARTDELAY=2500\nKESTRUNNEXTDELAY=40", 2500, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ResetConfigKeyValues();
        Configure(c.text);
        EXPECT_EQ(CompScanDelays().start, c.start);
        EXPECT_EQ(CompScanDelays().next, c.next);
    }
    // Values set around the reader are clamped all the same.
    GetKestrunScanConfig().startDelay = 10;
    GetKestrunScanConfig().nextDelay = 0;
    EXPECT_EQ(CompScanDelays().start, 1000);
    EXPECT_EQ(CompScanDelays().next, 1);
}

TEST_F(CompScanTest, AnEarlierCompOlderThanTheLaterCompsOutputsIsMarked) {
    // Comp a is rendered after it was saved; comp b, later in the loader, rendered after that.
    const std::string a = Comp("a"), b = Comp("b");
    Outputs("a", 0, 120, kCompTime + 10);
    SetCompFileTime(b, kCompTime + 20);
    Outputs("b", 0, 120, kCompTime + 30);
    Thumb_Item* item = CompClip({a, b});
    ASSERT_NE(item, nullptr);
    Show();
    CompScanEntry* entry = EntryOf(item);
    Checks(entry, 1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(entry->missing) << "a's outputs are older than b's";
    EXPECT_FALSE(entry->changed);
    ASSERT_FALSE(cut->slots.empty());
    auto* card = cut->slots[0][0];
    cut->ApplyCompScan(track, TrackClipAt(track, 0), card);
    EXPECT_TRUE(card->needsRender);

    // a rendered again, after b's outputs.
    Outputs("a", 0, 120, kCompTime + 40);
    Checks(entry, 2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(entry->missing);
    cut->ApplyCompScan(track, TrackClipAt(track, 0), card);
    EXPECT_FALSE(card->needsRender);

    // The clip's points move with the clip: frames past what b rendered are missing again.
    NodeSetValueAt(TrackClipAt(track, 0), kClipParamOut, 200.0f);
    cut->ApplyCompScan(track, TrackClipAt(track, 0), card);
    EXPECT_EQ(entry->clipOut.load(), 200);
    Checks(entry, 2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(entry->missing) << "frames past the render range count as present";
    Comp("b", 199);
    SetCompFileTime(b, kCompTime + 20);
    Checks(entry, 2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(entry->missing) << "b's render range now reaches past its outputs";
}

TEST_F(CompScanTest, AChangedCompIsHandedToTheLoaderOnce) {
    const std::string a = Comp("a");
    Outputs("a", 0, 120, kCompTime + 10);
    Thumb_Item* item = CompClip({a});
    ASSERT_NE(item, nullptr);
    Show();
    CompScanEntry* entry = EntryOf(item);
    Checks(entry, 1);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(entry->changed);

    // The comp is saved again with a longer range.
    Comp("a", 150);
    SetCompFileTime(a, kCompTime + 100);
    Checks(entry, 2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(entry->changed);

    auto* recorder = new RecordingItem(engine, project);
    recorder->node = cut->slots[0][0]->node; // the same loader as the card's
    _Loader* loader = GetObjectLoader(item);
    testing::internal::CaptureStdout();
    cut->ApplyCompScan(track, TrackClipAt(track, 0), recorder);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(recorder->kinds, std::vector<int32_t>{11});
    EXPECT_FALSE(entry->changed);
    ASSERT_EQ(loader->refs.size(), 1u);
    EXPECT_EQ(loader->refs[0]->renderEnd, 150) << "the loader read the comp again";
    EXPECT_EQ(CompScanTimeKey(loader->refs[0]->fileTime), CompScanTimeKey(UtcDateTime(kCompTime + 100)));

    // Read once: later passes find nothing new, and nothing is reloaded again.
    Checks(entry, 2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(entry->changed);
    cut->ApplyCompScan(track, TrackClipAt(track, 0), recorder);
    EXPECT_EQ(recorder->kinds.size(), 1u);
    recorder->node = nullptr;
    recorder->DecRef();
}

TEST_F(CompScanTest, ClearingAbandonsALargeListing) {
    constexpr int kFiles = 50000;
    const std::string big = Comp("big", 60000);
    const std::string folder = temp.MakeFolder("big");
    for (int i = 0; i < kFiles; ++i)
        close(open((folder + "/out_" + std::to_string(i) + ".tif").c_str(), O_CREAT | O_WRONLY, 0644));
    Thumb_Item* item = CompClip({big});
    ASSERT_NE(item, nullptr);
    Show();
    const auto guard = WaitEnd(std::chrono::seconds(10));
    bool conclusive = false;
    while (!conclusive) {
        ASSERT_LT(std::chrono::steady_clock::now(), guard) << "no listing was caught under way";
        ASSERT_EQ(EntryCount(), 1u);
        const uint64_t base = CompListedEntries();
        // Until the thread is inside the listing.
        while (CompListedEntries() - base < 100) {
            ASSERT_LT(std::chrono::steady_clock::now(), guard) << "the scan did not list the folder";
            cut->WakeCompScan();
            std::this_thread::yield();
        }
        const uint64_t before = CompListedEntries() - base;
        cut->ClearCompScan();
        const uint64_t after = CompListedEntries() - base;
        EXPECT_EQ(EntryCount(), 0u);
        // A listing that had (nearly) ended before the clear proves nothing: try again.
        conclusive = before < kFiles / 2;
        if (conclusive) {
            EXPECT_LT(after, uint64_t(kFiles)) << "the clear waited for the whole listing";
            // Nothing reads on: the thread left the entry before the list was emptied.
            std::this_thread::yield();
            EXPECT_EQ(CompListedEntries() - base, after);
        } else {
            cut->QueueCompScans();
        }
    }
}

} // namespace
