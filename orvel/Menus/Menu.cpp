/*
 * Runs the menu system: opening and closing nested submenus, choosing entries, and measuring and
 * drawing them. An item hands its submenu to the menu that contains it, which adds it to the
 * window and records it in openSubMenu; parentMenu is the link back up, set when the item opens.
 * Following openSubMenu walks down the open chain, and following parentMenu leads up to the bar
 * that acts as root. The root registers with the window as a popup while a submenu is open, and
 * each push must be matched by one pop. Choosing an entry without a submenu runs its hook, updates
 * its radio group and then has the root close the whole chain.
 */
#include "orvel/Menus/Menu.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "orvel/Skin.h"
#include "orvel/Tool.h"

#include <algorithm>
#include <cstring>

namespace orvel {

namespace {

// Skin items shared by all menus in the process. Each is looked up by its name in Resolve(), so
// Resolve() has to run before a border, font or colour field is read; the helpers below do that
// for borders and colours.
SkinBorder s_MenuCold("Menu.Border.Cold");
SkinBorder s_MenuHot("Menu.Border.Hot");
SkinBorder s_BarCold("Menu.Bar.Border.Cold");
SkinBorder s_BarHot("Menu.Bar.Border.Hot");
SkinFont s_BarFont("Menu.Bar.Font");
// Part of the skin's menu table; the bar's own drawing does not read them.
SkinColor s_BarBack("Menu.Bar.BackColor", 1, 1, 1, 1);
SkinColor s_BarTitle("Menu.Bar.TitleColor", 1, 1, 1, 1);
SkinColor s_ItemBack("Menu.Item.BackColor", 1, 1, 1, 1);
SkinColor s_ItemBackHot("Menu.Item.BackHotColor", 1, 1, 1, 1);
SkinColor s_ItemTitle("Menu.Item.TitleColor", 1, 1, 1, 1);
SkinColor s_ItemTitleHot("Menu.Item.TitleHotColor", 1, 1, 1, 1);
SkinColor s_ItemMargin("Menu.Item.MarginColor", 1, 1, 1, 1);
SkinColor s_ItemMarginHot("Menu.Item.MarginHotColor", 1, 1, 1, 1);
SkinBorder s_ItemCold("Menu.Item.Border.Cold");
SkinBorder s_ItemHot("Menu.Item.Border.Hot");
SkinPicture s_CheckMark("Menu.Item.CheckMarkImage", 0, 0);
SkinPicture s_RadioMark("Menu.Item.RadioButtonImage", 0, 0);
SkinPicture s_SubArrow("Menu.Item.SubImage", 0, 0);
SkinColor s_SeparatorBack("Menu.Separator.BackColor", 1, 1, 1, 1);
SkinColor s_SeparatorTitle("Menu.Separator.TitleColor", 1, 1, 1, 1);
SkinBorder s_SeparatorCold("Menu.Separator.Border.Cold");

// A chain of open submenus is short; a longer walk means the links form a loop.
constexpr int kMaxChain = 256;

// Copies the colour by value, so each item has its own array, which SetAttrs can change without
// touching the shared skin entry.
void CopyColor(float out[4], SkinColor& item) {
    item.Resolve();
    out[0] = item.red, out[1] = item.green, out[2] = item.blue, out[3] = item.alpha;
}

Border* SkinBorderOf(SkinBorder& item) {
    item.Resolve();
    return item.border;
}

// Answers null unless the picture has a sprite with a texture, so a caller may read texture->width
// and texture->height from a non-null result without further tests.
Sprite* SpriteOf(PlxPicture* picture) {
    return picture && picture->sprite && picture->sprite->texture ? picture->sprite : nullptr;
}

// Draws the sprite stretched to w x h. Skin pictures are shared: the sprite's own scale is kept.
void DrawPicture(Sprite* sprite, int32_t px, int32_t py, int32_t w, int32_t h) {
    const float scaleX = sprite->scaleX, scaleY = sprite->scaleY;
    sprite->DrawStretched(px, py, w, h);
    sprite->scaleX = scaleX, sprite->scaleY = scaleY;
}

// Takes two corners, not a corner and a size. It uses CurrentEngine unchecked; the drawing methods
// that call it test the engine first.
void FillStrip(const float* color, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    CurrentEngine->SetFillColor(ColorByte(color[0]), ColorByte(color[1]), ColorByte(color[2]),
                                ColorByte(color[3]));
    CurrentEngine->FillRect(float(x0), float(y0), float(x1), float(y1));
}

// Holds a reference for a scope: a menu that closes may drop the last other one.
class HeldObject {
public:
    explicit HeldObject(Object* object) : m_Object(object) {
        if (m_Object) m_Object->IncRef();
    }
    ~HeldObject() {
        if (m_Object) m_Object->DecRef();
    }
    // Copying is ruled out because a copy would release a reference it had not taken.
    HeldObject(const HeldObject&) = delete;
    HeldObject& operator=(const HeldObject&) = delete;

private:
    Object* m_Object;
};

// Puts a picture into an owned slot and moves the references with it. A null value or an object
// that is not a PlxPicture empties the slot, which is how the destructor releases the icons.
void ReplaceHeld(PlxPicture*& slot, Object* value) {
    auto* picture = dynamic_cast<PlxPicture*>(value);
    if (picture == slot) return;
    // The new reference is taken before the old one is dropped, because releasing the old picture
    // could otherwise free something the new one depends on.
    if (picture) picture->IncRef();
    if (slot) slot->DecRef();
    slot = picture;
}

} // namespace

// Tells whether the view lies in the root menu or in a submenu open below it. The chain must be
// walked separately because an open submenu is added to the window, not to the menu that opened
// it, so root->Contains does not reach it. A root that is not a Menu is searched by itself; null
// arguments give false.
bool MenuChainContains(View* root, View* view) {
    if (!root || !view) return false;
    if (root->Contains(view)) return true;
    auto* menu = dynamic_cast<Menu*>(root);
    int steps = 0;
    for (Menu* open = menu ? menu->openSubMenu : nullptr; open && steps < kMaxChain;
         open = open->openSubMenu, ++steps)
        if (open->Contains(view)) return true;
    return false;
}

// ---- Menu ----------------------------------------------------------------------------------------

Menu::Menu(TagList* creation) : GroupView(creation) {
    // Orientation 1 is a column and 0 is a row; the layout, arrow and hover code below branches on
    // this value.
    orientation = 1;
    UseMenuBorders();
}

void Menu::UseMenuBorders() {
    borderCold = SkinBorderOf(s_MenuCold);
    borderHot = SkinBorderOf(s_MenuHot);
}

bool Menu::SetAttrs(TagList* tags) {
    return GroupView::SetAttrs(tags);
}

// Reserves room for the submenu arrow in a column. The loop stops at the first item with a
// submenu, so the room is added once: three such items widen the menu by one kMenuArrowRoom, not
// three.
void Menu::GetSizeHints(SizeHints& hints) {
    GroupView::GetSizeHints(hints);
    if (orientation != 1) return;
    for (View* child : children) {
        auto* item = dynamic_cast<MenuItem*>(child);
        if (item && item->subMenu) {
            hints.minWidth += kMenuArrowRoom;
            hints.maxWidth += kMenuArrowRoom;
            hints.preferredWidth += kMenuArrowRoom;
            return;
        }
    }
}

// Answers null when the parentMenu links end without reaching a bar or exceed kMaxChain, so
// callers must test the result. The links are set in MenuItem::Open, so a submenu whose carrying
// item has not been opened has no root yet.
Menu* Menu::GetRootMenu() {
    // Plain menus pass the question up; the first bar (or bar-derived menu) answers it.
    Menu* menu = this;
    for (int steps = 0; menu && !dynamic_cast<MenuBar*>(menu); ++steps) {
        if (steps >= kMaxChain) return nullptr;
        menu = menu->parentMenu;
    }
    return menu ? menu->GetRootMenu() : nullptr;
}

// Closes every submenu below this one, from the top of the chain down. This menu's own openSubMenu
// is left as it was: OpenSubMenu still compares against it afterwards, and each caller clears it
// itself.
void Menu::CloseChainBelow(bool removeFromWindow) {
    Menu* menu = openSubMenu;
    for (int steps = 0; menu && steps < kMaxChain; ++steps) {
        // The next link is read before the menu's own link is cleared; otherwise the walk would
        // end after one submenu and leave the deeper ones in the window.
        Menu* next = menu->openSubMenu;
        // The item that carries the menu holds it, so removing it from the window keeps it alive;
        // the link is cleared first all the same.
        menu->openSubMenu = nullptr;
        menu->Close();
        if (removeFromWindow)
            menu->RemoveFromWindow();
        else if (menu->window)
            menu->window->RemoveView(menu);
        menu = next;
    }
}

void Menu::OpenSubMenu(Menu* m, int32_t px, int32_t py) {
    CloseChainBelow(false);
    // Asking for the submenu that is already open closes it and opens nothing, so the same call
    // works as a toggle; Notify relies on this. The comparison works because CloseChainBelow
    // leaves openSubMenu untouched.
    if (!m || m == openSubMenu) {
        openSubMenu = nullptr;
        return;
    }
    openSubMenu = nullptr;
    if (!window) return;
    // The link is set before the view is added, so code that runs while the submenu joins the
    // window already finds it in the chain.
    openSubMenu = m;
    int32_t w = -1, h = -1;
    // FitBounds receives all four values by reference, so it can move the submenu as well as size
    // it; AddView must get the adjusted values.
    m->FitBounds(px, py, w, h);
    window->AddView(m, true, px, py, w, h);
    m->BringToFront();
}

// Marks one member of a radio group by its zero-based place among the items of that group, not
// among all children. With group members at child positions 0, 3 and 4, index 1 selects the child
// at position 3. An index outside the group, such as -1, clears every member.
void Menu::CheckRadioItem(int32_t wantedGroup, int32_t index) {
    int32_t at = 0;
    // The loop walks a copy, so a change to the child list while attributes are being set cannot
    // invalidate the iteration.
    const std::vector<View*> list = children;
    for (View* child : list) {
        auto* item = dynamic_cast<MenuItem*>(child);
        if (!item || item->group != wantedGroup) continue;
        item->SetTags(MenuTag::Selected, at == index ? 1 : 0);
        ++at;
    }
}

// Group 0 means no group, so such an item is left alone. The other members are cleared before the
// chosen one is set, so the group does not show two marks in between.
void Menu::SelectGroupItem(MenuItem* chosen) {
    if (!chosen || chosen->group == 0) return;
    const std::vector<View*> list = children;
    for (View* child : list) {
        auto* item = dynamic_cast<MenuItem*>(child);
        if (item && item != chosen && item->group == chosen->group) item->SetTags(MenuTag::Selected, 0);
    }
    chosen->SetTags(MenuTag::Selected, 1);
}

// ---- MenuBar -------------------------------------------------------------------------------------

MenuBar::MenuBar(TagList* creation) : Menu(creation) {
    // Menu's constructor has already chosen a column with menu borders; these lines replace both
    // for a bar. ContextMenu's constructor runs later still and switches back to a column.
    orientation = 0;
    s_BarFont.Resolve();
    font = s_BarFont.font;
    borderCold = SkinBorderOf(s_BarCold);
    borderHot = SkinBorderOf(s_BarHot);
    s_BarBack.Resolve();
    s_BarTitle.Resolve();
    x = 100;
    y = 0;
    preferredHeight = 24;
}

void MenuBar::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    GroupView::SetBounds(newX, newY, w, h);
}

void MenuBar::FitBounds(int32_t& fitX, int32_t& fitY, int32_t& w, int32_t& h) {
    View::FitBounds(fitX, fitY, w, h);
}

// Adds the bar's own border, margin and padding around the size Menu computes. Index 0 is left, 1
// top, 2 right and 3 bottom. With 2 pixels in each of fill, margin and padding on both sides,
// every width hint grows by 12.
void MenuBar::GetSizeHints(SizeHints& hints) {
    Menu::GetSizeHints(hints);
    const BorderInsets b = GetBorderInsets(this);
    const int32_t horizontal =
        b.fill[0] + b.margin[0] + b.padding[0] + b.fill[2] + b.margin[2] + b.padding[2];
    const int32_t vertical = b.fill[1] + b.margin[1] + b.padding[1] + b.fill[3] + b.margin[3] + b.padding[3];
    hints.minWidth += horizontal, hints.maxWidth += horizontal, hints.preferredWidth += horizontal;
    hints.minHeight += vertical, hints.maxHeight += vertical, hints.preferredHeight += vertical;
}

void MenuBar::Open() {
    View::Open();
}

void MenuBar::Close() {
    View::Close();
}

// Closes the open menus but answers false, so the press still goes on to what lies under it.
bool MenuBar::LeftButtonDown(uint32_t) {
    CloseAll();
    return false;
}

bool MenuBar::LeftButtonUp(uint32_t) {
    CloseAll();
    return true;
}

bool MenuBar::RightButtonDown(uint32_t) {
    CloseAll();
    return false;
}

// Reacts to Escape (27) without modifiers and lets every other key pass on. Escape counts as
// handled even when no submenu was open.
bool MenuBar::KeyDown(uint32_t key, uint32_t modifiers) {
    if (key != 27 || modifiers != 0) return false;
    CloseAll();
    return true;
}

Menu* MenuBar::GetRootMenu() {
    return this;
}

// Keeps the popup registration in step with the chain. The bar is pushed when its first submenu
// opens; switching from one submenu to another finds openSubMenu set and pushes nothing.
void MenuBar::OpenSubMenu(Menu* m, int32_t px, int32_t py) {
    if (!openSubMenu && window) window->PushPopup(this);
    // The window is remembered before the chain changes, so the pop goes to the same window that
    // received the push.
    orvel_Tool* registeredWith = window;
    Menu::OpenSubMenu(m, px, py);
    // Nothing is open after a toggle or a null submenu, so the registration is given back here.
    // Opening null on a closed bar pushes and pops once, which leaves the window's popups
    // balanced.
    if (!openSubMenu && registeredWith) registeredWith->PopPopup();
}

void MenuBar::CloseAll() {
    // An open submenu is what shows that this bar is registered. Without this test, a second call
    // would pop a registration belonging to another popup.
    if (!openSubMenu) return;
    HeldObject hold(this);
    CloseChainBelow(true);
    if (window) window->PopPopup();
    openSubMenu = nullptr;
}

// ---- MenuItem ------------------------------------------------------------------------------------

MenuItem::MenuItem(TagList* creation) : Control(creation) {
    CopyColor(backColdColor, s_ItemBack);
    CopyColor(backHotColor, s_ItemBackHot);
    CopyColor(titleColdColor, s_ItemTitle);
    CopyColor(titleHotColor, s_ItemTitleHot);
    CopyColor(stripColdColor, s_ItemMargin);
    CopyColor(stripHotColor, s_ItemMarginHot);
    borderCold = SkinBorderOf(s_ItemCold);
    borderHot = SkinBorderOf(s_ItemHot);
    fill = true;
}

MenuItem::~MenuItem() {
    ReplaceHeld(coldIcon, nullptr);
    ReplaceHeld(hotIcon, nullptr);
    if (subMenu) {
        // A submenu that others still hold keeps no link into this item's tree.
        if (subMenu->parentMenu && static_cast<View*>(subMenu->parentMenu) == parent)
            subMenu->parentMenu = nullptr;
        // The back link is dealt with first because this release may free the submenu.
        subMenu->DecRef();
        subMenu = nullptr;
    }
}

bool MenuItem::SetAttrs(TagList* tags) {
    if (tags) {
        const uint64_t* item;
        // Copies four floats from the tag's pointer into one or two colour arrays. A missing tag
        // or a null pointer leaves the colours as they are.
        auto colors = [&](uint32_t tag, float* first, float* second) {
            const uint64_t* found = tags->Find(tag);
            const auto* rgba = found ? static_cast<const float*>(TagList::ItemValue(found)) : nullptr;
            if (!rgba) return;
            std::copy(rgba, rgba + 4, first);
            if (second) std::copy(rgba, rgba + 4, second);
        };
        // The tag that sets both strip colours is read before the single ones, so a list holding
        // StripColors and StripHotColor ends with the common colour for cold and the specific one
        // for hot, whatever their order in the list.
        colors(MenuTag::StripColors, stripColdColor, stripHotColor);
        colors(MenuTag::StripColdColor, stripColdColor, nullptr);
        colors(MenuTag::StripHotColor, stripHotColor, nullptr);
        if ((item = tags->Find(MenuTag::ColdIcon)))
            ReplaceHeld(coldIcon, static_cast<Object*>(TagList::ItemValue(item)));
        if ((item = tags->Find(MenuTag::HotIcon)))
            ReplaceHeld(hotIcon, static_cast<Object*>(TagList::ItemValue(item)));
        // The item owns one reference to its submenu. A value that is null or not a Menu removes
        // the present one, and giving the same menu again changes no count.
        if ((item = tags->Find(MenuTag::SubMenu))) {
            auto* menu = dynamic_cast<Menu*>(static_cast<Object*>(TagList::ItemValue(item)));
            if (menu != subMenu) {
                if (menu) menu->IncRef();
                if (subMenu) subMenu->DecRef();
                subMenu = menu;
            }
        }
        if ((item = tags->Find(MenuTag::Hook)))
            if (const auto* hook = static_cast<const Hook*>(TagList::ItemValue(item))) pressHook = *hook;
        if ((item = tags->Find(MenuTag::EnableTest))) {
            const auto* test = static_cast<const MenuEnableTest*>(TagList::ItemValue(item));
            enableTest = test ? *test : MenuEnableTest();
        }
        if ((item = tags->Find(MenuTag::Group))) group = TagList::ItemInt(item);
        if ((item = tags->Find(MenuTag::CheckItem))) checkItem = TagList::ItemBool(item);
        if ((item = tags->Find(MenuTag::Selected))) selected = TagList::ItemBool(item);
        if ((item = tags->Find(MenuTag::MarginStrip))) marginStrip = TagList::ItemBool(item);
        if ((item = tags->Find(MenuTag::StripRight))) stripRight = TagList::ItemBool(item);
    }
    return Control::SetAttrs(tags);
}

// The caller's storage must match the tag: an int32_t for the group, one byte for the flags and a
// float pointer for the strip colours. The colour pointers lead into the item itself, so they are
// valid only while it lives and show later changes.
bool MenuItem::GetAttr(uint32_t tag, void* out) {
    switch (tag) {
    case MenuTag::Group:
        *static_cast<int32_t*>(out) = group;
        return true;
    case MenuTag::CheckItem:
    case MenuTag::Selected:
    case MenuTag::MarginStrip:
    case MenuTag::StripRight: {
        const bool value = tag == MenuTag::CheckItem     ? checkItem
                           : tag == MenuTag::Selected    ? selected
                           : tag == MenuTag::MarginStrip ? marginStrip
                                                         : stripRight;
        *static_cast<uint8_t*>(out) = value ? 1 : 0;
        return true;
    }
    case MenuTag::StripColdColor:
        *static_cast<float**>(out) = stripColdColor;
        return true;
    case MenuTag::StripHotColor:
        *static_cast<float**>(out) = stripHotColor;
        return true;
    default:
        return Control::GetAttr(tag, out);
    }
}

// Null when the item sits in something other than a Menu, or has no parent; callers have to allow
// for that.
Menu* MenuItem::GetMenu() {
    return dynamic_cast<Menu*>(parent);
}

Menu* MenuItem::GetRootMenu() {
    Menu* menu = GetMenu();
    return menu ? menu->GetRootMenu() : nullptr;
}

// Gives the distance from each edge of the item to its content. Measuring and drawing both use it,
// so the space asked for agrees with the space drawn in.
void MenuItem::Insets(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) {
    const BorderInsets b = GetBorderInsets(this);
    left = b.fill[0] + b.margin[0] + b.padding[0];
    top = b.fill[1] + b.margin[1] + b.padding[1];
    right = b.fill[2] + b.margin[2] + b.padding[2];
    bottom = b.fill[3] + b.margin[3] + b.padding[3];
}

void MenuItem::SetSize(int32_t w, int32_t h) {
    Control::SetSize(w, h);
    Menu* menu = GetMenu();
    // A submenu that drops from a bar prefers the width of its title in the bar. Submenus of a
    // column are not tied to the item's width, as they open beside it.
    if (subMenu && menu && menu->GetOrientation() == 0) subMenu->SetTags(ViewTag::PreferredWidth, w);
}

void MenuItem::GetSizeHints(SizeHints& hints) {
    Control::GetSizeHints(hints);
    const char* text = GetTitle();
    if (!text) return;
    int32_t textWidth = 0, textHeight = 0;
    if (CurrentEngine && CurrentEngine->Context()) {
        DrawContext* dc = CurrentEngine->Context();
        dc->SetFont(font);
        int left = 0, top = 0, w = 0, h = 0;
        dc->TextRectangle(text, -1, 0, 0, &left, &top, &w, &h, 2);
        textWidth = w, textHeight = h;
    }
    int32_t l, t, r, b;
    Insets(l, t, r, b);
    // The 12 is 6 pixels on each side of the title, matching the offset of 6 in DrawSelf. With
    // insets of 2, a title 50 wide and no strip, the item asks for 2 + 2 + 50 + 12 = 66. Without a
    // drawing context the title counts as 0 by 0, leaving just insets and padding.
    const int32_t wide = l + r + textWidth + 12 + (marginStrip ? kMenuStripWidth : 0);
    const int32_t high = t + b + textHeight + 4;
    hints.minWidth = std::max(hints.minWidth, wide);
    hints.preferredWidth = std::max(hints.preferredWidth, wide);
    hints.minHeight = std::max(hints.minHeight, high);
    hints.preferredHeight = std::max(hints.preferredHeight, high);
}

// An item stays highlighted while its submenu is open, so the path through the open menus remains
// visible after the mouse has moved into the submenu.
bool MenuItem::ShowsHot() {
    return Control::ShowsHot() || (subMenu && subMenu->IsOpen());
}

void MenuItem::DrawSelf() {
    Control::DrawSelf();
    if (!CurrentEngine || !CurrentEngine->Context()) return;
    DrawContext* dc = CurrentEngine->Context();
    const bool isHot = ShowsHot();
    const float* ink = isHot ? titleHotColor : titleColdColor;
    const float* strip = isHot ? stripHotColor : stripColdColor;
    dc->SetColor(ink[0], ink[1], ink[2], ink[3]);
    dc->SetTextColor(ink[0], ink[1], ink[2], ink[3]);
    int32_t l, t, r, b;
    Insets(l, t, r, b);
    if (marginStrip) {
        const int32_t sx = stripRight ? x + width - r - kMenuStripWidth : x + l;
        FillStrip(strip, sx, y + t, sx + kMenuStripWidth, y + height - b);
    }
    // One picture at most is drawn: a check item comes before a radio group, and both before the
    // item's own icon. An unselected check or radio item shows nothing here, even if it has an
    // icon.
    Sprite* image = nullptr;
    if (checkItem)
        image = selected ? s_CheckMark.GetSprite() : nullptr;
    else if (group != 0)
        image = selected ? s_RadioMark.GetSprite() : nullptr;
    else
        image = SpriteOf(isHot ? hotIcon : coldIcon);
    if (image) {
        // The picture is limited to 16 pixels wide and to the item height less 4, then centred in
        // a 16 pixel field that starts 3 pixels in. One 10 wide is drawn at x + (16 - 10) / 2 + 3
        // = x + 6. The test for positive sizes covers items less than 5 pixels high.
        const int32_t w = std::min(int32_t(image->texture->width), 16);
        const int32_t h = std::min(int32_t(image->texture->height), height - 4);
        if (w > 0 && h > 0)
            DrawPicture(image, x + (16 - w) / 2 + 3 + (stripRight ? width - kMenuStripWidth : 0),
                        y + (height - h) / 2, w, h);
    }
    Menu* menu = GetMenu();
    // Arrows appear in columns alone, the same case in which Menu::GetSizeHints reserves room for
    // them.
    if (subMenu && menu && menu->GetOrientation() == 1)
        if (Sprite* arrow = s_SubArrow.GetSprite()) {
            // An arrow larger than the room is squeezed into it, in the place of one that fits.
            const int32_t w = std::min(int32_t(arrow->texture->width), kMenuArrowRoom);
            const int32_t h = std::min(int32_t(arrow->texture->height), height - 4);
            if (w > 0 && h > 0) DrawPicture(arrow, x + width - w - 6, y + 2, w, h);
        }
    if (const char* text = GetTitle()) {
        dc->SetFont(font);
        dc->SetTextColor(ink[0], ink[1], ink[2], ink[3]);
        // The title moves past the strip when that is on the left; a strip on the right leaves the
        // title's start unchanged.
        const int32_t tx = x + l + 6 + (marginStrip && !stripRight ? kMenuStripWidth : 0);
        dc->TextDrawAligned(text, -1, float(tx), float(y + (height + 1) / 2), 2);
    }
}

// The enable test runs every time the item opens, so a menu shows the state that holds at that
// moment. The back link is set here too, because the item's parent is known by now and GetRootMenu
// needs the link to climb out of the submenu.
void MenuItem::Open() {
    if (enableTest) SetTags(ViewTag::Disabled, enableTest(this) ? 0 : 1);
    Control::Open();
    if (subMenu) subMenu->parentMenu = GetMenu();
}

// The hook runs first, so it still sees the old radio selection and an open menu. A check item's
// mark is not switched here; that is left to the hook.
bool MenuItem::LeftButtonDown(uint32_t) {
    CallHook(this, MenuTag::Hook, &pressHook);
    Menu* menu = GetMenu();
    if (!subMenu) {
        if (group != 0 && menu) menu->SelectGroupItem(this);
        if (auto* root = dynamic_cast<MenuBar*>(GetRootMenu())) {
            // Closing may free a context menu and with it this item's menu.
            HeldObject hold(root);
            // No member of this item may be used after this call, since the item may be gone along
            // with its menu. The hold on the root lasts until the block ends.
            root->CloseAll();
        }
        return true;
    }
    if (!menu) return true;
    const bool vertical = menu->GetOrientation() == 1;
    // A submenu opens to the right of a column entry or below a bar entry: a bar item at x 40, y 0
    // and 24 high opens it at (40, 24). Pressing an entry whose submenu is already open closes
    // everything in a bar but changes nothing in a column.
    if (menu->openSubMenu != subMenu)
        menu->OpenSubMenu(subMenu, vertical ? x + width : x, vertical ? y : y + height);
    else if (!vertical)
        if (auto* root = dynamic_cast<MenuBar*>(GetRootMenu())) {
            HeldObject hold(root);
            root->CloseAll();
        }
    return true;
}

// Lets the user press, drag to an entry and release to choose it: when this item's menu is the
// current popup, the release is treated as a press and runs the hook. Items with a submenu ignore
// the release, so the submenu opened by the press stays open.
bool MenuItem::LeftButtonUp(uint32_t modifiers) {
    Menu* menu = GetMenu();
    if (!subMenu && menu && window && window->IsCurrentPopup(menu)) return LeftButtonDown(modifiers);
    return true;
}

bool MenuItem::MouseMove(uint32_t) {
    return true;
}

// Opens and closes submenus by hovering, counting calls in hoverTicks. Items without a submenu
// need none of this.
void MenuItem::Notify(uint32_t counter) {
    Control::Notify(counter);
    Menu* menu = GetMenu();
    if (!subMenu || !menu) return;
    const bool isOpen = menu->openSubMenu == subMenu;
    if (menu->GetOrientation() == 0) {
        // Moving along a bar with a menu open switches menus without delay.
        if (IsHot() && window && window->GetPopup() == menu && !isOpen)
            menu->OpenSubMenu(subMenu, x, y + height);
        return;
    }
    if (!isOpen) {
        if (!IsHot()) {
            hoverTicks = 0;
        } else if (++hoverTicks == 3) {
            menu->OpenSubMenu(subMenu, x + width, y);
        }
        return;
    }
    if (IsHot()) {
        hoverTicks = 0;
        return;
    }
    View* hotView = window ? window->GetHotView() : nullptr;
    // Passing the open submenu to OpenSubMenu closes it through the toggle there. A hot view
    // outside this menu, for example inside the submenu itself, resets the count and so keeps the
    // submenu open.
    if (hotView && menu->Contains(hotView)) {
        // Resting on another entry of this menu closes the open submenu.
        if (++hoverTicks == 3) menu->OpenSubMenu(subMenu, x + width, y);
    } else {
        hoverTicks = 0;
    }
}

// ---- MenuSeparator -------------------------------------------------------------------------------

MenuSeparator::MenuSeparator(TagList* creation) : MenuItem(creation) {
    CopyColor(backColdColor, s_SeparatorBack);
    CopyColor(titleColdColor, s_SeparatorTitle);
    borderCold = SkinBorderOf(s_SeparatorCold);
}

// Starts from View's hints, so no title is measured. The minimum of 10 applies along the menu's
// direction: height in a column, width in a bar.
void MenuSeparator::GetSizeHints(SizeHints& hints) {
    View::GetSizeHints(hints);
    Menu* menu = GetMenu();
    if (!menu) return;
    if (menu->GetOrientation() == 1) {
        hints.minHeight = std::max(hints.minHeight, 10);
        hints.preferredHeight = std::max(hints.preferredHeight, 10);
    } else {
        hints.minWidth = std::max(hints.minWidth, 10);
        hints.preferredWidth = std::max(hints.preferredWidth, 10);
    }
}

// Staying cold keeps a separator from being highlighted under the mouse.
bool MenuSeparator::IsHot() {
    return false;
}

void MenuSeparator::DrawSelf() {
    View::DrawSelf();
    if (!CurrentEngine || !CurrentEngine->Context()) return;
    int32_t l, t, r, b;
    Insets(l, t, r, b);
    if (marginStrip) FillStrip(stripColdColor, x + l, y + t, x + l + kMenuStripWidth, y + height - b);
    s_SeparatorTitle.Resolve();
    DrawContext* dc = CurrentEngine->Context();
    dc->SetColor(s_SeparatorTitle.red, s_SeparatorTitle.green, s_SeparatorTitle.blue, s_SeparatorTitle.alpha);
    Menu* menu = GetMenu();
    if (!menu || menu->GetOrientation() == 1) {
        // The line starts where titles start and ends 6 pixels before the right edge. At x 0 with
        // width 120, a left inset of 2 and no strip, it runs from 8 to 114, at half the height. A
        // separator outside a menu is drawn like one in a column.
        const int32_t left = x + l + 6 + (marginStrip ? kMenuStripWidth : 0);
        dc->Line(float(left), float(y + height / 2), float(x + width - 6), float(y + height / 2));
    } else {
        dc->Line(float(x + width / 2), float(y + 6), float(x + width / 2), float(y + height - 6));
    }
}

// The press is taken without running a hook or closing the menu, so clicking on a separator leaves
// the menu open.
bool MenuSeparator::LeftButtonDown(uint32_t) {
    return true;
}

bool MenuSeparator::LeftButtonUp(uint32_t) {
    return true;
}

bool MenuSeparator::MouseMove(uint32_t) {
    return true;
}

// ---- ContainerItem -------------------------------------------------------------------------------

ContainerItem::ContainerItem(TagList* creation) : MenuItem(creation) {
    // Without a creation list or the tag, hosted stays null and the size and layout methods fall
    // back to the plain View behaviour.
    hosted = creation ? static_cast<View*>(creation->GetPtr(MenuTag::HostedView, nullptr)) : nullptr;
    if (hosted) AddChild(hosted);
}

void ContainerItem::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    View::SetBounds(newX, newY, w, h);
    if (!hosted) return;
    int32_t l, t, r, b;
    Insets(l, t, r, b);
    const int32_t strip = marginStrip ? kMenuStripWidth : 0;
    // The hosted view gets what remains after margins, strip, insets and 6 pixels on each side.
    // With w 200, insets of 2 and neither margins nor strip, it starts 8 pixels in and is 200 - 16
    // = 184 wide.
    hosted->SetBounds(newX + marginLeft + strip + l + 6, newY + marginTop + t,
                      w - (marginLeft + marginRight + strip + l + r + 12),
                      h - (marginTop + marginBottom + t + b));
}

void ContainerItem::FitBounds(int32_t& fitX, int32_t& fitY, int32_t& w, int32_t& h) {
    View::FitBounds(fitX, fitY, w, h);
}

void ContainerItem::GetSizeHints(SizeHints& hints) {
    View::GetSizeHints(hints);
    if (!hosted) return;
    SizeHints inner;
    hosted->GetSizeHints(inner);
    int32_t l, t, r, b;
    Insets(l, t, r, b);
    // These are the same amounts SetBounds takes away, so the two must change together; otherwise
    // the hosted view would not receive the size it asked for.
    const int32_t extraWidth = l + r + marginLeft + marginRight + 12 + (marginStrip ? kMenuStripWidth : 0);
    const int32_t extraHeight = t + b + marginTop + marginBottom;
    hints.minWidth = std::max(hints.minWidth, inner.minWidth + extraWidth);
    hints.minHeight = std::max(hints.minHeight, inner.minHeight + extraHeight);
    // Minimum and preferred sizes take the larger value but maximum sizes the smaller, so the
    // item's limits respect both its own and those of the hosted view.
    hints.maxWidth = std::min(hints.maxWidth, inner.maxWidth + extraWidth);
    hints.maxHeight = std::min(hints.maxHeight, inner.maxHeight + extraHeight);
    hints.preferredWidth = std::max(hints.preferredWidth, inner.preferredWidth + extraWidth);
    hints.preferredHeight = std::max(hints.preferredHeight, inner.preferredHeight + extraHeight);
}

} // namespace orvel
