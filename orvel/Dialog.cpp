/*
 * Gives a view the behaviour of a small window: a title bar, an optional close button, one content
 * view, dragging, resizing and tab navigation. A drag starts in the button-down handler, which
 * records the bounds and the mouse position; mouse moves compute new bounds from that record, and
 * the button-up handler ends it. Layout and size hints use the same insets, so the content and the
 * dialog around it agree in size. Mouse and key handlers report their input as handled even when
 * they do nothing with it, which keeps it from going further.
 */
#include "orvel/Dialog.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/Border.h"
#include "orvel/Button.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "orvel/ToolMain.h"

#include <algorithm>
#include <cstring>

namespace orvel {

namespace {

SkinBorder s_DialogCold("Dialog.Border.Cold");
SkinBorder s_DialogHot("Dialog.Border.Hot");
SkinFont s_DialogFont("Dialog.Font");

// The width of the edge zones that resize a dialog.
constexpr int32_t kEdge = 5;

// The far edges are excluded, so zones that touch do not overlap: a zone from 100 to 105 covers
// 100 to 104.
bool InZone(int32_t px, int32_t py, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return x0 <= px && px < x1 && y0 <= py && py < y1;
}

intptr_t CloseDialog(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    static_cast<Dialog*>(target)->Close();
    return 0;
}

// Visits a view before its children and returns the first tab stop met once current is null.
// Passing current clears it, so the stop after it is the one found. With sibling stops A, B and C
// and current B, the forward walk returns C and the backward walk A. Backward only reverses the
// children; a parent still comes before them.
View* WalkTabStops(View* view, View*& current, bool forward) {
    if (view->tabStop && !current) return view;
    if (view == current) current = nullptr;
    const size_t n = view->children.size();
    for (size_t i = 0; i < n; ++i) {
        View* child = view->children[forward ? i : n - 1 - i];
        if (View* found = WalkTabStops(child, current, forward)) return found;
    }
    return nullptr;
}

} // namespace

Dialog::Dialog(TagList* creation) : View(creation) {
    x = y = 100;
    fill = true;
    // The skin entries are shared by all dialogs and are resolved here, before their borders and
    // font are read.
    s_DialogCold.Resolve();
    s_DialogHot.Resolve();
    s_DialogFont.Resolve();
    borderCold = s_DialogCold.border;
    borderHot = s_DialogHot.border;
    font = s_DialogFont.font;
}

void Dialog::Setup(TagList*) {
    // Without a close button Escape does not close the dialog either, since KeyDown tests
    // closeButton.
    if (!hasCloseButton) return;
    Hook hook{this, &CloseDialog, 0, nullptr};
    closeButton = NewButton(ViewTag::Title, "x", ViewTag::HelpText, "Close", ViewTag::MinWidth, 15,
                            ViewTag::MinHeight, 15, ViewTag::Weight, 0.0, ButtonTag::Hook, &hook, 0);
    AddChild(closeButton);
}

bool Dialog::SetAttrs(TagList* tags) {
    if (tags) {
        // The hook is copied, so the caller's own may go out of scope afterwards.
        if (const auto* hook = static_cast<const Hook*>(tags->GetPtr(DialogTag::ResultHook, nullptr)))
            resultHook = *hook;
        // Only a list that has the tag changes the flag. Setting it does not touch the window's
        // modal views; Open and Close do that when they run.
        if (const uint64_t* item = tags->Find(DialogTag::Modal)) modal = TagList::ItemBool(item);
    }
    return View::SetAttrs(tags);
}

// The size is stored as the preferred one even when there is no main window to centre in; the
// position then stays as it was. A client area of 800 by 600 puts a 240 by 150 dialog at 280, 225.
// The -1 start values reveal a size that was not filled in.
void Dialog::PlaceCentred(int32_t w, int32_t h) {
    preferredWidth = w;
    preferredHeight = h;
    if (!MainToolWindow) return;
    // The host pane's size, known before the tool window's first layout; AddView clamps the
    // place into the client area later.
    int32_t clientWidth = -1, clientHeight = -1;
    MainToolWindow->GetClientSize(clientWidth, clientHeight);
    if (clientWidth < 0 || clientHeight < 0) return;
    x = (clientWidth - w) / 2;
    y = (clientHeight - h) / 2;
}

// Measured from the dialog's y, without the padding that GetContentOrigin adds. The drag zone, the
// title text and the close button all depend on it.
int32_t Dialog::TitleBarHeight() {
    const BorderInsets b = GetBorderInsets(this);
    return b.margin[1] + b.fill[1];
}

void Dialog::GetContentOrigin(int32_t& outX, int32_t& outY) {
    const BorderInsets b = GetBorderInsets(this);
    outX = x + marginLeft + b.padding[0] + b.margin[0] + b.fill[0];
    outY = y + marginTop + b.padding[1] + b.margin[1] + b.fill[1];
}

// Sums both sides of each axis: 0 and 2 are horizontal, 1 and 3 vertical. SetBounds subtracts
// these sums from the dialog's size and GetSizeHints adds them to the content's.
void Dialog::Insets(int32_t& horizontal, int32_t& vertical) {
    const BorderInsets b = GetBorderInsets(this);
    horizontal = ContainerInset(this, b, 0) + ContainerInset(this, b, 2);
    vertical = ContainerInset(this, b, 1) + ContainerInset(this, b, 3);
}

void Dialog::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    View::SetBounds(newX, newY, w, h);
    if (closeButton) {
        // Centres the 15 pixel button in the title bar and uses the same gap from the left: a bar
        // 21 high gives 3.
        const int32_t g = (TitleBarHeight() - 15) / 2;
        closeButton->SetBounds(x + g, y + g, 15, 15);
    }
    if (content) {
        int32_t cx, cy, horizontal, vertical;
        GetContentOrigin(cx, cy);
        Insets(horizontal, vertical);
        content->SetBounds(cx, cy, w - horizontal, h - vertical);
    }
}

void Dialog::GetSizeHints(SizeHints& hints) {
    View::GetSizeHints(hints);
    if (!content) return;
    SizeHints c;
    content->GetSizeHints(c);
    int32_t horizontal, vertical;
    Insets(horizontal, vertical);
    // The stricter limit wins. A content minimum of 200 with insets of 10 makes 210, even if the
    // dialog's own minimum is 100.
    hints.minWidth = std::max(minWidth, c.minWidth + horizontal);
    hints.maxWidth = std::min(maxWidth, c.maxWidth + horizontal);
    hints.preferredWidth = std::max(preferredWidth, c.preferredWidth + horizontal);
    hints.minHeight = std::max(minHeight, c.minHeight + vertical);
    hints.maxHeight = std::min(maxHeight, c.maxHeight + vertical);
    hints.preferredHeight = std::max(preferredHeight, c.preferredHeight + vertical);
    hints.weight = weight;
}

// True when the focus is on the dialog or on a view inside it.
bool Dialog::IsHot() {
    View* focus = window ? window->GetFocusView() : nullptr;
    return focus && Contains(focus);
}

void Dialog::DrawSelf() {
    View::DrawSelf();
    if (!CurrentEngine || !CurrentEngine->Context()) return;
    DrawContext* dc = CurrentEngine->Context();
    const float* c = IsHot() ? titleHotColor : titleColdColor;
    dc->SetColor(c[0], c[1], c[2], c[3]);
    dc->SetTextColor(c[0], c[1], c[2], c[3]);
    if (const char* text = GetTitle()) {
        dc->SetFont(font);
        dc->TextDrawAligned(text, -1, float(x + width / 2), float(y + TitleBarHeight() / 2), 0x12);
    }
}

// The focus is set last, when the dialog is already open, modal if asked for, and in front.
void Dialog::Open() {
    View::Open();
    if (modal && window) window->PushModal(this);
    BringToFront();
    if (!RefusesFocus() && window) window->SetFocus(this);
}

void Dialog::Close() {
    // Tested before View::Close, while open still tells whether there is a modal entry to remove;
    // closing again then skips this.
    if (open && modal && window) window->RemoveModal(this);
    // The focus state and the window are saved now because View::Close may change them.
    const bool heldFocus = IsHot();
    orvel_Tool* tool = window;
    View::Close();
    if (heldFocus && tool && parent) {
        // Only another dialog that takes the focus gets it. A dialog keeps every key it is given,
        // so the user bar (which never takes the focus itself) would swallow all keys of the
        // window; any other top-level view (the menu bar) would keep Escape. With none, the keys
        // go to the window again.
        const std::vector<View*>& siblings = parent->children;
        for (size_t i = siblings.size(); i-- > 0;) {
            View* other = siblings[i];
            if (other != this && other->IsVisible() && dynamic_cast<Dialog*>(other) &&
                !other->RefusesFocus()) {
                tool->SetFocus(other);
                break;
            }
        }
    }
    // Last, because leaving the window may delete the dialog; no member may be used after it.
    if (removeOnClose && tool) tool->RemoveView(this);
}

// Horizontal and vertical zones can both be set, which makes a corner. Left excludes right, so a
// very narrow dialog does not get both. With x 100 and width 200, left is 100 to 104 and right 295
// to 299.
void Dialog::EdgeZones(int32_t px, int32_t py, bool& left, bool& right, bool& top, bool& bottom) {
    left = InZone(px, py, x, y, x + kEdge, y + height);
    right = !left && InZone(px, py, x + width - kEdge, y, x + width, y + height);
    top = InZone(px, py, x, y, x + width, y + kEdge);
    bottom = InZone(px, py, x, y + height - kEdge, x + width, y + height);
}

bool Dialog::LeftButtonDown(uint32_t modifiers) {
    int32_t mx = 0, my = 0;
    if (window) window->GetMousePos(mx, my);
    // The move zone starts below the top edge so that those rows can still resize. It spans the
    // full width, so beside the title bar the side edges move the dialog instead.
    if (InZone(mx, my, x, y + kEdge, x + width, y + TitleBarHeight())) {
        moving = true;
    } else if (resizable) {
        EdgeZones(mx, my, resizingLeft, resizingRight, resizingTop, resizingBottom);
    }
    if (moving || resizingLeft || resizingRight || resizingTop || resizingBottom) {
        BringToFront();
        // MouseMove works from this fixed start, so size limits met during the drag leave no
        // accumulated error.
        dragX = x, dragY = y, dragWidth = width, dragHeight = height;
        dragMouseX = mx, dragMouseY = my;
        if (window) window->SetCapture(this);
    }
    View::LeftButtonDown(modifiers);
    return true;
}

bool Dialog::LeftButtonUp(uint32_t) {
    if (moving || resizingLeft || resizingRight || resizingTop || resizingBottom) {
        moving = resizingLeft = resizingRight = resizingTop = resizingBottom = false;
        if (window) window->ReleaseCapture(this);
    }
    return true;
}

// This and the button handlers after it do nothing but claim the event, so that it is not passed
// on.
bool Dialog::LeftDoubleClick(uint32_t) {
    return true;
}
bool Dialog::MiddleButtonDown(uint32_t) {
    return true;
}
bool Dialog::MiddleButtonUp(uint32_t) {
    return true;
}
bool Dialog::RightButtonDown(uint32_t) {
    return true;
}
bool Dialog::RightButtonUp(uint32_t) {
    return true;
}

bool Dialog::KeyDown(uint32_t key, uint32_t modifiers) {
    // Plain Escape is used up even without a close button. The return must follow at once, since
    // Close may delete the dialog.
    if (key == 27 && modifiers == 0) {
        if (closeButton) Close();
        return true;
    }
    if (key == 9 && (modifiers == 0 || modifiers == 1)) {
        const bool forward = modifiers == 0;
        View* focus = window ? window->GetFocusView() : nullptr;
        View* current = focus && Contains(focus) ? focus : nullptr;
        View* found = nullptr;
        // With the focus outside the dialog, a dialog that is itself a tab stop comes first.
        if (!current && tabStop) {
            found = this;
        } else {
            if (current == this) current = nullptr;
            // NextTabStop and PrevTabStop take the cursor by value, so their clearing of it is not
            // seen here and has to be repeated per child. If the focus is on the last stop of
            // child A, A yields nothing, the cursor is cleared and child B yields its first stop.
            auto walk = [&](View* from) {
                View* cursor = from;
                const size_t n = children.size();
                for (size_t i = 0; i < n && !found; ++i) {
                    View* child = children[forward ? i : n - 1 - i];
                    found = forward ? NextTabStop(child, cursor) : PrevTabStop(child, cursor);
                    // A walk that met the current view goes on from the next child with none.
                    if (cursor && child->Contains(cursor)) cursor = nullptr;
                }
            };
            walk(current);
            // Past the end the search wraps: to the dialog if it is a tab stop, else to the first
            // stop in walking order, which may be the current one again.
            if (!found) {
                if (tabStop)
                    found = this;
                else
                    walk(nullptr);
            }
        }
        if (window) window->SetFocus(found ? found : this);
    }
    return true;
}

bool Dialog::KeyUp(uint32_t, uint32_t) {
    return true;
}

bool Dialog::MouseMove(uint32_t) {
    int32_t mx = 0, my = 0;
    if (window) window->GetMousePos(mx, my);
    bool left = resizingLeft, right = resizingRight, top = resizingTop, bottom = resizingBottom;
    if (moving) {
        // The offset from the grab point stays constant: a dialog at 100 grabbed at 120 goes to
        // 130 when the mouse reaches 150.
        if (window) window->MoveView(this, mx + dragX - dragMouseX, my + dragY - dragMouseY);
    } else if (left || right || top || bottom) {
        int32_t w = dragWidth + (left ? dragMouseX - mx : right ? mx - dragMouseX : 0);
        int32_t h = dragHeight + (top ? dragMouseY - my : bottom ? my - dragMouseY : 0);
        // Clamping comes before the position so that the opposite edge stays put. Dragging the
        // left edge of a dialog at 100, 200 wide, by 10 to the left gives width 210 and x 90; if
        // the minimum stops it at 150 wide, x becomes 150. The right edge is at 300 both times.
        ClampSize(w, h);
        const int32_t newX = left ? dragX + (dragWidth - w) : dragX;
        const int32_t newY = top ? dragY + (dragHeight - h) : dragY;
        if (window) window->SetViewBounds(this, newX, newY, w, h);
    } else if (resizable) {
        // Fills only the local flags, to choose the cursor; the members stay false, so hovering
        // does not resize.
        EdgeZones(mx, my, left, right, top, bottom);
    }
    uint32_t shape = 1;
    // Corners are tested before single edges because a corner has two flags set.
    if (left && top)
        shape = 6;
    else if (left && bottom)
        shape = 8;
    else if (right && top)
        shape = 7;
    else if (right && bottom)
        shape = 9;
    else if (left)
        shape = 2;
    else if (right)
        shape = 3;
    else if (top)
        shape = 4;
    else if (bottom)
        shape = 5;
    if (moving) shape = 1;
    if (window) window->SetCursorShape(shape);
    return true;
}

// The limits include the content's, through GetSizeHints. The maximum is applied last and wins if
// the two conflict.
void Dialog::ClampSize(int32_t& w, int32_t& h) {
    SizeHints hints;
    GetSizeHints(hints);
    w = std::min(std::max(w, hints.minWidth), hints.maxWidth);
    h = std::min(std::max(h, hints.minHeight), hints.maxHeight);
}

// A null current asks for the first tab stop; null comes back when none follows.
View* Dialog::NextTabStop(View* view, View* current) {
    return view ? WalkTabStops(view, current, true) : nullptr;
}

View* Dialog::PrevTabStop(View* view, View* current) {
    return view ? WalkTabStops(view, current, false) : nullptr;
}

} // namespace orvel
