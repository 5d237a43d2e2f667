// The report modes of the script pane: a bug report or feature request window holds a one-line
// subject pane and a description pane; F9 hands both to the user's mail program, addressed to the
// build's report mailbox, and closes the window.
//
// Threads: main thread only (the mail program is waited for).
#include "platform/Log.h"
#include "platform/MapiMail.h"
#include "platform/ProgramFolders.h"
#include "platform/StrBuf.h"
#include "platform/VirtualKeys.h"
#include "platform/Window.h"
#include "script/util/NativePath.h"
#include "scripting/panes/ReportAddresses.h"
#include "scripting/panes/ScriptPaneHost.h"
#include "scripting/panes/View_Script.h"

#include <unistd.h>

#include <string>

void View_Script::UpdateReport() {
    if (!owner || !control) return;
    // KeyHit takes the key: of the window's two report panes only the first to look acts.
    if (!owner->HasFocus() || !owner->KeyHit(VK_F1 + 8, 0)) return;
    SubmitReport();
}

void View_Script::SubmitReport() {
    View_Script* subjectPane = FindPaneScript(owner, "TopSingle");
    View_Script* descriptionPane = FindPaneScript(owner, "BottomSingle");
    if (!subjectPane || !descriptionPane) return;
    const std::string subjectText = subjectPane->GetText();
    const std::string descriptionText = descriptionPane->GetText();
    if (subjectText.empty() || descriptionText.empty()) return;

    MapiMail mail;
    const bool bugs = mode == SPM_BugReport;
    // An empty address adds no recipient: the mail program asks the user for one.
    const char* address = bugs ? kBugReportAddress : kFeatureRequestAddress;
    if (*address) mail.AddRecipient(address);
    StrBuf subject(bugs ? "BUGS" : "FEATURE");
    subject.AppendFormat(" %s", subjectText.c_str());
    LogPrintf(0, "Sending mail\n subject:'%s'\n", subject.Text());
    LogPrintf(0, " body'%s'\n", descriptionText.c_str());

    subject.ReplaceFirst("<short oneline description of the bug>", "");
    subject.ReplaceFirst("<short oneline description of the feature request>", "");
    mail.body.Set(descriptionText.c_str());
    mail.body.ReplaceFirst("<bigger description here>", "");
    mail.SetSubject(subject.Text());
    mail.Send(0);

    if (ScriptPaneHost* host = GetScriptPaneHost()) host->CloseWindow(owner);
    // The mail program may have moved the process's current folder.
    if (chdir(NativePath(ProgramFolder).c_str()) != 0)
        LogPrintf(2, "ERROR: could not return to the program folder \"%s\"\n", ProgramFolder);
}
