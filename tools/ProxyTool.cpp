/*
 * Panel from which proxies are rendered and switched on: it shows the proxy groups with their
 * paths, the render source, the quality and one row for each proxy level. Process handles the keys
 * in both passes, but drawing and clicks only in mode 1; Draw wraps that pass and lays the
 * progress bar over it. A render choice goes through BuildProxyScript, which refreshes the cache
 * folders, collects a ProxyScriptRequest, turns it into Lua text and queues it. "Activate" and
 * "Disable proxy" change only the project's proxy mode. Closing the panel cancels running renders.
 */
#include "tools/ProxyTool.h"

#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "graph/BaseGraph.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "render/QueueControls.h"
#include "script/util/LuaQuote.h"
#include "settings/ProxyGroup.h"
#include "settings/base/ProxyFormats.h"
#include "settings/base/SettingsRegistry.h"
#include "tools/PanelFrame.h"
#include "tools/ReviewToolsInstall.h"
#include "views/PaneViews.h"
#include "views/layout/PlayerLayout.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Static, so the chosen source and quality outlast a closed panel; Open does not reset them.
int32_t Proxy_Tool::renderSource = 0;
int32_t Proxy_Tool::quality = 0;

namespace {

orvel::SkinColor s_ProxyBackColor("Tool.Proxy.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_ProxyEdgeColor("Tool.Proxy.GUIEdgeColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_ProxyTitleColor("Tool.Proxy.TitleColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_ProxyTextColor("Tool.Proxy.TextColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_ProxyValueColor("Tool.Proxy.ValueColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_ProxyValueHotColor("Tool.Proxy.ValueHotColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_ProxyValueSelColor("Tool.Proxy.ValueSelColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_ProxyValueSelHotColor("Tool.Proxy.ValueSelHotColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_ProxyCloseColdColor("Tool.Proxy.CloseColdColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_ProxyCloseHotColor("Tool.Proxy.CloseHotColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_ProxyDoneColor("Tool.Proxy.Progress.DoneColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_ProxyToDoColor("Tool.Proxy.Progress.ToDoColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_ProxyFont("Tool.Proxy.Font");
orvel::SkinFont s_ProxyLargeFont("Tool.Proxy.LargeFont");
// Declared so that skins may carry them; the panel draws with none of them.
orvel::SkinColor s_ProxyUnused[] = {
    {"Tool.Proxy.TextSelColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Proxy.TextColdColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Proxy.TextHotColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Proxy.InsertBackColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Proxy.ValueSelBackColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Proxy.TextCompletedColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Proxy.TextCompletedHotColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Proxy.SomeHotColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Proxy.TextErrorColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Proxy.TextErrorHotColor", 1.0f, 1.0f, 1.0f, 1.0f},
};

constexpr const char* kRenderSources[] = {"Original", "Mirrored", "Proxy 1", "Proxy 2", "Proxy 3", "Proxy 4"};
constexpr const char* kQualities[] = {"Quality Full", "Quality 1/2", "Quality 1/4", "Quality 1/8",
                                      "Quality 1/16"};
constexpr int32_t kAskProxyFolder = 12;
constexpr uint32_t kKeyD = 'D', kKeyQ = 'Q';

// Takes up to two integers; when the format names only one, the surplus argument is ignored, as C
// allows. Text beyond 159 characters would be cut, so names of free length are joined as strings
// instead of passing through here.
std::string Format(const char* format, int32_t a, int32_t b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// The text of a line: "%s" with the name quoted for Lua in place of "\"%s\"".
std::string Quoted(const std::string& name) {
    return LuaQuoteString(name);
}

QueueControls* ApplicationQueues() {
    return ThePlx ? ThePlx->queueControls : nullptr;
}

// Prefers the project active right now over the one given to Init, so the panel follows a project
// switch while it is open.
PlxProject* ActiveOr(PlxProject* fallback) {
    PlxProject* active = Projects().ActiveProject();
    return active ? active : fallback;
}

// The resolution and format columns of a level definition.
std::string ResolutionText(const ProxyFormat& format) {
    // A negative width stands for a percentage of the source: -50 prints as "50%", while 1920 and
    // 1080 print as "1920 X 1080".
    if (format.width < 0) return Format("%d%%", -format.width);
    return Format("%d X %d", format.width, format.height);
}

const char* FormatText(const ProxyFormat& format) {
    return format.imageType == kProxyTiff ? "TIF" : "JPG";
}

// One pass's drawing and hit-testing, so that what is drawn and what is clicked never differ.
struct ProxyPass {
    brelView* pane;
    Engine2D* engine;
    DrawContext* context;
    Window* window;
    PointI pointer;
    // True in mode 1 only. Text and Clicked do nothing without it, so the input pass can neither
    // draw nor take a click.
    bool drawing;

    bool Hot(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
        // Both edges count as inside, so a range from c0 to c0 + 80 covers 81 pixel columns.
        return pointer.x >= x1 && pointer.x <= x2 && pointer.y >= y1 && pointer.y <= y2;
    }
    // A left click inside the rectangle, taken in the draw pass only.
    bool Clicked(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
        // The pointer test comes first, so the window is asked about a click only when the pointer
        // is inside the rectangle.
        return drawing && window && Hot(x1, y1, x2, y2) && window->LeftClicked(6);
    }
    void Colour(const orvel::SkinColor& c) const {
        if (context) context->SetTextColor(c.red, c.green, c.blue, c.alpha);
    }
    void Text(const std::string& text, int32_t x, int32_t y, const orvel::SkinColor& c) const {
        if (!drawing || !context) return;
        Colour(c);
        context->TextDraw(text.c_str(), int(text.size()), float(x), float(y));
    }
    void Right(const std::string& text, int32_t x, int32_t y, const orvel::SkinColor& c) const {
        if (!drawing || !context) return;
        Colour(c);
        context->TextDrawRight(text.c_str(), int(text.size()), float(x), float(y));
    }
    void Centred(const std::string& text, int32_t x, int32_t y, const orvel::SkinColor& c) const {
        if (!drawing || !context) return;
        Colour(c);
        context->TextDrawCentred(text.c_str(), int(text.size()), float(x), float(y));
    }
    int32_t Width(const std::string& text) const {
        if (!context) return 0;
        int width = 0;
        // Measures with the font set at that moment; the origin is irrelevant since only the width
        // is read.
        context->TextRectangle(text.c_str(), int(text.size()), 0, 0, nullptr, nullptr, &width, nullptr, 0);
        return width;
    }
};

} // namespace

const char* ProxyRenderSourceName(int32_t index) {
    return index >= 0 && index < 6 ? kRenderSources[index] : "";
}

const char* ProxyQualityName(int32_t index) {
    return index >= 0 && index < 5 ? kQualities[index] : "";
}

// Builds the Lua text from the request alone, without touching the application. The text begins
// with the function doproxy, which queues one render for one clip version; after that come either
// the cut view's loops or one block for each player run. With no cut view and no runs, the script
// only defines the function and renders nothing.
std::string ProxyScriptText(const ProxyScriptRequest& r) {
    // Levels count the mirror as 1, while the script's proxy modes start at 0: level 3 without
    // force writes ProxyMode( 2, 1 ), and with force ProxyMode( 2, 0 ).
    const int32_t proxyLevel = r.level - 1;
    const int32_t update = r.force ? 0 : 1;
    std::string s;
    s += "proj = App():Project( " + Quoted(r.project) + " )\n";
    s += "rc = App():RenderControl()\n";
    s += "function doproxy(track, item, clip, clipindex, versionindex)\n";
    s += "\tcin = clip:InPoint()\n";
    s += "\tcout = clip:OutPoint()\n";
    s += "\tqueue = rc:QueueCreate()\n";
    s += "\tqueue:SourceSet( item )\n";
    s += Format("\tqueue:Quality( %d )\n", r.quality);
    s += "\tout = queue:OutputCreate()\n";
    s += Format("\tout:SourceProxy( %d )\n", r.source);
    s += Format("\tout:ProxyMode( %d, %d )\n", proxyLevel, update);
    // The clip's range is widened by the extra frames and then by the neighbours' dissolves. With
    // in and out mapped to 10 and 50, 2 extra frames, and dissolves of 5 before and 3 after, the
    // render starts at 10 - 2 - 5 = 3 and ends at 50 + 2 + 3 - 1 = 54.
    s += Format("\tclipframeIN = clip:GlobalFrame2ClipFrame( cin, versionindex ) - %d\n", r.extra);
    s += Format("\tclipframeOUT = clip:GlobalFrame2ClipFrame( cout, versionindex ) + %d\n", r.extra);
    s += "\tdissIn = 0\n";
    s += "\tdissOut = 0\n";
    // Clip indices start at 0, so the first clip has no predecessor and the last no successor; the
    // guards keep ClipGet within the track and leave that dissolve at 0.
    s += "\tif clipindex > 0 then\n";
    s += "\t\tprevclip = track:ClipGet( clipindex - 1 )\n";
    s += "\t\tdissIn = prevclip:Dissolve( \"out\" )\n";
    s += "\tend\n";
    s += "\tif ( clipindex + 1 ) < track:ClipCount() then\n";
    s += "\t\tnextclip = track:ClipGet( clipindex + 1 )\n";
    s += "\t\tdissOut = nextclip:Dissolve( \"in\" )\n";
    s += "\tend\n";
    s += "\tclipframeIN = clipframeIN - dissIn\n";
    s += "\tclipframeOUT = clipframeOUT + dissOut\n";
    s += "\tout:FrameStart( clipframeIN )\n";
    // The out point is one past the last frame, while FrameEnd takes the last frame itself.
    s += "\tout:FrameEnd( clipframeOUT - 1 )\n";
    s += "\trc:Render( queue )\n";
    s += "end\n";
    if (r.cutView) {
        s += "sub = proj:SubGet()\n";
        s += "track = sub:TrackGet()\n";
        // Selected thumbs limit the job to their own clip versions. With none selected, every
        // version of every clip on the track is rendered. The choice is made when the script runs,
        // not when the text is built.
        s += "thumbtable = proj:SelectedThumbs()\n";
        s += "if thumbtable and #thumbtable > 0 then\n";
        s += "\tfor i,thumb in ipairs(thumbtable) do\n";
        s += "\t\titem = proj:ThumbToItem( thumb )\n";
        s += "\t\tclipindex = proj:ThumbClipIndex( thumb )\n";
        s += "\t\tversionindex = proj:ThumbVersionIndex( thumb )\n";
        s += "\t\tclip = track:ClipGet( clipindex )\n";
        s += "\t\tdoproxy(track, item, clip, clipindex, versionindex)\n";
        s += "\tend\n";
        s += "else\n";
        s += "\tnumclips = track:ClipCount()\n";
        s += "\tfor clipindex=0,numclips-1 do\n";
        s += "\t\tclip = track:ClipGet(clipindex)\n";
        s += "\t\tnumvers = clip:VersionCount()\n";
        s += "\t\tfor versionindex=0,numvers-1 do\n";
        s += "\t\t\titem = clip:VersionGet(versionindex)\n";
        s += "\t\t\tdoproxy(track, item, clip, clipindex, versionindex)\n";
        s += "\t\tend\n";
        s += "\tend\n";
        s += "end\n";
        return s;
    }
    for (const ProxyScriptRequest::PlayerRun& run : r.player) {
        // A track run names its clips by index and lets doproxy work out their frames; an item run
        // has no clip or neighbours, so its queue is written out here with fixed frame numbers.
        if (run.track) {
            s += "sub = proj:SubGet( " + Quoted(run.sub) + " )\n";
            s += "track = sub:TrackGet( " + Quoted(run.trackName) + " )\n";
            for (const auto& [clip, version] : run.clips) {
                s += Format("clipindex = %d\n", clip);
                s += Format("versionindex = %d\n", version);
                s += "clip = track:ClipGet(clipindex)\n";
                s += "item = clip:VersionGet(versionindex)\n";
                // No line break: the next line continues this one, which Lua takes as a new
                // statement.
                s += "doproxy(track, item, clip, clipindex, versionindex)";
            }
        } else {
            // Marks are relative to the viewer's start and the out mark is exclusive. Start 100,
            // in 10, out 20 and 2 extra frames give 108 to 121. With no marks, an item of 48
            // frames gives -2 to 49, so the extra frames may reach outside the item.
            const int32_t clipIn = (run.in <= 0 ? 0 : run.start + run.in) - r.extra;
            const int32_t clipOut = (run.out > 0 ? run.start + run.out - 1 : run.frames - 1) + r.extra;
            s += "item = proj:ItemGet( " + Quoted(run.item) + " )\n";
            s += "queue = rc:QueueCreate()\n";
            s += "queue:SourceSet( item )\n";
            s += Format("queue:Quality( %d )\n", r.quality);
            s += "out = queue:OutputCreate()\n";
            s += Format("out:ProxyMode( %d, %d )\n", proxyLevel, update);
            s += Format("clipIN = %d\n", clipIn);
            s += Format("clipOUT = %d\n", clipOut);
            s += "out:FrameStart( clipIN )\n";
            s += "out:FrameEnd( clipOUT )\n";
            s += "rc:Render( queue )\n";
        }
    }
    return s;
}

Proxy_Tool::~Proxy_Tool() {
    // Without the application object there is nothing to cancel or refresh, so the destructor
    // leaves before asking for any service.
    if (!ThePlx) return;
    if (QueueControls* queues = ApplicationQueues()) queues->CancelRenders();
    ProjectOps().UpdateFileCachePaths(Projects().ActiveProject());
}

void Proxy_Tool::Open(RenderSystem* system) {
    // Level 0 brings back the full table of levels; otherwise the panel would reopen on the single
    // row of the last keyboard render.
    keyboardLevel = 0;
    active = true;
    // A null system keeps the one already held, unlike Init, which stores whatever it is given.
    if (system) renderSystem = system;
}

void Proxy_Tool::Init(PlxProject* target, RenderLib* library, RenderSystem* system) {
    project = target;
    renderLibrary = library;
    renderSystem = system;
    if (!project) return;
    // Calls FreeSpace on each path of each group up front. The draw pass only prints freeBytes and
    // never calls it, so the figures are as old as this call or, for a path added later, as
    // AddProxyPath's.
    for (_proxyGroup* group : project->ProxyGroups)
        for (auto& path : group->paths)
            path->FreeSpace();
}

bool Proxy_Tool::IsBusy() const {
    QueueControls* queues = ApplicationQueues();
    // Renders count as this tool's work only while the panel is open.
    return active && queues && queues->IsRendering();
}

void Proxy_Tool::Close() {
    // Ends the panel and its renders together, then points the file cache at the folders of the
    // project active now, because groups and paths may have been changed while the panel was open.
    active = false;
    if (QueueControls* queues = ApplicationQueues()) queues->CancelRenders();
    ProjectOps().UpdateFileCachePaths(Projects().ActiveProject());
}

void Proxy_Tool::Layout(brelView* pane) {
    // Worked out again in each Draw and each active Process, so hit tests and drawing use the same
    // rectangle after the pane has been resized.
    const RectI panel = CentredPanel(ContentInPane(pane), 476, 448);
    panelLeft = panel.left;
    panelTop = panel.top;
    panelRight = panel.right;
    panelBottom = panel.bottom;
}

void Proxy_Tool::Draw(brelView* pane) {
    Layout(pane);
    QueueControls* queues = ApplicationQueues();
    Window* window = PaneWindow(pane);
    if (queues && queues->IsRendering()) {
        int32_t total = 0, remaining = 0;
        queues->GetProgress(&total, &remaining);
        // Keeps the largest total seen since the last script was built, so the bar's scale does
        // not shrink during a render. With a peak of 120 and 30 remaining, the bar shows 90 of
        // 120.
        progressMaximum = std::max(progressMaximum, total);
        if (window && window->KeyDown(VK_ESCAPE)) queues->CancelRenders();
    }
    // Has to run before the bar, since it fills the backdrop and would paint over it. It can also
    // close the panel and cancel the renders, which is why the rendering state is asked again
    // afterwards.
    Process(pane, 1);
    if (!queues || !queues->IsRendering()) return;
    int32_t total = 0, remaining = 0;
    queues->GetProgress(&total, &remaining);
    Engine2D* engine = PaneEngine(pane);
    if (!engine) return;
    DrawPanelProgress(engine, Panel(), panelTop + 220, panelTop + 232, progressMaximum - remaining,
                      progressMaximum, s_ProxyDoneColor, s_ProxyToDoColor);
}

// Returns true when the panel closed or a path was removed, false otherwise, even if a click
// changed something else. Clicks that close the panel only set a flag, so the rest of the pass
// still runs and Close is called in one place at the end.
bool Proxy_Tool::Process(brelView* pane, int32_t mode) {
    // Runs, like the storing of the view, even when the panel is inactive.
    BeginToolProcess(pane, tool_pages::kProxyManual);
    view = pane;
    if (!active) return false;
    Layout(pane);
    Engine2D* engine = PaneEngine(pane);
    ProxyPass p{pane,     engine, engine ? engine->Context() : nullptr, PaneWindow(pane), PanePointer(pane),
                mode == 1};
    // Resolved on each active pass, before any of the colours is read below.
    for (orvel::SkinColor* colour :
         {&s_ProxyBackColor, &s_ProxyEdgeColor, &s_ProxyTitleColor, &s_ProxyTextColor, &s_ProxyValueColor,
          &s_ProxyValueHotColor, &s_ProxyValueSelColor, &s_ProxyValueSelHotColor, &s_ProxyCloseColdColor,
          &s_ProxyCloseHotColor, &s_ProxyDoneColor, &s_ProxyToDoColor})
        colour->Resolve();
    s_ProxyFont.Resolve();
    s_ProxyLargeFont.Resolve();

    const int32_t L = panelLeft, R = panelRight, T = panelTop, B = panelBottom;
    // Columns and section lines as fixed offsets in the 476 x 448 panel. Each heading sits 10
    // above its line and the first row 18 below it.
    const int32_t c0 = L + 22, c1 = L + 42, c2 = L + 92, c3 = L + 302, c4 = L + 367;
    const int32_t r0 = T + 60, r1 = T + 150, r2 = T + 260, r3 = T + 310;
    PlxProject* target = ActiveOr(project);
    bool close = false;

    if (p.drawing && p.context) {
        _proxyGroup* group = target ? target->ActiveProxyGroup() : nullptr;
        // 2, 3. The backdrop, the frame, the title and the section lines.
        DrawPanelFrame(engine, ContentInPane(pane), Panel(), "Proxy",
                       {s_ProxyBackColor, s_ProxyEdgeColor, s_ProxyTitleColor, s_ProxyLargeFont},
                       {r0, r1, r2, r3});
        // DrawPanelFrame leaves the large title font set. The normal font must be back before the
        // rows are drawn and before the path widths are measured, or the columns would be laid out
        // for the wrong size.
        if (s_ProxyFont.font) p.context->SetFont(s_ProxyFont.font);

        // 4. Groups.
        p.Text("Proxy group", c0, r0 - 10, s_ProxyTextColor);
        if (target) {
            // A copy of the list, so the loop stays valid if activating a group changes the
            // project's own list.
            const std::vector<_proxyGroup*> groups = target->ProxyGroups;
            for (size_t i = 0; i < groups.size(); ++i) {
                const int32_t y = r0 + 18 + 16 * int32_t(i);
                const bool selected = groups[i] == group;
                // Rows are 16 apart and the hot area spans 14 pixels, from y - 10 to y + 3, so two
                // neighbouring rows can never both be hot.
                const bool hot = p.Hot(c0, y - 10, c2, y + 3);
                if (hot) {
                    MouseInfo::AddLine("Click to activate this group");
                    MouseInfo::AddLine(i == 0 ? "This group is from global configs"
                                              : "This group is saved within the project");
                }
                p.Text(groups[i]->name, c0, y,
                       selected ? (hot ? s_ProxyValueSelHotColor : s_ProxyValueSelColor)
                                : (hot ? s_ProxyValueHotColor : s_ProxyValueColor));
                if (p.Clicked(c0, y - 10, c2, y + 3)) {
                    // Copied first, so the argument does not depend on the group object while the
                    // active group is being changed.
                    const std::string name = groups[i]->name;
                    target->SetActiveProxyGroup(name.c_str());
                }
            }
            // Read again after the clicks, so the path section below already shows the newly
            // activated group in this same pass.
            group = target->ActiveProxyGroup();
        }

        // 5, 6. Render source and quality.
        p.Text("Render source", c0, r2 - 10, s_ProxyTextColor);
        p.Text(kRenderSources[std::clamp(renderSource, 0, 5)], c0, r2 + 18,
               p.Hot(c0, r2 + 8, c0 + 80, r2 + 21) ? s_ProxyValueHotColor : s_ProxyValueColor);
        // Each click steps to the next source and wraps: after index 5, "Proxy 4", comes index 0,
        // "Original". The quality below does the same over five entries.
        if (p.Clicked(c0, r2 + 8, c0 + 80, r2 + 21)) renderSource = (renderSource + 1) % 6;
        p.Text("Quality", c3, r2 - 10, s_ProxyTextColor);
        p.Text(kQualities[std::clamp(quality, 0, 4)], c3, r2 + 18,
               p.Hot(c3, r2 + 8, c3 + 80, r2 + 21) ? s_ProxyValueHotColor : s_ProxyValueColor);
        if (p.Clicked(c3, r2 + 8, c3 + 80, r2 + 21)) quality = (quality + 1) % 5;

        // 7. The active group's paths.
        const bool global = group && group->name == "global";
        int32_t widest = 0;
        if (group)
            for (auto& path : group->paths)
                widest = std::max(widest, p.Width(path->path));
        // The free space column is right-aligned at a distance set by the longest path. Paths
        // start at L + 22, so a widest path of 150 pixels ends at L + 172 and the column at L +
        // 266, leaving 94 pixels for the gap and the figure.
        const int32_t c5 = L + 116 + widest;
        p.Text("Path", c0, r1 - 10, s_ProxyTextColor);
        p.Right("Free Space", c5, r1 - 10, s_ProxyTextColor);
        size_t count = group ? group->paths.size() : 0;
        for (size_t i = 0; group && i < count; ++i) {
            const ProxyPath& path = *group->paths[i];
            const int32_t y = r1 + 18 + 16 * int32_t(i);
            p.Text(path.path, c0, y, s_ProxyValueColor);
            char space[64];
            // Cut to whole megabytes first, then divided: 1610612736 bytes become 1536 and print
            // as "1.50 GB".
            std::snprintf(space, sizeof space, "%.2f GB", double(path.freeBytes >> 20) / 1024.0);
            p.Right(space, c5, y, s_ProxyValueColor);
            if (global) continue;
            const bool hot = p.Hot(c4, y - 10, c4 + 30, y + 3);
            if (hot) MouseInfo::AddLine("Remove this path from the group");
            p.Text("Remove", c4, y, hot ? s_ProxyValueHotColor : s_ProxyValueColor);
            if (p.Clicked(c4, y - 10, c4 + 30, y + 3)) {
                RemoveProxyPath(group, i);
                // Leaves at once, because the reference to the path and the count are stale after
                // the removal. The panel stays open although the result is true, and the remaining
                // sections and the keys wait for the next pass.
                return true;
            }
        }
        // The "Add" row follows the last path and disappears once the group holds four.
        if (group && !global && count < 4) {
            const int32_t y = r1 + 18 + 16 * int32_t(count);
            const bool hot = p.Hot(c0, y - 10, c2, y + 3);
            if (hot) MouseInfo::AddLine("Add a new path to the group");
            p.Text("Add", c0, y, hot ? s_ProxyValueHotColor : s_ProxyValueColor);
            if (p.Clicked(c0, y - 10, c2, y + 3)) AddProxyPath(group);
        }

        // 8. Options.
        p.Text("Proxy Options", c0, r3 - 10, s_ProxyTextColor);
        p.Right("Resolution", c3, r3 - 10, s_ProxyTextColor);
        p.Right("Format", c4, r3 - 10, s_ProxyTextColor);
        // After a digit key the table gives way to one row for that level, provided its format is
        // found. The clickable rows are then gone, but the keys still work; reopening the panel
        // brings the table back.
        const ProxyFormat* keyboardFormat =
            keyboardLevel > 0 && ThePlx ? ThePlx->FindCodec(keyboardLevel) : nullptr;
        if (keyboardFormat) {
            const int32_t y = r3 + 18;
            p.Text(Format("%d", keyboardLevel - 1), c0, y, s_ProxyValueColor);
            p.Text(Format("Render Proxy %d", keyboardLevel - 1), c1, y, s_ProxyValueColor);
            p.Right(ResolutionText(*keyboardFormat), c3, y, s_ProxyValueColor);
            p.Right(FormatText(*keyboardFormat), c4, y, s_ProxyValueColor);
            p.Centred("Hold Esc to Cancel", (L + R) / 2, B - 12, s_ProxyTextColor);
        } else {
            const int32_t y = r3 + 18;
            p.Text("0", c0, y, s_ProxyValueSelColor);
            p.Text("Generate Mirror", c1, y,
                   p.Hot(c1, r3 + 8, c2 + 40, r3 + 21) ? s_ProxyValueSelHotColor : s_ProxyValueSelColor);
            p.Text("Activate", c2 + 80, y,
                   p.Hot(c2 + 70, r3 + 8, c3, r3 + 21) ? s_ProxyValueHotColor : s_ProxyValueColor);
            // The mirror row never forces a rerender, whatever keys are held with the click.
            if (p.Clicked(c1, r3 + 8, c2 + 40, r3 + 21)) BuildProxyScript(1, false);
            if (p.Clicked(c2 + 70, r3 + 8, c3, r3 + 21)) {
                // Switches the proxy mode without building a script, then closes, which also
                // cancels renders still running.
                if (PlxProject* active = ActiveOr(project)) active->SetProxyMode(1);
                close = true;
            }
            int32_t y5 = y;
            for (int32_t j = 2; j <= 5; ++j) {
                const int32_t row = r3 + 33 + 15 * (j - 2);
                // Set before the format check, so a level without a format leaves an empty row and
                // "Disable proxy" stays in place, 15 below the row of level 5 at r3 + 93.
                y5 = row;
                const ProxyFormat* format = ThePlx ? ThePlx->FindCodec(j) : nullptr;
                if (!format) continue;
                // Levels 2 to 5 are labelled 1 to 4, matching the digit keys.
                p.Text(Format("%d", j - 1), c0, row, s_ProxyValueColor);
                const bool hot = p.Hot(c1, row - 10, c2 + 40, row + 3);
                if (hot) MouseInfo::AddLine("Shift click to force rerender");
                p.Text(Format("Render Proxy %d", j - 1), c1, row,
                       hot ? s_ProxyValueHotColor : s_ProxyValueColor);
                p.Text("Activate", c2 + 80, row,
                       p.Hot(c2 + 70, row - 10, c3, row + 3) ? s_ProxyValueHotColor : s_ProxyValueColor);
                p.Right(ResolutionText(*format), c3, row, s_ProxyValueColor);
                p.Right(FormatText(*format), c4, row, s_ProxyValueColor);
                if (p.Clicked(c1, row - 10, c2 + 40, row + 3))
                    BuildProxyScript(j, p.window && p.window->ShiftOnly());
                if (p.Clicked(c2 + 70, row - 10, c3, row + 3)) {
                    if (PlxProject* active = ActiveOr(project)) active->SetProxyMode(j);
                    close = true;
                }
            }
            const int32_t yd = y5 + 15;
            p.Text("D", c0, yd, s_ProxyValueSelColor);
            p.Text("Disable proxy", c1, yd,
                   p.Hot(c1, y5 + 5, c2, y5 + 18) ? s_ProxyValueSelHotColor : s_ProxyValueSelColor);
            // Level 0 only turns the proxy mode off and the panel stays open, whereas the D key
            // does the same and closes it.
            if (p.Clicked(c1, y5 + 5, c2, y5 + 18)) BuildProxyScript(0, false);
            if (p.Clicked(c2 + 70, y5 + 5, c3, y5 + 18))
                if (PlxProject* active = ActiveOr(project)) active->SetProxyMode(0);
        }
    }

    // 9. Keys, in both passes.
    if (Window* window = p.window) {
        for (uint32_t key : {kKeyQ, VK_ESCAPE, VK_TAB})
            if (window->KeyHit(key, 0)) close = true;
        if (window->KeyHit(kKeyD, 0)) {
            if (PlxProject* active = ActiveOr(project)) active->SetProxyMode(0);
            close = true;
        }
        bool digit = false, force = false;
        for (uint32_t n = 0; n <= 4; ++n)
            if (window->KeyHit('0' + n, 0)) {
                // The digit is one below the level: '0' picks the mirror, level 1, and '3' picks
                // level 4, shown as "Render Proxy 3". If several digits are hit in one pass the
                // last one found wins, so only one script is built.
                keyboardLevel = int32_t(n) + 1;
                force = false;
                digit = true;
            }
        // Starts at 1, so the mirror cannot be forced from the keyboard. It runs after the plain
        // digits and therefore overrides them.
        for (uint32_t n = 1; n <= 4; ++n)
            if (window->KeyHit('0' + n, 1)) {
                keyboardLevel = int32_t(n) + 1;
                force = true;
                digit = true;
            }
        if (digit) BuildProxyScript(keyboardLevel, force);
    }

    // 10. "Close".
    if (p.drawing && p.context) {
        // Comes after the normal font was set, which is the font the label is both measured and
        // drawn in.
        const bool hot =
            PanelCloseLabel(p.context, Panel(), p.pointer, true, s_ProxyCloseColdColor, s_ProxyCloseHotColor);
        if (hot && p.window && p.window->LeftClicked(6)) close = true;
    }
    if (!close) return false;
    Close();
    return true;
}

// Collects what the script needs from the views as they stand now. A shown cut view with a sub
// item takes precedence and needs no runs, as the script finds its clips itself; otherwise each
// viewer of the active layout adds at most one run. Without the application or a layout the list
// of runs stays empty.
ProxyScriptRequest Proxy_Tool::GatherRequest(int32_t level, bool force) {
    ProxyScriptRequest request;
    request.project = project ? project->Name : std::string();
    request.level = level;
    request.force = force;
    request.quality = quality;
    request.source = renderSource;
    GetSettingInt("PROXYEXTRAFRAMES", request.extra);
    if (!ThePlx) return request;
    View_Cut* cut = ThePlx->cutView;
    if (cut && App_Plx::IsShown(cut) && cut->GetSubItem()) {
        request.cutView = true;
        return request;
    }
    // The player: every viewer of the active layout whose source resolves.
    PlayerLayout_Tool* layouts = project ? project->Layouts : nullptr;
    PlayerLayout_Layout* layout = layouts ? layouts->GetActiveLayout() : nullptr;
    if (!layout) return request;
    orvel::TrackView* panel = ThePlx->trackView;
    // 0 means no mark: the range then begins at the first frame, or ends at the last. Without a
    // track view both are 0, so everything is taken.
    const int32_t in = panel ? panel->Controls().loopIn : 0;
    const int32_t out = panel ? panel->Controls().loopOut : 0;
    for (auto& viewer : layout->viewers) {
        bool isTrack = false;
        Thumb_Item* item = viewer->GetSourceItem(&isTrack);
        // A viewer whose source does not resolve is skipped without stopping the others.
        if (!item) continue;
        ProxyScriptRequest::PlayerRun run;
        if (isTrack) {
            // The track from the viewer's source, not from its renders: those are freed by every
            // proxy-mode change and built again only when the player draws.
            SourcePath source(viewer->source);
            source.Resolve();
            auto* track = dynamic_cast<_TrackM*>(source.node ? source.node->renderNode : nullptr);
            if (!track) continue;
            int32_t first = -1, last = -1;
            // The out mark is exclusive, so marks 40 and 100 look up the clips under frames 40 and
            // 99. Without an out mark the last frame of the track is used. If either frame has no
            // clip, the whole viewer is left out.
            const int32_t lastFrame = out > 0 ? out - 1 : TrackComputeLength(track) - 1;
            if (!TrackClipAtFrame(track, std::max(in, 0), &first) ||
                !TrackClipAtFrame(track, lastFrame, &last) || first < 0 || last < first)
                continue;
            run.track = true;
            run.sub = Projects().ItemName(item);
            run.trackName = track->node ? track->node->name : std::string();
            // Both ends are included. Only indices are handed on, so a clip that the marks touch
            // in part is still rendered over its full range.
            for (int32_t c = first; c <= last; ++c)
                run.clips.emplace_back(c, viewer->GetClipVersion(TrackClipAt(track, c), c));
        } else {
            run.item = Projects().ItemName(item);
            run.start = viewer->GetStartFrame();
            run.in = in;
            run.out = out;
            // The length supplies the last frame when no out mark is set.
            run.frames = ItemLength(item);
        }
        request.player.push_back(std::move(run));
    }
    return request;
}

// Common end of the row clicks and digit keys. Level 0 or below switches proxies off and queues
// nothing; any other level queues a script and then makes that level the project's proxy mode,
// whether or not the request found anything to render.
void Proxy_Tool::BuildProxyScript(int32_t level, bool force) {
    PlxProject* target = ActiveOr(project);
    if (level <= 0) {
        if (target) target->SetProxyMode(0);
        return;
    }
    // The render step names the proxy files from the frame cache's mirror folders: they must be
    // the active group's before the queues run, or every frame finds no proxy file, counts as up
    // to date and is skipped (the start-up project is made active without them).
    ProjectOps().UpdateFileCachePaths(target);
    const std::string text = ProxyScriptText(GatherRequest(level, force));
    if (ThePlx) ThePlx->QueueScript(1, text.c_str(), true);
    // Forgets the previous job's peak, so a smaller job does not start with its bar partly filled:
    // with an old peak of 500, a job of 100 frames would begin at 400 of 500.
    progressMaximum = 0;
    if (target) target->SetProxyMode(level);
}

void Proxy_Tool::AddProxyPath(_proxyGroup* group) {
    const char* chosen = ThePlx ? ThePlx->AskFile(kAskProxyFolder, nullptr, nullptr) : nullptr;
    PlxProject* target = Projects().ActiveProject();
    // A null or empty answer adds no path. The test also guarantees that the string below has a
    // last character to look at.
    if (chosen && *chosen && group) {
        std::string folder = chosen;
        // Stored folders end in a backslash: "D:\Proxy" becomes "D:\Proxy\", and one that already
        // has it is unchanged.
        if (folder.back() != '\\') folder += '\\';
        // FreeSpace is called right away so that the new row has a figure, as Init has already
        // run.
        group->AddPath(folder.c_str())->FreeSpace();
        ProjectOps().UpdateFileCachePaths(target);
    }
    if (target) target->SetNeedsSaving(true);
}

void Proxy_Tool::RemoveProxyPath(_proxyGroup* group, size_t index) {
    // An index out of range removes nothing. Erasing shifts the later paths down and invalidates
    // references into the list, so a caller must not go on using one. Only the entry goes; no
    // files are deleted here.
    if (group && index < group->paths.size()) group->paths.erase(group->paths.begin() + ptrdiff_t(index));
    PlxProject* target = Projects().ActiveProject();
    // Follows the erase, so the cache folders are taken from the shortened list.
    ProjectOps().UpdateFileCachePaths(target);
    if (target) target->SetNeedsSaving(true);
}
