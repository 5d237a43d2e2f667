#include "orvel/AnswerDialog.h"

#include "orvel/Button.h"
#include "orvel/GroupView.h"

namespace orvel {

AnswerDialog::AnswerDialog(TagList* creation) : Dialog(creation) {
    removeOnClose = true;
}

void AnswerDialog::Close() {
    if (!answered) Report(0);
    Dialog::Close();
}

void AnswerDialog::Press(int32_t number) {
    if (!answered) Report(number);
    Close();
}

void AnswerDialog::ReadButtons(TagList* creation, uint32_t tag) {
    if (!creation) return;
    for (const uint64_t* item = creation->Find(tag); item; item = creation->FindNext(tag, item)) {
        const char* label = static_cast<const char*>(TagList::ItemValue(item));
        buttons.emplace_back(label ? label : "");
    }
}

void AnswerDialog::SetContent(View* column, int32_t width, int32_t height) {
    View* row = NewHGroup(ViewTag::Weight, 0.0, 0);
    for (size_t i = 0; i < buttons.size(); ++i) {
        Hook hook{this, &AnswerDialog::ButtonPressed, static_cast<int32_t>(i + 1), nullptr};
        row->AddChild(
            NewButton(ViewTag::Title, buttons[i].c_str(), ButtonTag::Hook, &hook, ViewTag::MinHeight, 24, 0));
    }
    column->AddChild(row);
    content = column;
    AddChild(content);
    SetTags(ViewTag::MinWidth, width, ViewTag::MaxWidth, width, ViewTag::MinHeight, height,
            ViewTag::MaxHeight, height, 0);
}

intptr_t AnswerDialog::ButtonPressed(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    static_cast<AnswerDialog*>(target)->Press(id);
    return 0;
}

} // namespace orvel
