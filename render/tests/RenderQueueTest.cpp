// The render control, its queues and their outputs through their script classes
// ("QueueControls", "Queue", "QueueOutput", "ProxyGroup"), called as the script layer calls a
// member of a local object, with a recording fake of the application behind them.
#include "media/movies/MovieFlags.h"
#include "render/ProxyGroups.h"
#include "render/QueueControls.h"
#include "render/RenderQueueHost.h"
#include "render/tests/ScriptMemberCall.h"
#include "settings/base/ProxyFormats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

// Two stand-in projects, told apart by address only.
PlxProject* const kShow = reinterpret_cast<PlxProject*>(0x1000);
// Has no data folder in the fake below, which gives one to kShow alone. Neither address may be
// dereferenced.
PlxProject* const kBare = reinterpret_cast<PlxProject*>(0x2000);

// Records what the render code asks of the application and answers from tables a test fills.
// Projects and names are looked up with operator[], so an unregistered pointer yields a null
// project or an empty name instead of a failure.
struct FakeRenderHost : RenderQueueHost {
    void QueueScriptFile(const char* path, bool undo) override {
        queued.push_back(path);
        // Sticky: one script queued with undo keeps the flag true, so a single check at the end
        // covers every call.
        queuedWithUndo = queuedWithUndo || undo;
    }
    const ProxyFormat* FindCodec(int32_t id) override { return FindProxyFormat(formats, id); }
    _proxyGroup* FindProxyGroup(PlxProject* project, const char* name) override {
        // The name is recorded before the project is compared, so an empty list proves that the
        // host was not asked at all.
        found.push_back(name);
        return project == kShow ? group : nullptr;
    }
    void SetActiveProxyGroup(PlxProject*, const char* name) override { activated.push_back(name); }
    // Items and nodes share one table, and NodeItem returns the node itself. A test can therefore
    // register one address and use it as both the source node and its item.
    PlxProject* FindProjectOfItem(void* item) override { return itemProjects[item]; }
    PlxProject* FindProjectOfNode(void* node) override { return itemProjects[node]; }
    void* NodeItem(void* node) override { return node; }
    std::string NodeName(void* node) override { return names[node]; }
    std::string ItemFrameFileName(void* item) override { return names[item]; }
    std::string DataFolder(PlxProject* project) override {
        return project == kShow ? "D:\\Shows\\ep1.data\\" : "";
    }

    std::vector<ProxyFormat> formats;
    std::vector<std::string> queued, found, activated;
    bool queuedWithUndo = false;
    _proxyGroup* group = nullptr;
    std::map<void*, PlxProject*> itemProjects;
    std::map<void*, std::string> names;
};

// With no values this is also how the tests read an attribute: Member(queue, "Quality") reads what
// Write(queue, "Quality", ...) stored.
ScriptVal Member(ScriptObject* object, const char* name, std::vector<ScriptVal> values = {}) {
    return CallScriptMember(object, name, std::move(values));
}
void Write(ScriptObject* object, const char* name, const ScriptVal& value) {
    WriteScriptMember(object, name, value);
}
double Number(const ScriptVal& value) {
    return ScriptNumber(value);
}

// Gives each test a fresh control without a project, behind the fake host. The decode level and
// the watcher flag are process-wide, so they get known values first; level 2 differs from the
// teardown's 0, which lets a test tell a restored level from a reset one.
class RenderQueueTest : public ::testing::Test {
protected:
    RenderQueueTest() {
        SetRenderQueueHost(&host);
        MovieQualityLevel.Set(2);
        WatcherPaused.Set(false);
        controls = new QueueControls(nullptr);
        controls->IncRef();
    }
    ~RenderQueueTest() override {
        // The control is released while the fake is still installed, because its teardown may call
        // the host. The host pointer is cleared next, before the host member itself is destroyed.
        controls->DecRef();
        SetRenderQueueHost(nullptr);
        MovieQualityLevel.Set(0);
        WatcherPaused.Set(false);
    }
    // Null when the value holds no object or one of another class, so a test that expects nothing
    // can check the pointer.
    _Queue3* Queue(const ScriptVal& value) { return dynamic_cast<_Queue3*>(value.ToLocalObject(nullptr)); }
    _Queue3Out* Output(const ScriptVal& value) {
        return dynamic_cast<_Queue3Out*>(value.ToLocalObject(nullptr));
    }

    FakeRenderHost host;
    QueueControls* controls = nullptr;
};

// ---- Render control ----

TEST_F(RenderQueueTest, QueuesAreNamedFoundAndDeletedByIndexOrName) {
    EXPECT_TRUE(Member(controls, "QueueGet", {ScriptVal(0)}).IsNil()); // empty control
    EXPECT_EQ(Queue(Member(controls, "QueueCreate", {ScriptVal("")}))->name, "queue");
    EXPECT_EQ(Queue(Member(controls, "QueueCreate", {ScriptVal("queue")}))->name, "queue1");
    EXPECT_EQ(Queue(Member(controls, "QueueCreate", {ScriptVal("queue")}))->name, "queue2");
    EXPECT_EQ(Queue(Member(controls, "QueueCreate", {ScriptVal("my q")}))->name, "my_q");
    // The number is ignored and the default base name is used; queue, queue1 and queue2 are taken,
    // so the next free suffix is 3.
    EXPECT_EQ(Queue(Member(controls, "QueueCreate", {ScriptVal(7)}))->name, "queue3"); // not a name
    EXPECT_EQ(Number(Member(controls, "QueueCount")), 5.0);
    struct Case {
        ScriptVal which;
        const char* expected; // null: nothing
    };
    // A lookup clamps a numeric index into the list: -3 gives the first of the five queues, 99 the
    // last, and 1.9 is cut to 1. Names match without regard to case. A boolean counts as neither
    // index nor name.
    const Case cases[] = {{ScriptVal(-3), "queue"},     {ScriptVal(99), "queue3"},
                          {ScriptVal(1.9), "queue1"},   {ScriptVal("MY_Q"), "my_q"},
                          {ScriptVal("none"), nullptr}, {ScriptVal(true), nullptr}};
    for (const Case& c : cases) {
        _Queue3* queue = Queue(Member(controls, "QueueGet", {c.which}));
        EXPECT_EQ(queue ? queue->name : "(none)", c.expected ? c.expected : "(none)");
    }
    Member(controls, "QueueDelete", {ScriptVal(99)}); // exact index: nothing
    Member(controls, "QueueDelete", {ScriptVal("QUEUE1")});
    // Index 0 is still "queue", since only "queue1" has gone so far. What remains is queue2, my_q
    // and queue3, in their order of creation.
    Member(controls, "QueueDelete", {ScriptVal(0)});
    ASSERT_EQ(controls->queues.size(), 3u);
    EXPECT_EQ(controls->queues[0]->name, "queue2");
    // A number is no script name and leaves the default in place, the same name that the rendering
    // test sees queued without setting one.
    Member(controls, "PostControl", {ScriptVal(5)});
    EXPECT_EQ(controls->postScript, "RenderPost.lua");
    Member(controls, "PostControl", {ScriptVal("After.lua")});
    EXPECT_EQ(controls->postScript, "After.lua");
    // The application's control has no proxy groups.
    EXPECT_TRUE(Member(controls, "ProxyGroupGet", {ScriptVal("local")}).IsNil());
    // Without a project the control answers nil by itself and does not ask the host.
    EXPECT_TRUE(host.found.empty());
}

// Follows two overlapping renders. The first Render remembers the player's level and pauses the
// watcher, later ones only change the level, and the end of the last queue restores both and
// queues the post script.
TEST_F(RenderQueueTest, RenderingHoldsTheDecodeLevelAndTheWatcherUntilTheLastQueueEnds) {
    _Queue3* first = controls->QueueCreate("a");
    _Queue3* second = controls->QueueCreate("b");
    first->OutputCreate(nullptr);
    second->OutputCreate(nullptr);
    first->SetQuality(4);
    // Written to the field directly, past SetQuality. The stored value stays -7 while the level
    // set by Render is 0.
    second->quality = -7; // stored negative: placed clamped into the readers' table
    Member(controls, "Render", {ScriptVal(first)});
    EXPECT_EQ(MovieQualityLevel.Get(), 4);
    EXPECT_TRUE(WatcherPaused.Get());
    Member(controls, "Render", {ScriptVal(second)});
    EXPECT_EQ(MovieQualityLevel.Get(), 0);
    // Still 2 and not the first queue's 4: the second Render must not remember again, or the
    // player would be left at a render's level after the last queue.
    EXPECT_EQ(controls->rememberedQuality, 2);                // from before the first
    EXPECT_TRUE(RenderQueueStep(controls, nullptr, nullptr)); // the first ends, the second goes on
    EXPECT_TRUE(host.queued.empty());
    EXPECT_TRUE(WatcherPaused.Get());
    EXPECT_FALSE(RenderQueueStep(controls, nullptr, nullptr));
    EXPECT_FALSE(controls->IsRendering());
    EXPECT_EQ(MovieQualityLevel.Get(), 2);
    EXPECT_FALSE(WatcherPaused.Get());
    EXPECT_EQ(host.queued, std::vector<std::string>{"RenderPost.lua"}); // once, without undo
    EXPECT_FALSE(host.queuedWithUndo);
    // A step with nothing left to render returns false and does not queue the post script a second
    // time.
    EXPECT_FALSE(RenderQueueStep(controls, nullptr, nullptr));
    EXPECT_EQ(host.queued.size(), 1u);
    EXPECT_EQ(controls->queues.size(), 2u); // their outputs are not temporary
}

// Outputs with a derived name are temporary. The cancel removes them and then drops the queues
// left without outputs: "proxies" loses its only output, "empty" never had one, and "mixed"
// survives with "keep".
TEST_F(RenderQueueTest, ACancelStopsEverythingPrunesProxyWorkAndQueuesNoScript) {
    _Queue3* proxies = controls->QueueCreate("proxies");
    proxies->OutputCreate(nullptr)->derivedName = true;
    _Queue3* mixed = controls->QueueCreate("mixed");
    mixed->OutputCreate("keep");
    mixed->OutputCreate("temp")->derivedName = true;
    _Queue3* empty = controls->QueueCreate("empty");
    controls->Render(proxies);
    controls->Render(mixed);
    controls->Render(empty);
    EXPECT_TRUE(controls->IsRendering());
    // CancelRenders reports on standard output, so the text is captured both to compare it and to
    // keep it out of the test log.
    testing::internal::CaptureStdout();
    controls->CancelRenders();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cancelling renders\nDone\n");
    ASSERT_EQ(controls->queues.size(), 1u);
    EXPECT_EQ(controls->queues[0]->name, "mixed");
    ASSERT_EQ(mixed->outputs.size(), 1u);
    EXPECT_EQ(mixed->outputs[0]->name, "keep");
    EXPECT_FALSE(controls->IsRendering());
    EXPECT_EQ(MovieQualityLevel.Get(), 2);
    EXPECT_FALSE(WatcherPaused.Get());
    EXPECT_TRUE(host.queued.empty());
    // A cancel of a control that never rendered leaves the player's level alone.
    MovieQualityLevel.Set(3);
    testing::internal::CaptureStdout();
    controls->CancelRenders();
    testing::internal::GetCapturedStdout();
    // The level was set to 3 because it differs from the 2 remembered earlier; a cancel that
    // restored without an active render would show up as 2.
    EXPECT_EQ(MovieQualityLevel.Get(), 3);
}

TEST_F(RenderQueueTest, AForeignQueueChangesNeitherControl) {
    auto* other = new QueueControls(nullptr);
    other->IncRef();
    _Queue3* foreign = other->QueueCreate("theirs");
    // Quality 5 differs from the fixture's level 2, so a render started by mistake would show in
    // the decode level as well as in the active flags.
    foreign->SetQuality(5);
    Member(controls, "Render", {ScriptVal(foreign)});
    Member(controls, "Render", {ScriptVal(other)}); // not a queue at all
    EXPECT_FALSE(foreign->active);
    EXPECT_FALSE(controls->IsRendering());
    EXPECT_FALSE(other->IsRendering());
    EXPECT_EQ(MovieQualityLevel.Get(), 2);
    EXPECT_FALSE(WatcherPaused.Get());
    other->DecRef();
}

// The ranged queue gives 40 - 10 = 30 frames from its first output. The whole queue's output has
// no range set, so the queue's own 100 - 0 = 100 counts. A queue without outputs adds nothing,
// which makes 130.
TEST_F(RenderQueueTest, ProgressCountsTheFirstOutputOfEveryQueue) {
    _Queue3* ranged = controls->QueueCreate("ranged");
    _Queue3Out* output = ranged->OutputCreate(nullptr);
    output->frameStart = 10;
    output->frameEnd = 40;
    output->frameEndSet = true;
    ranged->OutputCreate(nullptr)->frameEndSet = false; // a second output does not count
    _Queue3* whole = controls->QueueCreate("whole");
    whole->startFrame = 0;
    whole->endFrame = 100;
    whole->OutputCreate(nullptr);
    controls->QueueCreate("none");
    // Started at -1 so that the checks also prove both results are written. Nothing has been
    // rendered yet, so the remaining count equals the total.
    int32_t total = -1, remaining = -1;
    controls->GetProgress(&total, &remaining);
    EXPECT_EQ(total, 130);
    EXPECT_EQ(remaining, 130);
}

// ---- Queue ----

TEST_F(RenderQueueTest, QueueOutputsQualityAndSources) {
    _Queue3* queue = Queue(Member(controls, "QueueCreate"));
    EXPECT_TRUE(Member(queue, "OutputGet", {ScriptVal(0)}).IsNil());
    // The space becomes an underscore before the name is checked for duplicates, so the same
    // request again gives my_out1. A missing and an empty name both fall back to "out".
    EXPECT_EQ(Output(Member(queue, "OutputCreate", {ScriptVal("my out")}))->name, "my_out");
    EXPECT_EQ(Output(Member(queue, "OutputCreate", {ScriptVal("my out")}))->name, "my_out1");
    EXPECT_EQ(Output(Member(queue, "OutputCreate"))->name, "out");
    EXPECT_EQ(Output(Member(queue, "OutputCreate", {ScriptVal("")}))->name, "out1");
    EXPECT_EQ(Number(Member(queue, "OutputCount")), 4.0);
    // Indexes clamp as they do for queues: -1 is the first output and 50 the last of the four,
    // out1.
    EXPECT_EQ(Output(Member(queue, "OutputGet", {ScriptVal(-1)}))->name, "my_out");
    EXPECT_EQ(Output(Member(queue, "OutputGet", {ScriptVal(50)}))->name, "out1");
    EXPECT_EQ(Output(Member(queue, "OutputGet", {ScriptVal("MY_OUT1")}))->name, "my_out1");
    // False must not be taken as index 0, which would return my_out.
    EXPECT_TRUE(Member(queue, "OutputGet", {ScriptVal(false)}).IsNil());

    // Only the upper side is limited, to 5; negatives are kept as written, and the clamp for the
    // readers comes later, when a render starts. Fractions are cut and NaN becomes 0. 1e300 reads
    // back as the lowest int32 and not as 5, so the conversion comes before the limit.
    const struct {
        double written;
        double read;
    } qualities[] = {
        {9, 5}, {-3, -3}, {2.9, 2}, {std::nan(""), 0}, {1e300, double(std::numeric_limits<int32_t>::min())}};
    for (const auto& q : qualities) {
        Write(queue, "Quality", ScriptVal(q.written));
        EXPECT_EQ(Number(Member(queue, "Quality")), q.read) << q.written;
    }
    // The last number written was 1e300, so its stored result is what must still be there.
    Write(queue, "Quality", ScriptVal("4")); // not a number: unchanged
    EXPECT_EQ(queue->quality, std::numeric_limits<int32_t>::min());

    Member(queue, "SourceSet", {ScriptVal(3)});
    Member(queue, "SourceSet", {ScriptVal("Reel")});
    Member(queue, "SourceSet", {ScriptVal(controls)}); // an object that is no source
    EXPECT_EQ(queue->sourceItem, nullptr);
    EXPECT_EQ(queue->sourceNode, nullptr);
}

TEST_F(RenderQueueTest, OutputFoldersFollowTheDataFolderAndTheSource) {
    // Only the addresses of these variables matter: they stand for nodes in the fake's tables.
    int track = 0, bareTrack = 0;
    host.itemProjects[&track] = kShow;
    host.itemProjects[&bareTrack] = kBare;
    host.names[&track] = "Track1";
    host.names[&bareTrack] = "Track2";
    _Queue3* queue = controls->QueueCreate(nullptr);
    EXPECT_EQ(queue->OutputFolder(), "out\\"); // no source
    queue->SetSourceNode(&track);
    EXPECT_EQ(queue->OutputFolder(), "D:\\Shows\\ep1.data\\render\\Track1\\");
    // The field is set directly, so the folder has to follow the node as it is now, not something
    // worked out in SetSourceNode. The empty data folder simply drops out of the path.
    queue->sourceNode = &bareTrack; // a project without a data folder: relative to the current one
    EXPECT_EQ(queue->OutputFolder(), "render\\Track2\\");
}

// ---- Output ----

TEST_F(RenderQueueTest, DefaultFileNames) {
    int track = 0;
    host.itemProjects[&track] = kShow;
    host.names[&track] = "Track1";
    _Queue3* queue = controls->QueueCreate(nullptr);
    _Queue3Out* output = queue->OutputCreate(nullptr);
    auto name = [&] { return std::string(Member(output, "Filename").ToString("")); };
    // The placeholder "noname" stands in for the source's name, and the '#' marks where a
    // sequence's frame number goes.
    EXPECT_EQ(name(), "out\\rendered_noname_tif\\out_#.tif"); // no source
    queue->SetSourceNode(&track);
    // This is the node's output folder plus the node's name as a stem. A sequence extends the stem
    // to a folder of its own, as in Track1_tif\Track1_#.tif, while a movie adds its extension to
    // it.
    const std::string folder = "D:\\Shows\\ep1.data\\render\\Track1\\Track1";
    const struct {
        const char* interface;
        const char* format;
        std::string expected;
    } cases[] = {
        {"Sequence", "tif", folder + "_tif\\Track1_#.tif"},
        {"Sequence", "JPG", folder + "_jpg\\Track1_#.jpg"},
        {"Sequence", "png", folder + "_png\\Track1_#.png"},
        {"Sequence", "dpx", folder + "_dpx\\Track1_#.dpx"},
        {"Sequence", "exr", folder},
        {"quicktime", "Apple ProRes 422", folder + "_Apple_ProRes_422.mov"},
        {"AVI", "xvid", folder + ".avi"},
        {"DShow", "mpeg", folder + ".mpg"},
    };
    // One output runs through all the cases, so each name must be worked out again from the
    // current interface and format. An exr sequence gets no suffix at all, and a QuickTime codec
    // name has its spaces turned into underscores.
    for (const auto& c : cases) {
        Write(output, "Interface", ScriptVal(c.interface));
        Write(output, "Format", ScriptVal(c.format));
        EXPECT_EQ(name(), c.expected) << c.interface << " " << c.format;
    }
    Write(output, "Filename", ScriptVal("E:\\mine_#.png"));
    // Changing the interface would otherwise turn a default name into one ending in ".avi".
    Write(output, "Interface", ScriptVal("AVI"));
    EXPECT_EQ(name(), "E:\\mine_#.png"); // the user's name stays
}

TEST_F(RenderQueueTest, OutputSettersClampAndDerive) {
    _Queue3Out* output = controls->QueueCreate(nullptr)->OutputCreate(nullptr);
    // Fresh output.
    EXPECT_EQ(Number(Member(output, "Quality")), 90.0);
    EXPECT_EQ(Number(Member(output, "KeyFrames")), 25.0);
    EXPECT_EQ(Member(output, "ProcessAudio"), ScriptVal(true));
    EXPECT_EQ(Number(Member(output, "Bits")), 8.0);
    EXPECT_TRUE(Member(output, "Interface").IsNil()); // write-only
    EXPECT_EQ(output->targetProxyLevel, 2);

    Write(output, "Interface", ScriptVal("QUICKTIME"));
    EXPECT_EQ(output->interfaceKind, kQueueQuicktime);
    // A codec's four-character code is accepted in place of its name, and both getters then return
    // the full name.
    Write(output, "Format", ScriptVal("AVC1"));
    EXPECT_EQ(output->CodecName(), "H.264");
    EXPECT_STREQ(output->FormatName(), "H.264");
    // An unknown interface name selects the sequence; it does not keep the QuickTime set just
    // before.
    Write(output, "Interface", ScriptVal("MPEG"));
    EXPECT_EQ(output->interfaceKind, kQueueSequence);
    Write(output, "Format", ScriptVal("dpx"));
    // Choosing dpx raises the depth from the fresh output's 8 bits to 10.
    EXPECT_EQ(Number(Member(output, "Bits")), 10.0);
    // Codec names are cut at 255 bytes, never inside a character.
    std::string longName(254, 'a');
    // The letter takes bytes 255 and 256, so a plain cut at 255 would leave half of it; it is
    // dropped whole, which leaves 254. A hex escape runs on through hex digits, so the text after
    // \xA9 must not begin with a digit or a letter from a to f.
    longName += "\xC3\xA9tail"; // the two-byte letter straddles the limit
    Write(output, "Format", ScriptVal(longName.c_str()));
    EXPECT_EQ(output->CodecName(), std::string(254, 'a'));

    // Positive widths are limited to 8192. Negative ones are percentages of the source: -50 stays,
    // -1e300 stops at -100, and -20 becomes 0, which stands for the source's own width. NaN also
    // gives 0.
    const double widths[][2] = {{-50, -50},    {1920, 0},         {0, 0},        {1920, 1920}, {-20, 0},
                                {1e300, 8192}, {std::nan(""), 0}, {-1e300, -100}};
    for (const auto& w : widths) {
        Write(output, "Width", ScriptVal(w[0]));
        EXPECT_EQ(Number(Member(output, "Width")), w[1]) << w[0];
    }
    // Each row is written and then read back against the same row of expected. Height has no
    // percentage form, so a negative becomes 0. KeyFrames stay within 1 to 1000 and Quality within
    // 10 to 100, fractions are cut, and NaN ends at the lower bound.
    const double numbers[][3] = {// Height, KeyFrames, Quality written and read.
                                 {10000, 0, 5},
                                 {-4, 2000, 55.7},
                                 {std::nan(""), std::nan(""), std::nan("")},
                                 {300.9, -1e300, 1e300}};
    const double expected[][3] = {{8192, 1, 10}, {0, 1000, 55}, {0, 1, 10}, {300, 1, 100}};
    for (size_t n = 0; n < 4; ++n) {
        Write(output, "Height", ScriptVal(numbers[n][0]));
        Write(output, "KeyFrames", ScriptVal(numbers[n][1]));
        Write(output, "Quality", ScriptVal(numbers[n][2]));
        EXPECT_EQ(Number(Member(output, "Height")), expected[n][0]) << n;
        EXPECT_EQ(Number(Member(output, "KeyFrames")), expected[n][1]) << n;
        EXPECT_EQ(Number(Member(output, "Quality")), expected[n][2]) << n;
    }
    Write(output, "Quality", ScriptVal(55.7));
    // Scripts see 10 to 100 while the field holds a fraction. The cut comes before the division:
    // 55.7 becomes 55, then 0.55.
    EXPECT_FLOAT_EQ(float(output->quality), 0.55f);

    Member(output, "SetOptions", {ScriptVal("paint")});
    // Each call replaces the whole set, so "paint" from the call before is off again. The number
    // among the names is skipped, and "chat" is the word for the comments.
    Member(output, "SetOptions", {ScriptVal("tc"), ScriptVal(4), ScriptVal("chat")});
    EXPECT_TRUE(output->burnTimecode && output->burnComments);
    EXPECT_FALSE(output->burnPaint || output->burnLoop);
    Member(output, "ProcessAudio", {ScriptVal(false), ScriptVal(true)});
    EXPECT_FALSE(output->processAudio);
    EXPECT_TRUE(output->saveRawAudio);
    Write(output, "SourceProxy", ScriptVal("x"));
    EXPECT_EQ(output->sourceProxy, 1);
    Write(output, "Cloning", ScriptVal(true));
    EXPECT_TRUE(output->cloning);
    Write(output, "FrameRate", ScriptVal(29.97));
    // 29.97 has no exact binary form, so it is compared as a float; 1.5 below is exact and can be
    // compared directly.
    EXPECT_FLOAT_EQ(float(output->frameRate), 29.97f);
    Write(output, "Aspect", ScriptVal(1.5));
    EXPECT_EQ(Number(Member(output, "Aspect")), 1.5);
}

TEST_F(RenderQueueTest, FrameRangeKeepsStartBeforeEnd) {
    _Queue3Out* output = controls->QueueCreate(nullptr)->OutputCreate(nullptr);
    struct Step {
        const char* member;
        ScriptVal value;
        int32_t start, end;
        bool startSet, endSet;
    };
    // The rows run in order on one output, each starting from the state the row before left. Start
    // 20 lifts the end from 10 to 20, and later end 10 pulls the start from 20 down to 10. An end
    // that is not set is not lifted, so it stays 0. "reset" works in any case; other text changes
    // nothing.
    const Step steps[] = {
        {"FrameEnd", ScriptVal(10), 0, 10, false, true},
        {"FrameStart", ScriptVal(20), 20, 20, true, true},
        {"FrameStart", ScriptVal("RESET"), 0, 20, false, true},
        {"FrameEnd", ScriptVal("reset"), 0, 0, false, false},
        {"FrameStart", ScriptVal(20), 20, 0, true, false},
        {"FrameEnd", ScriptVal(10), 10, 10, true, true},
        {"FrameEnd", ScriptVal("later"), 10, 10, true, true},
    };
    for (const Step& s : steps) {
        Write(output, s.member, s.value);
        EXPECT_EQ(Number(Member(output, "FrameStart")), s.start) << s.member;
        EXPECT_EQ(Number(Member(output, "FrameEnd")), s.end) << s.member;
        EXPECT_EQ(output->frameStartSet, s.startSet) << s.member;
        EXPECT_EQ(output->frameEndSet, s.endSet) << s.member;
    }
}

// Names are how the project file keeps these settings, so each getter's text must be understood by
// its setter; changing one without the other would lose the setting on load.
TEST_F(RenderQueueTest, EveryNameTheProjectFileWritesReadsBack) {
    _Queue3Out* output = controls->QueueCreate(nullptr)->OutputCreate(nullptr);
    for (int32_t mode = 0; mode < 11; ++mode) {
        output->stereoMode = mode;
        const std::string saved = output->StereoModeName();
        // Spoiled on purpose, so that a setter which ignored the name could not pass on the old
        // value.
        output->stereoMode = -1;
        Write(output, "StereoMode", ScriptVal(saved.c_str()));
        EXPECT_EQ(output->stereoMode, mode) << saved;
    }
    // Short forms, any letter case and the spelling "Checkerboard" are accepted besides the saved
    // names, and unknown text means no stereo. These are output modes, not the viewer's codes:
    // Horizontal is 2 here, while QueueStereoCode turns it into 3.
    const std::pair<const char*, int32_t> inputs[] = {
        {"ana", 1}, {"HORIZ", 2}, {"Checkerboard", 9}, {"Other", 0}};
    for (const auto& [text, mode] : inputs) {
        Write(output, "StereoMode", ScriptVal(text));
        EXPECT_EQ(output->stereoMode, mode) << text;
    }
    for (int32_t kind = 0; kind < 4; ++kind) {
        output->interfaceKind = kind;
        const std::string saved = output->InterfaceName();
        output->interfaceKind = -1;
        output->SetInterface(saved.c_str());
        EXPECT_EQ(output->interfaceKind, kind) << saved;
    }
    for (int32_t mode = 0; mode < 3; ++mode) {
        output->rescaleMode = mode;
        const std::string saved = output->RescaleModeName();
        Write(output, "RescaleMode", ScriptVal(saved.c_str()));
        EXPECT_EQ(output->rescaleMode, mode) << saved;
    }
    // Format names depend on the interface, so the sequence is selected before its formats 2 to 5
    // are tried.
    output->interfaceKind = kQueueSequence;
    for (int32_t format = 2; format <= 5; ++format) {
        output->format = format;
        const std::string saved = output->FormatName();
        output->SetFormat(saved.c_str());
        EXPECT_EQ(output->format, format) << saved;
    }
}

TEST_F(RenderQueueTest, ProxyModeTakesTheLevelDefinition) {
    _Queue3* queue = controls->QueueCreate(nullptr);
    _Queue3Out* output = queue->OutputCreate(nullptr);
    Member(output, "SetProxyMode", {ScriptVal(0)}); // no definitions at all
    EXPECT_TRUE(output->derivedName);
    EXPECT_EQ(output->targetProxyLevel, 2);
    // Each entry holds level, width, height, codec and quality. The height 20000 and quality 0 lie
    // outside an output's limits, to show that definitions are clamped like script values.
    host.formats = {{2, -50, -50, kProxyJpeg, 80}, {3, 960, 20000, kProxyTiff, 0}};
    output = queue->OutputCreate(nullptr);
    // Modes count from 0 and levels from 1. Mode 0 targets level 1, which has no definition here,
    // so the size, codec and quality come from level 2 while the target stays 1.
    EXPECT_EQ(output->SetProxyMode(0, false), 10);
    EXPECT_EQ(output->targetProxyLevel, 1);
    EXPECT_TRUE(output->cloning && output->derivedName);
    EXPECT_EQ(output->width, -50);
    EXPECT_EQ(output->interfaceKind, kQueueSequence);
    EXPECT_EQ(output->CodecName(), "JPG");
    EXPECT_EQ(output->format, 2);
    EXPECT_FLOAT_EQ(float(output->quality), 0.8f);
    output = queue->OutputCreate(nullptr);
    // The second argument chooses update mode in place of cloning. Mode 2 finds the definition of
    // level 3.
    Member(output, "SetProxyMode", {ScriptVal(2), ScriptVal(true)});
    EXPECT_EQ(output->targetProxyLevel, 3);
    EXPECT_FALSE(output->cloning);
    EXPECT_TRUE(output->updateMode);
    EXPECT_EQ(output->width, 960);
    EXPECT_EQ(output->height, 8192);
    EXPECT_EQ(output->format, 3);
    EXPECT_FLOAT_EQ(float(output->quality), 0.1f); // quality 0 clamped
    output = queue->OutputCreate(nullptr);
    output->SetProxyMode(4, false); // no level 5: level 2's definition
    // Unlike mode 0, this fallback changes the target level too: it becomes 2, not 5.
    EXPECT_EQ(output->targetProxyLevel, 2);
    // The derived name is never the user's: the default name is computed again.
    output->SetFilename("mine");
    output->UpdateDefaultFilename();
    EXPECT_FALSE(output->userNamed);
}

TEST_F(RenderQueueTest, PanelCyclesVisitEverySettingInOrder) {
    _Queue3Out* output = controls->QueueCreate(nullptr)->OutputCreate(nullptr);
    std::string interfaces;
    // Starts from a fresh output's Sequence, so the third step closes the circle and the fourth
    // repeats the first. Every change also selects the new interface's default format, such as 3
    // (tif) for a sequence.
    for (int n = 0; n < 4; ++n) {
        output->NextInterface();
        interfaces += std::string(output->InterfaceName()) + ":" + std::to_string(output->format) + " ";
    }
    EXPECT_EQ(interfaces, "Quicktime:0 AVI:1 Sequence:3 Quicktime:0 ");
    // DShow is not in the panel's circle, but an output that has it must still be able to leave
    // it.
    output->interfaceKind = kQueueDShow;
    output->NextInterface();
    EXPECT_EQ(output->interfaceKind, kQueueSequence);
    std::string formats;
    for (int n = 0; n < 4; ++n) {
        output->NextFormat();
        formats += std::string(output->FormatName()) + " ";
    }
    EXPECT_EQ(formats, "png dpx jpg tif ");
    // AVI has a single format here, so the step must leave it alone and not move into the sequence
    // formats.
    output->interfaceKind = kQueueAvi;
    output->format = 1;
    output->NextFormat();
    EXPECT_EQ(output->format, 1);
    std::string rescale;
    for (int n = 0; n < 3; ++n) {
        output->NextRescaleMode();
        rescale += std::string(output->RescaleModeName()) + " ";
    }
    EXPECT_EQ(rescale, "FIT NOSCALE ASPECT ");
    std::string stereo;
    // Eleven steps visit every mode once and end on the starting one, None. The panel's order is
    // not numeric: Interlaced comes right after Anaglyph, although mode 2 is Horizontal.
    for (int n = 0; n < 11; ++n) {
        output->NextStereoMode();
        stereo += std::string(output->StereoModeName()) + " ";
    }
    EXPECT_EQ(stereo, "Anaglyph Interlaced Checkboard Horizontal HorizScaled Vertical VertScaled Difference "
                      "Flickerx2 Dualstream None ");
}

// ---- Proxy group ----

TEST_F(RenderQueueTest, ProxyGroupMembers) {
    _proxyGroup* group = NewProxyGroup(nullptr, "global");
    // The depth is limited to 1 to 127 after its fraction is cut, and NaN gives 1.
    const double depths[][2] = {{0, 1}, {-5, 1}, {500, 127}, {3.9, 3}, {std::nan(""), 1}};
    for (const auto& d : depths) {
        Member(group, "ProxyPathDepth", {ScriptVal(d[0])});
        EXPECT_EQ(Number(Member(group, "ProxyPathDepth")), d[1]) << d[0];
    }
    // A text argument sets nothing, so the call only reads; the 1 is what the NaN before it left.
    EXPECT_EQ(Number(Member(group, "ProxyPathDepth", {ScriptVal("x")})), 1.0); // a getter
    EXPECT_TRUE(Member(group, "ProxyPathGet", {ScriptVal(0)}).IsNil());
    Member(group, "ProxyPathAdd", {ScriptVal("A:\\one\\")});
    Member(group, "ProxyPathAdd", {ScriptVal(5)});
    Member(group, "ProxyPathAdd", {ScriptVal("")});
    // The number 5 was refused but the empty string was added, hence two. Get clamps its index, so
    // 9 returns that empty second path, whereas a group without paths returns nil.
    EXPECT_EQ(Number(Member(group, "ProxyPathCount")), 2.0);
    EXPECT_EQ(Member(group, "ProxyPathGet", {ScriptVal(-1)}), ScriptVal("A:\\one\\"));
    EXPECT_EQ(Member(group, "ProxyPathGet", {ScriptVal(9)}), ScriptVal(""));
    Member(group, "ProxyPathClear");
    EXPECT_EQ(Number(Member(group, "ProxyPathCount")), 0.0);
    // The project's control hands groups out by name.
    host.group = group;
    // The fake returns its group for kShow alone and whatever the name, so the project has to be
    // set before the lookups.
    controls->project = kShow;
    EXPECT_EQ(Member(controls, "ProxyGroupGet", {ScriptVal("network")}).ToLocalObject(nullptr), group);
    EXPECT_EQ(Member(controls, "ProxyGroupActivate", {ScriptVal("network")}).ToLocalObject(nullptr), group);
    EXPECT_TRUE(Member(controls, "ProxyGroupActivate", {ScriptVal(4)}).IsNil());
    // The refused number 4 must not reach the host, and the plain ProxyGroupGet must not activate
    // anything.
    EXPECT_EQ(host.activated, std::vector<std::string>{"network"});
    // kShow is a made-up address, so it is taken back before the fixture releases the control.
    controls->project = nullptr;
    group->DecRef();
}

// Needs no fixture, since the lookup works only on the list it is given. Level 2 is defined twice,
// with widths 100 and 200, and the second is found; a level not in the list gives null.
TEST(ProxyFormatLookup, TheLaterOfTwoDefinitionsWins) {
    const std::vector<ProxyFormat> list = {
        {2, 100, 100, kProxyJpeg, 0}, {3, 50, 50, kProxyTiff, 0}, {2, 200, 200, kProxyTiff, 70}};
    ASSERT_NE(FindProxyFormat(list, 2), nullptr);
    EXPECT_EQ(FindProxyFormat(list, 2)->width, 200);
    EXPECT_EQ(FindProxyFormat(list, 5), nullptr);
}

} // namespace
