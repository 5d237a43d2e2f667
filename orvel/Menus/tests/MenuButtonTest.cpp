// The drop-down menu button and the context menu, driven through the tool window's input dispatch.
#include "orvel/Button.h"
#include "orvel/Menus/ContextMenu.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/Menus/tests/MenuFixture.h"

using namespace orvel;
using namespace menu_test;

namespace {

using MenuButtonTest = MenuFixture;

// Gives "(none)" both when there is no entry and when its title is null.
std::string TitleOf(MenuButton* button) {
    const char* title = button->entry ? button->entry->GetTitle() : nullptr;
    return title ? title : "(none)";
}

int32_t MinWidth(View* view) {
    SizeHints hints;
    view->GetSizeHints(hints);
    return hints.minWidth;
}

// A context menu that says when it is freed.
struct WatchedContextMenu : ContextMenu {
    using ContextMenu::ContextMenu;
    ~WatchedContextMenu() override {
        if (freed) *freed = true;
    }
    // Points at a flag of the test, which can still be read once the menu is gone; null reports
    // nothing.
    bool* freed = nullptr;
};

} // namespace

TEST_F(MenuButtonTest, TheSelectionChangesTitleAndHookOnlyForANewValidIndex) {
    HookCounter counter;
    const Hook hook = counter.HookFor(0);
    MenuButton* button = NewMenuButton(MenuButtonTag::ItemTitle, "Low", MenuButtonTag::ItemTitle, "Medium",
                                       MenuButtonTag::ItemTitle, "High", MenuButtonTag::Hook, &hook, 0);
    tool->AddView(button, true, 20, 40, -1, -1);
    EXPECT_EQ(TitleOf(button), "Low");

    // The rows run in order on one button, so calls is a running total and each row starts from
    // the index the row before it stored. Going from -1 to 1 is a change to a valid index and
    // raises the total from 1 to 2. The title High lasts through 7 and -1 because Select returns
    // before it reaches the title.
    const struct {
        int32_t index;
        int calls;
        int32_t stored;
        const char* title;
    } cases[] = {
        {0, 0, 0, "Low"},    // the current selection: no hook
        {2, 1, 2, "High"},   // another valid index: one call, new title
        {7, 1, 7, "High"},   // past the end: stored, title and hook untouched
        {-1, 1, -1, "High"}, // negative likewise
        {1, 2, 1, "Medium"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        button->SetTags(MenuButtonTag::Selection, c.index);
        EXPECT_EQ(counter.calls, c.calls);
        EXPECT_EQ(button->GetIntAttr(MenuButtonTag::Selection, -100), c.stored);
        EXPECT_EQ(TitleOf(button), c.title);
    }
    EXPECT_EQ(counter.lastIndex, 1);
}

TEST_F(MenuButtonTest, ChoosingFromTheDropDownCallsTheHookOnlyForAnotherItem) {
    HookCounter counter;
    const Hook hook = counter.HookFor(0);
    MenuButton* button = NewMenuButton(MenuButtonTag::ItemTitle, "Red", MenuButtonTag::ItemTitle, "Green",
                                       MenuButtonTag::Hook, &hook, 0);
    tool->AddView(button, true, 20, 40, -1, -1);
    Click(button->entry);
    ASSERT_TRUE(button->dropDown->IsOpen());
    EXPECT_EQ(button->dropDown->y, button->entry->y + button->entry->height);
    EXPECT_EQ(button->dropDown->width, button->width) << "the drop-down is as wide as the button";
    // The popup is the button, the root of the menu chain, and not the drop-down itself.
    EXPECT_EQ(tool->GetPopup(), button);

    // Index 0 equals the stored selection, so Select returns at once; the menu closes all the
    // same, because a plain item closes the tree whatever its hook does.
    Click(button->dropDown->children[0]); // the selected item
    EXPECT_FALSE(button->dropDown->IsOpen());
    EXPECT_EQ(counter.calls, 0);
    EXPECT_EQ(tool->GetPopup(), nullptr);

    Click(button->entry);
    Click(button->dropDown->children[1]);
    EXPECT_FALSE(button->dropDown->IsOpen());
    EXPECT_EQ(counter.calls, 1);
    EXPECT_EQ(counter.lastIndex, 1);
    EXPECT_EQ(TitleOf(button), "Green");
}

TEST_F(MenuButtonTest, TheButtonIsAsWideAsItsLongestTitleWhateverIsSelected) {
    MenuButton* button = NewMenuButton(MenuButtonTag::ItemTitle, "A", MenuButtonTag::ItemTitle,
                                       "A rather long title", MenuButtonTag::ItemTitle, "Mid", 0);
    // The button is not added to a window in this test, so the test holds a reference itself until
    // the end.
    button->IncRef();
    MenuButton* longest = NewMenuButton(MenuButtonTag::ItemTitle, "A rather long title", 0);
    longest->IncRef();
    // Only index 1 makes the entry show the long title; for 0 and 2 the width has to come from
    // widest, measured when the items were built. The one-title button supplies the expected
    // width, so no pixel number depends on the font.
    for (int32_t selected : {0, 1, 2}) {
        button->SetTags(MenuButtonTag::Selection, selected);
        EXPECT_EQ(MinWidth(button), MinWidth(longest)) << selected;
    }
    longest->DecRef();

    // Items that arrive while the stored selection lies outside them: no title.
    button->ClearItems();
    EXPECT_EQ(button->entry, nullptr);
    EXPECT_TRUE(button->children.empty());
    EXPECT_EQ(button->selection, 0);
    // With no items left, 4 is only stored. The two titles that follow make just 0 and 1 valid, so
    // BuildItems gives the entry a null title and the 4 stays.
    button->SetTags(MenuButtonTag::Selection, 4);
    button->SetTags(MenuButtonTag::ItemTitle, "x", MenuButtonTag::ItemTitle, "y", 0);
    EXPECT_EQ(TitleOf(button), "(none)");
    EXPECT_EQ(button->GetIntAttr(MenuButtonTag::Selection, -100), 4);
    button->DecRef();
}

TEST_F(MenuButtonTest, AContextMenuStaysOpenAfterTheOpeningPressAndAClickOutsideActsUnderIt) {
    HookCounter underneath;
    const Hook underHook = underneath.HookFor(0);
    Button* target = NewButton(ButtonTag::Hook, &underHook, 0);
    tool->AddView(target, true, 300, 200, 60, 40);
    ContextMenu* menu = NewContextMenu(ViewTag::Child, NewMenuItem(ViewTag::Title, "Copy", 0), ViewTag::Child,
                                       NewMenuItem(ViewTag::Title, "Paste", 0), 0);
    // Keeps the menu alive when it leaves the window, since it is examined and opened again below.
    menu->IncRef();

    // The press opens the menu away from the pointer; the release lands on empty space.
    MoveTo(20, 250);
    Send(INPUT_LEFT, 10);
    tool->AddViewAtPos(menu, 100, 100);
    EXPECT_EQ(tool->GetPopup(), menu);
    Send(INPUT_LEFT, 0);
    EXPECT_TRUE(menu->IsOpen());
    EXPECT_EQ(tool->GetPopup(), menu);

    // One click has two effects: it closes the menu and still reaches the button underneath, whose
    // hook count becomes 1.
    Click(target);
    EXPECT_FALSE(menu->IsOpen());
    EXPECT_EQ(menu->window, nullptr) << "it left the window";
    EXPECT_EQ(tool->GetPopup(), nullptr);
    EXPECT_EQ(underneath.calls, 1);

    // Escape closes it too; a second CloseAll leaves the popups of others alone.
    tool->AddViewAtPos(menu, 100, 100);
    Key(27);
    EXPECT_FALSE(menu->IsOpen());
    View* other = NewView(0);
    other->IncRef();
    // The menu is already closed here and another view is the current popup; a CloseAll that
    // popped without checking would remove that view.
    tool->PushPopup(other);
    menu->CloseAll();
    EXPECT_EQ(tool->GetPopup(), other);
    // Popped before the test gives up its reference, so the stack does not name a view that may be
    // gone.
    tool->PopPopup();
    other->DecRef();
    menu->DecRef();
}

TEST_F(MenuButtonTest, ChoosingInAContextMenusSubmenuClosesBothAndFreesAnUnheldMenu) {
    HookCounter counter;
    const Hook deep = counter.HookFor(3);
    Menu* sub = NewMenu(ViewTag::Child, NewMenuItem(ViewTag::Title, "Deep", MenuTag::Hook, &deep, 0), 0);
    auto* menu =
        NewObject<WatchedContextMenu>(ViewTag::Child, NewMenuItem(ViewTag::Title, "Top", 0), ViewTag::Child,
                                      NewMenuItem(ViewTag::Title, "More", MenuTag::SubMenu, sub, 0), 0);
    bool freed = false;
    menu->freed = &freed;
    MenuItem* more = static_cast<MenuItem*>(menu->children[1]);
    tool->AddViewAtPos(menu, 60, 60); // the window holds the only reference
    Click(more);
    ASSERT_TRUE(sub->IsOpen());
    EXPECT_EQ(sub->x, more->x + more->width);
    EXPECT_EQ(tool->GetPopup(), menu) << "a submenu adds no registration";
    EXPECT_EQ(tool->popupStack.size(), 1u);

    // This click ends the menu's only reference, so afterwards the test reads just the local flag,
    // the counter and the window, and must not use menu or more again.
    Click(sub->children[0]);
    // A single 3, the index given to HookFor, shows that the press and release together chose the
    // item once.
    EXPECT_EQ(counter.order, std::vector<int32_t>{3});
    EXPECT_TRUE(freed);
    EXPECT_EQ(tool->GetPopup(), nullptr);
    EXPECT_TRUE(tool->popupStack.empty());
    EXPECT_EQ(tool->GetRootView()->children.size(), 4u) << "only the edge groups are left";
}
