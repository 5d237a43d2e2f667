#pragma once
// What the application core asks of the project document: the active project, its file path,
// copied clips, selection and path expansion, the originals of items and the recent-project
// list. The project library fills this interface; until then the do-nothing services answer
// "no project", and tests install fakes.
//
// Threads: main thread only.
#include "platform/DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BaseGraph;
class AnimCurve;
class AudioClip;
class BaseNode;
class GraphLibB;
class LutEntry;
class MetaData;
class PaneView;
class PlayerLayout_Tool;
class PlxProject; // the project document; opaque here
class ProjectGuide;
struct ProjectChat;
class RenderLib;
class RenderSystem;
class QueueControls;
class ScriptObject;
class Window;
namespace orvel {
struct Hook;
} // namespace orvel

// The version of project file this program writes and reads; files of a newer version are refused.
constexpr const char* kProjectFileVersion = "3.01";

class ProjectServices {
public:
    virtual ~ProjectServices() = default;
    virtual PlxProject* ActiveProject() { return nullptr; }
    virtual std::vector<PlxProject*> OpenProjects() { return {}; }
    // The project's file path; empty while it has never been saved.
    virtual std::string FilePath(PlxProject* project) { return {}; }
    // The path expanded through the project's path map.
    virtual std::string MakeFullPath(PlxProject* project, const char* path) { return path ? path : ""; }
    virtual void ForgetCopiedClips(PlxProject* project) {}
    // The media item of the project that owns the node's graph library, or null.
    virtual void* FindItemByNodeGraph(PlxProject* project, BaseNode* node) { return nullptr; }

    // ---- What the timeline graph asks of projects and media items ----
    // The project's frame rate (its "PROJECTFPS" setting); 0 without a project.
    virtual double FPS(PlxProject* project) { return 0.0; }
    // Every viewer of the project's player layout renders again.
    virtual void InvalidateViewers(PlxProject* project) {}
    // The media item of the project that owns the library; null when none.
    virtual void* FindItemByGraph(PlxProject* project, GraphLibB* library) { return nullptr; }
    // A rendered item's own library; null for an item that renders nothing or has none.
    virtual GraphLibB* ItemLibrary(void* item) { return nullptr; }
    // The node under which a rendered item's media lies; null when none.
    virtual BaseNode* ItemMediaNode(void* item) { return nullptr; }
    // The graph through which the item is viewed; null when it is not viewed.
    virtual BaseGraph* ItemViewingGraph(void* item) { return nullptr; }
    // The item's stored start and end frames (0 and 0 when it has none).
    virtual void ItemFrameRange(void* item, int32_t* start, int32_t* end) {
        if (start) *start = 0;
        if (end) *end = 0;
    }
    // The media item an item was made from, or null.
    virtual void* FindOriginalItem(PlxProject* project, void* item) { return nullptr; }
    virtual void SelectionClear(PlxProject* project) {}
    virtual void SelectionAdd(PlxProject* project, int slot) {}
    // The slot is part of the project's cut-view selection.
    virtual bool IsSlotSelected(PlxProject* project, int slot) { return false; }
    // Writes the recent-project list and saves the modified locked projects.
    virtual void WriteRecentProjects() {}
    // Lets the project save thread finish its queue (it gives up after a long time without a
    // finished job).
    virtual void WaitForSaves() {}
    // Sends the notices of changed statuses and assignments, then takes the current values as
    // the previous ones.
    virtual void ProcessStatusChanges(PlxProject* project) {}
    // The application took the project out of its open list: detach it from its recent record.
    virtual void ProjectRemoved(PlxProject* project) {}
    // Whether the project may be edited; when it may not and showMessage is set, the project
    // shows its read-only notice.
    virtual bool AllowChanges(PlxProject* project, bool showMessage) { return true; }
    // The project's lock listeners, called on the main thread when its edit lock changes; removing
    // takes the first hook of the target.
    virtual void AddLockListener(PlxProject* project, const orvel::Hook& hook) {}
    virtual void RemoveLockListener(PlxProject* project, void* target) {}

    // ---- What the main loop asks each pass ----
    // Removes the holder file and lets go of the project's lock (the lock file stays), marks the
    // project read-only and tells the lock listeners.
    virtual void ReleaseLock(PlxProject* project) {}
    // Saves the project only when it is writable and its lock is held.
    virtual void SaveIfLocked(PlxProject* project) {}
    // The inactivity timeout's mark, which is the project being read-only: setting it makes the
    // project read-only; showing, saving, loading or creating the project again clears it.
    virtual bool TimedOut(PlxProject* project) { return false; }
    virtual void SetTimedOut(PlxProject* project, bool timedOut) {}
    // The project watchers: the start of a pass, then the merge of other users' chat and
    // annotation changes (which limits itself to once per second).
    virtual void WatcherBeginFrame() {}
    virtual void WatcherMerge() {}
    // Carries out a recorded switch of the window between cut view (mode 1) and player (2).
    virtual void SwitchView(Window* window, int32_t mode) {}
    // Something on the project side moves by itself: the cut view animates, the player plays,
    // dropped files wait to be imported, or a project's render queue is active. The main loop
    // does not block for messages meanwhile.
    virtual bool IsAnimating() { return false; }
    // The player controls are playing (counts as user activity for the inactivity timeout).
    virtual bool IsPlaying() { return false; }

    // ---- Opening and closing the user interface ----
    // Reads the recent-project list; entries whose files are gone are dropped.
    virtual void ReadRecentList() {}
    // Writes the recent-project list file (nothing when the list is empty).
    virtual void WriteRecentList() {}
    // Frees the recent-project records, the last first.
    virtual void FreeRecentList() {}
    // Shows the project in the main window's views.
    virtual void ShowProject(PlxProject* project, bool lock, bool flag, bool reloadAll) {}
    // Stops the project watcher thread and frees its entries.
    virtual void StopWatcher() {}
    // Frees the texts the project code keeps for the whole run.
    virtual void FreeSharedTexts() {}

    // The open project at index (from 0), clamped to the first and last; null when none is open.
    virtual PlxProject* GetProject(int64_t index);
    // The open project of that name, compared without regard to letter case; null when none.
    virtual PlxProject* FindProject(const char* name) { return nullptr; }
    // Makes a project named name ("emptyProject" for null) as an identifier made unique with
    // "%s%d", for the path when one is given; appends it to the open list with the application's
    // reference and returns it; null when none was made.
    virtual PlxProject* CreateProject(const char* name, const char* path = nullptr) { return nullptr; }
    // The open project at the cursor (start at 0), advancing it; null past the end.
    virtual PlxProject* NextProject(int32_t& cursor) { return nullptr; }
    // A unique identifier name made from name (null: the name kept), then the window title.
    virtual void RenameProject(PlxProject* project, const char* name) {}
    // The save commands: "Save", "Save as", and saving under a given path.
    virtual void SaveProject(PlxProject* project, bool force) {}
    virtual void SaveProjectAs(PlxProject* project, bool force) {}
    virtual void SaveProjectTo(PlxProject* project, const char* path) {}
    // The media item of an open project whose library's main graph is the graph; null when none.
    virtual void* FindItemOfGraph(void* graph) { return nullptr; }
    // Drops the application's reference to a project it took out of its open list.
    virtual void ReleaseProject(PlxProject* project) {}
    // The recent list: the project's entry check time set to now (and the file written), and the
    // project's entry made the front entry.
    virtual void TouchRecentProject(PlxProject* project) {}
    virtual void MoveRecentToFront(PlxProject* project) {}
    // The commands that ask for a project file and show it, and that make a project with an
    // empty sub.
    virtual void OpenProject() {}
    virtual void NewProjectWithEmptySub() {}

    // ---- What the application's view and tool commands ask ----
    // The project's name ("" for none), whether it has unsaved changes, and its media folder in
    // the internal form ("" when it has none).
    virtual std::string ProjectName(PlxProject* project) { return {}; }
    virtual bool IsModified(PlxProject* project) { return false; }
    virtual std::string MediaFolder(PlxProject* project) { return {}; }
    // A transport command of the timeline panel's player controls (0 stops).
    virtual void PlayerCommand(int32_t command) {}
    // The project's clip filter, held by one counted reference until ReleaseFilter (null: none),
    // and its answer for the version item of a clip: 0 no match, 1 match, 2 not ready, 3 media
    // missing.
    virtual void* ClipFilter(PlxProject* project) { return nullptr; }
    virtual int32_t FilterMatch(void* filter, void* track, void* item, int32_t clipIndex, int32_t version) {
        return 0;
    }
    virtual void ReleaseFilter(void* filter) {}
    // The project's player-layout tool: whether it has one, whether it is open, opening it on a
    // view and closing it; the viewer count of its active layout and the layout's current viewer.
    virtual bool HasLayoutTool(PlxProject* project) { return false; }
    virtual bool LayoutToolOpen(PlxProject* project) { return false; }
    virtual void OpenLayoutTool(PlxProject* project, PaneView* view) {}
    virtual void CloseLayoutTool(PlxProject* project) {}
    virtual int32_t LayoutViewerCount(PlxProject* project) { return 0; }
    virtual void* CurrentViewer(PlxProject* project) { return nullptr; }
    // The timeline graph: the clip of a track at a frame (null: none), the viewer's frame of that
    // clip, and a global frame of the clip as a frame of its media (with scaling).
    virtual void* TrackClipAtFrame(void* track, int32_t frame) { return nullptr; }
    virtual int64_t ViewerNodeFrame(void* viewer, void* clip, int32_t frame) { return frame; }
    virtual int64_t GlobalFrameToMediaFrame(void* clip, int64_t frame) { return frame; }
    // Imports chosen or dropped files (internal paths) into the active project; last marks the
    // last of a batch. The items made.
    virtual std::vector<void*> ImportDrop(const std::vector<std::string>& paths, bool last) { return {}; }
    // Releases the renders of every item of the project, and frees the thumbnail pictures of the
    // render library that nothing uses any more.
    virtual void ReleaseItemRenders(PlxProject* project) {}
    virtual void PurgeUnusedThumbPictures(RenderLib* library) {}
    // The project as scripts hold it, and back: the project that a script object is (null for
    // any other object).
    virtual ScriptObject* ProjectObject(PlxProject* project) { return nullptr; }
    virtual PlxProject* ProjectOfObject(ScriptObject* object) { return nullptr; }
    // Makes one sub in the project, and one main track in a sub; null when none was made.
    virtual void* SubCreate(PlxProject* project) { return nullptr; }
    virtual void* TrackCreate(PlxProject* project, void* sub) { return nullptr; }
    // The project's own render queues (not counted); null when it has none.
    virtual QueueControls* QueueControlsOf(PlxProject* project) { return nullptr; }

    // ---- LUTs and guides ----
    // The project's render engine, and the render system of it that makes the LUT textures;
    // null when the project has none.
    virtual RenderLib* RenderEngine(PlxProject* project) { return nullptr; }
    virtual RenderSystem* ProjectRenderSystem(PlxProject* project) { return nullptr; }
    // Guide slot 0 to 4: its guide or null, and in *on whether it is switched on.
    virtual ProjectGuide* GuideSlot(PlxProject* project, int32_t slot, bool* on) {
        if (on) *on = false;
        return nullptr;
    }

    // ---- What the player's display settings and layouts ask ----
    // Marks the project as needing saving.
    virtual void SetNeedsSaving(PlxProject* project) {}
    // The project's audio entry of the sub that holds the node (null: none), its slip in seconds,
    // and whether the project's audio lock holds for an entry (false for null).
    virtual void* GetNodeAudio(PlxProject* project, BaseNode* node) { return nullptr; }
    virtual double GetNodeAudioSlip(PlxProject* project, BaseNode* node) { return 0.0; }
    virtual bool AudioLocked(PlxProject* project, void* entry) { return false; }
    // The loaded sound of the entry GetNodeAudio gives (null: none).
    virtual AudioClip* GetNodeSound(PlxProject* project, BaseNode* node) { return nullptr; }
    // Sets the project's audio lock.
    virtual void SetAudioLocked(PlxProject* project, bool on) {}
    // The loaded sound of an audio entry (null: none).
    virtual AudioClip* AudioEntrySound(void* entry) { return nullptr; }
    // The project watches the chats of the items that the track uses; the named item's chat moves
    // to the front of the watch list.
    virtual void WatchSubChats(PlxProject* project, void* track) {}
    virtual void PromoteChat(PlxProject* project, const char* itemName) {}
    // A media item's length in frames, and the imported mark that every import sets on its items.
    virtual int32_t ItemLength(void* item) { return 0; }
    virtual void MarkImported(void* item) {}
    // The chat of the named item when it has annotated frames, else null.
    virtual ProjectChat* FindAnnotatedChat(PlxProject* project, const char* name) { return nullptr; }
    // The drop call (without receiver) that makes the loader's item again; empty when none.
    virtual std::string ItemDropScript(BaseNode* loader) { return {}; }
    // The project's frame size (0 by 0 without a project).
    virtual void FrameSize(PlxProject* project, int32_t* width, int32_t* height) {
        if (width) *width = 0;
        if (height) *height = 0;
    }
    // The stereo pair stored in the project: the effective mode and the display mode.
    virtual void StereoPair(PlxProject* project, int32_t* effective, int32_t* display) {
        if (effective) *effective = 0;
        if (display) *display = 0;
    }
    virtual void SetStereoPair(PlxProject* project, int32_t effective, int32_t display) {}
    // LUT slot 0 to 4: its entry or null, and in *on whether it is switched on; switching it.
    virtual LutEntry* LutSlot(PlxProject* project, int32_t slot, bool* on) {
        if (on) *on = false;
        return nullptr;
    }
    virtual void SetLutSlotOn(PlxProject* project, int32_t slot, bool on) {}
    virtual void SetGuideSlotOn(PlxProject* project, int32_t slot, bool on) {}
    // Inverts the project's colour-adjust switch.
    virtual void ToggleColorAdjust(PlxProject* project) {}
    // Every LUT (guide) of the project is read again at its next use.
    virtual void ReloadLuts(PlxProject* project) {}
    virtual void ReloadGuides(PlxProject* project) {}
    // The project's LUT entry of that name (ASCII case ignored); null when none.
    virtual LutEntry* FindLut(PlxProject* project, const char* name) { return nullptr; }
    // The 13 colour-adjust values (identity without a project) and whether the switch is on.
    virtual bool ColorAdjust(PlxProject* project, float values[13]) {
        static const float identity[13] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
        for (int i = 0; i < 13; ++i)
            values[i] = identity[i];
        return false;
    }
    // A LUT file of a media item joins the project's LUT list unless the list has it.
    virtual void RegisterLut(PlxProject* project, const char* file) {}
    // The entry is one of the project's LUTs.
    virtual bool HasLut(PlxProject* project, const LutEntry* entry) { return false; }
    // Sets the proxy mode (0 to 5): viewers reload, caches flush, listeners hear, project marked.
    virtual void SetProxyMode(PlxProject* project, int32_t mode) {}
    // A viewer's source: the names of the item's graph library, its main graph and its node (false
    // when the item renders through no library); the project's item whose library has the name,
    // with *isTrack (may be null) whether its main graph holds a track; the item of that name
    // (ASCII case ignored). Items are null when none.
    virtual bool ItemSourcePath(void* item, std::string* library, std::string* graph, std::string* node) {
        return false;
    }
    virtual void* FindItemOfLibrary(PlxProject* project, const char* library, bool* isTrack) {
        if (isTrack) *isTrack = false;
        return nullptr;
    }
    virtual void* FindItem(PlxProject* project, const char* name) { return nullptr; }
    // The project's layout tool; null without one.
    virtual PlayerLayout_Tool* LayoutTool(PlxProject* project) { return nullptr; }
    // ---- What the layout viewers resolve ----
    // The project's playlist of that sub, track and playlist name; null when none.
    virtual void* FindPlaylist(PlxProject* project, const char* subName, const char* trackName,
                               const char* name) {
        return nullptr;
    }
    // A copy of the playlist's play path as a curve (the caller owns it); null when it has none.
    virtual AnimCurve* PlaylistCurve(void* playlist) { return nullptr; }
    // The playlist's sub, track and own names; false for no playlist.
    virtual bool PlaylistNames(void* playlist, std::string* subName, std::string* trackName,
                               std::string* name) {
        return false;
    }
    // The project's item that owns the node's graph; null when none.
    virtual void* ItemOfNode(PlxProject* project, BaseNode* node) {
        return FindItemByNodeGraph(project, node);
    }
    // A media item's loader node and, for a clip version, its version node; null when none.
    virtual BaseNode* ItemLoader(void* item) { return nullptr; }
    virtual BaseNode* ItemVersionNode(void* item) { return nullptr; }
    // The proxy level the project's frames are read at (0: full resolution).
    virtual int32_t ProxyLevel(PlxProject* project) { return 0; }
    // The open project that holds the graph library; null when none does.
    virtual PlxProject* FindProjectOfGraph(GraphLibB* library) { return nullptr; }

    // ---- Chats ----
    // The name of a media item ("" for none).
    virtual std::string ItemName(void* item) { return {}; }
    // The project's chat of that name, compared without regard to letter case; null when none.
    virtual ProjectChat* FindChat(PlxProject* project, const char* name) { return nullptr; }
    // The chat found, or made with its file path; null when the project has no file yet.
    virtual ProjectChat* GetChat(PlxProject* project, const char* name) { return nullptr; }
    // Appends a line with the text, the user's and the computer's names and the current UTC date,
    // and writes the chat's file.
    virtual void AddChatLine(PlxProject* project, ProjectChat* chat, const char* text) {}

    // ---- What the loader's script class asks of projects and media items ----
    // The full path of a media path; with keepMapped a path that the maps expand keeps its prefix.
    virtual std::string MakeFullPath(PlxProject* project, const char* path, bool keepMapped) {
        return keepMapped ? (path ? path : "") : MakeFullPath(project, path);
    }
    // A media item's loader settings; each setter asks for a new render of the item.
    virtual void SetItemConversion(void* item, bool bypass, int32_t black, int32_t white, float stockGamma,
                                   float conversionGamma) {}
    virtual void SetItemSettings(void* item, float aspectX, float aspectY, float speed) {}
    // The LUT file ("" for none); setting one registers it with the item's project.
    virtual std::string GetItemLUT(void* item) { return {}; }
    virtual void SetItemLUT(void* item, const char* file) {}
    // One text names a stereo mode, more are left and right names taken as pairs; the mode found
    // (or none, for an empty list) is stored.
    virtual void SetItemStereoMode(void* item, const std::vector<std::string>& texts) {}
    // The creation time as "YYYYMMDD-HHMMSS", and the creating user ("" for none).
    virtual std::string GetItemCreationTime(void* item) { return {}; }
    virtual void SetItemCreationTime(void* item, const char* stamp) {}
    virtual std::string GetItemCreationUser(void* item) { return {}; }
    virtual void SetItemCreationUser(void* item, const char* user) {}

    // ---- What the timeline's script classes (subs, tracks, clips, versions) ask ----
    // The item's own project, else the first open project whose items hold it; null when none.
    virtual PlxProject* FindProjectOfItem(void* item) { return nullptr; }
    // A project file is being read into the project.
    virtual bool IsLoading(PlxProject* project) { return false; }
    // Gives the item the name made unique in the project (first test exact when exact is set);
    // the name it has afterwards ("" without an item).
    virtual std::string UniqueItemName(PlxProject* project, void* item, const char* name, bool exact) {
        return {};
    }
    // A new track named name (null: the node's own) in the sub; the track of that name, ASCII
    // case ignored; deleting a track with its clips (the timeline's result). Null or 0 as none.
    virtual void* TrackCreate(PlxProject* project, void* sub, const char* name) { return nullptr; }
    virtual void* TrackGet(PlxProject* project, void* sub, const char* name) { return nullptr; }
    virtual int32_t TrackDelete(PlxProject* project, void* sub, void* track) { return 0; }
    // Inserts the item into the track as a clip at the index (with a first version when
    // makeVersion is set), or as version number version of the clip at clip (-1 appends); the
    // new clip or version node, null when none was made.
    virtual void* ItemInsert(PlxProject* project, void* track, void* item, int32_t index, bool makeVersion) {
        return nullptr;
    }
    virtual void* VersionInsert(PlxProject* project, void* track, void* item, int32_t clip, int32_t version) {
        return nullptr;
    }
    // The item's sound: loading a file (null item: every sub), and its slip in seconds.
    virtual void LoadAudio(PlxProject* project, void* item, const char* fileName) {}
    virtual double GetAudioSlip(PlxProject* project, void* item) { return 0.0; }
    virtual void SetAudioSlip(PlxProject* project, void* item, double slip) {}
    // The item's sound file name (empty: none), and removing its entry with the loaded sound.
    virtual std::string GetAudioFileName(PlxProject* project, void* item) { return {}; }
    virtual void RemoveAudio(PlxProject* project, void* item) {}
    // The status e-mail and the assignment e-mails of a version node.
    virtual void SendStatusMail(BaseNode* version) {}
    virtual void SendAssignMail(BaseNode* version) {}
    // A temporary media item of the project that reads the metadata of the node of the library
    // over [start, end]: made (null when none could be made; the caller holds one reference),
    // still working, its counted metadata record (null when none; the caller releases it), and
    // given back. Any thread may call them for the item it made.
    virtual void* OpenMetadataItem(PlxProject* project, GraphLibB* library, BaseNode* node, int32_t start,
                                   int32_t end) {
        return nullptr;
    }
    virtual bool ItemBusy(void* item) { return false; }
    virtual MetaData* ItemMetaData(void* item) { return nullptr; }
    virtual void ReleaseItem(void* item) {}
};

// One line of a chat: its text, who wrote it on which computer, and when (UTC, in the form
// "YYYYMMDD-HHMMSS"). Each may be empty (none).
struct ChatLine {
    std::string text;
    std::string user;
    std::string computer;
    std::string date;
    // The last answer of LocalDate.
    std::string localDate{};
    // A line added here whose file write has not succeeded yet: 0 once it is in the file (or came
    // from it), else the number of its write job (see PlxProject::AddChatLine).
    uint64_t pendingWrite = 0;
    // The date in the machine's local time zone, in the same form (kept in localDate); null when
    // the line has no date or its date is not a time stamp of that form.
    const char* LocalDate();
};

// One annotated frame of a media item; -1 stands for the whole clip.
struct AnnotationFrame {
    int32_t frame = 0;
};

// A chat thread of a project: the project's own ("project_global_chat") or a media item's,
// named after the item. Its lines in the order they were written, and the item's annotated frames.
// Chats are made and destroyed by the project document; the operations below are defined there
// (project/document/ProjectChat.cpp) and run on the main thread. ChatLine::LocalDate is defined
// here, for every view that shows a date.
struct ProjectChat {
    std::string filePath;          // real path of the chat file; empty when it has none
    PlxProject* project = nullptr; // the owner, not counted
    std::string name;
    DateTime mergedFileTime; // write time of the file text merged last
    uint8_t changed = 0;     // set by every added line
    DateTime addedTime;      // UTC time of the last added line
    std::vector<ChatLine> lines;
    std::vector<std::unique_ptr<AnnotationFrame>> annotations; // in list order, not sorted
    uint64_t seenChangeCount = 0; // the watcher's annotation change counter last merged
    uint64_t seenReadSerial = 0;  // the watcher's read of the chat file last merged

    // Replaces the lines with those of a chat file's bytes (XML, else the plain-text form); lines
    // added here that are not written yet stay behind the file's lines unless it holds them.
    void Parse(const char* data, int64_t size);
    // Appends the display lines of every chat line, wrapped to width pixels (0: 175), with an
    // empty text between two chat lines.
    void WrapLines(std::vector<std::string>& out, int32_t width) const;

    // The image file of an annotated frame; empty when the project has no annotation folder or
    // the chat's name cannot be a folder name (it holds a separator or ':', or is "." or "..").
    std::string AnnotationFile(int32_t frame) const;
    // Appends the frame unless an entry has it.
    void AddAnnotation(int32_t frame);
    // The first entry with the frame; the first (in list order) with a greater frame; the last
    // with a smaller one. Null when none.
    AnnotationFrame* FindAnnotation(int32_t frame) const;
    AnnotationFrame* NextAnnotation(int32_t frame) const;
    AnnotationFrame* PrevAnnotation(int32_t frame) const;
    // Deletes the entry's image file (a failure is ignored) and removes the entry; nothing for an
    // entry of another list.
    void DeleteAnnotation(AnnotationFrame* entry);
    // Empties the list; the image files stay.
    void ClearAnnotations();
};

// The installed services (the do-nothing ones until Set is called).
ProjectServices& Projects();
// Installs services (null: the do-nothing ones again); the caller keeps ownership.
void SetProjectServices(ProjectServices* services);
