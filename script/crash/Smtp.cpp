// SMTP delivery over libcurl. libcurl speaks the dialogue; the debug callback follows it (the
// commands sent, the replies received) so that the result and the error log say what each
// server answered to each command.
#include "script/crash/Smtp.h"

#include <curl/curl.h>

#include <algorithm>
#include <arpa/nameser.h>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KsExceptionHandler {

namespace {

// A send starts by sorting the recipients into groups, one per mail server, found from the
// configured server or by an MX lookup, and then makes one delivery attempt per group over a
// single reused connection object. Each delivery lays the mail out as a list of memory pieces,
// hands libcurl four callbacks that share one SmtpDialogue on the stack, and blocks until the
// transfer ends. The callbacks record the current step, the accepted recipients and how far the
// upload has been read. Afterwards the delivery combines that record with libcurl's result code to
// choose the log entry and the return value.
constexpr size_t kSmtpReplyLimit = 1000;

// The command whose reply is awaited, which decides how the next reply code is judged. Upload is
// the exception: it begins with the 354 reply to DATA and not with a command.
enum class SmtpStep { Greeting, Ehlo, Helo, StartTls, Mail, Rcpt, Data, Upload, Quit, Other };

// A view of one stretch of the upload. It owns no text, so the strings behind data must stay alive
// and unmoved until the transfer is over. A null failure marks attachment content, whose log entry
// is built from fileName instead.
struct SmtpPiece {
    const char* data;
    size_t length;
    const char* failure; // the log entry when sending this piece fails
    std::string fileName;
};

// The state of one delivery, shared by the libcurl callbacks through their user pointer and read
// by Deliver once the transfer is over. It must outlive the curl handle.
struct SmtpDialogue {
    SmtpConnection* connection = nullptr;
    std::string host;
    int port = 0;
    // Starts at Greeting because the server speaks first: the first reply answers no command of
    // ours.
    SmtpStep pending = SmtpStep::Greeting;
    // The address of the latest RCPT, kept because the reply that refuses it need not repeat it.
    std::string pendingAddress;
    std::string replyText; // the lines of the reply being read
    // Set by any complete first reply, even a refusal, so it proves that something answered at the
    // port.
    bool greeted = false;
    bool failed = false; // an entry was logged
    bool messageTaken = false;
    bool tls = false;
    // A refused greeting or HELO ends the connection in libcurl without QUIT: we say it ourselves.
    bool quitOnClose = false;
    uint32_t timeoutMs = 0;
    int recipientsTried = 0;
    int recipientsAccepted = 0;
    // The upload.
    std::vector<SmtpPiece> pieces;
    // The read position (piece, then offset within it) persists between calls of SmtpRead and
    // later tells Deliver which part was being sent when the transfer broke.
    size_t piece = 0;
    size_t offset = 0;
};

// A reply may span several lines: "250-SIZE" announces more, while "250 OK" or a bare "250" ends
// it. The line may still carry its CR LF, so "250\r\n" is final too, as its fourth character is
// not a hyphen.
bool SmtpIsFinalLine(const std::string& line) {
    return line.size() >= 3 && std::isdigit((unsigned char)line[0]) && std::isdigit((unsigned char)line[1]) &&
           std::isdigit((unsigned char)line[2]) && (line.size() == 3 || line[3] != '-');
}

// Judges one complete reply against the pending step. Failures are logged here, while the server's
// own words are at hand. Setting failed then keeps Deliver from adding a second entry for the
// error that libcurl reports as a consequence.
void SmtpTakeReply(SmtpDialogue& d, int code, const std::string& text) {
    SmtpConnection& c = *d.connection;
    // SetReply has to come first, because LogErrorWithReply appends the stored reply text to the
    // entry.
    auto fail = [&](const char* format, auto... values) {
        c.SetReply(code, text);
        c.LogErrorWithReply(format, values...);
        d.failed = true;
    };
    switch (d.pending) {
    case SmtpStep::Greeting:
        d.greeted = true;
        if (code != 220) {
            fail("No SMTP server found at %s, port %d (%d)\n", d.host.c_str(), d.port, code);
            // The QUIT is written straight to the socket, so it is requested just for a connection
            // in plain text. Inside a TLS session those raw bytes would not form a valid record.
            d.quitOnClose = !d.tls;
        }
        break;
    case SmtpStep::Ehlo:
        break; // a refusal is followed by HELO
    case SmtpStep::Helo:
        if (code != 250) {
            fail("Bad response to HELO (%d)\n", code);
            d.quitOnClose = !d.tls;
        }
        break;
    case SmtpStep::StartTls:
        // After a 220 the connection switches to TLS, and a later refused HELO no longer asks for
        // the raw QUIT.
        d.tls = code == 220; // refused: the mail goes in plain text
        break;
    case SmtpStep::Mail:
        if (code != 250) fail("MAIL command not accepted (%d)\n", code);
        break;
    case SmtpStep::Rcpt:
        // A refused address is logged without setting failed, since the mail can still go to the
        // others. The two counters let Deliver tell "some refused" from "all refused".
        ++d.recipientsTried;
        if (code == 250)
            ++d.recipientsAccepted;
        else {
            c.SetReply(code, text);
            c.LogErrorWithReply("Address %s not recognised (%d)\n", d.pendingAddress.c_str(), code);
        }
        break;
    case SmtpStep::Data:
        // 354 invites the text, so the next reply will be the verdict on the message and not on
        // DATA. Upload also tells Deliver that a later break happened while the text was being
        // sent.
        if (code == 354)
            d.pending = SmtpStep::Upload;
        else
            fail("DATA command not accepted (%d)\n", code);
        return;
    case SmtpStep::Upload:
        if (code == 250)
            d.messageTaken = true;
        else
            fail("Message body not accepted (%d)\n", code);
        // The verdict on the message is in. Leaving Upload keeps a further reply from being taken
        // for a second one.
        d.pending = SmtpStep::Other;
        break;
    case SmtpStep::Quit:
    case SmtpStep::Other:
        break;
    }
}

// Derives the pending step from the command line that libcurl reports as sent. Case is ignored,
// and a command not listed here becomes Other, whose replies are not judged.
void SmtpTakeCommand(SmtpDialogue& d, const std::string& line) {
    auto starts = [&](const char* word) { return strncasecmp(line.c_str(), word, std::strlen(word)) == 0; };
    // Drops the remains of an unfinished reply, so the text kept for the next one belongs to this
    // command.
    d.replyText.clear();
    if (starts("EHLO"))
        d.pending = SmtpStep::Ehlo;
    else if (starts("HELO"))
        d.pending = SmtpStep::Helo;
    else if (starts("STARTTLS"))
        d.pending = SmtpStep::StartTls;
    else if (starts("MAIL FROM"))
        d.pending = SmtpStep::Mail;
    else if (starts("RCPT TO:")) {
        d.pending = SmtpStep::Rcpt;
        std::string address = line.substr(8);
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
            address.pop_back();
        if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
            address = address.substr(1, address.size() - 2);
        d.pendingAddress = address;
    } else if (starts("DATA"))
        d.pending = SmtpStep::Data;
    else if (starts("QUIT"))
        d.pending = SmtpStep::Quit;
    else
        d.pending = SmtpStep::Other;
}

// Called by libcurl for each piece of the dialogue. The data has a length but no terminator, hence
// the string copies. Other kinds of information, such as the message text itself, are ignored.
int SmtpDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto& d = *static_cast<SmtpDialogue*>(user);
    if (type == CURLINFO_HEADER_OUT) {
        SmtpTakeCommand(d, std::string(data, size));
    } else if (type == CURLINFO_HEADER_IN) {
        // One or more reply lines; a line "ddd text" (no hyphen) ends the reply.
        std::string chunk(data, size);
        size_t start = 0;
        while (start < chunk.size()) {
            size_t end = chunk.find('\n', start);
            // The line keeps its "\n", so that the lines of a longer reply remain separated in
            // replyText.
            std::string line =
                chunk.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
            start = end == std::string::npos ? chunk.size() : end + 1;
            // Text beyond the limit is dropped, but the lines are still examined, so the end of an
            // overlong reply is recognised.
            if (d.replyText.size() < kSmtpReplyLimit)
                d.replyText += line.substr(0, kSmtpReplyLimit - d.replyText.size());
            if (SmtpIsFinalLine(line)) {
                int code = std::atoi(line.substr(0, 3).c_str());
                std::string text = d.replyText;
                // Removes just the last line end. Those between the lines of a longer reply stay.
                if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
                    text.resize(text.size() - 2);
                else if (!text.empty() && text.back() == '\n')
                    text.pop_back();
                d.replyText.clear();
                SmtpTakeReply(d, code, text);
            }
        }
    }
    // libcurl expects 0 from a debug callback.
    return 0;
}

// Feeds the upload to libcurl by filling its buffer from consecutive pieces. With pieces of 10 and
// 5 bytes and room for 12, the first call copies 10 and 2 bytes and leaves piece 1 at offset 2,
// and the next call copies the other 3. An empty piece is passed over without ending the loop. The
// result 0 therefore means that the pieces are used up, which libcurl takes as the end of the
// upload.
size_t SmtpRead(char* buffer, size_t size, size_t count, void* user) {
    auto& d = *static_cast<SmtpDialogue*>(user);
    size_t room = size * count, written = 0;
    while (written < room && d.piece < d.pieces.size()) {
        const SmtpPiece& p = d.pieces[d.piece];
        size_t n = std::min(room - written, p.length - d.offset);
        std::memcpy(buffer + written, p.data + d.offset, n);
        written += n;
        d.offset += n;
        if (d.offset == p.length) {
            ++d.piece;
            d.offset = 0;
        }
    }
    return written;
}

// Closes libcurl's socket, after a QUIT exchange when the server refused us before the mail.
int SmtpCloseSocket(void* user, curl_socket_t fd) {
    auto& d = *static_cast<SmtpDialogue*>(user);
    if (d.quitOnClose) {
        // Cleared first, so that the exchange takes place once per dialogue.
        d.quitOnClose = false;
        // MSG_NOSIGNAL turns a connection already closed by the server into an error result, where
        // a plain send would raise SIGPIPE and could end the process.
        if (::send(fd, "QUIT\r\n", 6, MSG_NOSIGNAL) == 6) {
            // The reply is awaited (up to the time-out) but not judged.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(d.timeoutMs);
            std::string reply;
            while (reply.find("\r\n") == std::string::npos) {
                // Recomputed on each round, so interruptions and replies that trickle in cannot
                // stretch the wait past the deadline.
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) break;
                pollfd p{fd, POLLIN, 0};
                // The upper bound also keeps the 64-bit remainder within the int that poll takes.
                int ready = ::poll(&p, 1, int(std::min<int64_t>(left.count(), 60000)));
                if (ready < 0 && errno == EINTR) continue;
                if (ready <= 0) break;
                char buffer[256];
                ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                reply.append(buffer, size_t(n));
            }
        }
    }
    // Whatever came of the QUIT, the descriptor is closed here: with this callback installed,
    // libcurl leaves that to us.
    return ::close(fd);
}

// CR or LF would end the command line and start another, and angle brackets would break the
// "<address>" form. Null passes, because a missing sender is sent as an empty one; Deliver turns
// away empty recipients separately.
bool SmtpSafeEnvelope(const char* address) {
    if (!address) return true;
    for (const char* p = address; *p; ++p)
        if (*p == '\r' || *p == '\n' || *p == '<' || *p == '>') return false;
    return true;
}

// Ignores case just as the strcasecmp in BuildMailServerGroups does. The two must agree, or hosts
// that count as equal there would be ordered as different here.
bool SmtpLessHost(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower((unsigned char)x) < std::tolower((unsigned char)y);
    });
}

} // namespace

void SmtpConnection::SetReply(int code, const std::string& text) {
    m_LastReplyCode = code;
    m_LastReplyText = text.substr(0, kSmtpReplyLimit);
}

// An entry is cut at 511 bytes and gets no line end of its own, so the format has to supply it.
void SmtpConnection::LogError(const char* format, ...) {
    char entry[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(entry, sizeof entry, format, args);
    va_end(args);
    m_ErrorLog += entry;
}

// The reply is appended outside the fixed buffer, so a long one does not get cut along with the
// entry. SetReply must have stored it beforehand.
void SmtpConnection::LogErrorWithReply(const char* format, ...) {
    char entry[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(entry, sizeof entry, format, args);
    va_end(args);
    m_ErrorLog += entry;
    m_ErrorLog += m_LastReplyText;
    m_ErrorLog += '\n';
}

bool SmtpConnection::Deliver(MailMessage& message, const std::vector<MailAddress*>& recipients,
                             const std::string& host, int port) {
    // Clears what an earlier call left behind, so that the accessors describe this delivery even
    // when it returns early.
    m_ErrorLog.clear();
    m_Connected = false;
    m_LastReplyCode = 0;
    m_LastReplyText.clear();
    // Checked before the host goes into the URL, where a character such as '/' or '@' would change
    // what libcurl connects to.
    if (!IsUsableMailHost(host) || port <= 0 || port > 65535) {
        LogError("Could not connect to %s on port %d\n", host.c_str(), port);
        return false;
    }
    if (!SmtpSafeEnvelope(message.m_Sender.m_Address)) {
        LogError("Failed to send MAIL command\n");
        return false;
    }
    for (const MailAddress* recipient : recipients) {
        if (!SmtpSafeEnvelope(recipient->m_Address) || recipient->m_Address.IsEmpty()) {
            LogError("Failed to send RCPT command for %s\n",
                     recipient->m_Address ? recipient->m_Address : "");
            return false;
        }
    }

    // The text after DATA without its last "." CR LF, which libcurl adds to an upload that ends in
    // CR LF.
    KsID headerId = message.GetHeader();
    std::string header = headerId ? headerId : "";
    std::string opening = message.TextPartOpening();
    std::string body = message.EncodedBody();
    // Filled completely before pieces take pointers into it. A later push_back could move the
    // strings and leave those pointers dangling.
    std::vector<std::string> attachmentHeaders;
    for (const MailAttachment* attachment : message.Attachments())
        attachmentHeaders.push_back(MailMessage::AttachmentHeader(*attachment));

    SmtpDialogue d;
    d.connection = this;
    d.timeoutMs = m_ReplyTimeoutMs;
    d.host = host;
    d.port = port;
    // The pieces follow the order of the text on the wire: header, opening, body, a header and
    // content for each attachment, the closing, and the final CR LF.
    d.pieces.push_back({header.data(), header.size(), "Failed to send the header\n", {}});
    d.pieces.push_back({opening.data(), opening.size(), "Failed to send the body header\n", {}});
    d.pieces.push_back({body.data(), body.size(), "Failed to send the body\n", {}});
    for (size_t i = 0; i < message.Attachments().size(); ++i) {
        const MailAttachment* a = message.Attachments()[i];
        d.pieces.push_back({attachmentHeaders[i].data(),
                            attachmentHeaders[i].size(),
                            "Failed to send MIME attachment header\n",
                            {}});
        // An attachment without encoded content becomes an empty piece, and a negative length is
        // raised to 0 before the conversion to size_t, which would otherwise make it huge.
        d.pieces.push_back({a->GetEncoded() ? a->GetEncoded() : "",
                            size_t(std::max(0, a->GetEncodedLength())), nullptr,
                            a->m_FileName ? a->m_FileName : ""});
    }
    d.pieces.push_back({MailMessage::kClosing,
                        std::strlen(MailMessage::kClosing),
                        "Failed to send MIME attachment header\n",
                        {}});
    d.pieces.push_back({"\r\n", 2, "Failed to send end of message indicator\n", {}});
    // The sum goes to CURLOPT_INFILESIZE_LARGE and has to match what SmtpRead hands out, or
    // libcurl would see the upload as too short or too long.
    curl_off_t total = 0;
    for (const SmtpPiece& p : d.pieces)
        total += curl_off_t(p.length);

    CURL* curl = curl_easy_init();
    if (!curl) {
        LogError("Failed to create client socket\n");
        return false;
    }
    std::string url = "smtp://" + host + ":" + std::to_string(port);
    std::string from = message.m_Sender.m_Address ? message.m_Sender.m_Address : "";
    curl_slist* rcpt = nullptr;
    // curl_slist_append copies the address, so the list does not depend on the recipients, but it
    // must be freed after the transfer.
    for (const MailAddress* recipient : recipients)
        rcpt = curl_slist_append(rcpt, recipient->m_Address);
    char errorText[CURL_ERROR_SIZE] = {};
    // Rounded up to whole seconds: 1500 ms gives 2, and 1 ms gives 1 where plain division would
    // give 0, which libcurl reads as its default time-out. The 64-bit sum cannot wrap for values
    // near the 32-bit maximum.
    long timeoutSeconds = long((uint64_t(m_ReplyTimeoutMs) + 999) / 1000);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp");
    // Keeps libcurl from using signals for its time-outs, which would affect the whole process.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    // As between mail servers: encryption when offered, no certificate checks.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
    // Without this, one refused address would end the transfer. With it, the mail goes to those
    // accepted, and libcurl gives up when none is.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &SmtpRead);
    curl_easy_setopt(curl, CURLOPT_READDATA, &d);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, total);
    // libcurl calls the debug function just in verbose mode. Without this line SmtpDialogue would
    // stay empty, and even a completed transfer would count as failed, since messageTaken would
    // never be set.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &SmtpDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &d);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, &SmtpCloseSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &d);
    CURLcode result = curl_easy_perform(curl);
    curl_off_t connectTime = 0;
    // Has to be read before the cleanup, which destroys the handle.
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connectTime);
    // May close a connection still kept open and so run the callbacks once more, which is why d is
    // declared before the handle and still alive here.
    curl_easy_cleanup(curl);
    curl_slist_free_all(rcpt);

    // The last condition catches errors such as a time-out during connecting: nothing was heard
    // from the server and libcurl recorded no connect time.
    if (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST ||
        (!d.greeted && connectTime == 0 && result != CURLE_OK)) {
        LogError("Could not connect to %s on port %d\n", host.c_str(), port);
        return false;
    }
    m_Connected = true;
    // The single refusals are already in the log; this adds a summary. It comes before the general
    // error handling, as libcurl also reports an error in this case.
    if (d.recipientsTried > 0 && d.recipientsAccepted == 0) {
        LogError("Mail server rejected all recipients\n");
        return false;
    }
    // Reached with an error that no reply explains, such as a silent or vanished server. The
    // pending step then tells which command went unanswered.
    if (!d.failed && result != CURLE_OK) {
        // The log shows -1 for a time-out and -3 for a connection that broke while reading, in the
        // place of a reply code. 0 means some other error, described by libcurl's text.
        int code = 0;
        if (result == CURLE_OPERATION_TIMEDOUT)
            code = -1;
        else if (result == CURLE_RECV_ERROR || result == CURLE_GOT_NOTHING)
            code = -3;
        if (code != 0 && d.pending != SmtpStep::Upload) {
            // replyText holds what had arrived of an unfinished reply, often nothing.
            SetReply(code, d.replyText);
            switch (d.pending) {
            case SmtpStep::Greeting:
                LogErrorWithReply("No SMTP server found at %s, port %d (%d)\n", host.c_str(), port, code);
                break;
            case SmtpStep::Ehlo:
            case SmtpStep::Helo:
                LogErrorWithReply("Bad response to HELO (%d)\n", code);
                break;
            case SmtpStep::Mail:
                LogErrorWithReply("MAIL command not accepted (%d)\n", code);
                break;
            case SmtpStep::Rcpt:
                LogErrorWithReply("Address %s not recognised (%d)\n", d.pendingAddress.c_str(), code);
                break;
            case SmtpStep::Data:
                LogErrorWithReply("DATA command not accepted (%d)\n", code);
                break;
            default:
                LogError("%s\n", errorText[0] ? errorText : curl_easy_strerror(result));
                break;
            }
        } else if (d.pending == SmtpStep::Upload) {
            // With the pieces used up, the text had been handed over and the verdict was
            // outstanding. Otherwise d.piece names the part that was being read.
            if (d.piece >= d.pieces.size()) {
                SetReply(code, d.replyText);
                if (code != 0)
                    LogErrorWithReply("Message body not accepted (%d)\n", code);
                else
                    LogError("Failed to send end of message indicator\n");
            } else if (d.pieces[d.piece].failure) {
                LogError("%s", d.pieces[d.piece].failure);
            } else {
                LogError("Failed to send the attachment %s\n", d.pieces[d.piece].fileName.c_str());
            }
        } else {
            LogError("%s\n", errorText[0] ? errorText : curl_easy_strerror(result));
        }
        return false;
    }
    // A message taken for two of three recipients still answers false; the refused address is in
    // the log.
    return !d.failed && d.messageTaken && d.recipientsAccepted == int(recipients.size());
}

bool IsUsableMailHost(const std::string& host) {
    // 253 characters is the longest domain name in text form.
    if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') return false;
    for (char c : host)
        if (!(std::isalnum((unsigned char)c) || c == '-' || c == '.' || c == '_')) return false;
    return true;
}

// "mail.example.org:587" gives that host and port 587. When the part after the last colon is no
// valid port, as in "mail.example.org:0", the whole text stays the host with port 25, and Deliver
// then refuses it because of the colon.
void SplitMailServer(const std::string& text, std::string* host, int* port) {
    *host = text;
    *port = 25;
    size_t colon = text.rfind(':');
    if (colon == std::string::npos) return;
    std::string digits = text.substr(colon + 1);
    // At most five digits, so atoi cannot overflow before the range is checked.
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return;
    int value = std::atoi(digits.c_str());
    if (value <= 0 || value > 65535) return;
    *host = text.substr(0, colon);
    *port = value;
}

std::string ParseMxAnswer(const unsigned char* answer, int length) {
    if (!answer || length <= 0) return {};
    ns_msg message;
    if (ns_initparse(answer, length, &message) != 0) return {};
    std::string best;
    // One above the largest 16-bit preference, so that even a record with 65535 is chosen when it
    // is the sole one.
    int bestPreference = 0x10000;
    int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr record;
        // A damaged record ends the search, but a host found before it is still used.
        if (ns_parserr(&message, ns_s_an, i, &record) != 0) return best;
        // An answer may also hold other types, such as CNAME records. An MX record needs two bytes
        // of preference and at least one of name.
        if (ns_rr_type(record) != ns_t_mx || ns_rr_class(record) != ns_c_in || ns_rr_rdlen(record) < 3)
            continue;
        const unsigned char* data = ns_rr_rdata(record);
        // The preference is in network byte order: the bytes 1 and 4 give 260.
        int preference = (data[0] << 8) | data[1];
        char name[NS_MAXDNAME];
        // The name may be compressed into pointers to earlier parts of the answer, so decoding
        // needs the whole message and not just this record.
        if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), data + 2, name, sizeof name) < 0)
            continue;
        if (preference < bestPreference) {
            bestPreference = preference;
            best = name;
        }
    }
    return best;
}

std::string SystemMxResolver::LookUp(const std::string& domain) {
    if (domain.empty()) return {};
    // A resolver state of its own, closed again after the query, instead of the one shared by the
    // process.
    struct __res_state state {};
    if (res_ninit(&state) != 0) return {};
    unsigned char answer[NS_PACKETSZ * 4];
    int length = res_nquery(&state, domain.c_str(), ns_c_in, ns_t_mx, answer, sizeof answer);
    res_nclose(&state);
    if (length <= 0) return {};
    // The resolver can report the full length of an answer that did not fit, so the length is
    // limited to what the buffer holds.
    return ParseMxAnswer(answer, std::min<int>(length, int(sizeof answer)));
}

std::vector<MailServerGroup> BuildMailServerGroups(const std::vector<MailAddress*>& recipients,
                                                   const char* server, MxResolver& resolver,
                                                   std::string* errorText) {
    std::vector<MailServerGroup> groups;
    auto addToGroup = [&](const std::string& hostText, MailAddress* recipient) {
        std::string host;
        int port;
        SplitMailServer(hostText, &host, &port);
        auto same = std::find_if(groups.begin(), groups.end(), [&](const MailServerGroup& g) {
            return strcasecmp(g.host.c_str(), host.c_str()) == 0;
        });
        if (same == groups.end()) {
            // Inserting before the first greater host keeps the list sorted: "b.org" goes between
            // "a.org" and "c.org".
            auto place = std::find_if(groups.begin(), groups.end(),
                                      [&](const MailServerGroup& g) { return SmtpLessHost(host, g.host); });
            // insert can move the vector's contents, so its result replaces the old iterator.
            same = groups.insert(place, MailServerGroup{host, port, {}});
        }
        // This reference belongs to the group and is given back by ReleaseMailServerGroups, which
        // has to be called once the groups are done with.
        recipient->AddRef();
        same->recipients.push_back(recipient);
    };
    if (server && *server) {
        for (MailAddress* recipient : recipients)
            addToGroup(std::string(server), recipient);
    } else {
        for (MailAddress* recipient : recipients) {
            std::string address = recipient->m_Address ? recipient->m_Address : "";
            size_t at = address.find('@');
            std::string domain = at == std::string::npos ? std::string() : address.substr(at + 1);
            std::string host;
            if (!domain.empty()) {
                host = resolver.LookUp(domain);
                if (host.empty()) host = "mail." + domain;
            }
            if (host.empty()) {
                *errorText += "Could not find mail server for " + address + "\n";
                continue;
            }
            addToGroup(host, recipient);
        }
    }

    return groups;
}

void ReleaseMailServerGroups(std::vector<MailServerGroup>& groups) {
    for (MailServerGroup& group : groups)
        for (MailAddress* recipient : group.recipients)
            recipient->Release();
    // Emptying the list makes a second call harmless, as no recipient is left to release twice.
    groups.clear();
}

bool MailMessage::Send(KsID& error, uint32_t replyTimeoutMs, MxResolver* resolver) {
    if (m_Recipients.empty()) {
        error.Set("No recipients specified\n", true);
        return false;
    }
    // Text already in error is kept, and new messages are added after it.
    std::string errorText = error ? error : "";
    SystemMxResolver systemResolver;
    if (!resolver) resolver = &systemResolver;

    std::vector<MailServerGroup> groups =
        BuildMailServerGroups(m_Recipients, m_Server, *resolver, &errorText);

    SmtpConnection connection(replyTimeoutMs);
    // With no group left, for instance when no recipient has a domain, nothing is sent and the
    // result is false.
    bool result = !groups.empty();
    for (MailServerGroup& group : groups) {
        // Deliver runs before its result is combined, so a failure at one server does not keep the
        // mail from the next.
        bool delivered = connection.Deliver(*this, group.recipients, group.host, group.port);
        if (!connection.Connected()) errorText += "Could not connect to " + group.host + "\n";
        result = result && delivered;
    }
    if (!result) errorText += connection.ErrorLog();
    ReleaseMailServerGroups(groups);
    // Set on success too, since the text may name recipients that were skipped while the rest were
    // served.
    error.Set(errorText.c_str(), true);
    return result;
}

} // namespace KsExceptionHandler
