/*
 * Shows farm jobs and farm slaves as two lists in one panel, keeps them current by polling, and
 * turns keys into requests for the farm client. A drawing pass goes from Draw through LayOut and
 * Refresh to Process, where the lists call OnSlot back for their rows. Refresh moves complete
 * lists into jobs and slaves. The rows hold plain pointers into these vectors, so they are cleared
 * before a vector is replaced and filled again afterwards. Replacing jobs also takes the link's
 * request lock, because the comp queries read that vector, whether the panel is open or not.
 */
#include "farm/link/FarmTool.h"

#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "farm/FarmLists.h"
#include "orvel/ListPopup.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "platform/Stopwatch.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "tools/ReviewToolsInstall.h"
#include "views/KeyHelp.h"
#include "views/PaneViews.h"

#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr double kPollSeconds = 10.0;
constexpr int32_t kRowHeight = 15;

orvel::SkinColor s_FarmBackColor("Tool.Farm.BackColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmEdgeColor("Tool.Farm.GUIEdgeColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmTitleColor("Tool.Farm.TitleColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmTextColor("Tool.Farm.TextColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmTextHotColor("Tool.Farm.TextHotColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmErrorColor("Tool.Farm.TextErrorColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmErrorHotColor("Tool.Farm.TextErrorHotColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmCompletedColor("Tool.Farm.TextCompletedColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmCompletedHotColor("Tool.Farm.TextCompletedHotColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmLogColor("Tool.Farm.SomeHotColor", 1, 1, 1, 1);
orvel::SkinFont s_FarmFont("Tool.Farm.Font");
orvel::SkinFont s_FarmLargeFont("Tool.Farm.LargeFont");
// Skin keys of the farm panel that skins carry and nothing draws in.
orvel::SkinColor s_FarmSelColor("Tool.Farm.TextSelColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmColdColor("Tool.Farm.TextColdColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmCloseColdColor("Tool.Farm.CloseColdColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmCloseHotColor("Tool.Farm.CloseHotColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmInsertBackColor("Tool.Farm.InsertBackColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmValueColor("Tool.Farm.ValueColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmValueSelColor("Tool.Farm.ValueSelColor", 1, 1, 1, 1);
orvel::SkinColor s_FarmValueHotColor("Tool.Farm.ValueHotColor", 1, 1, 1, 1);
orvel::SkinFont s_FarmServerSmallFont("FarmServer.SmallFont");

class StopwatchPollClock : public FarmPollClock {
public:
    double Elapsed() override { return watch.Elapsed(); }
    void Restart() override { watch.Restart(); }
    Stopwatch watch; // runs from its construction at program start
};
// Since this clock has run from program start, a panel whose first Refresh comes later than ten
// seconds after that polls at once instead of waiting another ten.
StopwatchPollClock s_ProcessPollClock;

// Colours are resolved at each use, so the components must be read after this call and not kept
// from an earlier pass.
const orvel::SkinColor& Resolved(orvel::SkinColor& colour) {
    colour.Resolve();
    return colour;
}

void UseTextColour(DrawContext* context, orvel::SkinColor& colour) {
    const orvel::SkinColor& c = Resolved(colour);
    context->SetTextColor(c.red, c.green, c.blue, c.alpha);
}

// When no font is there after Resolve, the context keeps whichever font was set before.
void UseFont(DrawContext* context, orvel::SkinFont& font) {
    font.Resolve();
    if (font.font) context->SetFont(font.font);
}

void DrawLeft(DrawContext* context, const std::string& text, int32_t x, int32_t y) {
    context->TextDraw(text.c_str(), int(text.size()), float(x), float(y));
}

void DrawRight(DrawContext* context, const std::string& text, int32_t x, int32_t y) {
    context->TextDrawRight(text.c_str(), int(text.size()), float(x), float(y));
}

// Frees the row alone: the job or slave it points at is an element of the panel's vector. The list
// hands rows over as void pointers, so the cast has to name the very type that FillJobList and
// FillSlaveList allocate.
void FreeFarmListItem(void* item) {
    delete static_cast<FarmListItem*>(item);
}

// Null for a null view as well as for a view that is not a pane, so the result has to be tested.
PaneView* AsPane(brelView* view) {
    return dynamic_cast<PaneView*>(view);
}

// The engine from GetEngine wins; the pane's own member serves when that is null, and the result
// can still be null.
Engine2D* PaneEngine(PaneView* pane) {
    if (!pane) return nullptr;
    return pane->GetEngine() ? pane->GetEngine() : pane->engine;
}

// A view without a native window answers false, so no key acts there.
bool PlainKeyHit(brelView* view, uint32_t key) {
    PaneView* pane = AsPane(view);
    Window* window = pane ? pane->GetNativeHandle() : nullptr;
    return window && window->KeyHit(key, 0);
}

// The keyboard help page of the panel.
void AddFarmKeyHelp(brelView* view) {
    // The rows are added only when AddContext answers true; a refusal leaves the help page without
    // a second set of them.
    if (!ThePlx || !ThePlx->keyHelp || !ThePlx->keyHelp->AddContext(tool_pages::kFarmKeys, view)) return;
    const std::string indent(55, ' ');
    const std::pair<std::string, const char*> rows[] = {
        {indent + "--- Farm tool ---", ""},
        {"D", "Delete job"},
        {"P", "Job priority up"},
        {"Q or Esc", "Close manager"},
        {indent + "--- Global keys ---", ""},
        {"F4", "Switch to full screen"},
        {"Ctrl + Q", "Close window/Quit"},
        {"H", "Close this help"},
    };
    for (const auto& [key, description] : rows)
        ThePlx->keyHelp->AddKey(tool_pages::kFarmKeys, key.c_str(), description);
}

} // namespace

FarmPollClock& ProcessFarmPollClock() {
    return s_ProcessPollClock;
}

Farm_Tool::Farm_Tool() : link(std::make_unique<FarmLink>()) {}

Farm_Tool::~Farm_Tool() {
    if (!standalone) active = false;
    // The lists free their rows before the records they point at go.
    for (ListPopup* list : {slaveList.get(), jobList.get()})
        if (list) list->Clear();
    slaveList.reset();
    jobList.reset();
    link.reset();
}

// Centres the fixed box in an area that starts at 0,0. For 1920 x 1080 the centre is 960,540 and
// the panel runs from 457,366 to 1463,714; the job area is then 99 high (436 to 535), six whole
// rows of 15, and the slave area 80 high (565 to 645), five rows. Nothing is clamped: a width of
// 800 puts the left edge at 400 - 503 = -103.
Farm_Tool::Layout Farm_Tool::ComputeLayout(int32_t width, int32_t height) {
    Layout l;
    l.cx = width / 2;
    l.cy = height / 2;
    l.panel = {l.cx - 503, l.cy - 174, l.cx + 503, l.cy + 174};
    l.jobHeader = l.cy - 114;
    l.slaveHeader = l.cy + 15;
    l.nameX = l.cx - 481;
    l.framesX = l.cx + 27;
    l.finishedX = l.cx + 277;
    l.elapsedX = l.cx + 390;
    l.estimatedX = l.cx + 465;
    l.jobArea = {l.panel.left + 20, l.jobHeader + 10, l.panel.right - 20, l.slaveHeader - 20};
    l.slaveArea = {l.panel.left + 20, l.slaveHeader + 10, l.panel.right - 20, l.slaveHeader + 90};
    return l;
}

// Both passes call this before they use layout, because the row functions take their columns from
// it. With a window at x 0 and content starting at x 100, dx is 100 and the centred box moves
// right by that much.
Farm_Tool::Layout Farm_Tool::LayOut(brelView* over) {
    const RectI content = ContentRect();
    layout = ComputeLayout(content.right - content.left, content.bottom - content.top);
    // The pane draws in its window rectangle's coordinates; the content may start inside it.
    if (PaneView* pane = AsPane(over)) {
        const ViewRect window = pane->mainViewport.GetWindowRect();
        const int32_t dx = content.left - window.x, dy = content.top - window.y;
        if (dx || dy) {
            // Each x moves by dx and each y by dy. A coordinate added to Layout has to be shifted
            // here too, or it stays behind when the content is inset.
            Layout shifted = layout;
            auto move = [&](RectI& r) { r = {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; };
            shifted.cx += dx, shifted.cy += dy;
            move(shifted.panel), move(shifted.jobArea), move(shifted.slaveArea);
            shifted.jobHeader += dy, shifted.slaveHeader += dy;
            shifted.nameX += dx, shifted.framesX += dx, shifted.finishedX += dx;
            shifted.elapsedX += dx, shifted.estimatedX += dx;
            layout = shifted;
        }
    }
    return layout;
}

void Farm_Tool::RequestLists(bool withSlaves) {
    RequestFarmLists(*link, withSlaves);
}

// Can be called again after Close: the list objects are kept and only their rows dropped. Before
// the first Open there are no list objects, and Refresh then updates just the vectors.
void Farm_Tool::Open(brelView* over) {
    active = true;
    if (!slaveList) slaveList = std::make_unique<ListPopup>();
    if (!jobList) jobList = std::make_unique<ListPopup>();
    for (ListPopup* list : {slaveList.get(), jobList.get()}) {
        // A list kept from an earlier opening still has its freeFunc here, so its rows can be
        // freed; a new list has none yet and no rows either.
        list->Clear();
        list->rowFunc = &Farm_Tool::OnSlot;
        list->freeFunc = &FreeFarmListItem;
        list->rowHeight = kRowHeight;
    }
    // The rows come back with the next complete lists.
    AddFarmKeyHelp(over);
    RequestLists(true);
    jobList->ScrollToEnd();
}

// Rows, records and the client thread stay. Refresh keeps polling the jobs for the comp queries,
// but with active false it no longer asks for the slaves.
void Farm_Tool::Close() {
    if (standalone) return;
    active = false;
    if (ThePlx) ThePlx->FlushCaches(false);
}

void Farm_Tool::Draw(brelView* over) {
    BeginToolDraw(tool_pages::kFarmKeys);
    LayOut(over);
    view = over;
    PaneView* pane = AsPane(over);
    Engine2D* engine = PaneEngine(pane);
    drawContext = engine ? engine->Context() : nullptr;
    // An engine implies a pane, so pane needs no test of its own inside. Without an engine or
    // context nothing is painted here, but Refresh and Process below still run.
    if (engine && drawContext) {
        const RectI content = ContentRect();
        const ViewRect window = pane->mainViewport.GetWindowRect();
        // The same content offset that LayOut applies, so the background and the panel agree when
        // the content is inset.
        const float left = float(content.left - window.x), top = float(content.top - window.y);
        const orvel::SkinColor& back = Resolved(s_FarmBackColor);
        engine->SetFillColor(int(back.red * 255), int(back.green * 255), int(back.blue * 255),
                             int(back.alpha * 255));
        engine->FillRect(left, top, left + float(content.right - content.left),
                         top + float(content.bottom - content.top));
        const RectI& p = layout.panel;
        ListPopup::DrawFrame(engine, {p.left, p.top}, {p.right, p.bottom});

        // The title's dots run while a batch is under way.
        int32_t dots = 0;
        if (link->State().BatchRunning()) {
            // The counter goes up once per drawn pass, so the speed of the dots follows the
            // drawing rate. The first pass of a batch shows one dot, the ninth nine, the tenth
            // none again.
            ++dotsCounter;
            dots = dotsCounter % 10;
        } else {
            dotsCounter = 0;
        }
        UseFont(drawContext, s_FarmLargeFont);
        UseTextColour(drawContext, s_FarmTitleColor);
        // Drawn from a fixed left edge, so the word stays in place while the dots grow to its
        // right.
        DrawLeft(drawContext, "Farming" + std::string(size_t(dots), '.'), (p.left + p.right) / 2 - 50,
                 p.top + 25);

        const orvel::SkinColor& edge = Resolved(s_FarmEdgeColor);
        drawContext->SetColor(edge.red, edge.green, edge.blue, edge.alpha);
        for (int32_t y : {layout.jobHeader, layout.slaveHeader})
            drawContext->Line(float(p.left + 13), float(y), float(p.right - 14), float(y));

        UseFont(drawContext, s_FarmFont);
        UseTextColour(drawContext, s_FarmTextColor);
        const int32_t jobY = layout.jobHeader - 10, slaveY = layout.slaveHeader - 10;
        DrawLeft(drawContext, "Filename", layout.nameX, jobY);
        DrawRight(drawContext, "Frames in Queue", layout.framesX, jobY);
        DrawRight(drawContext, "Frames Finished", layout.finishedX, jobY);
        DrawRight(drawContext, "Elapsed", layout.elapsedX, jobY);
        DrawRight(drawContext, "Estimated", layout.estimatedX, jobY);
        DrawLeft(drawContext, "Slaves", layout.nameX, slaveY);
    }
    // Lists are taken over before Process runs them, so the rows drawn in this pass already point
    // at the new records.
    Refresh();
    Process(over, 1);
}

// Draw calls this with mode 1, and an input pass can come without a Draw before it, so the layout
// and the context are set again here.
bool Farm_Tool::Process(brelView* over, int32_t mode) {
    BeginToolProcess(over, tool_pages::kFarmManual);
    LayOut(over);
    view = over;
    PaneView* pane = AsPane(over);
    Engine2D* engine = PaneEngine(pane);
    if (engine) drawContext = engine->Context();
    bool handled = false;
    bool close = false;

    // The close word, in the drawing pass: hot under the pointer, where a left click closes. The
    // input pass leaves the click to the lists' sliders.
    if (mode == 1) {
        s_FarmFont.Resolve();
        const orvel::SkinColor& plain = Resolved(s_FarmTextColor);
        const orvel::SkinColor& hotColour = Resolved(s_FarmTextHotColor);
        const LabelColours closeColours = {{plain.red, plain.green, plain.blue, plain.alpha},
                                           {hotColour.red, hotColour.green, hotColour.blue, hotColour.alpha}};
        const bool hot = LabelButton(over, s_FarmFont.font, "Close", layout.panel.left + 20,
                                     layout.panel.top + 21, 1, closeColours);
        Window* window = pane ? pane->GetNativeHandle() : nullptr;
        if (hot && window && window->LeftClicked(6)) close = true;
    }
    // Tab closes as well as Q and Escape. On a standalone panel Close does nothing, yet the key
    // still counts as used. Close only clears the active mark, so the lists below are still run in
    // this pass.
    if (close || PlainKeyHit(over, 'Q') || PlainKeyHit(over, VK_ESCAPE) || PlainKeyHit(over, VK_TAB)) {
        Close();
        handled = true;
    }
    if (PlainKeyHit(over, 'R')) {
        RequestLists(true);
        handled = true;
    }
    bool chosen = false;
    if (jobList && jobList->Run(over, {layout.jobArea.left, layout.jobArea.top},
                                {layout.jobArea.right, layout.jobArea.bottom}, chosen, mode))
        handled = true;
    if (slaveList && slaveList->Run(over, {layout.slaveArea.left, layout.slaveArea.top},
                                    {layout.slaveArea.right, layout.slaveArea.bottom}, chosen, mode))
        handled = true;
    return handled || chosen;
}

// Asking and taking over are separate steps: the reply to a request is picked up by whichever
// later call finds a list complete. Between replies the old records stay on show.
void Farm_Tool::Refresh() {
    if (pollClock->Elapsed() >= kPollSeconds) {
        // Restarted at the request and not at the reply, so a slow or silent farm is still asked
        // just once per interval.
        pollClock->Restart();
        RequestLists(active);
    }
    std::vector<FarmJob> newJobs;
    std::vector<FarmSlave> newSlaves;
    const FarmListsTaken taken = TakeFarmLists(link->State(), &newJobs, &newSlaves);
    // Jobs and slaves are reported apart, so one list can be replaced while the other stays. The
    // old rows go first, since the move below leaves their pointers dangling.
    if (taken.jobs) {
        // The comp queries read the records under the request lock.
        if (jobList) jobList->Clear();
        {
            // Held for the move alone. The new list was collected beforehand, and filling the rows
            // afterwards only reads jobs.
            std::scoped_lock lock(link->State().requestLock);
            jobs = std::move(newJobs);
        }
        FillJobList();
    }
    // No lock here, unlike for the jobs: the comp queries do not read slaves.
    if (taken.slaves) {
        if (slaveList) slaveList->Clear();
        slaves = std::move(newSlaves);
        FillSlaveList();
    }
}

// Each row keeps the address of a vector element, so jobs must not grow or be reassigned while
// rows exist. Before the first Open there is no list to fill, and the records serve the comp
// queries alone.
void Farm_Tool::FillJobList() {
    if (!jobList) return;
    for (FarmJob& job : jobs)
        jobList->AddItem(new FarmListItem{nullptr, &job, this});
}

void Farm_Tool::FillSlaveList() {
    if (!slaveList) return;
    for (FarmSlave& slave : slaves)
        slaveList->AddItem(new FarmListItem{&slave, nullptr, this});
}

// Blocks the calling thread for the whole pause, 500 milliseconds by default. The row stays as it
// was until a later Refresh takes over the lists requested here.
void Farm_Tool::SendJobCommand(const std::string& command) {
    link->State().QueueRequest(command);
    link->Wake();
    // The client thread takes the command meanwhile; fresh lists follow when it did.
    std::this_thread::sleep_for(std::chrono::milliseconds(commandPauseMilliseconds));
    RequestLists(true);
}

// The columns come from layout and not from the row rectangle, which keeps them under the headers
// that Draw places with the same values. A job neither crashed nor completed keeps the text colour
// set by OnSlot.
void Farm_Tool::DrawJobRow(const FarmJob& job, bool hot, const RectI& row) {
    if (hot) MouseInfo::AddLine("D - Delete job, P - Priority up");
    if (job.state == kFarmJobCrashed)
        UseTextColour(drawContext, hot ? s_FarmErrorColor : s_FarmErrorHotColor);
    else if (job.state == kFarmJobCompleted)
        UseTextColour(drawContext, hot ? s_FarmCompletedColor : s_FarmCompletedHotColor);
    const int32_t y = row.bottom - 7;
    const FarmJobRowTexts texts = JobRowTexts(job);
    DrawLeft(drawContext, texts.name, layout.nameX, y);
    DrawRight(drawContext, texts.frames, layout.framesX, y);
    if (!texts.finished.empty()) DrawRight(drawContext, texts.finished, layout.finishedX, y);
    if (!texts.elapsed.empty()) DrawRight(drawContext, texts.elapsed, layout.elapsedX, y);
    if (!texts.estimated.empty()) DrawRight(drawContext, texts.estimated, layout.estimatedX, y);
    if (hot) {
        UseTextColour(drawContext, s_FarmLogColor);
        // The log of the job under the pointer goes into the slave part of the panel,
        // right-aligned with the last column. With the slave header at 555 the lines stand at 568,
        // 578, 588 and so on.
        int32_t logY = layout.slaveHeader + 13;
        for (const std::string& line : job.logLines) {
            DrawRight(drawContext, line, layout.estimatedX, logY);
            logY += 10;
        }
    }
}

void Farm_Tool::DrawSlaveRow(const FarmSlave& slave, int32_t index, bool hot, const RectI& row) {
    if (slave.status == kFarmSlaveError)
        UseTextColour(drawContext, hot ? s_FarmErrorHotColor : s_FarmErrorColor);
    const int32_t y = row.bottom - 7;
    const FarmSlaveRowTexts texts = SlaveRowTexts(slave, index);
    DrawLeft(drawContext, texts.name, layout.nameX, y);
    if (!texts.frames.empty()) DrawRight(drawContext, texts.frames, layout.framesX, y);
}

// Being static, it finds its panel through the row item. It answers false even after D or P has
// sent a command.
bool Farm_Tool::OnSlot(brelView* over, int32_t index, bool hot, const RectI& row, void* item, int32_t mode) {
    auto* entry = static_cast<FarmListItem*>(item);
    if (!entry || !entry->panel) return false;
    Farm_Tool& panel = *entry->panel;
    if (mode == 1 && panel.drawContext) {
        // Font and colour are set anew for each row, because the row before may have left an
        // error, completed or log colour behind.
        UseFont(panel.drawContext, s_FarmFont);
        UseTextColour(panel.drawContext, s_FarmTextColor);
        if (entry->job) panel.DrawJobRow(*entry->job, hot, row);
        if (entry->slave) panel.DrawSlaveRow(*entry->slave, index, hot, row);
    }
    // Acts on the job under the pointer only; slave rows have no keys. Sending a command leaves
    // rows and records alone, which matters because the list is still running its rows when this
    // is called.
    if (hot && entry->job) {
        const int32_t id = entry->job->id;
        if (PlainKeyHit(over, 'D')) panel.SendJobCommand(FarmJobDeleteRequest(id));
        if (PlainKeyHit(over, 'P')) panel.SendJobCommand(FarmJobRushRequest(id));
    }
    return false;
}

// Works on the last job list taken over, so the answer can lag behind the farm by a poll interval
// or more. The leading :: reaches the free function that the member of the same name hides.
bool Farm_Tool::IsCompFarming(const char* name) {
    std::scoped_lock lock(link->State().requestLock);
    return ::IsCompFarming(jobs, name);
}

bool Farm_Tool::IsCompRunning(const char* name) {
    std::scoped_lock lock(link->State().requestLock);
    return ::IsCompRunning(jobs, name);
}

int32_t Farm_Tool::CompFarmPercent(const char* name) {
    std::scoped_lock lock(link->State().requestLock);
    return ::CompFarmPercent(jobs, name);
}
