// Buttons, check boxes, radio groups and dialogs, on a recording engine and a tool window whose
// pointer position the tests set.
#include "orvel/Border.h"
#include "orvel/Button.h"
#include "orvel/Dialog.h"
#include "orvel/Tool.h"
#include "orvel/tests/SkinFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvel;

namespace {

struct HookLog {
    std::vector<std::vector<int64_t>> calls; // message, then the list's int values in order
};

intptr_t Record(void* target, Object*, uint32_t message, int32_t, void*, TagList* tags) {
    std::vector<int64_t> call{message};
    for (uint64_t* item = tags ? tags->FirstItem() : nullptr; item; item = tags->NextItem(item))
        call.push_back(TagKindOf(uint32_t(item[0])) == KindInt
                           ? TagList::ItemInt(item)
                           : int64_t(reinterpret_cast<intptr_t>(TagList::ItemValue(item))));
    static_cast<HookLog*>(target)->calls.push_back(call);
    return 0;
}

class WidgetTest : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        tool = new orvel_Tool();
        tool->IncRef();
        tool->SetBounds(0, 0, 800, 600);
    }
    void TearDown() override {
        tool->DecRef();
        SkinFixture::TearDown();
    }
    // A dialog with a content view and a frame whose title bar is top margin + top fill high.
    Dialog* MakeDialog(int32_t topMargin, int32_t topFill, bool resizable, bool closeButton = true) {
        frame.SetMargin(2, topMargin, 2, 2);
        frame.SetFill(0, topFill, 0, 0);
        struct Plain : Dialog {
            explicit Plain(TagList* list, bool resizes, bool close) : Dialog(list) {
                resizable = resizes;
                hasCloseButton = close;
            }
        };
        auto* dialog = new Plain(nullptr, resizable, closeButton);
        dialog->Setup(nullptr);
        dialog->SetTags(ViewTag::BorderCold, &frame, ViewTag::BorderHot, &frame, ViewTag::MaxWidth, 400,
                        ViewTag::MaxHeight, 300, 0);
        dialog->content = NewView(ViewTag::MinWidth, 50, ViewTag::MinHeight, 40, 0);
        dialog->AddChild(dialog->content);
        return dialog;
    }
    void Pointer(int32_t x, int32_t y) {
        tool->pointerX = x;
        tool->pointerY = y;
    }

    orvel_Tool* tool = nullptr;
    Border frame;
    HookLog log;
};

std::vector<int32_t> WidgetRect(const View* v) {
    return {v->x, v->y, v->width, v->height};
}

} // namespace

TEST_F(WidgetTest, AButtonReportsTheModifiersOfItsPress) {
    Hook hook{&log, &Record, 0, nullptr};
    Button* button = NewButton(ButtonTag::Hook, &hook, ViewTag::Title, "OK", 0);
    tool->AddView(button, true, 10, 10, -1, -1);
    EXPECT_EQ(WidgetRect(button), (std::vector<int32_t>{10, 10, 22, 22}));
    for (uint32_t modifiers : {2u, 3u, 0u})
        EXPECT_TRUE(button->LeftButtonDown(modifiers));
    const std::vector<std::vector<int64_t>> expected = {
        {ButtonTag::Hook, 2}, {ButtonTag::Hook, 3}, {ButtonTag::Hook, 0}};
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(tool->GetFocusView(), button);
    // The hook is read at construction only; a button without one just takes the focus.
    HookLog other;
    Hook late{&other, &Record, 0, nullptr};
    button->SetTags(ButtonTag::Hook, &late, 0);
    button->LeftButtonDown(0);
    EXPECT_TRUE(other.calls.empty());
    Button* silent = NewButton(0);
    tool->AddView(silent, true, 50, 10, -1, -1);
    EXPECT_TRUE(silent->LeftButtonDown(0));
    EXPECT_EQ(tool->GetFocusView(), silent);
    // Pictures are held by reference and replaced.
    auto* picture = new PlxPicture(0, 0);
    button->SetTags(ButtonTag::ColdPicture, picture, 0);
    EXPECT_EQ(picture->refCount, 1);
    button->SetTags(ButtonTag::ColdPicture, nullptr, 0);
    // (released to 0 and deleted)
}

TEST_F(WidgetTest, CheckBoxesFlipAndTakeTheirImageSize) {
    WritePicture("w", "box.tif", 12, 14);
    WriteSkin("w", "Skin = {CheckBox = {ColdImage = 'box.tif'}}");
    Console([] { LoadSkin("w", true); });
    Hook hook{&log, &Record, 0, nullptr};
    CheckBox* box = NewCheckBox(ButtonTag::Hook, &hook, ViewTag::Title, "A long title for a small box", 0);
    EXPECT_EQ((std::vector<int32_t>{box->minWidth, box->preferredWidth, box->preferredHeight}),
              (std::vector<int32_t>{20, 20, 14}));
    // The radio look has no picture in this skin: the neutral size.
    box->SetTags(ButtonTag::Look, 2, 0);
    EXPECT_EQ((std::vector<int32_t>{box->preferredWidth, box->preferredHeight}),
              (std::vector<int32_t>{24, 16}));
    tool->AddView(box, true, 0, 0, -1, -1);
    box->LeftButtonDown(0);
    box->LeftButtonDown(0);
    const std::vector<std::vector<int64_t>> expected = {{ButtonTag::Hook, 1}, {ButtonTag::Hook, 0}};
    EXPECT_EQ(log.calls, expected);
    box->SetChecked(true);
    EXPECT_TRUE(box->GetBoolAttr(ButtonTag::Checked, false));
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(WidgetTest, ARadioGroupKeepsExactlyTheClickedItem) {
    Hook hook{&log, &Record, 0, nullptr};
    int first = 0, second = 0;
    RadioButtons* group =
        NewRadioButtons(ButtonTag::ItemTitle, "One", ButtonTag::ItemPointer, &first, ButtonTag::ItemTitle,
                        "Two", ButtonTag::ItemPointer, &second, ButtonTag::ItemTitle, "Three",
                        ButtonTag::Hook, &hook, ButtonTag::Index, 1, 0);
    ASSERT_EQ(group->items.size(), 3u);
    EXPECT_EQ(group->spacing, 4);
    EXPECT_EQ(group->GetOrientation(), 1);
    auto states = [&] {
        std::vector<bool> out;
        for (CheckBox* box : group->items)
            out.push_back(box->IsChecked());
        return out;
    };
    EXPECT_EQ(states(), (std::vector<bool>{false, true, false}));
    EXPECT_STREQ(group->items[2]->GetTitle(), "Three");
    EXPECT_EQ(group->items[1]->look, 2);
    tool->AddView(group, true, 0, 0, -1, -1);
    group->items[1]->LeftButtonDown(0); // the checked item again: stays checked, reported again
    group->items[2]->LeftButtonDown(0);
    const std::vector<std::vector<int64_t>> expected = {
        {ButtonTag::Hook, 1, int64_t(reinterpret_cast<intptr_t>(&second))},
        {ButtonTag::Hook, 2, 0},
    };
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(states(), (std::vector<bool>{false, false, true}));
    group->SetTags(ButtonTag::Index, -1, 0);
    EXPECT_EQ(states(), (std::vector<bool>{false, false, true}));
    group->SetTags(ButtonTag::Index, 7, 0);
    EXPECT_EQ(states(), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(log.calls.size(), 2u);
}

TEST_F(WidgetTest, TheCloseButtonSitsInTheTitleBar) {
    struct Case {
        int32_t topMargin, topFill;
        int32_t offset;
    } cases[] = {{20, 4, 4}, {8, 2, -2}};
    for (const Case& c : cases) {
        Dialog* dialog = MakeDialog(c.topMargin, c.topFill, false);
        tool->AddView(dialog, true, 100, 100, 200, 150);
        ASSERT_NE(dialog->closeButton, nullptr);
        EXPECT_EQ(WidgetRect(dialog->closeButton),
                  (std::vector<int32_t>{100 + c.offset, 100 + c.offset, 15, 15}));
        EXPECT_STREQ(dialog->closeButton->GetTitle(), "x");
        // The content lies inside the frame: margins 2 and the title bar.
        EXPECT_EQ(WidgetRect(dialog->content), (std::vector<int32_t>{102, 100 + c.topMargin + c.topFill, 196,
                                                                     150 - c.topMargin - c.topFill - 2}));
        tool->RemoveView(dialog);
    }
}

TEST_F(WidgetTest, DialogsMoveAndResizeByTheirZones) {
    Dialog* dialog = MakeDialog(20, 4, true);
    tool->AddView(dialog, true, 100, 100, 200, 150);
    // A press at y + 2 resizes the top edge; it does not move.
    Pointer(150, 102);
    dialog->LeftButtonDown(0);
    EXPECT_TRUE(dialog->resizingTop);
    EXPECT_FALSE(dialog->moving);
    EXPECT_EQ(tool->GetCaptureView(), dialog);
    dialog->LeftButtonUp(0);
    EXPECT_EQ(tool->GetCaptureView(), nullptr);

    // The bottom-right corner dragged by (+30, +20); then far, to the maximum 400 x 300.
    Pointer(299, 249);
    dialog->LeftButtonDown(0);
    Pointer(329, 269);
    dialog->MouseMove(0);
    EXPECT_EQ(WidgetRect(dialog), (std::vector<int32_t>{100, 100, 230, 170}));
    EXPECT_EQ(tool->cursorShape, 9u);
    Pointer(799, 599);
    dialog->MouseMove(0);
    EXPECT_EQ(WidgetRect(dialog), (std::vector<int32_t>{100, 100, 400, 300}));
    dialog->LeftButtonUp(0);

    // The left edge dragged by -30 grows by 30 and moves 30 to the left.
    dialog->SetBounds(100, 100, 200, 150);
    Pointer(101, 150);
    dialog->LeftButtonDown(0);
    Pointer(71, 150);
    dialog->MouseMove(0);
    EXPECT_EQ(WidgetRect(dialog), (std::vector<int32_t>{70, 100, 230, 150}));
    dialog->LeftButtonUp(0);

    // Passing over: the top-left corner shows cursor 6, the middle cursor 1.
    Pointer(71, 101);
    dialog->MouseMove(0);
    EXPECT_EQ(tool->cursorShape, 6u);
    Pointer(150, 180);
    dialog->MouseMove(0);
    EXPECT_EQ(tool->cursorShape, 1u);

    // The title bar moves it.
    Pointer(150, 110);
    dialog->LeftButtonDown(0);
    EXPECT_TRUE(dialog->moving);
    Pointer(160, 130);
    dialog->MouseMove(0);
    EXPECT_EQ((std::vector<int32_t>{dialog->x, dialog->y}), (std::vector<int32_t>{80, 120}));
    dialog->LeftButtonUp(0);

    // Not resizable: the press at y + 2 does neither.
    Dialog* fixed = MakeDialog(20, 4, false);
    tool->AddView(fixed, true, 400, 100, 200, 150);
    Pointer(450, 102);
    fixed->LeftButtonDown(0);
    EXPECT_FALSE(fixed->moving || fixed->resizingTop);
    EXPECT_EQ(tool->GetFocusView(), fixed);
}

TEST_F(WidgetTest, MovedDialogsKeepAPartInside) {
    struct Case {
        int32_t width, height, toX, toY;
        std::vector<int32_t> expected;
    } cases[] = {
        {300, 100, -1000, 50, {-180, 50}}, {80, 100, -1000, 50, {0, 50}},   {300, 100, 100, -50, {100, 0}},
        {300, 100, 100, 5000, {100, 560}}, {300, 100, 5000, 50, {680, 50}},
    };
    for (const Case& c : cases) {
        Dialog* dialog = MakeDialog(10, 0, false);
        tool->AddView(dialog, true, 100, 100, c.width, c.height);
        tool->MoveView(dialog, c.toX, c.toY);
        EXPECT_EQ((std::vector<int32_t>{dialog->x, dialog->y}), c.expected)
            << c.width << " " << c.toX << " " << c.toY;
        tool->RemoveView(dialog);
    }
}

TEST_F(WidgetTest, TabRingsAndModalDialogs) {
    Dialog* dialog = MakeDialog(10, 0, false);
    View* a = NewView(ViewTag::TabStop, 1, 0);
    View* b = NewView(ViewTag::TabStop, 1, 0);
    View* c = NewView(ViewTag::TabStop, 1, 0);
    dialog->content->AddChild(a);
    dialog->content->AddChild(b);
    dialog->AddChild(c);
    dialog->SetTags(DialogTag::Modal, 1, 0);
    tool->AddView(dialog, true, 100, 100, 200, 150);
    EXPECT_EQ(tool->GetModal(), dialog);
    EXPECT_EQ(tool->modalStack.size(), 1u);
    EXPECT_EQ(tool->GetFocusView(), dialog);
    struct Step {
        uint32_t modifiers;
        View* expected;
    } steps[] = {{0, a}, {0, b}, {0, c}, {0, a}, {1, c}, {1, b}, {1, a}, {1, c}};
    for (const Step& s : steps) {
        EXPECT_TRUE(dialog->KeyDown(9, s.modifiers));
        EXPECT_EQ(tool->GetFocusView(), s.expected);
    }
    // Escape closes it and pops exactly its one modal entry.
    EXPECT_TRUE(dialog->KeyDown(27, 0));
    EXPECT_FALSE(dialog->IsOpen());
    EXPECT_EQ(tool->GetModal(), nullptr);
    EXPECT_TRUE(tool->modalStack.empty());
    EXPECT_EQ(tool->GetFocusView(), nullptr);
}

// A modal dialog opens over another modal dialog, and the lower one closes first (its window's
// code closes it): the upper one stays modal, and no freed dialog is left in the modal chain.
TEST_F(WidgetTest, AModalDialogUnderAnotherClosesFirst) {
    Dialog* lower = MakeDialog(10, 0, false);
    Dialog* upper = MakeDialog(10, 0, false);
    lower->SetTags(DialogTag::Modal, 1, 0);
    upper->SetTags(DialogTag::Modal, 1, 0);
    tool->AddView(lower, true, 100, 100, 200, 150);
    tool->AddView(upper, true, 150, 150, 200, 150);
    ASSERT_EQ(tool->GetModal(), upper);
    lower->Close();
    EXPECT_EQ(tool->GetModal(), upper);
    EXPECT_EQ(tool->modalStack, std::vector<View*>{nullptr});
    tool->RemoveView(lower);
    upper->Close();
    EXPECT_EQ(tool->GetModal(), nullptr);
    EXPECT_TRUE(tool->modalStack.empty());
    tool->RemoveView(upper);
}

TEST_F(WidgetTest, ClosingTheFocusedDialogFocusesTheOtherOne) {
    Dialog* first = MakeDialog(10, 0, false);
    Dialog* second = MakeDialog(10, 0, false);
    tool->AddView(first, true, 100, 100, 200, 150);
    tool->AddView(second, true, 300, 100, 200, 150);
    EXPECT_EQ(tool->GetFocusView(), second);
    EXPECT_TRUE(second->IsHot());
    EXPECT_FALSE(first->IsHot());
    second->closeButton->LeftButtonDown(0);
    EXPECT_FALSE(second->IsOpen());
    EXPECT_EQ(tool->GetFocusView(), first);
    // Escape without a close button does nothing.
    Dialog* plain = MakeDialog(10, 0, false, false);
    tool->AddView(plain, true, 100, 300, 200, 150);
    EXPECT_EQ(plain->closeButton, nullptr);
    EXPECT_TRUE(plain->KeyDown(27, 0));
    EXPECT_TRUE(plain->IsOpen());
}

// A dialog keeps every key it is given, so a closing dialog leaves the focus only to another dialog
// that takes it: one that refuses the focus (the user bar) would swallow all keys of the window,
// and a view that is no dialog (the menu bar) would keep Escape. Without such a dialog the window
// keeps no focus view and its keys go on to the application.
TEST_F(WidgetTest, AClosingDialogLeavesTheFocusOnlyToADialogThatTakesIt) {
    enum Kind { Taking, Refusing, Plain };
    struct Case {
        std::vector<Kind> others; // bottom to top, below the closing dialog
        int expected;             // the index of the one that gets the focus; -1 none
    } cases[] = {
        {{Refusing}, -1},
        {{Plain}, -1},
        {{Taking, Refusing, Plain}, 0},
        {{Refusing, Taking, Plain, Refusing}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "case with " << c.others.size() << " views, expected " << c.expected);
        std::vector<View*> others;
        for (Kind kind : c.others) {
            View* view = kind == Plain ? NewView(ViewTag::MinWidth, 50, ViewTag::MinHeight, 20, 0)
                                       : MakeDialog(10, 0, false);
            if (kind == Refusing) view->SetTags(ViewTag::FocusPolicy, 1, 0);
            tool->AddView(view, true, 20, 20, 100, 80);
            others.push_back(view);
        }
        Dialog* closing = MakeDialog(10, 0, false);
        tool->AddView(closing, true, 300, 100, 200, 150);
        ASSERT_EQ(tool->GetFocusView(), closing);
        closing->closeButton->LeftButtonDown(0);
        EXPECT_FALSE(closing->IsOpen());
        EXPECT_EQ(tool->GetFocusView(), c.expected < 0 ? nullptr : others[size_t(c.expected)]);
        tool->RemoveView(closing);
        for (View* view : others)
            tool->RemoveView(view);
    }
}
