#include "settings/Email.h"

#include "platform/Thread.h"
#include "settings/MailText.h"
#include "settings/SmtpSend.h"

#include <ctime>
#include <memory>
#include <mutex>

Lock MailLock;
MailQueueList MailQueue;

MailQueueList::~MailQueueList() {
    for (orvel::Email* email : emails)
        email->DecRef();
}

namespace {

// The running mail thread; guarded by MailLock, since Send wakes it from any thread.
Thread* MailThread = nullptr;

// Taken around each completion post and around the stop request, so that no completion is posted
// once StopMailSender has asked the thread to end.
std::mutex PostLock;

bool StopAsked(void* self) {
    return static_cast<Thread*>(self)->ShouldQuit();
}

// Sends one e-mail and hands the reference it came with to the completion (or drops it).
void SendOne(Thread* self, const MailServices& services, orvel::Email* email) {
    MailAccount account;
    if (services.prefs) account = ReadMailAccount(*services.prefs);
    const std::string message = BuildMailMessage(account, email->recipient.Text(), email->subject.Text(),
                                                 email->body.Text(), time(nullptr));
    email->result = SendSmtpMessage(account, email->recipient.Text(), message, &StopAsked, self);
    {
        std::scoped_lock lock(PostLock);
        if (!self->ShouldQuit() && services.postToMainThread &&
            services.postToMainThread(&RunEmailCallback, email, false))
            return;
    }
    email->DecRef();
}

} // namespace

namespace orvel {

Email::~Email() {
    if (owner) owner->DecRef();
}

void Email::SetOwner(Object* newOwner) {
    if (newOwner) newOwner->IncRef();
    if (owner) owner->DecRef();
    owner = newOwner;
}

void Email::Send(Email* email) {
    if (!email) return;
    email->IncRef(); // the creator may drop its own reference meanwhile
    {
        std::scoped_lock lock(MailLock);
        email->IncRef();
        MailQueue.emails.push_back(email);
        if (MailThread) MailThread->Wake();
    }
    email->DecRef();
}

} // namespace orvel

uint32_t MailThreadProc(Thread* self, void* data) {
    const std::unique_ptr<MailServices> services(static_cast<MailServices*>(data));
    std::vector<orvel::Email*> sendList;
    while (!self->ShouldQuit()) {
        {
            std::scoped_lock lock(MailLock);
            sendList.insert(sendList.end(), MailQueue.emails.begin(), MailQueue.emails.end());
            MailQueue.emails.clear();
        }
        // Oldest first. Once a stop is asked the exchange in progress ends and the rest of the
        // list is dropped unsent.
        for (orvel::Email* email : sendList) {
            if (self->ShouldQuit())
                email->DecRef();
            else
                SendOne(self, *services, email);
        }
        sendList.clear();
        self->WaitWake(1000);
    }
    return 0;
}

void StartMailSender(const MailServices& services) {
    CurlInitOnce();
    std::scoped_lock lock(MailLock);
    if (MailThread) return;
    MailThread = new Thread(&MailThreadProc, new MailServices(services), false, "mail");
}

void StopMailSender() {
    Thread* thread = nullptr;
    {
        std::scoped_lock lock(MailLock);
        thread = MailThread;
        MailThread = nullptr;
    }
    if (!thread) return;
    {
        std::scoped_lock lock(PostLock);
        thread->RequestStop();
    }
    thread->Stop();
    delete thread;
}

void RunEmailCallback(void* data) {
    orvel::Email* email = static_cast<orvel::Email*>(data);
    if (!email) return;
    if (email->callback) email->callback(email);
    email->DecRef();
}
