#pragma once
// The project operations of the application: what ProjectOps() answers in a program that links
// plxProjectOps. Each operation fills its member as it comes; the rest keep the do-nothing form.
//
// Threads: main thread only.
#include "project/ProjectOperations.h"

#include <cstdint>
#include <optional>
#include <string>

class App_Plx;
class BaseGraph;
class BaseNode;
class FileCache;
class GraphLibB;
class Thumb_Item;
struct _proxyGroup;

// The tags (and messages) under which the project listeners hear of a change of the active
// project: the old project under the first, the new one under the second.
constexpr uint32_t kActiveProjectOldTag = 0x60020000u;
constexpr uint32_t kActiveProjectNewTag = 0x60020001u;

class PlxProjectOperations : public ProjectOperations {
public:
    // ---- Undo and redo (EditHistoryOps.cpp) ----
    // Replay the undo texts of the record before the position (last to first) or the redo texts
    // of the record at the position (first to last) through the application's Lua runs, without
    // undo and echo, under the state flag 4 (undo) or 8 (redo); results are not examined. The
    // active project is marked as needing saving and the position moves past the record, as long
    // as the history still holds it. Nothing to replay: "Can't undo\n" or "Can't redo\n" on
    // standard output. Texts that the replayed scripts record are dropped, with one warning.
    void Undo() override;
    void Redo() override;

    // ---- Project activation (ProjectActivation.cpp) ----
    // Makes the project the active one: its recent entry goes to the front; when it is not active
    // yet, the listeners hear of the old project, the recent list is written, the old project's
    // lock is released, the views unload, the watcher starts on the project, its status changes
    // are processed and the listeners hear of the new project.
    void SetActiveProject(PlxProject* project);
    // Shows the project in the main window (the cut view at once), reading its file again when
    // reload is set or the lock asks for it, and runs the script that loads its sub. The project
    // shown (the reloaded one, or "failed" when the file did not load); null only when not even
    // that could be made. The project that is already active is set up again and returned.
    PlxProject* Show(PlxProject* project, bool lock, bool readOnly, bool reload);
    void ShowProject(PlxProject* project, bool lock, bool readOnly, bool reload) override {
        Show(project, lock, readOnly, reload);
    }
    // A project with unsaved changes waits for "Continue" in the dialog box, which holds a counted
    // reference and reloads it only while it is still open.
    void ActivateProject(PlxProject* project, bool lock, bool readOnly) override;
    PlxProject* ReloadProject(PlxProject* project, bool lock, bool readOnly) override;
    void CloseProject(PlxProject* project) override;
    PlxProject* LoadProjectFile(const char* path, bool lock, bool readOnly) override;
    // Lookups over the open projects, in order; null when nothing is found.
    PlxProject* FindProjectOfItem(void* item) override;
    PlxProject* FindProjectOfNode(BaseNode* node);
    PlxProject* FindProjectOfGraph(GraphLibB* library);
    Thumb_Item* FindItemOfNode(BaseNode* node);
    Thumb_Item* FindItemOfGraphLib(GraphLibB* library);
    // The frame cache's mirrors, path depths, read-through flags and level extensions for the
    // active project; nothing for another project or without a frame cache (the path depths are
    // set all the same).
    void UpdateFileCachePaths(PlxProject* project) override;
    void SetProjectMediaPath(PlxProject* project, const char* path) override;
    std::optional<std::string> GetProjectMediaPath(PlxProject* project) override;
    void SwitchView(Window* window, int32_t mode) override;

    // ---- Loading subs into the views (SubLoading.cpp) ----
    int32_t LoadSubItem(void* sub) override;
    void LoadSubTrack(void* track) override;
    void ShowCutView() override;
    void LoadPlayerItem(void* item) override;
    void LoadPlayerTrack(void* track) override;
    void LoadViewerItem(void* item, int32_t viewer) override;
    void LoadViewerTrack(void* track, int32_t viewer) override;
    int32_t SetPlayPosition(int32_t what, int32_t value, double* out) override;
    int32_t GetPlayPosition(int32_t what, double* out) override;
    ScriptObject* CreateTrackPlaylist(void* track) override;
    void SelectPlaylist(void* playlist) override;
    void ClearPlaylist() override;
    void DropFile(const char* pattern) override;

    // ---- Sub, farm and script-menu operations (SubOperations.cpp) ----
    void NewSub(PlxProject* project) override;
    void CloneSub(PlxProject* project, void* sub) override;
    void AskRenameSub(orvel::View* view, void* sub) override;
    void DeleteSub(PlxProject* project, void* sub) override;
    void OpenFarmManager() override;
    void SubmitToFarm(void* item) override;
    bool RunFarmManagerScript() override;
    bool RunFarmSubmitScript(PlxProject* project, void* item) override;
    void RunScriptMenuEntry(int32_t index) override;

    // ---- The EDL import dialog (EDLImportDlg.cpp) ----
    // A new dialog, reference count 0.
    orvel::View* NewEDLImportDlg() override;

private:
    // The load into the cut view of the sub (track null: none shown); false without main window.
    bool LoadIntoCutView(Thumb_Item* sub, void* track);
    // The path bases (project folder, data folder) from the project.
    void SetFolderBases(PlxProject* project);
};

// The installed instance (the one ProjectOps() answers once the library is linked).
PlxProjectOperations& InstalledProjectOperations();

// The frame-cache set-up of UpdateFileCachePaths on the given cache (null: the path depths only).
void ApplyFileCachePaths(App_Plx& app, PlxProject* project, FileCache* cache);
// The project's active proxy group: the group of the project or the application named by the
// project's choice, else the application's "global" group; null when there is none at all.
_proxyGroup* ActiveProxyGroupOf(App_Plx& app, PlxProject* project);
// The texts that ShowProject, NewSub, CloneSub and DeleteSub run (names quoted as Lua literals).
std::string LoadSubScript(PlxProject* project);
std::string NewSubScript(PlxProject* project);
std::string CloneSubScript(PlxProject* project, Thumb_Item* sub);
std::string DeleteSubScript(PlxProject* project, Thumb_Item* sub);
// The rename dialog's data for the sub: a record holding a counted reference to it, which
// RenameSubDone takes back.
void* MakeRenameSubRequest(Thumb_Item* sub);
// The rename dialog's callback: data is the dialog's counted record of the sub (see
// AskRenameSub); nothing happens when the sub is no longer an item of the active project.
void RenameSubDone(void* data, int32_t ok, const char* name);
// Frees the heap C string held in the slot (malloc'd) and empties the slot; nothing for null.
void FreeHeldString(char** slot);
