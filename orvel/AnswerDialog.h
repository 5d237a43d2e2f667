#pragma once
// orvel::AnswerDialog: the base of the small modal dialogs that answer exactly once: their own
// control between two flexible gaps above a row of buttons, one per label, at the right. Pressing
// the n-th button (counting from 1) answers n with its label and closes the dialog; a dialog that
// goes without a button (its close button, Escape, or its window going away) answers 0, so that
// whoever waits for the answer always gets one. Each kind says in Report what an answer carries,
// and its destructor reports 0 when it never answered (a base destructor cannot reach Report).
//
// The title is "Pallex" unless the creation list gives one. Such a dialog leaves its tool window
// when it closes. Main thread only.
#include "orvel/Dialog.h"

#include <string>
#include <vector>

namespace orvel {

class AnswerDialog : public Dialog {
public:
    explicit AnswerDialog(TagList* creation = nullptr);
    // Without an answer yet, answers 0 first.
    void Close() override;
    // What the n-th button does: answers n with label (null: the n-th button's label), then closes
    // the dialog (which may delete it).
    void Press(int32_t number, const char* label = nullptr);

    std::vector<std::string> buttons;
    bool answered = false;

protected:
    // Calls the kind's hook with the answer; sets answered. label is "" for 0.
    virtual void Report(int32_t number, const char* label) = 0;
    // The button labels: every item of the tag in the creation list, in order.
    void ReadButtons(TagList* creation, uint32_t tag);
    // The content: a gap, the control (whose weight the caller sets), a gap and the button row;
    // the dialog keeps the size w x h, centred in the main tool window.
    void SetContent(View* control, int32_t w, int32_t h);

private:
    static intptr_t ButtonPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
};

} // namespace orvel
