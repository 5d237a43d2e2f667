// The mail message model and its text after DATA.
#include "script/crash/Mail.h"

#include "script/util/NativePath.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KsExceptionHandler {

namespace {

// A line end inside a header value would start a header of its own: it becomes a space.
std::string MailHeaderValue(const char* text) {
    // Null gives an empty value. A CR LF pair becomes two spaces, so the length stays the same.
    std::string value = text ? text : "";
    for (char& c : value)
        if (c == '\r' || c == '\n') c = ' ';
    return value;
}

} // namespace

// Name and address both go through MailHeaderValue, because the result is placed straight into the
// From, To and Reply-To lines of GetHeader.
std::string MailAddress::Format() const {
    std::string text;
    if (m_Name.IsEmpty()) return MailHeaderValue(m_Address);
    text += '"';
    text += MailHeaderValue(m_Name);
    text += "\" <";
    text += MailHeaderValue(m_Address);
    text += '>';
    return text;
}

// Three input bytes, or a shorter rest, make four characters; a CR LF follows every 19 groups (76
// characters); the last 3 bytes are for the closing CR LF and the zero. One input byte gives 4 + 0
// + 3 = 7, and 57 bytes give 76 + 2 + 3 = 81.
uint64_t Base64Capacity(uint64_t count) {
    uint64_t groups = (count + 2) / 3;
    return groups * 4 + groups * 8 / 76 + 3;
}

bool EncodeBase64(const unsigned char* input, size_t count, char* output, size_t capacity, size_t* written) {
    // This one check covers every write below, which is why the loop tests no bounds. The two
    // functions must change together.
    if (capacity < Base64Capacity(count)) return false;
    const char* alphabet = kMailBase64Alphabet;
    char* out = output;
    size_t i = 0;
    int groupsOnLine = 0;
    for (; i + 3 <= count; i += 3) {
        uint32_t value = (uint32_t(input[i]) << 16) | (uint32_t(input[i + 1]) << 8) | input[i + 2];
        *out++ = alphabet[(value >> 18) & 63];
        *out++ = alphabet[(value >> 12) & 63];
        *out++ = alphabet[(value >> 6) & 63];
        *out++ = alphabet[value & 63];
        // A full line is broken at once, even when no input is left: 57 bytes fill one line
        // exactly, the CR LF at the end then adds an empty one, and written is 80.
        if (++groupsOnLine == 19) {
            *out++ = '\r';
            *out++ = '\n';
            groupsOnLine = 0;
        }
    }
    // At most two bytes are left. A single 0x41 gives the indexes 16 and 16, so "QQ==".
    size_t left = count - i;
    if (left == 1) {
        uint32_t value = uint32_t(input[i]) << 16;
        *out++ = alphabet[(value >> 18) & 63];
        *out++ = alphabet[(value >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (left == 2) {
        // The third character carries the last four bits of the second byte, followed by two zero
        // bits.
        uint32_t value = (uint32_t(input[i]) << 16) | (uint32_t(input[i + 1]) << 8);
        *out++ = alphabet[(value >> 18) & 63];
        *out++ = alphabet[(value >> 12) & 63];
        *out++ = alphabet[(value >> 6) & 63];
        *out++ = '=';
    }
    *out++ = '\r';
    *out++ = '\n';
    *out = 0;
    // out still points at the terminating zero, so the length leaves it out.
    if (written) *written = size_t(out - output);
    return true;
}

// body must not be null; EncodedBody passes "" in that case. position counts the characters
// already on the current output line.
std::string EncodeQuotedPrintable(const char* body) {
    std::string out;
    int position = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(body);
    while (*p) {
        unsigned char c = *p++;
        if (c == '\r' || c == '\n') {
            // CR LF and LF CR count as one line end, while two equal characters are two line ends,
            // so empty lines survive.
            unsigned char other = c == '\r' ? '\n' : '\r';
            if (*p == other) ++p;
            out += "\r\n";
            position = 0;
            continue;
        }
        // Tabs are escaped too, as they are below 32. Bytes are taken one by one: 0xE9 becomes
        // "=E9".
        if (c == '=' || c < 32 || c > 126) {
            out += '=';
            out += kMailHexDigits[c >> 4];
            out += kMailHexDigits[c & 15];
            position += 3;
        } else if (c == '.' && position == 0) {
            // In SMTP a line holding only a dot ends the message, so no output line may begin with
            // a bare one. position is also 0 after a soft break, which covers a dot that lands
            // there.
            out += "=2E";
            position += 3;
        } else {
            out += char(c);
            position += 1;
        }
        // The check comes after a whole character or escape, so "=XX" is never split. The longest
        // line is 69 + 3 characters plus the "=", 73 in all, within the 76 that quoted-printable
        // allows.
        if (position >= 70) {
            out += "=\r\n";
            position = 0;
        }
    }
    return out;
}

std::string FormatMailDate(const struct tm& local) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Seconds east of UTC: 19800 gives 5 hours and 30 minutes, printed as "+0530".
    long offset = local.tm_gmtoff;
    int hours = int(offset / 3600);
    int minutes = int(std::labs(offset % 3600) / 60);
    char text[96];
    // The unsigned remainders keep both table indexes in range even for a tm with odd fields.
    std::snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d %+03d%02d",
                  kDays[unsigned(local.tm_wday) % 7], local.tm_mday, kMonths[unsigned(local.tm_mon) % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, hours, minutes);
    return text;
}

MailAttachment::~MailAttachment() {
    std::free(m_Encoded);
}

// The new text is built completely in local variables, and the members are replaced only after the
// last step that can fail. A second call can therefore replace an earlier file.
bool MailAttachment::LoadFile(const char* path) {
    if (!path || !*path) return false;
    const std::string native = NativePath(path);
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // Directories and devices are refused, and so is anything that reports a size of zero.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return false;
    }
    uint64_t size = uint64_t(info.st_size);
    // The capacity includes the terminating zero, which the stored length does not, hence the "-
    // 1" in the test.
    uint64_t capacity = Base64Capacity(size);
    // The length is kept in 32 bits: refuse what would not fit rather than wrap.
    if (capacity - 1 > uint64_t(INT32_MAX)) {
        ::close(fd);
        return false;
    }
    std::vector<unsigned char> data(size);
    size_t got = 0;
    while (got < size) {
        // One read may return less than asked for, so the loop goes on until size bytes have
        // arrived. Bytes added to the file after fstat are not read.
        ssize_t n = ::read(fd, data.data() + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (got == 0) return false;
    // Sized from got, not size, since the file may have become shorter after fstat. The buffer
    // comes from malloc because the destructor and the next LoadFile release it with free.
    char* encoded = static_cast<char*>(std::malloc(Base64Capacity(got)));
    if (!encoded) return false;
    size_t written = 0;
    // The result needs no check: the capacity passed is exactly the one the function asks for.
    EncodeBase64(data.data(), got, encoded, Base64Capacity(got), &written);
    std::free(m_Encoded);
    m_Encoded = encoded;
    m_EncodedLength = int32_t(written);
    // The recipient sees only the last path component; m_Path keeps the path as the caller gave
    // it.
    const char* slash = std::strrchr(native.c_str(), '/');
    m_FileName.Set(slash ? slash + 1 : native.c_str(), true);
    m_Path.Set(path, true);
    return true;
}

MailMessage::MailMessage() {
    const char* email = std::getenv("EMAIL");
    if (email && std::strchr(email, '@')) m_Sender.m_Address.Set(email, true);
}

MailMessage::~MailMessage() {
    ClearRecipients();
    ClearAttachments();
}

void MailMessage::ClearAttachments() {
    for (MailAttachment* attachment : m_Attachments)
        attachment->Release();
    // Release may have deleted the objects, so the pointers must go; the destructor calls this
    // function again.
    m_Attachments.clear();
}

// Splits the text into words at the separators. The first word with an "@" becomes the address,
// the words before it the name, and everything after it is ignored. For "Night Build <a@b>" the
// name runs from 0 to 11 and the address is a@b.
void MailMessage::SetFrom(const char* text) {
    if (!text) return;
    std::string copy(text);
    auto isSeparator = [](char c) {
        return c == ' ' || c == ';' || c == ',' || c == '\r' || c == '\n' || c == '\t';
    };
    size_t nameStart = std::string::npos, nameEnd = 0;
    size_t pos = 0;
    while (pos < copy.size()) {
        while (pos < copy.size() && isSeparator(copy[pos]))
            ++pos;
        if (pos >= copy.size()) break;
        size_t start = pos;
        while (pos < copy.size() && !isSeparator(copy[pos]))
            ++pos;
        std::string word = copy.substr(start, pos - start);
        if (word.find('@') != std::string::npos) {
            // Brackets are removed only as a pair; a word with just one of them is kept as it is.
            if (word.size() >= 2 && word.front() == '<' && word.back() == '>')
                word = word.substr(1, word.size() - 2);
            std::string name;
            if (nameStart != std::string::npos) name = copy.substr(nameStart, nameEnd - nameStart);
            m_Sender.m_Name.Set(name.empty() ? nullptr : name.c_str(), true);
            m_Sender.m_Address.Set(word.c_str(), true);
            return;
        }
        if (nameStart == std::string::npos) nameStart = start;
        // Moves on with each word, so the name is cut from the original text with its inner
        // separators intact.
        nameEnd = pos;
    }
}

// Every line ends in CR LF, but the empty line that closes the header is not written here: it
// comes from the CR LF that opens TextPartOpening.
KsID MailMessage::GetHeader() {
    std::string header = "From: " + m_Sender.Format() + "\r\n";
    header += "To: ";
    for (size_t i = 0; i < m_Recipients.size(); ++i) {
        if (i) header += ',';
        header += m_Recipients[i]->Format();
    }
    header += "\r\nSubject: ";
    header += MailHeaderValue(m_Subject);
    header += "\r\n";
    if (m_WriteDate) {
        time_t now = m_DateOverride ? m_DateOverride : std::time(nullptr);
        struct tm local {};
        // When the time cannot be converted, the Date line is left out and the message is still
        // composed.
        if (localtime_r(&now, &local)) header += "Date: " + FormatMailDate(local) + "\r\n";
    }
    if (m_WriteMailer) {
        header += "X-Mailer: ";
        header += MailHeaderValue(m_Mailer);
        header += "\r\n";
    }
    if (!m_ReplyTo.m_Address.IsEmpty()) header += "Reply-To: " + m_ReplyTo.Format() + "\r\n";
    header += "MIME-Version: 1.0\r\n";
    // The boundary is spelled out here and also in kMailBoundary, the two delimiters ("--" plus
    // the boundary) and kClosing. All must agree, or a mail reader cannot find the parts.
    header += "Content-Type: multipart/mixed; boundary=\"-=#BOUNDARY#=-\"\r\n";
    return KsID(header.c_str(), true);
}

void MailMessage::ClearRecipients() {
    for (MailAddress* recipient : m_Recipients)
        recipient->Release();
    m_Recipients.clear();
}

// The caller keeps its own reference and still has to release it. An object added twice is listed
// twice and holds two references.
void MailMessage::AddRecipient(MailAddress* recipient) {
    if (!recipient) return;
    recipient->AddRef();
    m_Recipients.push_back(recipient);
}

void MailMessage::AddAttachment(MailAttachment* attachment) {
    if (!attachment) return;
    attachment->AddRef();
    m_Attachments.push_back(attachment);
}

std::string MailMessage::TextPartOpening() const {
    std::string text = "\r\n";
    text += kMailPartDelimiter;
    text += "\r\nContent-Type: text/";
    text += m_Html ? "html" : "plain";
    text += "; charset=";
    text += kMailCharset;
    text += "\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    return text;
}

// Of the two leading line ends, the first ends the last line of the preceding part and the second
// belongs to the delimiter.
std::string MailMessage::AttachmentHeader(const MailAttachment& attachment) {
    std::string name = MailHeaderValue(attachment.m_FileName);
    std::string text = "\r\n\r\n";
    text += kMailPartDelimiter;
    text += "\r\nContent-Type: application/octet-stream; name=";
    text += name;
    text += "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=";
    text += name;
    text += "\r\n\r\n";
    return text;
}

// GetHeader is virtual, so a derived class can supply another header; it must also stop without
// the empty line.
std::string MailMessage::ComposeText() {
    KsID header = GetHeader();
    std::string text = header ? header : "";
    text += TextPartOpening();
    text += EncodedBody();
    for (const MailAttachment* attachment : m_Attachments) {
        // An attachment that has loaded no file still gets its part header, with an empty body.
        text += AttachmentHeader(*attachment);
        if (attachment->GetEncoded())
            text.append(attachment->GetEncoded(), size_t(attachment->GetEncodedLength()));
    }
    text += kClosing;
    // This is the only line made of a single dot: the text part escapes leading dots, and the
    // base64 alphabet has none.
    text += kEndOfData;
    return text;
}

} // namespace KsExceptionHandler
