// The proxy panel's script over the player, gathered from a real player state: a project built
// through the real model (sub "Reel", track "Main", clips of PNG versions), the project's own
// player layout with a viewer on the track or on a single media item, and the timeline panel's
// loop points as the player's in and out points. The queued script is read as text.
#include "views/cut/tests/CutViewFixture.h"

#include "app/ScriptRuns.h"
#include "project/ProjectServices.h"
#include "settings/base/SettingsRegistry.h"
#include "tools/ProxyTool.h"
#include "views/layout/PlayerLayout.h"

#include <memory>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The lines of the track form for one clip and version (the run ends without a line break).
std::string TrackRun(int32_t clip, int32_t version) {
    return "clipindex = " + std::to_string(clip) + "\nversionindex = " + std::to_string(version) +
           "\nclip = track:ClipGet(clipindex)\nitem = clip:VersionGet(versionindex)\n"
           "doproxy(track, item, clip, clipindex, versionindex)";
}

} // namespace

class ProxyPlayerFormTest : public CutViewFixture {
protected:
    void SetUp() override {
        CutViewFixture::SetUp();
        if (HasFatalFailure()) return;
        // Clip c covers frames 10 c .. 10 c + 9; clip 1 has two versions.
        Build({1, 2, 1});
        if (HasFatalFailure()) return;
        ASSERT_NE(project->Layouts, nullptr);
        PlayerLayout_Layout* layout = project->Layouts->GetActiveLayout();
        ASSERT_NE(layout, nullptr);
        layout->EnsureViewer(false);
        ASSERT_EQ(layout->ViewerCount(), 1);
        viewer = layout->viewers[0].get();
        ASSERT_FALSE(App_Plx::IsShown(cut)) << "the player's form is asked for";
        proxy = new Proxy_Tool();
        proxy->Open(nullptr);
        proxy->Init(project, engine, nullptr);
        Queued(); // nothing from the set-up
    }
    void TearDown() override {
        if (proxy) proxy->DecRef();
        CutViewFixture::TearDown();
    }
    // The scripts queued since the last call.
    std::vector<std::string> Queued() {
        std::vector<std::string> texts;
        for (size_t i = 0;; ++i) {
            std::unique_ptr<DeferredScript> entry = app.deferredScripts.TakeOrClear(i);
            if (!entry) break;
            texts.push_back(entry->text);
        }
        return texts;
    }
    // The script of proxy level 1 as the panel queues it.
    std::string Script() {
        proxy->BuildProxyScript(2, false);
        const std::vector<std::string> queued = Queued();
        EXPECT_EQ(queued.size(), 1u);
        return queued.empty() ? std::string() : queued[0];
    }
    // The player's in and out points: the timeline panel's loop.
    void Loop(int32_t in, int32_t out) {
        panel->Controls().loopIn = in;
        panel->Controls().loopOut = out;
    }

    layoutViewer* viewer = nullptr;
    Proxy_Tool* proxy = nullptr;
};

TEST_F(ProxyPlayerFormTest, ATrackViewerGivesItsClipsFromTheInToTheOutPointWithTheVersionItShows) {
    viewer->SetSourceItem(sub);
    viewer->EnsureRenders(false);
    bool isTrack = false;
    ASSERT_EQ(viewer->GetSourceItem(&isTrack), sub);
    ASSERT_TRUE(isTrack);
    viewer->SetVersion(2); // the second version wherever a clip has one

    const struct {
        const char* what;
        int32_t in, out;
        std::vector<std::pair<int32_t, int32_t>> runs;
    } cases[] = {
        {"no in or out point: the whole track", 0, 0, {{0, 0}, {1, 1}, {2, 0}}},
        {"in 12, out 25: clips 1 and 2", 12, 25, {{1, 1}, {2, 0}}},
        {"in 3, out 10: clip 0 alone (the out point is exclusive)", 3, 10, {{0, 0}}},
    };
    for (const auto& c : cases) {
        Loop(c.in, c.out);
        const std::string script = Script();
        EXPECT_TRUE(Contains(script, "sub = proj:SubGet( \"Reel\" )\ntrack = sub:TrackGet( \"Main\" )\n"))
            << c.what << "\n"
            << script;
        std::string runs;
        for (const auto& [clip, version] : c.runs)
            runs += TrackRun(clip, version);
        EXPECT_TRUE(Contains(script, "track = sub:TrackGet( \"Main\" )\n" + runs)) << c.what << "\n"
                                                                                   << script;
        EXPECT_EQ(script.substr(script.size() - runs.size()), runs) << c.what;
        EXPECT_FALSE(Contains(script, "thumbtable")) << c.what;
    }
}

TEST_F(ProxyPlayerFormTest, ASingleItemViewerRendersItsFramesFromTheViewersStart) {
    Thumb_Item* item = Media("plate", 24, 200, 100, 50);
    ASSERT_NE(item, nullptr);
    viewer->SetSourceItem(item);
    bool isTrack = true;
    ASSERT_EQ(viewer->GetSourceItem(&isTrack), item);
    ASSERT_FALSE(isTrack);
    viewer->SetFrameOffset(100);
    const std::string name = Projects().ItemName(item);
    ASSERT_FALSE(name.empty());

    const struct {
        const char* what;
        int32_t in, out, extra;
        int32_t first, last;
    } cases[] = {
        // No in point and five extra frames: -5; no out point: the item's 24 frames.
        {"no in or out point, extra 5", 0, 0, 5, -5, 28},
        // The points count from the viewer's start (100).
        {"in 4, out 10", 4, 10, 0, 104, 109},
    };
    for (const auto& c : cases) {
        SetSettingInt(0, "PROXYEXTRAFRAMES", c.extra);
        Loop(c.in, c.out);
        const std::string script = Script();
        EXPECT_TRUE(Contains(script, "item = proj:ItemGet( \"" + name +
                                         "\" )\nqueue = rc:QueueCreate()\nqueue:SourceSet( item )\n"))
            << c.what << "\n"
            << script;
        EXPECT_TRUE(
            Contains(script, "out:ProxyMode( 1, 1 )\nclipIN = " + std::to_string(c.first) +
                                 "\nclipOUT = " + std::to_string(c.last) +
                                 "\nout:FrameStart( clipIN )\nout:FrameEnd( clipOUT )\nrc:Render( queue )\n"))
            << c.what << "\n"
            << script;
    }
    SetSettingInt(0, "PROXYEXTRAFRAMES", 10);
}
