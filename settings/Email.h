#pragma once
// E-mail notifications: an orvel::Email is queued with Email::Send and sent by the mail thread,
// which reads the "Email." preferences for every message and sends it over SMTP; its completion
// callback then runs on the main thread with the result (0 sent, else libcurl's error code).
//
// Ownership: an Email is reference counted; the creator takes the first reference and may drop
// it right after Send. The queue, the mail thread and the posted completion each hold their own.
//
// Threads: Send on any thread; StartMailSender and StopMailSender on the main thread; the mail
// thread touches only the queue (under MailLock), its own send list and the preference store.
#include "orvel/base/Object.h"
#include "platform/StrBuf.h"
#include "script/core/Lock.h"

#include <cstdint>
#include <vector>

class PrefsStore;
class Thread;

namespace orvel {

class Email;
// Called on the main thread once the e-mail was tried; it reads result and owner.
using EmailCallback = void (*)(Email* email);

class Email : public Object {
public:
    Email() = default;
    ~Email() override; // releases the owner

    // Queues a reference and wakes the mail thread. Without a mail thread the e-mail stays queued.
    static void Send(Email* email);

    // Keeps one counted reference to owner (null: none), released with the e-mail.
    void SetOwner(Object* newOwner);
    Object* Owner() const { return owner; }

    StrBuf recipient; // the "To" text, e.g. "Name <address>"
    StrBuf subject;
    StrBuf body; // plain text
    EmailCallback callback = nullptr;
    int32_t result = 0; // 0 until tried; then the send's result (0 sent)

private:
    Object* owner = nullptr;
};

} // namespace orvel

// The e-mails waiting for the mail thread, oldest first, each holding a reference of the queue's
// own (released at process exit for those never sent). Guarded by MailLock, which is held only to
// append and to take the whole queue, never while sending.
struct MailQueueList {
    std::vector<orvel::Email*> emails;
    ~MailQueueList();
};
extern Lock MailLock;
extern MailQueueList MailQueue;

// What the mail thread needs of the application: the preference store it reads for every e-mail
// and the main window's callback runner (App_Plx::PostToMainWindow's form: callback, data,
// wait; non-zero when posted).
struct MailServices {
    PrefsStore* prefs = nullptr;
    intptr_t (*postToMainThread)(void (*callback)(void*), void* data, bool wait) = nullptr;
};

// Starts the mail thread (nothing when it runs already).
void StartMailSender(const MailServices& services);
// Asks the mail thread to stop, ending a send in progress, and waits up to 10 s. Once it
// returns, no completion of the mail thread is posted any more; e-mails still queued stay queued.
void StopMailSender();

// The mail thread's procedure: moves the queue to its send list, sends each e-mail in order and
// waits up to a second for a wake-up, until asked to stop. Returns 0.
uint32_t MailThreadProc(Thread* self, void* data);

// On the main thread: runs the e-mail's callback, then releases the reference posted with it.
void RunEmailCallback(void* email);
