/*
 * Builds a one-entry bar and its drop-down from a list of title tags and keeps the chosen index.
 * Clicks in the drop-down arrive through ItemChosen and Selection tags through SetAttrs; both end
 * in Select, which updates the entry's title and calls the button's hook. The entry and drop-down
 * pointers hold no references of their own, so ClearItems has to null them once the children are
 * removed.
 */
#include "orvel/Menus/MenuButton.h"

#include "orvel/Skin.h"

#include <algorithm>

namespace orvel {

namespace {
SkinPicture s_Arrow("Menu.Item.ArrowImage", 0, 0);
} // namespace

MenuButton::MenuButton(TagList* creation) : MenuBar(creation) {
    s_Arrow.Resolve();
}

int32_t MenuButton::ItemCount() {
    return dropDown ? int32_t(dropDown->children.size()) : 0;
}

const char* MenuButton::ItemTitleAt(int32_t index) {
    if (index < 0 || index >= ItemCount()) return nullptr;
    return dropDown->children[size_t(index)]->GetTitle();
}

bool MenuButton::SetAttrs(TagList* tags) {
    if (!tags) return MenuBar::SetAttrs(tags);
    if (const uint64_t* item = tags->Find(MenuButtonTag::Hook))
        if (const auto* given = static_cast<const Hook*>(TagList::ItemValue(item))) hook = *given;
    // The menu's tags first: colours given here reach the entry built below.
    Menu::SetAttrs(tags);
    // Items come before the selection, so an index in the same list is checked against the new
    // items.
    if (tags->Find(MenuButtonTag::ItemTitle)) BuildItems(tags);
    if (const uint64_t* item = tags->Find(MenuButtonTag::Selection)) Select(TagList::ItemInt(item));
    return true;
}

void MenuButton::BuildItems(TagList* tags) {
    Menu* menu = NewMenu();
    int32_t index = 0;
    for (const uint64_t* item = tags->Find(MenuButtonTag::ItemTitle); item;
         item = tags->FindNext(MenuButtonTag::ItemTitle, item), ++index) {
        // The item's position travels as the hook's index and comes back in ItemChosen. The item
        // copies the hook, so a local is enough.
        const Hook chosen{this, &MenuButton::ItemChosen, index, nullptr};
        menu->AddChild(NewMenuItem(ViewTag::Title, static_cast<const char*>(TagList::ItemValue(item)),
                                   MenuTag::MarginStrip, 0, MenuTag::Hook, &chosen, 0));
    }
    dropDown = menu;
    PlxPicture* arrow = s_Arrow.picture;
    entry = NewMenuItem(ViewTag::BackColdColor, backColdColor, ViewTag::BackHotColor, backHotColor,
                        ViewTag::TitleColdColor, titleColdColor, ViewTag::TitleHotColor, titleHotColor,
                        MenuTag::StripRight, 1, MenuTag::ColdIcon, arrow, MenuTag::HotIcon, arrow,
                        MenuTag::SubMenu, menu, 0);
    AddChild(entry);
    widest = 0;
    // Tries each title on the real entry and keeps the largest minimum width. The base version is
    // called because this class's own would mix in widest.
    for (View* item : dropDown->children) {
        entry->SetTitle(item->GetTitle());
        SizeHints hints;
        MenuBar::GetSizeHints(hints);
        widest = std::max(widest, hints.minWidth);
    }
    // A selection outside the items shows no title.
    entry->SetTitle(ItemTitleAt(selection));
    if (open) {
        SetBounds(x, y, width, height);
        entry->Open();
    }
}

void MenuButton::Select(int32_t index) {
    if (index == selection) return;
    selection = index;
    // An index outside the items stays stored for a later BuildItems: with 3 items, 7 is kept
    // while title and hook are left alone.
    if (index < 0 || index >= ItemCount()) return;
    if (entry) entry->SetTitle(ItemTitleAt(index));
    CallHookTags(this, MenuButtonTag::Hook, &hook, MenuButtonTag::Selection, index, 0);
}

intptr_t MenuButton::ItemChosen(void* target, Object*, uint32_t, int32_t index, void*, TagList*) {
    static_cast<MenuButton*>(target)->Select(index);
    return 0;
}

bool MenuButton::GetAttr(uint32_t tag, void* out) {
    if (tag == MenuButtonTag::Selection) {
        *static_cast<int32_t*>(out) = selection;
        return true;
    }
    return MenuBar::GetAttr(tag, out);
}

void MenuButton::SetSize(int32_t w, int32_t h) {
    MenuBar::SetSize(w, h);
    if (dropDown) dropDown->SetTags(ViewTag::PreferredWidth, w);
}

void MenuButton::GetSizeHints(SizeHints& hints) {
    MenuBar::GetSizeHints(hints);
    hints.minWidth = std::max(hints.minWidth, widest);
}

void MenuButton::ClearItems() {
    // A drop-down left open would offer the old items' indexes for the new items.
    CloseAll();
    // Set directly, not through Select, so the reset calls no hook.
    selection = 0;
    while (!children.empty())
        RemoveChild(children.back());
    entry = nullptr;
    dropDown = nullptr;
}

} // namespace orvel
