// The in-view popup menu through the recording device (glyphs 8 x 10 pixels) with injected pointer
// and clicks on a 400 x 300 pane: the layout inside the pane, the one-second close outside, the
// enable flags, both buttons choosing, submenus opening on hover, links that name no submenu, and
// the choices that only the input pass reports.
#include "tools/tests/ToolFakes.h"
#include "tools/tests/ToolTestSupport.h"

#include "tools/MenuTool.h"

#include <cstring>
#include <memory>
#include <string>

class MenuToolTest : public ToolPaneFixture {
protected:
    void SetUp() override {
        ToolPaneFixture::SetUp();
        pane = Show(0, 0, 400, 300);
        ReviewTools().CreateGlobalTools();
        menu = static_cast<Menu_Tool*>(InstalledReviewTools().Slot(ReviewToolServices::Tool::Menu).instance);
        ASSERT_NE(menu, nullptr);
    }
    void Open(float x, float y, const std::vector<const char*>& items, const uint8_t* enable = nullptr) {
        Move(x, y);
        menu->Open(pane, 7, 42, items.data(), enable, int32_t(items.size()), nullptr);
    }
    ReviewToolServices::MenuChoice Input() { return ReviewTools().MenuInput(pane); }
    std::vector<RecordedOp> Draw() {
        return Drawing(pane, [&] { ReviewTools().ProcessTool(ReviewToolServices::Tool::Menu, pane, 1); });
    }
    RectI Box(int32_t level) const {
        const MenuLevel& l = menu->levels[size_t(level)];
        return {l.left, l.top, l.right, l.bottom};
    }
    // The pointer at the middle of a level's row.
    void OverRow(int32_t level, int32_t k) {
        const RectI box = Box(level);
        Move(float((box.left + box.right) / 2), float(box.top + 16 + 20 * k));
    }

    SteppedClock clock;
    NavigatingPane* pane = nullptr;
    Menu_Tool* menu = nullptr;
};

TEST_F(MenuToolTest, LayoutKeepsTheBoxInsideThePane) {
    const std::string wide(60, 'w'); // 480 + 20 wide: more than the pane
    const struct {
        float x, y;
        std::vector<const char*> items;
        RectI box;
    } cases[] = {
        // Three short items: width 50, box 72 high about the pointer.
        {200, 150, {"a", "b", "c"}, {175, 120, 225, 192}},
        // Measured + 20 decides once it is wider than 50: "Delete item" is 88 -> 108.
        {200, 150, {"Delete item", "x"}, {146, 130, 254, 182}},
        // Near the right and bottom edges: shifted inside.
        {390, 295, {"a", "b", "c"}, {350, 228, 400, 300}},
        // Near the left and top edges.
        {5, 3, {"a", "b", "c"}, {0, 0, 50, 72}},
        // Wider than the pane: starts at x = 0.
        {300, 150, {wide.c_str()}, {0, 140, 500, 172}},
    };
    for (const auto& c : cases) {
        Open(c.x, c.y, c.items);
        const RectI box = Box(0);
        EXPECT_EQ(box.left, c.box.left) << c.x << ", " << c.y;
        EXPECT_EQ(box.top, c.box.top) << c.x << ", " << c.y;
        EXPECT_EQ(box.right, c.box.right) << c.x << ", " << c.y;
        EXPECT_EQ(box.bottom, c.box.bottom) << c.x << ", " << c.y;
        menu->Close();
    }
    // Rows and texts: the text at (left + 13, top + 18 + 20k), disabled ones at a quarter alpha.
    const uint8_t enable[] = {1, 0, 1};
    Open(200, 150, {"a", "b", "c"}, enable);
    const std::vector<DrawnText> texts = DrawnTexts(Draw());
    ASSERT_EQ(texts.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(texts[size_t(k)].x, 175 + 13);
        EXPECT_EQ(texts[size_t(k)].y, 120 + 18 + 20 * k);
    }
    EXPECT_FLOAT_EQ(float(texts[0].a), 1.0f);
    EXPECT_FLOAT_EQ(float(texts[1].a), 0.25f);
}

TEST_F(MenuToolTest, PointerOutsideForASecondCloses) {
    Open(200, 150, {"a", "b", "c"});
    const double opened = clock.now;
    Move(20, 20);
    clock.now = opened + 0.9;
    EXPECT_TRUE(Input().consumed) << "outside the boxes the pane gets nothing";
    EXPECT_TRUE(menu->IsActive());
    // Back inside before the second is up: the stopwatch restarts.
    OverRow(0, 0);
    EXPECT_FALSE(Input().consumed);
    Move(20, 20);
    clock.now = opened + 1.8;
    Input();
    EXPECT_TRUE(menu->IsActive()) << "0.9 s since the pointer left";
    clock.now = opened + 2.0;
    const ReviewToolServices::MenuChoice choice = Input();
    EXPECT_TRUE(choice.consumed);
    EXPECT_EQ(choice.item, -1);
    EXPECT_FALSE(menu->IsActive());
    EXPECT_FALSE(ReviewTools().ToolBoundTo(ReviewToolServices::Tool::Menu, pane));
}

TEST_F(MenuToolTest, ClicksChooseEnabledItemsWithEitherButton) {
    const uint8_t enable[] = {1, 0, 1};
    const struct {
        const uint8_t* enable;
        int32_t row;
        uint64_t button;
        int32_t item;
        bool right;
    } cases[] = {
        {nullptr, 1, INPUT_LEFT, 1, false}, // no enable array: all enabled
        {enable, 2, INPUT_LEFT, 2, false},
        {enable, 0, INPUT_RIGHT, 0, true},
        {enable, 1, INPUT_LEFT, -1, false}, // disabled: never hot, never chosen
    };
    for (const auto& c : cases) {
        Open(200, 150, {"a", "b", "c"}, c.enable);
        OverRow(0, c.row);
        Press(c.button, pointerX, pointerY);
        const ReviewToolServices::MenuChoice choice = Input();
        Release(c.button);
        EXPECT_EQ(choice.item, c.item) << c.row;
        EXPECT_EQ(choice.rightClick, c.right) << c.row;
        if (c.item >= 0) {
            EXPECT_TRUE(choice.consumed);
            EXPECT_EQ(choice.level, 0);
            EXPECT_EQ(choice.kind, 7);
            EXPECT_EQ(choice.id, 42);
            EXPECT_FALSE(menu->IsActive());
        } else {
            EXPECT_TRUE(menu->IsActive()) << "a click on a disabled item inside the box keeps the menu";
        }
        menu->Close();
    }

    // A click outside every box closes the menu with no item.
    Open(200, 150, {"a", "b", "c"});
    Press(INPUT_LEFT, 20, 20);
    ReviewToolServices::MenuChoice choice = Input();
    Release(INPUT_LEFT);
    EXPECT_TRUE(choice.consumed);
    EXPECT_EQ(choice.item, -1);
    EXPECT_FALSE(menu->IsActive());

    // A click that only the draw pass sees closes the menu; the pane gets no command.
    Open(200, 150, {"a", "b", "c"});
    OverRow(0, 1);
    Press(INPUT_LEFT, pointerX, pointerY);
    Draw();
    Release(INPUT_LEFT);
    EXPECT_FALSE(menu->IsActive());
    choice = Input();
    EXPECT_EQ(choice.item, -1);
    EXPECT_FALSE(choice.consumed);
}

TEST_F(MenuToolTest, SubmenusOpenOnHoverBesideTheirRow) {
    Open(200, 150, {"Plain", "Grade->1", "x->9", "x->12345678901234"});
    const std::vector<const char*> grades = {"Warm", "Cold"};
    menu->SetLevel(1, grades.data(), nullptr, 2, nullptr);
    for (int32_t n = 0; n < 9; ++n)
        if (n != 1) menu->SetLevel(n, grades.data(), nullptr, 2, nullptr);
    const RectI first = Box(0);
    // "Grade->" is shown without its number (the pointer on "Plain", so no submenu opens).
    OverRow(0, 0);
    std::vector<DrawnText> texts = DrawnTexts(Draw());
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[1].text, "Grade->");
    EXPECT_EQ(texts[2].text, "x->");
    EXPECT_EQ(texts[3].text, "x->");

    OverRow(0, 1);
    ReviewToolServices::MenuChoice choice = Input();
    EXPECT_EQ(choice.level, 2);
    EXPECT_EQ(choice.item, -1);
    EXPECT_TRUE(menu->levels[2].open);
    EXPECT_EQ(Box(2).left, first.left + menu->levels[0].width - 10);
    EXPECT_EQ(Box(2).top, first.top + 20 + 6);
    // The submenu's item is chosen at level 2.
    OverRow(2, 1);
    Press(INPUT_LEFT, pointerX, pointerY);
    choice = Input();
    Release(INPUT_LEFT);
    EXPECT_EQ(choice.level, 2);
    EXPECT_EQ(choice.item, 1);

    // Hovering a plain level-0 item closes the submenu again.
    Open(200, 150, {"Plain", "Grade->1", "x->9", "x->12345678901234"});
    menu->SetLevel(1, grades.data(), nullptr, 2, nullptr);
    OverRow(0, 1);
    Input();
    EXPECT_TRUE(menu->levels[2].open);
    OverRow(0, 0);
    choice = Input();
    EXPECT_FALSE(menu->levels[2].open);
    EXPECT_EQ(choice.level, 0);
    // Links to 9 and to a number far too long for two digits open nothing.
    for (int32_t row : {2, 3}) {
        OverRow(0, row);
        choice = Input();
        EXPECT_EQ(choice.level, 0) << row;
        for (int32_t j = 1; j < Menu_Tool::kLevels; ++j)
            EXPECT_FALSE(menu->levels[size_t(j)].open) << row;
    }
    const struct {
        const char* text;
        int32_t link;
    } links[] = {{"a->0", 0}, {"a->8", 8},    {"a->08", 8}, {"a->9", -1},
                 {"a->", -1}, {"a->123", -1}, {"plain", -1}};
    for (const auto& l : links)
        EXPECT_EQ(MenuItemLink(l.text), l.link) << l.text;
}

TEST_F(MenuToolTest, TextsStayAfterTheCallerFreesThem) {
    auto first = std::make_unique<char[]>(16);
    std::strcpy(first.get(), "Copied");
    const char* items[] = {first.get()};
    Move(200, 150);
    menu->Open(pane, 1, 0, items, nullptr, 1, nullptr);
    first.reset();
    const std::vector<DrawnText> texts = DrawnTexts(Draw());
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Copied");
    // The menu answers only the pane it was opened on.
    NavigatingPane* other = Show(0, 0, 400, 300);
    EXPECT_FALSE(ReviewTools().ToolBoundTo(ReviewToolServices::Tool::Menu, other));
    EXPECT_TRUE(ReviewTools().ToolBoundTo(ReviewToolServices::Tool::Menu, pane));
    EXPECT_FALSE(ReviewTools().MenuInput(other).consumed);
}
