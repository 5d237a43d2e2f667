// The open projects of the application, and the save commands.
#include "project/document/ProjectList.h"

#include "RenderDevices/LowLevel2/LockFiles.h"
#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "project/GraphServices.h"
#include "project/ProjectOperations.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectDocument.h"
#include "project/document/RecentProjects.h"
#include "settings/base/SettingsRegistry.h"
#include "views/ReviewToolServices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

bool ProjectListNameTaken(const std::string& name, const PlxProject* except) {
    if (!ThePlx) return false;
    return std::any_of(ThePlx->projects.begin(), ThePlx->projects.end(), [&](PlxProject* each) {
        return each != except && strcasecmp(each->Name.c_str(), name.c_str()) == 0;
    });
}

// The identifier made from name, made unique among the open projects with "%s%d" from the open
// count. A project's own name counts as taken.
std::string ProjectListUniqueName(const char* name) {
    std::string base = name ? name : "emptyProject";
    ToIdentifier(base.data());
    if (!ProjectListNameTaken(base, nullptr)) return base;
    const size_t start = ThePlx ? ThePlx->projects.size() : 0;
    for (size_t n = start;; ++n) {
        std::string candidate = base + std::to_string(n);
        if (!ProjectListNameTaken(candidate, nullptr)) return candidate;
    }
}

// The file-name part of a path (after the last separator).
std::string ProjectListFileName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ProjectListEndsWithExtension(const std::string& path) {
    static const char kExtension[] = ".plxprj";
    const size_t length = sizeof kExtension - 1;
    return path.size() >= length && strcasecmp(path.c_str() + path.size() - length, kExtension) == 0;
}

void ProjectListAskAndSave(PlxProject* project) {
    if (!ThePlx) return;
    const std::string suggested = project->Name + ".plxprj";
    const char* chosen = ThePlx->AskFile(1, suggested.c_str(), "Projects:");
    if (!chosen || !*chosen) return;
    const std::string path = chosen; // the requester's buffer is shared
    SaveProjectTo(project, path.c_str());
}

} // namespace

PlxProject* CreateProject(const char* name, const char* path) {
    if (!ThePlx) return nullptr;
    const std::string unique = ProjectListUniqueName(name);
    RenderLib* renderEngine = ThePlx->renderLibs.empty() ? nullptr : ThePlx->renderLibs[0];
    auto* project = new PlxProject(ThePlx, ThePlx->currentEngine, renderEngine, unique.c_str());
    if (path) project->SetPath(path);
    // The new project starts without project-level overrides.
    for (int index = 0, count = GetSettingCount(2); index < count; ++index)
        if (Setting* setting = GetSettingAt(2, index)) setting->set = false;
    ThePlx->projects.push_back(project); // the constructor's reference is the application's
    project->PageCreate(nullptr);
    project->ReadOnly = 0;
    AttachNewProject(project, path);
    project->Loading = 0;
    return project;
}

PlxProject* FindProject(const char* name) {
    if (!ThePlx || !name) return nullptr;
    for (PlxProject* project : ThePlx->projects)
        if (strcasecmp(project->Name.c_str(), name) == 0) return project;
    return nullptr;
}

PlxProject* NextProject(int32_t& cursor) {
    if (!ThePlx || cursor < 0 || size_t(cursor) >= ThePlx->projects.size()) return nullptr;
    return ThePlx->projects[size_t(cursor++)];
}

void RenameProject(PlxProject* project, const char* name) {
    if (!project) return;
    if (name) project->Name = ProjectListUniqueName(name);
    if (ThePlx) ThePlx->ShowProjectTitle(project);
}

void WriteRecentProjects() {
    SaveRecentList();
    if (!ThePlx) return;
    const std::vector<PlxProject*> open = ThePlx->projects;
    for (PlxProject* project : open)
        if (!project->Path.IsEmpty() && project->NeedsSaving && !project->ReadOnly && project->HoldsLock())
            project->testXmlwriterDoc(false);
}

void SaveProject(PlxProject* project, bool force) {
    if (!project) return;
    WriteRecentProjects();
    if (force) {
        project->testXmlwriterDoc(true);
        return;
    }
    if (project->Path.IsEmpty()) {
        ProjectListAskAndSave(project);
        return;
    }
    if (project->HoldsLock() && !project->ReadOnly) {
        project->testXmlwriterDoc(false);
        return;
    }
    // Never over the file silently: the user chooses between "Save as" and "Save over".
    ReviewTools().ShowDialogBox(6, nullptr, project, "Project was not locked for you. Save over ?");
}

void SaveProjectAs(PlxProject* project, bool force) {
    if (!project || (!project->Path.IsEmpty() && !force)) return;
    ProjectListAskAndSave(project);
}

void SaveProjectTo(PlxProject* project, const char* path) {
    if (!project || !path || !*path) return;
    std::string file = path;
    // The data folder, backups and lock files follow from a name that ends in ".plxprj".
    if (!ProjectListEndsWithExtension(file)) file += ".plxprj";
    std::string name = ProjectListFileName(file);
    const size_t extension = name.find(".plxprj");
    name = name.substr(0, extension == std::string::npos ? name.size() - 7 : extension);
    MappedPath target;
    target.Set(file.c_str(), project);
    const char* real = target.GetMapped();
    const std::string realPath = real && *real ? real : file;

    // Nothing of the project changes until the new file holds it: a file that cannot be written
    // (a folder the user may not write, a lock another user holds) leaves the project where it
    // was, with its lock, its unsaved mark and its automatic saves, and the user sees why.
    const char* current = project->Path.IsEmpty() ? nullptr : project->Path.GetMapped();
    const bool ownLock = project->HoldsLock() && current && EqualsNoCase(current, realPath.c_str());
    LockFileHandle* lock = nullptr;
    if (!ownLock) {
        std::string reason;
        lock = PlxProject::TakeLockOf(realPath, reason);
        if (!lock) {
            LogPrintf(2, "ERROR: Couldn't save project file '%s': %s\n", realPath.c_str(), reason.c_str());
            ShowProjectSaveError(project, realPath, reason, 0);
            return;
        }
    }
    if (!project->WriteFileNow(realPath, name)) {
        const int error = errno;
        if (lock) CloseFileHandle(lock);
        LogPrintf(2, "ERROR: Couldn't save project file '%s': %s\n", realPath.c_str(), std::strerror(error));
        ShowProjectSaveError(project, realPath, std::strerror(error), error);
        return;
    }

    if (lock) project->ReleaseLock();
    project->SetPath(file.c_str());
    RemoveRecentOf(project);
    project->Name = name;
    RecentProject* entry = FindRecentByPath(realPath.c_str());
    if (!entry && ThePlx) {
        entry = new RecentProject;
        entry->path = realPath;
        ThePlx->recentProjects.insert(ThePlx->recentProjects.begin(), entry);
    }
    if (entry) entry->project = project;
    if (lock) project->KeepLock(lock);
    project->ReadOnly = 0;
    // The save proper: the history backup of a first save, or the copy of the old data folder.
    project->testXmlwriterDoc(false);
    if (ThePlx) ThePlx->ShowProjectTitle(project);
}

Thumb_Item* FindItemOfGraph(BaseGraph* graph) {
    if (!ThePlx || !graph) return nullptr;
    for (PlxProject* project : ThePlx->projects)
        if (Thumb_Item* item = project->FindItemByMainGraph(graph)) return item;
    return nullptr;
}

void OpenProject() {
    PlxProject* project = ProjectOps().LoadProjectFile(nullptr, false, false);
    if (project) ProjectOps().ShowProject(project, false, false, false);
}

void NewProjectWithEmptySub() {
    if (!ThePlx) return;
    LastScriptResult = 0;
    ThePlx->RunScript(1, "App():ProjectCreate()\n", false, true);
    auto* made = reinterpret_cast<PlxProject*>(uintptr_t(LastScriptResult));
    if (!made || std::find(ThePlx->projects.begin(), ThePlx->projects.end(), made) == ThePlx->projects.end())
        return;
    ProjectOps().ShowProject(made, false, false, false);
    ThePlx->RunScript(1,
                      "sub = App():Project():SubCreate( \"empty\" ) sub:TrackCreate( \"Track1\" ) "
                      "App():LoadSub( sub )",
                      false, true);
}
