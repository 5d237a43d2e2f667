#pragma once
// Status and assignment notifications of the versions of a project's subs: the pending change
// records, the e-mails that tell the artists, and their acknowledgement. A change is pending while a
// version's "status" differs from its "prevstatus" (or "assign" from "prevassign"); a successful
// e-mail to the current assignee copies the current value over.
//
// Threads: main thread. The application's "Status" and "Assign" tables are read under its lock.
#include "platform/StrBuf.h"
#include "script/core/ScriptVal.h"

#include <string>

class BaseNode;
namespace orvel {
class Email;
}

// One pending change of a project (PlxProject::Changes).
struct ProjectChange {
    std::string clipName;
    std::string changed; // "Status" or "Assign"
    std::string oldValue, newValue;
    // {"ClipName", "Changed", "Old", "New"}
    ScriptVal Table() const;
};

// The clip name of a version: the name of the library of its source node's graph, "<unknown>"
// when there is none.
std::string VersionClipName(BaseNode* version);

// The status e-mail of the version, and the assignment e-mails ("Unassigned" to the previous
// assignee, "Assigned" to the current one), sent whenever the entries and addresses exist.
void SendStatusMail(BaseNode* version);
void SendAssignMail(BaseNode* version);
// The on-sent callbacks: after a successful send, the version's last-told value takes the current
// one, and the open project that holds the version is marked changed and rebuilds its changes.
void AcknowledgeStatusMail(orvel::Email* email);
void AcknowledgeAssignMail(orvel::Email* email);

// Replaces every "[ShotName]", "[LinkToComp]", "[Name]", "[Sender]" and "[Vadi]" in text, letter
// case ignored; what a replacement inserts is not searched again.
void ExpandShotPlaceholders(BaseNode* version, const char* name, const char* sender, StrBuf& text);
