#pragma once
// MapiMail: hands one message (recipients, subject, body) to the user's own mail program, which
// shows it for the user to send. On this platform the hand-off is `xdg-email`, started with an
// argument vector; this code speaks no mail protocol.
//
// A record serves one message: made, filled, sent once, destroyed. Main thread only.
#include "platform/StrBuf.h"

#include <cstdint>
#include <string>
#include <vector>

class MapiMail {
public:
    // error: 0 none; 1 the mail program is missing (found at construction); 3 a recipient could
    // not be added. (2, a mail library without its send entry, cannot happen here.)
    int32_t error = 0;
    StrBuf body; // the message text; the caller assigns it directly

    MapiMail();
    ~MapiMail();
    MapiMail(const MapiMail&) = delete;
    MapiMail& operator=(const MapiMail&) = delete;

    // The subject points at the caller's text, which must stay valid until Send.
    void SetSubject(const char* text) { m_Subject = text; }
    // Adds one To recipient (a copy of the address). An address that starts with '-' is refused
    // with an error line, so that it cannot pass for an option of the mail program.
    bool AddRecipient(const char* address);
    // Starts the mail program and waits for it. True when it answered 0; false for any other
    // answer, and without starting anything while `error` is 1 or 2. The recipients are forgotten
    // afterwards. The flags are kept for callers; the mail program always shows its composer.
    bool Send(uint32_t flags);

    // The mail program used by records made afterwards; null or "" restores the default
    // (`xdg-email` found in PATH). For tests.
    static void SetProgramPath(const char* path);

private:
    const char* m_Subject = nullptr;
    std::vector<std::string> m_Recipients;
    std::string m_Program; // absolute path of the mail program
};
