/*
 * Implements a small text prompt: an editor control for the string and a bar whose left half
 * confirms and right half cancels. The edit makes its control as soon as its window is known,
 * keeps it over the content rectangle and, on finding a line break in the text, looks up the bar
 * in the same window and confirms through it. The bar works out the hot half in HandleInput, shows
 * it in Draw and then clears it. Both ways out store the result before the host is asked to close
 * the window.
 */
#include "scripting/panes/View_String.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/WinView.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "platform/Window.h"
#include "scripting/panes/PaneControl.h"
#include "scripting/panes/ScriptPaneHost.h"

#include <chrono>
#include <cstring>

namespace {

orvel::SkinFont s_OkFont("View.StringOK.Font");

intptr_t StringText(const char* text) {
    return reinterpret_cast<intptr_t>(text);
}

uint64_t StringNowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

// ---- String edit ----

View_String::~View_String() {
    Shutdown();
}

void View_String::Init(const char* viewName, Engine2D* drawEngine) {
    // Must come before owner is cleared, because Shutdown needs it to take the old control out of
    // the window's focus.
    Shutdown();
    owner = nullptr;
    placedX = placedY = 0;
    placedWidth = placedHeight = 500;
    PaneView::Init(viewName, drawEngine);
    // May fail while the pane has no window yet; Update tries again each pass.
    CreateControl();
}

void View_String::Shutdown() {
    // The window must not keep a focus pointer to a control about to be deleted.
    if (control && owner && owner->focusedControl == control.get()) owner->focusedControl = nullptr;
    control.reset();
    directPointer = nullptr;
    directFunction = nullptr;
}

void View_String::Activate() {
    PaneView::Activate();
    // The control has no native window of its own: it draws through the pane's target, which
    // needs its surface even where the window made the pane without one.
    if (target && !target->enabled) {
        target->SetEnabled(true);
        target->Recreate();
    }
}

intptr_t View_String::SendEditor(unsigned message, uintptr_t wParam, intptr_t lParam) {
    return control ? SendPaneControl(directFunction, directPointer, message, wParam, lParam) : 0;
}

bool View_String::CreateControl() {
    if (control) return true;
    if (!OpenPaneControlFor(target ? target->owner : nullptr, owner, control, directPointer, directFunction,
                            placedX, placedY, placedWidth, placedHeight))
        return false;
    SendEditor(SCI_STYLESETFONT, STYLE_DEFAULT, StringText("Consolas"));
    SendEditor(SCI_STYLESETSIZE, STYLE_DEFAULT, 10);
    SendEditor(SCI_STYLESETEOLFILLED, STYLE_DEFAULT, 1);
    SendEditor(SCI_SETCARETWIDTH, 3);
    SendEditor(SCI_SETTABWIDTH, 4);
    SendEditor(SCI_SETHOTSPOTSINGLELINE, 1);
    // The edit holds a single line, so both scroll bars are off.
    SendEditor(SCI_SETHSCROLLBAR, 0);
    SendEditor(SCI_SETVSCROLLBAR, 0);
    SendEditor(SCI_SETREADONLY, 0);
    SendEditor(SCI_STYLESETFORE, STYLE_DEFAULT, 0xDDE0DD);
    SendEditor(SCI_STYLESETBACK, STYLE_DEFAULT, 0x444444);
    // Copies the default style to all others, so the font and colours must be set before it.
    SendEditor(SCI_STYLECLEARALL);
    return true;
}

void View_String::Update(float) {
    CreateControl();
    // Asks for a redraw only when the control had to follow a changed rectangle.
    if (control && FollowContentRect(*this, *control, placedX, placedY, placedWidth, placedHeight))
        redraw = true;
}

std::string View_String::GetText() {
    return control ? PaneControlText(directFunction, directPointer) : std::string();
}

bool View_String::HandleInput() {
    if (control) control->HandleMouse();
    const bool navigated = HandleNavigation();
    if (control && owner) {
        const std::string text = GetText();
        // Enter reaches the control as ordinary text, so the text itself is searched on every
        // pass; a pasted break counts as well.
        if (text.find_first_of("\r\n") != std::string::npos) {
            for (WinView* pane : owner->winViews) {
                // Picks the bar by its type among the window's panes; the cast gives null for
                // other views, and the first match ends the search.
                if (auto* ok = dynamic_cast<View_StringOK*>(pane->boundView)) {
                    ok->Confirm();
                    break;
                }
            }
        }
    }
    return navigated || StartDrag();
}

void View_String::Draw() {
    // Makes and places the control even when no update came before this drawing.
    Update(0.0f);
    PaneView::Draw();
    Engine2D* drawEngine = target && target->engine ? target->engine : engine;
    if (control && target && drawEngine && drawEngine->Context())
        control->Draw(*drawEngine, *drawEngine->Context(), StringNowMs(), target->x, target->y);
}

// ---- OK and Cancel bar ----

void View_StringOK::Init(const char* viewName, Engine2D* drawEngine) {
    PaneView::Init(viewName, drawEngine);
    // Starting from false means that a window closed without Confirm counts as cancelled.
    result = false;
    okHot = cancelHot = false;
    okShown = cancelShown = false;
}

void View_StringOK::Update(float) {
    Window* window = target ? target->owner : nullptr;
    ScriptPaneHost* host = GetScriptPaneHost();
    // Set again on every update so that the bar keeps its width as the window is resized: a client
    // width of 400 puts the split at 300.
    if (window && host) host->SetSplitX(window, int32_t(window->clientWidth) - 100);
}

bool View_StringOK::HandleInput() {
    const bool navigated = HandleNavigation();
    // The bar shows no hover help.
    MouseInfo::Begin(this);
    Window* window = target ? target->owner : nullptr;
    if (navigated || !window) return navigated || StartDrag();
    int32_t x, y, width, height;
    GetWindowRect(x, y, width, height);
    // Relative to the pane's left edge; this must be worked out before the next call overwrites x.
    const int32_t pointerX = window->GetMousePos().x - x;
    ComputeContentRect(x, y, width, height);
    // Compared doubled so that an odd width has no half pixel: exactly at the half, neither.
    okHot = 2 * pointerX < width;
    cancelHot = 2 * pointerX > width;
    if ((okHot || cancelHot) && window->LeftClicked(6)) {
        if (okHot) {
            Confirm();
        } else {
            Cancel();
        }
        return true;
    }
    // Compared with the last drawing, so true is returned only while the screen shows another
    // state than the pointer's.
    if (okHot != okShown || cancelHot != cancelShown) return true;
    return StartDrag();
}

void View_StringOK::Draw() {
    SetFullViewport();
    PaneView::Draw();
    Engine2D* drawEngine = target && target->engine ? target->engine : engine;
    if (DrawContext* context = drawEngine ? drawEngine->Context() : nullptr) {
        int32_t x, y, width, height;
        ComputeContentRect(x, y, width, height);
        s_OkFont.Resolve();
        context->SetFont(s_OkFont.font);
        const int ok = okHot ? 255 : 155, cancel = cancelHot ? 255 : 155;
        context->SetTextColor255(ok, ok, ok, 255);
        context->TextDraw("OK", 2, 10.0f, 16.0f);
        context->SetTextColor255(cancel, cancel, cancel, 255);
        // Starts 10 pixels into the right half: at a width of 100, x is 60.
        context->TextDraw("Cancel", 6, float(width / 2 + 10), 16.0f);
    }
    // Remembered before the flags are cleared, since HandleInput compares with what was really
    // drawn. If the pointer has left and no input pass sets a flag again, the next drawing shows
    // both words dim.
    okShown = okHot;
    cancelShown = cancelHot;
    okHot = cancelHot = false;
    DrawToolOverlays();
}

void View_StringOK::Cancel() {
    result = false;
    CloseOwnWindow();
}

void View_StringOK::Confirm() {
    // Set before closing, because the window's opener reads it once the window is closed.
    result = true;
    CloseOwnWindow();
}

// Without a window or a host nothing closes, though the result stays set.
void View_StringOK::CloseOwnWindow() {
    Window* window = target ? target->owner : nullptr;
    ScriptPaneHost* host = GetScriptPaneHost();
    if (window && host) host->CloseWindow(window);
}
