#include "orvel/Menus/ContextMenu.h"

#include "orvel/Tool.h"

namespace orvel {

ContextMenu::ContextMenu(TagList* creation) : MenuBar(creation) {
    orientation = 1;
    UseMenuBorders();
}

bool ContextMenu::SetAttrs(TagList* tags) {
    return Menu::SetAttrs(tags);
}

bool ContextMenu::GetAttr(uint32_t tag, void* out) {
    return View::GetAttr(tag, out);
}

void ContextMenu::Open() {
    const bool wasOpen = open;
    View::Open();
    if (!wasOpen && window) window->PushPopup(this);
}

bool ContextMenu::LeftButtonUp(uint32_t) {
    return true;
}

void ContextMenu::OpenSubMenu(Menu* m, int32_t px, int32_t py) {
    Menu::OpenSubMenu(m, px, py);
}

void ContextMenu::CloseAll() {
    // Its registration was popped when it closed; popping again would drop another popup's.
    if (!open) return;
    // Leaving the window drops the window's reference, which may be the last: the menu stays
    // alive until this call is over.
    IncRef();
    CloseChainBelow(true);
    if (window) window->PopPopup();
    openSubMenu = nullptr;
    Close();
    RemoveFromWindow();
    DecRef();
}

} // namespace orvel
