/*
 * Delivers a finished message through a libcurl handle that lives for one call. The recipient is
 * checked first, then the URL, envelope and options are set, and the blocking transfer pulls the
 * message through one callback while another asks whether to stop. Both callbacks work on locals
 * of the sending function, which outlive the transfer.
 */
#include "settings/SmtpSend.h"

#include "settings/MailText.h"

#include <algorithm>
#include <cstring>
#include <curl/curl.h>
#include <mutex>

namespace {

constexpr long kConnectTimeoutSeconds = 30;
constexpr long kExchangeTimeoutSeconds = 300;

struct Upload {
    const std::string* message;
    size_t sent = 0;
};

// Hands libcurl the next piece and remembers the position. With a 16384-byte buffer, a 20000-byte
// message goes out as 16384, then 3616 bytes; the following call returns 0, which means end of
// data.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* data) {
    Upload* upload = static_cast<Upload*>(data);
    const size_t n = std::min(size * count, upload->message->size() - upload->sent);
    memcpy(buffer, upload->message->data() + upload->sent, n);
    upload->sent += n;
    return n;
}

struct StopCheck {
    bool (*shouldStop)(void*);
    void* context;
};

// A nonzero result makes libcurl abort the transfer with CURLE_ABORTED_BY_CALLBACK.
int Progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const StopCheck* check = static_cast<const StopCheck*>(data);
    return check->shouldStop && check->shouldStop(check->context) ? 1 : 0;
}

// Removes CR and LF: the server name and the sender address go into the URL and the envelope.
std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

} // namespace

void CurlInitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

int SendSmtpMessage(const MailAccount& account, const char* to, const std::string& message,
                    bool (*shouldStop)(void* context), void* context) {
    std::string recipient;
    if (!EnvelopeRecipient(to, recipient)) return CURLE_BAD_FUNCTION_ARGUMENT;
    CURL* curl = curl_easy_init();
    if (!curl) return CURLE_FAILED_INIT;

    const bool implicitTls = account.useSecureConnection && account.hasPort && account.port == 465;
    std::string url = implicitTls ? "smtps://" : "smtp://";
    url += OneLine(account.server);
    if (account.hasPort) url += ":" + std::to_string(account.port);
    const std::string sender = "<" + OneLine(account.senderAddress) + ">";
    const std::string envelopeRecipient = "<" + recipient + ">";
    curl_slist* recipients = curl_slist_append(nullptr, envelopeRecipient.c_str());

    Upload upload{&message};
    StopCheck check{shouldStop, context};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Keeps libcurl from using signals for its timeouts, which matters in a process with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (account.useSecureConnection && !implicitTls)
        curl_easy_setopt(curl, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
    if (account.authenticate) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, account.username.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, account.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, sender.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadMessage);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kExchangeTimeoutSeconds);
    // libcurl calls the progress function only when this option is off, so the stop check depends
    // on it.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &check);

    const CURLcode result = curl_easy_perform(curl);
    // libcurl does not copy the recipient list, so it may be freed only after the transfer.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    return int(result);
}
