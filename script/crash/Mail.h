#pragma once
// The crash report's own small mail client: addresses, attachments and the message, and the exact
// text that goes to the server after DATA (a header, a quoted-printable text part and base64
// attachments). Delivery is in Smtp.h. All objects are reference counted: each starts with one
// reference that belongs to its creator; a list that holds an object holds one reference to it.
// A message is used by one thread at a time; references may be added and released anywhere.
#include "script/ScriptApi.h"
#include "script/core/KsID.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace KsExceptionHandler {

class MxResolver;

class ORVEL_API Object {
public:
    Object() : m_RefCount(1) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;
    // Returns the count before the increment.
    virtual int AddRef() { return m_RefCount.fetch_add(1); }
    // Returns the count after the decrement; the object deletes itself at zero.
    virtual int Release() {
        int count = m_RefCount.fetch_sub(1) - 1;
        if (count == 0) delete this;
        return count;
    }

private:
    std::atomic<int32_t> m_RefCount;
};

class ORVEL_API MailAddress : public Object {
public:
    MailAddress() = default;
    MailAddress(const char* name, const char* address) : m_Name(name, true), m_Address(address, true) {}
    // The address alone, or "\"name\" <address>".
    std::string Format() const;

    KsID m_Name;
    KsID m_Address;
};

class ORVEL_API MailAttachment : public Object {
public:
    ~MailAttachment() override;
    // Reads the whole file (a path in internal or native form) and keeps its base64 text. False
    // (and the attachment unchanged) when the file is missing, empty or unreadable, or its text
    // would not fit a 32-bit length.
    bool LoadFile(const char* path);
    // The encoded text and its length (without the terminating zero).
    const char* GetEncoded() const { return m_Encoded; }
    int32_t GetEncodedLength() const { return m_EncodedLength; }

    KsID m_Path;
    KsID m_FileName;

private:
    char* m_Encoded = nullptr;
    int32_t m_EncodedLength = 0;
};

// The constants of the message text.
inline constexpr const char kMailBoundary[] = "-=#BOUNDARY#=-";
inline constexpr const char kMailPartDelimiter[] = "---=#BOUNDARY#=-";
inline constexpr const char kMailClosingDelimiter[] = "---=#BOUNDARY#=---";
inline constexpr const char kMailCharset[] = "us-ascii";
inline constexpr const char kMailHexDigits[] = "0123456789ABCDEF";
inline constexpr const char kMailBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The output capacity EncodeBase64 asks for count input bytes (text, line ends and the zero).
ORVEL_API uint64_t Base64Capacity(uint64_t count);
// Writes the base64 text of input (lines of 76 characters, each ending in CR LF, the last line
// too) and a terminating zero; false, writing nothing, when capacity is below Base64Capacity.
ORVEL_API bool EncodeBase64(const unsigned char* input, size_t count, char* output, size_t capacity,
                            size_t* written);
// The quoted-printable form of a zero-terminated body: line ends become CR LF, "=", controls and
// bytes above 126 become =XX, a dot that starts a line =2E, and lines break softly at 70.
ORVEL_API std::string EncodeQuotedPrintable(const char* body);
// "Tue, 15 Dec 2026 04:22:41 +0100": English names whatever the locale; the offset from tm_gmtoff.
ORVEL_API std::string FormatMailDate(const struct tm& local);

class ORVEL_API MailMessage : public Object {
public:
    // The sender comes from $EMAIL when it holds an "@" (the name stays empty).
    MailMessage();
    ~MailMessage() override;

    // Parses "Name <address>", "Name, address" or a bare address; a text without "@" changes
    // nothing.
    void SetFrom(const char* text);
    virtual KsID GetHeader();
    void ClearRecipients();
    void ClearAttachments();
    // The list takes its own reference.
    void AddRecipient(MailAddress* recipient);
    void AddAttachment(MailAttachment* attachment);

    void SetSubject(const char* text) { m_Subject.Set(text, true); }
    void SetBody(const char* text) { m_Body.Set(text, true); }
    void SetServer(const char* text) { m_Server.Set(text, true); }
    void SetMailer(const char* text) { m_Mailer.Set(text, true); }
    void SetReplyTo(const char* name, const char* address) {
        m_ReplyTo.m_Name.Set(name, true);
        m_ReplyTo.m_Address.Set(address, true);
    }

    // The pieces of the text after DATA, in order.
    std::string TextPartOpening() const;
    std::string EncodedBody() const { return EncodeQuotedPrintable(m_Body ? m_Body : ""); }
    static std::string AttachmentHeader(const MailAttachment& attachment);
    static constexpr const char kClosing[] = "\r\n---=#BOUNDARY#=---\r\n";
    static constexpr const char kEndOfData[] = "\r\n.\r\n";
    // The whole text after DATA, end-of-data mark included.
    std::string ComposeText();

    // Delivers the message (Smtp.cpp): true when every server took it for every recipient.
    // error is appended to; resolver null takes the system's DNS.
    bool Send(KsID& error, uint32_t replyTimeoutMs, MxResolver* resolver = nullptr);

    const std::vector<MailAddress*>& Recipients() const { return m_Recipients; }
    const std::vector<MailAttachment*>& Attachments() const { return m_Attachments; }

    MailAddress m_Sender;
    KsID m_Subject;
    KsID m_Mailer;
    MailAddress m_ReplyTo;
    bool m_WriteMailer = false;
    bool m_WriteDate = true;
    bool m_Html = false;
    KsID m_Body;
    KsID m_Server;
    // For tests: the time the Date line shows (0: now).
    time_t m_DateOverride = 0;

private:
    std::vector<MailAddress*> m_Recipients;
    std::vector<MailAttachment*> m_Attachments;
};

} // namespace KsExceptionHandler
