#pragma once
// Sends one message over SMTP with libcurl: "smtp://server:port"; with the secure connection,
// "smtps://" on port 465 and STARTTLS required on any other port, the certificate checked. The
// envelope sender is the sender address ("<>" when empty). libcurl doubles the leading dots of
// the data (SMTP transparency).
//
// A stuck server never holds the caller for long: the connection and the whole exchange have
// time limits, and shouldStop is asked while libcurl waits (at least once a second), ending the
// exchange once it answers true.
//
// Threads: the mail thread (any thread that may block). CurlInitOnce must have run first.
#include <string>

struct MailAccount;

// libcurl's process-wide set-up, run once on the main thread before the mail thread starts.
void CurlInitOnce();

// The CURLcode of the exchange: 0 when the server took the message. A recipient that
// EnvelopeRecipient refuses is never sent to (CURLE_BAD_FUNCTION_ARGUMENT).
int SendSmtpMessage(const MailAccount& account, const char* to, const std::string& message,
                    bool (*shouldStop)(void* context), void* context);
