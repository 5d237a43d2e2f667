/*
 * Puts a single-line StringEdit into an answer dialog and hands its text to the result hook. A
 * button, Enter or destruction without an answer leads to Report, and the answered flag keeps the
 * destructor from adding a second answer.
 */
#include "orvel/StringDlg.h"

#include "orvel/StringEdit.h"
#include "orvel/Tool.h"
#include "orvel/base/ClassDef.h"

namespace orvel {

namespace {
constexpr int32_t kStringDlgWidth = 640, kStringDlgHeight = 100;
} // namespace

StringDlg::StringDlg(TagList* creation) : AnswerDialog(creation) {}

StringDlg::~StringDlg() {
    // Called here because a base class destructor could no longer reach this class's Report.
    if (!answered) Report(0, "");
}

void StringDlg::Setup(TagList* creation) {
    Dialog::Setup(creation);
    const char* text = creation ? creation->GetString(StringDlgTag::Text, "") : "";
    ReadButtons(creation, StringDlgTag::Button);
    // A local is enough, since StringEdit copies the hook.
    Hook enter{this, &StringDlg::EnterPressed, 1, nullptr};
    edit = NewStringEdit(ViewTag::MinHeight, 22, ViewTag::Weight, 0.0, StringEditTag::EnterHook, &enter, 0);
    // Copied now: the caller's text need not outlive the call that built the dialog.
    edit->InsertText(text ? text : "");
    SetContent(edit, kStringDlgWidth, kStringDlgHeight);
}

void StringDlg::Open() {
    // The base opens first, as the focus needs a window.
    AnswerDialog::Open();
    if (window && edit) window->SetFocus(edit);
}

intptr_t StringDlg::EnterPressed(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    static_cast<StringDlg*>(target)->Press(1, "OK");
    return 0;
}

std::string StringDlg::GetText() const {
    return edit ? edit->GetText() : std::string();
}

void StringDlg::Report(int32_t number, const char* label) {
    // Set before the hook runs, so a hook that destroys the dialog causes no second report.
    answered = true;
    const std::string text = GetText();
    CallHookTags(this, 0, &resultHook, StringDlgTag::Button, label, StringDlgTag::ButtonNumber, number,
                 StringDlgTag::Text, text.c_str(), 0);
}

} // namespace orvel
