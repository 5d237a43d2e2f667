/*
 * Carries the behaviour shared by interface elements, mostly as walks over a tree of views. A tag
 * list sets the attributes; position, window link, opening and closing are passed down to the
 * children, while hot state, disabling and focus policy are settled through the parents. Draw
 * paints the view itself and then its children in vector order, and FindViewAt lets the last
 * matching child win, so the view drawn on top is also the one hit. A closing view closes its
 * children first and then has its window give up capture, focus and hot state for it.
 */
#include "orvel/View.h"

#include "engine/Engine2D.h"
#include "orvel/Border.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"
#include "platform/StrBuf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orvel {

namespace {

SkinColor s_BackColdColor("View.BackColdColor", 1, 1, 1, 1);
SkinColor s_BackHotColor("View.BackHotColor", 1, 1, 1, 1);
SkinColor s_TitleColdColor("View.TitleColdColor", 1, 1, 1, 1);
SkinColor s_TitleHotColor("View.TitleHotColor", 1, 1, 1, 1);
SkinFont s_Font("View.Font");

// The border items of the border styles 0 to 4, cold and hot. Style 0 is never selected by the
// border-style tag; its items are part of the skin's table all the same.
SkinBorder s_StyleBorders[5][2] = {
    {SkinBorder("View.Border.None.Cold"), SkinBorder("View.Border.None.Hot")},
    {SkinBorder("View.Border.Single.Cold"), SkinBorder("View.Border.Single.Hot")},
    {SkinBorder("View.Border.Double.Cold"), SkinBorder("View.Border.Double.Hot")},
    {SkinBorder("View.Border.BevelRaised.Cold"), SkinBorder("View.Border.BevelRaised.Hot")},
    {SkinBorder("View.Border.BevelRecessed.Cold"), SkinBorder("View.Border.BevelRecessed.Hot")},
};

void CopyColor(float out[4], const float* in) {
    std::copy(in, in + 4, out);
}

// The right and bottom edges are outside, so neighbours never share a pixel: x 10 with width 5
// covers 10 to 14. A view of zero width or height contains no point.
bool Inside(const View* v, int32_t px, int32_t py) {
    return v->x <= px && px < v->x + v->width && v->y <= py && py < v->y + v->height;
}

} // namespace

// Taking the larger value makes the insets independent of the hot state, so a layout built on them
// need not change when the view turns hot. A cold fill of 2 and a hot fill of 3 give 3; a missing
// border counts as 0.
BorderInsets GetBorderInsets(const View* view) {
    BorderInsets insets;
    for (const Border* border : {view->borderCold, view->borderHot}) {
        if (!border) continue;
        for (int side = 0; side < 4; ++side) {
            insets.fill[side] = std::max(insets.fill[side], border->fill[side]);
            insets.margin[side] = std::max(insets.margin[side], border->margin[side]);
            insets.padding[side] = std::max(insets.padding[side], border->padding[side]);
        }
    }
    return insets;
}

// The array puts the margins in the side order of the border arrays, which differs from the order
// of the view's fields. Margin 4, padding 2, border margin 1 and fill 3 keep 10 free. The side
// must be 0 to 3; it is not checked.
int32_t ContainerInset(const View* view, const BorderInsets& borders, int side) {
    const int32_t own[4] = {view->marginLeft, view->marginTop, view->marginRight, view->marginBottom};
    return own[side] + borders.padding[side] + borders.margin[side] + borders.fill[side];
}

View::View(TagList*) {
    // The skin's values are copied: a later skin change does not recolour an existing view.
    s_BackColdColor.Resolve();
    s_BackHotColor.Resolve();
    s_TitleColdColor.Resolve();
    s_TitleHotColor.Resolve();
    s_Font.Resolve();
    // Resolving the items selects none of them: both border pointers stay null until a tag or a
    // subclass sets them.
    for (auto& pair : s_StyleBorders)
        for (SkinBorder& item : pair)
            item.Resolve();
    CopyColor(backColdColor, s_BackColdColor);
    CopyColor(backHotColor, s_BackHotColor);
    CopyColor(titleColdColor, s_TitleColdColor);
    CopyColor(titleHotColor, s_TitleHotColor);
    // Unlike the colours, the font is kept as a pointer only.
    font = s_Font.font;
}

View::~View() {
    // Each child leaves the vector before its reference is released, so code that runs during the
    // release no longer finds it here.
    while (!children.empty()) {
        View* child = children.back();
        children.pop_back();
        // A child that others still hold must not keep a link to this view, nor to a window
        // it no longer belongs to through this view.
        if (child->refCount.load() > 1) {
            child->parent = nullptr;
            child->SetWindow(nullptr);
        }
        child->DecRef();
    }
    std::free(title);
}

void View::Setup(TagList*) {}

// Each tag is looked up by itself, so the sequence of the statements below, not that of the
// caller's list, settles conflicts. Moving a statement can change which tag wins.
bool View::SetAttrs(TagList* tags) {
    if (!tags) return Object::SetAttrs(tags);
    using namespace ViewTag;
    const uint64_t* item;
    if ((item = tags->Find(Weight))) {
        double value;
        // The 64-bit slot holds the bits of a double, so they are copied; converting the integer
        // would give a different number.
        std::memcpy(&value, &item[1], sizeof value);
        weight = float(value);
    }
    // The single limits below can still loosen a fixed size: FixedWidth 100 with MaxWidth 200
    // gives a range of 100 to 200.
    if ((item = tags->Find(FixedWidth))) minWidth = maxWidth = TagList::ItemInt(item);
    if ((item = tags->Find(FixedHeight))) minHeight = maxHeight = TagList::ItemInt(item);
    if ((item = tags->Find(MinWidth))) minWidth = TagList::ItemInt(item);
    if ((item = tags->Find(MinHeight))) minHeight = TagList::ItemInt(item);
    if ((item = tags->Find(MaxWidth))) maxWidth = TagList::ItemInt(item);
    if ((item = tags->Find(MaxHeight))) maxHeight = TagList::ItemInt(item);
    if ((item = tags->Find(Id))) id = TagList::ItemInt(item);
    // Goes through the virtual setter, so a subclass that overrides SetShown sees the change.
    if ((item = tags->Find(Shown))) SetShown(TagList::ItemBool(item));
    if ((item = tags->Find(Clip))) clip = TagList::ItemBool(item);
    if ((item = tags->Find(Fill))) fill = TagList::ItemBool(item);
    if ((item = tags->Find(PreferredWidth))) preferredWidth = TagList::ItemInt(item);
    if ((item = tags->Find(PreferredHeight))) preferredHeight = TagList::ItemInt(item);
    if ((item = tags->Find(Title))) SetTitle(static_cast<const char*>(TagList::ItemValue(item)));
    if ((item = tags->Find(Font))) font = static_cast<const FontKey*>(TagList::ItemValue(item));
    // The text must stay valid as long as the view can be asked for it, because GetHelpText reads
    // it through this pointer.
    if ((item = tags->Find(HelpText))) helpText = static_cast<const char*>(TagList::ItemValue(item));
    if ((item = tags->Find(ReservedA))) reservedA = TagList::ItemBool(item);
    if ((item = tags->Find(TabStop))) tabStop = TagList::ItemBool(item);
    if ((item = tags->Find(ReservedB))) reservedB = TagList::ItemBool(item);
    if ((item = tags->Find(ReservedC))) reservedC = TagList::ItemBool(item);
    if ((item = tags->Find(FocusPolicy))) focusPolicy = TagList::ItemInt(item);
    if ((item = tags->Find(BorderStyle))) {
        int32_t style = TagList::ItemInt(item);
        // The range test also guards the table index. Any other style, 0 included, removes both
        // borders.
        if (style >= 1 && style <= 4) {
            s_StyleBorders[style][0].Resolve();
            s_StyleBorders[style][1].Resolve();
            borderCold = s_StyleBorders[style][0].border;
            borderHot = s_StyleBorders[style][1].border;
        } else {
            borderCold = borderHot = nullptr;
        }
    }
    // Coming after the style, an explicit border replaces just its own half: style 1 with
    // BorderHot keeps the single border for the cold state.
    if ((item = tags->Find(BorderCold))) borderCold = static_cast<Border*>(TagList::ItemValue(item));
    if ((item = tags->Find(BorderHot))) borderHot = static_cast<Border*>(TagList::ItemValue(item));
    // Writes one colour to one or two targets. The paired tags are applied before the single ones,
    // so BackColors together with BackHotColor leaves the common colour on the cold state only.
    auto color = [&](uint32_t tag, float* first, float* second) {
        const uint64_t* found = tags->Find(tag);
        const auto* rgba = found ? static_cast<const float*>(TagList::ItemValue(found)) : nullptr;
        if (!rgba) return; // a null colour is ignored
        CopyColor(first, rgba);
        if (second) CopyColor(second, rgba);
    };
    color(TitleColors, titleColdColor, titleHotColor);
    color(TitleColdColor, titleColdColor, nullptr);
    color(TitleHotColor, titleHotColor, nullptr);
    color(BackColors, backColdColor, backHotColor);
    color(BackColdColor, backColdColor, nullptr);
    color(BackHotColor, backHotColor, nullptr);
    // Margins go from general to specific: Margins 4, MarginsLeftRight 8 and MarginTop 0 end as
    // left 8, right 8, top 0, bottom 4.
    if ((item = tags->Find(Margins)))
        marginLeft = marginRight = marginTop = marginBottom = TagList::ItemInt(item);
    if ((item = tags->Find(MarginsLeftRight))) marginLeft = marginRight = TagList::ItemInt(item);
    if ((item = tags->Find(MarginsTopBottom))) marginTop = marginBottom = TagList::ItemInt(item);
    if ((item = tags->Find(MarginLeft))) marginLeft = TagList::ItemInt(item);
    if ((item = tags->Find(MarginRight))) marginRight = TagList::ItemInt(item);
    if ((item = tags->Find(MarginTop))) marginTop = TagList::ItemInt(item);
    if ((item = tags->Find(MarginBottom))) marginBottom = TagList::ItemInt(item);
    for (item = tags->Find(Child); item; item = tags->FindNext(Child, item))
        if (View* child = static_cast<View*>(TagList::ItemValue(item))) AddChild(child);
    if ((item = tags->Find(UserData))) userData = TagList::ItemValue(item);
    // The Hook is copied, so the caller may pass a local one, but the target it points to must
    // outlive its use here. A null pointer leaves the present hook in place.
    if ((item = tags->Find(RightClickHook)))
        if (const Hook* hook = static_cast<const Hook*>(TagList::ItemValue(item))) rightClickHook = *hook;
    if ((item = tags->Find(Disabled))) disabled = TagList::ItemBool(item);
    // The base class sees the same list last, and its answer is dropped: a non-null list always
    // yields true.
    Object::SetAttrs(tags);
    return true;
}

bool View::GetAttr(uint32_t tag, void* out) {
    // The caller's storage must fit the tag: one byte for Shown, an int32_t for Id, a pointer for
    // the others handled here.
    switch (tag) {
    case ViewTag::Shown:
        *static_cast<uint8_t*>(out) = shown ? 1 : 0;
        return true;
    case ViewTag::Id:
        *static_cast<int32_t*>(out) = id;
        return true;
    case ViewTag::UserData:
        *static_cast<void**>(out) = userData;
        return true;
    // The colour tags hand out the address of the view's own array, not a copy. It is valid while
    // the view lives, and writing through it recolours the view.
    case ViewTag::BackColdColor:
        *static_cast<float**>(out) = backColdColor;
        return true;
    case ViewTag::BackHotColor:
        *static_cast<float**>(out) = backHotColor;
        return true;
    case ViewTag::TitleColdColor:
        *static_cast<float**>(out) = titleColdColor;
        return true;
    case ViewTag::TitleHotColor:
        *static_cast<float**>(out) = titleHotColor;
        return true;
    default:
        return Object::GetAttr(tag, out);
    }
}

// ---- Geometry ------------------------------------------------------------------------------------

void View::MoveTo(int32_t newX, int32_t newY) {
    // The offset has to be taken before x and y change. Moving from (10, 10) to (30, 15) takes a
    // child at (12, 20) to (32, 25).
    const int32_t dx = newX - x, dy = newY - y;
    for (View* child : children)
        child->MoveTo(child->x + dx, child->y + dy);
    x = newX;
    y = newY;
}

// Stores the size only; the children keep their bounds.
void View::SetSize(int32_t w, int32_t h) {
    width = w;
    height = h;
}

void View::BringToFront() {
    if (!parent) return;
    auto& list = parent->children;
    auto at = std::find(list.begin(), list.end(), this);
    if (at == list.end()) return;
    // The entry moves together with the reference it stands for, so the count stays as it is.
    list.erase(at);
    list.push_back(this);
}

void View::SendToBack() {
    if (!parent) return;
    auto& list = parent->children;
    auto at = std::find(list.begin(), list.end(), this);
    if (at == list.end()) return;
    list.erase(at);
    list.insert(list.begin(), this);
}

void View::GetPos(int32_t& outX, int32_t& outY) {
    outX = x;
    outY = y;
}

void View::GetSize(int32_t& outWidth, int32_t& outHeight) {
    outWidth = width;
    outHeight = height;
}

void View::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    MoveTo(newX, newY);
    SetSize(w, h);
}

// Only computes: the results go back through the arguments and the view is unchanged. With limits
// 50 to 200 and a preferred width of 10, a w of -1 becomes 50 and a w of 500 becomes 200. Since -1
// means keep, it cannot be asked for as a position.
void View::FitBounds(int32_t& fitX, int32_t& fitY, int32_t& w, int32_t& h) {
    SizeHints hints;
    GetSizeHints(hints);
    if (fitX == -1) fitX = x;
    if (fitY == -1) fitY = y;
    if (w == -1) w = hints.preferredWidth;
    if (h == -1) h = hints.preferredHeight;
    w = std::min(std::max(w, hints.minWidth), hints.maxWidth);
    h = std::min(std::max(h, hints.minHeight), hints.maxHeight);
}

void View::GetSizeHints(SizeHints& hints) {
    hints.minWidth = minWidth;
    hints.minHeight = minHeight;
    hints.maxWidth = maxWidth;
    hints.maxHeight = maxHeight;
    hints.preferredWidth = preferredWidth;
    hints.preferredHeight = preferredHeight;
    hints.weight = weight;
}

// ---- State ---------------------------------------------------------------------------------------

bool View::IsHot() {
    // Disabling masks the flag without clearing it, so the view is hot again once enabled if the
    // flag still stands.
    return hot && !AnyDisabled();
}

bool View::ShowsHot() {
    return IsHot();
}

bool View::IsVisible() {
    // Ancestors are not asked. Drawing and hit tests leave out the subtree of a hidden child
    // because they never descend into it.
    return shown && open;
}

void View::SetShown(bool on) {
    // Changes the flag alone and requests no redraw.
    shown = on;
}

// ---- Tree ----------------------------------------------------------------------------------------

void View::AddChild(View* view) {
    // A refused view gains no reference. An accepted one is not opened, even under an open parent,
    // and stays invisible until Open reaches it.
    if (!view || view->parent) return;
    view->parent = this;
    view->SetWindow(window);
    children.push_back(view);
    view->IncRef();
}

void View::RemoveChild(View* view) {
    auto at = std::find(children.begin(), children.end(), view);
    if (!view || at == children.end()) return;
    // Close has to run while the parent and window links still stand, since it uses both to tidy
    // up the window and request a redraw.
    if (view->open) view->Close();
    view->parent = nullptr;
    // Close may have changed the vector (a closing view may ask its window to remove views).
    at = std::find(children.begin(), children.end(), view);
    if (at != children.end()) children.erase(at);
    view->window = nullptr;
    // The release comes last, because the view may be gone afterwards.
    view->DecRef();
}

View* View::FindViewAt(int32_t px, int32_t py) {
    View* found = nullptr;
    // The loop does not stop at the first hit, so a later child replaces an earlier one. Children
    // are asked before this view's own rectangle is tested, so a child reaching outside it can
    // still be hit.
    for (View* child : children)
        if (child->IsVisible())
            if (View* hit = child->FindViewAt(px, py)) found = hit;
    if (found) return found;
    return Inside(this, px, py) ? this : nullptr;
}

bool View::HasChildAt(int32_t px, int32_t py) {
    // Looks at direct children only and, unlike FindViewAt, at their own rectangles only.
    for (View* child : children)
        if (child->IsVisible() && Inside(child, px, py)) return true;
    return false;
}

bool View::Contains(View* view) {
    // Climbs from the candidate instead of searching the subtree; a null view gives false.
    for (View* v = view; v; v = v->parent)
        if (v == this) return true;
    return false;
}

// ---- Drawing -------------------------------------------------------------------------------------

void View::DrawSelf() {
    const bool isHot = ShowsHot();
    // A view with just one border uses it in both states.
    Border* border = isHot ? (borderHot ? borderHot : borderCold) : (borderCold ? borderCold : borderHot);
    if (fill && CurrentEngine) {
        const float* c = isHot ? backHotColor : backColdColor;
        CurrentEngine->SetFillColor(ColorByte(c[0]), ColorByte(c[1]), ColorByte(c[2]), ColorByte(c[3]));
        // The background is inset by the fill of the border being drawn, not by the larger of the
        // two. With x 10, width 100, side margins 5 and side fills 2 it runs from 17 to 103.
        const int32_t* inset = border ? border->fill : nullptr;
        CurrentEngine->FillRect(float(x + marginLeft + (inset ? inset[0] : 0)),
                                float(y + marginTop + (inset ? inset[1] : 0)),
                                float(x + width - marginRight - (inset ? inset[2] : 0)),
                                float(y + height - marginBottom - (inset ? inset[3] : 0)));
    }
    // Drawn after the background so that it lies over it. Border::Draw is given a width and
    // height, whereas FillRect above is given the far edges.
    if (border)
        border->Draw(x + marginLeft, y + marginTop, width - marginLeft - marginRight,
                     height - marginTop - marginBottom);
}

void View::DrawChildren() {
    for (View* child : children)
        if (child->IsVisible()) child->Draw();
}

void View::Draw() {
    // The same test guards the pop at the end, so neither clip nor window may change while the
    // view draws, or the clip stack loses its balance.
    if (clip && window) window->PushClip(x, y, x + width, y + height);
    DrawSelf();
    DrawChildren();
    // Only the outermost disabled view veils: its veil covers the disabled children too.
    if (disabled && !(parent && parent->AnyDisabled()) && CurrentEngine) {
        // The veil is the cold background at three quarters of its alpha, so 1 becomes 0.75. It
        // has to follow the children to cover them and precede the pop to stay clipped.
        CurrentEngine->SetFillColor(ColorByte(backColdColor[0]), ColorByte(backColdColor[1]),
                                    ColorByte(backColdColor[2]), ColorByte(backColdColor[3] * 0.75f));
        CurrentEngine->FillRect(float(x), float(y), float(x + width), float(y + height));
    }
    if (clip && window) window->PopClip();
}

// ---- Life cycle ----------------------------------------------------------------------------------

bool View::IsOpen() {
    return open;
}

void View::SetTitle(const char* text) {
    std::free(title);
    // The copy comes from strdup, which is why it is released with free here and in the
    // destructor.
    title = text ? strdup(text) : nullptr;
}

const char* View::GetTitle() {
    // The pointer is good until the next SetTitle or the end of the view.
    return title;
}

void View::SetWindow(orvel_Tool* newWindow) {
    window = newWindow;
    for (View* child : children)
        child->SetWindow(newWindow);
}

void View::Open() {
    // There is no early return for an open view, so a repeated Open also reaches children added
    // since the last one.
    open = true;
    // Walks a copy, because a child's Open may change the vector.
    const std::vector<View*> list = children;
    for (View* child : list)
        child->Open();
}

void View::Close() {
    // A closed view returns at once, children included. The flag falls before anything else runs,
    // so a nested call to Close ends here too.
    if (!open) return;
    open = false;
    if (!children.empty()) {
        const std::vector<View*> list = children;
        for (View* child : list)
            child->Close();
    }
    if (window) {
        window->ReleaseCapture(this);
        window->ClearFocus(this);
        window->ClearHot(this);
        // Only a view directly below the root requests a redraw itself.
        if (parent && parent == window->GetRootView()) window->Invalidate();
    }
}

void View::RemoveFromWindow() {
    if (window) window->RemoveView(this);
}

const char* View::GetHelpText(StrBuf* out) {
    if (!helpText) return nullptr;
    // Passing the text as an argument keeps any percent signs in it literal.
    if (out) out->Format("%s", helpText);
    return helpText;
}

// ---- Input ---------------------------------------------------------------------------------------

bool View::LeftButtonDown(uint32_t) {
    // The press counts as handled whether or not the focus moves.
    if (!RefusesFocus() && window) window->SetFocus(this);
    return true;
}

bool View::LeftButtonUp(uint32_t) {
    return true;
}

bool View::LeftDoubleClick(uint32_t modifiers) {
    // Treated as another press, so a subclass that overrides only LeftButtonDown also gets double
    // clicks.
    return LeftButtonDown(modifiers);
}

bool View::MiddleButtonDown(uint32_t) {
    return true;
}

bool View::MiddleButtonUp(uint32_t) {
    return true;
}

bool View::RightButtonDown(uint32_t) {
    if (rightClickHook.func) CallHook(this, ViewTag::RightClickHook, &rightClickHook);
    return true;
}

bool View::RightButtonUp(uint32_t) {
    return true;
}

bool View::KeyDown(uint32_t, uint32_t) {
    return false;
}

bool View::KeyUp(uint32_t, uint32_t) {
    return false;
}

bool View::MouseMove(uint32_t) {
    return true;
}

bool View::MouseWheel(int32_t, uint32_t) {
    return true;
}

bool View::JogStep(int32_t, uint32_t) {
    return false;
}

bool View::ShuttleMove(float, uint32_t) {
    return false;
}

void View::CaptureGained() {}
void View::CaptureLost() {}
void View::FocusGained() {}
void View::FocusLost() {}

void View::SetHot(bool on) {
    // Clearing climbs as well. When the hot state passes between siblings, the old one must be
    // cleared before the new one is set, or their common parent ends up cold.
    hot = on;
    if (parent) parent->SetHot(on);
}

void View::Notify(uint32_t counter) {
    // The index and the size read afresh on each pass survive a vector that changes during the
    // call. If a child removes itself, the one after it misses this tick.
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->Notify(counter);
}

// ---- Plain operations ----------------------------------------------------------------------------

View* View::FindViewById(int32_t wanted) {
    // An id starts as 0, so a search for 0 finds the first view that was never given one.
    if (id == wanted) return this;
    for (View* child : children)
        if (View* found = child->FindViewById(wanted)) return found;
    return nullptr;
}

View* View::GetTopLevel() {
    View* view = this;
    View* root = window ? window->GetRootView() : nullptr;
    // Without a window the root is null and the climb ends at the topmost ancestor. The root view,
    // having no parent, gets itself.
    while (view->parent && view->parent != root)
        view = view->parent;
    return view;
}

bool View::RefusesFocus() {
    // A view's own policy outranks its ancestors': a negative one takes the focus even inside a
    // refusing parent, while 0 passes the question up.
    if (focusPolicy > 0) return true;
    if (focusPolicy < 0) return false;
    return parent ? parent->RefusesFocus() : false;
}

bool View::AnyDisabled() {
    for (View* v = this; v; v = v->parent)
        if (v->disabled) return true;
    return false;
}

} // namespace orvel
