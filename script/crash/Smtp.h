#pragma once
// SMTP delivery of a MailMessage (Mail.h) over libcurl: one transfer per mail server, STARTTLS
// whenever the server offers it, and a readable error log drawn from the dialogue. Everything
// runs on the calling thread and blocks it.
#include "script/ScriptApi.h"
#include "script/core/KsID.h"
#include "script/crash/Mail.h"

#include <cstdint>
#include <string>
#include <vector>

namespace KsExceptionHandler {

// Finds the mail exchanger of a domain: its host name, or empty when there is none.
class ORVEL_API MxResolver {
public:
    virtual ~MxResolver() = default;
    virtual std::string LookUp(const std::string& domain) = 0;
};

// The system's resolver (res_nquery, class IN, type MX).
class ORVEL_API SystemMxResolver : public MxResolver {
public:
    std::string LookUp(const std::string& domain) override;
};

// The exchanger of lowest preference (the first among equals) in a DNS answer; empty when the
// answer is damaged or holds no MX record.
ORVEL_API std::string ParseMxAnswer(const unsigned char* answer, int length);

// True for a host name or dotted IPv4 address that cannot change a URL or an SMTP command.
ORVEL_API bool IsUsableMailHost(const std::string& host);

struct MailServerGroup {
    std::string host;
    int port = 25;
    std::vector<MailAddress*> recipients; // one reference each
};

// Splits "host:port" (a port above 0 after the last colon) into a group's host and port.
ORVEL_API void SplitMailServer(const std::string& text, std::string* host, int* port);

// Groups recipients by mail server, ordered by host name (ASCII case folded): all under server
// when it is not empty, else each under its domain's exchanger, or "mail." + domain when there is
// none. A recipient without a domain is skipped with "Could not find mail server for ..." in
// errorText. Each group holds a reference to its recipients; ReleaseMailServerGroups drops them.
ORVEL_API std::vector<MailServerGroup> BuildMailServerGroups(const std::vector<MailAddress*>& recipients,
                                                             const char* server, MxResolver& resolver,
                                                             std::string* errorText);
ORVEL_API void ReleaseMailServerGroups(std::vector<MailServerGroup>& groups);

class ORVEL_API SmtpConnection {
public:
    explicit SmtpConnection(uint32_t replyTimeoutMs) : m_ReplyTimeoutMs(replyTimeoutMs) {}

    // Delivers message to recipients through host:port in one connection: greeting, EHLO (HELO
    // when refused), STARTTLS when offered, MAIL, RCPT, DATA, the text, QUIT. True when the
    // message was taken and every recipient accepted. The log starts empty on each call.
    bool Deliver(MailMessage& message, const std::vector<MailAddress*>& recipients, const std::string& host,
                 int port);
    // False when the server could not be reached at all.
    bool Connected() const { return m_Connected; }

    int LastReplyCode() const { return m_LastReplyCode; }
    const std::string& LastReplyText() const { return m_LastReplyText; }
    const std::string& ErrorLog() const { return m_ErrorLog; }

    // Keeps a failed reply's code and text (at most 1000 bytes).
    void SetReply(int code, const std::string& text);
    void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void LogErrorWithReply(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    uint32_t m_ReplyTimeoutMs;
    bool m_Connected = false;
    int m_LastReplyCode = 0;
    std::string m_LastReplyText;
    std::string m_ErrorLog;
};

} // namespace KsExceptionHandler
