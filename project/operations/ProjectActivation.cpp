// Project activation: making a project the active one (with or without reading its file again),
// reloading and closing projects, the frame cache's folder set-up and the path bases of the
// active project, the lookups of the project that owns an item, node or graph library, and the
// switch of the main window between the cut view and the player.
#include "app/App_Plx.h"
#include "graph/BaseGraph.h"
#include "graph/GraphLib.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/items/ThumbItem.h"
#include "media/movies/MovieFlags.h"
#include "orvel/MainWindowParts.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"
#include "orvel/base/TagList.h"
#include "platform/Cursor.h"
#include "platform/Log.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectList.h"
#include "project/document/ProjectLoader.h"
#include "project/document/ProjectWatcher.h"
#include "project/document/RecentProjects.h"
#include "project/operations/ProjectOps.h"
#include "script/util/LuaQuote.h"
#include "settings/base/SettingsRegistry.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"
#include "views/ReviewToolServices.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

void ActivationPrint(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// A key for which the lookup writes nothing reads as off, because the value starts out false.
bool ActivationSetting(const char* key) {
    bool on = false;
    GetSettingBool(key, on);
    return on;
}

// Compares addresses only and never looks inside the project, so it can be asked about a project
// that was already removed from the list. Null counts as not open.
bool ActivationIsOpen(const App_Plx& app, const PlxProject* project) {
    return project && std::find(app.projects.begin(), app.projects.end(), project) != app.projects.end();
}

// Every project listener hears the change once, in registration order (a copy: a listener may
// unregister itself).
void ActivationCallListeners(App_Plx& app, uint32_t message, PlxProject* oldProject, PlxProject* newProject) {
    // Both tags are passed on every call, with null for the side that does not apply. A listener
    // tells the two phases apart by the message, which is itself one of the two tag values.
    const orvel::HookList hooks = app.projectHooks;
    for (const orvel::Hook& hook : hooks) {
        orvel::TagList tags(kActiveProjectOldTag, oldProject, kActiveProjectNewTag, newProject);
        orvel::CallHookWithList(&app, message, &hook, &tags);
    }
}

Window* ActivationMainWindow(App_Plx& app) {
    return app.FindWindow(WK_Main, "pallex");
}

// The folder part of a path (up to and with its last separator); the whole path when it has none.
std::string ActivationFolderOf(const std::string& path) {
    // The separator stays on the folder: "/jobs/a/cut.plx" gives "/jobs/a/". Both kinds of slash
    // are accepted, whichever comes last.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(0, slash + 1);
}

} // namespace

// ---- Activation ----

void PlxProjectOperations::SetActiveProject(PlxProject* project) {
    App_Plx* app = ThePlx;
    if (!app || !project) return;
    // Runs even when the project is already active, so showing it again still moves it up the
    // recent list; everything below is skipped then.
    MoveRecentToFront(project);
    if (app->activeProject == project) return;
    // The order matters from here on. Listeners hear of the old project while it is still the
    // active one, its lock goes and the views are unloaded before the pointer changes, and the
    // second round of calls comes when activeProject already names the new project. At the first
    // activation the old project is null and listeners are called all the same.
    ActivationCallListeners(*app, kActiveProjectOldTag, app->activeProject, nullptr);
    WriteRecentProjects();
    if (app->activeProject) app->activeProject->ReleaseLock();
    app->UnloadViews();
    app->activeProject = project;
    ProjectWatcherStart(app, project);
    project->ProcessStatusChanges();
    ActivationCallListeners(*app, kActiveProjectNewTag, nullptr, project);
}

// Sets the two folders of the application from the project. A base that cannot be worked out is
// passed on as an empty optional, so the previous project's folder does not stay in force. A
// project without a file gets no project folder even if its Folder is filled in, while the data
// folder does not depend on the file.
void PlxProjectOperations::SetFolderBases(PlxProject* project) {
    App_Plx* app = ThePlx;
    if (!app || !project) return;
    std::optional<std::string> folder;
    if (!project->Path.IsEmpty()) {
        // The project's own Folder wins if it maps to a non-empty path; otherwise the folder that
        // holds the project file is used.
        const char* real = project->Folder.IsEmpty() ? nullptr : project->Folder.GetMapped();
        if (real && *real)
            folder = real;
        else if (const char* path = project->Path.GetMapped())
            folder = ActivationFolderOf(path);
    }
    app->SetCurrentProjectFolder(folder);
    std::optional<std::string> data;
    if (!project->DataFolder.IsEmpty())
        if (const char* real = project->DataFolder.GetMapped()) data = real;
    app->SetCurrentProjectDataFolder(data);
}

// Brings a project on screen, reading its file again first when asked to or when the lock state
// calls for it. The returned project may be a different object from the one passed in: after a
// reload the old one has been removed, so callers must go on with the result. Null comes back only
// without an application or project, or when even the substitute project could not be made.
PlxProject* PlxProjectOperations::Show(PlxProject* project, bool lock, bool readOnly, bool reload) {
    App_Plx* app = ThePlx;
    if (!app || !project) return nullptr;

    WriteRecentProjects();
    app->DetachChats();

    // The cut view at once, without waiting for the main loop; a pending request stays pending.
    if (Window* main = ActivationMainWindow(*app)) {
        // Only the countdown is put back after the switch; window and mode keep the values set
        // here.
        const App_Plx::ViewSwitch pending = app->viewSwitch;
        app->viewSwitch.window = main;
        app->viewSwitch.mode = 1;
        SwitchView(main, 1);
        app->viewSwitch.countdown = pending.countdown;
    }
    app->FlushCaches(true);
    if (project == app->activeProject) UpdateFileCachePaths(project);

    SetFolderBases(project);
    // The project's media path comes first, then its folder. With neither, the application keeps
    // the media path it had.
    if (!project->MediaPath.IsEmpty()) {
        app->SetCurrentMediaPath(std::string(project->MediaPath.GetPath()));
        project->UpdateMediaFolder();
    } else if (!project->Folder.IsEmpty()) {
        const char* real = project->Folder.GetMapped();
        app->SetCurrentMediaPath(std::string(real ? real : ""));
        project->UpdateMediaFolder();
    }
    ReviewTools().ClearMouseItems();

    // Whether the file is read again.
    const bool autoLock = ActivationSetting("AUTOLOCK");
    // Uses lock as the caller passed it, before AUTOLOCK can turn it on. With AUTOLOCK on, a
    // project that already holds its lock, is not read only and is not asked to reload ends with
    // need false, so its lock and its contents are left alone.
    bool need = lock && !project->HoldsLock();
    if (autoLock) lock = true;
    if (reload) need = true;
    if (autoLock && (!project->HoldsLock() || project->ReadOnly)) need = true;
    bool doReload = false;
    // Needing the lock is not yet a reason to read the file. A writable project that merely gains
    // its lock is kept as it is; one that holds the lock but is marked read only is read again. A
    // project without a path has no file to read, so even an explicit reload only shows it.
    if (!project->Path.IsEmpty() && need) {
        project->Lock(lock);
        doReload = reload || (lock && project->HoldsLock() && project->ReadOnly);
    }

    PlxProject* shown = project;
    if (doReload) {
        ActivationPrint("Reload\n");
        // The path is copied into a string before the project is removed, since the project must
        // not be touched after RemoveProject. Without a mapped path the stored one is tried.
        const char* mapped = project->Path.GetMapped();
        const std::string path = mapped ? mapped : project->Path.GetPath();
        app->UnloadViews();
        app->RemoveProject(project); // clears the active project when it was this one
        // The file is read with the read-only argument off; the state is settled below, once it is
        // known whether the lock was obtained.
        shown = ReadProjectXml(app, path.c_str(), lock, false);
        if (!shown) {
            LogPrintf(2, "ERROR: Project failed to load\n");
        } else {
            shown->Lock(lock);
            // Holding the lock clears the read-only mark, then the caller's wish is applied on
            // top. With lock and readOnly both true the project therefore ends up locked and read
            // only.
            if (lock && shown->HoldsLock()) shown->ReadOnly = 0;
            if (readOnly) shown->ReadOnly = 1;
            ActivationCallListeners(*app, kActiveProjectOldTag, app->activeProject, nullptr);
            // With no active project, the comparison further down cannot take the new project for
            // one already shown, so the full activation, the sub script and the title follow.
            app->activeProject = nullptr;
        }
    }

    if (app->trackView) app->trackView->Controls().ClearLoop();

    // A failed read has already removed the old project, so an empty one named "failed" takes its
    // place and there is still something to activate.
    if (!shown) {
        shown = CreateProject("failed");
        if (!shown) return nullptr;
    }
    // Already active and not read again: the view switch, caches and paths above were all it
    // needed.
    if (shown == app->activeProject) return shown;

    if (app->activeProject) app->activeProject->ReleaseLock();
    SetActiveProject(shown);

    // Has to come after SetActiveProject, which unloads the views; loading the sub any earlier
    // would be undone by that.
    const std::string script = LoadSubScript(shown);
    app->RunScript(1, script.c_str(), false, true);
    app->ShowProjectTitle(shown);
    return shown;
}

// Builds the Lua text that puts a sub into the views. The remembered sub and track are used only
// when both names are present, and they are not checked against the project here. Otherwise the
// first sub is loaded, and for a project without subs the text only looks up the project. Names go
// in quoted, so quotes in them cannot break the script.
std::string LoadSubScript(PlxProject* project) {
    std::string text = "proj = App():Project( ";
    AppendLuaQuoted(text, project->Name);
    text += " )\n";
    if (!project->LoadedSub.empty() && !project->LoadedTrack.empty()) {
        text += "sub = proj:SubGet( ";
        AppendLuaQuoted(text, project->LoadedSub);
        text += " )\ntrack = sub:TrackGet( ";
        AppendLuaQuoted(text, project->LoadedTrack);
        text += " )\nApp():LoadSub( track )\n";
        return text;
    }
    int32_t cursor = 0;
    if (Thumb_Item* first = project->NextSub(cursor)) {
        text += "sub  = proj:SubGet( ";
        AppendLuaQuoted(text, first->Name() ? first->Name() : "");
        text += " )\nApp():LoadSub( sub )\n";
    }
    return text;
}

// With unsaved changes this only opens the box and returns, so the caller cannot count on the
// project being active afterwards.
void PlxProjectOperations::ActivateProject(PlxProject* project, bool lock, bool readOnly) {
    App_Plx* app = ThePlx;
    if (!app || !project) return;
    WriteRecentProjects();
    if (project->NeedsSaving) {
        // The box may outlive the project (a script closes it, the user closes it from the list):
        // the request holds a counted reference, and "Continue" reloads only an open project.
        auto request = std::make_shared<ReviewToolServices::ReloadRequest>();
        request->project.Reset(project);
        request->lock = lock;
        request->readOnly = readOnly;
        request->continueWith = [](const ReviewToolServices::ReloadRequest& asked) {
            auto* held = static_cast<PlxProject*>(asked.project.Get());
            if (!ThePlx || !ActivationIsOpen(*ThePlx, held)) return;
            // Goes straight to ReloadProject; calling ActivateProject again would find the unsaved
            // changes still there and open the box once more.
            InstalledProjectOperations().ReloadProject(held, asked.lock, asked.readOnly);
        };
        brelView* over = App_Plx::IsShown(app->playerView) ? static_cast<brelView*>(app->playerView)
                                                           : static_cast<brelView*>(app->cutView);
        ReviewTools().ShowReloadBox(over, std::move(request));
        return;
    }
    ReloadProject(project, lock, readOnly);
}

PlxProject* PlxProjectOperations::ReloadProject(PlxProject* project, bool lock, bool readOnly) {
    if (!project) return nullptr;
    // The lock survives only when the caller wants one and the project either holds it or has no
    // file. In the other cases it is released, and Show then settles the lock from the start.
    if (!(lock && (project->HoldsLock() || project->Path.IsEmpty()))) project->ReleaseLock();
    return Show(project, lock, readOnly, true);
}

// Unloads the views before the project leaves the list, so they do not go on showing its items.
// Unsaved changes are not asked about here.
void PlxProjectOperations::CloseProject(PlxProject* project) {
    App_Plx* app = ThePlx;
    if (!app || !project) return;
    app->UnloadViews();
    app->RemoveProject(project);
}

PlxProject* PlxProjectOperations::LoadProjectFile(const char* path, bool lock, bool readOnly) {
    return ThePlx ? ReadProjectXml(ThePlx, path, lock, readOnly) : nullptr;
}

// ---- Lookups ----

PlxProject* PlxProjectOperations::FindProjectOfItem(void* item) {
    // The pointer must have been a Thumb_Item pointer when it became void; the cast cannot check
    // this.
    auto* media = static_cast<Thumb_Item*>(item);
    if (!media) return nullptr;
    if (media->project) return media->project;
    if (!ThePlx) return nullptr;
    Thumb_Item* source = nullptr;
    // A rendered item may be in no project's list itself, so the item behind its source node is
    // looked for as well. The test for a null source below keeps an empty list entry from
    // matching.
    if (auto* rendered = dynamic_cast<Thumb_Render*>(media); rendered && rendered->node)
        if (BaseNode* sourceNode = GetSourceNode(rendered->node))
            source = static_cast<Thumb_Item*>(GetNodeItem(sourceNode->renderNode));
    for (PlxProject* project : ThePlx->projects)
        for (Thumb_Item* each : project->Items)
            if (each == media || (source && each == source)) return project;
    return nullptr;
}

PlxProject* PlxProjectOperations::FindProjectOfGraph(GraphLibB* library) {
    if (!library) return nullptr;
    if (library->project) return library->project;
    if (!ThePlx) return nullptr;
    // Open projects share the application's render engine, so its library list alone would name
    // the first open project for every library: the project whose item owns the library first.
    for (PlxProject* project : ThePlx->projects)
        if (project->FindItemByGraph(library)) return project;
    // Last resort, for a library that no item owns: the first open project whose engine lists it.
    // With a shared engine that is simply the first open project.
    for (PlxProject* project : ThePlx->projects) {
        if (!project->RenderEngine) continue;
        uint64_t cursor = 0;
        while (GraphLibB* each = project->RenderEngine->NextLib(&cursor))
            if (each == library) return project;
    }
    return nullptr;
}

// A gap anywhere on the way from node to graph to library passes null on, which the lookup answers
// with null.
PlxProject* PlxProjectOperations::FindProjectOfNode(BaseNode* node) {
    return FindProjectOfGraph(node && node->graph && node->graph->lib ? node->graph->lib->owner : nullptr);
}

Thumb_Item* PlxProjectOperations::FindItemOfGraphLib(GraphLibB* library) {
    if (!library || !ThePlx) return nullptr;
    for (PlxProject* project : ThePlx->projects)
        if (Thumb_Item* item = project->FindItemByGraph(library)) return item;
    return nullptr;
}

Thumb_Item* PlxProjectOperations::FindItemOfNode(BaseNode* node) {
    return FindItemOfGraphLib(node && node->graph && node->graph->lib ? node->graph->lib->owner : nullptr);
}

// ---- The frame cache and the path bases ----

_proxyGroup* ActiveProxyGroupOf(App_Plx& app, PlxProject* project) {
    // A project always holds groups; the application's "global" serves only without one.
    if (project && !project->ProxyGroups.empty()) return project->ActiveProxyGroup();
    for (_proxyGroup* group : app.proxyGroups)
        if (group && group->name == "global") return group;
    return app.proxyGroups.empty() ? nullptr : app.proxyGroups.front();
}

// Rebuilds the cache's folder list from nothing, so folders of the project shown before do not
// remain. The path depth is copied to the groups even without a cache, since it belongs to the
// groups themselves.
void ApplyFileCachePaths(App_Plx& app, PlxProject* project, FileCache* cache) {
    if (cache) cache->ClearMirrors();
    for (_proxyGroup* group : app.proxyGroups)
        if (group) group->pathDepth = app.proxyPathDepth;
    if (project)
        for (_proxyGroup* group : project->ProxyGroups)
            if (group) group->pathDepth = app.proxyPathDepth;
    if (!cache) return;
    if (_proxyGroup* group = ActiveProxyGroupOf(app, project))
        for (const auto& path : group->paths)
            // An empty root would put proxies relative to the current folder.
            if (!path->path.empty()) cache->AddMirror(path->path.c_str());
    cache->SetOsCacheFlags(ActivationSetting("USEWINDOWSCACHE"), ActivationSetting("USEWINDOWSCACHE_JPG"));
    // Levels whose format is neither TIFF nor JPEG keep the extension they had.
    for (const ProxyFormat& format : app.proxyFormats) {
        if (format.imageType == kProxyTiff)
            cache->SetLevelExtension(format.level, ".tif");
        else if (format.imageType == kProxyJpeg)
            cache->SetLevelExtension(format.level, ".jpg");
    }
}

// There is one frame cache for the application, so a project in the background must not change its
// folders.
void PlxProjectOperations::UpdateFileCachePaths(PlxProject* project) {
    App_Plx* app = ThePlx;
    if (!app || !project || project != app->activeProject) return;
    ApplyFileCachePaths(*app, project, app->FrameCache());
}

// A path is stored in the project and made current, even an empty one. Null means applying again
// what the project already has: its media path, else its folder, else nothing changes.
void PlxProjectOperations::SetProjectMediaPath(PlxProject* project, const char* path) {
    App_Plx* app = ThePlx;
    if (!app || !project) return;
    if (project == app->activeProject) UpdateFileCachePaths(project);
    SetFolderBases(project);
    if (path) {
        project->MediaPath.Set(path, project);
        app->SetCurrentMediaPath(std::string(path));
    } else if (!project->MediaPath.IsEmpty()) {
        app->SetCurrentMediaPath(std::string(project->MediaPath.GetPath()));
    } else if (!project->Folder.IsEmpty()) {
        const char* real = project->Folder.GetMapped();
        app->SetCurrentMediaPath(std::string(real ? real : ""));
    } else {
        return;
    }
    project->UpdateMediaFolder();
}

// Gives the mapped path, not the stored one. No value means that none is set or that it has no
// mapping.
std::optional<std::string> PlxProjectOperations::GetProjectMediaPath(PlxProject* project) {
    if (!project || project->MediaPath.IsEmpty()) return std::nullopt;
    const char* mapped = project->MediaPath.GetMapped();
    if (!mapped) return std::nullopt;
    return std::string(mapped);
}

// ---- The view switch ----

void PlxProjectOperations::SwitchView(Window* window, int32_t mode) {
    App_Plx* app = ThePlx;
    if (!app) return;
    // Each way out below this line has to set shape 1 again, the early return included.
    SetCursorShape(0, true);
    if (!window) window = ActivationMainWindow(*app);
    if (!window) {
        SetCursorShape(1, true);
        return;
    }
    if (app->viewMode != mode) {
        // This is the view being left, chosen by the old mode; it is told the new one. The
        // application's viewMode is not written here.
        PaneView* shown = app->viewMode == 2   ? static_cast<PaneView*>(app->playerView)
                          : app->viewMode == 1 ? static_cast<PaneView*>(app->cutView)
                                               : nullptr;
        if (shown) shown->Reload(mode);
    }
    FileCache* cache = app->FrameCache();
    // The player follows the user's two cache settings, while the cut view turns both flags on
    // regardless and sets the movie quality level to 8. Going to the player leaves that level as
    // it is.
    if (mode == 2 && app->playerView) {
        if (cache)
            cache->SetOsCacheFlags(ActivationSetting("USEWINDOWSCACHE"),
                                   ActivationSetting("USEWINDOWSCACHE_JPG"));
    } else if (mode == 1 && app->cutView) {
        if (cache) cache->SetOsCacheFlags(true, true);
        MovieQualityLevel.Set(8);
    }
    SetCursorShape(1, true);
}
