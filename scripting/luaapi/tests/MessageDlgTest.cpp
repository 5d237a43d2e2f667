// The least message dialog: its buttons report their numbers once, and a dialog that goes without
// a button reports 0, so that a caller waiting on MessageDlgSignalHook always gets its answer.
#include "orvel/MessageDlg.h"
#include "orvel/base/ClassDef.h"
#include "platform/SyncEvent.h"

#include <gtest/gtest.h>

namespace {

using orvel::MessageDlg;

// The hook points at record and record at event, so a copy would still point into the original,
// and the object must outlive the dialog that holds its hook. The starting result -1 matches no
// expected answer, so one never written shows up.
struct Waiting {
    SyncEvent event;
    orvel::MessageDlgWait record{&event, -1};
    orvel::Hook hook{&record, &orvel::MessageDlgSignalHook, 0, nullptr};
};

MessageDlg* MakeDialog(const orvel::Hook& hook) {
    orvel::TagList list;
    list.Append(orvel::MessageDlgTag::Title, "Title");
    list.Append(orvel::MessageDlgTag::Message, "Message");
    list.Append(orvel::MessageDlgTag::Button, "Yes");
    list.Append(orvel::MessageDlgTag::Button, "No");
    MessageDlg* dialog = orvel::CreateFromList<MessageDlg>(&list);
    dialog->resultHook = hook;
    // The caller owns this reference and must release it with DecRef.
    dialog->IncRef();
    return dialog;
}

TEST(MessageDlg, EachWayOutAnswersOnce) {
    const struct Case {
        const char* name;
        void (*act)(MessageDlg*);
        int32_t answer;
    } cases[] = {
        {"second button", [](MessageDlg* d) { d->Press(2); }, 2},
        {"button, then closed again",
         [](MessageDlg* d) {
             // Answers 1; the Close that follows must not replace it with 0.
             d->Press(1);
             d->Close();
         },
         1},
        {"closed", [](MessageDlg* d) { d->Close(); }, 0},
        {"destroyed", [](MessageDlg*) {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Waiting waiting;
        MessageDlg* dialog = MakeDialog(waiting.hook);
        EXPECT_EQ(dialog->buttons, (std::vector<std::string>{"Yes", "No"}));
        c.act(dialog);
        // In the "destroyed" case this release is what brings the answer 0, so the checks come
        // after it.
        dialog->DecRef();
        // A zero timeout polls, so a missing answer fails here instead of hanging the test.
        EXPECT_TRUE(waiting.event.Wait(0));
        EXPECT_FALSE(waiting.event.Wait(0)); // set once
        EXPECT_EQ(waiting.record.result, c.answer);
    }
}

TEST(MessageDlg, WithoutAMainToolWindowNothingOpens) {
    Waiting waiting;
    // A refused open leaves the hook uncalled, so a caller must check the result before waiting.
    EXPECT_FALSE(orvel::Dialogs().OpenMessageDlg("Title", "Message", {"Ok"}, waiting.hook));
    EXPECT_FALSE(waiting.event.Wait(0));
}

} // namespace
