#pragma once
// orvel::ContextMenu: a vertical bar used as a popup. It is added to a tool window at a position
// or at the mouse (AddViewAtPos, AddViewAtMouse), becomes the window's current popup as soon as it
// opens, and closes itself with all its submenus when an item is chosen, when the user clicks
// elsewhere (the click goes on to what lies under it) or presses Escape.
//
// Ownership: the window holds it while it is open; one that nobody else holds is freed when it
// removes itself at CloseAll. Main thread only.
#include "orvel/Menus/Menu.h"

namespace orvel {

class ContextMenu : public MenuBar {
public:
    // As a bar, then a column with the menu borders.
    explicit ContextMenu(TagList* creation = nullptr);
    bool SetAttrs(TagList* tags) override;
    bool GetAttr(uint32_t tag, void* out) override;
    // Opens and becomes the current popup.
    void Open() override;
    // The release after the press that opened it leaves it open.
    bool LeftButtonUp(uint32_t modifiers) override;
    // Submenus open without popup registration.
    void OpenSubMenu(Menu* m, int32_t x, int32_t y) override;
    // Closes the chain of submenus, gives up the popup, then closes and leaves the window (which
    // may free it). A closed context menu has nothing to close.
    void CloseAll() override;
};

template <class... A> ContextMenu* NewContextMenu(const A&... args) {
    return NewObject<ContextMenu>(args...);
}

} // namespace orvel
