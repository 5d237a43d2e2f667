#pragma once
// Menus. A MenuBar is the root of a menu tree and sits in a window like any view; its entries are
// MenuItems, and an item may carry a submenu, a Menu (a column of items) that opens as a floating
// view of the tool window beside or below the item. MenuSeparator draws a dividing line and
// ContainerItem hosts any view inside a menu.
//
// A menu tree is a chain: the root bar, its open submenu, that menu's open submenu and so on; one
// open submenu per menu. While any submenu of a bar is open the bar is its tool window's current
// popup, and the window routes pointer buttons and keys to the open chain (MenuChainContains).
//
// Ownership: an item holds one reference on its submenu and on its two icons; an open submenu is
// also held by the tool window as a floating view until the chain closes. The parent-menu and
// open-submenu links hold none. Main thread only.
#include "orvel/Control.h"
#include "orvel/GroupView.h"

#include <functional>

namespace orvel {

class MenuItem;
class PlxPicture;

namespace MenuTag {
constexpr uint32_t Hook = 0x60040000;        // press hook (pointer to a Hook, copied)
constexpr uint32_t SubMenu = 0x60040001;     // Menu, one reference held
constexpr uint32_t HotIcon = 0x60040002;     // PlxPicture, one reference held
constexpr uint32_t ColdIcon = 0x60040003;    // PlxPicture, one reference held
constexpr uint32_t StripColors = 0x60040004; // pointer to 4 floats: both strip colours
constexpr uint32_t StripColdColor = 0x60040005;
constexpr uint32_t StripHotColor = 0x60040006;
constexpr uint32_t EnableTest = 0x60040007; // pointer to a MenuEnableTest, copied
constexpr uint32_t Group = 0x10040000;      // radio group; 0 not a radio item
constexpr uint32_t CheckItem = 0x10040001;
constexpr uint32_t Selected = 0x10040002;    // check or radio mark shown
constexpr uint32_t MarginStrip = 0x10040003; // the 22-pixel strip for marks and icons
constexpr uint32_t StripRight = 0x10040004;  // the strip at the right edge
constexpr uint32_t HostedView = 0x60050000;  // ContainerItem: the view it hosts
} // namespace MenuTag

// Asked with the item each time the item opens; false disables the item.
using MenuEnableTest = std::function<bool(MenuItem*)>;

// Width of the margin strip, and the room a vertical menu keeps for submenu arrows.
constexpr int32_t kMenuStripWidth = 22;
constexpr int32_t kMenuArrowRoom = 20;

class Menu : public GroupView {
public:
    // A column with the menu borders.
    explicit Menu(TagList* creation = nullptr);
    bool SetAttrs(TagList* tags) override;
    // A vertical menu with a submenu entry is 20 pixels wider, for the arrow.
    void GetSizeHints(SizeHints& hints) override;

    // The bar at the end of the parent-menu links (null for a menu no item has opened yet).
    virtual Menu* GetRootMenu();
    // Closes the chain below this menu; then opens m at (x, y) as this menu's open submenu,
    // unless m is null or was the open submenu (then it stays closed).
    virtual void OpenSubMenu(Menu* m, int32_t x, int32_t y);

    // Of the child items of the group, counted from 0, selects the index-th and clears the others.
    void CheckRadioItem(int32_t group, int32_t index);
    // Selects the item and clears every other child item of its group (group 0: nothing).
    void SelectGroupItem(MenuItem* item);

    Menu* parentMenu = nullptr;  // the menu whose item opened this one
    Menu* openSubMenu = nullptr; // the submenu opened from one of this menu's items

protected:
    // The menu borders, cold and hot.
    void UseMenuBorders();
    // Closes and removes every menu of the chain below this one, clearing each one's link;
    // removeFromWindow: through the view's RemoveFromWindow, else the window's RemoveView.
    void CloseChainBelow(bool removeFromWindow);
};

class MenuBar : public Menu {
public:
    // A row in the bar's font and borders at (100, 0), 24 high until it is laid out.
    explicit MenuBar(TagList* creation = nullptr);
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    void FitBounds(int32_t& fitX, int32_t& fitY, int32_t& w, int32_t& h) override;
    void GetSizeHints(SizeHints& hints) override;
    void Open() override;
    void Close() override;
    // A press or release that no item took closes the menus; presses go on unhandled.
    bool LeftButtonDown(uint32_t modifiers) override;
    bool LeftButtonUp(uint32_t modifiers) override;
    bool RightButtonDown(uint32_t modifiers) override;
    // Escape without modifiers closes the menus.
    bool KeyDown(uint32_t key, uint32_t modifiers) override;
    Menu* GetRootMenu() override;
    // Registers the bar as the current popup while a submenu of it is open.
    void OpenSubMenu(Menu* m, int32_t x, int32_t y) override;
    // Closes every open menu of the tree.
    virtual void CloseAll();
};

class MenuItem : public Control {
public:
    explicit MenuItem(TagList* creation = nullptr);
    ~MenuItem() override; // releases the submenu and the icons
    bool SetAttrs(TagList* tags) override;
    bool GetAttr(uint32_t tag, void* out) override;
    // A bar entry gives its submenu its width as the preferred width.
    void SetSize(int32_t w, int32_t h) override;
    void GetSizeHints(SizeHints& hints) override;
    // Hot, or its submenu is open.
    bool ShowsHot() override;
    void DrawSelf() override;
    // Asks the enable test, opens, and makes its menu the submenu's parent menu.
    void Open() override;
    // Chooses the item: the hook, then a plain item closes the tree and a submenu entry opens
    // its submenu (a second click on an open bar entry closes the tree).
    bool LeftButtonDown(uint32_t modifiers) override;
    // Over the current popup, a plain item is chosen on the release too.
    bool LeftButtonUp(uint32_t modifiers) override;
    bool MouseMove(uint32_t modifiers) override;
    // The hover timing of submenus: a vertical menu opens or closes one on the third tick.
    void Notify(uint32_t counter) override;

    virtual Menu* GetMenu();     // the parent as a menu, or null
    virtual Menu* GetRootMenu(); // the parent menu's root, or null

    float stripColdColor[4];
    float stripHotColor[4];
    PlxPicture* coldIcon = nullptr;
    PlxPicture* hotIcon = nullptr; // no fallback to the cold icon
    Menu* subMenu = nullptr;
    Hook pressHook;
    MenuEnableTest enableTest;
    int32_t group = 0;
    int32_t hoverTicks = 0;
    bool checkItem = false;
    bool selected = false;
    bool marginStrip = true;
    bool stripRight = false;

protected:
    // The left, top, right and bottom insets of the borders (fill, margin and padding).
    void Insets(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
};

class MenuSeparator : public MenuItem {
public:
    explicit MenuSeparator(TagList* creation = nullptr);
    // At least 10 across the menu's axis.
    void GetSizeHints(SizeHints& hints) override;
    bool IsHot() override; // never
    void DrawSelf() override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool LeftButtonUp(uint32_t modifiers) override;
    bool MouseMove(uint32_t modifiers) override;
};

class ContainerItem : public MenuItem {
public:
    // Adds the view of the creation list's HostedView tag as its child.
    explicit ContainerItem(TagList* creation = nullptr);
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    void FitBounds(int32_t& fitX, int32_t& fitY, int32_t& w, int32_t& h) override;
    void GetSizeHints(SizeHints& hints) override;

    View* hosted = nullptr; // held as a child
};

// True when the view is the root or inside it, or inside a menu of the root's chain of open
// submenus. A tool window lets only these views have input while the root is its popup.
bool MenuChainContains(View* root, View* view);

template <class... A> Menu* NewMenu(const A&... args) {
    return NewObject<Menu>(args...);
}
template <class... A> MenuBar* NewMenuBar(const A&... args) {
    return NewObject<MenuBar>(args...);
}
template <class... A> MenuItem* NewMenuItem(const A&... args) {
    return NewObject<MenuItem>(args...);
}
template <class... A> MenuSeparator* NewMenuSeparator(const A&... args) {
    return NewObject<MenuSeparator>(args...);
}
template <class... A> ContainerItem* NewContainerItem(const A&... args) {
    return NewObject<ContainerItem>(args...);
}

} // namespace orvel
