/*
 * Replaces the global services that layout code calls with objects a test can steer and inspect.
 * LayoutFixture installs them, resets the shared display settings and then builds the tool with a
 * view attached; TearDown undoes this in the reverse direction. A test steers by writing plain
 * fields, such as the clock's seconds or the host's config, and reads back what was logged in the
 * recording vectors. CallScriptMember adds the route a script would take to the same objects.
 */
#pragma once
// Fakes for the player layout tests: a project side that records what the display settings and
// layouts ask of it, a layout tool that records its free and mark calls, a host that records
// flushes, an installable loop clock, and a pane whose world is 1 unit per pixel with the world
// origin at the middle of a 1280 x 720 content rectangle.
#include "graph/RenderLib.h"
#include "platform/LoopClock.h"
#include "project/ProjectServices.h"
#include "script/core/ScriptArgs.h"
#include "settings/ConfigKeys.h"
#include "views/PaneViews.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// One set of state serves whatever project pointer is passed in. Calls land in a single log in the
// order they happen, so a test clears it before the step it wants to observe.
class LayoutFakeProjects : public ProjectServices {
public:
    void SetNeedsSaving(PlxProject*) override { calls.push_back("mark"); }
    void WriteRecentProjects() override { calls.push_back("save"); }
    // Logs when the caller asks for a message, whether or not changes are allowed; the answer
    // itself comes from the editable field.
    bool AllowChanges(PlxProject*, bool showMessage) override {
        if (showMessage) calls.push_back("message");
        return editable;
    }
    // A null project has a size of 0 x 0, so code that divides by the frame size can be tested
    // without a project.
    void FrameSize(PlxProject* project, int32_t* w, int32_t* h) override {
        *w = project ? width : 0;
        *h = project ? height : 0;
    }
    void StereoPair(PlxProject*, int32_t* effective, int32_t* display) override {
        *effective = pair[0];
        *display = pair[1];
    }
    void SetStereoPair(PlxProject*, int32_t effective, int32_t display) override {
        pair[0] = effective;
        pair[1] = display;
    }
    // Slots run from 0 to 4, the size of the arrays, and are not checked here.
    LutEntry* LutSlot(PlxProject*, int32_t slot, bool* on) override {
        *on = lutOn[slot];
        return luts[slot];
    }
    void SetLutSlotOn(PlxProject*, int32_t slot, bool on) override { lutOn[slot] = on; }
    void SetGuideSlotOn(PlxProject*, int32_t slot, bool on) override { guideOn[slot] = on; }
    // Reports the switch of the slot but never a guide, so a slot can be on and still have nothing
    // to draw.
    ProjectGuide* GuideSlot(PlxProject*, int32_t slot, bool* on) override {
        *on = guideOn[slot];
        return nullptr;
    }
    void ToggleColorAdjust(PlxProject*) override { colorAdjust = !colorAdjust; }
    void ReloadLuts(PlxProject*) override { calls.push_back("reload luts"); }
    void ReloadGuides(PlxProject*) override { calls.push_back("reload guides"); }
    // Compares addresses, so an equal entry at another address does not count as the project's.
    bool HasLut(PlxProject*, const LutEntry* entry) override {
        for (LutEntry* each : projectLuts)
            if (each == entry) return true;
        return false;
    }
    void SetProxyMode(PlxProject*, int32_t mode) override {
        calls.push_back("proxy " + std::to_string(mode));
    }
    void PlayerCommand(int32_t command) override { calls.push_back("command " + std::to_string(command)); }
    std::string ProjectName(PlxProject*) override { return projectName; }
    PlxProject* ActiveProject() override { return activeProject; }

    std::vector<std::string> calls;
    bool editable = true;
    int32_t width = 1280, height = 720;
    int32_t pair[2] = {0, 0};
    LutEntry* luts[5] = {};
    bool lutOn[5] = {};
    bool guideOn[5] = {};
    bool colorAdjust = false;
    std::vector<LutEntry*> projectLuts;
    std::string projectName = "shots";
    PlxProject* activeProject = nullptr;
};

// Config hands out the address of the config field, so a change made by a test applies to the next
// read without installing the host again.
class LayoutRecordingHost : public PlayerHost {
public:
    const AppConfigValues* Config() override { return &config; }
    void FlushCaches(bool askCompositor) override { flushes.push_back(askCompositor); }
    FileCache* FrameCache() override { return cache; }
    // Succeeds just for language 1 with both undo and echo set, so the result tells a test whether
    // the caller passed that combination. The text is copied and outlives the caller's buffer.
    bool RunScript(int32_t language, const char* text, bool undo, bool echo) override {
        scripts.push_back(text);
        return language == 1 && undo && echo;
    }
    Thumb_Item* CutViewSub() override { return cutViewSub; }
    KeyHelp* KeyHelpRegistry() override { return keyHelp; }
    void RequestViewSwitch(Window*, int32_t mode) override { viewSwitches.push_back(mode); }
    std::vector<std::string> scripts;
    Thumb_Item* cutViewSub = nullptr;
    KeyHelp* keyHelp = nullptr;
    std::vector<int32_t> viewSwitches;
    AppConfigValues config;
    // Not owned. A test that sets it to a local cache has to reset it before that cache is
    // destroyed.
    FileCache* cache = nullptr;
    std::vector<bool> flushes;
};

// Each override logs first and then runs the real operation, so the log gives the order in which
// operations begin and the tool still behaves as usual.
class LayoutRecordingTool : public PlayerLayout_Tool {
public:
    using PlayerLayout_Tool::PlayerLayout_Tool;
    void FreeRenders() override {
        calls.push_back("free");
        PlayerLayout_Tool::FreeRenders();
    }
    void InvalidateViewers() override {
        calls.push_back("mark renders");
        PlayerLayout_Tool::InvalidateViewers();
    }
    std::vector<std::string> calls;
};

// Render instances that the tests make themselves stand for the engine's: destroying one frees it.
class LayoutTestEngine : public ViewerEngine {
public:
    // Instances must come from plain new, as the tests make them, since they end in delete here.
    void DestroyInstance(RenderLib*, RenderInstance* instance) override { delete instance; }
};

// Time stands still until a test adds to seconds, which makes timeouts exact and needs no waiting.
class LayoutTestClock : public LoopClock {
public:
    double Now() override { return seconds; }
    double seconds = 100.0;
};

// Installs the fakes for one test and takes them out again.
class LayoutFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The services go in before the tool is built, so that its construction and the default
        // layout already meet the fakes.
        SetProjectServices(&projects);
        SetPlayerHost(&host);
        SetLoopClock(&clock);
        SetViewerEngine(&engine);
        // The display settings are one object shared by the whole process, so values from an
        // earlier test would otherwise carry over.
        display().stereoView = 0;
        display().stereoMode = 0;
        display().stereoDisplayMode = 0;
        display().swapEyes = false;
        display().proxyModeKey = 0;
        display().quadStereoEnabled = false;
        tool = new LayoutRecordingTool(project);
        // The fixture holds this reference until the DecRef in TearDown and does not delete the
        // tool itself.
        tool->IncRef();
        view.mainViewport.SetContentRect({0, 0, 1280, 720});
        view.mainViewport.SetWorldRangeX(-640, 640);
        view.mainViewport.SetWorldRangeY(-360, 360);
        tool->AttachView(&view);
    }
    void TearDown() override {
        // The tests' stand-in instances go back through the test engine.
        for (auto& layout : tool->layouts)
            layout->FreeRenders();
        // Comes before the services are removed, so whatever the tool calls while it goes away
        // still reaches the fakes.
        tool->DecRef();
        SetLoopClock(nullptr);
        SetViewerEngine(nullptr);
        SetPlayerHost(nullptr);
        SetProjectServices(nullptr);
    }
    static PlayerDisplay& display() { return ThePlayerDisplay(); }
    // Follows the active layout: after LayoutActivate it returns the newly activated one, so tests
    // keep the pointer from before.
    PlayerLayout_Layout* Default() { return tool->ActiveLayout(); }

    int projectStandIn = 0;
    // The address of an int serves as a distinct, non-null project. It may be compared and passed
    // on but not dereferenced.
    PlxProject* project = reinterpret_cast<PlxProject*>(&projectStandIn);
    LayoutFakeProjects projects;
    LayoutRecordingHost host;
    LayoutTestClock clock;
    LayoutTestEngine engine;
    LayoutRecordingTool* tool = nullptr;
    PaneView view;
};

// Calls a member of a script class on an object as a script would; its first return value (nil
// when none).
inline ScriptVal CallScriptMember(ScriptInfo& info, ScriptObject* object, const char* member,
                                  std::vector<ScriptVal> arguments = {}, bool set = false) {
    ScriptSymbol* symbol = info.FindSymbol(member, 0);
    EXPECT_NE(symbol, nullptr) << member;
    // The macro above does not stop the function, and a fatal assertion cannot be used in one that
    // returns a value, so a missing member leaves here with nil.
    if (!symbol) return ScriptVal();
    ScriptArgs args;
    // Key 0 holds the member name and the arguments follow from key 1, so two arguments occupy 1
    // and 2.
    args[0.0] = member;
    for (size_t i = 0; i < arguments.size(); ++i)
        args[double(i + 1)] = arguments[i];
    symbol->Call(object, args, set);
    ScriptVal returns = args.GetReturns();
    // The first return value sits at key -1. Without a table of returns there is nothing to read,
    // and nil is the answer.
    return returns.IsTable() ? ScriptVal(returns[-1.0]) : ScriptVal();
}
