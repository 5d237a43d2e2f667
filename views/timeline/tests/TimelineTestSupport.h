#pragma once
// A track of three clips, A [5, 10), B [10, 15) and C [20, 30), with a gap before A and one
// between B and C, shown by a timeline panel; an installed loop clock that moves only when told;
// a player host and project side that record what the bar asks of them.
#include "graph/tests/TrackTestSupport.h"
#include "media/movies/MovieFlags.h"
#include "platform/LoopClock.h"
#include "views/PlayerHost.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

class ManualLoopClock : public LoopClock {
public:
    double Now() override { return now; }
    double now = 1000.0;
};

class TimelineHost : public PlayerHost {
public:
    void Wake() override { ++wakes; }
    // As the application does: the loop becomes the clip under the frame.
    void ToggleLoopToCurrentClip() override {
        ++loopToggles;
        int32_t index = 0;
        if (_ClipM* clip = TrackClipAtFrame(track, controls->frame, &index)) {
            controls->loopIn = TrackTest::In(clip);
            controls->loopOut = TrackTest::Out(clip);
        }
    }
    int32_t FirstViewerQueuedFrames() override { return queued; }
    void RegisterHubTarget(uint16_t slot, orvel::Object* object) override { hub.push_back({slot, object}); }
    void UnregisterHubTarget(uint16_t slot, orvel::Object* object) override {
        hub.erase(std::remove(hub.begin(), hub.end(), std::pair<uint16_t, orvel::Object*>{slot, object}),
                  hub.end());
    }
    // Scripts are recorded with their flags, then handed to run (when set) as the application
    // would run them.
    struct Run {
        std::string text;
        bool undo, echo;
    };
    bool RunScript(int32_t language, const char* text, bool undo, bool echo) override {
        EXPECT_EQ(language, 1);
        runs.push_back({text, undo, echo});
        if (run) run(text);
        return true;
    }
    void AddProjectHook(const orvel::Hook& hook) override { projectHooks.push_back(hook); }
    void RemoveProjectHook(void* target) override {
        auto found = std::find_if(projectHooks.begin(), projectHooks.end(),
                                  [target](const orvel::Hook& hook) { return hook.target == target; });
        if (found != projectHooks.end()) projectHooks.erase(found);
    }
    _TrackM* track = nullptr;
    orvel::PlayerControls* controls = nullptr;
    int wakes = 0, loopToggles = 0, queued = 0;
    std::vector<std::pair<uint16_t, orvel::Object*>> hub;
    std::vector<Run> runs;
    std::function<void(const std::string&)> run;
    orvel::HookList projectHooks;
};

// The clip filter answers per clip index (missing: 0); the filter is held by a count.
class TimelineProjects : public TrackProjects {
public:
    void ReloadLuts(PlxProject*) override { ++reloads; }
    void* ClipFilter(PlxProject*) override {
        if (!hasFilter) return nullptr;
        ++held;
        return &filterTag;
    }
    int32_t FilterMatch(void* filter, void* track, void* item, int32_t clipIndex, int32_t version) override {
        EXPECT_EQ(filter, &filterTag);
        EXPECT_GT(held, 0) << "asked while not held";
        asked.push_back(clipIndex);
        return clipIndex < int32_t(answers.size()) ? answers[size_t(clipIndex)] : 0;
    }
    void ReleaseFilter(void* filter) override {
        EXPECT_EQ(filter, &filterTag);
        --held;
    }
    // The active project (none while noProject), whether it may be edited, and who listens to
    // its lock.
    PlxProject* ActiveProject() override { return noProject ? nullptr : Project(); }
    bool AllowChanges(PlxProject* project, bool showMessage) override {
        EXPECT_EQ(project, Project());
        if (!editable && showMessage) ++readOnlyMessages;
        return editable;
    }
    void SetNeedsSaving(PlxProject* project) override {
        EXPECT_EQ(project, Project());
        ++needsSaving;
    }
    void AddLockListener(PlxProject* project, const orvel::Hook& hook) override {
        EXPECT_EQ(project, Project());
        lockListeners.push_back(hook);
    }
    void RemoveLockListener(PlxProject* project, void* target) override {
        EXPECT_EQ(project, Project());
        auto found = std::find_if(lockListeners.begin(), lockListeners.end(),
                                  [target](const orvel::Hook& hook) { return hook.target == target; });
        if (found != lockListeners.end()) lockListeners.erase(found);
    }
    bool noProject = false, editable = true;
    int readOnlyMessages = 0, needsSaving = 0;
    orvel::HookList lockListeners;
    bool hasFilter = false;
    std::vector<int32_t> answers;
    std::vector<int32_t> asked;
    int held = 0, reloads = 0, filterTag = 0;
};

// The host and project side are the ones above, or fakes derived from them that a pane's tests
// need (one set of fakes, installed once).
template <class Host = TimelineHost, class Projects = TimelineProjects>
class TimelineFixture : public TrackTest {
public:
    void SetUp() override {
        TrackTest::SetUp();
        SetLoopClock(&clock);
        SetPlayerHost(&host);
        TrackInsertClip(track, Item(5, "a"), -1, true);
        TrackInsertClip(track, Item(5, "b"), -1, true);
        TrackInsertClip(track, Item(10, "c"), -1, true);
        TrackShiftClips(track, 0, 5);
        TrackShiftClips(track, 15, 5);
        ASSERT_EQ(Spans(), "[5,10)[10,15)[20,30)");
        timeline.items = projects.items;
        SetProjectServices(&timeline);
        panel = orvel::NewTrackView();
        panel->IncRef();
        panel->track = track;
        bar().length = 30;
        host.track = track;
        host.controls = &bar();
        WatcherPaused.Set(false);
    }
    void TearDown() override {
        panel->DecRef();
        WatcherPaused.Set(false);
        SetPlayerHost(nullptr);
        SetLoopClock(nullptr);
        TrackTest::TearDown();
        SetProjectServices(nullptr);
    }
    orvel::PlayerControls& bar() { return panel->Controls(); }

    ManualLoopClock clock;
    Host host;
    Projects timeline;
    orvel::TrackView* panel = nullptr;
};
using TimelineTest = TimelineFixture<>;
