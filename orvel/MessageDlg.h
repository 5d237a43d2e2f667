#pragma once
// orvel::MessageDlg: a modal 640 x 200 dialog with a title, a message wrapped at spaces and one
// button per label. Pressing the n-th button (counting from 1) closes the dialog and calls its
// result hook with the button's text and n. It has no close button, so Escape does nothing; a
// dialog that goes without a button (its window going away) calls the hook with 0 instead, so that
// whoever waits for the answer always gets one.
//
// The waiting form: the caller keeps a MessageDlgWait record, gives the dialog a result hook made
// with MessageDlgSignalHook and the record as target, and waits on the record's event.
//
// DialogServices opens message dialogs in the main tool window; tests install fakes.
//
// Main thread only.
#include "orvel/AnswerDialog.h"

#include <string>
#include <vector>

class SyncEvent;

namespace orvel {

namespace MessageDlgTag {
constexpr uint32_t Title = 0x30020000;        // the dialog's title (the view title)
constexpr uint32_t Message = 0x30040000;      // construction only
constexpr uint32_t Button = 0x38040000;       // repeatable, construction only; in the result list
                                              // the pressed button's text
constexpr uint32_t ButtonNumber = 0x18040000; // in the result list: from 1, 0 without a button
} // namespace MessageDlgTag

class MessageDlg : public AnswerDialog {
public:
    explicit MessageDlg(TagList* creation = nullptr);
    // Reports 0 when the dialog never answered.
    ~MessageDlg() override;
    // The message and the buttons.
    void Setup(TagList* creation) override;

private:
    // The hook gets the pressed button's text and its number.
    void Report(int32_t number, const char* label) override;
};

// The record that a waiting caller keeps: the event that the hook sets and the answer slot.
struct MessageDlgWait {
    SyncEvent* event = nullptr;
    int32_t result = 0;
};
// A result hook for waiting callers: the hook's target is the MessageDlgWait record; stores the
// button number of the result list (0 when absent) and sets the event. Returns 0.
intptr_t MessageDlgSignalHook(void* target, Object* dialog, uint32_t message, int32_t id, void* data,
                              TagList* tags);

class DialogServices {
public:
    virtual ~DialogServices() = default;
    // Opens a message dialog, open and centred, in the main tool window with the result hook;
    // false (and no hook call) when there is no main tool window.
    virtual bool OpenMessageDlg(const char* title, const char* message,
                                const std::vector<std::string>& buttons, const Hook& resultHook);
};

// The installed services (the defaults until Set is called).
DialogServices& Dialogs();
// Installs services (null: the defaults again); the caller keeps ownership.
void SetDialogServices(DialogServices* services);

} // namespace orvel
