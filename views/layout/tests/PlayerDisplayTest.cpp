// The player's display settings: the stereo state machine with the project's stored pair, the eye
// swap, decode quality and EXR layer, the LUT, guide and proxy selectors, and what each operation
// makes the viewers and caches do.
#include "views/layout/tests/LayoutTestSupport.h"

#include "media/formats/ExrChannelGroups.h"
#include "media/movies/MovieFlags.h"
#include "views/lut/LutEntry.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

using PlayerDisplayTest = LayoutFixture;

// Runs display operations and compares both the state they leave and the calls recorded by the
// fixture's project, tool and host objects. Each stereo row sets its own starting state. The
// quality, LUT, guide and proxy tests are chains in which a step starts from what the one before
// left, so reordering steps changes the expected values. Decode quality and the EXR layer list
// live outside the display, so the tests that change them reset them at the end. The last test
// runs the stereo and quality operations against a concurrent reader.
struct StereoCase {
    const char* name;
    int32_t startDisplayMode;
    int32_t startView;
    bool editable;
    std::function<void(PlayerDisplay&, PlxProject*, PlayerLayout_Tool*)> run;
    // The effective mode equals the display mode while the view is 3 and is 0 in the other views:
    // view 2 with display mode 2 gives 0.
    int32_t view, displayMode, effective;
    // Effective mode first, display mode second. {0, 4} means mono is showing while mode 4 is kept
    // for the next switch to stereo.
    int32_t pair[2];
    std::vector<std::string> projectCalls;
    // The length also sets the number of flushes expected, so a row needs one entry per operation.
    std::vector<std::string> toolCalls;
    const char* logged; // expected on standard output ("" for nothing)
};

TEST_F(PlayerDisplayTest, StereoOperationSequences) {
    const std::vector<std::string> markAndSave = {"mark", "save"};
    const std::vector<StereoCase> cases = {
        {"-1 twice returns to mono with the display mode kept",
         4,
         0,
         true,
         [](PlayerDisplay& d, PlxProject* p, PlayerLayout_Tool* t) {
             // The first -1 moves the view from 0 to 3 and the pair from {0, 4} to {4, 4}; the
             // second moves both back. Each call changes the pair, so mark and save appear twice
             // although the pair ends where it began.
             SetStereoMode(d, p, t, -1);
             EXPECT_EQ(d.stereoView.load(), 3);
             EXPECT_EQ(d.stereoMode.load(), 4);
             SetStereoMode(d, p, t, -1);
         },
         0,
         4,
         0,
         {0, 4},
         {"mark", "save", "mark", "save"},
         {"free", "free"},
         ""},
        {"0 with nothing set gives display mode 1",
         0,
         0,
         true,
         [](PlayerDisplay& d, PlxProject* p, PlayerLayout_Tool* t) { SetStereoMode(d, p, t, 0); },
         0,
         1,
         0,
         {0, 1},
         markAndSave,
         {"free"},
         ""},
        {"3 while mono keeps the effective mode 0; SetStereoView(3) then makes it 3",
         0,
         0,
         true,
         [](PlayerDisplay& d, PlxProject* p, PlayerLayout_Tool* t) {
             // In view 0 this changes only the second value, giving {0, 3}. The view call then
             // raises the effective mode and gives {3, 3}. The mode change frees the renders,
             // while the view change just marks them.
             SetStereoMode(d, p, t, 3);
             EXPECT_EQ(d.stereoMode.load(), 0);
             SetStereoView(d, p, t, 3, true);
         },
         3,
         3,
         3,
         {3, 3},
         {"mark", "save", "mark", "save"},
         {"free", "mark renders"},
         ""},
        {"5 without QUADSTEREO logs the line and stores 5",
         0,
         3,
         true,
         [](PlayerDisplay& d, PlxProject* p, PlayerLayout_Tool* t) { SetStereoMode(d, p, t, 5); },
         3,
         5,
         5,
         {5, 5},
         markAndSave,
         {"free"},
         "ERROR: Quad buffered stereo not enabled in config\n"},
        {"a non-editable project keeps the changed pair unsaved",
         0,
         3,
         false,
         [](PlayerDisplay& d, PlxProject* p, PlayerLayout_Tool* t) { SetStereoMode(d, p, t, 2); },
         3,
         2,
         2,
         {2, 2},
         {},
         {"free"},
         ""},
        {"the keyboard form replaces the pair and never marks",
         2,
         0,
         true,
         [](PlayerDisplay& d, PlxProject* p, PlayerLayout_Tool* t) { SetStereoView(d, p, t, 3, false); },
         3,
         2,
         2,
         {2, 2},
         {},
         {"mark renders"},
         ""},
        {"an unchanged pair is not stored again",
         2,
         1,
         true,
         [](PlayerDisplay& d, PlxProject* p, PlayerLayout_Tool* t) { SetStereoView(d, p, t, 2, true); },
         2,
         2,
         0,
         {0, 2},
         {},
         {"mark renders"},
         ""},
        {"without a project only the display changes",
         0,
         3,
         true,
         [](PlayerDisplay& d, PlxProject*, PlayerLayout_Tool* t) { SetStereoMode(d, nullptr, t, 8); },
         3,
         8,
         8,
         {0, 0},
         {},
         {"free"},
         ""},
    };
    for (const StereoCase& c : cases) {
        SCOPED_TRACE(c.name);
        display().stereoDisplayMode = c.startDisplayMode;
        display().stereoView = c.startView;
        // Same rule as the expected results: view 0 with display mode 4 starts at 0, and view 3
        // takes the display mode.
        display().stereoMode = c.startView == 3 ? c.startDisplayMode : 0;
        projects.editable = c.editable;
        // The pair must start in step with the display, so this read has to follow the assignment
        // above. Otherwise the row with an unchanged pair would find a difference and store it.
        projects.pair[0] = display().stereoMode.load();
        projects.pair[1] = c.startDisplayMode;
        projects.calls.clear();
        tool->calls.clear();
        host.flushes.clear();
        // GoogleTest allows one stdout capture at a time, so GetCapturedStdout has to run before
        // the next row starts. Do not add an early exit in between.
        testing::internal::CaptureStdout();
        c.run(display(), project, tool);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.logged);
        EXPECT_EQ(display().stereoView.load(), c.view);
        EXPECT_EQ(display().stereoDisplayMode, c.displayMode);
        EXPECT_EQ(display().stereoMode.load(), c.effective);
        EXPECT_EQ(projects.pair[0], c.pair[0]);
        EXPECT_EQ(projects.pair[1], c.pair[1]);
        EXPECT_EQ(projects.calls, c.projectCalls);
        EXPECT_EQ(tool->calls, c.toolCalls);
        // One flush per operation, never asking the compositing application.
        EXPECT_EQ(host.flushes, std::vector<bool>(c.toolCalls.size(), false));
    }
}

TEST_F(PlayerDisplayTest, SwapQualityAndExrLayerFreeRendersAndFlushOnce) {
    // The empty-list step below depends on there being no layers and on index 0.
    FreeExrChannelGroups();
    SetCurrentExrChannelGroup(0);
    struct Step {
        const char* name;
        std::function<void()> run;
        std::function<void()> check;
    };
    // Run in order on shared state. The layer index stays 0 with no layers, becomes 2 once three
    // exist, wraps from 2 + 1 = 3 to 0, then goes to 1. Index 7 gives 0, neither keeping 1 nor
    // clamping to 2.
    const std::vector<Step> steps = {
        {"swap eyes", [&] { ToggleSwapEyes(display(), tool); }, [&] { EXPECT_TRUE(display().swapEyes); }},
        {"swap back", [&] { ToggleSwapEyes(display(), tool); }, [&] { EXPECT_FALSE(display().swapEyes); }},
        {"quality 2", [&] { SetDecodeQuality(display(), tool, 2); },
         [&] { EXPECT_EQ(MovieQualityLevel.Get(), 2); }},
        {"next layer of an empty list", [&] { SelectExrLayer(display(), tool, -1); },
         [&] { EXPECT_EQ(CurrentExrChannelGroup(), 0); }},
        {"three layers, index 2",
         [&] {
             for (int i = 0; i < 3; ++i)
                 AddDefaultExrChannelGroup();
             SelectExrLayer(display(), tool, 2);
         },
         [&] { EXPECT_EQ(CurrentExrChannelGroup(), 2); }},
        {"next after the last wraps to 0", [&] { SelectExrLayer(display(), tool, -1); },
         [&] { EXPECT_EQ(CurrentExrChannelGroup(), 0); }},
        {"next", [&] { SelectExrLayer(display(), tool, -1); },
         [&] { EXPECT_EQ(CurrentExrChannelGroup(), 1); }},
        {"an index past the end", [&] { SelectExrLayer(display(), tool, 7); },
         [&] { EXPECT_EQ(CurrentExrChannelGroup(), 0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        tool->calls.clear();
        host.flushes.clear();
        step.run();
        step.check();
        // Holds for the empty-list step too: a selection that leaves the index at 0 still frees
        // and flushes once.
        EXPECT_EQ(tool->calls, std::vector<std::string>{"free"});
        EXPECT_EQ(host.flushes, std::vector<bool>{false});
    }
    // The steps leave three layers and quality 2 behind.
    FreeExrChannelGroups();
    SetCurrentExrChannelGroup(0);
    MovieQualityLevel.Set(8);
}

TEST_F(PlayerDisplayTest, LutSlotsShowTheFirstSwitchedOnSlotsLutOnEveryViewer) {
    LutEntry first(nullptr, "\\luts\\a.cube"), third(nullptr, "\\luts\\c.cube"), foreign(nullptr, "\\x.cube");
    projects.luts[0] = &first;
    projects.luts[2] = &third;
    // The third entry is left out of this list, which is what makes slot 1 resolve to no LUT
    // further down.
    projects.projectLuts = {&first, &third};
    PlayerLayout_Layout* layout = Default();
    layoutViewer* a = layout->ViewerCreate("a");
    layoutViewer* b = layout->ViewerCreate("b");
    ShaderProgram* const built = reinterpret_cast<ShaderProgram*>(0x40); // released to no engine
    // All three are filled so the checks can tell the cleared shaders from the one that stays.
    b->renders->shader[0] = b->renders->shader[1] = b->renders->shader[2] = built;

    projects.calls.clear();
    ActivateLutSlot(project, tool, 0);
    EXPECT_EQ(a->lut, &first);
    EXPECT_EQ(projects.calls, std::vector<std::string>{"reload luts"});
    EXPECT_EQ(b->renders->shader[0], nullptr);
    EXPECT_EQ(b->renders->shader[1], nullptr);
    EXPECT_EQ(b->renders->shader[2], built) << "only the shaders of slots 0 and 1 go";

    ActivateLutSlot(project, tool, 2);
    // Activation is exclusive. With slot 0 still on, it would be the first switched-on slot and
    // the viewers would keep its LUT.
    EXPECT_FALSE(projects.lutOn[0]);
    EXPECT_TRUE(projects.lutOn[2]);
    EXPECT_EQ(b->lut, &third);
    ToggleLutSlot(project, tool, 2);
    EXPECT_FALSE(projects.lutOn[2]);
    EXPECT_EQ(a->lut, nullptr);
    EXPECT_EQ(b->lut, nullptr);

    // Toggling on turns the others off; clearing turns only the one off.
    projects.lutOn[0] = true;
    // The flag of slot 0 was set directly, so the viewers still show no LUT until this call
    // updates them. They get the LUT of slot 2 because slot 0 is switched off as part of the
    // toggle.
    ToggleLutSlot(project, tool, 2);
    EXPECT_FALSE(projects.lutOn[0]);
    EXPECT_EQ(a->lut, &third);
    ClearLutSlot(project, tool, 2);
    EXPECT_EQ(a->lut, nullptr);

    // A LUT that is not the project's leaves the viewers without one.
    projects.luts[1] = &foreign;
    // Slot 1 is now the only one on, so the null result comes from the LUT itself and not from
    // another slot.
    ActivateLutSlot(project, tool, 1);
    EXPECT_EQ(a->lut, nullptr);

    ToggleProjectColorAdjust(project, tool);
    EXPECT_TRUE(projects.colorAdjust);
    // Slots outside 0 to 4 change nothing.
    ActivateLutSlot(project, tool, 5);
    ToggleLutSlot(project, tool, -1);
    // Slot 1 is still on from the activation above, so this also shows that a bad index does not
    // switch the other slots off first.
    EXPECT_TRUE(projects.lutOn[1]);
    // The tool's list is not cleared in this test, so the check covers all the LUT calls above.
    EXPECT_TRUE(tool->calls.empty()) << "LUT changes neither free nor mark renders";
    EXPECT_TRUE(host.flushes.empty());
}

TEST_F(PlayerDisplayTest, GuideSlotsAndProxyKeys) {
    projects.calls.clear();
    ActivateGuideSlot(project, 1);
    // Unlike LUT slots, activating a guide leaves the others on.
    ActivateGuideSlot(project, 3);
    EXPECT_TRUE(projects.guideOn[1]);
    EXPECT_TRUE(projects.guideOn[3]) << "any number of guides may be on";
    ToggleGuideSlot(project, 3);
    ClearGuideSlot(project, 1);
    ToggleGuideSlot(project, 4);
    EXPECT_EQ(std::vector<bool>(projects.guideOn, projects.guideOn + 5),
              (std::vector<bool>{false, false, false, false, true}));

    SelectProxyMode(display(), project, 3, false);
    EXPECT_EQ(display().proxyModeKey, 3);
    SelectProxyMode(display(), project, 3, false);
    EXPECT_EQ(display().proxyModeKey, 0) << "the same key twice turns proxies off";
    // With force the project receives mode 2 while the remembered key stays 0, so a later key
    // press is compared with 0 and not with 2.
    SelectProxyMode(display(), project, 2, true);
    EXPECT_EQ(display().proxyModeKey, 0) << "force leaves the key";
    // Just the two activations reload the guides; toggling and clearing add no entry. Turning
    // proxies off by repeating key 3 reaches the project as mode 0.
    EXPECT_EQ(projects.calls,
              (std::vector<std::string>{"reload guides", "reload guides", "proxy 3", "proxy 0", "proxy 2"}));
}

// The prefetch threads read the effective stereo mode and the decode quality while the main
// thread changes them (run once under ThreadSanitizer).
TEST_F(PlayerDisplayTest, AThreadReadsStereoModeAndQualityWhileTheyChange) {
    std::atomic<bool> stop{false};
    std::atomic<int64_t> reads{0};
    std::thread reader([&] {
        int64_t sum = 0;
        while (!stop.load()) {
            sum += display().stereoMode.load() + display().stereoView.load() + MovieQualityLevel.Get();
            reads.fetch_add(1);
        }
        EXPECT_GE(sum, 0);
    });
    // A nonzero display mode makes each -1 below flip the effective mode between 0 and 3, so the
    // reader has a changing value to load. The reader does not load this field itself.
    display().stereoDisplayMode = 3;
    // Runs at least 300 rounds and goes on until the reader has counted 100 loads; a thread that
    // starts late could otherwise miss the changes entirely. Quality cycles through 0 to 4.
    for (int i = 0; i < 300 || reads.load() < 100; ++i) {
        SetStereoMode(display(), project, tool, -1);
        SetDecodeQuality(display(), tool, i % 5);
    }
    // Must come before the join, which would otherwise wait forever on the reader's loop. The join
    // in turn must finish before the captured locals go out of scope.
    stop = true;
    reader.join();
    MovieQualityLevel.Set(8);
}

} // namespace
