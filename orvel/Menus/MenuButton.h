#pragma once
// orvel::MenuButton: a drop-down choice, a one-entry bar that shows the chosen item's title and
// an arrow and opens a menu of all items below itself. Choosing another item changes the
// selection and calls the button's hook with the new index. Main thread only.
#include "orvel/Menus/Menu.h"

namespace orvel {

namespace MenuButtonTag {
constexpr uint32_t ItemTitle = 0x38040000; // repeatable: one item title each, in order
constexpr uint32_t Selection = 0x10040000; // index to select; sent in the hook's list
constexpr uint32_t Hook = 0x60040000;      // selection hook (pointer to a Hook, copied)
} // namespace MenuButtonTag

class MenuButton : public MenuBar {
public:
    explicit MenuButton(TagList* creation = nullptr);
    // The hook, the menu's tags, then the items (each list of titles adds a new entry and
    // drop-down: call ClearItems first to replace them), then the selection.
    bool SetAttrs(TagList* tags) override;
    // Selection: the stored index, also one outside the items.
    bool GetAttr(uint32_t tag, void* out) override;
    // The drop-down is as wide as the button.
    void SetSize(int32_t w, int32_t h) override;
    // At least as wide as the longest item title needs.
    void GetSizeHints(SizeHints& hints) override;

    // Selection 0, no children, no entry and no drop-down. Closes an open drop-down first.
    void ClearItems();
    int32_t ItemCount();

    int32_t selection = 0;
    MenuItem* entry = nullptr; // the child that shows the selection; held as a child
    Menu* dropDown = nullptr;  // the items; held by the entry
    int32_t widest = 0;
    Hook hook;

private:
    void BuildItems(TagList* tags);
    const char* ItemTitleAt(int32_t index);
    // Stores the index; a valid one shows its title and is reported through the hook.
    void Select(int32_t index);
    static intptr_t ItemChosen(void* target, Object* sender, uint32_t message, int32_t index, void* data,
                               TagList* tags);
};

template <class... A> MenuButton* NewMenuButton(const A&... args) {
    return NewObject<MenuButton>(args...);
}

} // namespace orvel
