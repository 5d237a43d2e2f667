// Loading subs and tracks into the cut view and the player, the player's position and loop
// points, track playlists, and dropping a file into the active project.
#include "app/App_Plx.h"
#include "graph/BaseGraph.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/MainWindowParts.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"
#include "platform/DateTime.h"
#include "platform/Log.h"
#include "platform/Window.h"
#include "project/document/PlxProject.h"
#include "project/operations/ProjectOps.h"
#include "render/TrackPlaylist.h"
#include "views/DropLists.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"
#include "views/PlayerHost.h"
#include "views/ReviewToolServices.h"
#include "views/layout/PlayerLayout.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

void LoadingPrint(const char* text) {
    std::fputs(text, stdout);
    // Flushed at once so the text appears even when standard output is buffered, as it is through
    // a pipe.
    std::fflush(stdout);
}

// Null when no such window is open; the callers in this file then return before touching any view.
Window* LoadingMainWindow(App_Plx& app) {
    return app.FindWindow(WK_Main, "pallex");
}

// The sub that holds the track: the media item of any open project whose library holds it.
Thumb_Item* LoadingSubOfTrack(void* track) {
    // The cast is unchecked, so the pointer must really be a _TrackM; null passes through and
    // gives null.
    auto* node = static_cast<_TrackM*>(track);
    return node ? static_cast<Thumb_Item*>(GetNodeItem(node)) : nullptr;
}

// Null both for a null item and for an item of another kind, so callers use the result as the test
// for whether the sub can be shown at all.
Thumb_Render* LoadingRendered(Thumb_Item* item) {
    return dynamic_cast<Thumb_Render*>(item);
}

// The track the player shows for a sub: the one the project names, else the sub's first.
_TrackM* LoadingPlayerTrack(PlxProject* project, Thumb_Render* sub) {
    _TrackM* track = nullptr;
    // A loaded track name that no longer matches a track of this sub leaves the result null and
    // falls through to the first track. The result stays null when the sub has no library either.
    if (project && !project->LoadedTrack.empty())
        track = project->TrackGet(sub, project->LoadedTrack.c_str());
    if (!track && sub->library) track = GraphTrackAt(sub->library->mainGraph, 0);
    return track;
}

// A non-null result also proves that trackView is set, which SetPlayPosition relies on.
orvel::PlayerControls* LoadingControls(App_Plx& app) {
    return app.trackView ? &app.trackView->Controls() : nullptr;
}

} // namespace

// The result tells only whether there was an application and a main window. A sub without a
// project, or one that is not a Thumb_Render, loads nothing, yet the view switch is still
// requested and the result is true.
bool PlxProjectOperations::LoadIntoCutView(Thumb_Item* sub, void* track) {
    App_Plx* app = ThePlx;
    if (!app) return false;
    // Runs before the window check, so the caches are flushed even when the load then ends with
    // false.
    app->FlushCaches(true);
    Window* main = LoadingMainWindow(*app);
    if (!main) return false;
    if (PlxProject* project = FindProjectOfItem(sub)) {
        // The project becomes active before the sub goes into the cut view, because activating
        // another project unloads the views.
        SetActiveProject(project);
        if (app->cutView && LoadingRendered(sub)) {
            app->cutView->LoadSub(sub);
            // The sub is loaded first, then the track within it; a null track leaves the choice to
            // LoadSub.
            if (track) app->cutView->ShowTrack(track);
            // The player's default layout shows what the cut view loaded; without this its viewer
            // kept no source and played an empty picture one frame long.
            ThePlayerHost().ShowCutViewSub(Projects().LayoutTool(project));
        }
    } else {
        LogPrintf(2, "ERROR: project not found for item\n");
    }
    app->RequestViewSwitch(main, 1);
    return true;
}

int32_t PlxProjectOperations::LoadSubItem(void* sub) {
    return LoadIntoCutView(static_cast<Thumb_Item*>(sub), nullptr) ? 1 : 0;
}

// The owning sub is looked up from the track, so callers need to pass only the track.
void PlxProjectOperations::LoadSubTrack(void* track) {
    LoadIntoCutView(LoadingSubOfTrack(track), track);
}

// Only asks for the view; whatever the cut view has loaded stays as it is.
void PlxProjectOperations::ShowCutView() {
    App_Plx* app = ThePlx;
    if (!app) return;
    if (Window* main = LoadingMainWindow(*app); main && app->cutView) app->RequestViewSwitch(main, 1);
}

void PlxProjectOperations::LoadPlayerItem(void* item) {
    App_Plx* app = ThePlx;
    LoadingPrint("OBSOLOETE !!!\n");
    if (!app) return;
    Window* main = LoadingMainWindow(*app);
    if (!main) return;
    auto* sub = static_cast<Thumb_Item*>(item);
    PlxProject* project = FindProjectOfItem(sub);
    if (project)
        SetActiveProject(project);
    else
        LogPrintf(2, "ERROR: project not found for item\n");
    // This load requests view 1 itself, so the request for view 2 below has to come after it.
    LoadIntoCutView(sub, nullptr);
    Thumb_Render* rendered = LoadingRendered(sub);
    if (app->playerView && rendered && project) {
        app->RequestViewSwitch(main, 2);
        ThePlayerHost().SetMainLayout(main, 2);
        // The view and layout have already been requested here: a sub without tracks still brings
        // up the player and only skips the rebuild.
        if (!LoadingPlayerTrack(project, rendered)) {
            LogPrintf(1, "WARNING: tracks not found\n");
        } else {
            LoadingPrint("OBSOLOETE !!!\n");
            app->playerView->Rebuild();
        }
    }
    // Reached even when nothing was shown in the player, whereas LoadPlayerTrack clears these
    // items only after a rebuild.
    ReviewTools().ClearMouseItems();
}

void PlxProjectOperations::LoadPlayerTrack(void* track) {
    App_Plx* app = ThePlx;
    LoadingPrint("OBSOLOETE !!!\n");
    if (!app) return;
    Window* main = LoadingMainWindow(*app);
    if (!main) return;
    Thumb_Item* sub = LoadingSubOfTrack(track);
    if (PlxProject* project = FindProjectOfItem(sub))
        SetActiveProject(project);
    else
        LogPrintf(2, "ERROR: project not found for item\n");
    LoadIntoCutView(sub, track);
    if (app->playerView && LoadingRendered(sub)) {
        app->RequestViewSwitch(main, 2);
        ThePlayerHost().SetMainLayout(main, 2);
        LoadingPrint("OBSOLETE !!!\n");
        app->playerView->Rebuild();
        ReviewTools().ClearMouseItems();
    }
}

// The viewers are loaded by the player's own layouts now: these only say so.
void PlxProjectOperations::LoadViewerItem(void* item, int32_t) {
    App_Plx* app = ThePlx;
    LoadingPrint("OBSOLOETE !!!\n");
    if (!app) return;
    auto* sub = static_cast<Thumb_Item*>(item);
    PlxProject* project = FindProjectOfItem(sub);
    Thumb_Render* rendered = LoadingRendered(sub);
    // Decides only whether the message is printed a second time; no view changes, and the viewer
    // number is ignored.
    if (project && project == app->activeProject && app->playerView && rendered &&
        LoadingPlayerTrack(project, rendered))
        LoadingPrint("OBSOLOETE !!!\n");
}

void PlxProjectOperations::LoadViewerTrack(void* track, int32_t) {
    App_Plx* app = ThePlx;
    LoadingPrint("OBSOLOETE !!!\n");
    if (!app) return;
    Thumb_Item* sub = LoadingSubOfTrack(track);
    PlxProject* project = FindProjectOfItem(sub);
    if (project && project == app->activeProject && app->playerView && LoadingRendered(sub))
        LoadingPrint("OBSOLOETE !!!\n");
}

// ---- The player's position ----

int32_t PlxProjectOperations::SetPlayPosition(int32_t what, int32_t value, double* out) {
    // Returns the play state, or 0 without a track view. For the frame, -1 means read only: value
    // 120 seeks the player to 120 and centers the track view there, while -1 moves nothing and
    // just fills out.
    App_Plx* app = ThePlx;
    orvel::PlayerControls* controls = app ? LoadingControls(*app) : nullptr;
    if (!controls) return 0;
    if (what == PP_Frame) {
        if (value != -1) {
            if (app->playerView) app->playerView->SeekFrame(value, true);
            // No check of trackView is needed, as controls came from it.
            app->trackView->CenterOnFrame(value);
        }
        if (out) *out = controls->GetFrame();
        return controls->playState;
    }
    // Outside the frame case -1 is not a query: an in point of -1 sets the loop in to 0.
    // GetPlayPosition reads without changing anything.
    if (value == -1) value = 0;
    if (what == PP_InPoint) {
        controls->SetLoopIn(value);
        // Read back from the controls, so the caller gets the value they hold after the call, not
        // the one passed in.
        if (out) *out = controls->loopIn;
    } else if (what == PP_OutPoint) {
        controls->SetLoopOut(value);
        if (out) *out = controls->loopOut;
    } else {
        // Any other code goes to the controls as a command, with PP_Stop turned into 0; value is
        // unused and out stays unwritten.
        controls->DoCommand(what == PP_Stop ? 0 : what);
    }
    return controls->playState;
}

int32_t PlxProjectOperations::GetPlayPosition(int32_t what, double* out) {
    App_Plx* app = ThePlx;
    orvel::PlayerControls* controls = app ? LoadingControls(*app) : nullptr;
    if (!controls) return 0;
    // An unknown code leaves out untouched, and the play state is returned all the same.
    if (out) {
        if (what == PP_Frame)
            *out = controls->GetFrame();
        else if (what == PP_InPoint)
            *out = controls->loopIn;
        else if (what == PP_OutPoint)
            *out = controls->loopOut;
    }
    return controls->playState;
}

// ---- Playlists ----

ScriptObject* PlxProjectOperations::CreateTrackPlaylist(void* track) {
    auto* node = static_cast<_TrackM*>(track);
    if (!node || !node->node) return nullptr;
    // The way from track to project goes through its node, graph and library to the library's
    // owner; a missing graph or library gives a null owner.
    GraphLibB* library =
        node->node->graph && node->node->graph->lib ? node->node->graph->lib->owner : nullptr;
    PlxProject* project = FindProjectOfGraph(library);
    Thumb_Item* sub = project ? project->FindItemByNodeGraph(node->node) : nullptr;
    if (!sub) return nullptr;
    // Created only once the sub is known, so a failed lookup leaves no half-filled playlist
    // behind.
    _trackPlaylist* playlist = project->CreatePlaylist();
    if (!playlist) return nullptr;
    playlist->subName = sub->Name() ? sub->Name() : "";
    playlist->trackName = node->node->name;
    playlist->subItem = sub;
    playlist->track = node;
    project->UpdateLoadedSub();
    return playlist;
}

void PlxProjectOperations::SelectPlaylist(void* object) {
    App_Plx* app = ThePlx;
    auto* playlist = static_cast<_trackPlaylist*>(object);
    if (!app || !playlist) return;
    // The cut view takes precedence; the player gets the playlist only when there is no cut view.
    if (app->cutView)
        app->cutView->StartPlayPath(playlist);
    else if (app->playerView)
        app->playerView->ShowReference(playlist);
}

void PlxProjectOperations::ClearPlaylist() {
    App_Plx* app = ThePlx;
    if (!app) return;
    // Unlike SelectPlaylist, both places are cleared, not just the first that exists.
    if (app->cutView) app->cutView->ClearPlayPath();
    if (app->playerView && app->activeProject && app->activeProject->Layouts)
        app->activeProject->Layouts->ClearPlayerReference();
}

// ---- Dropping a file ----

void PlxProjectOperations::DropFile(const char* pattern) {
    App_Plx* app = ThePlx;
    if (!app) return;
    Window* main = LoadingMainWindow(*app);
    if (!main) return;
    // The window comes forward and the cut view is requested even when no project is active or the
    // pattern is null.
    main->BringToFront();
    app->RequestViewSwitch(nullptr, 1);
    PlxProject* project = app->activeProject;
    if (!project || !pattern) return;
    DropList list;
    list.names.push_back(pattern);
    list.fileDrop = 1;
    list.eachStillAlone = 0;
    std::vector<Thumb_Item*> items;
    project->DropItems(list, items, 0, false, false);
    // Taken once before the loop, so all items of one drop carry the same creation time.
    const DateTime now = UtcNow();
    for (Thumb_Item* item : items) {
        ReviewTools().AddMouseItem(item);
        item->creationTime = now;
        item->creationUser = app->userName.IsEmpty() ? "" : app->userName.Text();
    }
    // Called after the loop, when all the dropped items have been added, and also when the drop
    // gave none.
    ReviewTools().MarkMouseBatch();
}

void FreeHeldString(char** slot) {
    if (!slot) return;
    // An already empty slot is fine, as free accepts null; clearing it afterwards keeps a second
    // call from freeing the same string twice.
    std::free(*slot);
    *slot = nullptr;
}
