#pragma once
// The texts of an outgoing e-mail: the machine placeholders of the sender name, the account and
// header values read from the "Email." preferences, and the message itself as it goes over SMTP.
//
// Header texts come from artist names, addresses, status names and project data, which may be
// other people's: CR and LF are removed from every header text (they would add headers or
// recipients), and an envelope recipient holding a blank or a control byte is refused.
//
// Threads: plain functions, any thread (the preference store has its own lock). The placeholder
// expansion may wait for the host-name look-up of "[IPAddress]".
#include "platform/StrBuf.h"

#include <ctime>
#include <string>

class PrefsStore;

// Replaces every "[User]", "[Computer]" and "[IPAddress]" (letter case ignored) in text; what a
// replacement inserts is not searched again. "[User]" is $USERNAME when set, else the login name;
// "[Computer]" $COMPUTERNAME when set, else the short host name; "[IPAddress]" the first IPv4
// address of the computer name, else "127.0.0.1".
void ExpandMachinePlaceholders(StrBuf& text);

// The sender name ("Email.Sender.Name") with the placeholders expanded; empty when the key is
// absent, not a text or empty.
void ExpandSenderName(PrefsStore& prefs, StrBuf& out);

// What one e-mail is sent with, read from the "Email." preferences when it is sent.
struct MailAccount {
    std::string from;          // "Name <address>", the address alone, or the stored name
    std::string replyTo;       // empty: no Reply-To header
    std::string senderAddress; // the envelope sender
    std::string server;
    int port = 0;
    bool hasPort = false;
    bool authenticate = false;
    std::string username;
    std::string password; // plain, never logged
    bool useSecureConnection = false;
};
MailAccount ReadMailAccount(PrefsStore& prefs);

// The envelope recipient of a "To" text: the address inside "<...>", else the whole text. False
// for a text holding a control byte and for an empty address or one holding a blank.
bool EnvelopeRecipient(const char* to, std::string& address);

// The message as it goes to the server: From, Reply-To (when set), To, Subject, Date, Message-ID,
// MIME-Version and a text/plain body in UTF-8, lines ending in CR LF. Every text is made valid
// UTF-8 (bytes that are not are taken as Latin-1); non-ASCII header text goes as encoded words.
std::string BuildMailMessage(const MailAccount& account, const char* to, const char* subject,
                             const char* body, time_t now);
