#include "orvel/StringDlg.h"

#include "orvel/GroupView.h"
#include "orvel/StringEdit.h"
#include "orvel/Tool.h"
#include "orvel/base/ClassDef.h"

namespace orvel {

namespace {
constexpr int32_t kStringDlgWidth = 400, kStringDlgHeight = 110;
} // namespace

StringDlg::StringDlg(TagList* creation) : AnswerDialog(creation) {}

StringDlg::~StringDlg() {
    if (!answered) Report(0);
}

void StringDlg::Setup(TagList* creation) {
    Dialog::Setup(creation);
    const char* text = creation ? creation->GetString(StringDlgTag::Text, "") : "";
    ReadButtons(creation, StringDlgTag::Button);
    View* column = NewVGroup(ViewTag::Margins, 8, 0);
    Hook enter{this, &StringDlg::EnterPressed, 1, nullptr};
    edit = NewStringEdit(ViewTag::MinHeight, 22, ViewTag::Weight, 1.0, StringEditTag::EnterHook, &enter, 0);
    edit->InsertText(text ? text : "");
    column->AddChild(edit);
    SetContent(column, kStringDlgWidth, kStringDlgHeight);
}

bool StringDlg::SetAttrs(TagList* tags) {
    if (tags)
        if (const auto* hook = static_cast<const Hook*>(tags->GetPtr(StringDlgTag::ButtonHook, nullptr)))
            buttonHook = *hook;
    return Dialog::SetAttrs(tags);
}

void StringDlg::Open() {
    AnswerDialog::Open();
    if (window && edit) window->SetFocus(edit);
}

intptr_t StringDlg::EnterPressed(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    static_cast<StringDlg*>(target)->Press(1);
    return 0;
}

std::string StringDlg::GetText() const {
    return edit ? edit->GetText() : std::string();
}

void StringDlg::Report(int32_t number) {
    answered = true;
    const std::string text = GetText();
    CallHookTags(this, StringDlgTag::ButtonHook, &buttonHook, StringDlgTag::ButtonNumber, number,
                 StringDlgTag::Text, text.c_str(), 0);
}

} // namespace orvel
