#pragma once
// orvel::StringDlg: a modal 640 x 100 dialog that asks for one line of text: a title, a one-line
// text field that starts with a copy of the given text, and one button per label. Pressing the
// n-th button (counting from 1) closes the dialog and calls its result hook with the button's
// label, n and the field's text (lines joined with "\n"); Enter in the field answers "OK" and 1,
// whatever the first label is. A dialog that goes without a button (its close button, Escape, or
// its window going away) calls the hook with 0 and the text, so that whoever waits for the answer
// gets exactly one. The field has the keyboard focus when the dialog opens.
//
// Built with NewStringDlg (construct, Setup, SetAttrs, reference count 0); it leaves its tool
// window when it closes. Main thread only.
#include "orvel/AnswerDialog.h"

#include <string>

namespace orvel {

class StringEdit;

namespace StringDlgTag {
constexpr uint32_t Title = 0x30020000;        // the dialog's title (the view title)
constexpr uint32_t Text = 0x30040000;         // construction: the first text; result: the text
constexpr uint32_t Button = 0x38040000;       // repeatable, construction only; result: the label
constexpr uint32_t ButtonNumber = 0x18040000; // in the result list: from 1, 0 without a button
} // namespace StringDlgTag

class StringDlg : public AnswerDialog {
public:
    explicit StringDlg(TagList* creation = nullptr);
    // Reports 0 when the dialog never answered.
    ~StringDlg() override;
    void Setup(TagList* creation) override;
    // Opens the dialog with the keyboard focus in the field.
    void Open() override;
    std::string GetText() const;

    StringEdit* edit = nullptr; // a child of the content

private:
    // The result hook gets the label, the button number and the field's text.
    void Report(int32_t number, const char* label) override;
    static intptr_t EnterPressed(void* target, Object* sender, uint32_t message, int32_t id, void* data,
                                 TagList* tags);
};

template <class... A> StringDlg* NewStringDlg(const A&... args) {
    return NewObject<StringDlg>(args...);
}

} // namespace orvel
