/*
 * Turns the stored "Email." preferences into a sending account, and an e-mail's texts into one
 * complete message ready for SMTP. ReadMailAccount collects the account and expands machine
 * placeholders in the sender name; BuildMailMessage then combines that account with the recipient,
 * subject and body. Header texts pass through the same steps in a fixed order: made valid UTF-8,
 * stripped of line breaks, then encoded if they are not ASCII. The mail thread runs both functions
 * again for every e-mail, so a changed preference applies from the next one. The one state kept
 * between messages is the atomic counter behind the Message-ID.
 */
#include "settings/MailText.h"

#include "script/core/RemoteLogin.h"
#include "script/util/NetAddress.h"
#include "script/util/Utf8.h"
#include "settings/Base64.h"
#include "settings/PasswordScramble.h"
#include "platform/StringUtil.h"
#include "settings/PrefsStore.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// An environment variable's text; null when unset or empty.
const char* EnvironmentText(const char* name) {
    const char* value = getenv(name);
    return value && *value ? value : nullptr;
}

// Host name up to its first dot, so "node7.farm.local" gives "node7"; a name without a dot is kept
// whole. Empty when the system call fails.
std::string ShortHostName() {
    char host[256] = {};
    // One byte less than the buffer is offered, so the zeroed last byte still ends the text if the
    // name is cut off.
    if (gethostname(host, sizeof host - 1) != 0) return std::string();
    std::string name(host);
    return name.substr(0, name.find('.'));
}

std::string ComputerName() {
    const char* name = EnvironmentText("COMPUTERNAME");
    return name ? std::string(name) : ShortHostName();
}

// Leaves out untouched and returns false when the key is missing or holds something other than a
// string, so callers keep whatever default the field already had.
bool StoredText(PrefsStore& prefs, const char* key, std::string& out) {
    ScriptVal value;
    if (!prefs.Get(key, value) || !value.IsString()) return false;
    out = value.ToString("");
    return true;
}

// Valid UTF-8 of any program text (stray bytes taken as Latin-1).
std::string ValidUtf8(const char* text) {
    if (!text) return std::string();
    const size_t n = strlen(text);
    // A stray byte taken as Latin-1 becomes two bytes of UTF-8, so the text can at most double;
    // the extra byte is for the terminator.
    std::vector<char> out(2 * n + 1);
    const size_t length = Utf8FromLatin1Fallback(text, n, out.data());
    return std::string(out.data(), length);
}

// A header text: valid UTF-8 without CR or LF.
std::string HeaderText(const std::string& text) {
    std::string clean = ValidUtf8(text.c_str());
    std::string out;
    // A line break left in a value would end the header early and turn the rest into further
    // header lines.
    for (char c : clean)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// Non-ASCII text as base64 encoded words of whole characters, each line short enough for the
// header's folding.
std::string EncodedWords(const std::string& text) {
    if (IsAscii(text)) return text;
    // 45 bytes become 60 base64 characters, and the 12 characters around them make 72, within the
    // 75 that RFC 2047 allows for one encoded word. As a multiple of three, 45 also needs no
    // padding in a full word.
    constexpr size_t kBytesPerWord = 45;
    std::string out;
    const char* at = text.c_str();
    while (*at) {
        const char* end = at;
        // Steps by whole characters and stops before the one that would pass the limit. A single
        // character is far shorter than 45 bytes, so each word takes at least one and the outer
        // loop always advances.
        while (*end) {
            const char* next = NextUtf8Char(end);
            if (size_t(next - at) > kBytesPerWord) break;
            end = next;
        }
        // The line break plus space folds the header; readers drop that gap between two adjacent
        // encoded words, so the text joins up again. Since this adds CR LF, HeaderText has to run
        // before the encoding, not after it.
        if (!out.empty()) out += "\r\n ";
        out += "=?UTF-8?B?";
        AppendBase64(out, reinterpret_cast<const uint8_t*>(at), size_t(end - at), true);
        out += "?=";
        at = end;
    }
    return out;
}

// An address header's value: the name before "<...>" encoded, the address as it is.
std::string AddressHeader(const std::string& text) {
    const size_t open = text.find('<');
    if (open == std::string::npos) return EncodedWords(text);
    // Leaves the spaces before "<" out of the encoded name and copies them unencoded with the
    // address, which keeps the two separated.
    size_t nameEnd = open;
    while (nameEnd > 0 && text[nameEnd - 1] == ' ')
        --nameEnd;
    return EncodedWords(text.substr(0, nameEnd)) + text.substr(nameEnd);
}

// Names come from fixed English tables because the mail date format does not follow the locale.
std::string DateHeader(time_t now) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm local{};
    // The reentrant form, since this runs on the mail thread and localtime shares one static
    // result.
    localtime_r(&now, &local);
    // Offset in minutes, with the sign printed separately: -12600 seconds gives -210, magnitude
    // 210, and so "-0330".
    const long offset = local.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", kDays[local.tm_wday % 7],
             local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
             local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

// Time, process id and counter together keep ids apart even for several messages built within the
// same second.
std::string MessageId(const MailAccount& account, time_t now) {
    static std::atomic<uint32_t> counter{0};
    std::string domain;
    const size_t at = account.senderAddress.rfind('@');
    if (at != std::string::npos) domain = HeaderText(account.senderAddress.substr(at + 1));
    // A space or angle bracket in the domain would break the "<...>" form of the id, so the host
    // name replaces it, and "localhost" stands in if that is empty too.
    if (domain.empty() || domain.find_first_of("<> ") != std::string::npos) domain = ShortHostName();
    if (domain.empty()) domain = "localhost";
    char id[128];
    snprintf(id, sizeof id, "<%llx.%x.%x@", static_cast<unsigned long long>(now), unsigned(getpid()),
             counter.fetch_add(1));
    return id + domain + ">";
}

// The body with every line ending in CR LF (a lone CR or LF counts as a line end).
std::string BodyText(const char* body) {
    const std::string text = ValidUtf8(body);
    std::string out;
    out.reserve(text.size() + text.size() / 32 + 2);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += "\r\n";
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    // The result always ends in a line end: "a\rb" becomes "a\r\nb\r\n" and an empty or null body
    // becomes a single CR LF.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0) out += "\r\n";
    return out;
}

} // namespace

// Replaces the three names regardless of case; other bracketed text is copied unchanged.
void ExpandMachinePlaceholders(StrBuf& text) {
    struct Placeholder {
        const char* name;
        std::string value;
        bool known;
    };
    Placeholder placeholders[] = {
        {"[User]", "", false}, {"[Computer]", "", false}, {"[IPAddress]", "", false}};
    auto value = [](Placeholder& placeholder) -> const std::string& {
        // Each value is looked up at first use and kept for this call, so a repeated placeholder
        // costs one lookup.
        if (placeholder.known) return placeholder.value;
        placeholder.known = true;
        if (placeholder.name[1] == 'U') {
            const char* user = EnvironmentText("USERNAME");
            placeholder.value = user ? std::string(user) : LocalUserName();
        } else if (placeholder.name[1] == 'C') {
            placeholder.value = ComputerName();
        } else {
            // Looked up only when asked for: it may wait for the resolver.
            const std::string computer = ComputerName();
            // The loopback address remains when the computer has no name or its name does not
            // resolve.
            char address[32] = "127.0.0.1";
            const uint32_t found = computer.empty() ? 0xFFFFFFFFu : IPFromStr(computer.c_str());
            if (found != 0xFFFFFFFFu) StrFromIP(found, address, sizeof address);
            placeholder.value = address;
        }
        return placeholder.value;
    };
    // One pass over the original text, so that nothing a replacement inserts is searched again.
    const char* at = text.Text();
    if (!FindNoCase(at, "[")) return;
    std::string out;
    while (*at) {
        bool replaced = false;
        for (Placeholder& placeholder : placeholders) {
            const size_t length = strlen(placeholder.name);
            size_t i = 0;
            while (i < length && at[i] &&
                   FoldChar(static_cast<unsigned char>(at[i])) ==
                       FoldChar(static_cast<unsigned char>(placeholder.name[i])))
                ++i;
            if (i == length) {
                out += value(placeholder);
                at += length;
                replaced = true;
                break;
            }
        }
        if (!replaced) out += *at++;
    }
    // Set only after the loop, because at points into the text's own storage until then.
    text.Set(out.c_str());
}

// Leaves out empty when no name is stored, which ReadMailAccount takes as a sign to use the bare
// address.
void ExpandSenderName(PrefsStore& prefs, StrBuf& out) {
    out.Set("");
    std::string name;
    if (!StoredText(prefs, "Email.Sender.Name", name) || name.empty()) return;
    out.Set(name.c_str());
    ExpandMachinePlaceholders(out);
}

MailAccount ReadMailAccount(PrefsStore& prefs) {
    MailAccount account;
    std::string storedName;
    const bool hasName = StoredText(prefs, "Email.Sender.Name", storedName);
    StoredText(prefs, "Email.Sender.Address", account.senderAddress);
    if (!account.senderAddress.empty()) {
        StrBuf name;
        ExpandSenderName(prefs, name);
        account.from = name.IsEmpty() ? account.senderAddress
                                      : std::string(name.Text()) + " <" + account.senderAddress + ">";
    } else {
        account.from = storedName;
    }
    std::string replyAddress;
    if (StoredText(prefs, "Email.ReplyTo.Address", replyAddress) && !replyAddress.empty())
        account.replyTo = hasName ? storedName + " <" + replyAddress + ">" : replyAddress;

    StoredText(prefs, "Email.SMTP.Server", account.server);
    ScriptVal value;
    if (prefs.Get("Email.SMTP.Port", value) && value.IsNumber()) {
        account.port = int(value.ToNumber());
        // Records that the port came from the preferences, so that it can be told from the field's
        // start value.
        account.hasPort = true;
    }
    if (prefs.Get("Email.SMTP.Authenticate", value) && value.IsBoolean())
        account.authenticate = value.ToBoolean();
    // Credentials are read only when authentication is on; otherwise both fields keep their start
    // values.
    if (account.authenticate) {
        StoredText(prefs, "Email.SMTP.Username", account.username);
        std::string stored;
        if (StoredText(prefs, "Email.SMTP.Password", stored))
            account.password = PasswordFromStored(stored.c_str());
    }
    if (prefs.Get("Email.SMTP.UseSSL", value) && value.IsBoolean())
        account.useSecureConnection = value.ToBoolean();
    return account;
}

// Takes the text between the first "<" and the next ">", or the whole text when there is no such
// pair. The address may already be written when false is returned, so use it only on true.
bool EnvelopeRecipient(const char* to, std::string& address) {
    const std::string text = to ? to : "";
    // A control byte anywhere would let the text pick another address than the one it shows.
    for (unsigned char c : text)
        if (c < ' ' || c == 0x7F) return false;
    const size_t open = text.find('<');
    const size_t close = open == std::string::npos ? std::string::npos : text.find('>', open + 1);
    address = close == std::string::npos ? text : text.substr(open + 1, close - open - 1);
    if (address.empty()) return false;
    // Blanks are refused here but allowed in the full text, so "Name <address>" passes while a
    // name and address without brackets fails.
    for (unsigned char c : address)
        if (c <= ' ' || c == 0x7F) return false;
    return true;
}

std::string BuildMailMessage(const MailAccount& account, const char* to, const char* subject,
                             const char* body, time_t now) {
    std::string message;
    auto header = [&message](const char* name, const std::string& value) {
        message += name;
        message += ": ";
        message += value;
        message += "\r\n";
    };
    header("From", AddressHeader(HeaderText(account.from)));
    if (!account.replyTo.empty()) header("Reply-To", AddressHeader(HeaderText(account.replyTo)));
    header("To", AddressHeader(HeaderText(to ? to : "")));
    header("Subject", EncodedWords(HeaderText(subject ? subject : "")));
    header("Date", DateHeader(now));
    header("Message-ID", MessageId(account, now));
    header("MIME-Version", "1.0");
    header("Content-Type", "text/plain; charset=UTF-8");
    header("Content-Transfer-Encoding", "8bit");
    // The empty line ends the headers; everything after it is body.
    message += "\r\n";
    message += BodyText(body);
    return message;
}
