#include "orvel/StringDlg.h"

#include "orvel/Button.h"
#include "orvel/GroupView.h"
#include "orvel/StringEdit.h"
#include "orvel/base/ClassDef.h"

namespace orvel {

namespace {
constexpr int32_t kWidth = 400, kHeight = 110;
} // namespace

StringDlg::StringDlg(TagList* creation) : Dialog(creation) {
    removeOnClose = true;
}

StringDlg::~StringDlg() {
    if (!answered) Report(0);
}

void StringDlg::Setup(TagList* creation) {
    Dialog::Setup(creation);
    const char* text = creation ? creation->GetString(StringDlgTag::Text, "") : "";
    if (creation)
        for (const uint64_t* item = creation->Find(StringDlgTag::Button); item;
             item = creation->FindNext(StringDlgTag::Button, item)) {
            const char* label = static_cast<const char*>(TagList::ItemValue(item));
            buttons.emplace_back(label ? label : "");
        }
    View* column = NewVGroup(ViewTag::Margins, 8, 0);
    edit = NewStringEdit(ViewTag::MinHeight, 22, ViewTag::Weight, 1.0, 0);
    edit->InsertText(text ? text : "");
    column->AddChild(edit);
    View* row = NewHGroup(ViewTag::Weight, 0.0, 0);
    for (size_t i = 0; i < buttons.size(); ++i) {
        Hook hook{this, &StringDlg::ButtonPressed, static_cast<int32_t>(i + 1), nullptr};
        row->AddChild(
            NewButton(ViewTag::Title, buttons[i].c_str(), ButtonTag::Hook, &hook, ViewTag::MinHeight, 24, 0));
    }
    column->AddChild(row);
    content = column;
    AddChild(content);
    SetTags(ViewTag::MinWidth, kWidth, ViewTag::MaxWidth, kWidth, ViewTag::MinHeight, kHeight,
            ViewTag::MaxHeight, kHeight, 0);
}

bool StringDlg::SetAttrs(TagList* tags) {
    if (tags)
        if (const auto* hook = static_cast<const Hook*>(tags->GetPtr(StringDlgTag::ButtonHook, nullptr)))
            buttonHook = *hook;
    return Dialog::SetAttrs(tags);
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

void StringDlg::Close() {
    if (!answered) Report(0);
    Dialog::Close();
}

void StringDlg::Press(int32_t number) {
    if (!answered) Report(number);
    Close();
}

intptr_t StringDlg::ButtonPressed(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    static_cast<StringDlg*>(target)->Press(id);
    return 0;
}

} // namespace orvel
