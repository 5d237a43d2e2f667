// Menu bars, menus and their items driven through the tool window's input dispatch: clicks and
// pointer moves through the window's input slots, timer ticks as event 384.
#include "orvel/Button.h"
#include "engine/tests/TiffFixture.h"
#include "orvel/Menus/tests/MenuFixture.h"

using namespace orvel;
using namespace menu_test;

namespace {

// The tests share one tree: a bar with File, Edit and Go, where File holds the Recent submenu and
// Edit holds Undo. Item hooks write their ids into `hooks.order` (New 1, one 5, A 7, Go 9), so a
// test reads which item was chosen, and how often, from that vector. Clicks meant to land outside
// the menus go to `below`, which has a counter of its own.
class MenuTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        // A failed ASSERT in the fixture's OpenTool only returns from that function. Without this
        // check the code below would go on and use a tool window that may still be null.
        if (HasFatalFailure()) return;
        Hook newHook = hooks.HookFor(1), oneHook = hooks.HookFor(5), goHook = hooks.HookFor(9);
        Hook radioHook = hooks.HookFor(7);
        // The test reads `undoAllowed` through `this` when it is called, so a test may change the
        // answer after the menu is built.
        MenuEnableTest undoTest = [this](MenuItem*) { return undoAllowed; };
        recentMenu =
            NewMenu(ViewTag::Child, one = NewMenuItem(ViewTag::Title, "one", MenuTag::Hook, &oneHook, 0),
                    ViewTag::Child, NewMenuItem(ViewTag::Title, "two", 0), 0);
        // Starting marks: Grid is checked, group 1 (A, B) has B selected and group 2 (X, Y) has Y
        // selected. In the order grid, a, b, x, y that is true, false, true, false, true.
        fileMenu = NewMenu(
            ViewTag::Child, newItem = NewMenuItem(ViewTag::Title, "New", MenuTag::Hook, &newHook, 0),
            ViewTag::Child, recent = NewMenuItem(ViewTag::Title, "Recent", MenuTag::SubMenu, recentMenu, 0),
            ViewTag::Child, separator = NewMenuSeparator(0), ViewTag::Child,
            grid = NewMenuItem(ViewTag::Title, "Grid", MenuTag::CheckItem, 1, MenuTag::Selected, 1, 0),
            ViewTag::Child,
            a = NewMenuItem(ViewTag::Title, "A", MenuTag::Group, 1, MenuTag::Hook, &radioHook, 0),
            ViewTag::Child, b = NewMenuItem(ViewTag::Title, "B", MenuTag::Group, 1, MenuTag::Selected, 1, 0),
            ViewTag::Child, xItem = NewMenuItem(ViewTag::Title, "X", MenuTag::Group, 2, 0), ViewTag::Child,
            yItem = NewMenuItem(ViewTag::Title, "Y", MenuTag::Group, 2, MenuTag::Selected, 1, 0), 0);
        editMenu = NewMenu(ViewTag::Child,
                           undo = NewMenuItem(ViewTag::Title, "Undo", MenuTag::EnableTest, &undoTest, 0),
                           ViewTag::Child, NewMenuItem(ViewTag::Title, "Redo", 0), 0);
        bar = NewMenuBar(
            ViewTag::Child, file = NewMenuItem(ViewTag::Title, "File", MenuTag::SubMenu, fileMenu, 0),
            ViewTag::Child, edit = NewMenuItem(ViewTag::Title, "Edit", MenuTag::SubMenu, editMenu, 0),
            ViewTag::Child, go = NewMenuItem(ViewTag::Title, "Go", MenuTag::Hook, &goHook, 0), 0);
        tool->AddView(bar, true, 0, 0, -1, -1);
        // A button under where the menus open, for clicks that close them.
        below = NewButton(ButtonTag::Hook, &belowHook, 0);
        const Hook belowCall = belowCounter.HookFor(0);
        below->pressHook = belowCall;
        tool->AddView(below, true, 250, 200, 60, 30);
        // Added last, the button is moved behind the views already there.
        below->SendToBack();
    }
    bool Opened(Menu* menu) { return menu->IsOpen() && menu->window == tool; }

    // The hooks carry the addresses of these counters as their targets, so the counters are
    // members that live as long as the test and not locals of SetUp.
    HookCounter hooks, belowCounter;
    Hook belowHook;
    bool undoAllowed = true;
    MenuBar* bar = nullptr;
    Menu *fileMenu = nullptr, *recentMenu = nullptr, *editMenu = nullptr;
    MenuItem *file = nullptr, *edit = nullptr, *go = nullptr, *newItem = nullptr, *recent = nullptr,
             *one = nullptr;
    MenuItem *grid = nullptr, *a = nullptr, *b = nullptr, *xItem = nullptr, *yItem = nullptr, *undo = nullptr;
    MenuSeparator* separator = nullptr;
    Button* below = nullptr;
};

} // namespace

TEST_F(MenuTest, BarEntriesOpenBelowCloseOnASecondClickAndSwitchAtTheNextTick) {
    Click(file);
    ASSERT_TRUE(Opened(fileMenu));
    EXPECT_EQ(fileMenu->x, file->x);
    EXPECT_EQ(fileMenu->y, file->y + file->height);
    // The bar is the registered popup, not the menu that has just opened: one registration stands
    // for the whole chain.
    EXPECT_EQ(tool->GetPopup(), bar);
    EXPECT_TRUE(file->ShowsHot()) << "the entry of an open menu stays lit";

    Click(file);
    EXPECT_FALSE(fileMenu->IsOpen());
    EXPECT_EQ(tool->GetPopup(), nullptr);
    EXPECT_EQ(bar->openSubMenu, nullptr);

    Click(file);
    // Only a move, no press: with a menu already open, hovering another bar entry is enough to
    // switch.
    MoveTo(edit);
    EXPECT_TRUE(Opened(fileMenu)) << "the switch waits for the tick";
    Tick();
    EXPECT_FALSE(fileMenu->IsOpen());
    EXPECT_TRUE(Opened(editMenu));
    EXPECT_EQ(editMenu->x, edit->x);
    EXPECT_EQ(tool->GetPopup(), bar) << "switching keeps one registration";
    bar->CloseAll();
    EXPECT_EQ(tool->GetPopup(), nullptr);
    // The whole stack is checked, not just its top, so an entry left behind by the switch would
    // show here.
    EXPECT_TRUE(tool->popupStack.empty());
}

TEST_F(MenuTest, ASubmenuOpensOnTheThirdTickOfHoverAndClosesAfterThreeOnAnotherEntry) {
    Click(file);
    MoveTo(recent);
    // Two ticks are one short of the three needed; the single Tick below completes the count.
    Tick(2);
    EXPECT_FALSE(recentMenu->IsOpen());
    Tick();
    ASSERT_TRUE(Opened(recentMenu));
    EXPECT_EQ(recentMenu->x, recent->x + recent->width);
    EXPECT_EQ(recentMenu->y, recent->y);
    EXPECT_EQ(fileMenu->openSubMenu, recentMenu);
    EXPECT_EQ(recentMenu->GetRootMenu(), bar);

    // Over the open submenu the entry keeps it open.
    MoveTo(one);
    // Five ticks are more than the three that close a submenu, so this shows that time spent
    // inside the submenu does not count towards closing it.
    Tick(5);
    EXPECT_TRUE(recentMenu->IsOpen());

    // A sibling entry in the parent menu starts the closing count. After three ticks just the
    // submenu goes; the File menu stays open.
    MoveTo(newItem);
    Tick(2);
    EXPECT_TRUE(recentMenu->IsOpen());
    Tick();
    EXPECT_FALSE(recentMenu->IsOpen());
    EXPECT_EQ(fileMenu->openSubMenu, nullptr);
    EXPECT_TRUE(Opened(fileMenu));
}

TEST_F(MenuTest, ChoosingARadioItemTouchesOnlyItsOwnGroup) {
    Click(file);
    Click(a);
    EXPECT_EQ(hooks.order, std::vector<int32_t>{7});
    EXPECT_FALSE(fileMenu->IsOpen()) << "choosing closes the tree";
    auto marks = [&] {
        return std::vector<bool>{grid->selected, a->selected, b->selected, xItem->selected, yItem->selected};
    };
    // From true, false, true, false, true, choosing A sets a and clears b. Grid and group 2 keep
    // their marks.
    EXPECT_EQ(marks(), (std::vector<bool>{true, true, false, false, true}));
    // The arguments are the group and the position inside that group, counted from 0: (2, 0)
    // selects X and clears Y, and (1, 1) below selects B and clears A.
    fileMenu->CheckRadioItem(2, 0);
    EXPECT_EQ(marks(), (std::vector<bool>{true, true, false, true, false}));
    fileMenu->CheckRadioItem(1, 1);
    EXPECT_EQ(marks(), (std::vector<bool>{true, false, true, true, false}));
    EXPECT_EQ(b->GetBoolAttr(MenuTag::Selected, false), true);
    EXPECT_EQ(b->GetIntAttr(MenuTag::Group, 0), 1);
}

TEST_F(MenuTest, AClosedTreeReopensAndOpensASubmenuAtTheFirstAttempt) {
    // The first round opens the submenu by hovering and the second by a click. Both reuse the tree
    // that was closed before, so state left over from an earlier opening would make one of them
    // fail.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Click(file);
        ASSERT_TRUE(Opened(fileMenu));
        if (round == 0) {
            MoveTo(recent);
            Tick(3);
        } else {
            Click(recent);
        }
        EXPECT_TRUE(Opened(recentMenu));
        Key(27); // Escape closes the whole tree
        EXPECT_FALSE(recentMenu->IsOpen());
        EXPECT_FALSE(fileMenu->IsOpen());
        EXPECT_EQ(tool->GetPopup(), nullptr);
    }
    Click(file);
    Click(recent);
    EXPECT_TRUE(Opened(recentMenu));
    // The pointer is already on this entry, and three more ticks are as many as it takes to open a
    // submenu. They must not close the one that is open.
    MoveTo(recent);
    Tick(3);
    EXPECT_TRUE(Opened(recentMenu)) << "hovering its entry keeps an open submenu";
}

TEST_F(MenuTest, TheEnableTestDecidesAtEveryOpening) {
    // Refused, allowed, refused again: the third case fails if the answer of the second opening is
    // kept.
    const struct {
        bool allowed;
        bool disabled;
        int hookCalls;
    } cases[] = {{false, true, 0}, {true, false, 1}, {false, true, 0}};
    int calls = 0;
    // A lambda without captures converts to the hook's plain function pointer, so the counter
    // reaches it through the target argument.
    Hook undoHook{&calls, [](void* counter, Object*, uint32_t, int32_t, void*, TagList*) -> intptr_t {
                      ++*static_cast<int*>(counter);
                      return 0;
                  }};
    undo->SetTags(MenuTag::Hook, &undoHook);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allowed);
        undoAllowed = c.allowed;
        calls = 0;
        Click(edit);
        ASSERT_TRUE(Opened(editMenu));
        EXPECT_EQ(undo->AnyDisabled(), c.disabled);
        Click(undo);
        EXPECT_EQ(calls, c.hookCalls);
        // The tree is closed whatever the click did. A menu still open here would be closed, not
        // opened, by the next round's click on Edit.
        bar->CloseAll();
    }
}

TEST_F(MenuTest, SizeHintsOfBarMenusUntitledItemsAndSeparators) {
    // A bar entry gives its menu its own width as the preferred width.
    EXPECT_EQ(fileMenu->preferredWidth, file->width);
    EXPECT_EQ(editMenu->preferredWidth, edit->width);
    Click(edit);
    EXPECT_GE(editMenu->width, edit->width);

    // Without a title an item keeps the View's hints; in a row a separator is at least 10 wide.
    SizeHints plain, untitled;
    View* view = NewView(0);
    // The new view is held by a reference of the test's own while it is measured, and DecRef gives
    // that reference back. The item below is treated the same way.
    view->IncRef();
    view->GetSizeHints(plain);
    view->DecRef();
    MenuItem* item = NewMenuItem(0);
    item->IncRef();
    item->GetSizeHints(untitled);
    item->DecRef();
    EXPECT_EQ(
        (std::vector<int32_t>{untitled.minWidth, untitled.minHeight, untitled.preferredWidth,
                              untitled.preferredHeight}),
        (std::vector<int32_t>{plain.minWidth, plain.minHeight, plain.preferredWidth, plain.preferredHeight}));

    SizeHints line;
    // In a column the 10 pixels are the separator's height; the one added to the bar further down
    // has them as its width.
    separator->GetSizeHints(line);
    EXPECT_EQ(line.minHeight, 10);
    Click(file);
    EXPECT_GE(separator->height, 10);
    MenuSeparator* inRow = NewMenuSeparator(0);
    bar->AddChild(inRow);
    inRow->GetSizeHints(line);
    EXPECT_EQ(line.minWidth, 10);

    // A column with a submenu entry keeps room for the arrow.
    SizeHints withArrow, withoutArrow;
    fileMenu->GetSizeHints(withArrow);
    // Recent is the only entry of this menu with a submenu, so taking it away leaves the arrow's
    // room as the sole difference. The pointer is put back right after measuring.
    recent->subMenu = nullptr;
    fileMenu->GetSizeHints(withoutArrow);
    recent->subMenu = recentMenu;
    EXPECT_EQ(withArrow.preferredWidth - withoutArrow.preferredWidth, kMenuArrowRoom);
}

TEST_F(MenuTest, EscapeWithShiftLeavesTheMenuOpen) {
    Click(file);
    // Key holds the shift slot down just for this one press, so the second Escape below arrives
    // without it.
    Key(27, true);
    EXPECT_TRUE(Opened(fileMenu));
    Key(27);
    EXPECT_FALSE(fileMenu->IsOpen());
}

TEST_F(MenuTest, APlainItemIsChosenOnceByAClickOrByAPressDraggedOntoIt) {
    Click(file);
    Click(newItem);
    EXPECT_EQ(hooks.order, std::vector<int32_t>{1});
    EXPECT_FALSE(fileMenu->IsOpen());

    // Press on the bar entry, drag into its menu, release over an item.
    MoveTo(file);
    // The press opens the menu and the release alone chooses the item; New never gets a press of
    // its own.
    Send(INPUT_LEFT, 10);
    MoveTo(newItem);
    Send(INPUT_LEFT, 0);
    EXPECT_EQ(hooks.order, (std::vector<int32_t>{1, 1}));
    EXPECT_FALSE(fileMenu->IsOpen());

    // A plain entry of the bar itself.
    Click(go);
    EXPECT_EQ(hooks.order, (std::vector<int32_t>{1, 1, 9}));
}

TEST_F(MenuTest, AClickOutsideClosesTheChainAndReachesTheViewUnderIt) {
    Click(file);
    Click(recent);
    ASSERT_TRUE(Opened(recentMenu));
    // Under an open menu only the chain has the pointer: the button does not light up.
    MoveTo(below);
    EXPECT_FALSE(below->hot);
    EXPECT_EQ(belowCounter.calls, 0);
    // One click does both jobs: it closes the chain and its press is still delivered to the
    // button, hence exactly one call.
    Click(below);
    EXPECT_FALSE(fileMenu->IsOpen());
    EXPECT_FALSE(recentMenu->IsOpen());
    EXPECT_EQ(tool->GetPopup(), nullptr);
    EXPECT_EQ(belowCounter.calls, 1);

    // MenuChainContains follows the open submenus from the root.
    Click(file);
    Click(recent);
    EXPECT_TRUE(MenuChainContains(bar, one));
    EXPECT_TRUE(MenuChainContains(bar, newItem));
    EXPECT_FALSE(MenuChainContains(bar, below));
    // A submenu counts as part of the current popup although the bar is what is registered.
    EXPECT_TRUE(tool->IsCurrentPopup(recentMenu));
    bar->CloseAll();
    EXPECT_FALSE(MenuChainContains(bar, one));
    EXPECT_FALSE(tool->IsCurrentPopup(fileMenu));
}

namespace {
// A hosted view that leaves presses to the item around it.
struct DecliningView : View {
    bool LeftButtonDown(uint32_t) override { return false; }
};
} // namespace

TEST_F(MenuTest, AContainerItemLaysOutItsViewAndTakesTheClicksItDeclines) {
    auto* hosted = new DecliningView();
    hosted->SetTags(ViewTag::FixedWidth, 50, ViewTag::FixedHeight, 16, 0);
    Hook hostHook = hooks.HookFor(11);
    ContainerItem* item = NewContainerItem(MenuTag::HostedView, hosted, MenuTag::Hook, &hostHook, 0);
    fileMenu->AddChild(item);
    SizeHints hints;
    item->GetSizeHints(hints);
    // The test skin's items have no border: the strip (22) and 6 on either side.
    EXPECT_EQ(hints.minWidth, 50 + 22 + 12);
    EXPECT_EQ(hints.minHeight, 16);

    Click(file);
    ASSERT_TRUE(Opened(fileMenu));
    // The view starts after the strip and the left margin, 22 + 6 = 28, and loses both margins as
    // well as the strip from its width, 22 + 12 = 34.
    EXPECT_EQ((std::vector<int32_t>{hosted->x, hosted->y, hosted->width, hosted->height}),
              (std::vector<int32_t>{item->x + 28, item->y, item->width - 34, item->height}));
    // The press lands on the hosted view, which declines it, so the item around it takes the click
    // and runs hook 11.
    Click(hosted);
    EXPECT_EQ(hooks.order, std::vector<int32_t>{11});
    EXPECT_FALSE(fileMenu->IsOpen());
}

TEST_F(MenuTest, AnArrowTooLargeForItsRoomIsSqueezedIntoItAtTheRightEdge) {
    // A 30 x 30 red arrow: wider than 20 and taller than the item's height less 4.
    TiffLayout layout;
    layout.width = layout.height = 30, layout.samples = 4;
    for (int i = 0; i < 30 * 30; ++i)
        layout.pixels.insert(layout.pixels.end(), {255, 0, 0, 255});
    ASSERT_TRUE(WriteTiff(folder / "system/skins/test/menu_sub.tif", layout));
    // The skin was loaded before the arrow picture was written, so it is loaded again to pick the
    // file up.
    DeviceEngine::LoadSkin("test");
    Click(file);
    ASSERT_TRUE(Opened(fileMenu));
    const std::vector<uint8_t> rgb = DrawTool(400, 300);
    ASSERT_EQ(rgb.size(), size_t(400 * 300 * 3));
    auto red = [&](int32_t px, int32_t py) {
        const size_t i = (size_t(py) * 400 + size_t(px)) * 3;
        return rgb[i] > 200 && rgb[i + 1] < 60 && rgb[i + 2] < 60;
    };
    const int32_t right = recent->x + recent->width, top = recent->y, h = recent->height - 4;
    // The item must be too low for the 30 pixel arrow, or the height would not be squeezed and the
    // checks below would prove nothing.
    ASSERT_LT(h, 30);
    // 20 wide from 26 to 6 pixels before the right edge, from 2 below the top, H - 4 high.
    EXPECT_TRUE(red(right - 26, top + 2));
    EXPECT_TRUE(red(right - 7, top + 2 + h - 1));
    // These four points lie one pixel outside the left, right, top and bottom edges; the two above
    // are opposite corners just inside.
    EXPECT_FALSE(red(right - 27, top + 4));
    EXPECT_FALSE(red(right - 6, top + 4));
    EXPECT_FALSE(red(right - 16, top + 1));
    EXPECT_FALSE(red(right - 16, top + 2 + h));
}
