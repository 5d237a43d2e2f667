/*
 * Turns every way out of a dialog into one Report call and lays out its button row. A button's
 * hook brings its number to Press, which reports it and then calls Close; Close reports 0 only
 * while answered is still false. Labels must be in buttons before SetContent runs, since it makes
 * the row from them just once.
 */
#include "orvel/AnswerDialog.h"

#include "orvel/Button.h"
#include "orvel/Gap.h"
#include "orvel/GroupView.h"

namespace orvel {

AnswerDialog::AnswerDialog(TagList* creation) : Dialog(creation) {
    SetTitle("Pallex");
    modal = true;
    removeOnClose = true;
}

void AnswerDialog::Close() {
    if (!answered) Report(0, "");
    Dialog::Close();
}

void AnswerDialog::Press(int32_t number, const char* label) {
    // With two labels, 2 gives buttons[1], while 0 or 3 gives an empty label.
    if (!label)
        label = number >= 1 && size_t(number) <= buttons.size() ? buttons[size_t(number) - 1].c_str() : "";
    if (!answered) Report(number, label);
    // Stays last, as closing may delete this object.
    Close();
}

void AnswerDialog::ReadButtons(TagList* creation, uint32_t tag) {
    if (!creation) return;
    for (const uint64_t* item = creation->Find(tag); item; item = creation->FindNext(tag, item)) {
        // A null label still takes a place, so the labels after it keep their numbers.
        const char* label = static_cast<const char*>(TagList::ItemValue(item));
        buttons.emplace_back(label ? label : "");
    }
}

void AnswerDialog::SetContent(View* control, int32_t w, int32_t h) {
    View* column = NewVGroup(ViewTag::MinWidth, 100, ViewTag::Margins, 8, 0);
    column->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    column->AddChild(control);
    column->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    View* row = NewHGroup(ViewTag::MinHeight, 22, GroupTag::Spacing, 10, ViewTag::Weight, 0.0, 0);
    row->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    for (size_t i = 0; i < buttons.size(); ++i) {
        // This local may end with the loop pass, because Button::Setup copies the hook.
        Hook hook{this, &AnswerDialog::ButtonPressed, static_cast<int32_t>(i + 1), nullptr};
        row->AddChild(NewButton(ViewTag::Title, buttons[i].c_str(), ButtonTag::Hook, &hook, ViewTag::MinWidth,
                                100, ViewTag::Weight, 0.0, 0));
    }
    column->AddChild(row);
    content = column;
    AddChild(content);
    SetTags(ViewTag::MinWidth, w, ViewTag::MaxWidth, w, ViewTag::MinHeight, h, ViewTag::MaxHeight, h, 0);
    PlaceCentred(w, h);
}

intptr_t AnswerDialog::ButtonPressed(void* target, Object*, uint32_t, int32_t id, void*, TagList*) {
    static_cast<AnswerDialog*>(target)->Press(id);
    return 0;
}

} // namespace orvel
