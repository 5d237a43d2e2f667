/*
 * Draws and runs the render panel: a list with a row for each queue that has a first output, whose
 * buttons edit that output and whose keys start, name, reveal or delete it. Init binds the panel
 * to a project and fills the list; Draw then makes the drawing pass through Process and afterwards
 * advances a running render by a few steps. Process in mode 0 is the input pass, and in both modes
 * the rows are reached through the list, which calls DoSlot and so Row. Row reports back through
 * the hovered entry, the pending delete and the changed flag, which Process reads once the list
 * has run. The queue being rendered and the output being dragged live in file-wide variables, so
 * they last from one pass to the next.
 */
#include "tools/RenderTool.h"

#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "graph/RenderLib.h"
#include "media/formats/ImageTypes.h"
#include "media/movies/MovieCodecQuery.h"
#include "orvel/DragValue.h"
#include "orvel/ListPopup.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "platform/Log.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectList.h"
#include "render/QueueControls.h"
#include "render/RenderQueue.h"
#include "tools/PanelFrame.h"
#include "tools/ReviewToolsInstall.h"
#include "views/KeyHelp.h"
#include "views/PaneViews.h"
#include "views/cut/MouseItems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Process resolves these and the two fonts before it draws with them. Draw uses them too, so it
// must call Process first.
orvel::SkinColor s_RenderBackColor("Tool.Render.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_RenderEdgeColor("Tool.Render.GUIEdgeColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_RenderTitleColor("Tool.Render.TitleColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_RenderTextColor("Tool.Render.TextColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_RenderValueColor("Tool.Render.ValueColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_RenderCloseColdColor("Tool.Render.CloseColdColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_RenderCloseHotColor("Tool.Render.CloseHotColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_RenderDoneColor("Tool.Render.Progress.DoneColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_RenderToDoColor("Tool.Render.Progress.ToDoColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_RenderFont("Tool.Render.Font");
orvel::SkinFont s_RenderLargeFont("Tool.Render.LargeFont");
// Declared so that skins may carry them; the panel draws with none of them.
orvel::SkinColor s_RenderUnused[] = {
    {"Tool.Render.TextSelColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.TextColdColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.TextHotColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.InsertBackColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.ValueSelColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.ValueHotColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.ValueSelHotColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.ValueSelBackColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.TextCompletedColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.TextCompletedHotColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.SomeHotColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.TextErrorColor", 1.0f, 1.0f, 1.0f, 1.0f},
    {"Tool.Render.TextErrorHotColor", 1.0f, 1.0f, 1.0f, 1.0f},
};

// The numeric fields' drag ids.
constexpr int32_t kDragQuality = 17, kDragKeys = 18, kDragWidth = 20, kDragHeight = 21;
constexpr int32_t kAskSaveMedia = 7;
// Menu kinds: passed to OpenMenu and handed back with the choice, where RunMenu branches on them.
constexpr int32_t kRowMenu = 2, kCodecMenu = 3;

// Shared with the render: the queue and output last started, for the progress bar; the output
// whose field is dragged and its width when the drag began.
_Queue3* s_RenderQueue = nullptr;
_Queue3Out* s_RenderOutput = nullptr;
_Queue3Out* s_DragOutput = nullptr;
int32_t s_DragStartWidth = 0;

std::string Printed(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string PrintedInt(const char* format, int64_t value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Rebuild allocates the entries with new as RenderEntry, and the list keeps them as void pointers,
// so the cast here must stay the same type. The queue and the output belong to the controls and
// are not deleted here.
void FreeEntry(void* item) {
    delete static_cast<RenderEntry*>(item);
}

// Truncated toward zero, as the output setters take script numbers.
int32_t Truncated(double value) {
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, so those cases
    // are dealt with before the cast: infinity gives 0, 1e12 gives 2147483647, and -2.9 gives -2.
    if (!std::isfinite(value)) return 0;
    return int32_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// The file name part of a path (after the last separator).
size_t FileNameStart(const std::string& path) {
    // Either separator counts. "C:\out\a.mov" gives 7, a bare name gives 0, and a path that ends
    // in a separator gives its own length, which means an empty name.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

// Makes a chosen path fit the output's file type; a null extension counts as empty. A sequence
// also needs a '#' as its frame mark. When the type of the path differs from that of the
// extension, the extension is appended and nothing is cut off: "shot.mov" with ".jpg" becomes
// "shot.mov#.jpg".
std::string FixOutputExtension(const std::string& path, const char* extension, bool sequence) {
    const std::string ext = extension ? extension : "";
    if (sequence) {
        if (ImageTypeFromName(path.c_str()) != ImageTypeFromName(ext.c_str())) return path + "#" + ext;
        // Looks for the mark in the file name alone, so a '#' in a folder does not count:
        // "C:\job#1\shot.jpg" still goes on to get its own mark.
        if (path.find('#', FileNameStart(path)) != std::string::npos) return path;
        const size_t dot = path.rfind('.');
        // A path without '.' gets the frame mark and the extension appended.
        if (dot == std::string::npos) return path + "#" + ext;
        // The old extension is replaced by the mark and the new one: "shot.jpg" becomes
        // "shot#.jpg".
        return path.substr(0, dot) + "#" + ext;
    }
    // Movies take no frame mark. "clip.avi" with ".mov" becomes "clip.avi.mov", while a name that
    // already has the right type is returned as it is.
    if (MovieTypeFromName(path.c_str()) != MovieTypeFromName(ext.c_str())) return path + ext;
    return path;
}

Render_Tool::Render_Tool() = default;

Render_Tool::~Render_Tool() {
    // The list gives its entries back to the entry-freeing function.
    if (list) list->Clear();
    // The drag state is shared and outlives the panel. A drag is ended here only if this panel
    // began it, which s_DragOutput tells; clearing the pointer then keeps a later panel from
    // writing to this output.
    if (s_DragOutput && orvel::DragValue::ActiveId() != 0) orvel::DragValue::End();
    s_DragOutput = nullptr;
}

// Looked up anew on each call, and null without a project or when the project has no render
// control, so callers test the result.
QueueControls* Render_Tool::Controls() const {
    return project ? project->RenderControl : nullptr;
}

// Opens the panel, and may be called again to reopen it: the list object is kept and only its rows
// are made anew. The project, the view and the source node are borrowed and must stay valid while
// the panel uses them.
void Render_Tool::Init(brelView* owner, PlxProject* target, void* sourceNode) {
    ownerView = owner;
    project = target;
    source = sourceNode;
    active = true;
    EnsureMovieCodecs();
    // The key lines are added only when AddContext returns true, so an opening for which it
    // returns false adds none.
    if (ThePlx && ThePlx->keyHelp && ThePlx->keyHelp->AddContext(tool_pages::kRenderKeys, owner)) {
        const std::string lead(55, ' ');
        KeyHelp& help = *ThePlx->keyHelp;
        help.AddKey(9, (lead + "--- Render tool ---").c_str(), "");
        help.AddKey(9, "A", "Add entry");
        help.AddKey(9, "D", "Delete entry");
        help.AddKey(9, "R", "Render entry");
        help.AddKey(9, "S", "Save as...");
        help.AddKey(9, "Shift + O", "Open Explorer to Rendered Media");
        help.AddKey(9, (lead + "--- Global keys ---").c_str(), "");
        help.AddKey(9, "Ctrl + Q", "Close window/Quit");
        help.AddKey(9, "H", "Close this help");
    }
    // Draw deactivates the panel when either flag is set, so a flag left from the last closing
    // would shut the reopened panel on its first Draw.
    cancelRequested = closeRequested = false;
    if (!list) {
        list = std::make_unique<ListPopup>();
        // The list takes a plain function, so the static DoSlot stands in for Row and finds the
        // panel through the entry.
        list->rowFunc = &Render_Tool::DoSlot;
        list->freeFunc = &FreeEntry;
    }
    list->rowHeight = 15;
    Rebuild();
}

// Must run after queues are added or deleted, since the entries hold raw pointers to queues and
// outputs. It also guarantees something to show: an empty control gets one queue, and a queue
// without outputs gets a QuickTime output with quality 0.75.
void Render_Tool::Rebuild() {
    // Cleared before the list, because clearing frees the entry this points to.
    hoveredEntry = nullptr;
    hoveredRow = 0;
    if (list) list->Clear();
    QueueControls* controls = Controls();
    if (!controls) return;
    if (controls->queues.empty()) controls->QueueCreate("default");
    for (_Queue3* queue : controls->queues) {
        if (queue->outputs.empty()) {
            _Queue3Out* output = queue->OutputCreate("output");
            output->quality = 0.75;
            output->SetInterface("QUICKTIME");
            output->SetFormat("avc1");
        }
        _Queue3Out* first = queue->GetOutput(0);
        if (!first) continue;
        // Existing queues are pointed at the new source too, so they render the node given to the
        // latest Init.
        queue->SetSourceNode(source);
        // Entries go in queue order, because deletion passes a row's index to DeleteQueueAt as the
        // queue's position. Sorting or filtering the rows would make it delete a different queue.
        if (list) list->AddItem(new RenderEntry{controls, queue, first, this});
    }
}

// Runs at the start of both Draw and Process, so the rectangle follows a resized pane. The width
// is the content's less 100, but at least 800: 1200 gives 1100, and 850 gives 800.
void Render_Tool::Layout(brelView* pane) {
    const RectI content = ContentInPane(pane);
    const int32_t width = content.right - content.left, height = content.bottom - content.top;
    const RectI panel = CentredPanel(content, std::max(width - 100, 800), 318);
    panelLeft = panel.left;
    panelRight = panel.right;
    panelTop = panel.top;
    panelBottom = panel.bottom;
    headingY = content.top + height / 2 - 99;
    fileNameY = content.top + height / 2 + 118;
}

// Only sets the render going; the frames are made by the steps in Draw. Does nothing without a
// queue or a render control.
void Render_Tool::StartRender(_Queue3* queue) {
    QueueControls* controls = Controls();
    if (!queue || !controls) return;
    // Kept for the progress bar. They are plain pointers that a later deletion can leave behind,
    // so Draw checks them before use.
    s_RenderQueue = queue;
    s_RenderOutput = queue->GetOutput(0);
    // The unsaved mark goes to the active project of the project list, which is looked up
    // separately from the project given to Init.
    if (PlxProject* active = Projects().ActiveProject()) active->SetNeedsSaving(true);
    WriteRecentProjects();
    controls->Render(queue);
}

// Asks for a file, starting from the output's current name, and then adjusts the answer to the
// output's interface.
void Render_Tool::SaveAs(_Queue3Out* output) {
    if (!output || !ThePlx) return;
    // Refreshed before it is split, so the dialog opens on the current default name and folder.
    output->UpdateDefaultFilename();
    const std::string current = output->fileName;
    const size_t start = FileNameStart(current);
    const std::string name = current.substr(start), folder = current.substr(0, start);
    const char* chosen = ThePlx->AskFile(kAskSaveMedia, name.empty() ? nullptr : name.c_str(),
                                         folder.empty() ? nullptr : folder.c_str());
    // Without a chosen file the output keeps its settings and the panel does not count as changed.
    if (!chosen) return;
    std::string fixed = chosen;
    switch (output->interfaceKind) {
    case kQueueSequence: {
        const std::string format = output->FormatName();
        // Of the sequence formats only these four get their extension enforced; with another
        // format the chosen path is used unaltered.
        for (const char* known : {"jpg", "tif", "png", "dpx"})
            if (format == known) fixed = FixOutputExtension(chosen, (std::string(".") + known).c_str(), true);
        break;
    }
    case kQueueAvi:
        fixed = FixOutputExtension(chosen, ".avi", false);
        break;
    case kQueueQuicktime:
        fixed = FixOutputExtension(chosen, ".mov", false);
        break;
    default:
        break;
    }
    output->SetFilename(fixed.c_str());
    changed = true;
}

void Render_Tool::RevealOutput(_Queue3Out* output) {
    if (!output) return;
    output->UpdateDefaultFilename();
    RevealInExplorer(output->fileName.c_str());
}

// The order matters: Process lays down the backdrop, the frame and the rows, and the headings go
// over them. Process also sets hoveredEntry, which the R key below depends on.
void Render_Tool::Draw(brelView* pane) {
    BeginToolDraw(tool_pages::kRenderKeys);
    Layout(pane);
    Process(pane, 1);
    Engine2D* engine = PaneEngine(pane);
    DrawContext* context = engine ? engine->Context() : nullptr;
    Window* window = PaneWindow(pane);
    const int32_t L = panelLeft, R = panelRight, B = panelBottom;

    // 3. The headings.
    if (context) {
        if (s_RenderFont.font) context->SetFont(s_RenderFont.font);
        context->SetTextColor(s_RenderTextColor.red, s_RenderTextColor.green, s_RenderTextColor.blue,
                              s_RenderTextColor.alpha);
        // The x offsets match those of the buttons in Row, so a column has to be moved in both
        // places.
        const struct {
            const char* text;
            int32_t x;
        } headings[] = {{"Interface", 102},  {"Format", 182},  {"Quality", 342}, {"Keys", 392},
                        {"Frame rate", 432}, {"Scaling", 502}, {"Width", 562},   {"Height", 612},
                        {"Bits", 662},       {"Stereo", 692},  {"Options", 772}, {"Audio", 838}};
        for (const auto& h : headings)
            context->TextDraw(h.text, int(std::strlen(h.text)), float(L + h.x), float(headingY - 7));
        context->TextDraw("Filename", 8, float(L + 102), float(fileNameY - 7));
    }

    QueueControls* controls = Controls();
    if (window && active) {
        // 4, 5. Add a queue; render the first one while no row is under the pointer.
        if (window->KeyHit('A', 0) && controls) {
            // The new queue has no row until Rebuild runs, which also gives it an output if it has
            // none.
            controls->QueueCreate("default");
            Rebuild();
        }
        // Row handles R for the entry under the pointer. Without the hover test one key press
        // could start that entry and the first queue as well.
        if (!hoveredEntry && window->KeyHit('R', 0) && controls) StartRender(controls->GetQueue(0));
    }
    // 6. Escape or Q held, or Escape hit: cancel and close.
    if (window && (window->KeyDown(VK_ESCAPE) || window->KeyDown('Q') || window->KeyHit(VK_ESCAPE, 0)))
        cancelRequested = closeRequested = true;

    // 7. The render advances while the panel draws.
    if (controls && controls->IsRendering() && !ReviewTools().DialogBoxShowing()) {
        if (context) {
            context->SetTextColor(s_RenderTextColor.red, s_RenderTextColor.green, s_RenderTextColor.blue,
                                  s_RenderTextColor.alpha);
            context->TextDraw("Hold ESC to cancel render", 25, float(L + 20), float(B - 27));
        }
        // Cancelling comes before the steps, and their loop tests IsRendering again, so a render
        // that has stopped takes no further step.
        if (cancelRequested) controls->CancelRenders();
        RenderSystem* system = ThePlx && !ThePlx->renderLibs.empty() && ThePlx->renderLibs[0]
                                   ? ThePlx->renderLibs[0]->GetRenderSystem()
                                   : nullptr;
        // At most ten steps are taken per Draw, so control returns to the caller between batches,
        // and the loop ends early when the render does.
        for (int step = 0; step < 10 && controls->IsRendering(); ++step)
            RenderQueueStep(controls, engine, system);
        if (auto* view = dynamic_cast<PaneView*>(pane)) view->RenderContinue();
        // The remembered queue may have been deleted since the start. Holds is asked before the
        // pointer is followed, and the output must then still be among that queue's outputs.
        _Queue3Out* output = controls->Holds(s_RenderQueue) ? s_RenderOutput : nullptr;
        if (output && engine &&
            std::find(s_RenderQueue->outputs.begin(), s_RenderQueue->outputs.end(), output) !=
                s_RenderQueue->outputs.end()) {
            const int32_t cur = output->currentFrame;
            // Progress is counted from the start frame: with 100 to 200 and the current frame at
            // 125, the bar shows 25 of 100. It disappears once the current frame reaches the end.
            const int32_t start = s_RenderQueue->startFrame, end = s_RenderQueue->endFrame;
            // The bar stands where the middle of the pane + 61 .. + 73 falls.
            if (cur - start < end - start)
                DrawPanelProgress(engine, {L, panelTop, R, B}, panelTop + 220, panelTop + 232, cur - start,
                                  end - start, s_RenderDoneColor, s_RenderToDoColor);
        }
    }
    // 8, 9.
    if (cancelRequested || closeRequested) active = false;
    // Drawn last so that the menu lies over the rows and the headings.
    if (menuOpen && ReviewTools().MenuOpenOn(pane)) ReviewTools().DrawMenu(pane);
}

// Starts a drag, or a typed entry, on one numeric field of an output. Process goes on with it in
// later passes for as long as s_DragOutput is set.
void Render_Tool::BeginDrag(brelView* pane, int32_t id, _Queue3Out* output, float value, bool typed) {
    Window* window = PaneWindow(pane);
    const bool fine = window && window->ShiftOnly();
    float speed = 0.1f;
    if (id == kDragWidth || id == kDragHeight) speed = 8.0f;
    // Shift overrides both speeds, so width and height drop from 8 to 0.01 just as quality and
    // keys drop from 0.1.
    if (fine) speed = 0.01f;
    orvel::DragValue::Begin(id, typed ? orvel::DragValue::TypedEntry : orvel::DragValue::Horizontal, 0, pane);
    orvel::DragValue::SetSpeed(speed);
    const PointI pointer = PanePointer(pane);
    orvel::DragValue::SetStart(value, pointer.x, pointer.y);
    s_DragOutput = output;
    // ApplyDrag picks the permitted width range from this value. The live width would not do, as
    // it changes during the drag and could switch the rule halfway.
    s_DragStartWidth = output ? output->width : 0;
}

// Writes the current drag value to the output. The active id selects the field, so this has to run
// before the drag is ended.
void Render_Tool::ApplyDrag() {
    _Queue3Out* output = s_DragOutput;
    if (!output) return;
    const double value = orvel::DragValue::GetValue();
    switch (orvel::DragValue::ActiveId()) {
    case kDragQuality:
        output->SetScriptQuality(value);
        break;
    case kDragKeys:
        output->SetScriptKeyFrames(value);
        break;
    case kDragWidth: {
        int32_t width = Truncated(value);
        // Percentages are dragged at 16 times their size, matching the start value Row hands over:
        // a stored -50 starts at -800, and -800 / 16 is -50 again. The division drops fractions,
        // so -1 to -15 give 0, the input size.
        if (width < 0) width /= 16;
        // The rule follows the width the drag began from: pixels stay pixels, a percentage stays
        // a percentage, and only from 0 either way.
        if (s_DragStartWidth > 0)
            width = std::clamp(width, 0, 8192);
        else if (s_DragStartWidth == 0)
            width = std::clamp(width, -100, 8192);
        else
            width = std::clamp(width, -100, 0);
        // A drag from 640 down to -160 gives -10 and is clamped to 0. The same drag from 0 keeps
        // -10, which means 10 percent.
        output->width = width;
        break;
    }
    case kDragHeight:
        output->SetScriptHeight(value);
        break;
    default:
        break;
    }
}

// Carries out a menu choice. For the codec menu the item is a codec index and the row is ignored;
// for the row menu the item numbers follow the order in which Process lists the texts.
void Render_Tool::RunMenu(int32_t kind, int32_t row, int32_t item) {
    QueueControls* controls = Controls();
    if (kind == kCodecMenu) {
        if (codecOutput) codecOutput->SetFormat(MovieCodecName(item));
        changed = true;
        return;
    }
    if (kind != kRowMenu || !controls) return;
    auto* entry = list ? static_cast<RenderEntry*>(list->GetItem(std::max(row, 0))) : nullptr;
    switch (item) {
    case 0:
        if (entry) StartRender(entry->queue);
        break;
    case 1:
        if (entry) SaveAs(entry->output);
        break;
    case 2:
        if (entry) RevealOutput(entry->output);
        break;
    case 3:
        controls->QueueCreate("default");
        Rebuild();
        break;
    case 4:
        // Deleting the last queue still leaves one row, since Rebuild then creates a default
        // queue.
        controls->DeleteQueueAt(std::max(row, 0));
        Rebuild();
        break;
    default:
        break;
    }
    changed = true;
}

// One pass over the panel: mode 1 draws, mode 0 takes input. Returns true when something was used
// or changed, and also throughout a render. An inactive panel returns false before drawing
// anything.
bool Render_Tool::Process(brelView* pane, int32_t mode) {
    Layout(pane);
    BeginToolProcess(pane, tool_pages::kRenderManual);
    if (!active) return false;
    Engine2D* engine = PaneEngine(pane);
    DrawContext* context = engine ? engine->Context() : nullptr;
    Window* window = PaneWindow(pane);
    const int32_t L = panelLeft, R = panelRight, T = panelTop, B = panelBottom;
    for (orvel::SkinColor* colour : {&s_RenderBackColor, &s_RenderEdgeColor, &s_RenderTitleColor,
                                     &s_RenderTextColor, &s_RenderValueColor, &s_RenderCloseColdColor,
                                     &s_RenderCloseHotColor, &s_RenderDoneColor, &s_RenderToDoColor})
        colour->Resolve();
    s_RenderFont.Resolve();
    s_RenderLargeFont.Resolve();
    // Reset for this pass; Row, SaveAs and RunMenu set it again, and the end of the pass reads it.
    changed = false;

    // 2. Backdrop, frame, title and the two lines.
    if (mode == 1 && context)
        DrawPanelFrame(engine, ContentInPane(pane), {L, T, R, B}, "Render out",
                       {s_RenderBackColor, s_RenderEdgeColor, s_RenderTitleColor, s_RenderLargeFont},
                       {headingY, fileNameY});
    // 3. During a render the panel shows no rows; Tab still closes it, which pauses the render.
    if (context) {
        if (s_RenderFont.font) context->SetFont(s_RenderFont.font);
        context->SetTextColor(s_RenderTextColor.red, s_RenderTextColor.green, s_RenderTextColor.blue,
                              s_RenderTextColor.alpha);
    }
    QueueControls* controls = Controls();
    // Returning here also skips the menu, the drag and the pending delete, so this function cannot
    // remove a queue while it renders.
    if (controls && controls->IsRendering()) {
        if (mode == 0 && window && window->KeyHit(VK_TAB, 0)) active = false;
        return true;
    }

    // 4. The popup menu takes the input while it is open on this view.
    if (mode == 0 && menuOpen && ReviewTools().MenuOpenOn(pane)) {
        const ReviewToolServices::MenuChoice choice = ReviewTools().MenuInput(pane);
        // A negative item means that nothing has been chosen yet.
        if (choice.item >= 0) {
            menuOpen = false;
            RunMenu(choice.kind, choice.id, choice.item);
        }
        if (!ReviewTools().MenuOpenOn(pane)) menuOpen = false;
        if (PlxProject* active = Projects().ActiveProject()) active->SetNeedsSaving(true);
        return true;
    }
    // The menu belongs to a shared service, so the panel's own flag is dropped once the service no
    // longer shows a menu on this pane.
    if (menuOpen && !ReviewTools().MenuOpenOn(pane)) menuOpen = false;

    bool used = false;
    // 5. "Close".
    if (context) {
        const bool hot = PanelCloseLabel(context, {L, T, R, B}, PanePointer(pane), mode == 1,
                                         s_RenderCloseColdColor, s_RenderCloseHotColor);
        if (mode == 1) {
            context->SetTextColor(s_RenderTextColor.red, s_RenderTextColor.green, s_RenderTextColor.blue,
                                  s_RenderTextColor.alpha);
        } else if (hot && window && window->LeftClicked(6)) {
            // Only requests the closing. The next Draw sees the flags and deactivates the panel.
            cancelRequested = closeRequested = true;
            return true;
        }
    }

    // 6. The rows.
    hoveredEntry = nullptr;
    hoveredRow = 0;
    // Row runs inside the list's own pass, and a deletion frees the list's entries. It therefore
    // only notes the index, and the queue is removed after Run has returned.
    pendingDelete.reset();
    if (list) {
        bool chosen = false;
        // The list area is 187 pixels high, from 10 below the headings to 20 above the file name
        // line, so 12 whole rows of 15 fit.
        list->Run(pane, {L + 20, headingY + 10}, {R - 20, fileNameY - 20}, chosen, mode);
        used |= chosen;
    }
    if (pendingDelete && controls) {
        controls->DeleteQueueAt(*pendingDelete);
        Rebuild();
        used = true;
    }

    // 7. The row menu.
    if (mode == 0 && window && MouseItems::Count() == 0 && !App_Plx::IsTypedEntryActive() &&
        window->RightClicked(6)) {
        // The order must match the cases in RunMenu. "Remove" comes last, so leaving it out shifts
        // no other item. With no row under the pointer hoveredRow is 0, and the first three
        // commands act on the first entry.
        std::vector<std::string> items = {"Render", "Save As...", "Open Media...", "Add"};
        if (hoveredEntry) items.push_back("Remove");
        ReviewTools().OpenMenu(kRowMenu, hoveredRow, pane, items, {});
        menuOpen = true;
        used = true;
    }

    // 8. A numeric field being dragged.
    const int32_t id = orvel::DragValue::ActiveId();
    if (s_DragOutput && (id == kDragQuality || id == kDragKeys || id == kDragWidth || id == kDragHeight)) {
        const PointI pointer = PanePointer(pane);
        const bool typing = orvel::DragValue::State().TypedEntryOpen();
        // A typed entry needs no button held, so an open one keeps the drag alive just as the left
        // button does.
        if ((window && window->LeftDown()) || typing) {
            orvel::DragValue::Track(float(pointer.x), float(pointer.y), mode == 1 ? 1 : 0);
            ApplyDrag();
        } else {
            // The last value is written before End, because ApplyDrag still needs the active id
            // and its value.
            ApplyDrag();
            orvel::DragValue::End();
            s_DragOutput = nullptr;
        }
        used = true;
    }

    // 9-11.
    if (used || changed)
        if (PlxProject* active = Projects().ActiveProject()) active->SetNeedsSaving(true);
    // These only deactivate the panel and do not ask for a cancel; Draw makes that request itself
    // for Escape and Q, but not for Tab.
    if (window)
        for (uint32_t key : {uint32_t('Q'), VK_ESCAPE, VK_TAB})
            if (window->KeyHit(key, 0)) active = false;
    MouseInfo::AddLine("Right click for commands");
    return used || changed;
}

// The list's row callback. It is static, so the panel comes from the entry, and an entry without
// one is skipped.
bool Render_Tool::DoSlot(brelView* view, int32_t index, bool hot, const RectI& row, void* item,
                         int32_t pass) {
    auto* entry = static_cast<RenderEntry*>(item);
    if (!view) {
        LogPrintf(2, "ERROR: null brelView doSlot\n");
        return false;
    }
    if (!entry || !entry->panel) return false;
    return entry->panel->Row(view, index, hot, row, entry, pass);
}

// Draws one row in pass 1 and takes its clicks in the other. Returns true only when D asks for a
// deletion; other actions are reported through the changed flag.
bool Render_Tool::Row(brelView* view, int32_t index, bool hot, const RectI& row, RenderEntry* entry,
                      int32_t pass) {
    // The pane's own pointer, as the buttons read it (the list finds it only through a registered
    // native window).
    hot = hot || PointInRect(PanePointer(view), row);
    // Recorded before the checks below, so even an entry with missing parts counts as hovered and
    // can be removed from the menu.
    if (hot) {
        hoveredEntry = entry;
        hoveredRow = index;
    }
    if (!entry->controls || !entry->queue || !entry->output) return false;
    auto* pane = dynamic_cast<PaneView*>(view);
    if (!pane) return false;
    _Queue3Out* output = entry->output;
    const int32_t L = panelLeft;
    const int32_t y = row.bottom - 7;
    const float value[4] = {s_RenderValueColor.red, s_RenderValueColor.green, s_RenderValueColor.blue,
                            s_RenderValueColor.alpha};
    const int32_t drawPass = pass == 1 ? 1 : 0;
    Window* window = PaneWindow(view);
    const bool fine = window && window->ShiftOnly();
    bool acted = false;

    // One button: draws in the draw pass; in the input pass answers its click (1 left, -1 right).
    auto button = [&](const std::string& text, int32_t x, const char* hint, bool lit) -> int32_t {
        int32_t clicked = 0;
        const bool over = pane->TextButton(text.c_str(), L + x, y, drawPass, value, lit ? 1 : 0, &clicked);
        if (over && hint && drawPass == 1) MouseInfo::AddLine(hint);
        // The draw pass answers 0, so none of the click handlers below run while drawing.
        return drawPass == 0 ? clicked : 0;
    };
    const bool sequence = output->interfaceKind == kQueueSequence;
    const bool quicktime = output->interfaceKind == kQueueQuicktime;

    if (button("Render", 22, "Render out this entry", true) == 1) {
        StartRender(entry->queue);
        acted = true;
    }
    if (button(output->InterfaceName(), 102, "Click to select next interface", true) == 1) {
        output->NextInterface();
        // The name was made for the previous interface. Emptying it and dropping the user's mark
        // keeps, say, a movie name from staying on a sequence.
        output->fileName.clear();
        output->userNamed = false;
        acted = true;
    }
    if (output->interfaceKind != kQueueAvi &&
        button(output->FormatName(), 182, "Click to select a codec", true) == 1) {
        if (quicktime) {
            // Listed in index order, because RunMenu turns the chosen item number straight back
            // into a codec name.
            std::vector<std::string> names;
            const int32_t count = MovieCodecCount();
            for (int32_t i = 0; i < count; ++i)
                names.emplace_back(MovieCodecName(i));
            // The choice arrives in a later pass, so the output it is meant for is remembered
            // here.
            codecOutput = output;
            ReviewTools().OpenMenu(kCodecMenu, index, view, names, {});
            menuOpen = true;
        } else {
            output->NextFormat();
        }
        acted = true;
    }
    const char* sizeHint = fine ? "Drag slowly" : "Drag value (+ shift to finetune)";
    const int32_t qualityShown = output->ScriptQuality();
    // Either mouse button counts for the numeric fields: left starts a drag, right opens the typed
    // entry.
    if (const int32_t click = button(PrintedInt("%d", qualityShown), 342, "Drag value", true)) {
        BeginDrag(view, kDragQuality, output, float(qualityShown), click < 0);
        acted = true;
    }
    if (!sequence)
        if (const int32_t click = button(PrintedInt("%d", output->keyFrames), 392, "Drag value", true)) {
            BeginDrag(view, kDragKeys, output, float(output->keyFrames), click < 0);
            acted = true;
        }
    if (ThePlx && !sequence && project) {
        // The project's frame rate under "Frame rate", shown for movie interfaces.
        if (drawPass == 1) button(Printed("%.2f", project->FPS()), 432, nullptr, true);
    }
    // One number carries three meanings: 0 is the input's size, a positive width is in pixels, and
    // a negative one is a percentage, so -50 reads "50%".
    const std::string widthText = output->width == 0  ? std::string("input")
                                  : output->width < 0 ? PrintedInt("%d%%", -int64_t(output->width))
                                                      : PrintedInt("%d", output->width);
    if (const int32_t click = button(widthText, 562, sizeHint, true)) {
        BeginDrag(view, kDragWidth, output, float(output->width < 0 ? output->width * 16 : output->width),
                  click < 0);
        acted = true;
    }
    // A percentage width leaves no separate height to set, so the field is hidden.
    if (output->width >= 0) {
        const std::string heightText =
            output->height == 0 ? std::string("input") : PrintedInt("%d", output->height);
        if (const int32_t click = button(heightText, 612, sizeHint, true)) {
            BeginDrag(view, kDragHeight, output, float(output->height), click < 0);
            acted = true;
        }
    }
    if (button(output->RescaleModeName(), 502, "Click to select next scaling", true) == 1) {
        output->NextRescaleMode();
        acted = true;
    }
    const int32_t bits = output->DefaultBits();
    if (button(PrintedInt("%d", bits), 662, nullptr, true) == 1) {
        // Cycles 8, 10, 16 and back to 8; a depth outside these also goes to 8.
        output->bits = bits == 8 ? 10 : bits == 10 ? 16 : 8;
        output->DefaultBits();
        acted = true;
    }
    if (button(output->StereoModeName(), 692, "Stereo render mode", true) == 1) {
        output->NextStereoMode();
        acted = true;
    }
    // Each letter points at a flag of this output, so one loop both lights and flips all four.
    const struct {
        const char* text;
        int32_t x;
        const char* hint;
        bool* flag;
    } toggles[] = {{"G", 772, "Overlay grease paint", &output->burnPaint},
                   {"C", 786, "Overlay comments", &output->burnComments},
                   {"T", 800, "Overlay time code", &output->burnTimecode},
                   {"L", 814, "Use loop region", &output->burnLoop}};
    for (const auto& t : toggles)
        if (button(t.text, t.x, t.hint, *t.flag) == 1) {
            *t.flag = !*t.flag;
            acted = true;
        }
    if (!sequence) {
        const char* audio = quicktime && output->processAudio ? "Wav audio" : "-";
        if (button(audio, 838, "Click to enable/disable", true) == 1) {
            output->SetProcessAudio(!output->processAudio);
            acted = true;
        }
    }

    if (hot) {
        Engine2D* engine = PaneEngine(view);
        DrawContext* context = engine ? engine->Context() : nullptr;
        if (drawPass == 1 && context) {
            output->UpdateDefaultFilename();
            char shown[1024];
            const int32_t limit = (row.right - row.left) - 20;
            // The path is shortened to the row's width less 20 and goes under the "Filename"
            // heading, at the same x.
            engine->FitPathToWidth(shown, sizeof shown, output->fileName.c_str(), L + 102, fileNameY + 17,
                                   limit);
            context->SetTextColor(value[0], value[1], value[2], value[3]);
            context->TextDraw(shown, int(std::strlen(shown)), float(L + 102), float(fileNameY + 17));
        }
        // Unlike the clicks, these keys are read in both passes.
        if (window) {
            if (window->KeyHit('D', 0)) {
                // Returns at once, so nothing more is done with an entry that is about to be
                // freed.
                pendingDelete = index;
                return true;
            }
            if (window->KeyHit('R', 0)) {
                StartRender(entry->queue);
                acted = true;
            }
            if (window->KeyHit('S', 0)) {
                SaveAs(output);
                acted = true;
            }
            // Showing the file does not count as a change, so the action flag stays as it is.
            if (window->KeyHit('O', 1)) RevealOutput(output);
        }
    }
    if (acted) changed = true;
    return false;
}
