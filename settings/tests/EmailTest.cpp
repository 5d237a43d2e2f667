#include "settings/Email.h"

#include "platform/Thread.h"
#include "script/core/MessageLayer.h"
#include "script/core/RemoteLogin.h"
#include "script/testing/ScopedEnv.h"
#include "script/testing/WaitPumping.h"
#include "settings/Base64.h"
#include "settings/MailText.h"
#include "settings/PasswordScramble.h"
#include "settings/PrefDefaults.h"
#include "settings/PrefsStore.h"
#include "settings/tests/SmtpTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Server = SmtpTestServer;

// The header lines of a received message (up to the blank line).
std::vector<std::string> HeaderLines(const std::string& data) {
    std::vector<std::string> lines;
    size_t at = 0;
    for (;;) {
        const size_t end = data.find("\r\n", at);
        // Stops at the blank line, where the next break sits right at the start (end == at), or
        // when no break is left; an unfinished last line is not returned. "A: 1\r\nB: 2\r\n\r\nx"
        // gives ends at 4 and 10, then end and at are both 12 and the loop ends with two lines.
        if (end == std::string::npos || end == at) break;
        lines.push_back(data.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string Header(const std::string& data, const std::string& name) {
    for (const std::string& line : HeaderLines(data))
        if (line.compare(0, name.size() + 2, name + ": ") == 0) return line.substr(name.size() + 2);
    return "<none>";
}

std::string Body(const std::string& data) {
    // The first of the two breaks ends the last header and the second is the blank line, so the
    // body starts 4 bytes on. Without a blank line the body counts as empty.
    const size_t blank = data.find("\r\n\r\n");
    return blank == std::string::npos ? std::string() : data.substr(blank + 4);
}

// A failed ASSERT leaves this helper only; the calling test carries on.
void SetText(PrefsStore& prefs, const char* key, const char* text) {
    ASSERT_TRUE(prefs.Set(key, ScriptVal(text))) << key;
}

// ---- The texts of a message ----

class MailTexts : public testing::Test {
protected:
    MailTexts() { FillPrefDefaults(prefs); }
    PrefsStore prefs;
    ScopedEnv user{"USERNAME", "ann"};
    ScopedEnv computer{"COMPUTERNAME", "localhost"};
};

TEST_F(MailTexts, FromAndReplyToFollowTheSenderSettings) {
    const struct {
        const char* name;
        const char* address;
        const char* replyTo;
        const char* from;
        const char* replyHeader;
    } cases[] = {
        {"Ann Artist", "ann@example.com", "", "Ann Artist <ann@example.com>", ""},
        {"", "ann@example.com", "", "ann@example.com", ""},
        // No sender address: the name as stored, placeholders and all.
        {"[User] desk", "", "", "[User] desk", ""},
        {"[User] on [Computer]", "a@b", "", "ann on localhost <a@b>", ""},
        // Reply-To takes the stored name; an empty name leaves a leading blank.
        {"", "a@b", "r@b", "a@b", " <r@b>"},
        {"[User]", "a@b", "r@b", "ann <a@b>", "[User] <r@b>"},
    };
    for (const auto& c : cases) {
        // The rows share one settings object, so each row writes all three keys, the empty ones
        // included; otherwise a value from the row before would remain.
        SetText(prefs, "Email.Sender.Name", c.name);
        SetText(prefs, "Email.Sender.Address", c.address);
        SetText(prefs, "Email.ReplyTo.Address", c.replyTo);
        const MailAccount account = ReadMailAccount(prefs);
        EXPECT_EQ(account.from, c.from) << c.name;
        EXPECT_EQ(account.replyTo, c.replyHeader) << c.name;
    }
}

TEST_F(MailTexts, PlaceholdersAreReplacedOnceEachAndIgnoreCase) {
    const struct {
        const char* user; // null: unset
        const char* text;
        std::string expected;
    } cases[] = {
        {"ann", "[user]@[COMPUTER] [User]", "ann@localhost ann"},
        {"ann", "[IPAddress]", "127.0.0.1"},
        // Inserted text is not searched again.
        {"[Computer]", "[User]", "[Computer]"},
        {nullptr, "[User]", LocalUserName()},
        {"ann", "no placeholder [", "no placeholder ["},
    };
    for (const auto& c : cases) {
        // Lies over the fixture's USERNAME for one row; a null pointer unsets the variable.
        ScopedEnv name("USERNAME", c.user);
        StrBuf text(c.text);
        ExpandMachinePlaceholders(text);
        EXPECT_EQ(std::string(text.Text()), c.expected) << c.text;
    }
    // Names under ".invalid" are reserved and never resolve, so this takes the failing lookup,
    // which must give the loopback address.
    ScopedEnv unknown("COMPUTERNAME", "no-such-host.invalid");
    StrBuf text("[IPAddress]");
    ExpandMachinePlaceholders(text);
    EXPECT_STREQ(text.Text(), "127.0.0.1");
}

TEST_F(MailTexts, EnvelopeRecipientRefusesBlanksAndControlBytes) {
    // The address column counts for accepted rows alone; what a refusal leaves in the output is
    // not checked.
    const struct {
        const char* to;
        bool accepted;
        const char* address;
    } cases[] = {
        {"Bob <bob@example.com>", true, "bob@example.com"},
        {"bob@example.com", true, "bob@example.com"},
        {"Bob <bob@example.com", false, ""}, // no closing ">": the whole text, which holds a blank
        {"bob@example.com\r\nRCPT TO:<x@y>", false, ""},
        {"Bob <bob@ex ample.com>", false, ""},
        {"Bob <bob@example.com\t>", false, ""},
        {"", false, ""},
        {"Bob <>", false, ""},
    };
    for (const auto& c : cases) {
        std::string address;
        // The result goes into an SMTP command, where a line break would end that command and
        // start another. That is why such a recipient is refused as a whole and not trimmed.
        const bool accepted = EnvelopeRecipient(c.to, address);
        EXPECT_EQ(accepted, c.accepted) << c.to;
        if (c.accepted) {
            EXPECT_EQ(address, c.address);
        }
    }
}

TEST_F(MailTexts, HeadersLoseLineBreaksAndNonAsciiBecomesEncodedWords) {
    MailAccount account;
    // The name ends in a two-byte UTF-8 character, which a plain header line cannot carry.
    account.from = "Zo\xC3\xAB <z@example.com>";
    account.senderAddress = "z@example.com";
    const std::string message = BuildMailMessage(account, "Bob\r\nBcc: evil@example.com <bob@example.com>",
                                                 "Status\r\nBcc: evil@example.com", "line\nnext\r\n.dot", 0);
    const std::vector<std::string> headers = HeaderLines(message);
    // The text after a removed break may remain inside another header, but no line may start with
    // it.
    for (const std::string& line : headers)
        EXPECT_NE(line.rfind("Bcc", 0), 0u) << line;
    // Breaks are removed without a blank in their place, hence "StatusBcc:".
    EXPECT_EQ(Header(message, "Subject"), "StatusBcc: evil@example.com");
    // The display name alone is encoded: its bytes 5A 6F C3 AB give "Wm/Dqw==". The address in
    // angle brackets stays readable.
    EXPECT_EQ(Header(message, "From"), "=?UTF-8?B?Wm/Dqw==?= <z@example.com>");
    EXPECT_EQ(Header(message, "Content-Type"), "text/plain; charset=UTF-8");
    // "\n" and "\r\n" both end up as "\r\n", and the last line gets one too. The leading dot is
    // not doubled at this stage.
    EXPECT_EQ(Body(message), "line\r\nnext\r\n.dot\r\n");
}

// ---- Sending ----

// The test thread stands in for the main thread: a message handle of its own runs the posted
// completions while the test pumps.
MsgHandle MainHandle = 0;
// Does not run the callback but packs function and data into a message for MainHandle, so the call
// happens later, when the test thread pumps. Returns 1 if the message was posted and 0 if not.
intptr_t PostToTestThread(void (*callback)(void*), void* data, bool) {
    return PostMsg(MainHandle, MSG_RUN_CALLBACK, reinterpret_cast<MsgWParam>(callback),
                   reinterpret_cast<MsgLParam>(data))
               ? 1
               : 0;
}

// Holds copies of the subject and the result, so the checks do not need the Email after its
// callback has returned.
struct Completion {
    std::string subject;
    int32_t result;
    bool onTestThread;
};
// Used without a lock, because the callbacks are meant to run on the test thread; the onTestThread
// field lets a test verify that.
std::vector<Completion> Completions;
std::thread::id TestThread;

void RecordCompletion(orvel::Email* email) {
    Completions.push_back({email->subject.Text(), email->result, std::this_thread::get_id() == TestThread});
}

class MailSending : public testing::Test {
protected:
    MailSending() {
        // Created on the test thread and before any sender starts, since completions are posted to
        // it.
        MainHandle = CreateMsgHandle(
            [](MsgHandle, uint32_t message, MsgWParam wParam, MsgLParam lParam, void*) -> MsgResult {
                // Mirrors PostToTestThread: wParam carries the function and lParam its argument.
                // Other messages and a null function are ignored.
                if (message != MSG_RUN_CALLBACK || !wParam) return 0;
                reinterpret_cast<void (*)(void*)>(wParam)(reinterpret_cast<void*>(lParam));
                return 1;
            },
            nullptr);
        Completions.clear();
        TestThread = std::this_thread::get_id();
        FillPrefDefaults(prefs);
        SetText(prefs, "Email.Sender.Name", "Pallex [User]");
        SetText(prefs, "Email.Sender.Address", "review@example.com");
    }
    ~MailSending() override {
        // The order matters. Once the sender has stopped nothing new is posted, pumping then
        // delivers what was already waiting, and only after that may the handle go.
        StopMailSender();
        PumpMsgs();
        DestroyMsgHandle(MainHandle);
        std::scoped_lock lock(MailLock);
        // Emails still queued hold a reference that belongs to the queue; it is given back before
        // the list is cleared.
        for (orvel::Email* email : MailQueue.emails)
            email->DecRef();
        MailQueue.emails.clear();
    }

    // Has to be called again for each new server, because the port comes from that server object.
    void UseServer(const Server& server) {
        SetText(prefs, "Email.SMTP.Server", "127.0.0.1");
        ASSERT_TRUE(prefs.Set("Email.SMTP.Port", ScriptVal(server.Port())));
    }
    // The sender gets a pointer to prefs. The destructor body stops it before the members are
    // destroyed, so the pointer stays valid while the sender runs.
    void Start() { StartMailSender({&prefs, &PostToTestThread}); }
    static void Send(const char* to, const char* subject, const char* body) {
        orvel::Email* email = new orvel::Email;
        // This reference keeps the object alive while it is filled and queued. After the DecRef
        // below, the queue's own reference carries it.
        email->IncRef();
        email->recipient.Set(to);
        email->subject.Set(subject);
        email->body.Set(body);
        email->callback = &RecordCompletion;
        orvel::Email::Send(email);
        email->DecRef();
    }
    bool WaitCompletions(size_t count) {
        // Pumps while waiting, since a completion cannot run otherwise. The test is "at least
        // count", so a caller that needs an exact number checks it separately.
        return WaitPumping([&] { return Completions.size() >= count; }, std::chrono::seconds(30));
    }

    PrefsStore prefs;
    ScopedEnv user{"USERNAME", "ann"};
};

TEST_F(MailSending, MessagesArriveInOrderWithTheirHeadersAndUtf8Body) {
    Server server;
    UseServer(server);
    SetText(prefs, "Email.ReplyTo.Address", "lead@example.com");
    // With an empty name, From is the bare address and Reply-To starts with a blank.
    SetText(prefs, "Email.Sender.Name", "");
    Start();
    // Queued together: the thread takes both in one pass.
    Send("Bob <bob@example.com>", "First", "caf\xC3\xA9 and caf\xE9\n.\n..two dots");
    Send("carol@example.com", "Second", "second");
    ASSERT_TRUE(WaitCompletions(2));

    const std::vector<Server::Message> messages = server.Messages();
    ASSERT_EQ(messages.size(), 2u);
    // The envelope carries bare addresses in angle brackets, while the To header further down
    // keeps the recipient as written, name included.
    EXPECT_EQ(messages[0].mailFrom, "<review@example.com>");
    EXPECT_EQ(messages[0].recipients, std::vector<std::string>{"<bob@example.com>"});
    EXPECT_EQ(messages[1].recipients, std::vector<std::string>{"<carol@example.com>"});
    EXPECT_EQ(Header(messages[0].data, "From"), "review@example.com");
    EXPECT_EQ(Header(messages[0].data, "Reply-To"), " <lead@example.com>");
    EXPECT_EQ(Header(messages[0].data, "To"), "Bob <bob@example.com>");
    EXPECT_EQ(Header(messages[0].data, "Subject"), "First");
    EXPECT_EQ(Header(messages[1].data, "Subject"), "Second");
    // Both spellings of the character arrive as UTF-8; a lone dot line does not end the data.
    EXPECT_EQ(Body(messages[0].data), "caf\xC3\xA9 and caf\xC3\xA9\r\n.\r\n..two dots\r\n");

    // The wait is content with two or more; this makes sure no email was reported twice.
    ASSERT_EQ(Completions.size(), 2u);
    EXPECT_EQ(Completions[0].subject, "First");
    EXPECT_EQ(Completions[1].subject, "Second");
    for (const Completion& completion : Completions) {
        EXPECT_EQ(completion.result, 0);
        EXPECT_TRUE(completion.onTestThread);
    }
}

TEST_F(MailSending, SenderNameGetsThePlaceholdersAndTheAddress) {
    Server server;
    UseServer(server);
    Start();
    Send("bob@example.com", "Status", "body");
    ASSERT_TRUE(WaitCompletions(1));
    ASSERT_EQ(server.Messages().size(), 1u);
    EXPECT_EQ(Header(server.Messages()[0].data, "From"), "Pallex ann <review@example.com>");
    // The default settings have no reply address, so the header is left out instead of being sent
    // empty.
    EXPECT_EQ(Header(server.Messages()[0].data, "Reply-To"), "<none>");
}

TEST_F(MailSending, FailuresReachTheCallbackWithoutAMessage) {
    const struct {
        const char* what;
        Server::Mode mode;
        bool secure;
        const char* to;
    } cases[] = {
        {"refused recipient", Server::Mode::RefuseRecipients, false, "bob@example.com"},
        {"recipient with a line break", Server::Mode::Accept, false, "bob@example.com\r\nRCPT TO:<eve@x>"},
        {"secure connection without STARTTLS", Server::Mode::Accept, true, "bob@example.com"},
    };
    // Started once for all rows: the sender must pick up the port and the secure setting that each
    // row changes while it runs.
    Start();
    for (const auto& c : cases) {
        Server server(c.mode);
        UseServer(server);
        ASSERT_TRUE(prefs.Set("Email.SMTP.UseSSL", ScriptVal(c.secure)));
        // Drops the result of the row before, which would otherwise satisfy the wait at once.
        Completions.clear();
        Send(c.to, c.what, "body");
        ASSERT_TRUE(WaitCompletions(1)) << c.what;
        EXPECT_NE(Completions[0].result, 0) << c.what;
        EXPECT_TRUE(server.Messages().empty()) << c.what;
        // The server offers no STARTTLS, so the exchange has to end before the MAIL command
        // instead of going on unencrypted.
        if (c.secure) {
            for (const std::string& command : server.Commands())
                EXPECT_NE(command.rfind("MAIL", 0), 0u) << command;
        }
    }
}

TEST_F(MailSending, TheStoredPasswordReachesTheServer) {
    // The three rows cover a stored text that is sent as it is, a scrambled one that is turned
    // back, and a 40-character one that fails its check and is sent as an empty password.
    const std::string scrambled = ScramblePassword("s3cret-scrambled");
    const struct {
        std::string stored;
        std::string sent;
    } cases[] = {
        {"plain-password", "plain-password"},
        {scrambled, "s3cret-scrambled"},
        {std::string(40, 'x'), ""}, // does not check out: an empty password
    };
    Start();
    ASSERT_TRUE(prefs.Set("Email.SMTP.Authenticate", ScriptVal(true)));
    SetText(prefs, "Email.SMTP.Username", "ann");
    for (const auto& c : cases) {
        Server server;
        UseServer(server);
        SetText(prefs, "Email.SMTP.Password", c.stored.c_str());
        Completions.clear();
        Send("bob@example.com", "Auth", "body");
        ASSERT_TRUE(WaitCompletions(1));
        // Remains if the client never authenticates, so the comparison fails with a readable text.
        std::string credentials = "<no AUTH>";
        const std::vector<std::string> commands = server.Commands();
        for (size_t i = 0; i < commands.size(); ++i) {
            if (commands[i].rfind("AUTH PLAIN", 0) != 0) continue;
            // AUTH PLAIN may carry its data on the same line or on the next one. "AUTH PLAIN " is
            // 11 characters long, so a longer command has the data from position 11; otherwise the
            // following command is taken.
            const std::string encoded = commands[i].size() > 11
                                            ? commands[i].substr(11)
                                            : (i + 1 < commands.size() ? commands[i + 1] : "");
            credentials = DecodeBase64(encoded.c_str(), 1000);
        }
        // The decoded form is an empty identity, a zero byte, the user, a zero byte and the
        // password. The length 5 is given because the text starts with a zero byte, where a plain
        // string construction would stop.
        EXPECT_EQ(credentials, std::string("\0ann\0", 5) + c.sent) << c.stored;
        // The server accepts even the empty password, so what was sent has to be checked above and
        // not through the result.
        EXPECT_EQ(Completions[0].result, 0);
    }
}

TEST_F(MailSending, StopEndsAStalledExchangeAndNothingRunsAfterIt) {
    Server server(Server::Mode::Stall);
    UseServer(server);
    Start();
    Send("bob@example.com", "Stalled", "body");
    // Waits for the connection, so that the stop hits an exchange in progress and not an idle
    // sender.
    ASSERT_TRUE(WaitFor([&] { return server.Connections() == 1; }));
    const auto started = std::chrono::steady_clock::now();
    StopMailSender();
    // The bound is wide enough for a slow machine, yet fails if the stop waits for the silent
    // server.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // A completion posted in spite of the stop would run here and show up in the list.
    PumpMsgs();
    EXPECT_TRUE(Completions.empty());
    EXPECT_EQ(Thread::LiveStates(), 0);
}

TEST_F(MailSending, EmailsWaitInTheQueueWithoutAThread) {
    Server server;
    UseServer(server);
    Send("bob@example.com", "Waiting", "body");
    {
        // The block releases the lock before Start, so the sender can get at the queue.
        std::scoped_lock lock(MailLock);
        EXPECT_EQ(MailQueue.emails.size(), 1u);
    }
    Start();
    // The email queued before the start is delivered without a second Send.
    ASSERT_TRUE(WaitCompletions(1));
    EXPECT_EQ(Completions[0].result, 0);
}

} // namespace
