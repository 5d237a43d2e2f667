// Reading a project file: the file's text becomes a script (the translated document, or the file
// itself when it is Lua text), which runs restricted against a new project; then the info block and
// the play paths are applied.
#include "project/document/ProjectLoader.h"

#include "RenderDevices/LowLevel2/Files.h"
#include "app/App_Plx.h"
#include "app/RestrictedLoad.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "project/GraphServices.h"
#include "project/ProjectOperations.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectList.h"
#include "project/document/ProjectLoadValues.h"
#include "project/document/RecentProjects.h"
#include "settings/ConfigKeys.h"
#include "settings/base/SettingsRegistry.h"
#include "views/PaneViews.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Clears the application's loading bit on every way out.
class ProjectLoaderLoadingBit {
public:
    explicit ProjectLoaderLoadingBit(App_Plx* application) : m_App(application) {
        if (m_App) m_App->flags |= App_Plx::kFlagLoading;
    }
    ~ProjectLoaderLoadingBit() {
        if (m_App) m_App->flags &= ~App_Plx::kFlagLoading;
    }

private:
    App_Plx* m_App;
};

size_t ProjectLoaderCount(const std::string& text, const char* word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++count;
    return count;
}

// Each record of the document's play paths becomes a playlist of the loaded project; the sub is
// found by name among the items, the track in the sub's main graph.
void ProjectLoaderApplyPlaylists(PlxProject* project, const std::vector<ProjectPlaylistRecord>& records) {
    for (const ProjectPlaylistRecord& record : records) {
        _trackPlaylist* playlist = project->CreatePlaylist(record.name.c_str());
        playlist->subName = record.sub;
        playlist->trackName = record.track;
        Thumb_Item* sub = project->FindItem(record.sub.c_str(), false);
        playlist->subItem = sub;
        auto* rendered = dynamic_cast<Thumb_Render*>(sub);
        if (rendered && rendered->library)
            playlist->track =
                Graph().GraphTrackByName(Graph().MainGraph(rendered->library), record.track.c_str());
        playlist->SetPlayPathKeys(record.keys);
    }
}

// The value of an info-block key line (key="value"): the text between the line's outer quotes,
// with any quote inside it kept (a path may hold one); a value without quotes as it stands.
const char* ProjectLoaderInfoValue(const char* key, const char* begin, const char* end) {
    const char* value = FindKeyValue(key, begin, end);
    if (!value) return nullptr;
    static thread_local std::string kept;
    kept = value;
    if (kept.size() >= 2 && kept.front() == '"' && kept.back() == '"') kept = kept.substr(1, kept.size() - 2);
    return kept.empty() ? nullptr : kept.c_str();
}

} // namespace

PlxProject* ReadProjectXml(App_Plx* application, const char* path, bool lock, bool readOnly) {
    // Step 1.
    bool autoLock = false;
    GetSettingBool("AUTOLOCK", autoLock);
    if (autoLock) lock = true;
    ProjectLoaderLoadingBit loading(application);

    // Step 2.
    std::string file;
    if (path) {
        file = path;
    } else {
        const char* chosen = application ? application->AskFile(0, nullptr, nullptr) : nullptr;
        if (!chosen) return nullptr;
        file = chosen;
    }

    // Step 3. Oversized files are refused before anything is read.
    LogPrintf(0, "Loading project '%s'\n", file.c_str());
    const int64_t size = GetFileLength(file.c_str());
    if (size > kMaxProjectFileBytes) {
        LogPrintf(2, "ERROR: project file '%s' is larger than %lld bytes\n", file.c_str(),
                  static_cast<long long>(kMaxProjectFileBytes));
        LogPrintf(0, "DONE\n");
        return nullptr;
    }
    char* raw = nullptr;
    const int64_t length = ReadTextFile(file.c_str(), &raw, true);
    if (!raw || length <= 0) {
        std::free(raw);
        LogPrintf(0, "DONE\n");
        return nullptr;
    }

    // Step 4.
    ProjectScript script = TranslateProjectText(raw, size_t(length));
    std::free(raw);
    if (script.kind == ProjectScript::Damaged) {
        LogPrintf(2, "ERROR: project file '%s' is damaged: %s\n", file.c_str(), script.problem.c_str());
        LogPrintf(0, "DONE\n");
        return nullptr;
    }

    // Step 5: a document's version is its root attribute; Lua text names it in its header line.
    const std::optional<std::string> version =
        script.kind == ProjectScript::Document
            ? script.version
            : FindProjectFileVersion(script.text.data(), script.text.size());
    if (version && IsProjectVersionNewer(*version)) {
        const std::string shown = ProjectCommentText(version->substr(0, 99));
        LogPrintf(0, "project file version '%s' newer than expected '%s'\n", shown.c_str(),
                  kProjectFileVersion);
        if (application) application->ShowVersionMismatch(shown.c_str(), file.c_str());
        LogPrintf(0, "DONE\n");
        return nullptr;
    }

    // Step 6.
    PlxProject* project = CreateProject(nullptr, file.c_str());
    if (!project) {
        LogPrintf(0, "DONE\n");
        return nullptr;
    }
    project->Loading = 1;
    project->ReadOnly = 1;
    if (const char* real = project->Path.GetMapped()) GetFileModTime(real, project->FileTime);

    // Step 7.
    project->Lock(false);
    if (lock && project->HoldsLock()) project->ReadOnly = 0;
    if (readOnly) project->ReadOnly = 1;

    // Step 8: the project list made the first page already.
    if (project->Pages.empty()) project->PageCreate(nullptr);

    // Step 9.
    if (application)
        application->BeginLoadProgress(int32_t(ProjectLoaderCount(script.text, "ItemInsert") +
                                               ProjectLoaderCount(script.text, "DropPattern")));

    // Step 10.
    bool ran = false;
    RestrictedRunEnd end = RestrictedRunEnd::NotRun;
    if (application) {
        PlxProject* previous = application->activeProject;
        application->activeProject = project;
        ProjectOps().SetProjectMediaPath(project, nullptr);
        ran = application->RunScript(1, script.text.c_str(), false, true, true);
        end = LastRestrictedRunEnd();
        application->activeProject = previous;
        application->EndLoadProgress();
    }
    // A text that is no script at all is a damaged file: nothing was built, and an empty project
    // left open under the file's name would be saved over it. So is a script that called what a
    // project file may not call: what it built is no project of the file's.
    if ((!ran && end == RestrictedRunEnd::LoadError) || end == RestrictedRunEnd::Refused) {
        if (end == RestrictedRunEnd::Refused)
            LogPrintf(2,
                      "ERROR: project file '%s' is damaged: it calls %s, which a project file may not call\n",
                      file.c_str(), RestrictedRefusedCall().c_str());
        else
            LogPrintf(2, "ERROR: project file '%s' is damaged: neither a project document nor a script\n",
                      file.c_str());
        application->RemoveProject(project);
        LogPrintf(0, "DONE\n");
        return nullptr;
    }
    // A file that holds the load longer than any real project takes is refused as damaged, lest a
    // shared project's file freeze everybody who opens it.
    if (end == RestrictedRunEnd::TimeLimit) {
        LogPrintf(2, "ERROR: project file '%s' is damaged: its script ran longer than %g seconds\n",
                  file.c_str(), ProjectLoadSeconds());
        application->RemoveProject(project);
        LogPrintf(0, "DONE\n");
        return nullptr;
    }
    // The data folders come only once the file has proved a project: a refused one leaves no trace.
    project->MakeDataFolders();

    // Step 11, then the play paths. A document's values come whole; Lua text keeps them in its
    // comment.
    if (script.kind == ProjectScript::Document)
        ApplyProjectInfo(project, script.info);
    else
        project->ParseInfoBlock(script.text.c_str(), script.text.size());
    ProjectLoaderApplyPlaylists(project, script.playlists);

    // Step 12.
    project->Loading = 0;
    project->SetNeedsSaving(false);

    // Step 13.
    // A record made for the new project has no check time yet.
    RecentProject* record = FindRecentRecord(project);
    if (record && record->checked.year != 0) {
        if (char* stamp = FormatTimeStamp(record->checked)) {
            LogPrintf(0, "Last opened '%s'\n", stamp);
            std::free(stamp);
        }
    }
    LogPrintf(0, "DONE\n");
    return project;
}

// ---- The info block and the remembered names ----

void ApplyProjectInfo(PlxProject* project, const ProjectInfoValues& values) {
    auto first = [&](const char* key) -> const char* {
        for (const auto& [name, value] : values)
            if (!value.empty() && EqualsNoCase(name.c_str(), key)) return value.c_str();
        return nullptr;
    };
    if (const char* value = first("LoadedSub")) project->LoadedSub = value;
    if (const char* value = first("LoadedTrack")) project->LoadedTrack = value;
    if (const char* value = first("HistoryCount"))
        project->HistoryCount = int32_t(std::strtol(value, nullptr, 10));
    if (const char* value = first("LUTPath")) project->LutFolder = value;
    if (const char* value = first("GuidePath")) project->GuideFolder = value;
    for (const auto& [name, value] : values)
        if (!value.empty() && EqualsNoCase(name.c_str(), "LUT")) project->AddLut(value.c_str(), false);
    for (const auto& [name, value] : values)
        if (!value.empty() && EqualsNoCase(name.c_str(), "GUIDE")) project->AddGuide(value.c_str(), false);
    for (int slot = 1; slot <= 5; ++slot) {
        if (const char* value = first(("LUTSLOT" + std::to_string(slot)).c_str()))
            project->LutSlots[slot - 1] = project->AddLut(std::string(value).c_str(), false);
        if (const char* value = first(("GUIDESLOT" + std::to_string(slot)).c_str()))
            project->GuideSlots[slot - 1] = project->AddGuide(std::string(value).c_str(), false);
    }
}

void PlxProject::ParseInfoBlock(const char* text, size_t length) {
    if (!text) return;
    const std::string whole(text, length);
    const size_t start = whole.find("--[[");
    if (start == std::string::npos) return;
    const char* begin = whole.c_str() + start;
    const char* end = whole.c_str() + whole.size();
    // The comment's key lines as values: the first line of each single key, every line of "LUT"
    // and "GUIDE" in text order.
    ProjectInfoValues values;
    auto once = [&](const std::string& key) {
        if (const char* value = ProjectLoaderInfoValue((key + "=").c_str(), begin, end))
            values.emplace_back(key, value);
    };
    auto each = [&](const char* key) {
        const std::string equals = std::string(key) + "=";
        for (const char* at = begin; at < end;) {
            const char* hit = FindNoCase(at, equals.c_str());
            if (!hit || hit >= end) break;
            if (const char* value = ProjectLoaderInfoValue(equals.c_str(), hit, end))
                values.emplace_back(key, value);
            at = hit + equals.size();
        }
    };
    for (const char* key : {"LoadedSub", "LoadedTrack", "HistoryCount", "LUTPath", "GuidePath"})
        once(key);
    each("LUT");
    each("GUIDE");
    for (int slot = 1; slot <= 5; ++slot) {
        once("LUTSLOT" + std::to_string(slot));
        once("GUIDESLOT" + std::to_string(slot));
    }
    ApplyProjectInfo(this, values);
}

void PlxProject::SetLoadedNames(const char* subName, const char* trackName) {
    LoadedSub = subName ? subName : "";
    LoadedTrack = trackName ? trackName : "";
}

void PlxProject::UpdateLoadedSub() {
    if (App && App->cutView) {
        // A cut view that shows no sub or no track leaves no name.
        auto* sub = static_cast<Thumb_Item*>(App->cutView->GetSubItem());
        auto* track = static_cast<_TrackM*>(App->cutView->GetFirstTrack());
        TrackRecord record;
        const bool trackRead = track && Graph().ReadTrack(track, record);
        SetLoadedNames(sub ? sub->Name() : nullptr, trackRead ? record.name.c_str() : nullptr);
    }
    NotifySelectionListeners();
    orvel::CallHookList(this, 0, &ContentListeners);
}
