// The small dialogs of the toolkit in a tool window over a hidden window with the test skin: the
// message and string dialogs answer exactly once, whichever way they go; pictures of them against
// committed pictures of our own output (PLX_UPDATE_GOLDEN=1 writes them again).
#include "orvel/Button.h"
#include "orvel/Label.h"
#include "orvel/MessageDlg.h"
#include "orvel/StringDlg.h"
#include "orvel/StringEdit.h"
#include "orvel/tests/ListFixture.h"
#include "script/testing/GoldenPicture.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace orvel;

namespace {

constexpr int32_t kSmallDialogsWidth = 720, kSmallDialogsHeight = 480;

// Every call of a dialog's result hook: the label, the button number and the text.
struct AnswerLog {
    struct Answer {
        std::string label;
        int32_t number;
        std::string text;
        bool operator==(const Answer&) const = default;
    };
    static intptr_t Call(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
        static_cast<AnswerLog*>(target)->answers.push_back({tags->GetString(0x38040000, "?"),
                                                            tags->GetInt(0x18040000, -1),
                                                            tags->GetString(0x30040000, "-")});
        return 0;
    }
    Hook MakeHook() { return Hook{this, &AnswerLog::Call, 0, nullptr}; }
    std::vector<Answer> answers;
};

class SmallDialogsTest : public list_test::ListFixture {
protected:
    void SetUp() override { OpenTool(false, 0, 0, kSmallDialogsWidth, kSmallDialogsHeight); }

    bool InWindow(View* view) {
        const auto& children = tool->GetRootView()->children;
        return std::find(children.begin(), children.end(), view) != children.end();
    }
    MessageDlg* OpenMessage(const char* message, std::vector<const char*> labels,
                            const char* title = nullptr) {
        TagList list;
        if (title) list.Append(MessageDlgTag::Title, title);
        list.Append(MessageDlgTag::Message, message);
        for (const char* label : labels)
            list.Append(MessageDlgTag::Button, label);
        Hook hook = log.MakeHook();
        list.AddPtr(DialogTag::ResultHook, &hook);
        auto* dialog = CreateFromList<MessageDlg>(&list);
        tool->AddView(dialog, true, 20, 20, -1, -1);
        return dialog;
    }
    // The buttons of an answer dialog's row, after the gap that keeps them at the right.
    static std::vector<View*> RowButtons(AnswerDialog* dialog) {
        const auto& row = dialog->content->children.back()->children;
        return std::vector<View*>(row.begin() + 1, row.end());
    }

    void Click(View* view) { ListFixture::Click(view->x + view->width / 2, view->y + view->height / 2); }
    using ListFixture::Click;

    AnswerLog log;
};

} // namespace

TEST_F(SmallDialogsTest, AMessageDialogAnswersThePressedButtonOnce) {
    MessageDlg* dialog = OpenMessage("Save the changes?", {"Save", "No", "Cancel"});
    EXPECT_STREQ(dialog->GetTitle(), "Pallex"); // none given
    EXPECT_EQ(dialog->closeButton, nullptr);
    EXPECT_TRUE(dialog->modal);
    EXPECT_EQ(dialog->width, 640);
    EXPECT_EQ(dialog->height, 200);
    const std::vector<View*> buttons = RowButtons(dialog);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_GE(buttons[0]->width, 100);
    // The buttons sit at the right of the row.
    EXPECT_GT(buttons[0]->x, dialog->x + dialog->width / 3);
    Click(buttons[1]);
    EXPECT_EQ(log.answers, (std::vector<AnswerLog::Answer>{{"No", 2, "-"}}));
    EXPECT_FALSE(InWindow(dialog)); // left its window, which let it go
}

TEST_F(SmallDialogsTest, AMessageDialogWithoutButtonsIgnoresEscape) {
    MessageDlg* dialog = OpenMessage("Working", {}, "Busy");
    EXPECT_STREQ(dialog->GetTitle(), "Busy");
    EXPECT_TRUE(RowButtons(dialog).empty());
    EXPECT_GE(dialog->content->children.back()->height, 22); // the empty row keeps its height
    Key(27);
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_TRUE(log.answers.empty());
    // Its window letting it go is the only way out left: that answers 0, once.
    tool->RemoveView(dialog);
    EXPECT_EQ(log.answers, (std::vector<AnswerLog::Answer>{{"", 0, "-"}}));
}

TEST_F(SmallDialogsTest, AStringDialogAnswersOnceEveryWayOut) {
    enum Way { Enter, SecondButton, CloseButton, Escape, WindowGoes };
    const struct {
        Way way;
        AnswerLog::Answer expected;
    } cases[] = {
        {Enter, {"OK", 1, "shot 10"}}, // "OK" whatever the first label is
        {SecondButton, {"Cancel", 2, "shot 10"}},
        {CloseButton, {"", 0, "shot 10"}},
        {Escape, {"", 0, "shot 10"}},
        {WindowGoes, {"", 0, "shot 10"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.way));
        log.answers.clear();
        std::string initial = "shot";
        Hook hook = log.MakeHook();
        StringDlg* dialog = NewStringDlg(StringDlgTag::Text, initial.c_str(), StringDlgTag::Button, "Save",
                                         StringDlgTag::Button, "Cancel", DialogTag::ResultHook, &hook, 0);
        initial = "freed"; // the dialog took a copy
        tool->AddView(dialog, true, 20, 20, -1, -1);
        EXPECT_STREQ(dialog->GetTitle(), "Pallex");
        EXPECT_EQ(dialog->width, 640);
        EXPECT_EQ(dialog->height, 100);
        EXPECT_EQ(tool->GetFocusView(), dialog->edit);
        dialog->edit->InsertText(" 10");
        switch (c.way) {
        case Enter:
            Key(13);
            break;
        case SecondButton:
            Click(RowButtons(dialog)[1]);
            break;
        case CloseButton:
            Click(dialog->closeButton);
            break;
        case Escape:
            tool->SetFocus(dialog);
            Key(27);
            break;
        case WindowGoes:
            tool->RemoveView(dialog);
            break;
        }
        EXPECT_FALSE(InWindow(dialog));
        EXPECT_EQ(log.answers, (std::vector<AnswerLog::Answer>{c.expected}));
    }
}

TEST_F(SmallDialogsTest, AMessageDialogPicture) {
    MessageDlg* dialog =
        OpenMessage("The project was changed by another user while you worked on it. Save it under a new "
                    "name, discard your changes, or go back to the project?",
                    {"Save", "Discard", "Cancel"}, "Project changed");
    // A long message wraps at spaces onto further rows.
    auto* label = static_cast<Label*>(dialog->content->children[1]);
    EXPECT_GT(DrawnTexts(label).size(), 1u);
    const std::vector<uint8_t> rgb = DrawTool(kSmallDialogsWidth, kSmallDialogsHeight);
    ASSERT_EQ(rgb.size(), size_t(kSmallDialogsWidth * kSmallDialogsHeight * 3));
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/message_dialog.png", rgb,
                                     kSmallDialogsWidth, kSmallDialogsHeight));
}
