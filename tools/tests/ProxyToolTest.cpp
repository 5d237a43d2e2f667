// The proxy panel through the recording device (glyphs 8 x 10 pixels) on a 1000 x 700 pane: the
// layout, the groups and paths offered, the render source and quality cycles kept across openings,
// a missing level definition, the script queued by buttons and keys, the progress bar and Escape;
// and the generated script itself, run in a plain Lua state against stand-in objects that record
// every queue it renders.
#include "tools/tests/ToolFakes.h"
#include "tools/tests/ToolTestSupport.h"

#include "app/ScriptRuns.h"
#include "engine/WinView.h"
#include "platform/VirtualKeys.h"
#include "platform/dialogs/Requester.h"
#include "project/document/PlxProject.h"
#include "render/ProxyGroups.h"
#include "settings/ProxyGroup.h"
#include "settings/base/SettingsRegistry.h"
#include "tools/ProxyTool.h"

#include <lua.hpp>

#include <cstring>
#include <random>

using Tool = ReviewToolServices::Tool;

namespace {

// Stand-ins for the objects the script reaches: a project whose sub has one track of clips (clip
// i covers frames 10 i .. 10 i + 10 and has `versions[i]` versions), a selection of thumbs, and a
// render control that records each rendered queue as "<item> <first>..<last> mode <level>,<update>
// q<quality> src<source>".
constexpr const char* kStandIns = R"lua(
records = {}
local function item(name) return {name = name} end
local clipmeta = {__index = {
    InPoint = function(c) return 10 * c.index end,
    OutPoint = function(c) return 10 * c.index + 10 end,
    GlobalFrame2ClipFrame = function(c, f, v) return f end,
    Dissolve = function(c, side) return 0 end,
    VersionCount = function(c) return versions[c.index + 1] end,
    VersionGet = function(c, v) return item("clip" .. c.index .. "v" .. v) end,
}}
track = {
    ClipGet = function(t, i) return setmetatable({index = i}, clipmeta) end,
    ClipCount = function(t) return #versions end,
}
local sub = {TrackGet = function(s, name) trackname = name; return track end}
proj = {
    SubGet = function(p, name) subname = name; return sub end,
    SelectedThumbs = function(p) return selection end,
    ThumbToItem = function(p, t) return item("thumb" .. t[1] .. "v" .. t[2]) end,
    ThumbClipIndex = function(p, t) return t[1] end,
    ThumbVersionIndex = function(p, t) return t[2] end,
    ItemGet = function(p, name) return item(name) end,
}
local outmeta = {__index = {
    SourceProxy = function(o, s) o.source = s end,
    ProxyMode = function(o, l, u) o.level = l; o.update = u end,
    FrameStart = function(o, f) o.first = f end,
    FrameEnd = function(o, f) o.last = f end,
}}
local queuemeta = {__index = {
    SourceSet = function(q, i) q.item = i end,
    Quality = function(q, v) q.quality = v end,
    OutputCreate = function(q) q.out = setmetatable({source = -1}, outmeta); return q.out end,
}}
rc = {
    QueueCreate = function(r) return setmetatable({}, queuemeta) end,
    Render = function(r, q)
        records[#records + 1] = string.format("%s %d..%d mode %d,%d q%d src%d", q.item.name, q.out.first,
            q.out.last, q.out.level, q.out.update, q.quality, q.out.source)
    end,
}
function App()
    return {Project = function(a, name) projname = name; return proj end,
            RenderControl = function(a) return rc end}
end
)lua";

// What one run of the script left behind. An empty `error` means it loaded and ran to its end;
// otherwise the other fields stay empty, since they are read back only after a run without error.
struct ScriptRun {
    std::vector<std::string> records;
    std::string project, sub, track;
    std::string error;
};

// Runs the script against the stand-ins: versions per clip, the selected (clip, version) pairs.
ScriptRun RunScript(const std::string& script, const std::vector<int>& versions,
                    const std::vector<std::pair<int, int>>& selection = {}) {
    // A fresh Lua state per run keeps the globals of an earlier script, such as `records` or
    // `subname`, from showing up in this one.
    ScriptRun run;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_dostring(L, kStandIns) != 0) {
        // The message belongs to the Lua state, so it is copied into `run` before lua_close frees
        // it.
        run.error = lua_tostring(L, -1);
        lua_close(L);
        return run;
    }
    // `versions` can be set after the fakes are loaded because they look the global up when
    // VersionCount is called, not when they are defined.
    lua_newtable(L);
    for (size_t i = 0; i < versions.size(); ++i) {
        lua_pushnumber(L, versions[i]);
        // Lua tables count from 1 while the clips count from 0. Versions {1, 2, 1} become
        // versions[1] = 1, versions[2] = 2 and versions[3] = 1, and VersionCount reads clip 1's
        // number at index 1 + 1.
        lua_rawseti(L, -2, int(i + 1));
    }
    lua_setglobal(L, "versions");
    lua_newtable(L);
    for (size_t i = 0; i < selection.size(); ++i) {
        // A thumb is a table {clip, version}, which the fakes read as t[1] and t[2]. Without a
        // selection the outer table is still set, empty rather than nil.
        lua_newtable(L);
        lua_pushnumber(L, selection[i].first);
        lua_rawseti(L, -2, 1);
        lua_pushnumber(L, selection[i].second);
        lua_rawseti(L, -2, 2);
        // The two inner stores have popped their numbers, so the pair is on top and the outer
        // table just below it. This store pops the pair and leaves the stack ready for the next
        // one.
        lua_rawseti(L, -2, int(i + 1));
    }
    lua_setglobal(L, "selection");
    // The length is passed along so that the script is not cut at a NUL byte. If loading fails,
    // the `||` skips the call; in both failures the message is on top of the stack, where the next
    // line reads it.
    if (luaL_loadbuffer(L, script.data(), script.size(), "proxy") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
        run.error = lua_tostring(L, -1);
    } else {
        lua_getglobal(L, "records");
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            // The first nil marks the end of the list. The break leaves that nil and the table on
            // the stack, and lua_settop clears both.
            if (lua_isnil(L, -1)) break;
            run.records.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        for (auto [global, out] : {std::pair{"projname", &run.project}, std::pair{"subname", &run.sub},
                                   std::pair{"trackname", &run.track}}) {
            lua_getglobal(L, global);
            size_t length = 0;
            // These names may hold NUL bytes, so the length is taken from Lua rather than from the
            // terminator. A global that the script's calls did not set is nil, and its field stays
            // empty.
            const char* bytes = lua_isstring(L, -1) ? lua_tolstring(L, -1, &length) : nullptr;
            if (bytes) *out = std::string(bytes, length);
            lua_pop(L, 1);
        }
    }
    lua_close(L);
    return run;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

// Opens the panel for each test on a new project with three proxy groups and three defined levels.
// The tests then press keys or buttons, run a pass, and look at the drawn texts, the project and
// the queued scripts. Click positions are offsets from the panel's corner, so they hold only once
// a draw pass has laid it out.
class ProxyToolTest : public ToolPaneFixture {
protected:
    void SetUp() override {
        ToolPaneFixture::SetUp();
        pane = Show(0, 0, 1000, 700);
        SetRequester(&requester);
        queues = new CountingQueueControls();
        // This reference keeps the controls alive until TearDown, which takes the pointer out of
        // `app` before giving the reference back.
        queues->IncRef();
        app.queueControls = queues;
        project = new PlxProject(&app, nullptr, nullptr, "proxies");
        project->IncRef();
        // The application's "global" group comes first in every project: global, local, network.
        if (project->ProxyGroups.empty() || project->ProxyGroups.front()->name != "global")
            project->ProxyGroups.insert(project->ProxyGroups.begin(), NewProxyGroup(project, "global"));
        // Tests click the second group row and expect "local", so the number and order of the
        // groups have to be settled before they start.
        ASSERT_EQ(project->ProxyGroups.size(), 3u);
        project->ProxyGroups.front()->AddPath("/tmp/");
        projects.active = project;
        projects.open = {project};
        // The first number is the level, one above the number the panel shows: level 2 is "Render
        // Proxy 1". A negative size is a percentage, so -50 is drawn as "50%". Level 4 is left out
        // on purpose, which makes "Render Proxy 3" the missing row.
        app.proxyFormats = {
            {2, -50, -50, kProxyJpeg, 0}, {3, 1024, 576, kProxyTiff, 0}, {5, 320, 180, kProxyJpeg, 0}};
        // Both choices are static and outlive the panel, so without this reset a test would start
        // where the one before it stopped cycling.
        Proxy_Tool::renderSource = 0;
        Proxy_Tool::quality = 0;
        ReviewTools().CreateTool(Tool::Proxy);
        ReviewTools().OpenProxyTool(project, nullptr);
        Texts(); // lays the panel out
        Clear();
    }
    void TearDown() override {
        // The tool goes first, while the project, the queue controls and the requester it was
        // opened with still exist.
        ReviewTools().DeleteTool(Tool::Proxy);
        app.queueControls = nullptr;
        queues->DecRef();
        project->DecRef();
        SetRequester(nullptr);
        ToolPaneFixture::TearDown();
    }
    Proxy_Tool* Panel() {
        return static_cast<Proxy_Tool*>(InstalledReviewTools().Slot(Tool::Proxy).instance);
    }
    // This is a real draw pass, not a mere look at the panel: a button pressed or a key held at
    // the time takes effect in it. During a test of clicks or Escape an extra call can therefore
    // change the outcome.
    std::vector<DrawnText> Texts() {
        return DrawnTexts(Drawing(pane, [&] { ReviewTools().ProcessTool(Tool::Proxy, pane, 1); }));
    }
    // Compares the whole text, so "Add" is not found inside a longer label.
    bool Drawn(const std::vector<DrawnText>& texts, const std::string& text) {
        return std::any_of(texts.begin(), texts.end(), [&](const DrawnText& t) { return t.text == text; });
    }
    // A left click at (x, y) of the pane, taken by the draw pass; the texts drawn in that pass.
    std::vector<DrawnText> Click(int x, int y, bool shift = false) {
        // Shift goes down before the press and comes up after the pass, because the pass is where
        // the panel looks at it.
        if (shift) Key(VK_SHIFT, true);
        Press(INPUT_LEFT, float(x), float(y));
        // These texts come from the pass that handled the click and may still show the state
        // before it. Tests that want the result call Texts() afterwards.
        std::vector<DrawnText> texts = Texts();
        Release(INPUT_LEFT);
        if (shift) Key(VK_SHIFT, false);
        return texts;
    }
    // Sends the key through an input pass (last argument 0), where Click uses a draw pass. The key
    // has to be down during the pass and is released after it, so the next pass does not see it
    // again.
    void Hit(uint32_t key, bool shift = false) {
        if (shift) Key(VK_SHIFT, true);
        Key(key, true);
        ReviewTools().ProcessTool(Tool::Proxy, pane, 0);
        Key(key, false);
        if (shift) Key(VK_SHIFT, false);
    }
    // The queued scripts, taken out of the application's list.
    std::vector<std::string> Queued() {
        std::vector<std::string> texts;
        for (size_t i = 0;; ++i) {
            std::unique_ptr<DeferredScript> entry = app.deferredScripts.TakeOrClear(i);
            if (!entry) break;
            // Checked on each script taken, including those that Clear() throws away.
            EXPECT_TRUE(entry->undo);
            texts.push_back(entry->text);
        }
        return texts;
    }
    void Clear() { Queued(); }
    // Read from the panel at each call, so the value follows the latest layout.
    int32_t L() { return Panel()->Panel().left; }
    int32_t T() { return Panel()->Panel().top; }

    ScriptedRequester requester;
    FakeProjects projects;
    CountingQueueControls* queues = nullptr;
    PlxProject* project = nullptr;
    NavigatingPane* pane = nullptr;
};

TEST_F(ProxyToolTest, LayoutAndTheGroupsAndPathsOffered) {
    std::vector<DrawnText> texts = Texts();
    const RectI panel = Panel()->Panel();
    // The panel is 476 x 448 and centred on the pane: 500 - 238 = 262 and 500 + 238 = 738 across,
    // 350 - 224 = 126 and 350 + 224 = 574 down.
    EXPECT_EQ(panel.left, 262);
    EXPECT_EQ(panel.top, 126);
    EXPECT_EQ(panel.right, 738);
    EXPECT_EQ(panel.bottom, 574);
    EXPECT_TRUE(Drawn(texts, "Proxy"));
    EXPECT_TRUE(Drawn(texts, "global"));
    EXPECT_TRUE(Drawn(texts, "local"));
    EXPECT_TRUE(Drawn(texts, "network"));
    // The global group is active: its path is listed with its free space, and nothing can be
    // added or removed.
    ASSERT_EQ(project->ActiveProxyGroup()->name, "global");
    EXPECT_TRUE(Drawn(texts, "/tmp/"));
    // The amount of free space depends on the machine that runs the test, so just the " GB" ending
    // and the presence of something before it are checked.
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const DrawnText& t) {
        return t.text.size() > 3 && t.text.compare(t.text.size() - 3, 3, " GB") == 0;
    }));
    EXPECT_FALSE(Drawn(texts, "Remove"));
    EXPECT_FALSE(Drawn(texts, "Add"));

    // Clicking "local" (the second group row) activates it: "Add" is offered on its empty list.
    const int32_t c0 = L() + 22, r0 = T() + 60;
    Click(c0 + 5, r0 + 18 + 16 - 3);
    EXPECT_EQ(project->ActiveProxyGroup()->name, "local");
    texts = Texts();
    EXPECT_TRUE(Drawn(texts, "Add"));
    EXPECT_FALSE(Drawn(texts, "Remove"));

    // Four paths: "Remove" on each, no "Add".
    _proxyGroup* local = project->ActiveProxyGroup();
    for (const char* path : {"/a/", "/b/", "/c/", "/d/"})
        local->AddPath(path);
    texts = Texts();
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(), [](const DrawnText& t) { return t.text == "Remove"; }), 4);
    EXPECT_FALSE(Drawn(texts, "Add"));

    // Removing the second path ends the pass before the options are drawn.
    const int32_t c4 = L() + 367, r1 = T() + 150;
    bool used = false;
    Press(INPUT_LEFT, float(c4 + 5), float(r1 + 18 + 16 - 3));
    // The panel is processed directly rather than through ProcessTool because its own result is
    // wanted: true says that the click was taken, although the panel stays open. The options
    // missing from this pass are back in the next one.
    texts = DrawnTexts(Drawing(pane, [&] {
        Panel()->CopyContentRect(pane);
        used = Panel()->Process(pane, 1);
    }));
    Release(INPUT_LEFT);
    EXPECT_TRUE(used);
    ASSERT_EQ(local->paths.size(), 3u);
    EXPECT_EQ(local->paths[1]->path, "/c/");
    EXPECT_FALSE(Drawn(texts, "Proxy Options"));
    EXPECT_TRUE(Panel()->IsActive());
    EXPECT_TRUE(Drawn(Texts(), "Proxy Options"));
}

TEST_F(ProxyToolTest, AddingAPathAsksForAFolderAndACancelAddsNothing) {
    const int32_t c0 = L() + 22, r0 = T() + 60, r1 = T() + 150;
    Click(c0 + 5, r0 + 18 + 16 - 3); // "local"
    _proxyGroup* local = project->ActiveProxyGroup();
    ASSERT_EQ(local->name, "local");
    requester.Cancel();
    Click(c0 + 5, r1 + 18 - 3);
    EXPECT_TRUE(local->paths.empty());
    // One recorded request proves that the click reached "Add". Without it, a click that missed
    // the button would also leave the list empty and pass as a cancel.
    ASSERT_EQ(requester.requests.size(), 1u);
    EXPECT_EQ(requester.requests[0].kind, RequesterKind::Folder);
    requester.Answer("/tmp/proxies");
    Click(c0 + 5, r1 + 18 - 3);
    ASSERT_EQ(local->paths.size(), 1u);
    // The chosen folder is stored ending in a backslash, although the answer was given with
    // forward slashes and no separator at its end.
    EXPECT_EQ(local->paths[0]->path.back(), '\\');
}

TEST_F(ProxyToolTest, RenderSourceAndQualityCycleAndAreKeptAcrossOpenings) {
    const int32_t c0 = L() + 22, c3 = L() + 302, r2 = T() + 260;
    // The source starts at 0, "Original". Five clicks lead to "Proxy 4" (5), the sixth wraps round
    // to 0, and the seventh leaves it at 1, "Mirrored".
    const char* sources[] = {"Mirrored", "Proxy 1", "Proxy 2", "Proxy 3", "Proxy 4", "Original", "Mirrored"};
    for (const char* expected : sources) {
        Click(c0 + 10, r2 + 15);
        EXPECT_TRUE(Drawn(Texts(), expected)) << expected;
    }
    const char* qualities[] = {"Quality 1/2", "Quality 1/4", "Quality 1/8", "Quality 1/16", "Quality Full"};
    for (const char* expected : qualities) {
        Click(c3 + 10, r2 + 15);
        EXPECT_TRUE(Drawn(Texts(), expected)) << expected;
    }
    // The five clicks above brought the quality back to 0, which is also its starting value. One
    // more makes it 1, so the check after reopening can tell a kept choice from a reset one.
    Click(c3 + 10, r2 + 15);
    // Closed and opened again: both choices stay.
    Hit('Q');
    EXPECT_FALSE(Panel()->IsActive());
    ReviewTools().OpenProxyTool(project, nullptr);
    EXPECT_EQ(Proxy_Tool::renderSource, 1);
    EXPECT_EQ(Proxy_Tool::quality, 1);
    const std::vector<DrawnText> texts = Texts();
    EXPECT_TRUE(Drawn(texts, "Mirrored"));
    EXPECT_TRUE(Drawn(texts, "Quality 1/2"));
}

TEST_F(ProxyToolTest, AMissingLevelLeavesItsRowEmptyAndItsActivateDead) {
    const std::vector<DrawnText> texts = Texts();
    EXPECT_TRUE(Drawn(texts, "Render Proxy 1"));
    EXPECT_TRUE(Drawn(texts, "Render Proxy 2"));
    EXPECT_FALSE(Drawn(texts, "Render Proxy 3")) << "no \"PROXY3=\" line";
    EXPECT_TRUE(Drawn(texts, "Render Proxy 4"));
    EXPECT_TRUE(Drawn(texts, "50%"));
    EXPECT_TRUE(Drawn(texts, "1024 X 576"));
    EXPECT_TRUE(Drawn(texts, "TIF"));
    // Four are drawn although SetUp defines three levels, so the label alone does not tell whether
    // a level can be activated.
    EXPECT_EQ(
        std::count_if(texts.begin(), texts.end(), [](const DrawnText& t) { return t.text == "Activate"; }),
        4);
    // Level 4's "Activate" does nothing; level 5's sets the mode and closes.
    const int32_t c2 = L() + 92, r3 = T() + 310;
    Click(c2 + 90, r3 + 33 + 15 * 2 - 3);
    EXPECT_TRUE(Panel()->IsActive());
    // Closing the panel counts a cancel, so a zero here confirms that the click on the undefined
    // level did not close it.
    EXPECT_EQ(queues->cancels, 0);
    Click(c2 + 90, r3 + 33 + 15 * 3 - 3);
    EXPECT_FALSE(Panel()->IsActive());
    EXPECT_EQ(queues->cancels, 1) << "closing cancels the application's renders";
}

TEST_F(ProxyToolTest, ButtonsAndKeysQueueTheScriptOfTheirLevel) {
    // Fills the gap left by SetUp, so that key 3 has a defined level to render.
    app.proxyFormats.push_back({4, 640, 360, kProxyJpeg, 0});
    const int32_t c1 = L() + 42, r3 = T() + 310;
    // `mode` is the line expected in the script and `level` the project's mode afterwards, which
    // is one higher: key 3 writes ProxyMode( 3, 1 ) and sets 4. Shift turns the second argument
    // from 1 to 0.
    const struct {
        const char* what;
        std::function<void()> act;
        const char* mode;
        int32_t level;
    } cases[] = {
        {"level 2 button", [&] { Click(c1 + 5, r3 + 33 + 15 - 3); }, "\tout:ProxyMode( 2, 1 )\n", 3},
        {"level 2 button with Shift", [&] { Click(c1 + 5, r3 + 33 + 15 - 3, true); },
         "\tout:ProxyMode( 2, 0 )\n", 3},
        {"mirror button", [&] { Click(c1 + 5, r3 + 15); }, "\tout:ProxyMode( 0, 1 )\n", 1},
        {"key 0", [&] { Hit('0'); }, "\tout:ProxyMode( 0, 1 )\n", 1},
        {"key 3", [&] { Hit('3'); }, "\tout:ProxyMode( 3, 1 )\n", 4},
        {"Shift+1", [&] { Hit('1', true); }, "\tout:ProxyMode( 1, 0 )\n", 2},
    };
    for (const auto& c : cases) {
        // Starting a level hides the other buttons until the panel is opened again, so without
        // this the click of a later case would find no button.
        ReviewTools().OpenProxyTool(project, nullptr);
        c.act();
        // Taking the scripts also empties the list, so the next case counts just its own.
        const std::vector<std::string> queued = Queued();
        ASSERT_EQ(queued.size(), 1u) << c.what;
        EXPECT_TRUE(Contains(queued[0], c.mode)) << c.what << "\n" << queued[0];
        EXPECT_TRUE(Contains(queued[0], "proj = App():Project( \"proxies\" )\n")) << c.what;
        EXPECT_EQ(project->ProxyMode, c.level) << c.what;
        EXPECT_TRUE(Panel()->IsActive()) << c.what;
    }
    // After key 3 the options show only that level's row and "Hold Esc to Cancel" until the panel
    // opens again.
    ReviewTools().OpenProxyTool(project, nullptr);
    Hit('3');
    // Drops the script of key 3; otherwise the check for an empty queue after the click below
    // would fail on it.
    Clear();
    std::vector<DrawnText> texts = Texts();
    EXPECT_TRUE(Drawn(texts, "Render Proxy 3"));
    EXPECT_FALSE(Drawn(texts, "Render Proxy 1"));
    EXPECT_FALSE(Drawn(texts, "Generate Mirror"));
    EXPECT_TRUE(Drawn(texts, "Hold Esc to Cancel"));
    Click(c1 + 5, r3 + 15); // where the mirror button was: nothing
    EXPECT_TRUE(Queued().empty());
    ReviewTools().OpenProxyTool(project, nullptr);
    EXPECT_TRUE(Drawn(Texts(), "Generate Mirror"));
    // D turns the proxies off and closes.
    Hit('D');
    EXPECT_EQ(project->ProxyMode, 0);
    EXPECT_FALSE(Panel()->IsActive());
    EXPECT_TRUE(Queued().empty());
}

TEST_F(ProxyToolTest, ProgressBarWhileRenderingAndEscapeCancels) {
    // A running queue of 40 frames with 30 left.
    _Queue3* queue = queues->QueueCreate("proxy");
    _Queue3Out* output = queue->OutputCreate("out");
    // Frame 10 of 0 to 40 puts the bar at a quarter. The panel spans 262 to 738, so the bar runs
    // from 274 to 726, is 452 wide, and its filled part ends at 274 + 113 = 387.
    output->frameStart = 0;
    output->frameEnd = 40;
    output->frameEndSet = true;
    output->currentFrame = 10;
    output->pipelines[0] = reinterpret_cast<RenderInstance*>(output); // marks it running
    queue->active = true;
    const std::vector<FilledRect> rects =
        FilledRects(Drawing(pane, [&] { ReviewTools().ProcessTool(Tool::Proxy, pane, 1); }));
    // The pointer was never a RenderInstance, just something other than null, so it is cleared
    // right after the pass and before later code could use it as one.
    output->pipelines[0] = nullptr;
    EXPECT_EQ(Panel()->ProgressMaximum(), 40);
    // These locals hide the fixture's L() and T() for the rest of the test.
    const int32_t L = Panel()->Panel().left, R = Panel()->Panel().right, T = Panel()->Panel().top;
    const float done = float(L + 12 + (R - L - 24) / 4);
    std::vector<FilledRect> bar;
    for (const FilledRect& r : rects)
        if (r.top == float(T + 220) && r.bottom == float(T + 232)) bar.push_back(r);
    // The bar is two rectangles that meet at the current frame: the finished part and the rest.
    // Half a pixel of tolerance allows for rounding at the seam.
    ASSERT_EQ(bar.size(), 2u);
    EXPECT_EQ(bar[0].left, float(L + 12));
    EXPECT_NEAR(bar[0].right, done, 0.5f);
    EXPECT_NEAR(bar[1].left, done, 0.5f);
    EXPECT_EQ(bar[1].right, float(R - 12));
    EXPECT_EQ(queues->cancels, 0);
    // Escape held cancels the renders.
    Key(VK_ESCAPE, true);
    Texts();
    Key(VK_ESCAPE, false);
    // At least one rather than exactly one, since closing the panel cancels as well and a pass
    // that did both would count twice.
    EXPECT_GE(queues->cancels, 1);
    queue->active = false;
}

TEST(ProxyScriptTest, TheCutViewFormRendersTheSelectionElseEveryVersion) {
    ProxyScriptRequest request;
    request.project = "show";
    // The script's mode number is one lower, so level 3 is recorded as "mode 2". The 1 after it is
    // the update argument of a request that is not forced.
    request.level = 3;
    request.quality = 2;
    request.source = 1;
    request.cutView = true;
    const std::string script = ProxyScriptText(request);
    // Line by line as the script starts.
    EXPECT_EQ(script.substr(0, script.find("\tcin")),
              "proj = App():Project( \"show\" )\nrc = App():RenderControl()\n"
              "function doproxy(track, item, clip, clipindex, versionindex)\n");
    // With nothing selected, three clips with 1, 2 and 1 versions give four records. The last
    // frame is the clip's out point less one: clip 1 covers 10 to 20 and is rendered as 10..19.
    const ScriptRun all = RunScript(script, {1, 2, 1});
    ASSERT_EQ(all.error, "");
    EXPECT_EQ(all.project, "show");
    EXPECT_EQ(all.records, (std::vector<std::string>{
                               "clip0v0 0..9 mode 2,1 q2 src1", "clip1v0 10..19 mode 2,1 q2 src1",
                               "clip1v1 10..19 mode 2,1 q2 src1", "clip2v0 20..29 mode 2,1 q2 src1"}));
    // A selection (a whole clip gives version -1) renders just that.
    const ScriptRun selected = RunScript(script, {1, 2, 1}, {{1, -1}, {2, 0}});
    ASSERT_EQ(selected.error, "");
    EXPECT_EQ(selected.records, (std::vector<std::string>{"thumb1v-1 10..19 mode 2,1 q2 src1",
                                                          "thumb2v0 20..29 mode 2,1 q2 src1"}));
}

TEST(ProxyScriptTest, ThePlayerFormsAndTheExtraFrames) {
    ProxyScriptRequest request;
    request.project = "show";
    request.level = 2;
    request.force = true;
    // Widens the range at both ends: clip 1's 10..19 becomes 5..24.
    request.extra = 5;
    ProxyScriptRequest::PlayerRun track;
    track.track = true;
    track.sub = "reel 1";
    track.trackName = "main";
    track.clips = {{0, 0}, {1, 1}};
    ProxyScriptRequest::PlayerRun single;
    single.item = "plate";
    // Without in and out points the start is not used: 48 frames are 0..47, and the five extra
    // frames make that -5..52.
    single.start = 100;
    single.frames = 48;
    request.player = {track, single};
    const std::string script = ProxyScriptText(request);
    // The track form ends without a line break; the next run continues on that line.
    EXPECT_TRUE(Contains(script, "doproxy(track, item, clip, clipindex, versionindex)clipindex = 1\n"));
    EXPECT_TRUE(Contains(
        script, "doproxy(track, item, clip, clipindex, versionindex)item = proj:ItemGet( \"plate\" )\n"));
    EXPECT_TRUE(Contains(script, "clipIN = -5\n"));
    EXPECT_TRUE(Contains(script, "clipOUT = 52\n"));
    EXPECT_TRUE(Contains(script, "\tclipframeIN = clip:GlobalFrame2ClipFrame( cin, versionindex ) - 5\n"));
    const ScriptRun run = RunScript(script, {1, 2});
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.sub, "reel 1");
    EXPECT_EQ(run.track, "main");
    // `force` turns the update argument into 0. The "src-1" of the plate is the value OutputCreate
    // starts with, so the single-item form sets no source, while the track form sets 0.
    EXPECT_EQ(run.records,
              (std::vector<std::string>{"clip0v0 -5..14 mode 1,0 q0 src0", "clip1v1 5..24 mode 1,0 q0 src0",
                                        "plate -5..52 mode 1,0 q0 src-1"}));
    // In and out points of the single item count from the viewer's start.
    single.in = 10;
    single.out = 20;
    // The list holds copies, so it has to be filled again after `single` changes. The range is
    // then 100 + 10 = 110 to 100 + 20 - 1 = 119.
    request.player = {single};
    request.extra = 0;
    const std::string inOut = ProxyScriptText(request);
    EXPECT_TRUE(Contains(inOut, "clipIN = 110\n"));
    EXPECT_TRUE(Contains(inOut, "clipOUT = 119\n"));
}

TEST(ProxyScriptTest, NamesWithQuotesAndLineBreaksStayPlainText) {
    ProxyScriptRequest request;
    // Written into the script as it stands, this name would close its string and go on as code.
    // The Lua state has the `os` library open, so the os.exit() in it would end the whole test
    // program.
    request.project = "a\" ) os.exit() --\nb";
    request.level = 1;
    ProxyScriptRequest::PlayerRun track;
    track.track = true;
    track.sub = "sub\"\n";
    track.trackName = "t\\\"";
    // A backslash in front of a quote catches escaping that treats quotes alone: the added
    // backslash would pair with the one already there, and the quote would still end the string.
    track.clips = {{0, 0}};
    request.player = {track};
    const ScriptRun run = RunScript(ProxyScriptText(request), {1});
    ASSERT_EQ(run.error, "");
    EXPECT_EQ(run.project, request.project);
    EXPECT_EQ(run.sub, track.sub);
    EXPECT_EQ(run.track, track.trackName);
    EXPECT_EQ(run.records.size(), 1u);
}

// Over a cut view that shows a sub the script takes the cut view's form; without a sub, the
// player's.
TEST_F(ProxyToolTest, TheCutViewShowingASubGivesTheSelectionForm) {
    // Lets the test decide whether the cut view shows a sub. The view's own address serves as the
    // sub below, because the test needs no more than a pointer that is not null.
    struct SubCut : View_Cut {
        void* GetSubItem() override { return sub; }
        void* sub = nullptr;
    } cut;
    WinView* target = window->AddWinView("Cut", true);
    target->SetRect(0, 0, 1000, 700);
    cut.Init("cut", &engine);
    cut.AddToWinView(target);
    cut.Attach(target);
    app.cutView = &cut;
    for (bool shown : {true, false}) {
        cut.sub = shown ? &cut : nullptr;
        ReviewTools().OpenProxyTool(project, nullptr);
        Hit('1');
        const std::vector<std::string> queued = Queued();
        ASSERT_EQ(queued.size(), 1u);
        // Checks both directions: the selection line must be there with a sub and must be missing
        // without one.
        EXPECT_EQ(Contains(queued[0], "thumbtable = proj:SelectedThumbs()\n"), shown) << queued[0];
    }
    // `cut` lives on the stack, so the application and the window must both let go of it before
    // the test returns.
    app.cutView = nullptr;
    target->RemoveView(&cut);
    cut.Shutdown();
}

// A deterministic mutation loop: names of any bytes (NUL, quotes, backslashes, line breaks, bytes
// from 0x80 on) reach the script as plain text, and nothing but the stand-ins' calls runs.
TEST(ProxyScriptTest, NamesOfAnyBytesReadBackUnchanged) {
    // The fixed seed gives the same names on each run, so the round number printed with a failure
    // is enough to find its names again.
    std::mt19937 random(128);
    auto name = [&] {
        // Lengths run from 0 to 23, so empty names occur as well.
        std::string text(random() % 24, '\0');
        for (char& c : text)
            c = char(random() % 256);
        return text;
    };
    for (int round = 0; round < 200; ++round) {
        ProxyScriptRequest request;
        request.project = name();
        request.level = 2;
        ProxyScriptRequest::PlayerRun track;
        track.track = true;
        track.sub = name();
        track.trackName = name();
        track.clips = {{0, 0}};
        ProxyScriptRequest::PlayerRun single;
        single.item = name();
        request.player = {track, single};
        const ScriptRun run = RunScript(ProxyScriptText(request), {1});
        ASSERT_EQ(run.error, "") << round;
        EXPECT_EQ(run.project, request.project) << round;
        EXPECT_EQ(run.sub, track.sub) << round;
        EXPECT_EQ(run.track, track.trackName) << round;
        // One record for the clip and one for the single item. They are counted rather than
        // compared, because RunScript reads records as C strings and a NUL in the item's name
        // would cut them.
        ASSERT_EQ(run.records.size(), 2u) << round;
    }
}
