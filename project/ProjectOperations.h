#pragma once
// What scripts and the application ask of the project operations: loading project files,
// activating and closing projects, loading media items, subs and tracks into the player, the cut
// view and the viewers, the play position, dropping files, the view switch and the render farm.
// The operations fill this interface as they come; until then the do-nothing operations answer
// "nothing done" and tests install recording fakes.
//
// Media items, subs (the media item of a sub) and tracks (track nodes) are opaque here.
//
// Threads: main thread only.
#include <cstdint>
#include <optional>
#include <string>

class PlxProject;
class ScriptObject;
class Window;
namespace orvel {
class View;
} // namespace orvel

// The transport and position codes of SetPlayPosition and GetPlayPosition.
enum PlayPositionCode : int32_t {
    PP_Play = 4,
    PP_Frame = 257,
    PP_Stop = 258,
    PP_InPoint = 259,
    PP_OutPoint = 260,
};

class ProjectOperations {
public:
    virtual ~ProjectOperations() = default;
    // Loads a project file into a new project and returns it; null when it does not load.
    virtual PlxProject* LoadProjectFile(const char* path, bool lock, bool readOnly) { return nullptr; }
    // The project's media path: stores the path (null: keeps the stored one) and brings the
    // application's media folder, frame-cache paths and proxy settings up to date for it; and the
    // stored path expanded through the project's path map (nullopt when there is none).
    virtual void SetProjectMediaPath(PlxProject* project, const char* path) {}
    virtual std::optional<std::string> GetProjectMediaPath(PlxProject* project) { return std::nullopt; }
    // Rebuilds the file cache's folder list (proxy groups, media and proxy folders) when the
    // project is the active one.
    virtual void UpdateFileCachePaths(PlxProject* project) {}
    // Makes the project the active one.
    virtual void ShowProject(PlxProject* project, bool lock, bool readOnly, bool reload) {}
    // Unloads the views, then closes the project (nothing is deleted from disk).
    virtual void CloseProject(PlxProject* project) {}
    // Loading into the player (track null: the first track of the sub in the cut view), the cut
    // view and the viewers of the player layout. LoadSubItem answers its success value (0: the sub
    // was not loaded).
    virtual void LoadPlayerItem(void* item) {}
    virtual void LoadPlayerTrack(void* track) {}
    virtual int32_t LoadSubItem(void* sub) { return 0; }
    virtual void LoadSubTrack(void* track) {}
    virtual void ShowCutView() {}
    virtual void LoadViewerItem(void* sub, int32_t viewer) {}
    virtual void LoadViewerTrack(void* track, int32_t viewer) {}
    // PP_Frame, PP_InPoint, PP_OutPoint set that position (PP_Frame with -1 only reads); any
    // other code is a transport command (PP_Play, PP_Stop). Writes the value in effect to out
    // and returns the play state; 0 without a player.
    virtual int32_t SetPlayPosition(int32_t what, int32_t value, double* out) { return 0; }
    // Reads the position that SetPlayPosition sets; 0 without a player.
    virtual int32_t GetPlayPosition(int32_t what, double* out) {
        if (out) *out = 0;
        return 0;
    }
    // Raises the main window, requests the cut view and drops the file or pattern into the
    // active project.
    virtual void DropFile(const char* pattern) {}
    // Creates the farm tool once and opens it over the current view.
    virtual void OpenFarmManager() {}
    // Submits the cut-view clip of the media item to the render farm.
    virtual void SubmitToFarm(void* item) {}
    // The EDL import dialog, made from an empty tag list (reference count 0); null when there is
    // none to make.
    virtual orvel::View* NewEDLImportDlg() { return nullptr; }
    // Run the undo or redo texts of the current edit record.
    virtual void Undo() {}
    virtual void Redo() {}

    // ---- Activation, playlists, the sub menu, the farm and the script menu ----
    // Activation from the project list and the cut view: writes the recent list, then asks
    // before it throws away unsaved changes; otherwise reloads the project. ReloadProject reloads
    // without asking and answers the project shown (null when none could be).
    virtual void ActivateProject(PlxProject* project, bool lock, bool readOnly) {}
    virtual PlxProject* ReloadProject(PlxProject* project, bool lock, bool readOnly) { return nullptr; }
    // The cut view (else the player) takes the track playlist (a _trackPlaylist) as its current
    // one; ClearPlaylist clears the current playlist of both.
    virtual void SelectPlaylist(void* playlist) {}
    virtual void ClearPlaylist() {}
    // The sub menu: a new sub with one track, a copy of a sub ("<name>_Cloned"), the rename
    // dialog for a sub over a view, and deleting a sub (never a project's last one).
    virtual void NewSub(PlxProject* project) {}
    virtual void CloneSub(PlxProject* project, void* sub) {}
    virtual void AskRenameSub(orvel::View* view, void* sub) {}
    virtual void DeleteSub(PlxProject* project, void* sub) {}
    // The configured farm scripts ("SCRIPT_FARMOPENMANAGER=", "SCRIPT_FARMSUBMIT=") and one entry
    // of the script menu ("SCRIPT_MENU="), each run on a worker; false when nothing ran.
    virtual bool RunFarmManagerScript() { return false; }
    virtual bool RunFarmSubmitScript(PlxProject* project, void* item) { return false; }
    virtual void RunScriptMenuEntry(int32_t index) {}

    // The main loop carries out a recorded switch of the window (null: the main window) to the
    // cut view (mode 1) or the player (2).
    virtual void SwitchView(Window* window, int32_t mode) {}
    // The project of a media item: its own, else the first open project that holds it (or, for
    // a rendered item, the item behind its node's source); null when none.
    virtual PlxProject* FindProjectOfItem(void* item) { return nullptr; }

    // ---- What the timeline's track script class asks ----
    // A new project playlist for the track (its sub's and its own name); null when none was made.
    virtual ScriptObject* CreateTrackPlaylist(void* track) { return nullptr; }
};

// The installed operations (the do-nothing ones until Set is called).
ProjectOperations& ProjectOps();
// Installs operations (null: the do-nothing ones again); the caller keeps ownership.
void SetProjectOperations(ProjectOperations* operations);
