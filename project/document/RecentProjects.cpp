// The recent-project list and its file.
#include "project/document/RecentProjects.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "app/App_Plx.h"
#include "platform/DateTime.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "project/document/PlxProject.h"
#include "settings/base/Profile.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>

namespace {

// Keeps the application's list of recent project entries in step with the list file and with the
// projects that are open. The list holds untyped pointers and owns what they point to, so the code
// here casts, allocates and deletes the entries. Reading appends entries that have only a path;
// attaching, moving and detaching then switch an entry between following a project and holding a
// path. These changes stay in memory until the list is saved, which touching an entry does at
// once. Without an application there is no list, and the functions do nothing or return empty
// results.
std::vector<void*>* RecentList() {
    return ThePlx ? &ThePlx->recentProjects : nullptr;
}

// The lengths are compared first because strncasecmp looks at a.size() characters only: "/a/b"
// would otherwise equal "/a/bc".
bool RecentSamePath(const std::string& a, const char* b) {
    return b && a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

std::string RecentRealPath(PlxProject* project) {
    if (!project || project->Path.IsEmpty()) return {};
    const char* real = project->Path.GetMapped();
    return real ? real : "";
}

// The value of key="..." at or after from (key found without regard to case): the text between
// the quotes, and the position behind the closing quote; false when there is none.
bool RecentQuotedValue(const char* from, const char* key, std::string& value, const char** after) {
    const char* at = FindNoCase(from, key);
    if (!at) return false;
    // The key carries its own opening quote, so the value starts right behind it. With
    // recent="/a/b" the value is /a/b and the position after it is behind the second quote.
    const char* open = at + std::strlen(key);
    const char* close = std::strchr(open, '"');
    if (!close) return false;
    value.assign(open, size_t(close - open));
    *after = close + 1;
    return true;
}

std::string RecentTrim(const std::string& text) {
    size_t begin = 0, end = text.size();
    auto strip = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '"'; };
    while (begin < end && strip(text[begin]))
        ++begin;
    while (end > begin && strip(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

DateTime RecentNowUtc() {
    return UtcDateTime(time(nullptr));
}

// Returns a copy of the pointers, so a caller's loop is not disturbed when the list changes. The
// entries still belong to the list and must not be deleted through the copy.
std::vector<RecentProject*> RecentEntries() {
    std::vector<RecentProject*> entries;
    if (std::vector<void*>* list = RecentList())
        for (void* each : *list)
            entries.push_back(static_cast<RecentProject*>(each));
    return entries;
}

std::string RecentPath(const RecentProject* entry) {
    if (!entry) return {};
    if (entry->project) return RecentRealPath(entry->project);
    return entry->path.value_or("");
}

// An attached entry is compared by its project's current path, even if it still stores another
// one. Attached projects without a path never match.
RecentProject* FindRecentByPath(const char* path) {
    if (!path) return nullptr;
    for (RecentProject* entry : RecentEntries()) {
        if (entry->project) {
            if (!entry->project->Path.IsEmpty() && RecentSamePath(RecentRealPath(entry->project), path))
                return entry;
        } else if (entry->path && RecentSamePath(*entry->path, path)) {
            return entry;
        }
    }
    return nullptr;
}

RecentProject* FindRecentRecord(PlxProject* project) {
    if (!project) return nullptr;
    for (RecentProject* entry : RecentEntries())
        if (entry->project == project) return entry;
    return nullptr;
}

std::string RecentListFile() {
    const StrBuf& config = GetProfileConfigPath();
    if (!config.IsEmpty()) {
        char* folder = GetFolder(config.Text(), true);
        std::string file;
        if (folder && *folder && std::strcmp(folder, config.Text()) != 0)
            file = std::string(folder) + "recentPlxProjects.txt";
        // The folder text is freed only after the file name has been built from it.
        free(folder);
        if (!file.empty()) return file;
    }
    return "recent.txt";
}

void ReadRecentProjects() {
    std::vector<void*>* list = RecentList();
    if (!list) return;
    const DateTime now = RecentNowUtc();
    // A negative timeout counts as 0, which switches expiry off.
    const int32_t days = std::max<int32_t>(ThePlx->recentTimeout, 0);
    char* text = nullptr;
    ReadTextFile(RecentListFile().c_str(), &text, false);
    if (!text) return;
    const char* at = text;
    std::string value;
    const char* after = nullptr;
    while (RecentQuotedValue(at, "recent=\"", value, &after)) {
        // The search goes on behind this path whatever happens to the entry, so each skipped entry
        // still moves the loop forward.
        at = after;
        const std::string path = RecentTrim(value);
        if (path.empty()) continue;
        LogPrintf(0, "check file '%s'\n", path.c_str());
        if (!PathExists(path.c_str())) {
            LogPrintf(0, "Recent project file '%s' doesn't exist anymore, removing from list\n",
                      path.c_str());
            continue;
        }
        // The first entry kept for a path wins, including one that was in the list before reading.
        if (FindRecentByPath(path.c_str())) continue;
        std::string stamp;
        const char* stampEnd = nullptr;
        if (!RecentQuotedValue(at, "checked=\"", stamp, &stampEnd)) continue;
        if (stamp.size() > 199) stamp.resize(199);
        DateTime checked;
        ParseTimeStamp(stamp.c_str(), checked);
        DateTime expiry = checked;
        DateTime duration;
        // The day field is filled from 16 bits, so the timeout is capped at 60000 to keep the
        // conversion from wrapping.
        duration.day = uint16_t(std::min<int32_t>(days, 60000));
        expiry.Add(duration);
        // With a timeout of 30 days, an entry checked 40 days ago is kept while the list holds up
        // to nine entries and dropped once it holds ten.
        if (days == 0 || expiry.IsLaterThan(now) || list->size() < 10) {
            auto* entry = new RecentProject;
            entry->path = path;
            entry->checked = checked;
            list->push_back(entry);
        }
    }
    free(text);
}

void SaveRecentList() {
    std::vector<RecentProject*> entries = RecentEntries();
    if (entries.empty()) return;
    std::string text;
    bool leftOut = false;
    for (RecentProject* entry : entries) {
        if (!entry->project && !entry->path) continue;
        const std::string path = RecentPath(entry);
        // Reading ends a value at the first quote, so a path such as a"b would come back as a.
        if (path.find_first_of("\"\r\n") != std::string::npos) {
            leftOut = true;
            continue;
        }
        char* stamp = FormatTimeStamp(entry->checked);
        text += "recent=\"" + path + "\"\n";
        // The checked line is written even without a stamp text. Reading takes the next checked
        // value it finds behind a path, so a left-out line would give this entry the stamp of the
        // following one.
        text += std::string("checked=\"") + (stamp ? stamp : "") + "\"\n";
        free(stamp);
    }
    if (leftOut)
        LogPrintf(1, "WARNING: recent projects with a quote or line break in their path are not listed\n");
    if (!text.empty()) WriteWholeFile(RecentListFile().c_str(), text.c_str(), int64_t(text.size()), false);
}

// Only the entries are deleted; attached projects are left alone, and the emptied list stays with
// the application.
void FreeRecentProjects() {
    std::vector<void*>* list = RecentList();
    if (!list) return;
    while (!list->empty()) {
        delete static_cast<RecentProject*>(list->back());
        list->pop_back();
    }
}

void TouchRecentProject(PlxProject* project) {
    RecentProject* entry = FindRecentRecord(project);
    if (!entry) return;
    entry->checked = RecentNowUtc();
    SaveRecentList();
}

void MoveRecentToFront(PlxProject* project) {
    std::vector<void*>* list = RecentList();
    if (!list || !project || project->Path.IsEmpty()) return;
    const std::string real = RecentRealPath(project);
    if (RecentProject* old = FindRecentRecord(project)) {
        // The old entry leaves the list before the search by path, which would otherwise find it
        // again. It is deleted only after its check time has been carried over.
        list->erase(std::find(list->begin(), list->end(), old));
        RecentProject* entry = FindRecentByPath(real.c_str());
        if (!entry) {
            entry = new RecentProject;
            entry->path = real;
            list->insert(list->begin(), entry);
        }
        entry->checked = old->checked;
        entry->project = project;
        delete old;
        return;
    }
    RecentProject* entry = FindRecentByPath(real.c_str());
    if (!entry) {
        entry = new RecentProject;
        entry->path = real;
        list->insert(list->begin(), entry);
    }
    entry->project = project;
    entry->checked = RecentNowUtc();
}

void AttachNewProject(PlxProject* project, const char* path) {
    std::vector<void*>* list = RecentList();
    if (!list || !project) return;
    if (RecentProject* entry = path ? FindRecentByPath(path) : nullptr) {
        entry->project = project;
        // The stored path can go because an attached entry takes its path from the project;
        // detaching stores one again.
        entry->path.reset();
        return;
    }
    const std::string real = RecentRealPath(project);
    if (RecentProject* entry = FindRecentByPath(real.c_str())) {
        entry->project = project;
        return;
    }
    auto* entry = new RecentProject;
    entry->path = real;
    entry->project = project;
    list->insert(list->begin(), entry);
}

// Must run while the project is still alive, since its path is read here. A project without a path
// leaves an entry with neither project nor path, which saving skips and a search by path cannot
// find.
void DetachRecentProject(PlxProject* project) {
    RecentProject* entry = FindRecentRecord(project);
    if (!entry) return;
    if (project->Path.IsEmpty())
        entry->path.reset();
    else
        entry->path = RecentRealPath(project);
    entry->project = nullptr;
}

void RemoveRecentOf(PlxProject* project) {
    std::vector<void*>* list = RecentList();
    if (!list || !project) return;
    // The predicate runs once per element, so deleting inside it frees each matching entry exactly
    // once.
    std::erase_if(*list, [project](void* each) {
        auto* entry = static_cast<RecentProject*>(each);
        if (entry->project != project) return false;
        delete entry;
        return true;
    });
}
