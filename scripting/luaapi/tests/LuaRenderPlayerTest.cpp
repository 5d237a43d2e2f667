// The render-control, queue, output and proxy-group tables and the player, layout and viewer
// tables on real projects: Lua text run through the application's runs, the model read back in
// C++. Each run sees the real App() and a Note(...) helper that keeps its arguments as text.
#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "graph/RenderLib.h"
#include "media/items/ThumbItem.h"
#include "media/movies/MovieFlags.h"
#include "project/ProjectOperations.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectLoader.h"
#include "project/document/RecentProjects.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "render/QueueControls.h"
#include "render/RenderQueue.h"
#include "render/tests/ScriptMemberCall.h"
#include "script/testing/TempFolder.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"
#include "scripting/luaapi/tests/LuaNoteTestSupport.h"
#include "settings/ProxyGroup.h"
#include "views/PaneViews.h"
#include "orvel/ToolMain.h"
#include "views/player/View_Player.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Counts the file-cache rebuilds and passes everything else to the installed operations.
struct CacheRebuildCounter : ProjectOperations {
    // Holds one entry per call, in call order and with repeats kept, so its size is the number of
    // rebuilds and not the number of projects.
    std::vector<PlxProject*> rebuilt;
    void UpdateFileCachePaths(PlxProject* project) override { rebuilt.push_back(project); }
};

// Gives each test one empty project that the application lists and treats as active, so
// App():Project() in a script is the same object as the project field. A test runs Lua with Run or
// Notes, then checks the C++ model directly.
class LuaRenderPlayerTest : public ProjectFixture {
protected:
    // The project has to be both in app->projects and in activeProject before the first script
    // runs. What building the engine and project prints is captured and dropped, so it reaches
    // neither the test log nor console.
    LuaRenderPlayerTest() {
        // The binder is process-wide state: it has to be in place before a script calls Note, and
        // the destructor puts the normal one back for the tests that follow.
        SetLuaRawApiBinder(luaapitest::BindRawApiWithNote);
        testing::internal::CaptureStdout();
        engine = new RenderLib("sys/", 0);
        project = new PlxProject(app.get(), nullptr, engine, "Proj");
        made.push_back(project);
        app->projects.push_back(project);
        app->activeProject = project;
        testing::internal::GetCapturedStdout();
    }
    // The order matters. Projects read from files are removed through the application while it
    // still lists them, then the application's pointers are cleared, then the fixture's own
    // projects are released, and the engine they were built on is deleted last.
    ~LuaRenderPlayerTest() override {
        testing::internal::CaptureStdout();
        for (PlxProject* each : loaded)
            app->RemoveProject(each);
        FreeRecentProjects();
        // Tests that load files put the fixture's engine in this list. Emptying it first leaves
        // the application without a pointer to the engine deleted below.
        app->renderLibs.clear();
        app->playerView = nullptr;
        // Balances the IncRef of the test that installs an application-wide queue control; in the
        // other tests the pointer is null and this is skipped.
        if (app->queueControls) app->queueControls->DecRef();
        app->queueControls = nullptr;
        app->activeProject = nullptr;
        app->projects.clear();
        for (PlxProject* each : made)
            each->DecRef();
        made.clear();
        delete engine;
        testing::internal::GetCapturedStdout();
        SetLuaRawApiBinder(BindLuaRawApi);
    }

    bool Run(const std::string& text) {
        // Notes from an earlier run are dropped first, so a test sees only what its latest script
        // recorded. A test that needs older notes must copy them before it runs again.
        luaapitest::RecordedNotes().clear();
        // GoogleTest allows one stdout capture at a time, so Run, Notes and LoadFile must not be
        // called while a test has its own capture open.
        testing::internal::CaptureStdout();
        const bool ran = app->RunScript(1, text.c_str(), false, false);
        console = testing::internal::GetCapturedStdout();
        return ran;
    }
    // The notes of the run, joined by " / ".
    std::string Notes(const std::string& text) {
        // EXPECT and not ASSERT, because the method returns a value: after a failed script it
        // still returns the notes made up to that point, and the comparison in the test then shows
        // how far the script got.
        EXPECT_TRUE(Run(text)) << text << console;
        std::string all;
        // Each Note call is one entry with its arguments already joined by "|", so Note(1, 2)
        // followed by Note(3) comes back as "1|2 / 3".
        for (const std::string& note : luaapitest::RecordedNotes())
            all += (all.empty() ? "" : " / ") + note;
        return all;
    }

    // Writes the text as a project file in the temporary folder and opens it with ReadProjectXml;
    // the project (kept for the fixture to close), null when the reader refused it.
    PlxProject* LoadFile(const std::string& name, const std::string& text) {
        const std::string path = temp / name;
        // Binary mode keeps the bytes as given, with no newline translation. The stream is a
        // temporary that closes at the end of this statement, so the whole text is on disk before
        // the reader opens it.
        std::ofstream(path, std::ios::binary) << text;
        std::string internal = path;
        // The reader is given the path with backslashes, while the file itself was written under
        // the path with forward slashes.
        std::replace(internal.begin(), internal.end(), '/', '\\');
        testing::internal::CaptureStdout();
        PlxProject* opened = ReadProjectXml(app.get(), internal.c_str(), false, false);
        console = testing::internal::GetCapturedStdout();
        // Only a project that really opened is kept, so the destructor never hands a null to
        // RemoveProject.
        if (opened) loaded.push_back(opened);
        return opened;
    }

    TempFolder temp;
    // Owned by the fixture. Tests may lend it to app->renderLibs, but only the destructor deletes
    // it.
    RenderLib* engine = nullptr;
    PlxProject* project = nullptr;
    // Projects opened from files, kept apart from the fixture's own because they are closed
    // through the application and not by a plain DecRef.
    std::vector<PlxProject*> loaded;
    // What the latest Run or LoadFile printed. Each call overwrites it, so messages have to be
    // checked before the next script runs.
    std::string console;
};

// Put in front of a script to give it rc, the render control of the active project. It creates
// nothing, so it can be repeated over the same queues.
const char kRc[] = "local rc = App():Project():RenderControl()\n";
// Unlike kRc this adds a new queue with one output every time it runs. A test that runs it several
// times finds the newest output in queues.back().
const char kOut[] = "local rc = App():Project():RenderControl()\nlocal q = rc:QueueCreate('Q')\n"
                    "local o = q:OutputCreate('O')\n";

// ---- Render controls and queues ----

TEST_F(LuaRenderPlayerTest, QueuesAreNamedFoundCountedAndDeleted) {
    // QueueCount answers only when it is passed an argument; without one the script gets nil. The
    // extra parentheses force exactly one value, so Note receives a nil even from a call that
    // returns nothing. Index 99 with three queues is brought back to the last one, which is why
    // OutputCount can still be asked of it.
    EXPECT_EQ(Notes(std::string(kRc) + "Note((rc:QueueCount()))\nNote(rc:QueueCount(0))\n"
                                       "rc:QueueCreate()\nrc:QueueCreate('my q')\nrc:QueueCreate('MY_Q')\n"
                                       "Note(rc:QueueCount(0))\n"
                                       "Note(rc:QueueGet(99):OutputCount(0), rc:QueueGet(1) ~= nil)\n"),
              "nil / 0 / 3 / 0|true");
    ASSERT_EQ(project->RenderControl->queues.size(), 3u);
    // A queue created without a name is called "queue", and a space in a given name becomes an
    // underscore, so 'my q' is stored as "my_q".
    EXPECT_EQ(project->RenderControl->queues[0]->name, "queue");
    EXPECT_EQ(project->RenderControl->queues[1]->name, "my_q");
    EXPECT_EQ(project->RenderControl->queues[2]->name, "MY_Q1"); // unique without regard to case
    // By index past either end, by name without regard to case; a missing name gives nothing.
    EXPECT_EQ(Notes(std::string(kRc) +
                    "local q = rc:QueueGet(-5)\nq:Quality(1)\n"
                    "Note(rc:QueueGet('My_Q1') ~= nil, rc:QueueGet('none'), (rc:QueueGet({})))\n"),
              "true|nil|nil");
    // Index -5 was brought up to 0, so the quality landed on the first queue.
    EXPECT_EQ(project->RenderControl->queues[0]->quality, 1);
    // Deleting does not pull an index into range as QueueGet does: 7 with three queues removes
    // nothing, otherwise "MY_Q1" would be gone here. A wrong index must not cost the user the last
    // queue.
    ASSERT_TRUE(Run(std::string(kRc) + "rc:QueueDelete(7)\nrc:QueueDelete('MY_Q')\n"));
    ASSERT_EQ(project->RenderControl->queues.size(), 2u); // the first of that name went
    EXPECT_EQ(project->RenderControl->queues[1]->name, "MY_Q1");
    ASSERT_TRUE(Run(std::string(kRc) + "rc:QueueDelete(0)\n"));
    EXPECT_EQ(project->RenderControl->queues.front()->name, "MY_Q1");
    // The application's control works on its own list and keeps the post-render script.
    EXPECT_EQ(Notes("local rc = App():RenderControl()\nNote((rc:QueueCreate()))\n"), "nil"); // no list yet
    // Built with no project behind it. The reference taken on the next line is the one the
    // fixture's destructor gives back.
    app->queueControls = new QueueControls(nullptr);
    app->queueControls->IncRef();
    EXPECT_EQ(Notes("local rc = App():RenderControl()\nrc:QueueCreate('a')\nrc:PostControl('Post.lua')\n"
                    "rc:PostControl(5)\nNote(rc:QueueCount(1))\n"),
              "1");
    // PostControl(5) is not text, so it left the earlier script name in place.
    EXPECT_EQ(app->queueControls->postScript, "Post.lua");
    // Still the one queue left after the deletions: queue 'a' went to the application's list and
    // not to the project's.
    EXPECT_EQ(project->RenderControl->queues.size(), 1u);
}

TEST_F(LuaRenderPlayerTest, QueueQualityAndSources) {
    // Quality is held to at most 5 and cut to a whole number: 9 is stored as 5, the call without
    // an argument reads that 5 back, and 2.7 becomes 2.
    EXPECT_EQ(Notes(std::string(kRc) +
                    "local q = rc:QueueCreate()\nNote(q:Quality(9), q:Quality(), q:Quality(2.7))\n"),
              "5|5|2");
    // The number returned to Lua is also left here, so it holds 2 from the last Quality call.
    EXPECT_EQ(LastScriptResult, 2u);
    _Queue3* queue = project->RenderControl->queues[0];
    Thumb_Item* sub = project->SubCreate("Reel");
    _TrackM* track = project->TrackCreate(sub, "Main");
    ASSERT_NE(track, nullptr);
    const std::string q = std::string(kRc) + "local q = rc:QueueGet(0)\nlocal p = App():Project()\n";
    // Each kind of source has its own field: an item goes to sourceItem, a track to sourceNode.
    // The steps below check them one at a time.
    ASSERT_TRUE(Run(q + "q:SourceSet(p:SubGet(0))\n"));
    EXPECT_EQ(queue->sourceItem, sub);
    ASSERT_TRUE(Run(q + "q:SourceSet(p:SubGet(0):TrackGet(0))\n"));
    EXPECT_EQ(queue->sourceNode, static_cast<void*>(track));
    EXPECT_EQ(queue->sourceItem, sub); // one kind of source does not clear the other
    // Neither a table of another kind nor a plain name is accepted as a source. Both calls return
    // without an error and leave the source alone, and only one message is printed for the two.
    ASSERT_TRUE(Run(q + "q:SourceSet(rc)\nq:SourceSet('Reel')\n"));
    EXPECT_EQ(console, "Par 2 not Item, Cut or Clip\n");
    EXPECT_EQ(queue->sourceNode, static_cast<void*>(track));
}

// Why the last render of a queue stopped, as a script reads it after the render (the render step
// sets it: render/tests).
TEST_F(LuaRenderPlayerTest, AQueueTellsWhyItsLastRenderStopped) {
    // A queue with no stored error answers nil and not an empty string, so a script can test it
    // directly.
    EXPECT_EQ(Notes(std::string(kRc) + "local q = rc:QueueCreate()\nNote(q:Error() == nil)\n"), "true");
    project->RenderControl->queues[0]->error =
        "Frame 3 cannot be rendered: source file 'a.0004.dpx' cannot be read";
    EXPECT_EQ(Notes(std::string(kRc) + "Note(rc:QueueGet(0):Error())\n"),
              "Frame 3 cannot be rendered: source file 'a.0004.dpx' cannot be read");
}

TEST_F(LuaRenderPlayerTest, RenderStartsOnlyALiveQueue) {
    // Remembered because a render replaces this global level with the queue's own quality, here 3,
    // and has to put the old value back whether it ends by cancel or by itself.
    const int32_t level = MovieQualityLevel.Get();
    // Four calls to Render, of which only the first can start anything: the second gets a table
    // whose queue was already deleted, the third a table of another kind, the fourth nothing. None
    // of them makes the script fail.
    ASSERT_TRUE(Run(std::string(kRc) +
                    "local q = rc:QueueCreate()\nq:OutputCreate()\nq:Quality(3)\nrc:Render(q)\n"
                    "local gone = rc:QueueCreate('gone')\nrc:QueueDelete('gone')\nrc:Render(gone)\n"
                    "rc:Render(rc)\nrc:Render()\n"));
    QueueControls* controls = project->RenderControl;
    ASSERT_EQ(controls->queues.size(), 1u);
    // Cancelling keeps this queue because it has an output; the script further down finds it again
    // at index 0.
    EXPECT_TRUE(controls->queues[0]->active);
    EXPECT_EQ(MovieQualityLevel.Get(), 3);
    EXPECT_TRUE(WatcherPaused.Get());
    controls->CancelRenders(); // the level comes back and the watcher resumes
    EXPECT_FALSE(controls->queues[0]->active);
    EXPECT_EQ(MovieQualityLevel.Get(), level);
    EXPECT_FALSE(WatcherPaused.Get());

    // Started again, the run ends at the main loop's first step: the project has no source to render.
    ASSERT_TRUE(Run(std::string(kRc) + "rc:Render(rc:QueueGet(0))\n"));
    EXPECT_TRUE(controls->IsRendering());
    EXPECT_TRUE(WatcherPaused.Get());
    // This step ends the run by itself, without CancelRenders, and must restore the level and the
    // watcher just as a cancel does.
    EXPECT_FALSE(RenderQueueStep(controls, nullptr, nullptr));
    EXPECT_FALSE(controls->IsRendering());
    EXPECT_EQ(MovieQualityLevel.Get(), level);
    EXPECT_FALSE(WatcherPaused.Get());
    // A queue without outputs has nothing to render: it stays active until a cancel prunes it.
    ASSERT_TRUE(Run(std::string(kRc) + "local e = rc:QueueCreate('empty')\nrc:Render(e)\n"));
    // False is returned here as well although the queue stays active, so the return value alone
    // does not tell that a render is over; IsRendering does.
    EXPECT_FALSE(RenderQueueStep(controls, nullptr, nullptr));
    EXPECT_TRUE(controls->IsRendering());
    controls->CancelRenders();
    EXPECT_FALSE(controls->IsRendering());
    // The cancel took the queue without outputs out of the list altogether.
    EXPECT_EQ(controls->FindQueue("empty"), nullptr);
    EXPECT_EQ(MovieQualityLevel.Get(), level);
}

// A project file builds queues but may not start a render: a file that calls Render is refused
// as damaged, and no render starts.
TEST_F(LuaRenderPlayerTest, ALoadedFileStartsNoRender) {
    // Every test here that opens a project file first registers the engine with the application;
    // the destructor empties the list again.
    app->renderLibs.push_back(engine);
    const std::string path = temp / "render.plxprj";
    // Project files may be Lua text as well as XML. This one builds a valid queue with an output
    // before it calls Render, so the render call is what the refusal is about.
    std::ofstream(path)
        << "local rc = App():Project():RenderControl()\n"
           "local q = rc:QueueCreate( \"fromfile\" )\nq:OutputCreate( \"o\" )\nrc:Render( q )\n";
    std::string internal = path;
    std::replace(internal.begin(), internal.end(), '/', '\\');
    const size_t open = app->projects.size();
    testing::internal::CaptureStdout();
    PlxProject* opened = ReadProjectXml(app.get(), internal.c_str(), false, false);
    console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(opened, nullptr) << console;
    // Reached only if the expectation above failed; the project is then still closed by the
    // fixture and does not leak into later tests.
    if (opened) loaded.push_back(opened);
    EXPECT_NE(console.find("it calls RenderControl:Render, which a project file may not call"),
              std::string::npos)
        << console;
    // A refused file must leave no half-read project in the application's list.
    EXPECT_EQ(app->projects.size(), open);
    // This is the project that was active before the load, so the check also covers the file's
    // script reaching the wrong project.
    EXPECT_FALSE(project->RenderControl->IsRendering());
    EXPECT_FALSE(WatcherPaused.Get());
}

// ---- Outputs ----

TEST_F(LuaRenderPlayerTest, OutputSettersClampAndSwitchPixelsAndPercentOnlyThroughZero) {
    // A positive width counts pixels and a negative one percent, and a change of sign stops at
    // zero first. From 1920, Width(-50) gives 0 and only a second Width(-50) gives -50;
    // Width(1280) then gives 0 again. The limits apply as well: 10000 becomes 8192, and -500 given
    // twice becomes 0 and then -100. Height has no percent form, so -50 is simply 0.
    struct Case {
        const char* script;
        const char* expected;
    };
    // The frame range never runs backwards: with the end at 50, FrameStart(100) moves the end to
    // 100, and with the start at 10, FrameEnd(5) moves the start to 5. Quality runs from 10 to 100
    // percent and drops fractions, so 88.9 reads 88. KeyFrames stays within 1 to 1000. The bit
    // depth follows interface and format together: DPX reads 10 as a sequence but 8 under
    // QuickTime. An argument of the wrong type makes Width and Filename plain reads.
    const Case cases[] = {
        {"o:Width(1920)\no:Width(-50)\nNote(o:Width())\no:Width(-50)\nNote(o:Width())\no:Width(1280)\nNote(o:"
         "Width())",
         "0 / -50 / 0"},
        {"o:Width(10000)\nNote(o:Width())\no:Width(-500)\nNote(o:Width())\no:Width(-500)\nNote(o:Width('x'))",
         "8192 / 0 / -100"},
        {"o:Height(-50)\nNote(o:Height())\no:Height(9000)\nNote(o:Height())", "0 / 8192"},
        {"o:Quality(5)\nNote(o:Quality())\no:Quality(100)\nNote(o:Quality())\no:Quality(88.9)\nNote(o:"
         "Quality())",
         "10 / 100 / 88"},
        {"o:KeyFrames(0)\nNote(o:KeyFrames())\no:KeyFrames(5000)\nNote(o:KeyFrames())", "1 / 1000"},
        {"o:FrameEnd(50)\no:FrameStart(100)\nNote(o:FrameStart(), o:FrameEnd())", "100|100"},
        {"o:FrameStart(10)\no:FrameEnd(5)\nNote(o:FrameStart(), o:FrameEnd())", "5|5"},
        {"o:FrameStart(7)\no:FrameEnd(9)\no:FrameEnd('RESET')\nNote(o:FrameStart(), o:FrameEnd())", "7|0"},
        {"o:Aspect(2.5)\nNote(o:Aspect())", "2.5"},
        {"o:ProcessAudio(1)\nNote(o:ProcessAudio())\no:ProcessAudio(0.5)\nNote(o:ProcessAudio())", "1 / 0"},
        {"o:Interface('sequence')\no:Format('DPX')\nNote(o:Bits(16), o:Bits())", "nil|10"},
        {"o:Interface('quicktime')\no:Format('dpx')\nNote(o:Bits())", "8"},
        {"o:Filename('Out:a\\\\b.mov')\nNote(o:Filename(), o:Filename(3))", "Out:a\\b.mov|Out:a\\b.mov"},
    };
    // Every case starts with kOut and so gets a fresh output; nothing set by one case is seen by
    // the next.
    for (const Case& each : cases)
        EXPECT_EQ(Notes(std::string(kOut) + each.script), each.expected) << each.script;
    // The getters leave their answer in LastScriptResult.
    ASSERT_TRUE(Run(std::string(kOut) + "o:Quality(5)\no:Quality()"));
    EXPECT_EQ(LastScriptResult, 10u);
    _Queue3Out* output = project->RenderControl->queues.back()->outputs[0];
    // Scripts speak in percent while the model stores a fraction, so the lower limit of 10 is held
    // as 0.1.
    EXPECT_FLOAT_EQ(float(output->quality), 0.1f);
    ASSERT_TRUE(Run(std::string(kOut) + "o:FrameStart(3)\no:FrameStart('reset')\no:FrameEnd(4)\n"));
    // Fetched again because the run above created another queue; the earlier pointer still names
    // the previous output.
    output = project->RenderControl->queues.back()->outputs[0];
    // 'reset' works in either case and clears the flag, not just the number, so a start frame that
    // was reset differs from one set to 0.
    EXPECT_FALSE(output->frameStartSet);
    EXPECT_TRUE(output->frameEndSet);
}

TEST_F(LuaRenderPlayerTest, OutputNamesModesAndOptions) {
    // Output names are made unique like queue names: a second 'O' becomes "O1", and one created
    // without a name is "out". Cloning() with no argument switches cloning on.
    ASSERT_TRUE(Run(std::string(kOut) +
                    "q:OutputCreate('O')\nq:OutputCreate()\no:Interface('AVI')\n"
                    "o:Format('xvid')\no:RescaleMode('noscale')\no:StereoMode('ana')\n"
                    "o:Options('paint', nil, 'tc')\no:Cloning()\no:ProxyMode(2, 1)\n"
                    "o:SourceProxy(3)\no:FrameRate(25)\n"
                    "Note(q:OutputCount(0), q:OutputGet('o1') ~= nil, q:OutputGet(-1) ~= nil)\n"));
    // The name 'o1' finds "O1" without regard to case, and index -1 is brought up to the first
    // output.
    EXPECT_EQ(luaapitest::RecordedNotes(), std::vector<std::string>{"3|true|true"});
    // The reference stays good for the rest of the test because the later scripts start with kRc,
    // which adds no queue and no output.
    const auto& outputs = project->RenderControl->queues[0]->outputs;
    EXPECT_EQ(outputs[1]->name, "O1");
    EXPECT_EQ(outputs[2]->name, "out");
    const _Queue3Out& o = *outputs[0];
    EXPECT_EQ(o.interfaceKind, 1);
    EXPECT_EQ(o.format, 1);
    EXPECT_EQ(o.rescaleMode, 2);
    EXPECT_EQ(o.stereoMode, 1);
    EXPECT_TRUE(o.burnTimecode);
    EXPECT_FALSE(o.burnPaint); // the nil cleared it
    EXPECT_TRUE(o.cloning);
    EXPECT_EQ(o.targetProxyLevel, 2);
    EXPECT_TRUE(o.updateMode && o.derivedName);
    EXPECT_EQ(o.sourceProxy, 3);
    EXPECT_FLOAT_EQ(float(o.frameRate), 25.0f);
    struct Mode {
        const char* text;
        int32_t mode;
    };
    // Names are matched without regard to case. An unknown name is not ignored: 'Other' comes
    // right after mode 10 and sets the mode to 0.
    const Mode modes[] = {
        {"HORIZ", 2}, {"flickerx2", 4}, {"Checkerboard", 9}, {"DIFFERENCE", 10}, {"Other", 0}};
    for (const Mode& each : modes) {
        ASSERT_TRUE(Run(std::string(kRc) + "rc:QueueGet(0):OutputGet(0):StereoMode('" + each.text + "')"));
        EXPECT_EQ(outputs[0]->stereoMode, each.mode) << each.text;
    }
    // Every name the project file writes reads back as the mode it was written for.
    for (int32_t mode = 0; mode < 11; ++mode) {
        _Queue3Out& first = *outputs[0];
        first.stereoMode = mode;
        const std::string written = first.StereoModeName();
        // An impossible value is put in between, so a setter that ignored the written name would
        // leave -1 and fail, where a leftover mode would have passed.
        first.stereoMode = -1;
        ASSERT_TRUE(Run(std::string(kRc) + "rc:QueueGet(0):OutputGet(0):StereoMode('" + written + "')"));
        EXPECT_EQ(first.stereoMode, mode) << written;
    }
    ASSERT_TRUE(Run(std::string(kRc) + "local o = rc:QueueGet(0):OutputGet(0)\no:Interface('QuickTime')\n"
                                       "o:Format('avc1')\no:Options('LoopRegion', 'chat')\n"));
    // A format may be given by its short code: 'avc1' under QuickTime selects the codec shown as
    // "H.264".
    EXPECT_EQ(outputs[0]->CodecName(), "H.264");
    // Options replaces the whole set on each call. The timecode switched on earlier is off again
    // because this call did not name it.
    EXPECT_TRUE(outputs[0]->burnLoop && outputs[0]->burnComments && !outputs[0]->burnTimecode);
}

// ---- Proxy groups ----

TEST_F(LuaRenderPlayerTest, ProxyGroupsDepthPathsAndTheGlobalFallback) {
    // Kept so the last line can put it back. The counter is a local object and must not stay
    // installed after the test returns.
    ProjectOperations& installed = ProjectOps();
    CacheRebuildCounter counter;
    SetProjectOperations(&counter);
    const std::string g = std::string(kRc) + "local g = rc:ProxyGroupGet('local')\n";
    // The depth is kept within 1 to 127: 0 becomes 1 and 500 becomes 127. Text that is no number
    // is not ignored but ends up at the lower limit, so 'x' replaces 127 by 1.
    EXPECT_EQ(Notes(g + "g:ProxyPathDepth(0)\nNote(g:ProxyPathDepth())\ng:ProxyPathDepth(500)\n"
                        "Note(g:ProxyPathDepth())\ng:ProxyPathDepth('x')\nNote(g:ProxyPathDepth())\n"),
              "1 / 127 / 1");
    // One rebuild for each of the three calls that set the depth; the reads in between cause none.
    EXPECT_EQ(counter.rebuilt, (std::vector<PlxProject*>{project, project, project}));
    EXPECT_EQ(Notes(g +
                    "Note(g:ProxyPathGet(0), g:ProxyPathCount())\ng:ProxyPathAdd('A:\\\\one')\n"
                    "g:ProxyPathAdd('two')\ng:ProxyPathAdd(3)\n"
                    "Note(g:ProxyPathGet(-4), g:ProxyPathGet(9), g:ProxyPathGet('x'), g:ProxyPathCount())\n"
                    "g:ProxyPathClear()\nNote(g:ProxyPathCount())\n"),
              "nil|0 / A:\\one|two|A:\\one|2 / 0");
    // A name no group has: the global group, and the active group becomes "global" (Get) or
    // keeps the name asked (Activate). A name that is not text finds nothing.
    project->ActiveProxyGroupName.Set("local");
    // Drops what the path edits above recorded, so the count at the end covers only the group
    // lookups.
    counter.rebuilt.clear();
    ASSERT_FALSE(project->ProxyGroups.empty());
    _proxyGroup* first = project->ProxyGroups.front();
    // Marks the first group, which serves as the global one. Reading 9 through a returned table
    // proves which group it stands for, and writing the field directly adds no rebuild to the
    // counter.
    first->pathDepth = 9;
    EXPECT_EQ(Notes(std::string(kRc) + "Note(rc:ProxyGroupGet('nosuch'):ProxyPathDepth())\n"), "9");
    EXPECT_STREQ(project->ActiveProxyGroupName.Text(), "global");
    EXPECT_EQ(Notes(std::string(kRc) + "Note(rc:ProxyGroupActivate('nosuch'):ProxyPathDepth())\n"), "9");
    EXPECT_STREQ(project->ActiveProxyGroupName.Text(), "nosuch");
    EXPECT_EQ(Notes(std::string(kRc) + "Note(rc:ProxyGroupActivate('network'):ProxyPathCount())\n"), "1");
    EXPECT_STREQ(project->ActiveProxyGroupName.Text(), "network");
    EXPECT_EQ(Notes(std::string(kRc) + "Note(rc:ProxyGroupGet(1), (rc:ProxyGroupActivate({})))\n"),
              "nil|nil");
    EXPECT_STREQ(project->ActiveProxyGroupName.Text(), "network");
    // Counted out: Get('nosuch') makes 1, Activate('nosuch') makes 2 (its fallback and its
    // activation), Activate('network') makes 1, in all 4. The calls with 1 and with a table find
    // no group and rebuild nothing.
    EXPECT_EQ(counter.rebuilt.size(), 4u); // the fallback of Get and Activate, and each Activate
    SetProjectOperations(&installed);
}

// ---- Player control ----

TEST_F(LuaRenderPlayerTest, PlayerControlWithAndWithoutAPlayerView) {
    const char pc[] = "local pc = App():Project():PlayerControl()\n";
    ASSERT_TRUE(Run(std::string(pc) + "pc:ZoomFit()\npc:ClipInfoOverlayActivate()\n")); // no view: nothing
    // Lives on the stack, so app->playerView has to be cleared before the test returns. If an
    // ASSERT leaves early, the fixture's destructor clears the pointer.
    View_Player player;
    app->playerView = &player;
    ASSERT_TRUE(Run(std::string(pc) + "pc:ZoomFit()\n"));
    // The zoom modes as stored: 2 for fit, 1 for all, 3 for native.
    EXPECT_EQ(player.zoomMode, 2);
    ASSERT_TRUE(Run(std::string(pc) + "pc:ZoomAll()\n"));
    EXPECT_EQ(player.zoomMode, 1);
    ASSERT_TRUE(Run(std::string(pc) + "pc:ZoomNative()\n"));
    EXPECT_EQ(player.zoomMode, 3);
    ASSERT_TRUE(Run(std::string(pc) + "pc:ClipInfoOverlayActivate()\n"));
    EXPECT_TRUE(player.overlayClipInfo);
    ASSERT_TRUE(Run(std::string(pc) + "pc:ClipInfoOverlayActivate()\n"));
    EXPECT_FALSE(player.overlayClipInfo); // twice: back to the first state
    // With an argument the call sets the state, without one it toggles. The three calls tell these
    // apart: from off, true, false, false ends off, while three toggles would end on.
    ASSERT_TRUE(Run(std::string(pc) + "pc:ClipInfoOverlayActivate(true)\npc:ClipInfoOverlayActivate(false)\n"
                                      "pc:ClipInfoOverlayActivate(false)\n"));
    EXPECT_FALSE(player.overlayClipInfo);
    // Slice mode is the active layout's and needs the main tool window's timeline panel.
    auto* main = new orvel_ToolMain();
    main->IncRef();
    MainToolWindow = main;
    // The same rule as for the overlay: no argument switches slice mode on, true keeps it on, and
    // a second call without an argument switches it off.
    ASSERT_TRUE(Run(std::string(pc) + "pc:SliceActivate()\n"));
    EXPECT_TRUE(player.IsSliceActive());
    ASSERT_TRUE(Run(std::string(pc) + "pc:SliceActivate(true)\n"));
    EXPECT_TRUE(player.IsSliceActive());
    ASSERT_TRUE(Run(std::string(pc) + "pc:SliceActivate()\n"));
    EXPECT_FALSE(player.IsSliceActive());
    main->DecRef();
    app->playerView = nullptr;
}

TEST_F(LuaRenderPlayerTest, StereoModeChoosesTogglesAndRefusesQuadWithoutConfig) {
    View_Player player;
    app->playerView = &player;
    // One display shared by the whole process. The values below give the test a known start, and
    // its last lines set the fields back to zero for the tests after it.
    PlayerDisplay& display = ThePlayerDisplay();
    display.stereoView = 3;
    display.stereoDisplayMode = 0;
    // Mode 5 depends on this flag. With it off, the request near the end only prints the error.
    display.quadStereoEnabled = false;
    const char pc[] = "local pc = App():Project():PlayerControl()\n";
    ASSERT_TRUE(Run(std::string(pc) + "pc:StereoMode(2)\n"));
    EXPECT_EQ(display.stereoMode.load(), 2);
    // The mode is stored in the project as well as in the shared display, so both have to change
    // together.
    EXPECT_EQ(project->PlayerStereoMode, 2);
    ASSERT_TRUE(Run(std::string(pc) + "pc:StereoMode()\n")); // toggles off
    EXPECT_EQ(display.stereoMode.load(), 0);
    ASSERT_TRUE(Run(std::string(pc) + "pc:StereoMode('x')\n")); // no number: toggles back to the last
    EXPECT_EQ(display.stereoMode.load(), 2);
    ASSERT_TRUE(Run(std::string(pc) + "pc:StereoMode(0)\n"));
    EXPECT_EQ(display.stereoMode.load(), 0);
    ASSERT_TRUE(Run(std::string(pc) + "pc:StereoMode(5)\n"));
    EXPECT_NE(console.find("ERROR: Quad buffered stereo not enabled in config"), std::string::npos)
        << console;
    display.stereoView = 0;
    display.stereoDisplayMode = 0;
    display.stereoMode = 0;
    app->playerView = nullptr;
}

// ---- Layouts and viewers ----

TEST_F(LuaRenderPlayerTest, LayoutControlGetsCreatesActivatesAndDeletes) {
    const char plc[] = "local plc = App():Project():PlayerLayoutControl()\n";
    PlayerLayout_Tool* tool = project->Layouts;
    ASSERT_NE(tool, nullptr);
    // An index past the end gives the first layout here, not the last as with queues, and a
    // negative one gives nil. So with two layouts 99 is "default", 1 is "two_up" and -1 is
    // nothing.
    EXPECT_EQ(Notes(std::string(plc) +
                    "local l = plc:LayoutCreate('two up')\nNote(l:Name(), plc:LayoutCount())\n"
                    "Note(plc:LayoutGet(99):Name(), plc:LayoutGet(1):Name(), (plc:LayoutGet(-1)))\n"
                    "Note(plc:LayoutGet('TWO_UP'):Name(), (plc:LayoutGet('none')))\n"),
              "two_up|2 / default|two_up|nil / two_up|nil");
    EXPECT_EQ(Notes(std::string(plc) + "Note((plc:LayoutGet({})))\n"), "nil");
    // The parameter is number 2 because in a colon call the table itself is the first.
    EXPECT_EQ(console, "Par 2 not index or string\n");
    // The control itself carries kind 18 too: as a layout it resolves to nothing.
    PlayerLayout_Layout* active = tool->ActiveLayout();
    ASSERT_TRUE(Run(std::string(plc) + "plc:LayoutActivate(plc)\nplc:LayoutDelete(plc)\n"));
    EXPECT_EQ(tool->ActiveLayout(), active);
    EXPECT_EQ(tool->LayoutCount(), 2);
    EXPECT_EQ(console, "");
    ASSERT_TRUE(
        Run(std::string(plc) + "plc:LayoutActivate(App():Project())\nplc:LayoutActivate('two_up')\n"));
    // Activation takes a layout table only. The project and the bare name 'two_up' are both turned
    // down, with one message between them, and the active layout stays as it was.
    EXPECT_EQ(console, "Par 2 not Layout\n");
    EXPECT_EQ(tool->ActiveLayout(), active);
    ASSERT_TRUE(Run(std::string(plc) + "plc:LayoutActivate(plc:LayoutGet('two_up'))\n"));
    EXPECT_EQ(tool->ActiveLayout()->name, "two_up");
    ASSERT_TRUE(Run(std::string(plc) + "local l = plc:LayoutGet('two_up')\nplc:LayoutDelete(l)\n"
                                       "Note(l:Name(), plc:LayoutCount())\n"));
    EXPECT_EQ(luaapitest::RecordedNotes(), std::vector<std::string>{"nil|1"}); // the stale table does nothing
    // The layout deleted above was the active one; being active does not protect it.
    EXPECT_EQ(tool->LayoutCount(), 1);
    // Renaming to its own name appends a number.
    EXPECT_EQ(Notes(std::string(plc) +
                    "local l = plc:LayoutGet(0)\nl:Name('default')\nl:Name(5)\nNote(l:Name())\n"),
              "default1");
}

TEST_F(LuaRenderPlayerTest, ViewersArePlacedPointedAndNeverAllDeleted) {
    const std::string layout = "local l = App():Project():PlayerLayoutControl():LayoutCreate('L')\n";
    PlayerLayout_Layout* made = nullptr;
    // A single viewer is not deleted, but the project still needs saving.
    project->NeedsSaving = false;
    ASSERT_TRUE(Run(layout + "local v = l:ViewerCreate('a')\nl:ViewerDelete(v)\n"
                             "Note(l:ViewerCount(), l:ViewerGet('a'), l:ViewerGet(5) ~= nil)\n"));
    EXPECT_EQ(luaapitest::RecordedNotes(), std::vector<std::string>{"1|nil|true"});
    // Looked up once and used for the rest of the test: the later scripts fetch the layout with
    // LayoutGet and never delete it.
    made = project->Layouts->LayoutGet("L");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ViewerCount(), 1);
    EXPECT_TRUE(project->NeedsSaving);
    const std::string get = "local l = App():Project():PlayerLayoutControl():LayoutGet('L')\n";
    // The layout holds one viewer at this point. Adding 'b' and 'c' makes three, 'B' removes "b"
    // without regard to case, and App() is no viewer and removes nothing, which leaves two.
    // Deleting index 0 then leaves only "c".
    EXPECT_EQ(Notes(get +
                    "l:ViewerCreate('b')\nl:ViewerCreate('c')\nl:ViewerDelete('B')\nl:ViewerDelete(App())\n"
                    "Note(l:ViewerCount(), l:ViewerGet(1):Position()[1])\nl:ViewerDelete(l:ViewerGet(0))\n"
                    "Note(l:ViewerCount())\n"),
              "2|0 / 1");
    ASSERT_EQ(made->ViewerCount(), 1);
    EXPECT_EQ(made->viewers[0]->name, "c");
    // Position: a column alone keeps the row.
    EXPECT_EQ(Notes(get +
                    "local v = l:ViewerGet(0)\nv:Position(3, 4)\nv:Position(7)\nlocal p = v:Position()\n"
                    "Note(p.x, p.y, p[1], p[2])\nv:FrameOffset(-3.7)\nNote(v:FrameOffset())\n"
                    "v:FrameOffset('x')\nNote(v:FrameOffset())\n"),
              "7|4|7|4 / -3 / 0");
    // ViewDimensions needs four numbers.
    made->viewport.contentRect.width = 200;
    made->viewport.contentRect.height = 100;
    // The rectangle covers the whole content of 200 by 100, so the view is centred at 100, 50, the
    // values checked below.
    ASSERT_TRUE(Run(get + "l:ViewDimensions(0, 0, 200, 100)\n"));
    // A copy and not a reference; otherwise the comparison after the next script would compare the
    // viewport with itself.
    const Viewport before = made->viewport;
    // A fourth value that is nil and one that is missing must both leave the viewport untouched,
    // not be read as 0.
    ASSERT_TRUE(Run(get + "l:ViewDimensions(1, 2, 3, nil)\nl:ViewDimensions(1, 2, 3)\n"));
    EXPECT_EQ(made->viewport.scale[0], before.scale[0]);
    EXPECT_EQ(made->viewport.center[0], before.center[0]);
    EXPECT_EQ(made->viewport.center[1], before.center[1]);
    EXPECT_FLOAT_EQ(made->viewport.center[0], 100.0f);
    EXPECT_FLOAT_EQ(made->viewport.center[1], 50.0f);
    // The source by item name and by item table; an unknown name says so. A viewer shows an item
    // that has a track or a loader: here a sub with one track.
    Thumb_Item* item = project->SubCreate("Plate");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(project->TrackCreate(item, "Main"), nullptr);
    // A viewer without a source answers nil. The unknown name is reported on the console and the
    // script goes on.
    EXPECT_EQ(
        Notes(get +
              "local v = l:ViewerGet(0)\nNote((v:SourceReferenceName()))\nv:SourceReferenceName('none')\n"),
        "nil");
    EXPECT_EQ(console, "Item not found for 'none'\n");
    // The item is found as 'plate' although it is called "Plate". Passing the layout l afterwards
    // is no item and keeps the source, so the name still reads "Plate".
    ASSERT_TRUE(Run(get + "local v = l:ViewerGet(0)\nv:SourceItem(App():Project():ItemGet('plate'))\n"
                          "v:SourceItem(l)\nNote(v:SourceReferenceName(), (l:SelectedViewers()))\n"));
    EXPECT_EQ(luaapitest::RecordedNotes(), std::vector<std::string>{"Plate|nil"}) << console;
}

} // namespace

// ---- Saved outputs and proxy groups ----

namespace {

// What a loaded output must hold whatever its file said.
void ExpectOutputInRange(const _Queue3Out& o, const std::string& trace) {
    EXPECT_TRUE(o.interfaceKind >= 0 && o.interfaceKind <= 3) << trace;
    EXPECT_TRUE(o.format >= 0 && o.format <= 5) << trace;
    // The small margin allows for rounding in the stored fraction. A value that is not a number
    // fails both comparisons and so is caught here too.
    EXPECT_TRUE(o.quality >= 0.1 - 1e-6 && o.quality <= 1.0 + 1e-6) << trace;
    EXPECT_TRUE(o.keyFrames >= 1 && o.keyFrames <= 1000) << trace;
    // Only the width may be negative, down to -100, because only it has a percent form.
    EXPECT_TRUE(o.width >= -100 && o.width <= 8192) << trace;
    EXPECT_TRUE(o.height >= 0 && o.height <= 8192) << trace;
    EXPECT_TRUE(o.bits == 8 || o.bits == 10) << trace;
    EXPECT_TRUE(o.rescaleMode >= 0 && o.rescaleMode <= 2) << trace;
    EXPECT_TRUE(o.stereoMode >= 0 && o.stereoMode <= 10) << trace;
    // The aspect and frame rate are checked for being finite only; no upper or lower bound is
    // claimed for them.
    EXPECT_TRUE(std::isfinite(o.frameRate) && std::isfinite(o.aspect)) << trace;
    for (const std::string& codec : o.codecNames)
        EXPECT_LE(codec.size(), 255u) << trace;
}

} // namespace

// Fills two unlike outputs and a proxy group, writes the project to text, opens that text as a
// second project and compares the two in memory. A new saved setting needs a value here and a
// comparison below, or its loss would go unnoticed.
TEST_F(LuaRenderPlayerTest, QueuesOutputsAndGroupsReadBackEqualAfterSaveAndLoad) {
    app->renderLibs.push_back(engine);
    QueueControls* controls = project->RenderControl;
    _Queue3* movies = controls->QueueCreate("movies");
    movies->SetQuality(3);
    _Queue3Out* movie = movies->OutputCreate("movie");
    movie->SetInterface("Quicktime");
    movie->SetFormat("Apple ProRes 4444");
    // Goes through the script member and not the field, so the percent conversion and limits apply
    // as they do for Lua.
    WriteScriptMember(movie, "Quality", ScriptVal(75));
    WriteScriptMember(movie, "KeyFrames", ScriptVal(12));
    WriteScriptMember(movie, "Width", ScriptVal(-50));
    WriteScriptMember(movie, "Aspect", ScriptVal(2.0));
    movie->SetRescaleMode("NOSCALE");
    movie->SetStereoMode("Checkboard");
    movie->SetFrameRate(29.97);
    movie->SetProcessAudio(false);
    movie->SetOption("paint");
    movie->SetOption("loop");
    movie->SetFilename("Out:dailies\\movie.mov");
    _Queue3* frames = controls->QueueCreate("frames");
    _Queue3Out* dpx = frames->OutputCreate("dpx");
    dpx->SetInterface("Sequence");
    dpx->SetFormat("dpx");
    WriteScriptMember(dpx, "Quality", ScriptVal(40));
    WriteScriptMember(dpx, "KeyFrames", ScriptVal(1000));
    WriteScriptMember(dpx, "Width", ScriptVal(2048));
    WriteScriptMember(dpx, "Height", ScriptVal(858));
    dpx->SetRescaleMode("FIT");
    dpx->SetStereoMode("VertScaled");
    dpx->SetFrameRate(48);
    dpx->SetOption("chat");
    dpx->SetOption("tc");
    _proxyGroup* local = project->FindProxyGroup("local");
    CallScriptMember(local, "ProxyPathAdd", {ScriptVal("P:\\one\\")});
    CallScriptMember(local, "ProxyPathAdd", {ScriptVal("P:\\two\\")});

    std::string document;
    // The time is a constant, so the written document does not depend on when the test runs.
    ASSERT_TRUE(project->WriteDocument(document, DateTime{2026, 12, 0, 15, 10, 0, 0, 0}));
    PlxProject* opened = LoadFile("roundtrip.plxprj", document);
    ASSERT_NE(opened, nullptr) << console;

    QueueControls* back = opened->RenderControl;
    // One queue is fetched by name and the other by index; finding "frames" at 1 also shows that
    // the order of the queues was kept.
    ScriptVal readMovies = CallScriptMember(back, "QueueGet", {ScriptVal("movies")});
    ScriptVal readFrames = CallScriptMember(back, "QueueGet", {ScriptVal(1)});
    // Called from C++ the count is given without an argument, which the Lua table does not do.
    ASSERT_EQ(ScriptNumber(CallScriptMember(back, "QueueCount")), 2.0) << console;
    // Turns a queue value into the live output behind it. The cast gives null when the result is
    // not an output, and the ASSERT below stops the test before it is used.
    auto output = [](const ScriptVal& queue, const char* name) {
        return dynamic_cast<_Queue3Out*>(
            CallScriptMember(queue.ToLocalObject(nullptr), "OutputGet", {ScriptVal(name)})
                .ToLocalObject(nullptr));
    };
    _Queue3Out* movieBack = output(readMovies, "movie");
    _Queue3Out* dpxBack = output(readFrames, "DPX");
    ASSERT_TRUE(movieBack && dpxBack) << console;
    for (auto [saved, read] : {std::pair{movie, movieBack}, std::pair{dpx, dpxBack}}) {
        SCOPED_TRACE(saved->name);
        // Compared through the script getters against the saved output and not against the
        // literals above, so limits applied when the values were set do not disturb the
        // comparison.
        for (const char* member :
             {"Filename", "Quality", "KeyFrames", "Width", "Height", "Bits", "Aspect", "ProcessAudio"})
            EXPECT_EQ(CallScriptMember(read, member), CallScriptMember(saved, member)) << member;
        EXPECT_STREQ(read->InterfaceName(), saved->InterfaceName());
        EXPECT_STREQ(read->FormatName(), saved->FormatName());
        EXPECT_STREQ(read->RescaleModeName(), saved->RescaleModeName());
        EXPECT_STREQ(read->StereoModeName(), saved->StereoModeName());
        // Compared as floats, since 29.97 has no exact binary form and passes through text on its
        // way.
        EXPECT_FLOAT_EQ(float(read->frameRate), float(saved->frameRate));
        EXPECT_EQ(read->burnPaint, saved->burnPaint);
        EXPECT_EQ(read->burnComments, saved->burnComments);
        EXPECT_EQ(read->burnTimecode, saved->burnTimecode);
        EXPECT_EQ(read->burnLoop, saved->burnLoop);
        EXPECT_EQ(read->userNamed, saved->userNamed);
    }
    _proxyGroup* localBack = opened->FindProxyGroup("local");
    ASSERT_EQ(ScriptNumber(CallScriptMember(localBack, "ProxyPathCount")), 2.0);
    // The second path comes back second and with its trailing backslash, so neither the order nor
    // the ending is changed by the file.
    EXPECT_EQ(CallScriptMember(localBack, "ProxyPathGet", {ScriptVal(1)}), ScriptVal("P:\\two\\"));
    EXPECT_EQ(CallScriptMember(localBack, "ProxyPathDepth"), CallScriptMember(local, "ProxyPathDepth"));
}

// Saved outputs whose values were damaged load through the loader's script into the setters:
// nothing faults and every value stays inside its range.
TEST_F(LuaRenderPlayerTest, MutatedOutputElementsLoadInsideTheirRanges) {
    app->renderLibs.push_back(engine);
    // A new output attribute belongs in this list, otherwise the damaged values never reach its
    // setter.
    const char* const attributes[] = {"Interface", "Format",       "Quality", "KeyFrames",   "Width",
                                      "Height",    "Bits",         "Aspect",  "RescaleMode", "StereoMode",
                                      "FrameRate", "ProcessAudio", "Name"};
    // The order counts: the Lua rounds below take their bare numbers from the first six entries.
    // Among the values are one below the smallest 32-bit integer, 4294967296, which would wrap to
    // 0 in 32 bits, and a text of 254 letters plus a two-byte character: 256 bytes, where a cut at
    // 255 would split that character.
    const std::string hostile[] = {"nan",
                                   "inf",
                                   "-inf",
                                   "1e300",
                                   "-1e300",
                                   "-2147483649",
                                   "4294967296",
                                   "55.7",
                                   "-50%",
                                   "1e300%",
                                   std::string(300, 'x'),
                                   std::string(254, 'a') + "\xC3\xA9",
                                   "\xFF\xFE\x80",
                                   "",
                                   "avc1",
                                   "Checkboard",
                                   "0"};
    // A fixed seed makes every run build the same documents, so a failing round can be repeated.
    // Adding a draw or a list entry changes all the rounds after it.
    std::mt19937 random(20261215);
    int checked = 0;
    std::string refused;
    for (int round = 0; round < 40; ++round) {
        std::string output = "<Output";
        for (const char* attribute : attributes) {
            // Leaves out about one attribute in three, so damaged values are also met beside
            // missing ones.
            if (random() % 3 == 0) continue;
            std::string value = hostile[random() % std::size(hostile)];
            std::string escaped;
            // Only the quote and the ampersand are escaped, which is enough for the values above.
            // A new value with a "<" would need it escaped too, or the XML itself would be broken.
            for (char c : value)
                escaped += c == '"'   ? std::string("&quot;")
                           : c == '&' ? std::string("&amp;")
                                      : std::string(1, c);
            output += std::string(" ") + attribute + "=\"" + escaped + "\"";
        }
        output += "/>";
        const std::string document =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PlxProj Version=\"3.01\" Name=\"m\">"
            "<Render><Queues><Queue Name=\"q\"><Outputs>" +
            output + "</Outputs></Queue></Queues></Render></PlxProj>\n";
        PlxProject* opened = LoadFile("mutated" + std::to_string(round) + ".plxprj", document);
        // Refusing a damaged document is an accepted result; the start of its message is kept to
        // explain a low count below.
        if (!opened) {
            refused += console.substr(0, 120) + "\n";
            continue; // a document the reader refuses loses nothing
        }
        for (const _Queue3* queue : opened->RenderControl->queues)
            for (const _Queue3Out* each : queue->outputs) {
                ExpectOutputInRange(*each, output);
                ++checked;
            }
    }
    // Bytes that are not UTF-8 make the XML damaged: those documents are refused whole.
    EXPECT_GE(checked, 15) << refused;
    // The older project files are Lua text, which carries any bytes to the setters.
    for (int round = 0; round < 10; ++round) {
        std::string text = "local q = App():Project():RenderControl():QueueCreate('q')\nlocal o = "
                           "q:OutputCreate('\\255\\254')\n";
        const char* const setters[] = {"Interface", "Format", "StereoMode", "RescaleMode", "Filename"};
        for (const char* setter : setters) {
            std::string bytes;
            // Lengths run from 0 to 399, so both empty texts and texts beyond the 255-byte limit
            // occur.
            const size_t length = random() % 400;
            // The bytes are written as Lua decimal escapes such as \7 or \200. The file stays
            // plain ASCII, and a random quote or newline cannot end the string early.
            for (size_t n = 0; n < length; ++n)
                bytes += "\\" + std::to_string(random() % 256);
            text += std::string("o:") + setter + "('" + bytes + "')\n";
        }
        for (const char* number : {"Quality", "KeyFrames", "Width", "Height", "FrameRate", "Aspect"})
            text += std::string("o:") + number + "(" + hostile[random() % 6] + ")\n";
        PlxProject* opened = LoadFile("mutated_lua" + std::to_string(round) + ".plxprj", text);
        // Stricter than the XML rounds: these files must open, since the values are to be
        // corrected by the setters and not refused by the reader.
        ASSERT_NE(opened, nullptr) << console;
        ASSERT_EQ(opened->RenderControl->queues.size(), 1u) << console;
        for (const _Queue3Out* each : opened->RenderControl->queues[0]->outputs)
            ExpectOutputInRange(*each, text.substr(0, 200));
    }
}
