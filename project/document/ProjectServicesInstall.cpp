// Linking the project document installs its services: every program that links plxProject pulls
// this file in (the library asks the linker for the symbol below), and its initializer makes the
// project document the one that the application core and the libraries below it reach through
// Projects(). Members that the project document does not answer yet keep their do-nothing form.
// It also installs the timeline graph's GraphServices, extended by what only the level of media
// items can tell.
#include "app/App_Plx.h"
#include "graph/RenderLib.h"
#include "graph/BaseGraph.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/GraphServicesOfGraph.h"
#include "graph/Tracks.h"
#include "media/items/ThumbFilter.h"
#include "media/items/ThumbItem.h"
#include "media/items/ThumbPicturePool.h"
#include "project/GraphServices.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/DocumentRenderHost.h"
#include "project/document/DropImport.h"
#include "project/document/ItemScript.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectList.h"
#include "project/document/ProjectNotifications.h"
#include "project/document/ProjectWatcher.h"
#include "project/document/RecentProjects.h"
#include "project/document/ProjectAudio.h"
#include "render/QueueControls.h"
#include "render/RenderQueueHost.h"
#include "render/TrackPlaylist.h"
#include "settings/base/StereoModes.h"
#include "views/PaneViews.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"
#include "views/timeline/PlayerControls.h"
#include "views/timeline/TrackView.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <strings.h>

namespace {

// Stateless adapter between the void* and PlxProject* handles of ProjectServices and the real
// document types. A method that reads members of the project it is given tests the pointer first
// and answers null, 0, false or empty text without one; other calls go straight to free functions.
// An item handle must be a Thumb_Item* turned into void*, a track handle a _TrackM* and a clip
// handle a _ClipM*, because the casts back from void* cannot adjust or check the address.
class DocumentServices : public ProjectServices {
public:
    // ThePlx is null while no application object exists, so this and the other methods that start
    // from it test it before reading its members.
    PlxProject* ActiveProject() override { return ThePlx ? ThePlx->activeProject : nullptr; }
    // The list is returned by value, so a caller can loop over it while projects are opened or
    // closed. The pointers in it carry no extra reference.
    std::vector<PlxProject*> OpenProjects() override {
        return ThePlx ? ThePlx->projects : std::vector<PlxProject*>{};
    }
    std::string FilePath(PlxProject* project) override {
        return project && !project->Path.IsEmpty() ? project->Path.GetPath() : "";
    }
    // Passes false for keepMapped; the overload with three arguments lets the caller choose.
    // Without a project the path comes back unchanged, and a null path becomes empty text.
    std::string MakeFullPath(PlxProject* project, const char* path) override {
        return project ? project->MakeFullPath(path, false) : (path ? path : "");
    }
    // Dropped files wait, or the render queue of any open project renders: the main loop keeps
    // polling.
    bool IsAnimating() override {
        // Tested before ThePlx, so waiting drops keep the loop polling even when there is no
        // application object.
        if (IsDropPending()) return true; // dropped files wait to be imported
        if (!ThePlx) return false;
        // The main player while it is shown: its frame moved or a viewer's render is at work.
        if (ThePlx->playerView && ThePlx->IsShown(ThePlx->playerView) && ThePlx->playerView->NeedsRedraw())
            return true;
        // Goes through each open project, not just the active one, because a queue can go on
        // rendering in a project that is not in front.
        for (PlxProject* project : ThePlx->projects)
            if (project->RenderControl && project->RenderControl->IsRendering()) return true;
        return false;
    }
    // The transport of the timeline panel's player controls; without a panel nothing plays.
    void PlayerCommand(int32_t command) override {
        // A missing application and a missing panel both end as a null panel here, and the command
        // is then dropped without an error.
        if (orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr)
            panel->Controls().DoCommand(command);
    }
    bool IsPlaying() override {
        orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr;
        return panel && panel->Controls().IsPlaying();
    }
    bool AllowChanges(PlxProject* project, bool showMessage) override {
        return project && project->AllowChanges(showMessage);
    }
    void AddLockListener(PlxProject* project, const orvel::Hook& hook) override {
        if (project) project->AddLockListener(hook);
    }
    void RemoveLockListener(PlxProject* project, void* target) override {
        if (project) project->RemoveLockListener(target);
    }
    // Chosen files: sorted as dropped names are, then every list imported; last is the no-audio
    // flag (a wave file chosen alone comes with it clear).
    std::vector<void*> ImportDrop(const std::vector<std::string>& paths, bool last) override {
        std::vector<std::string> files;
        DropGroups groups;
        for (const std::string& path : paths)
            AddDroppedPath(files, groups, path.c_str(), false);
        std::vector<Thumb_Item*> items;
        // The loop ends only because ::ImportDrop takes what it handles out of files or groups. A
        // pass that left both as they were would repeat forever, so a change there must keep
        // removing entries.
        while (!files.empty() || !groups.empty())
            ::ImportDrop(files, groups, items, last);
        // Builds a list of void* from the Thumb_Item pointers, so each entry can be given to the
        // item methods of this class as it is.
        return {items.begin(), items.end()};
    }
    // The project's clip filter, held by the caller until ReleaseFilter.
    void* ClipFilter(PlxProject* project) override {
        // The cast gives null when the project has no filter or one of another type. The reference
        // is taken before the pointer leaves, so a filter replaced in the project stays alive for
        // the caller; each non-null answer needs one ReleaseFilter.
        auto* filter = project ? dynamic_cast<orvel::ThumbFilter*>(project->Filter) : nullptr;
        if (filter) filter->IncRef();
        return filter;
    }
    int32_t FilterMatch(void* filter, void* track, void* item, int32_t clipIndex, int32_t version) override {
        if (!filter || !track) return 0;
        // The handle holds the address of a _TrackM, so it is cast to that type first and only
        // then to RenderNode. Going from void* straight to RenderNode would skip any address
        // adjustment between the two types.
        auto* node = static_cast<RenderNode*>(static_cast<_TrackM*>(track));
        return static_cast<orvel::ThumbFilter*>(filter)->Match(node, static_cast<Thumb_Item*>(item),
                                                               clipIndex, version);
    }
    void ReleaseFilter(void* filter) override {
        if (filter) static_cast<orvel::ThumbFilter*>(filter)->DecRef();
    }
    std::string ProjectName(PlxProject* project) override { return project ? project->Name : ""; }
    bool IsModified(PlxProject* project) override { return project && project->NeedsSaving; }
    std::string MediaFolder(PlxProject* project) override {
        if (!project || project->MediaFolder.IsEmpty()) return {};
        // The mapped path can be null even though the folder is set. Building a std::string from
        // null is undefined, hence the test on the next line.
        const char* real = project->MediaFolder.GetMapped();
        return real ? real : "";
    }
    void ForgetCopiedClips(PlxProject* project) override {
        if (project) project->ForgetCopiedClips();
    }
    ScriptObject* ProjectObject(PlxProject* project) override { return project; }
    void ReleaseLock(PlxProject* project) override {
        if (project) project->ReleaseLock();
    }
    void SaveIfLocked(PlxProject* project) override { ::SaveIfLocked(project); }
    bool TimedOut(PlxProject* project) override { return project && project->ReadOnly; }
    // Works in one direction only: true makes the project read-only, while false changes nothing
    // and does not make it writable again. TimedOut reads the same ReadOnly field, so a project
    // that is read-only for another reason also answers as timed out.
    void SetTimedOut(PlxProject* project, bool timedOut) override {
        if (project && timedOut) project->ReadOnly = 1;
    }
    // The open projects and the save commands.
    PlxProject* CreateProject(const char* name, const char* path) override {
        // The leading :: is needed here and in the similar forwards below. Inside the class the
        // bare name finds the member itself, which would then call itself without end.
        return ::CreateProject(name, path);
    }
    PlxProject* FindProject(const char* name) override { return ::FindProject(name); }
    PlxProject* NextProject(int32_t& cursor) override { return ::NextProject(cursor); }
    void RenameProject(PlxProject* project, const char* name) override { ::RenameProject(project, name); }
    void SaveProject(PlxProject* project, bool force) override { ::SaveProject(project, force); }
    void SaveProjectAs(PlxProject* project, bool force) override { ::SaveProjectAs(project, force); }
    void SaveProjectTo(PlxProject* project, const char* path) override { ::SaveProjectTo(project, path); }
    void WriteRecentProjects() override { ::WriteRecentProjects(); }
    void* FindItemOfGraph(void* graph) override { return ::FindItemOfGraph(static_cast<BaseGraph*>(graph)); }
    // Gives back one reference. The caller must not use the pointer afterwards unless it holds
    // another one.
    void ReleaseProject(PlxProject* project) override {
        if (project) project->DecRef();
    }
    void OpenProject() override { ::OpenProject(); }
    void NewProjectWithEmptySub() override { ::NewProjectWithEmptySub(); }

    // The recent list.
    void ReadRecentList() override { ReadRecentProjects(); }
    void WriteRecentList() override { SaveRecentList(); }
    void FreeRecentList() override { FreeRecentProjects(); }
    // Both the recent list and the watcher are told, since each deals with projects on its own. A
    // new place that remembers project pointers beyond the project's life needs its call here too.
    void ProjectRemoved(PlxProject* project) override {
        DetachRecentProject(project);
        ProjectWatcherForget(project);
    }
    void TouchRecentProject(PlxProject* project) override { ::TouchRecentProject(project); }
    void MoveRecentToFront(PlxProject* project) override { ::MoveRecentToFront(project); }

    void WaitForSaves() override { PlxProject::WaitForSaves(); }
    // The cast is checked at run time, so a script object of another class, like a null one, gives
    // null instead of a wrong project.
    PlxProject* ProjectOfObject(ScriptObject* object) override { return dynamic_cast<PlxProject*>(object); }
    void ProcessStatusChanges(PlxProject* project) override {
        if (project) project->ProcessStatusChanges();
    }
    QueueControls* QueueControlsOf(PlxProject* project) override {
        return project ? project->RenderControl : nullptr;
    }
    RenderLib* RenderEngine(PlxProject* project) override {
        return project ? project->RenderEngine : nullptr;
    }
    RenderSystem* ProjectRenderSystem(PlxProject* project) override {
        return project && project->RenderEngine ? project->RenderEngine->GetRenderSystem() : nullptr;
    }
    ProjectGuide* GuideSlot(PlxProject* project, int32_t slot, bool* on) override {
        // Slots run from 0 to 4. The && operators stop at the first failure, so slot 5 or -1 never
        // indexes the arrays: on becomes false and the answer is null. A filled slot that is
        // switched off still returns its guide with on false, so callers must look at both.
        const bool valid = project && slot >= 0 && slot < 5;
        if (on) *on = valid && project->GuideSlotOn[slot];
        return valid ? project->GuideSlots[slot] : nullptr;
    }

    // Media items and subs travel as Thumb_Item pointers.
    std::string ItemName(void* item) override {
        // Name() may give null, which must not reach the std::string.
        const char* name = item ? static_cast<Thumb_Item*>(item)->Name() : nullptr;
        return name ? name : "";
    }
    void* FindItemByNodeGraph(PlxProject* project, BaseNode* node) override {
        return project ? project->FindItemByNodeGraph(node) : nullptr;
    }
    // The rate is 0.0 without a project, so a caller that divides by it has to test it first.
    double FPS(PlxProject* project) override { return project ? project->FPS() : 0.0; }
    void InvalidateViewers(PlxProject* project) override {
        if (project && project->Layouts) project->Layouts->InvalidateViewers();
    }
    void* FindItemByGraph(PlxProject* project, GraphLibB* library) override {
        return project ? project->FindItemByGraph(library) : nullptr;
    }
    GraphLibB* ItemLibrary(void* item) override {
        // Only a Thumb_Render has a library, node and linked graph; other items give null. The
        // handle goes to Thumb_Item first because dynamic_cast cannot start from void*. The next
        // three methods follow the same pattern.
        auto* rendered = item ? dynamic_cast<Thumb_Render*>(static_cast<Thumb_Item*>(item)) : nullptr;
        return rendered ? rendered->library : nullptr;
    }
    BaseNode* ItemMediaNode(void* item) override {
        auto* rendered = item ? dynamic_cast<Thumb_Render*>(static_cast<Thumb_Item*>(item)) : nullptr;
        return rendered ? rendered->node : nullptr;
    }
    // A stand-alone item is viewed through the "linked" graph of its desktop library; the stored
    // range is what the code that made the item for a dialog or view gave it.
    BaseGraph* ItemViewingGraph(void* item) override {
        auto* rendered = item ? dynamic_cast<Thumb_Render*>(static_cast<Thumb_Item*>(item)) : nullptr;
        return rendered ? rendered->linkedGraph : nullptr;
    }
    // Either output pointer may be null. An item that is not a Thumb_Render reports 0 to 0, which
    // looks just like a stored range of that value, so the answer alone does not tell the two
    // apart.
    void ItemFrameRange(void* item, int32_t* start, int32_t* end) override {
        auto* rendered = item ? dynamic_cast<Thumb_Render*>(static_cast<Thumb_Item*>(item)) : nullptr;
        if (start) *start = rendered ? rendered->defaultStart : 0;
        if (end) *end = rendered ? rendered->defaultEnd : 0;
    }
    // The imported mark is the item's used flag: the player's drop puts the item into a clip, as a
    // drop into a clip of the cut view does, and marks the project's item of its name with it.
    void MarkImported(void* item) override {
        auto* media = static_cast<Thumb_Item*>(item);
        if (!media) return;
        media->used = true;
        // An item without a project has no original to look up, so then only its own flag is set.
        // If the search finds the same item again, setting the flag twice does no harm.
        if (Thumb_Item* original = media->project ? media->project->FindOriginalItem(media) : nullptr)
            original->used = true;
    }
    void* FindOriginalItem(PlxProject* project, void* item) override {
        return project ? project->FindOriginalItem(static_cast<Thumb_Item*>(item)) : nullptr;
    }
    void* SubCreate(PlxProject* project) override { return project ? project->SubCreate(nullptr) : nullptr; }
    // Passes null as the track name, leaving the name to the project; the overload further down
    // takes one from the caller.
    void* TrackCreate(PlxProject* project, void* sub) override {
        return project ? project->TrackCreate(static_cast<Thumb_Item*>(sub), nullptr) : nullptr;
    }
    void ReleaseItemRenders(PlxProject* project) override {
        if (!project) return;
        for (Thumb_Item* item : project->Items)
            item->ReleaseRender(false);
    }
    void PurgeUnusedThumbPictures(RenderLib* library) override {
        // The pool is addressed by render system and not by library, so the library only serves to
        // find the right one.
        if (library) ::PurgeUnusedThumbPictures(library->GetRenderSystem());
    }
    void RegisterLut(PlxProject* project, const char* file) override {
        if (project && file && *file) project->AddLut(file, false);
    }

    // The player layouts.
    bool HasLayoutTool(PlxProject* project) override { return project && project->Layouts; }
    bool LayoutToolOpen(PlxProject* project) override {
        return project && project->Layouts && project->Layouts->IsOpen();
    }
    void OpenLayoutTool(PlxProject* project, PaneView* view) override {
        if (project && project->Layouts) project->Layouts->Open(view);
    }
    void CloseLayoutTool(PlxProject* project) override {
        if (project && project->Layouts) project->Layouts->Close();
    }
    int32_t LayoutViewerCount(PlxProject* project) override {
        // Both a project without a layout tool and a tool without an active layout end as null
        // here, so the count is 0 in either case.
        const PlayerLayout_Layout* active =
            project && project->Layouts ? project->Layouts->ActiveLayout() : nullptr;
        return active ? active->ViewerCount() : 0;
    }
    void* CurrentViewer(PlxProject* project) override {
        PlayerLayout_Layout* active =
            project && project->Layouts ? project->Layouts->ActiveLayout() : nullptr;
        return active ? active->GetCurrentViewer() : nullptr;
    }
    // The paint tool's frame: the clip under the play head, then its media frame of the version
    // that the current viewer shows, scaled by the loader's speed, as the viewers' annotation
    // overlay reads it. The viewer shows the sequence frame itself (ViewerNodeFrame keeps it).
    void* TrackClipAtFrame(void* track, int32_t frame) override {
        return ::TrackClipAtFrame(static_cast<_TrackM*>(track), frame, nullptr);
    }
    // Without a clip there is nothing to convert and the frame comes back unchanged. Otherwise it
    // is clamped first and then converted for the version the player shows, so the result changes
    // with that version. The frame passes through a double, which is exact for whole numbers up to
    // 2^53.
    int64_t GlobalFrameToMediaFrame(void* clip, int64_t frame) override {
        auto* node = static_cast<_ClipM*>(clip);
        if (!node) return frame;
        return ::GlobalFrameToMediaFrame(GetNodeProject(node), GetNodeTrack(node), node,
                                         ThePlayerHost().ShownVersion(clip), TrackClampFrame(double(frame)),
                                         true);
    }

    // The player's display settings and layouts.
    void* GetNodeAudio(PlxProject* project, BaseNode* node) override {
        return project ? project->FindNodeAudio(node) : nullptr;
    }
    double GetNodeAudioSlip(PlxProject* project, BaseNode* node) override {
        return project ? project->GetNodeAudioSlip(node) : 0.0;
    }
    AudioClip* AudioEntrySound(void* entry) override {
        return entry ? static_cast<ProjectAudio*>(entry)->sound : nullptr;
    }
    void WatchSubChats(PlxProject* project, void* track) override {
        if (project && track) project->WatchSubChats(static_cast<_TrackM*>(track));
    }
    void PromoteChat(PlxProject* project, const char* itemName) override {
        if (project && itemName && *itemName) ProjectWatcherPromote(ThePlx, itemName);
    }
    int32_t ItemLength(void* item) override { return item ? static_cast<Thumb_Item*>(item)->GetLength() : 0; }
    // The lock is one flag for the whole project. The entry only has to exist, so every entry of a
    // project gives the same answer, and SetAudioLocked switches them all together.
    bool AudioLocked(PlxProject* project, void* entry) override {
        return project && entry && project->AudioLock;
    }
    // Easy to mix up with GetNodeAudio above: this one calls the project's own GetNodeAudio and
    // returns an AudioClip, while the service of that name calls FindNodeAudio and returns an
    // untyped entry.
    AudioClip* GetNodeSound(PlxProject* project, BaseNode* node) override {
        return project ? project->GetNodeAudio(node) : nullptr;
    }
    void SetAudioLocked(PlxProject* project, bool on) override {
        if (project) project->AudioLock = on ? 1 : 0;
    }
    ProjectChat* FindAnnotatedChat(PlxProject* project, const char* name) override {
        return project && name ? project->FindAnnotatedChat(name) : nullptr;
    }
    std::string ItemDropScript(BaseNode* loader) override {
        // The buffer belongs to this pointer and is freed on return, so its text is copied into
        // the returned string. A null buffer and a buffer without text both give an empty script.
        std::unique_ptr<StrBuf> text = BuildItemDropScript(loader);
        return text && text->Text() ? text->Text() : "";
    }
    void SetNeedsSaving(PlxProject* project) override {
        if (project) project->SetNeedsSaving(true);
    }
    // Reports 0 by 0 without a project, so a caller must test the size before it computes an
    // aspect ratio from it. Either pointer may be null.
    void FrameSize(PlxProject* project, int32_t* width, int32_t* height) override {
        if (width) *width = project ? project->Width() : 0;
        if (height) *height = project ? project->Height() : 0;
    }
    // The first value is PlayerStereoMode and the second PlayerStereoChoice. SetStereoPair writes
    // them in the same order, and both are plain integers, so a swap would compile unnoticed.
    void StereoPair(PlxProject* project, int32_t* effective, int32_t* display) override {
        if (effective) *effective = project ? project->PlayerStereoMode : 0;
        if (display) *display = project ? project->PlayerStereoChoice : 0;
    }
    void SetStereoPair(PlxProject* project, int32_t effective, int32_t display) override {
        if (!project) return;
        project->PlayerStereoMode = effective;
        project->PlayerStereoChoice = display;
    }
    // Follows the rules of GuideSlot: slots 0 to 4, with the entry and its switch reported
    // separately.
    LutEntry* LutSlot(PlxProject* project, int32_t slot, bool* on) override {
        const bool valid = project && slot >= 0 && slot < 5;
        if (on) *on = valid && project->LutSlotOn[slot];
        return valid ? project->LutSlots[slot] : nullptr;
    }
    void SetLutSlotOn(PlxProject* project, int32_t slot, bool on) override {
        // A slot outside 0 to 4 is ignored, which keeps the write inside the array. An empty slot
        // can be switched on as well, since only the number is tested.
        if (project && slot >= 0 && slot < 5) project->LutSlotOn[slot] = on ? 1 : 0;
    }
    void SetGuideSlotOn(PlxProject* project, int32_t slot, bool on) override {
        if (project && slot >= 0 && slot < 5) project->GuideSlotOn[slot] = on ? 1 : 0;
    }
    LutEntry* FindLut(PlxProject* project, const char* name) override {
        return project ? project->FindLut(name) : nullptr;
    }
    // The array parameter is really a pointer, so the caller must supply room for 13 floats. With
    // a project the values are fetched even when the adjustment is off, and the result tells
    // whether it is on. Without a project the base class answers.
    bool ColorAdjust(PlxProject* project, float values[13]) override {
        if (!project) return ProjectServices::ColorAdjust(project, values);
        project->GetColorAdjust(values);
        return project->ColorAdjustOn != 0;
    }
    void ToggleColorAdjust(PlxProject* project) override {
        if (project) project->ColorAdjustOn = project->ColorAdjustOn ? 0 : 1;
    }
    void ReloadLuts(PlxProject* project) override {
        if (project) project->ReloadLuts();
    }
    void ReloadGuides(PlxProject* project) override {
        if (project) project->ReloadGuides();
    }
    bool HasLut(PlxProject* project, const LutEntry* entry) override {
        return project && project->HasLut(entry);
    }
    void SetProxyMode(PlxProject* project, int32_t mode) override {
        if (project) project->SetProxyMode(mode);
    }
    bool ItemSourcePath(void* item, std::string* library, std::string* graph, std::string* node) override {
        // A null item needs no test of its own, because dynamic_cast turns null into null. On a
        // false return none of the output strings has been touched.
        auto* rendered = dynamic_cast<Thumb_Render*>(static_cast<Thumb_Item*>(item));
        if (!rendered || !rendered->library) return false;
        // Turns a null name into empty text, since a std::string must not be built from null.
        auto text = [](const char* value) { return std::string(value ? value : ""); };
        if (library) *library = text(Graph().LibraryName(rendered->library));
        // This is the name of the library's main graph, which need not be the graph that holds the
        // item's node.
        if (graph) *graph = text(Graph().GraphName(Graph().MainGraph(rendered->library)));
        if (node) *node = text(Graph().NodeName(rendered->node));
        return true;
    }
    // Compares library names exactly, including case, and returns the first match in the order of
    // Items. So if two items have libraries of the same name, the later one is never found.
    void* FindItemOfLibrary(PlxProject* project, const char* library, bool* isTrack) override {
        // Cleared before the early return, so that isTrack is defined whenever the answer is null.
        if (isTrack) *isTrack = false;
        if (!project || !library) return nullptr;
        for (Thumb_Item* item : project->Items) {
            auto* rendered = dynamic_cast<Thumb_Render*>(item);
            if (!rendered || !rendered->library) continue;
            const char* name = Graph().LibraryName(rendered->library);
            if (!name || std::string(name) != library) continue;
            if (isTrack) *isTrack = Graph().GraphHasTrack(Graph().MainGraph(rendered->library));
            return item;
        }
        return nullptr;
    }
    void* FindItem(PlxProject* project, const char* name) override {
        return project ? static_cast<void*>(project->FindItem(name, false)) : nullptr;
    }
    PlayerLayout_Tool* LayoutTool(PlxProject* project) override {
        return project ? project->Layouts : nullptr;
    }

    // What the layout viewers resolve.
    void* FindPlaylist(PlxProject* project, const char* subName, const char* trackName,
                       const char* name) override {
        return project ? project->FindPlaylist(subName, trackName, name) : nullptr;
    }
    // The cut view's selection by clip slot (a whole clip).
    void SelectionClear(PlxProject* project) override {
        if (project) project->SelectionClear();
    }
    void SelectionAdd(PlxProject* project, int slot) override {
        // The -1 stands for the whole clip and must be the same value that IsSlotSelected passes;
        // otherwise a clip added here would not be reported as selected there.
        if (project) project->SelectionAdd(slot, -1);
    }
    bool IsSlotSelected(PlxProject* project, int slot) override {
        return project && project->IsSlotSelected(slot, -1);
    }
    AnimCurve* PlaylistCurve(void* playlist) override {
        // The players evaluate the same curve the cut view picks on.
        auto* found = static_cast<_trackPlaylist*>(playlist);
        // A curve without keys answers null just as a missing playlist does, so callers need only
        // one test for having no curve to evaluate.
        if (!found || found->curve->keys.empty()) return nullptr;
        return found->curve->Copy();
    }
    bool PlaylistNames(void* playlist, std::string* subName, std::string* trackName,
                       std::string* name) override {
        auto* found = static_cast<_trackPlaylist*>(playlist);
        // False leaves the strings as they were. On success each of the three is optional, and the
        // caller gets its own copy of the text.
        if (!found) return false;
        if (subName) *subName = found->subName;
        if (trackName) *trackName = found->trackName;
        if (name) *name = found->name;
        return true;
    }
    void* ItemOfNode(PlxProject* project, BaseNode* node) override {
        return project && node ? project->FindItemByNodeGraph(node) : nullptr;
    }
    // LoaderOfItem is defined further down; this works because member bodies are compiled as if
    // the whole class had been seen.
    BaseNode* ItemLoader(void* item) override { return LoaderOfItem(item); }
    // Items carry no version node of their own yet.
    BaseNode* ItemVersionNode(void*) override { return nullptr; }
    int32_t ProxyLevel(PlxProject* project) override { return project ? project->ProxyMode : 0; }
    // Starts from a library instead of a project, so it asks the open projects in list order, and
    // the first one that has an item for the library wins.
    PlxProject* FindProjectOfGraph(GraphLibB* library) override {
        if (!ThePlx || !library) return nullptr;
        for (PlxProject* project : ThePlx->projects)
            if (project->FindItemByGraph(library)) return project;
        return nullptr;
    }

    // Chats and the project watcher.
    ProjectChat* FindChat(PlxProject* project, const char* name) override {
        return project ? project->FindChat(name) : nullptr;
    }
    ProjectChat* GetChat(PlxProject* project, const char* name) override {
        return project ? project->GetChat(name) : nullptr;
    }
    void AddChatLine(PlxProject* project, ProjectChat* chat, const char* text) override {
        if (project) project->AddChatLine(chat, text);
    }
    void WatcherBeginFrame() override { ProjectWatcherBeginFrame(); }
    void WatcherMerge() override { ProjectWatcherMerge(); }
    void StopWatcher() override { ProjectWatcherStop(); }

    // The loader's script class: full paths, and the media items' loader settings and creation
    // stamp. Each loader setting asks for a new render of the item.
    std::string MakeFullPath(PlxProject* project, const char* path, bool keepMapped) override {
        return project ? project->MakeFullPath(path, keepMapped) : (path ? path : "");
    }
    // Gives null for a null item and passes on null when the graph has no loader for it. The
    // setters below rely on this: once the loader is known to be non-null the item is too, so they
    // cast and use it without another test.
    static BaseNode* LoaderOfItem(void* item) {
        return item ? Graph().GetItemLoader(static_cast<Thumb_Item*>(item)) : nullptr;
    }
    void SetItemConversion(void* item, bool bypass, int32_t black, int32_t white, float stockGamma,
                           float conversionGamma) override {
        BaseNode* loader = LoaderOfItem(item);
        if (!loader) return;
        // The setting is written before the render is released, so that the render made next reads
        // the new values. The other loader setters keep the same order.
        Graph().SetConversion(loader, bypass, black, white, stockGamma, conversionGamma);
        static_cast<Thumb_Item*>(item)->ReleaseRender(false);
    }
    void SetItemSettings(void* item, float aspectX, float aspectY, float speed) override {
        BaseNode* loader = LoaderOfItem(item);
        if (!loader) return;
        Graph().SetSettings(loader, aspectX, aspectY, speed);
        static_cast<Thumb_Item*>(item)->ReleaseRender(false);
    }
    std::string GetItemLUT(void* item) override {
        BaseNode* loader = LoaderOfItem(item);
        // The key must stay the same text that SetItemLUT writes, or the file set there would not
        // be read back.
        const char* file = loader ? Graph().GetNodeText(loader, "lutFilename") : nullptr;
        return file ? file : "";
    }
    void SetItemLUT(void* item, const char* file) override {
        BaseNode* loader = LoaderOfItem(item);
        if (!loader) return;
        auto* found = static_cast<Thumb_Item*>(item);
        // The file is registered with the item's project before the loader names it. A null or
        // empty file skips this step, but the loader's text is still set to empty and the render
        // released, which is how a LUT is removed from an item.
        if (found->project && file && *file) found->project->AddLut(file, false);
        Graph().SetNodeText(loader, "lutFilename", file ? file : "");
        found->ReleaseRender(false);
    }
    // One text: the configured mode of that name (its stored or shown text, case ignored); two or
    // more: the mode of those pairs, registered when it is new.
    void SetItemStereoMode(void* item, const std::vector<std::string>& texts) override {
        BaseNode* loader = LoaderOfItem(item);
        if (!loader) return;
        // Stays empty when no text is given or no configured mode matches. The empty text is still
        // written to the loader below, so an unknown name clears the earlier mode instead of
        // keeping it.
        std::string mode;
        if (texts.size() == 1) {
            // The first entry that matches by either text wins. The table may hold null entries,
            // and either text may be null, so each is tested before strcasecmp, which does not
            // accept null.
            for (const auto& entry : StereoModeTable) {
                const char* stored = entry ? entry->pairText.Text() : nullptr;
                const char* shown = entry ? entry->displayText.Text() : nullptr;
                if ((stored && strcasecmp(stored, texts[0].c_str()) == 0) ||
                    (shown && strcasecmp(shown, texts[0].c_str()) == 0)) {
                    // The stored text is used even when the shown text was the one that matched,
                    // so the loader holds one form whichever name the script gave.
                    mode = stored ? stored : "";
                    break;
                }
            }
        } else if (texts.size() >= 2) {
            auto entry = std::make_unique<StereoModeEntry>();
            // Takes the texts two at a time and drops an odd one at the end: with five texts, i is
            // 0 and then 2, giving the pairs 0-1 and 2-3, and the fifth is not used.
            for (size_t i = 0; i + 1 < texts.size(); i += 2)
                AddStereoPair(*entry, texts[i].c_str(), texts[i + 1].c_str());
            // Ownership moves into the call and entry is empty afterwards. The text must therefore
            // come from the returned pointer, which can also be a mode that was registered
            // earlier.
            const StereoModeEntry* found = RegisterStereoMode(std::move(entry));
            mode = found && found->pairText.Text() ? found->pairText.Text() : "";
        }
        Graph().SetNodeText(loader, "stereoMode", mode.c_str());
        static_cast<Thumb_Item*>(item)->ReleaseRender(false);
    }
    std::string GetItemCreationTime(void* item) override {
        if (!item) return {};
        // The stamp is a C string that the caller has to free. It is copied before std::free,
        // which accepts null, so a failed format needs no special path.
        char* stamp = FormatTimeStamp(static_cast<Thumb_Item*>(item)->creationTime);
        std::string text = stamp ? stamp : "";
        std::free(stamp);
        return text;
    }
    void SetItemCreationTime(void* item, const char* stamp) override {
        if (item && stamp) ParseTimeStamp(stamp, static_cast<Thumb_Item*>(item)->creationTime);
    }
    std::string GetItemCreationUser(void* item) override {
        return item ? static_cast<Thumb_Item*>(item)->creationUser : std::string();
    }
    void SetItemCreationUser(void* item, const char* user) override {
        // A null user is stored as empty text, since assigning null to a string is not allowed.
        if (item) static_cast<Thumb_Item*>(item)->creationUser = user ? user : "";
    }

    // What the timeline's script classes ask (the temporary metadata items are the media items').
    // The project operations answer when they are linked; this search is what remains without them.
    PlxProject* FindProjectOfItem(void* item) override {
        auto* media = static_cast<Thumb_Item*>(item);
        if (!media) return nullptr;
        if (PlxProject* found = ProjectOps().FindProjectOfItem(item)) return found;
        if (media->project) return media->project;
        if (!ThePlx) return nullptr;
        for (PlxProject* project : ThePlx->projects)
            for (Thumb_Item* each : project->Items)
                if (each == media) return project;
        return nullptr;
    }
    // Start-up's showing of the first project and the main loop's view switch are the project
    // operations'.
    void ShowProject(PlxProject* project, bool lock, bool readOnly, bool reload) override {
        ProjectOps().ShowProject(project, lock, readOnly, reload);
    }
    void SwitchView(Window* window, int32_t mode) override { ProjectOps().SwitchView(window, mode); }
    bool IsLoading(PlxProject* project) override { return project && project->Loading; }
    std::string UniqueItemName(PlxProject* project, void* item, const char* name, bool exact) override {
        // The text is copied into the returned string at once, so the caller does not depend on
        // how long the project keeps it.
        const char* given =
            project ? project->UniqueItemName(static_cast<Thumb_Item*>(item), name, exact) : nullptr;
        return given ? given : "";
    }
    void* TrackCreate(PlxProject* project, void* sub, const char* name) override {
        return project ? project->TrackCreate(static_cast<Thumb_Item*>(sub), name) : nullptr;
    }
    void* TrackGet(PlxProject* project, void* sub, const char* name) override {
        return project ? project->TrackGet(static_cast<Thumb_Item*>(sub), name) : nullptr;
    }
    int32_t TrackDelete(PlxProject* project, void* sub, void* track) override {
        return project ? project->TrackDelete(static_cast<Thumb_Item*>(sub), static_cast<_TrackM*>(track))
                       : 0;
    }
    void* ItemInsert(PlxProject* project, void* track, void* item, int32_t index, bool makeVersion) override {
        return project ? project->ItemInsert(static_cast<_TrackM*>(track), static_cast<Thumb_Item*>(item),
                                             index, makeVersion)
                       : nullptr;
    }
    void* VersionInsert(PlxProject* project, void* track, void* item, int32_t clip,
                        int32_t version) override {
        return project ? project->VersionInsert(static_cast<_TrackM*>(track), static_cast<Thumb_Item*>(item),
                                                clip, version)
                       : nullptr;
    }
    void LoadAudio(PlxProject* project, void* item, const char* fileName) override {
        if (project) project->LoadAudio(static_cast<Thumb_Item*>(item), fileName);
    }
    double GetAudioSlip(PlxProject* project, void* item) override {
        return project ? project->GetAudioSlip(static_cast<Thumb_Item*>(item)) : 0.0;
    }
    void SetAudioSlip(PlxProject* project, void* item, double slip) override {
        if (project) project->SetAudioSlip(static_cast<Thumb_Item*>(item), slip);
    }
    std::string GetAudioFileName(PlxProject* project, void* item) override {
        const char* name = project && item ? project->GetAudioFile(static_cast<Thumb_Item*>(item)) : nullptr;
        return name ? name : "";
    }
    void RemoveAudio(PlxProject* project, void* item) override {
        if (project && item) project->RemoveItemAudio(static_cast<Thumb_Item*>(item));
    }
    // The metadata worker's temporary item: a rendered item shown under the node over the range,
    // asked for its metadata only (flag 8).
    void* OpenMetadataItem(PlxProject* project, GraphLibB* library, BaseNode* node, int32_t start,
                           int32_t end) override {
        if (!library || !node) return nullptr;
        // The project's engine is preferred. Without a project, or before it has an engine, the
        // library's own engine is used, so metadata can be read for graphs outside any project.
        RenderLib* engine =
            project && project->RenderEngine ? project->RenderEngine : GetLibRenderLib(library);
        if (!engine) return nullptr;
        auto* item = new Thumb_Render(engine, project); // the caller's reference
        item->SetNode(project, library, node->graph, node);
        // This is the range that ItemFrameRange reads back.
        item->defaultStart = start;
        item->defaultEnd = end;
        // Converted to Thumb_Item* before it becomes void*, because the other methods cast the
        // handle back to that type. Storing the Thumb_Render address directly would break them if
        // the base part lies at another address.
        return static_cast<Thumb_Item*>(item);
    }
    // Asking is itself a Render call, not a mere look at a flag. Only the result 1 counts as busy;
    // any other result answers false, so false does not prove that metadata was found. The typed
    // null picks the Render overload that takes a brelView.
    bool ItemBusy(void* item) override {
        return item &&
               static_cast<Thumb_Item*>(item)->Render(static_cast<brelView*>(nullptr), nullptr, 8) == 1;
    }
    MetaData* ItemMetaData(void* item) override {
        // Starts as null so that a null item, or a GetMetaData that writes nothing, gives null and
        // not a stray pointer.
        MetaData* record = nullptr;
        if (item) static_cast<Thumb_Item*>(item)->GetMetaData(&record);
        return record;
    }
    void ReleaseItem(void* item) override {
        // Pairs with the reference that OpenMetadataItem hands out. Each item opened there needs
        // one call here, after which its handle must not be used.
        if (item) static_cast<Thumb_Item*>(item)->DecRef();
    }
    void SendStatusMail(BaseNode* version) override { ::SendStatusMail(version); }
    void SendAssignMail(BaseNode* version) override { ::SendAssignMail(version); }
};

// A static inside a function is built on the first call. That matters because the installer at the
// end runs while globals are being initialized, and the order of such initializers across source
// files is not fixed; a plain global could be used before it was built.
ProjectServices& InstalledServices() {
    static DocumentServices services;
    return services;
}

// The timeline graph's answers, and which script objects are media items: the graph stands below
// the items and cannot tell.
class DocumentGraphServices : public GraphServicesOfGraph {
public:
    // Returns the address as a Thumb_Item, the form the item methods above expect; a script object
    // of another class gives null.
    void* AsMediaItem(ScriptObject* object) override { return dynamic_cast<Thumb_Item*>(object); }
};

GraphServices& InstalledGraphServices() {
    static DocumentGraphServices services;
    return services;
}

// Hosts derived from the document's (the review tools') may have been installed first.
int InstallDocumentRenderHost() {
    // The cast also succeeds for a host derived from DocumentRenderHost, so one installed earlier
    // stays in place. Any other current host is replaced by the document's own.
    if (!dynamic_cast<DocumentRenderHost*>(&RenderHost())) SetRenderQueueHost(&DocumentRenderHostInstalled());
    return 1;
}

} // namespace

// Gives code outside this file the same object that the initializer installs. Calling it installs
// nothing by itself.
ProjectServices& DocumentProjectServices() {
    return InstalledServices();
}

DocumentRenderHost& DocumentRenderHostInstalled() {
    // Lives until the program ends, as it must, because its address is handed to the render queue.
    static DocumentRenderHost host;
    return host;
}

extern "C" {
// This declaration is what gives the constant external linkage. A const at namespace level is
// otherwise private to its file, even inside an extern "C" block with braces, and the linker would
// not find the symbol that pulls this file in.
extern const int plxProjectInstalled;
// The comma operators run the steps from left to right: project services, render host, then graph
// services. The final 1 is only the value of the constant. Since the initializer calls functions,
// it runs at program start and not at compile time.
const int plxProjectInstalled = (SetProjectServices(&InstalledServices()), InstallDocumentRenderHost(),
                                 SetGraphServices(&InstalledGraphServices()), 1);
}
