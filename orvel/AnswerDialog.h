#pragma once
// orvel::AnswerDialog: the base of the small dialogs that answer exactly once: a column of their
// own controls above a row of buttons, one per label. Pressing the n-th button (counting from 1)
// answers n and closes the dialog; a dialog that goes without a button (its close button, Escape,
// or its window going away) answers 0. Each kind says in Report what an answer carries, and its
// destructor reports 0 when it never answered (a base destructor cannot reach Report).
//
// Such a dialog leaves its tool window when it closes. Main thread only.
#include "orvel/Dialog.h"

#include <string>
#include <vector>

namespace orvel {

class AnswerDialog : public Dialog {
public:
    explicit AnswerDialog(TagList* creation = nullptr);
    // Without an answer yet, answers 0 first.
    void Close() override;
    // What the n-th button does: answers n, then closes the dialog (which may delete it).
    void Press(int32_t number);

    std::vector<std::string> buttons;
    bool answered = false;

protected:
    // Calls the kind's hook with the answer; sets answered.
    virtual void Report(int32_t number) = 0;
    // The button labels: every item of the tag in the creation list, in order.
    void ReadButtons(TagList* creation, uint32_t tag);
    // The column with its controls above the row of buttons, as the content at a fixed size.
    void SetContent(View* column, int32_t width, int32_t height);

private:
    static intptr_t ButtonPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                  TagList* tags);
};

} // namespace orvel
