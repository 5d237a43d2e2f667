/*
 * Shows one modal message box at a time, chosen by a kind number that decides the title, the text,
 * the action button and what closing does. Show must come first, because Launch and SetProject
 * check the kind; the setters then add the project, reload request or texts. Process lays the box
 * out anew in each active pass, handles buttons and keys, and for kind 1 polls the launch hook
 * until the comp opens. Each close goes through CloseBox, which clears the kind and the pointers.
 */
#include "tools/DlgBoxTool.h"

#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "media/items/ThumbItem.h"
#include "orvel/ListPopup.h"
#include "orvel/Skin.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "render/QueueControls.h"
#include "script/util/DefaultMembers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

orvel::SkinColor s_DlgBackColor("Tool.DlgBox.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_DlgTitleColor("Tool.DlgBox.TitleColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_DlgEdgeColor("Tool.DlgBox.GUIEdgeColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_DlgTextColor("Tool.DlgBox.TextColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_DlgHotColor("Tool.DlgBox.TextHotColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_DlgFont("Tool.DlgBox.Font");
orvel::SkinFont s_DlgLargeFont("Tool.DlgBox.LargeFont");

// Not owned: whoever installs the hook must keep it alive while it is set. Launch and Process
// treat a null hook, or a null function in it, as an attempt that did not succeed.
const CompositorLaunchHook* s_LaunchHook = nullptr;

// Virtual keys that close the box, pressed without modifiers.
constexpr uint32_t kCloseKeys[] = {81 /* Q */, 27 /* Esc */, 9 /* Tab */};

// A font that did not resolve leaves the context's current font in use.
void UseFont(DrawContext* context, orvel::SkinFont& font) {
    font.Resolve();
    if (font.font) context->SetFont(font.font);
}

void UseTextColour(DrawContext* context, const orvel::SkinColor& colour) {
    context->SetTextColor(colour.red, colour.green, colour.blue, colour.alpha);
}

// Texts end in a line feed where they are logged as well; the box shows them without it.
int ShownLength(const std::string& text) {
    // Strips all trailing line ends: the 24 characters of the failed launch text, line feed
    // included, give 23, and a text of line ends only gives 0.
    size_t n = text.size();
    while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r'))
        --n;
    return int(n);
}

void DrawCentred(DrawContext* context, const std::string& text, int32_t x, int32_t y) {
    context->TextDrawCentred(text.c_str(), ShownLength(text), float(x), float(y));
}

RectI MeasureLabel(DrawContext* context, const char* label, int32_t x, int32_t y) {
    int left = x, top = y, width = 0, height = 0;
    context->TextRectangle(label, int(std::strlen(label)), x, y, &left, &top, &width, &height, 0);
    return {left, top, left + width, top + height};
}

// A box button: hot under the pointer; there the pane window's left click (level 6) is asked for,
// so a click elsewhere stays for the pass that may use it. Mode 1 draws the label.
bool BoxButton(DrawContext* context, Window* window, PointI pointer, const char* label, int32_t x, int32_t y,
               int32_t mode) {
    // The size comes from the context's current font, so the caller must select the label font
    // first, in the hit-test pass too.
    const bool hot = PointInRect(pointer, MeasureLabel(context, label, x, y));
    if (mode == 1) {
        UseTextColour(context, hot ? s_DlgHotColor : s_DlgTextColor);
        context->TextDraw(label, int(std::strlen(label)), float(x), float(y));
    }
    return hot && window && window->LeftClicked(6);
}

// Null means the kind has no action button; Process then offers only Cancel and the closing keys.
const char* ActionLabel(int32_t kind) {
    switch (kind) {
    case 3:
        return "Save as";
    case 6:
        return "Save over";
    case 7:
        return "Continue";
    default:
        return nullptr;
    }
}

const char* Title(int32_t kind) {
    switch (kind) {
    case 1:
        return "Wait";
    case 4:
    case 5:
    case 8:
        return "Failed";
    default:
        return "Warning";
    }
}

// Compares addresses against the open list and never reads through the pointer, so it can be asked
// about a project that has since been closed.
bool IsOpen(PlxProject* project) {
    if (!project) return false;
    const std::vector<PlxProject*> open = Projects().OpenProjects();
    return std::find(open.begin(), open.end(), project) != open.end();
}

} // namespace

void SetCompositorLaunchHook(const CompositorLaunchHook* hook) {
    s_LaunchHook = hook;
}

// Maps elapsed seconds to 0 to 9 dots, starting over about every 3.2 seconds: 2.0 gives
// floor(6.24) = 6, and 3.3 gives 10, which wraps to 0. Seconds must not be negative, since
// FirstLine converts the result to size_t.
int32_t DlgBoxDots(double seconds) {
    return int32_t(int64_t(std::floor(seconds * 3.12)) % 10);
}

// Kind 4 is the one whose closing reaches outside the box, by cancelling renders, so it alone is
// closed here.
DlgBox_Tool::~DlgBox_Tool() {
    if (active && kind == 4) CloseBox();
}

void DlgBox_Tool::Show(brelView* pane, int32_t shownKind) {
    view = pane;
    active = true;
    kind = shownKind;
    launchFailed = false;
    // shownTime drives the dots of kind 1, and retryTime holds the first attempt to open the comp
    // back by more than two seconds.
    shownTime.Restart();
    retryTime.Restart();
}

void DlgBox_Tool::Launch(Thumb_Render* item) {
    if (kind != 1) return;
    compItem = item;
    // The owner is remembered apart from the item, so that Process can find out whether the
    // project closed without touching an item that went with it.
    compProject = item ? item->ownerProject : nullptr;
    // A missing hook counts as a failed launch. The box then stays open with the failure text, and
    // launchFailed stops the retries in Process.
    const bool started = s_LaunchHook && s_LaunchHook->launchKestrun && s_LaunchHook->launchKestrun();
    if (!started) {
        LogPrintf(1, "WARNING: Kestrun launch failed\n");
        launchFailed = true;
    }
}

// Ignored for kinds other than 3; SetTargetProject sets the project whatever the kind.
void DlgBox_Tool::SetProject(PlxProject* target) {
    if (kind == 3) project = target;
}

void DlgBox_Tool::SetTargetProject(PlxProject* target) {
    project = target;
}

void DlgBox_Tool::SetReload(std::shared_ptr<ReviewToolServices::ReloadRequest> request) {
    reload = std::move(request);
    // The target follows the request, so a null request also clears the project.
    project = reload ? static_cast<PlxProject*>(reload->project.Get()) : nullptr;
}

void DlgBox_Tool::SetVersionInfo(const char* versionText, const char* messageText) {
    version = versionText ? versionText : "";
    message = messageText ? messageText : "";
}

void DlgBox_Tool::SetMessage(const char* text) {
    message = text ? text : "";
}

std::string DlgBox_Tool::FirstLine() const {
    switch (kind) {
    case 1:
        if (launchFailed) return "Kestrun failed to start\n";
        return "Launching kestrun" + std::string(size_t(DlgBoxDots(shownTime.Elapsed())), '.');
    case 3:
        return "Project needs to be saved";
    case 4:
        return "Failed to write output";
    case 5:
        return "Failed to load project. Version " + version + " (" + kProjectFileVersion + " expected)";
    case 6:
        return "Project was not locked for you. Save over ?";
    case 7:
        return "You will lose your changes if you continue.";
    case 8:
        return message;
    default:
        return "";
    }
}

// Filters the stored pointer through the open list. Actions must use this result and not project
// itself, which can outlast the object it points to.
PlxProject* DlgBox_Tool::OpenProject() const {
    return IsOpen(project) ? project : nullptr;
}

void DlgBox_Tool::Layout(Engine2D* drawEngine, brelView* pane) {
    const RectI content = ContentInPane(pane);
    int32_t width = 300;
    DrawContext* context = drawEngine ? drawEngine->Context() : nullptr;
    // Only a message of two or more characters can widen the box: 400 measured pixels give 440,
    // while 200 give 240, which the max below lifts to 300. The font is selected first because the
    // measurement depends on it.
    if (message.size() >= 2 && context) {
        UseFont(context, s_DlgFont);
        int measured = 0;
        context->TextRectangle(message.c_str(), ShownLength(message), 0, 0, nullptr, nullptr, &measured,
                               nullptr, 0);
        width = measured > 0 ? measured + 40 : 300;
    }
    width = std::max(width, 300);
    const int32_t cy = content.bottom / 2;
    // With right 1000, bottom 600 and width 300 the box spans 350 to 650 across and 225 to 375
    // down; for kinds 4 and 5, which can show the message as a second line, it reaches 390.
    boxLeft = content.right / 2 - width / 2;
    boxRight = boxLeft + width;
    boxTop = cy - 75;
    boxBottom = cy + (kind == 4 || kind == 5 ? 90 : 75);
}

// Returns true when the pass closed the box. Mode 1 draws but also acts on clicks through
// BoxButton, and mode 0 runs the retry of kind 1. The closing keys and, given a context, Cancel
// are checked in both.
bool DlgBox_Tool::Process(brelView* pane, int32_t mode) {
    if (!active) return false;
    engine = PaneEngine(pane);
    DrawContext* context = engine ? engine->Context() : nullptr;
    Layout(engine, pane);
    const RectI content = ContentInPane(pane);
    const int32_t cy = content.bottom / 2;
    const int32_t cx = (boxLeft + boxRight) / 2;
    Window* window = PaneWindow(pane);
    const PointI pointer = PanePointer(pane);

    if (mode == 1 && context) {
        for (orvel::SkinColor* colour :
             {&s_DlgBackColor, &s_DlgTitleColor, &s_DlgEdgeColor, &s_DlgTextColor, &s_DlgHotColor})
            colour->Resolve();
        engine->SetFillColor(int(s_DlgBackColor.red * 255.0f), int(s_DlgBackColor.green * 255.0f),
                             int(s_DlgBackColor.blue * 255.0f), int(s_DlgBackColor.alpha * 255.0f));
        engine->FillRect(0.0f, 0.0f, float(content.right), float(content.bottom));
        ListPopup::DrawFrame(engine, {boxLeft, boxTop}, {boxRight, boxBottom});
        UseTextColour(context, s_DlgTitleColor);
        context->SetColor(s_DlgEdgeColor.red, s_DlgEdgeColor.green, s_DlgEdgeColor.blue,
                          s_DlgEdgeColor.alpha);
        UseFont(context, s_DlgLargeFont);
        UseTextColour(context, s_DlgTextColor);
        DrawCentred(context, Title(kind), cx, boxTop + 25);
        UseFont(context, s_DlgFont);
        const std::string first = FirstLine();
        if (kind == 1 || kind == 3)
            context->TextDraw(first.c_str(), ShownLength(first), float(boxLeft + 72), float(cy - 25));
        else
            DrawCentred(context, first, cx, cy - 25);
        if ((kind == 4 || kind == 5) && !message.empty()) DrawCentred(context, message, cx, cy - 10);
    }

    // Set in both modes: BoxButton measures Cancel with this font, and a different one would move
    // the clickable area away from the drawn label.
    if (context) UseFont(context, s_DlgFont);
    if (mode == 1 && context) {
        if (const char* label = ActionLabel(kind)) {
            // Measured at a provisional x for its width only. A 60 pixel label in a box ending at
            // 650 is then placed at 570, 20 pixels in from the right edge.
            const RectI measured = MeasureLabel(context, label, boxLeft + 20, cy + 1);
            const int32_t x = boxRight - (measured.right - measured.left) - 20;
            if (BoxButton(context, window, pointer, label, x, cy + 1, mode)) {
                // The action reads kind, project and reload, which CloseBox clears, so it has to
                // run first.
                RunAction();
                CloseBox();
                return true;
            }
        }
    } else if (mode == 0 && kind == 1 && !launchFailed && retryTime.Elapsed() > 2.0) {
        // Restarted before the attempt, so tries stay more than two seconds apart even when the
        // hook reports no success.
        retryTime.Restart();
        // A comp whose project was closed meanwhile (the item went with it) has nothing left to open.
        if (!compItem || (compProject && !IsOpen(compProject))) {
            CloseBox();
            return true;
        }
        // A false result keeps the box open, and the comp is tried again once the timer has run
        // out.
        if (s_LaunchHook && s_LaunchHook->editCompLaunched && s_LaunchHook->editCompLaunched(compItem)) {
            CloseBox();
            return true;
        }
    }

    if (context) {
        if (BoxButton(context, window, pointer, "Cancel", boxLeft + 20, boxTop + 21, mode)) {
            CloseBox();
            return true;
        }
    }
    // The keys close the box the same way as Cancel, so for kind 4 they cancel the renders as
    // well.
    if (window)
        for (uint32_t key : kCloseKeys)
            if (window->KeyHit(key, 0)) {
                CloseBox();
                return true;
            }
    return false;
}

void DlgBox_Tool::RunAction() {
    // The project may have been closed while the box was shown: then nothing is done.
    PlxProject* target = OpenProject();
    if (!target) return;
    if (kind == 3) Projects().SaveProjectAs(target, true);
    if (kind == 6) Projects().SaveProject(target, true);
    if (kind == 7 && reload && reload->continueWith) {
        // The request stays alive through the call even if the reload shows another box.
        std::shared_ptr<ReviewToolServices::ReloadRequest> request = reload;
        request->continueWith(*request);
    }
}

void DlgBox_Tool::CloseBox() {
    active = false;
    // Tested before kind is cleared below. Renders are cancelled on the application's own queue
    // and on the queue of each project that NextProject yields; cursor carries the position from
    // call to call.
    if (kind == 4) {
        if (ThePlx && ThePlx->queueControls) ThePlx->queueControls->CancelRenders();
        int32_t cursor = 0;
        while (PlxProject* open = Projects().NextProject(cursor))
            if (QueueControls* controls = Projects().QueueControlsOf(open)) controls->CancelRenders();
    }
    kind = 0;
    compItem = nullptr;
    compProject = nullptr;
    project = nullptr;
    // Drops only the box's share of the request; while RunAction is calling it, the local copy
    // there keeps it alive.
    reload.reset();
}

namespace {
// The compositor link's launch hook while the farm link has not installed it (the program lists it
// on request).
std::vector<std::string> CompositorLaunchOnDefault() {
    return HooksOnDefault("DlgBoxTool", {
                                            PLX_DEFAULT_HOOK("CompositorLaunchHook", s_LaunchHook),
                                        });
}
// The comma expression is there for its side effect: initialising this constant registers the list
// function during static initialisation, and the value itself is just true.
const bool s_LaunchHookListed = (RegisterDefaultMembers(&CompositorLaunchOnDefault), true);
} // namespace
