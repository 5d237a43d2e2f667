// SMTP delivery against fake mail servers of the test: real sockets on the loopback, scripted
// replies, and a record of every command and of the bytes after DATA.
#include "script/crash/Smtp.h"
#include "script/crash/tests/FakeSmtpServer.h"
#include "script/testing/MutationLoop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace KsExceptionHandler;

namespace {

// Answers lookups from a table that the test fills, so no query leaves the process. A domain
// missing from the table yields an empty string, which the grouping test expects to end in the
// host "mail." plus the domain.
class SmtpTestResolver : public MxResolver {
public:
    std::map<std::string, std::string> table;
    std::string LookUp(const std::string& domain) override {
        auto found = table.find(domain);
        return found == table.end() ? std::string() : found->second;
    }
};

// A message owned by the test, with recipients added by address.
struct SmtpTestMessage {
    // Held by reference count: the destructor gives the reference back with Release() and never
    // deletes the message.
    MailMessage* message = new MailMessage;
    SmtpTestMessage() {
        // Several tests compose the text again after the delivery and compare it with the bytes
        // received; a date that moved on in between would make the two differ.
        message->m_WriteDate = false;
        message->SetFrom("Crash Reporter <crash@pallex.test>");
        message->SetSubject("Pallex crashed");
        message->SetBody("It crashed.\nTwice.");
    }
    ~SmtpTestMessage() { message->Release(); }
    void Add(const char* address) {
        auto* recipient = new MailAddress(nullptr, address);
        message->AddRecipient(recipient);
        // Gives up the reference from new, so from here on only the message keeps the recipient
        // alive.
        recipient->Release();
    }
};

// rfind with start position 0 can match only at the beginning of a command, so a prefix that
// appears further inside one does not count.
bool SmtpTestHas(const std::vector<std::string>& commands, const std::string& prefix) {
    for (const std::string& c : commands)
        if (c.rfind(prefix, 0) == 0) return true;
    return false;
}

} // namespace

// Sends one message with two recipients and a binary attachment, then checks both the order of the
// commands and the exact bytes that followed DATA.
TEST(MailSend, DataBytesEqualTheMessageText) {
    FakeSmtpServer server;
    server.Start();
    SmtpTestMessage m;
    m.Add("one@a.test");
    m.Add("two@a.test");
    std::string path = ::testing::TempDir() + "/smtp-attachment.bin";
    FILE* file = fopen(path.c_str(), "wb");
    // Since 7 and 256 share no factor, the sequence 0, 7, 14 ... 252, 3 ... meets all 256 byte
    // values before it repeats. The 5000 bytes therefore hold zeros, carriage returns and line
    // feeds many times over.
    for (int i = 0; i < 5000; ++i)
        fputc(i * 7 & 255, file);
    fclose(file);
    auto* attachment = new MailAttachment;
    ASSERT_TRUE(attachment->LoadFile(path.c_str()));
    m.message->AddAttachment(attachment);
    attachment->Release();
    m.message->SetServer(server.Server().c_str());

    KsID error;
    EXPECT_TRUE(m.message->Send(error, 10000));
    EXPECT_TRUE(error.IsEmpty()) << error;
    server.Stop();
    auto sessions = server.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // ComposeText() runs anew here, so composing has to be repeatable: anything in the text that
    // changed from call to call would fail this line.
    EXPECT_EQ(sessions[0].data, m.message->ComposeText());
    const auto& commands = sessions[0].commands;
    // Guards the fixed indexes below. Six is the least this exchange can have: EHLO, MAIL, two
    // RCPT, DATA and QUIT.
    ASSERT_GE(commands.size(), 6u);
    EXPECT_EQ(commands[0].rfind("EHLO ", 0), 0u);
    EXPECT_EQ(commands[1], "MAIL FROM:<crash@pallex.test>");
    EXPECT_EQ(commands[2], "RCPT TO:<one@a.test>");
    EXPECT_EQ(commands[3], "RCPT TO:<two@a.test>");
    EXPECT_EQ(commands[4], "DATA");
    EXPECT_EQ(commands.back(), "QUIT");
    EXPECT_FALSE(SmtpTestHas(commands, "STARTTLS")) << "not offered, never asked";
}

TEST(MailSend, NoRecipients) {
    SmtpTestMessage m;
    // Starts with text in place to show that Send replaces the caller's error and does not append
    // to it.
    KsID error("earlier text\n", true);
    EXPECT_FALSE(m.message->Send(error, 1000));
    EXPECT_STREQ(error, "No recipients specified\n");
}

// A port counts only if the text after the last colon is a usable number, which is why "a:b:2525"
// gives host "a:b". With 0, letters, 99999 or nothing after the colon, the whole text stays the
// host and the port is 25.
TEST(MailSend, ServerTextAndPort) {
    struct {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"host", "host", 25},         {"host:587", "host", 587}, {"host:0", "host:0", 25},
        {"host:abc", "host:abc", 25}, {"a:b:2525", "a:b", 2525}, {"host:99999", "host:99999", 25},
        {"host:", "host:", 25},
    };
    for (const auto& c : cases) {
        std::string host;
        // No row expects 0, so a call that left the port unset would be noticed.
        int port = 0;
        SplitMailServer(c.text, &host, &port);
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

// Checks how recipients are gathered into one group per server, in which order the groups come,
// and that the groups give back the references they hold.
TEST(MailSend, GroupsByServerInHostOrder) {
    auto recipient = [](const char* address) { return new MailAddress(nullptr, address); };
    std::vector<MailAddress*> recipients = {recipient("a@zeta.test"), recipient("b@alpha.test"),
                                            recipient("c@zeta.test"), recipient("d@nomx.test"),
                                            recipient("nodomain"),    recipient("e@beta.test")};
    SmtpTestResolver resolver;
    // Two domains lead to hosts that differ only in case. The domain nomx.test is left out on
    // purpose, to reach the fallback name.
    resolver.table = {
        {"zeta.test", "mx.zeta.test"}, {"alpha.test", "MX.Alpha.test"}, {"beta.test", "mx.alpha.test"}};
    std::string errorText;
    auto groups = BuildMailServerGroups(recipients, nullptr, resolver, &errorText);
    // An address without a domain costs only itself: it adds a line to the error text, and the
    // other five are still grouped.
    EXPECT_EQ(errorText, "Could not find mail server for nodomain\n");
    ASSERT_EQ(groups.size(), 3u);
    // The order ignores case. By plain byte values "MX.Alpha.test" would come before
    // "mail.nomx.test", because capitals sort below small letters.
    EXPECT_EQ(groups[0].host, "mail.nomx.test");
    EXPECT_EQ(groups[1].host, "MX.Alpha.test");
    ASSERT_EQ(groups[1].recipients.size(), 2u) << "host names meet without regard to case";
    EXPECT_STREQ(groups[1].recipients[1]->m_Address, "e@beta.test");
    EXPECT_EQ(groups[2].host, "mx.zeta.test");
    ASSERT_EQ(groups[2].recipients.size(), 2u);
    EXPECT_STREQ(groups[2].recipients[0]->m_Address, "a@zeta.test");
    EXPECT_STREQ(groups[2].recipients[1]->m_Address, "c@zeta.test");
    for (const auto& g : groups)
        EXPECT_EQ(g.port, 25);
    ReleaseMailServerGroups(groups);

    // The named server takes every recipient in list order.
    groups = BuildMailServerGroups(recipients, "relay.test:2525", resolver, &errorText);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].host, "relay.test");
    EXPECT_EQ(groups[0].port, 2525);
    // With a named server no domain is needed, so even "nodomain" is among the six.
    EXPECT_EQ(groups[0].recipients.size(), recipients.size());
    ReleaseMailServerGroups(groups);
    // Release() returns the count that remains. Zero shows that both rounds of grouping returned
    // every reference they took.
    for (MailAddress* r : recipients)
        EXPECT_EQ(r->Release(), 0);
}

// Two domains on two servers: one connection each, the lower host name first.
TEST(MailSend, TwoDomainsInAscendingHostOrder) {
    // Two loopback addresses give two different host names, and so two groups, on one machine.
    FakeSmtpServer low("127.0.0.1"), high("127.0.0.2");
    low.Start();
    high.Start();
    SmtpTestResolver resolver;
    // The looked-up text may carry a port, as a server name set by hand may. The first recipient's
    // domain leads to the higher host, so plain list order would contact the servers the wrong way
    // round and fail the order check.
    resolver.table = {{"first.test", "127.0.0.2:" + std::to_string(high.Port())},
                      {"second.test", "127.0.0.1:" + std::to_string(low.Port())}};
    SmtpTestMessage m;
    m.Add("x@first.test");
    m.Add("y@second.test");
    m.Add("z@first.test");
    KsID error;
    EXPECT_TRUE(m.message->Send(error, 10000, &resolver)) << error;
    low.Stop();
    high.Stop();
    auto lowSessions = low.Sessions(), highSessions = high.Sessions();
    ASSERT_EQ(lowSessions.size(), 1u);
    ASSERT_EQ(highSessions.size(), 1u);
    // The numbers come from two server objects, so they are comparable only if both draw on one
    // common sequence.
    EXPECT_LT(lowSessions[0].order, highSessions[0].order);
    EXPECT_TRUE(SmtpTestHas(highSessions[0].commands, "RCPT TO:<x@first.test>"));
    // x and z share a connection although y stands between them in the list.
    EXPECT_TRUE(SmtpTestHas(highSessions[0].commands, "RCPT TO:<z@first.test>"));
    EXPECT_FALSE(SmtpTestHas(highSessions[0].commands, "RCPT TO:<y@second.test>"));
    EXPECT_TRUE(SmtpTestHas(lowSessions[0].commands, "RCPT TO:<y@second.test>"));
}

TEST(MailSend, RefusedGreeting) {
    FakeSmtpServer server;
    server.greeting = "554 no mail here\r\n";
    server.Start();
    SmtpTestMessage m;
    m.Add("one@a.test");
    m.message->SetServer(server.Server().c_str());
    KsID error;
    EXPECT_FALSE(m.message->Send(error, 10000));
    server.Stop();
    // The port is still asked for after Stop(), so the fake server must keep it. The reply's line
    // end arrives in the error text as a bare line feed.
    std::string expected = "No SMTP server found at 127.0.0.1, port " + std::to_string(server.Port()) +
                           " (554)\n554 no mail here\n";
    EXPECT_EQ(std::string(error), expected);
    auto sessions = server.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    // A refused greeting ends the exchange before any envelope command, yet the client still takes
    // its leave with QUIT.
    EXPECT_FALSE(SmtpTestHas(sessions[0].commands, "MAIL"));
    EXPECT_TRUE(SmtpTestHas(sessions[0].commands, "QUIT"));
}

TEST(MailSend, OneOfTwoRecipientsRejected) {
    FakeSmtpServer server;
    server.rcptReply = [](const std::string& address) {
        return address == "bad@a.test" ? std::string("550 no such user\r\n") : std::string("250 ok\r\n");
    };
    server.Start();
    SmtpTestMessage m;
    m.Add("bad@a.test");
    m.Add("good@a.test");
    m.message->SetServer(server.Server().c_str());
    KsID error;
    // False does not mean that nothing was delivered: one refused address is enough for it, while
    // the accepted one is served.
    EXPECT_FALSE(m.message->Send(error, 10000));
    server.Stop();
    EXPECT_EQ(std::string(error), "Address bad@a.test not recognised (550)\n550 no such user\n");
    auto sessions = server.Sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].data, m.message->ComposeText()) << "the other recipient still gets the mail";

    // Every recipient refused: nothing is sent.
    FakeSmtpServer none;
    none.rcptReply = [](const std::string&) { return std::string("550 no\r\n"); };
    none.Start();
    m.message->SetServer(none.Server().c_str());
    error = NOID;
    EXPECT_FALSE(m.message->Send(error, 10000));
    none.Stop();
    // Only this line is searched for; the text around it, such as a refusal for the single
    // address, is left open.
    EXPECT_NE(std::string(error).find("Mail server rejected all recipients\n"), std::string::npos) << error;
    ASSERT_EQ(none.Sessions().size(), 1u);
    EXPECT_TRUE(none.Sessions()[0].data.empty());
}

TEST(MailSend, SilentServerTimesOut) {
    FakeSmtpServer server;
    server.silent = true;
    server.Start();
    SmtpTestMessage m;
    m.Add("one@a.test");
    m.message->SetServer(server.Server().c_str());
    KsID error;
    auto start = std::chrono::steady_clock::now();
    // The time limit is in milliseconds, as the bounds on the elapsed time below show.
    EXPECT_FALSE(m.message->Send(error, 1000));
    // Taken before Stop(), so that shutting down the fake server does not count as waiting.
    auto elapsed = std::chrono::steady_clock::now() - start;
    server.Stop();
    // With no reply at all the code is reported as -1 and the reply text is empty, which leaves a
    // second line feed alone at the end.
    EXPECT_EQ(std::string(error),
              "No SMTP server found at 127.0.0.1, port " + std::to_string(server.Port()) + " (-1)\n\n");
    // The lower bound sits a little under the limit of 1000 to allow for timer rounding; the upper
    // one leaves room for a slow machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
}

// A refused EHLO falls back to HELO, and a refused STARTTLS does not stop the delivery. When both
// greetings fail, the error quotes the reply to HELO (501), not the one to EHLO (502).
TEST(MailSend, ServerDialects) {
    struct {
        const char* name;
        std::string ehloReply;
        std::string heloReply;
        bool delivered;
        bool startTlsAsked;
        const char* error;
    } cases[] = {
        {"HELO only", "502 not implemented\r\n", "250 fake\r\n", true, false, ""},
        {"STARTTLS offered and refused", "250-fake\r\n250-STARTTLS\r\n250 8BITMIME\r\n", "", true, true, ""},
        {"EHLO and HELO refused", "502 no\r\n", "501 go away\r\n", false, false,
         "Bad response to HELO (501)\n501 go away\n"},
    };
    for (const auto& c : cases) {
        FakeSmtpServer server;
        server.ehloReply = c.ehloReply;
        server.heloReply = c.heloReply;
        server.Start();
        SmtpTestMessage m;
        m.Add("one@a.test");
        m.message->SetServer(server.Server().c_str());
        KsID error;
        EXPECT_EQ(m.message->Send(error, 10000), c.delivered) << c.name << ": " << error;
        server.Stop();
        // An empty error can convert to a null pointer, from which a std::string must not be
        // built.
        EXPECT_EQ(std::string(error ? error : ""), c.error) << c.name;
        auto sessions = server.Sessions();
        ASSERT_EQ(sessions.size(), 1u) << c.name;
        EXPECT_EQ(SmtpTestHas(sessions[0].commands, "STARTTLS"), c.startTlsAsked) << c.name;
        EXPECT_EQ(sessions[0].commands.back(), "QUIT") << c.name;
        if (c.delivered) {
            EXPECT_EQ(sessions[0].data, m.message->ComposeText()) << c.name;
        }
    }
}

TEST(MailSend, RefusedServerNamesAndAddresses) {
    FakeSmtpServer server;
    server.Start();
    std::string port = std::to_string(server.Port());
    // Each name ends in the port of a server that really listens, so a name that was trimmed or
    // cut instead of refused could connect and leave a session behind.
    for (std::string name : {"127.0.0.1/x:" + port, "127.0.0.1\r\nRCPT TO:<x@y>:" + port,
                             "a@127.0.0.1:" + port, "127.0.0.1 :" + port}) {
        SmtpTestMessage m;
        m.Add("one@a.test");
        m.message->SetServer(name.c_str());
        KsID error;
        EXPECT_FALSE(m.message->Send(error, 2000)) << name;
        EXPECT_EQ(std::string(error).rfind("Could not connect to ", 0), 0u) << error;
    }
    // An envelope address with a line end never reaches the server.
    SmtpTestMessage m;
    // Written as it stands between "RCPT TO:<" and ">", this address would become two commands,
    // the second naming another recipient.
    m.Add("one@a.test>\r\nRCPT TO:<evil@x.test");
    m.message->SetServer(server.Server().c_str());
    KsID error;
    EXPECT_FALSE(m.message->Send(error, 2000));
    server.Stop();
    // Covers the four server names above as well: none of the five attempts may have opened a
    // session.
    EXPECT_TRUE(server.Sessions().empty());
}

TEST(MailSend, UnreachableServer) {
    // A port that was just free: nothing listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port asks the system to choose a free one, and getsockname reads back which it
    // was. The socket is never put into listening, and it is closed before the attempt.
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
    socklen_t length = sizeof where;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
    int port = ntohs(where.sin_port);
    ::close(fd);
    SmtpTestMessage m;
    m.Add("one@a.test");
    m.message->SetServer(("127.0.0.1:" + std::to_string(port)).c_str());
    KsID error;
    EXPECT_FALSE(m.message->Send(error, 2000));
    EXPECT_EQ(std::string(error), "Could not connect to 127.0.0.1\nCould not connect to 127.0.0.1 on port " +
                                      std::to_string(port) + "\n");
}

namespace {

// example.test MX: 20 mx2.example.test, 10 mx1.example.test (names compressed against the question).
const MutationBytes kSmtpTestMxAnswer = {
    0x12, 0x34, 0x81, 0x80, 0,    1,    0,   2,  0, 0,   0,   0,   7,    'e', 'x',  'a', 'm', 'p',
    'l',  'e',  4,    't',  'e',  's',  't', 0,  0, 15,  0,   1,   0xC0, 12,  0,    15,  0,   1,
    0,    0,    0x0E, 0x10, 0,    8,    0,   20, 3, 'm', 'x', '2', 0xC0, 12,  0xC0, 12,  0,   15,
    0,    1,    0,    0,    0x0E, 0x10, 0,   8,  0, 10,  3,   'm', 'x',  '1', 0xC0, 12,
};

} // namespace

// The lowest preference belongs to the second record, so simply taking the first answer would
// fail. Twelve bytes are the DNS header alone, which names no host.
TEST(MxAnswer, LowestPreferenceWins) {
    EXPECT_EQ(ParseMxAnswer(kSmtpTestMxAnswer.data(), int(kSmtpTestMxAnswer.size())), "mx1.example.test");
    EXPECT_EQ(ParseMxAnswer(kSmtpTestMxAnswer.data(), 12), "");
    EXPECT_EQ(ParseMxAnswer(nullptr, 0), "");
}

// A mutant may still be a valid answer, so no particular host is expected, only a bounded length.
// The bound matters because compression pointers that lead back to each other could otherwise
// lengthen a name without end.
TEST(MxAnswer, MutatedAnswers) {
    RunMutationLoop({"MX answers"}, {kSmtpTestMxAnswer}, [](const MutationBytes& mutant) {
        // A copy of exactly the mutant's length, so that any read past it is caught.
        std::vector<unsigned char> copy(mutant.begin(), mutant.end());
        std::string host = ParseMxAnswer(copy.empty() ? nullptr : copy.data(), int(copy.size()));
        EXPECT_LT(host.size(), size_t(1025));
    });
}

// A name with its port still attached is refused, so SplitMailServer has to take the port off
// first. Bracketed IPv6 literals and a leading hyphen are refused too.
TEST(MailHost, UsableNames) {
    struct {
        const char* host;
        bool usable;
    } cases[] = {
        {"mail.example.test", true},
        {"192.0.2.1", true},
        {"mx-1.example.test", true},
        {"", false},
        {"a/b", false},
        {"a@b", false},
        {"a b", false},
        {"a\r\nb", false},
        {"-x", false},
        {"[::1]", false},
        {"a:25", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsUsableMailHost(c.host), c.usable) << c.host;
}
