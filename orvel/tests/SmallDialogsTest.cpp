// The small dialogs of the toolkit in a tool window over a hidden window with the test skin: the
// message and string dialogs answer exactly once, whichever way they go; the calculator's keys
// as tables of key sequences, a seeded loop of random ones and real typing through xdotool on a
// shown window; pictures of them against committed pictures of our own output
// (PLX_UPDATE_GOLDEN=1 writes them again).
#include "orvel/Button.h"
#include "orvel/Calculator.h"
#include "orvel/ColorPickerDlg.h"
#include "orvel/EditFilterDlg.h"
#include "orvel/ListView.h"
#include "orvel/Menus/MenuButton.h"
#include "orvel/VirtualSlider.h"
#include "orvel/base/ObjRef.h"
#include "platform/VirtualKeys.h"
#include "script/core/ScriptVal.h"
#include "script/testing/ScreenPicture.h"
#include "script/testing/ScriptValText.h"
#include "script/testing/WaitFor.h"
#include "script/testing/Xdotool.h"
#include "orvel/Label.h"
#include "orvel/MessageDlg.h"
#include "orvel/StringDlg.h"
#include "orvel/StringEdit.h"
#include "orvel/tests/ListFixture.h"
#include "script/testing/GoldenPicture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;

namespace {

// These serve as the tool window's size, the size of the drawn picture and the size given to the
// picture comparison. A change here needs the committed pictures written again.
constexpr int32_t kSmallDialogsWidth = 720, kSmallDialogsHeight = 480;

// Every call of a dialog's result hook: the label, the button number and the text.
struct AnswerLog {
    struct Answer {
        std::string label;
        int32_t number;
        std::string text;
        // Whole vectors of answers are compared with this, so the count is checked along with the
        // content: a second answer from the same dialog fails the test.
        bool operator==(const Answer&) const = default;
    };
    // The defaults tell a missing tag from an empty one. A dialog left without a button sends the
    // label "" and the number 0, while "?" and -1 would mean that it sent neither. The "-" in the
    // message dialog's expected answers means that no text came with them.
    static intptr_t Call(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
        static_cast<AnswerLog*>(target)->answers.push_back({tags->GetString(0x38040000, "?"),
                                                            tags->GetInt(0x18040000, -1),
                                                            tags->GetString(0x30040000, "-")});
        return 0;
    }
    // The hook carries the address of this log, so the log has to outlive every dialog that may
    // still answer through it.
    Hook MakeHook() { return Hook{this, &AnswerLog::Call, 0, nullptr}; }
    std::vector<Answer> answers;
};

class SmallDialogsTest : public list_test::ListFixture {
protected:
    void SetUp() override { OpenTool(false, 0, 0, kSmallDialogsWidth, kSmallDialogsHeight); }

    // Only addresses are compared and the view itself is never read, so a test may ask about a
    // dialog that its window has already let go.
    bool InWindow(View* view) {
        const auto& children = tool->GetRootView()->children;
        return std::find(children.begin(), children.end(), view) != children.end();
    }
    // The number of buttons varies, so the tags are gathered in a list instead of being passed as
    // arguments. The order of the labels sets the button numbers, starting at 1. A size of -1 x -1
    // leaves the dialog at its own size, 640 x 200 in the first test.
    MessageDlg* OpenMessage(const char* message, std::vector<const char*> labels,
                            const char* title = nullptr) {
        TagList list;
        // The tag is left out when no title is given, so that the dialog's default title shows. A
        // null title would be a different case.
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
    // The buttons of a dialog's last row, after the gap that keeps them at the right.
    static std::vector<View*> RowButtonsOf(Dialog* dialog) {
        // The row must hold at least the gap. With no buttons the gap is the sole child and the
        // result is empty.
        const auto& row = dialog->content->children.back()->children;
        return std::vector<View*>(row.begin() + 1, row.end());
    }

    // The search goes depth first, starts with the root itself and returns the first match. A view
    // may have no title, which must be ruled out before strcmp reads it.
    static Button* FindButton(View* root, const char* title) {
        if (auto* button = dynamic_cast<Button*>(root))
            if (root->GetTitle() && std::strcmp(root->GetTitle(), title) == 0) return button;
        for (View* child : root->children)
            if (Button* found = FindButton(child, title)) return found;
        return nullptr;
    }
    // The ways a dialog goes without one of its own buttons.
    enum class Exit { CloseButton, Escape, WindowGoes };
    // Several tests turn their own enum into an Exit by a cast, so the order of Exit's values has
    // to match the order of the same names in those enums.
    void LeaveBy(Exit way, Dialog* dialog) {
        switch (way) {
        case Exit::CloseButton:
            Click(dialog->closeButton);
            break;
        case Exit::Escape:
            // A string dialog starts with the focus in its edit field, so the focus is moved to
            // the dialog itself before Escape is sent.
            tool->SetFocus(dialog);
            Key(27);
            break;
        case Exit::WindowGoes:
            // The view is taken out from under the dialog without asking it, so the dialog has to
            // notice by itself that it is leaving and answer.
            tool->RemoveView(dialog);
            break;
        }
    }
    // A view's x and y count from the window's corner and not from its parent, so the centre needs
    // no walk up the tree. This overload would hide the fixture's Click with two coordinates; the
    // using line below brings that one back.
    void Click(View* view) { ListFixture::Click(view->x + view->width / 2, view->y + view->height / 2); }
    using ListFixture::Click;

    AnswerLog log;
};

} // namespace

TEST_F(SmallDialogsTest, AMessageDialogAnswersThePressedButtonOnce) {
    MessageDlg* dialog = OpenMessage("Save the changes?", {"Save", "No", "Cancel"});
    EXPECT_STREQ(dialog->GetTitle(), "Pallex"); // none given
    // A message dialog has no close button, so LeaveBy with CloseButton is not a way out of it.
    EXPECT_EQ(dialog->closeButton, nullptr);
    EXPECT_TRUE(dialog->modal);
    EXPECT_EQ(dialog->width, 640);
    EXPECT_EQ(dialog->height, 200);
    // The buttons are looked up while the dialog is open. After the click the dialog has left its
    // window, and the test uses nothing but its address.
    const std::vector<View*> buttons = RowButtonsOf(dialog);
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_GE(buttons[0]->width, 100);
    // The buttons sit at the right of the row.
    EXPECT_GT(buttons[0]->x, dialog->x + dialog->width / 3);
    Click(buttons[1]);
    // Numbers count from 1, so the second button gives 2.
    EXPECT_EQ(log.answers, (std::vector<AnswerLog::Answer>{{"No", 2, "-"}}));
    EXPECT_FALSE(InWindow(dialog)); // left its window, which let it go
}

TEST_F(SmallDialogsTest, AMessageDialogWithoutButtonsIgnoresEscape) {
    MessageDlg* dialog = OpenMessage("Working", {}, "Busy");
    EXPECT_STREQ(dialog->GetTitle(), "Busy");
    // Even without buttons the last row exists and holds its gap; RowButtonsOf depends on that.
    EXPECT_TRUE(RowButtonsOf(dialog).empty());
    EXPECT_GE(dialog->content->children.back()->height, 22); // the empty row keeps its height
    Key(27);
    EXPECT_TRUE(dialog->IsOpen());
    EXPECT_TRUE(log.answers.empty());
    // Its window letting it go is the only way out left: that answers 0, once.
    tool->RemoveView(dialog);
    EXPECT_EQ(log.answers, (std::vector<AnswerLog::Answer>{{"", 0, "-"}}));
}

TEST_F(SmallDialogsTest, AStringDialogAnswersOnceEveryWayOut) {
    // Enter and the second button, then the ways without a button.
    enum Way { Enter, SecondButton, CloseButton, Escape, WindowGoes };
    // Enter counts as button 1. The ways without a button answer with an empty label and 0, but
    // still hand over the text as edited, so a caller has to look at the number before it uses the
    // text.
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
        // The log belongs to the fixture and would carry answers over from the case before;
        // cleared here, it shows that this case answered exactly once.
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
        // Nothing in the test sets the focus: adding the dialog to the window is enough to put it
        // in the edit field.
        EXPECT_EQ(tool->GetFocusView(), dialog->edit);
        // The result "shot 10" also shows that the caret starts behind the initial text, as the
        // insertion lands at its end.
        dialog->edit->InsertText(" 10");
        // CloseButton is 2 in Way and 0 in Exit, so subtracting it lines the two up: Escape is 3 -
        // 2 = 1, which is Exit::Escape. This holds while the last three names keep the same order
        // in both enums.
        if (c.way == Enter)
            Key(13);
        else if (c.way == SecondButton)
            Click(RowButtonsOf(dialog)[1]);
        else
            LeaveBy(Exit(c.way - CloseButton), dialog);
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
    // The picture comes as a flat run of bytes, three for a pixel. The size is asserted first
    // because the comparison is told the width and height separately.
    ASSERT_EQ(rgb.size(), size_t(kSmallDialogsWidth * kSmallDialogsHeight * 3));
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/message_dialog.png", rgb,
                                     kSmallDialogsWidth, kSmallDialogsHeight));
}

namespace {

// The values a calculator delivered.
struct CalculatorResults {
    // The default -12345 is a value that no case expects, so a call without the value tag shows up
    // as a wrong number instead of passing as 0.
    static intptr_t Call(void* target, Object*, uint32_t message, int32_t, void*, TagList* tags) {
        auto* self = static_cast<CalculatorResults*>(target);
        self->messages.push_back(message);
        self->values.push_back(tags->GetDouble(CalculatorTag::Value, -12345));
        return 0;
    }
    Hook MakeHook() { return Hook{this, &CalculatorResults::Call, 0, nullptr}; }
    std::vector<uint32_t> messages;
    std::vector<double> values;
};

// The key id of a keypad label.
int32_t CalculatorKeyId(const std::string& label) {
    // A label's place in this array is its key id, with the digits first, so PressKey(7) presses
    // "7". A new key needs its label at the matching place.
    static const char* const labels[] = {"0", "1", "2", "3", "4",   "5",   "6", "7", "8",  "9",  ".", "+",
                                         "-", "*", "/", "v", "1/x", "+/-", "%", "C", "CE", "<-", "="};
    // The loop runs up to and including CalcEquals, so that has to be the highest id and the array
    // needs a label for each id up to it.
    for (int32_t id = 0; id <= CalcEquals; ++id)
        if (label == labels[id]) return id;
    // A mistyped label fails the test but does not stop it: the sequence goes on as if "0" had
    // been pressed.
    ADD_FAILURE() << "no key " << label;
    return 0;
}

} // namespace

TEST_F(SmallDialogsTest, CalculatorKeySequences) {
    // The entry is the last operand and not the result: after "1 + 2 * 3 =" it still reads 3 while
    // 7 is delivered, as the product binds first. With no second operand the entry serves twice,
    // so "1 2 + =" gives 12 + 12 = 24. A digit is added to what is shown, even to a result ("9 v
    // 5" reads 35), but replaces a lone 0.
    const struct {
        double initial;
        const char* keys; // labels, separated by blanks
        // Empty means that the hook must not be called at all, whether the calculator is still
        // open or has closed on an error.
        std::optional<double> delivered;
        const char* entry; // the final entry
    } cases[] = {
        {2.5, "3", {}, "2.53"},
        {0, "3", {}, "3"},
        {0, ". 5", {}, "0.5"},
        {0, "1 + 2 * 3 =", 7.0, "3"},
        {0, "1 2 + =", 24.0, "12"},
        {0, "1 - * 2 =", 2.0, "2"}, // a second operator replaces the first
        {0, "9 v", {}, "3"},
        {0, "9 v 5", {}, "35"},
        {0, "5 / 0 =", {}, "Cannot divide by zero"}, // closes without delivering
        {0, "0 1/x", {}, "Cannot divide by zero"},
        {0, "0 1/x 7 <- + v", {}, "Cannot divide by zero"}, // blocked until "CE"
        {0, "0 1/x 7 CE 8", {}, "8"},
        {0, "0 1/x =", {}, "Cannot divide by zero"},
        {0, "1 + <-", {}, "1"},
        {0, "1 2 <-", {}, "1"},
        {4, "C 1 . 2 . 3 v", {}, "4"}, // no Lua number: the previous value
        {6, "<- =", 6.0, ""},          // nothing to evaluate: the previous value
        {0, "C 4 +/- v", {}, "Result is undefined"},
        {0, "5 0 %", {}, "0.5"},
        {0, "2 +/- + 1 =", -1.0, "1"},
        {0, "2 + 3 C 4 =", 4.0, "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        // The log is new for each case, so comparing whole vectors below proves a single delivery.
        CalculatorResults results;
        Hook hook = results.MakeHook();
        View* made = NewCalculator(CalculatorTag::Value, c.initial, CalculatorTag::ResultHook, &hook, 0);
        auto* calculator = dynamic_cast<Calculator*>(made);
        ASSERT_NE(calculator, nullptr);
        ObjRef keep(calculator); // read after it closed and left its window
        tool->AddView(calculator, true, -1, -1, -1, -1);
        // Splitting at blanks keeps labels of several characters, such as "1/x" or "+/-", as one
        // key.
        std::istringstream keys(c.keys);
        for (std::string key; keys >> key;)
            calculator->PressKey(CalculatorKeyId(key));
        EXPECT_EQ(std::string(calculator->entry.Text()), c.entry);
        EXPECT_EQ(calculator->display->GetTitle(), std::string(c.entry));
        // An "=" closes the calculator even when an error keeps it from delivering, so closing is
        // judged by the last key and not by whether a value is expected.
        const bool closed = std::string(c.keys).ends_with("=");
        EXPECT_EQ(calculator->IsOpen(), !closed);
        EXPECT_EQ(InWindow(calculator), !closed);
        if (c.delivered) {
            EXPECT_EQ(results.values, std::vector<double>{*c.delivered});
            // The hook is called with its own tag as the message.
            EXPECT_EQ(results.messages, std::vector<uint32_t>{CalculatorTag::ResultHook});
        } else {
            EXPECT_TRUE(results.values.empty());
        }
    }
}

TEST_F(SmallDialogsTest, CalculatorDefaultsAndLayout) {
    auto* calculator = dynamic_cast<Calculator*>(NewCalculator(0));
    ASSERT_NE(calculator, nullptr);
    // This calculator is never added to a window, so the reference here is what keeps it for the
    // checks.
    ObjRef keep(calculator);
    EXPECT_STREQ(calculator->GetTitle(), "Enter Value");
    EXPECT_EQ(std::string(calculator->entry.Text()), "0");
    EXPECT_EQ(calculator->lastKey, CalcClear);
    EXPECT_TRUE(calculator->modal);
    EXPECT_NE(calculator->closeButton, nullptr);
    std::string title = "Gain";
    // Reset lets go of the first calculator, so the plain pointer must not be used again until it
    // is set anew two lines down.
    keep.Reset(NewCalculator(CalculatorTag::Title, title.c_str(), CalculatorTag::Value, 1e20, 0));
    // The string changes after the call, so a calculator that had kept the caller's pointer would
    // not read "Gain" any more.
    title = "freed";
    calculator = static_cast<Calculator*>(keep.Get());
    EXPECT_STREQ(calculator->GetTitle(), "Gain");
    EXPECT_EQ(std::string(calculator->entry.Text()), "1e+20");
}

// Random key sequences, each on a new calculator: nothing breaks (the sanitizer build watches),
// every Lua state made is closed with all its memory, and what is delivered is a finite number.
TEST_F(SmallDialogsTest, CalculatorRandomKeySequences) {
    // The seed differs from run to run and is part of the trace, so a failure can be repeated by
    // putting the printed number here.
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // The counts cover the whole process, including calculators from earlier tests, so made and
    // closed are compared as differences from this point.
    const Calculator::LuaCounts before = Calculator::GetLuaCounts();
    CalculatorResults results;
    Hook hook = results.MakeHook();
    // The loop ends at the first failure, which keeps the report to the sequence that caused it.
    for (int sequence = 0; sequence < 10000 && !HasFailure(); ++sequence) {
        // About one calculator in four starts at 0, the case where the first digit replaces the
        // entry instead of being added to it; the others start anywhere within a million of zero.
        const double initial = std::uniform_int_distribution<int>(0, 3)(random) == 0
                                   ? 0.0
                                   : std::uniform_real_distribution<double>(-1e6, 1e6)(random);
        // The reference is dropped at the end of each round, so no calculator is held here by the
        // time the Lua counts are read after the loop.
        ObjRef keep(NewCalculator(CalculatorTag::Value, initial, CalculatorTag::ResultHook, &hook, 0));
        auto* calculator = static_cast<Calculator*>(keep.Get());
        tool->AddView(calculator, true, -1, -1, -1, -1);
        const int length = std::uniform_int_distribution<int>(1, 16)(random);
        // Pressing "=" closes the calculator, and no more keys are sent to a closed one, so a
        // sequence may be shorter than its drawn length.
        for (int k = 0; k < length && calculator->IsOpen(); ++k)
            calculator->PressKey(std::uniform_int_distribution<int32_t>(0, CalcEquals)(random));
        // A sequence without "=" leaves the calculator open. Without this the tool window would go
        // on holding it, and its Lua state with it.
        if (calculator->IsOpen()) tool->RemoveView(calculator);
    }
    // The one log gathers the deliveries of all the sequences. Errors such as a division by zero
    // must show as text and never arrive here as infinity or as no number.
    for (double value : results.values)
        ASSERT_TRUE(std::isfinite(value)) << value;
    const Calculator::LuaCounts after = Calculator::GetLuaCounts();
    // Without this the next check would also pass if no Lua state had ever been made.
    EXPECT_GT(after.made, before.made);
    EXPECT_EQ(after.made - before.made, after.closed - before.closed);
    // This is an absolute amount and not a difference: it requires that no calculator of any
    // earlier test still holds Lua memory.
    EXPECT_EQ(after.liveBytes, 0);
}

TEST_F(SmallDialogsTest, ACalculatorPicture) {
    ObjRef keep(NewCalculator(CalculatorTag::Title, "Gain", CalculatorTag::Value, 2.5, 0));
    auto* calculator = static_cast<Calculator*>(keep.Get());
    tool->AddView(calculator, true, 20, 20, -1, -1);
    // The sequence stops with an operator waiting and a second operand typed, so the picture shows
    // a calculation under way and not just the initial 2.5.
    calculator->PressKey(CalcAdd);
    calculator->PressKey(7);
    EXPECT_EQ(calculator->width, 162);
    EXPECT_GE(calculator->height, 150); // the keypad's rows in the skin's font may ask for more
    const std::vector<uint8_t> rgb = DrawTool(kSmallDialogsWidth, kSmallDialogsHeight);
    ASSERT_EQ(rgb.size(), size_t(kSmallDialogsWidth * kSmallDialogsHeight * 3));
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/calculator.png", rgb, kSmallDialogsWidth,
                                     kSmallDialogsHeight));
}

namespace {

// Bottom right of the display, clear of the other display tests' windows.
constexpr int32_t kCalculatorScreenX = 860, kCalculatorScreenY = 560;

class CalculatorScreenTest : public list_test::ListFixture {
protected:
    void SetUp() override {
        // The skip returns from SetUp before any window is opened, and the test's body is then not
        // run.
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
        ResetSharedInputState();
        OpenTool(true, kCalculatorScreenX, kCalculatorScreenY, 360, 260);
    }
    // The messages come first because they bring in the input that ProcessPending then hands on.
    // No frame is drawn here.
    void Pump() {
        DispatchPendingMessages();
        window.GetInput()->ProcessPending();
    }
    // Keys need the desktop's focus on the window: focus and keys go in one command, asked again
    // when the window did not hear them.
    bool Keys(std::vector<std::string> keys, const std::function<bool()>& heard) {
        // The keys go to whichever window has the focus, so the command names this one and waits
        // for the focus before the first key.
        std::vector<std::string> args = {
            "windowfocus", "--sync",
            std::to_string(XWindowId(static_cast<SDL_Window*>(window.GetSdlWindow())))};
        args.insert(args.end(), keys.begin(), keys.end());
        return XdotoolUntilHeard(
            args, [this] { Pump(); }, heard);
    }
    // The point is relative to the window while xdotool moves the pointer on the screen, so the
    // position that SetUp opened the window at is added. Button 1 is the left one and 3, used
    // below, the right.
    bool ClickAt(int32_t px, int32_t py, const std::function<bool()>& heard) {
        return XdotoolUntilHeard(
            {"mousemove", std::to_string(kCalculatorScreenX + px), std::to_string(kCalculatorScreenY + py),
             "click", "1"},
            [this] { Pump(); }, heard);
    }
    bool RightClickAt(int32_t px, int32_t py, const std::function<bool()>& heard) {
        return XdotoolUntilHeard(
            {"mousemove", std::to_string(kCalculatorScreenX + px), std::to_string(kCalculatorScreenY + py),
             "click", "3"},
            [this] { Pump(); }, heard);
    }
    // A closed calculator is passed over, so null means that none is open. The test uses this both
    // to wait for one to appear and to check that it has gone.
    Calculator* OpenCalculator() {
        for (View* view : tool->GetRootView()->children)
            if (auto* calculator = dynamic_cast<Calculator*>(view); calculator && calculator->IsOpen())
                return calculator;
        return nullptr;
    }
};

} // namespace

TEST_F(CalculatorScreenTest, TypedKeysReachTheSlider) {
    // The log hangs on the slider's change hook and not on the calculator, so a value recorded
    // here has already passed through the slider.
    CalculatorResults results;
    Hook hook = results.MakeHook();
    VirtualSlider* slider = NewVirtualSlider(SliderTag::ChangeHook, &hook, 0);
    tool->AddView(slider, true, 100, 120, 80, 20);
    // This view gives the later click something to land on away from the calculator: (30, 30) is
    // its centre.
    View* other = NewView(ViewTag::Fill, 1, 0);
    tool->AddView(other, true, 10, 10, 40, 40);
    // The condition is never true, so this pumps for the full 300 milliseconds. Its result means
    // nothing and is not checked.
    WaitFor(
        [&] {
            Pump();
            return false;
        },
        std::chrono::milliseconds(300)); // mapping and the first size report

    // A right click opens it centred over the slider; typed keys make 1+2*3 and Return delivers 7.
    ASSERT_TRUE(RightClickAt(140, 130, [&] { return OpenCalculator() != nullptr; }));
    Calculator* calculator = OpenCalculator();
    // The slider starts at (100, 120) and is 80 x 20, so its centre is (140, 130).
    EXPECT_EQ(calculator->x + calculator->width / 2, 140);
    EXPECT_EQ(calculator->y + calculator->height / 2, 130);
    // An operator leaves the entry as it is, so the text goes from 1 to 2 to 3 and reads "3" after
    // the last key alone; the last key is checked by its id, which for a digit is the digit.
    ASSERT_TRUE(Keys({"type", "--delay", "30", "1+2*3"}, [&] {
        return std::string(calculator->entry.Text()) == "3" && calculator->lastKey == 3;
    }));
    // A letter is swallowed: it neither acts nor reaches the window.
    ASSERT_TRUE(
        Keys({"key", "a", "key", "4"}, [&] { return std::string(calculator->entry.Text()) == "34"; }));
    ASSERT_TRUE(Keys({"key", "BackSpace"}, [&] { return std::string(calculator->entry.Text()) == "3"; }));
    // Return acts as "=". From here on the calculator has closed and the test reads nothing from
    // it, as it holds no reference to it.
    ASSERT_TRUE(Keys({"key", "Return"}, [&] { return !results.values.empty(); }));
    EXPECT_EQ(results.values, std::vector<double>{7.0});
    EXPECT_EQ(slider->value, 7.0);
    EXPECT_EQ(OpenCalculator(), nullptr);

    // F5 is no key of the calculator: it passes on. A click elsewhere closes it without a result.
    // Each right click lands far from the one before: a right press soon after another near it
    // comes as a right double click, which is no input, and only the retry seconds later opened it.
    ASSERT_TRUE(RightClickAt(104, 124, [&] { return OpenCalculator() != nullptr; }));
    calculator = OpenCalculator();
    // The calculator is asked whether it is open after the click has closed it, so a reference has
    // to keep it until then.
    ObjRef keep(calculator);
    // The calculator opens with the slider's value, now 7, and the typed 9 is added behind it:
    // "79".
    ASSERT_TRUE(Keys({"key", "9"}, [&] { return std::string(calculator->entry.Text()) == "79"; }));
    // False means that the calculator did not take the key, unlike the letter above, which it
    // swallowed.
    EXPECT_FALSE(calculator->KeyDown(VK_F1 + 4, 0)); // F5 types no character
    ASSERT_TRUE(ClickAt(30, 30, [&] { return !calculator->IsOpen(); }));
    // The log still holds the one earlier 7: closing with "79" in the entry reported nothing, so
    // the slider keeps its value.
    EXPECT_EQ(results.values, std::vector<double>{7.0});
    const auto& children = tool->GetRootView()->children;
    EXPECT_EQ(std::find(children.begin(), children.end(), calculator), children.end());

    // Escape closes it without a result too.
    ASSERT_TRUE(RightClickAt(176, 136, [&] { return OpenCalculator() != nullptr; }));
    calculator = OpenCalculator();
    keep.Reset(calculator);
    ASSERT_TRUE(Keys({"key", "Escape"}, [&] { return !calculator->IsOpen(); }));
    EXPECT_EQ(results.values, std::vector<double>{7.0});
}

namespace {

// Every report of a picker: the result and, for a colour, the four floats at the reported address.
struct PickerReports {
    // The four floats are copied during the call, so the log does not depend on the reported
    // address staying valid afterwards. A report without a colour adds a result and no colour.
    static intptr_t Call(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
        auto* self = static_cast<PickerReports*>(target);
        self->results.push_back(tags->GetInt(PickerTag::Result, -1));
        if (const auto* colour = static_cast<const float*>(tags->GetPtr(PickerTag::Value, nullptr)))
            self->colours.emplace_back(colour, colour + 4);
        return 0;
    }
    Hook MakeHook() { return Hook{this, &PickerReports::Call, 0, nullptr}; }
    std::vector<int32_t> results;
    std::vector<std::vector<float>> colours;
};

// The calculator that the slider's right click opened, after typing the keys and "=".
void TypeIntoSlider(orvel_Tool* tool, VirtualSlider* slider, std::initializer_list<int32_t> keys) {
    // The right button's handler is called directly, with no pointer involved. The calculator it
    // opens is the view added last, hence the last child of the root.
    slider->RightButtonDown(0);
    auto* calculator = dynamic_cast<Calculator*>(tool->GetRootView()->children.back());
    ASSERT_NE(calculator, nullptr);
    // The calculator opens with the slider's value, and a digit would be added to it: without the
    // clear, a 2 typed at 0.5 would not make 2.
    calculator->PressKey(CalcClear);
    for (int32_t key : keys)
        calculator->PressKey(key);
    calculator->PressKey(CalcEquals);
}

} // namespace

TEST_F(SmallDialogsTest, AColorPickerWithoutTagsStartsOpaqueWhite) {
    ObjRef keep(NewColorPickerDlg(0));
    auto* picker = static_cast<ColorPickerDlg*>(keep.Get());
    EXPECT_STREQ(picker->GetTitle(), "Color Picker");
    EXPECT_EQ(std::vector<float>(picker->color, picker->color + 4), (std::vector<float>{1, 1, 1, 1}));
    // The sliders show the colour's parts from 0 to 1 with three decimals, not as 0 to 255.
    for (VirtualSlider* slider : picker->sliders) {
        char text[32];
        slider->FormatText(text, sizeof text);
        EXPECT_STREQ(text, "1.000");
    }
    EXPECT_TRUE(picker->modal);
    EXPECT_TRUE(picker->removeOnClose);
    tool->AddView(picker, true, 20, 20, -1, -1);
    const std::vector<uint8_t> rgb = DrawTool(kSmallDialogsWidth, kSmallDialogsHeight);
    ASSERT_EQ(rgb.size(), size_t(kSmallDialogsWidth * kSmallDialogsHeight * 3));
    View* swatch = picker->swatch;
    // The index of the red byte in the middle of the swatch: rows from the top, pixels from the
    // left, three bytes each. It works because a view's position is already in window coordinates.
    const size_t centre = (size_t(swatch->y + swatch->height / 2) * kSmallDialogsWidth +
                           size_t(swatch->x + swatch->width / 2)) *
                          3;
    EXPECT_EQ(std::vector<int>(rgb.begin() + long(centre), rgb.begin() + long(centre) + 3),
              (std::vector<int>{255, 255, 255}));
    std::string title = "Status colour";
    keep.Reset(NewColorPickerDlg(ViewTag::Title, title.c_str(), 0));
    title = "freed";
    EXPECT_STREQ(static_cast<View*>(keep.Get())->GetTitle(), "Status colour");
}

TEST_F(SmallDialogsTest, AColorPickerReportsFloatCopiesOnlyOnOk) {
    enum Way { Ok, CloseButton, Escape };
    for (Way way : {Ok, CloseButton, Escape}) {
        SCOPED_TRACE(int(way));
        PickerReports reports;
        Hook hook = reports.MakeHook();
        // These are read again at the end of each round: the picker works on its own copy, so even
        // "OK" leaves the caller's floats as they were and hands the new colour over through the
        // hook.
        float caller[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        ColorPickerDlg* picker =
            NewColorPickerDlg(PickerTag::Value, static_cast<void*>(caller), DialogTag::ResultHook, &hook, 0);
        tool->AddView(picker, true, 20, 20, -1, -1);
        // The typed 2 is held to the slider's maximum, so the first part becomes 1. The last two
        // sliders are not touched, which is why the reported colour ends in 0.5, 0.5.
        TypeIntoSlider(tool, picker->sliders[0], {2});            // beyond the maximum: 1
        TypeIntoSlider(tool, picker->sliders[1], {CalcPoint, 1}); // 0.1
        EXPECT_EQ(picker->color[0], 1.0f);
        EXPECT_EQ(picker->color[1], 0.1f);
        EXPECT_EQ(picker->swatch->backColdColor[1], 0.1f); // the swatch shows the change
        // "OK" is the last button of the row here. The other ways start at 1 in this enum, so
        // subtracting CloseButton gives the matching Exit.
        if (way == Ok)
            Click(RowButtonsOf(picker).back());
        else
            LeaveBy(Exit(way - CloseButton), picker);
        EXPECT_FALSE(InWindow(picker));
        if (way == Ok) {
            EXPECT_EQ(reports.results, std::vector<int32_t>{1});
            EXPECT_EQ(reports.colours, (std::vector<std::vector<float>>{{1.0f, 0.1f, 0.5f, 0.5f}}));
        } else {
            // Unlike the string dialog, the picker does not answer 0 when it is left without "OK":
            // its hook is not called at all.
            EXPECT_TRUE(reports.results.empty());
        }
        EXPECT_EQ(std::vector<float>(caller, caller + 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    }
}

TEST_F(SmallDialogsTest, AColorPickerPicture) {
    float colour[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    ColorPickerDlg* picker = NewColorPickerDlg(PickerTag::Value, static_cast<void*>(colour), 0);
    tool->AddView(picker, true, 20, 20, -1, -1);
    EXPECT_EQ(picker->width, 240);
    const std::vector<uint8_t> rgb = DrawTool(kSmallDialogsWidth, kSmallDialogsHeight);
    ASSERT_EQ(rgb.size(), size_t(kSmallDialogsWidth * kSmallDialogsHeight * 3));
    View* swatch = picker->swatch;
    const size_t centre = (size_t(swatch->y + swatch->height / 2) * kSmallDialogsWidth +
                           size_t(swatch->x + swatch->width / 2)) *
                          3;
    // The colour's parts times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives 153. The check
    // allows 2 either way for rounding.
    const int want[3] = {51, 102, 153};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(int(rgb[centre + size_t(i)]), want[i], 2) << i;
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/color_picker.png", rgb,
                                     kSmallDialogsWidth, kSmallDialogsHeight));
}

namespace {

// What a row of the editor shows: the menus' selections and the texts, cell by cell, with a "-"
// before a disabled cell.
std::vector<std::string> FilterRowCells(EditFilterDlg* editor, int32_t row) {
    std::vector<std::string> cells;
    // The cells go join, field, operator, type, value. Join, operator and type are menus and show
    // an item number, so "-0" is a disabled menu on item 0 and not a negative number.
    for (int32_t c = 0; c < 5; ++c) {
        ListCell* cell = editor->list->GetCell(row, c);
        std::string text = cell->disabled ? "-" : "";
        if (auto* menu = dynamic_cast<MenuButton*>(cell->widget))
            text += std::to_string(menu->selection);
        else
            text += cell->text.Text();
        cells.push_back(text);
    }
    return cells;
}

// A menu of the row chooses the item, as a click in its drop-down does.
void ChooseFilterMenu(EditFilterDlg* editor, int32_t row, int32_t column, int32_t item) {
    auto* menu = static_cast<MenuButton*>(editor->list->GetCell(row, column)->widget);
    // Choosing takes two steps: the menu is set to the item, then its hook is called with the same
    // item, as the editor acts on the report. The order keeps menu and report in agreement while
    // the editor handles it.
    menu->SetTags(MenuButtonTag::Selection, item, 0);
    CallHookTags(menu, MenuButtonTag::Hook, &menu->hook, MenuButtonTag::Selection, item, 0);
}

} // namespace

TEST_F(SmallDialogsTest, FilterEditorReadsAndWritesExpressions) {
    const struct {
        const char* name;
        const char* entry;
        // The "@" of a field is not shown, and a value that starts with one has type 2, a field:
        // '@B' shows as 2 and B. Type 0 is text and 1 a number. Words the menus lack, 'xor' and
        // 'like', show as item 0.
        std::vector<std::vector<std::string>> shown;
        // What the editor could not show is written back unchanged: 'xor', 'like' and the extra
        // fifth item 'kept' survive an "OK" without edits. Rows of three items are not filled up.
        // Entries under a text key and items that are no table are lost.
        const char* written; // the entry's "Expression" after "OK"
    } cases[] = {
        {"no expression", "{Name = 'f'}", {}, "{}"},
        {"an empty one", "{Name = 'f', Expression = {}}", {}, "{}"},
        {"text key and no table dropped",
         "{Expression = {{'and', '@Shot', '==', 'sh010'}, x = {'', '@A', '==', ''}, 'loose'}}",
         {{"2", "Shot", "0", "0", "sh010"}},
         "{{\"and\",\"@Shot\",\"==\",\"sh010\"}}"},
        {"numbers",
         "{Expression = {{'', '@A', '>', 3}, {'', '@B', '<', 2.5}, {'', '@C', '==', 1e20}}}",
         {{"0", "A", "2", "1", "3"}, {"0", "B", "3", "1", "2.5"}, {"0", "C", "0", "1", "1e+20"}},
         "{{\"\",\"@A\",\">\",3},{\"\",\"@B\",\"<\",2.5},{\"\",\"@C\",\"==\",1e+20}}"},
        {"fields, unknown items and brackets",
         "{Expression = {{'xor', '@A', 'like', '@B', 'kept'}, {'or', '@D', 'exists'}, {'', '', '('}}}",
         {{"0", "A", "0", "2", "B"}, {"3", "D", "8", "-0", "-"}, {"0", "-", "9", "-0", "-"}},
         "{{\"xor\",\"@A\",\"like\",\"@B\",\"kept\"},{\"or\",\"@D\",\"exists\"},{\"\",\"\",\"(\"}}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The editor is given the address of this value and writes the expression into it on "OK",
        // so the value has to outlive the editor.
        ScriptVal entry = ScriptValFromText(c.entry);
        PickerReports reports;
        Hook hook = reports.MakeHook();
        EditFilterDlg* editor =
            NewEditFilterDlg(PickerTag::Value, static_cast<void*>(&entry), DialogTag::ResultHook, &hook, 0);
        tool->AddView(editor, true, 20, 20, -1, -1);
        std::vector<std::vector<std::string>> shown;
        for (int32_t row = 0; row < editor->list->rowCount; ++row)
            shown.push_back(FilterRowCells(editor, row));
        // The rows are read before the click, because "OK" takes the editor out of its window.
        EXPECT_EQ(shown, c.shown);
        Click(FindButton(editor, "OK"));
        EXPECT_EQ(reports.results, std::vector<int32_t>{1});
        EXPECT_FALSE(InWindow(editor));
        EXPECT_EQ(FlatScriptValText(entry.FindKeyConst("Expression")), c.written);
    }
}

TEST_F(SmallDialogsTest, FilterEditorEditsItsWorkingRows) {
    ScriptVal entry = ScriptValFromText(
        "{Name = 'f', Expression = {{'', '@Status', '==', 'done'}, {'and', '@Frames', '>', 10}}}");
    const ScriptVal before = entry;
    PickerReports reports;
    Hook hook = reports.MakeHook();
    EditFilterDlg* editor =
        NewEditFilterDlg(PickerTag::Value, static_cast<void*>(&entry), DialogTag::ResultHook, &hook, 0);
    tool->AddView(editor, true, 20, 20, -1, -1);
    EXPECT_STREQ(editor->GetTitle(), "Edit Filter");
    EXPECT_TRUE(editor->modal);
    EXPECT_TRUE(editor->resizable);

    // Operators disable at once: "exists" the type and the value, "(" the field too.
    ChooseFilterMenu(editor, 0, FilterColumnOperator, 8);
    // The value cell is disabled but keeps its text, "-done".
    EXPECT_EQ(FilterRowCells(editor, 0), (std::vector<std::string>{"0", "Status", "8", "-0", "-done"}));
    EXPECT_EQ(editor->list->currentRow, 0); // the change selected its row
    ChooseFilterMenu(editor, 0, FilterColumnOperator, 9);
    EXPECT_EQ(FilterRowCells(editor, 0), (std::vector<std::string>{"0", "-Status", "9", "-0", "-done"}));
    // Going back to "==" shows that the two steps before lost nothing: the row still has its field
    // and its value.
    ChooseFilterMenu(editor, 0, FilterColumnOperator, 0);
    ChooseFilterMenu(editor, 0, FilterColumnJoin, 1);
    EXPECT_EQ(FlatScriptValText(editor->rows[0]), "{\"not\",\"@Status\",\"==\",\"done\"}");

    // "abc" as a number stores 0; the cell keeps the text until the next fill.
    ChooseFilterMenu(editor, 1, FilterColumnType, 1);
    editor->list->GetCell(1, FilterColumnValue)->text.Set("abc");
    // Setting a cell's text does not tell the editor about it; this call stands for the end of an
    // edit and stores the text in the row.
    editor->CellChanged(FilterColumnValue, 1);
    // A row's items are numbered from 1: join, field, operator, value. So 4 is the value and 2,
    // used below, the field.
    EXPECT_EQ(editor->rows[1].FindKeyConst(4.0), 0.0);
    EXPECT_STREQ(editor->list->GetCell(1, FilterColumnValue)->text.Text(), "abc");
    editor->list->GetCell(1, FilterColumnValue)->text.Set(" 12.5e1x");
    editor->CellChanged(FilterColumnValue, 1);
    // The leading blank is skipped and reading stops at the first character that fits no number:
    // 12.5e1 is 125 and the x is dropped.
    EXPECT_EQ(editor->rows[1].FindKeyConst(4.0), 125.0);
    ChooseFilterMenu(editor, 1, FilterColumnType, 2);
    // The change of type starts from the cell's text and not from the stored 125, so the blank and
    // the x come back, now behind the "@" of a field.
    EXPECT_EQ(editor->rows[1].FindKeyConst(4.0), "@ 12.5e1x");
    editor->list->GetCell(1, FilterColumnField)->text.Set("Shot");
    editor->CellChanged(FilterColumnField, 1);
    EXPECT_EQ(editor->rows[1].FindKeyConst(2.0), "@Shot");

    // Moves at the ends do nothing; the others swap and follow the row.
    auto order = [&] {
        std::vector<std::string> fields;
        for (const ScriptVal& row : editor->rows)
            fields.push_back(row.FindKeyConst(2.0).ToString(""));
        return fields;
    };
    editor->list->SetTags(ListTag::CurrentRow, 0, 0);
    editor->MoveUp();
    editor->list->SetTags(ListTag::CurrentRow, 1, 0);
    editor->MoveDown();
    EXPECT_EQ(order(), (std::vector<std::string>{"@Status", "@Shot"}));
    // The current row is 1 here, left from the step before. The move takes the selection along to
    // row 0, so MoveDown below moves the same row back.
    editor->MoveUp();
    EXPECT_EQ(order(), (std::vector<std::string>{"@Shot", "@Status"}));
    EXPECT_EQ(editor->list->currentRow, 0);
    editor->MoveDown();
    EXPECT_EQ(order(), (std::vector<std::string>{"@Status", "@Shot"}));
    EXPECT_EQ(editor->list->currentRow, 1);
    // The list was filled again from the moved rows, and the cell shows the stored field without
    // its "@". The comparison goes through std::string so that it is made on the characters and
    // not on the addresses.
    EXPECT_EQ(editor->list->GetCell(1, FilterColumnValue)->text.Text(), std::string("@ 12.5e1x").substr(1));

    // Add appends a one-line default row and selects it; delete selects the next lower row.
    editor->list->SetTags(ListTag::CurrentRow, -1, 0);
    editor->AddRow();
    ASSERT_EQ(editor->rows.size(), 3u);
    EXPECT_EQ(FlatScriptValText(editor->rows[2]), "{\"\",\"@\",\"==\",\"\"}");
    EXPECT_TRUE(editor->rows[2].GetFlags(SVF_OneLine));
    EXPECT_EQ(editor->list->currentRow, 2);
    editor->DeleteRow();
    EXPECT_EQ(editor->list->currentRow, 1);
    editor->list->SetTags(ListTag::CurrentRow, 0, 0);
    // Row 0 has none below its number to go to, so the selection stays at 0, on the row that moved
    // up. Deleting that last one leaves no selection, which is -1.
    editor->DeleteRow();
    EXPECT_EQ(editor->list->currentRow, 0);
    editor->DeleteRow();
    EXPECT_TRUE(editor->rows.empty());
    EXPECT_EQ(editor->list->currentRow, -1);
    editor->DeleteRow(); // nothing selected: nothing to do

    // "Cancel" reports 0 and leaves the entry as it was.
    Click(FindButton(editor, "Cancel"));
    // All the working rows are gone by now, yet the entry still has its two: edits stay in the
    // editor's own rows until "OK". Unlike the colour picker, this dialog does report 0 when
    // cancelled.
    EXPECT_EQ(reports.results, std::vector<int32_t>{0});
    EXPECT_EQ(FlatScriptValText(entry), FlatScriptValText(before)); // tables never compare equal
    EXPECT_FALSE(InWindow(editor));
}

TEST_F(SmallDialogsTest, FilterEditorReportsZeroWhenItGoesWithoutAButton) {
    // The first three names follow the order of Exit from 0 on, so the cast below needs no
    // subtraction. EntryForgotten has no Exit and must stay behind them.
    enum Way { CloseButton, Escape, WindowGoes, EntryForgotten };
    for (Way way : {CloseButton, Escape, WindowGoes, EntryForgotten}) {
        SCOPED_TRACE(int(way));
        ScriptVal entry = ScriptValFromText("{Expression = {{'', '@A', '==', 'x'}}}");
        const ScriptVal before = entry;
        PickerReports reports;
        Hook hook = reports.MakeHook();
        EditFilterDlg* editor =
            NewEditFilterDlg(PickerTag::Value, static_cast<void*>(&entry), DialogTag::ResultHook, &hook, 0);
        tool->AddView(editor, true, 20, 20, -1, -1);
        // The added row makes the editor's rows differ from the entry; without it, an editor that
        // wrote them back by mistake would go unnoticed.
        editor->AddRow();
        if (way == EntryForgotten) {
            // Once the entry is forgotten, "OK" still closes the editor and reports 1, but it
            // writes nothing.
            editor->ForgetEntry();
            Click(FindButton(editor, "OK"));
        } else {
            LeaveBy(Exit(way), editor);
        }
        EXPECT_FALSE(InWindow(editor));
        EXPECT_EQ(reports.results, std::vector<int32_t>{way == EntryForgotten ? 1 : 0});
        EXPECT_EQ(FlatScriptValText(entry), FlatScriptValText(before)); // tables never compare equal
    }
    // The factory's defaults.
    ObjRef keep(NewEditFilterDlg(0));
    auto* editor = static_cast<EditFilterDlg*>(keep.Get());
    // Without a value tag there is no entry, and the editor opens with its five columns and no
    // rows.
    EXPECT_EQ(editor->entry, nullptr);
    EXPECT_EQ(editor->list->rowCount, 0);
    EXPECT_EQ(editor->list->columns.size(), 5u);
}

TEST_F(SmallDialogsTest, AFilterEditorPicture) {
    ScriptVal entry = ScriptValFromText("{Expression = {{'', '@Status', '==', 'done'}, {'and', '@Notes', "
                                        "'exists'}, {'or not', '@Frames', '>', 100}}}");
    EditFilterDlg* editor = NewEditFilterDlg(PickerTag::Value, static_cast<void*>(&entry), 0);
    tool->AddView(editor, true, 20, 20, -1, -1);
    EXPECT_EQ(editor->width, 640);
    EXPECT_EQ(editor->height, 400);
    const std::vector<uint8_t> rgb = DrawTool(kSmallDialogsWidth, kSmallDialogsHeight);
    ASSERT_EQ(rgb.size(), size_t(kSmallDialogsWidth * kSmallDialogsHeight * 3));
    // The "exists" row's type menu draws in the disabled colour: unlike the enabled one above it.
    auto brightest = [&](View* view) {
        // Only the red byte of each pixel is looked at, over the whole area of the view. The
        // brightest pixel stands for the menu's text, so a dimmer maximum shows that the disabled
        // colour was used.
        int best = 0;
        for (int32_t y = view->y; y < view->y + view->height; ++y)
            for (int32_t x = view->x; x < view->x + view->width; ++x)
                best = std::max(best, int(rgb[(size_t(y) * kSmallDialogsWidth + size_t(x)) * 3]));
        return best;
    };
    View* enabledType = editor->list->GetCell(0, FilterColumnType)->widget;
    View* disabledType = editor->list->GetCell(1, FilterColumnType)->widget;
    EXPECT_LT(brightest(disabledType), brightest(enabledType));
    EXPECT_TRUE(MatchesGoldenPicture(std::string(PLX_GOLDEN_DIR) + "/filter_editor.png", rgb,
                                     kSmallDialogsWidth, kSmallDialogsHeight));
}
