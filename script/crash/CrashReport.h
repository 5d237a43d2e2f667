#pragma once
// The crash report: asks the user whether to submit, shows the report dialog, packs the dump, the
// log and the user's files into a zip archive in the crash folder and mails it with the
// description (Mail.h, Smtp.h). When nothing was sent the description joins the archive, which
// is then shown in the file manager for sending by other means. Nothing leaves the machine before
// the user presses "Send Report". Everything runs on the calling thread.
//
// The dialog and the message boxes are a CrashReportUI: the orvelScript program shows them with
// GTK (platform/dialogs/), the tests script them.
#include "script/ScriptApi.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace KsExceptionHandler {

class MxResolver;

// What the dialog shows and the user edits.
struct CrashReportFields {
    std::string sender;
    std::string subject;
    std::string server;
    std::string description;
    std::string attachments[5];
    bool attachApplicationInfo = true;
    bool attachMiniDump = true;
};

enum class CrashReportFocus { Subject, Sender, Description };
enum class CrashReportButton { SendReport, Cancel };
enum class CrashReportBoxStyle { ErrorOk, InformationOk, ErrorRetryCancel };
enum class CrashReportAnswer { Ok, Retry, Cancel };

struct CrashReportDialogContent {
    std::string title;       // the window title
    std::string wikiAddress; // empty: the wiki button is inactive
    CrashReportFocus focus = CrashReportFocus::Subject;
};

class ORVEL_API CrashReportUI {
public:
    virtual ~CrashReportUI() = default;
    // The opening question (Yes and No, an error icon): true for Yes.
    virtual bool Ask(const std::string& question, const std::string& title) = 0;
    // Shows the dialog with fields until "Send Report" or "Cancel"; fields come back edited. The
    // folder buttons browse ("Attach File", all files) into their attachment field, and the wiki
    // button opens content.wikiAddress, both inside the dialog.
    virtual CrashReportButton ShowDialog(const CrashReportDialogContent& content,
                                         CrashReportFields& fields) = 0;
    virtual CrashReportAnswer MessageBox(const std::string& text, const std::string& title,
                                         CrashReportBoxStyle style) = 0;
    // Shows the archive's folder in the file manager.
    virtual void Reveal(const std::string& folder) = 0;
};

// The back end a program installs (the GTK one, when the program links it): the factory answers
// null when it cannot show a dialog (no display). Main thread, before the first report.
using CrashReportUIFactory = CrashReportUI* (*)();
ORVEL_API void SetCrashReportUIFactory(CrashReportUIFactory factory);
ORVEL_API CrashReportUIFactory GetCrashReportUIFactory();

// The system's ways to show a folder and open a web address ("xdg-open", from an argument vector).
ORVEL_API void RevealFolderWithSystem(const std::string& folder);
ORVEL_API void OpenWebWithSystem(const std::string& address);

// For tests: the clock, the resolver and the reply time-out of a report.
struct CrashReportEnvironment {
    time_t now = 0;                 // 0: the current time
    MxResolver* resolver = nullptr; // null: the system's DNS
    uint32_t replyTimeoutMs = 180000;
};

// The report of a crash (or, with snapshot, of a snapshot) whose dump and log are written. The
// dump and log are packed only when they are regular files of this user inside the crash folder
// of program. True when the report was sent.
ORVEL_API bool DoCrashDump(CrashReportUI& ui, const char* program, const char* dumpPath, const char* logPath,
                           const char* processor, const char* version, const char* modulePath,
                           const char* address, bool snapshot,
                           const CrashReportEnvironment& environment = {});

// The derived texts, for the dialog's caller and the tests.
ORVEL_API std::string CrashReportProgramName(const char* program);
ORVEL_API std::string CrashReportEntryName(const char* path, const std::string& timeStamp);
ORVEL_API std::string CrashReportTitle(bool snapshot, const std::string& moduleName,
                                       const std::string& address);
ORVEL_API std::string CrashReportSubject(const std::string& program, const std::string& processor,
                                         const std::string& version, const std::string& moduleName,
                                         const std::string& moduleVersion, const std::string& address,
                                         const std::string& subjectField);
ORVEL_API std::string CrashReportWikiAddress(const std::string& program, const std::string& version,
                                             const std::string& moduleName, const std::string& moduleVersion,
                                             const std::string& address);
// A sender with "@" not first, a "." after it and at least 3 characters from that "." on.
ORVEL_API bool CrashReportSenderValid(const std::string& sender);

// The settings file "ExceptionHandler" in the profile: "MailSender" and "MailServer". Reading
// ignores, with a warning, a file that is a link, not ours, open to others or above 64 KiB.
ORVEL_API void ReadCrashReportSettings(std::string* sender, std::string* server);
ORVEL_API bool WriteCrashReportSettings(const std::string& sender, const std::string& server);
// Parses the settings text (exposed for the mutation tests).
ORVEL_API void ParseCrashReportSettings(const std::string& text, std::string* sender, std::string* server);

} // namespace KsExceptionHandler
