/*
 * Tells people by e-mail when a version's status or assignee has changed, and keeps the project's
 * list of such changes. A change is a difference between a current text ("status", "assign") and
 * the one last told ("prevstatus", "prevassign"). SendNotifications walks the versions and queues
 * mails for the differences; once a mail reports result 0, its callback copies the current text
 * over the told one and lets ProcessStatusChanges rebuild the list. Addresses and status messages
 * come from tables in ThePlx, which are read under ThePlx->lock.
 */
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "app/App_Plx.h"
#include "media/items/ThumbItem.h"
#include "project/GraphServices.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectNotifications.h"
#include "settings/Email.h"
#include "settings/MailText.h"
#include "settings/PrefsStore.h"
#include "views/MiconTables.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <strings.h>

namespace {

// An absent text (nullopt) is kept apart from an empty one: a version without a "prevstatus" is
// not tracked, while one whose "prevstatus" is "" differs from "Done" and counts as changed.
std::optional<std::string> NotifyText(BaseNode* node, const char* name) {
    const char* text = node ? Graph().GetNodeText(node, name) : nullptr;
    if (!text) return std::nullopt;
    return std::string(text);
}

// Both parameters hold texts, and they differ.
bool NotifyPending(BaseNode* version, const char* current, const char* told) {
    std::optional<std::string> now = NotifyText(version, current), before = NotifyText(version, told);
    return now && before && *now != *before;
}

// The pointer leads into ThePlx's own tables, so callers hold ThePlx->lock for as long as they use
// it or an entry found through it.
const ScriptVal* NotifyTable(const char* name) {
    return ThePlx ? ThePlx->miconTables.FindKeyNestConst(name) : nullptr;
}

// The entry's text field; empty when missing or no text.
std::string NotifyField(const ScriptVal* entry, const char* key, bool* present = nullptr) {
    const ScriptVal& value = entry->FindKeyConst(key);
    // The flag tells a missing field from an empty text, which the returned string alone cannot
    // do.
    if (present) *present = value.IsString();
    return value.IsString() ? value.ToString("") : "";
}

// True means that the key exists, whatever type its value has. Pass null for the text to ask for
// no more than that.
bool NotifyPreference(const char* key, std::string* text) {
    if (!ThePlx) return false;
    ScriptVal value;
    if (!ThePlx->prefs.Get(key, value)) return false;
    if (text) *text = value.ToString("");
    return true;
}

// Reads the preferences without taking ThePlx->lock; NotifyStatus and NotifyAssign call it before
// they take the lock.
std::string NotifySender() {
    StrBuf sender;
    if (ThePlx) ExpandSenderName(ThePlx->prefs, sender);
    return sender.Text() ? sender.Text() : "";
}

// Builds and queues one e-mail; the creator's reference is dropped.
void NotifyQueue(BaseNode* version, const std::string& name, const std::string& address, const char* subject,
                 const std::string& body, const std::string& sender, orvel::EmailCallback callback,
                 bool withNode) {
    auto* email = new orvel::Email();
    // This reference keeps the e-mail alive through Send, until the DecRef at the end.
    email->IncRef();
    email->recipient.Format("%s <%s>", name.c_str(), address.c_str());
    email->subject.Set(subject);
    StrBuf text(body.c_str());
    // Machine placeholders go first, so shot, artist or sender names inserted by the next step are
    // not searched for them.
    ExpandMachinePlaceholders(text);
    ExpandShotPlaceholders(version, name.c_str(), sender.c_str(), text);
    email->body.Set(text.Text() ? text.Text() : "");
    email->callback = callback;
    // The owner is how NotifyAcknowledge finds the version again. A mail that has a callback
    // therefore needs it; the "Unassigned" mail has neither.
    if (withNode) email->SetOwner(Graph().NodeObject(version));
    orvel::Email::Send(email);
    email->DecRef();
}

// The assignee's address; false when the artist or the address is missing. Under the lock.
bool NotifyAddress(const std::string& artist, std::string& address) {
    const ScriptVal* entry = FindAssignee(NotifyTable("Assign"), artist.c_str());
    if (!entry) return false;
    bool present = false;
    address = NotifyField(entry, "EMail", &present);
    return present;
}

// The mail goes to the version's assignee with the status as subject. Without a table entry for
// the status, an assignee or an address nothing is queued, and "prevstatus" stays as it is.
void NotifyStatusLocked(BaseNode* version, const std::string& sender) {
    std::optional<std::string> status = NotifyText(version, "status");
    const ScriptVal* entry = status ? FindStatus(NotifyTable("Status"), status->c_str()) : nullptr;
    if (!entry) return;
    std::string message = NotifyField(entry, "Message");
    std::optional<std::string> assignee = NotifyText(version, "assign");
    std::string address;
    if (!assignee || !NotifyAddress(*assignee, address)) return;
    NotifyQueue(version, *assignee, address, status->c_str(), message, sender, AcknowledgeStatusMail, true);
}

// Up to two mails, each switched on by its own preference. With "prevassign" A and "assign" B, A
// gets "Unassigned" and B gets "Assigned". Just the second carries a callback, so "prevassign"
// moves on to B when B's mail is acknowledged, not when A's is.
void NotifyAssignLocked(BaseNode* version, const std::string& sender) {
    std::string body, address;
    if (NotifyPreference("Assign.Message.Unassign", &body)) {
        std::optional<std::string> previous = NotifyText(version, "prevassign");
        if (previous && NotifyAddress(*previous, address))
            NotifyQueue(version, *previous, address, "Unassigned", body, sender, nullptr, false);
    }
    if (NotifyPreference("Assign.Message.Assign", &body)) {
        std::optional<std::string> assignee = NotifyText(version, "assign");
        if (assignee && NotifyAddress(*assignee, address))
            NotifyQueue(version, *assignee, address, "Assigned", body, sender, AcknowledgeAssignMail, true);
    }
}

void NotifyStatus(BaseNode* version) {
    if (!ThePlx || !version) return;
    std::string sender = NotifySender();
    std::scoped_lock hold(ThePlx->lock);
    NotifyPreference("Status.Notify.Edit", nullptr); // read; nothing depends on it
    NotifyStatusLocked(version, sender);
}

void NotifyAssign(BaseNode* version) {
    if (!ThePlx || !version) return;
    std::string sender = NotifySender();
    std::scoped_lock hold(ThePlx->lock);
    NotifyPreference("Assign.Notify.Edit", nullptr);
    NotifyAssignLocked(version, sender);
}

// Every version of every sub of the project, in walk order.
template <typename Visit> void NotifyWalk(const PlxProject& project, Visit visit) {
    GraphServices& graph = Graph();
    // The cursors start at 0 and are advanced by the graph calls. Subs without a main graph and
    // empty clip or version places are passed over, so visitors never get a null version.
    int32_t subCursor = 0;
    while (Thumb_Item* sub = project.NextSub(subCursor)) {
        auto* rendered = dynamic_cast<Thumb_Render*>(sub);
        BaseGraph* main = rendered ? graph.MainGraph(rendered->library) : nullptr;
        if (!main) continue;
        int32_t trackCursor = 0;
        while (_TrackM* track = graph.GraphNextTrack(main, &trackCursor)) {
            int32_t clips = graph.TrackClipCount(track);
            for (int32_t c = 0; c < clips; ++c) {
                _ClipM* clip = graph.TrackClipAt(track, c);
                if (!clip) continue;
                _TrackV* versions = graph.GetClipVersionTrack(clip);
                int32_t count = versions ? graph.VersionTrackCount(versions) : 0;
                for (int32_t v = 0; v < count; ++v)
                    if (BaseNode* version = graph.ClipFindVersion(clip, v)) visit(version);
            }
        }
    }
}

// Runs when a mail is finished. A result other than 0 leaves the told text alone, so the change
// stays pending.
void NotifyAcknowledge(orvel::Email* email, const char* current, const char* told) {
    if (!email || email->result != 0) return;
    BaseNode* version = Graph().ObjectNode(email->Owner());
    if (!version) return;
    std::optional<std::string> now = NotifyText(version, current);
    if (now && NotifyText(version, told)) Graph().SetNodeText(version, told, now->c_str());
    // The project that holds the version, which need not be the active one.
    if (!ThePlx) return;
    // The first project that contains the version is marked for saving, because its node text was
    // written, and its change list is rebuilt so that the acknowledged entry drops out.
    for (PlxProject* project : ThePlx->projects)
        if (project && project->FindItemByNodeGraph(version)) {
            project->SetNeedsSaving(true);
            project->ProcessStatusChanges();
            return;
        }
}

// Replaces every occurrence of the placeholder (ASCII case ignored), going on after each insert.
void NotifyReplaceAll(std::string& text, const char* placeholder, const std::string& replacement) {
    // Moving past the inserted text keeps a replacement that itself contains the placeholder from
    // being expanded again without end.
    size_t length = std::strlen(placeholder);
    for (size_t at = 0; at + length <= text.size();) {
        if (strncasecmp(text.c_str() + at, placeholder, length) == 0) {
            text.replace(at, length, replacement);
            at += replacement.size();
        } else {
            ++at;
        }
    }
}

} // namespace

ScriptVal ProjectChange::Table() const {
    ScriptVal table(SVT_Table);
    table["ClipName"] = clipName.c_str();
    table["Changed"] = changed.c_str();
    table["Old"] = oldValue.c_str();
    table["New"] = newValue.c_str();
    return table;
}

// The name is sought in the library of the referenced graph's loader, then in the source node's
// own library. No library at all gives "<unknown>", while a library without a name gives an empty
// text.
std::string VersionClipName(BaseNode* version) {
    // The source node is the reference in the sub's graph; the clip's name is that of the media
    // item's library, which holds the loader of the graph it references.
    BaseNode* source = version ? Graph().GetSourceNode(version) : nullptr;
    BaseNode* loader = source ? Graph().GetGraphLoader(source) : nullptr;
    GraphLibB* library = loader ? Graph().GetNodeLibB(loader) : nullptr;
    if (!library && source) library = Graph().GetNodeLibB(source);
    const char* name = library ? Graph().LibraryName(library) : nullptr;
    return library ? std::string(name ? name : "") : std::string("<unknown>");
}

// Queues without comparing "status" to "prevstatus"; SendNotifications makes that comparison
// before it sends.
void SendStatusMail(BaseNode* version) {
    NotifyStatus(version);
}

void SendAssignMail(BaseNode* version) {
    NotifyAssign(version);
}

void AcknowledgeStatusMail(orvel::Email* email) {
    NotifyAcknowledge(email, "status", "prevstatus");
}

void AcknowledgeAssignMail(orvel::Email* email) {
    NotifyAcknowledge(email, "assign", "prevassign");
}

void ExpandShotPlaceholders(BaseNode* version, const char* name, const char* sender, StrBuf& text) {
    GraphServices& graph = Graph();
    BaseNode* source = version ? graph.GetSourceNode(version) : nullptr;
    GraphLibB* library = source ? graph.GetNodeLibB(source) : nullptr;
    // The source node lies in the sub's graph: the shot is the media item whose graph it
    // references, named as the change records name the clip.
    const std::string shot = library ? VersionClipName(version) : "<unknown shot>";
    // Three outcomes: no library or loader leaves "<unknown comp>", a loader without a first
    // sequence entry gives "No Comp", otherwise that entry is inserted.
    std::string comp = "<unknown comp>";
    if (BaseNode* loader = library ? graph.GetGraphLoader(source) : nullptr) {
        LoaderMedia media;
        graph.ReadLoader(loader, &media);
        const char* first = media.sequence ? media.sequence->Seek(0) : nullptr;
        comp = first ? first : "No Comp";
    }
    std::string out = text.Text() ? text.Text() : "";
    // Each replacement scans the result of the one before, so the order counts: a shot name that
    // contains "[Name]" would have that part expanded too.
    NotifyReplaceAll(out, "[ShotName]", shot);
    NotifyReplaceAll(out, "[LinkToComp]", comp);
    NotifyReplaceAll(out, "[Name]", name ? name : "");
    NotifyReplaceAll(out, "[Sender]", sender ? sender : "");
    NotifyReplaceAll(out, "[Vadi]", "My hovercraft is full of eels.");
    text.Set(out.c_str());
}

// The project owns its change records and rebuilds them from scratch here, so a ProjectChange
// pointer taken earlier is dead after this call. The status listeners run once at the end, even
// when the list is empty.
void PlxProject::ProcessStatusChanges() {
    for (ProjectChange* change : Changes)
        delete change;
    Changes.clear();
    NotifyWalk(*this, [&](BaseNode* version) {
        std::string clipName = VersionClipName(version);
        std::optional<std::string> status = NotifyText(version, "status"),
                                   told = NotifyText(version, "prevstatus");
        if (status && told && *status != *told) {
            // A changed status is listed if the status table knows it and its "Action" is "email"
            // in any case or is no text at all. "Email" counts, "none" does not, and a missing
            // "Action" does.
            bool counts = false;
            if (ThePlx) {
                // Held for a single lookup and released before the walk goes on; the entry pointer
                // must not outlive this block.
                std::scoped_lock hold(ThePlx->lock);
                if (const ScriptVal* entry = FindStatus(NotifyTable("Status"), status->c_str())) {
                    bool hasAction = false;
                    std::string action = NotifyField(entry, "Action", &hasAction);
                    counts = !hasAction || strcasecmp(action.c_str(), "email") == 0;
                }
            }
            if (counts) Changes.push_back(new ProjectChange{clipName, "Status", *told, *status});
        }
        std::optional<std::string> assign = NotifyText(version, "assign"),
                                   before = NotifyText(version, "prevassign");
        if (assign && before && *assign != *before)
            Changes.push_back(new ProjectChange{clipName, "Assign", *before, *assign});
    });
    orvel::CallHookList(this, 0, &StatusListeners);
}

// Status and assignee are judged separately, so one version can cause mails for both. The told
// texts are not touched here; that is left to the acknowledge callbacks.
void PlxProject::SendNotifications() {
    NotifyWalk(*this, [&](BaseNode* version) {
        if (NotifyPending(version, "status", "prevstatus")) NotifyStatus(version);
        if (NotifyPending(version, "assign", "prevassign")) NotifyAssign(version);
    });
}
