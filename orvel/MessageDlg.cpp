/*
 * Builds the message dialog from a tag list and delivers its answer through a result hook.
 * OpenMessageDlg gathers the title, message and button labels into the list, creates the dialog,
 * sets its hook and adds it to the main tool window. The answer then comes through Report, either
 * from a button or from the destructor, and MessageDlgSignalHook can turn it into a stored number
 * and a set event for a waiting caller.
 */
#include "orvel/MessageDlg.h"

#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/ToolMain.h"
#include "orvel/base/ClassDef.h"
#include "platform/SyncEvent.h"

namespace orvel {

namespace {
constexpr int32_t kMessageDlgWidth = 640, kMessageDlgHeight = 200;
DialogServices s_Default;
DialogServices* s_Current = &s_Default;
} // namespace

MessageDlg::MessageDlg(TagList* creation) : AnswerDialog(creation) {
    // Only a button answers: without a close button the dialog base ignores Escape too.
    hasCloseButton = false;
}

MessageDlg::~MessageDlg() {
    // A virtual call in a destructor runs this class's own Report, while `resultHook` is still
    // alive.
    if (!answered) Report(0, "");
}

void MessageDlg::Setup(TagList* creation) {
    Dialog::Setup(creation);
    const char* message = creation ? creation->GetString(MessageDlgTag::Message, "") : "";
    ReadButtons(creation, MessageDlgTag::Button);
    SetContent(NewLabel(ViewTag::Title, message, LabelTag::MultiLine, 1, LabelTag::WordWrap, 1,
                        ViewTag::Weight, 10.0, 0),
               kMessageDlgWidth, kMessageDlgHeight);
}

void MessageDlg::Report(int32_t number, const char* label) {
    // Set before the hook runs, so the destructor does not report a second time.
    answered = true;
    CallHookTags(this, 0, &resultHook, MessageDlgTag::Button, label, MessageDlgTag::ButtonNumber, number, 0);
}

intptr_t MessageDlgSignalHook(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    auto* wait = static_cast<MessageDlgWait*>(target);
    if (!wait) return 0;
    // The result is stored before the event is set, so a woken caller finds it there.
    wait->result = tags ? tags->GetInt(MessageDlgTag::ButtonNumber, 0) : 0;
    if (wait->event) wait->event->Set();
    return 0;
}

bool DialogServices::OpenMessageDlg(const char* title, const char* message,
                                    const std::vector<std::string>& buttons, const Hook& resultHook) {
    orvel_Tool* tool = MainToolWindow;
    if (!tool) return false;
    TagList list;
    list.Append(MessageDlgTag::Title, title ? title : "");
    list.Append(MessageDlgTag::Message, message ? message : "");
    for (const std::string& button : buttons)
        list.Append(MessageDlgTag::Button, button.c_str());
    MessageDlg* dialog = CreateFromList<MessageDlg>(&list);
    dialog->resultHook = resultHook;
    tool->AddView(dialog, true, -1, -1, -1, -1);
    return true;
}

DialogServices& Dialogs() {
    return *s_Current;
}

void SetDialogServices(DialogServices* services) {
    s_Current = services ? services : &s_Default;
}

} // namespace orvel
