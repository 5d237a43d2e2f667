#include "orvel/MessageDlg.h"

#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/ToolMain.h"
#include "orvel/base/ClassDef.h"
#include "platform/SyncEvent.h"

namespace orvel {

namespace {
constexpr int32_t kWidth = 640, kHeight = 200;
DialogServices s_Default;
DialogServices* s_Current = &s_Default;
} // namespace

MessageDlg::MessageDlg(TagList* creation) : AnswerDialog(creation) {}

MessageDlg::~MessageDlg() {
    if (!answered) Report(0);
}

void MessageDlg::Setup(TagList* creation) {
    Dialog::Setup(creation);
    const char* message = creation ? creation->GetString(MessageDlgTag::Message, "") : "";
    ReadButtons(creation, MessageDlgTag::Button);
    View* column = NewVGroup(ViewTag::Margins, 8, 0);
    column->AddChild(NewLabel(ViewTag::Title, message, LabelTag::MultiLine, 1, LabelTag::WordWrap, 1,
                              ViewTag::Weight, 1.0, 0));
    SetContent(column, kWidth, kHeight);
}

void MessageDlg::Report(int32_t number) {
    answered = true;
    const char* text = number >= 1 && size_t(number) <= buttons.size() ? buttons[number - 1].c_str() : "";
    CallHookTags(this, 0, &resultHook, MessageDlgTag::Button, text, MessageDlgTag::ButtonNumber, number, 0);
}

intptr_t MessageDlgSignalHook(void* target, Object*, uint32_t, int32_t, void*, TagList* tags) {
    auto* wait = static_cast<MessageDlgWait*>(target);
    if (!wait) return 0;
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
    const int32_t x = tool->clientX + (tool->clientWidth - kWidth) / 2;
    const int32_t y = tool->clientY + (tool->clientHeight - kHeight) / 2;
    tool->AddView(dialog, true, x, y, kWidth, kHeight);
    return true;
}

DialogServices& Dialogs() {
    return *s_Current;
}

void SetDialogServices(DialogServices* services) {
    s_Current = services ? services : &s_Default;
}

} // namespace orvel
