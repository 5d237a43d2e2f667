#pragma once
// PlxProject: the project document, the one object a user opens, edits and saves. It holds the
// project's name and file path, the folders derived from that path, its media items and subs,
// their sounds, its playlists, proxy groups, render queues and player layouts, the LUT and guide
// slots, the listener lists, the copy buffer, the lock state and the flags that say whether it
// must be saved or may be changed. The application keeps the
// open projects (App_Plx::projects) and the active one; scripts see a project as the class
// "Project".
//
// Ownership: reference counted (orvel::Object). The creator holds the first reference; the last
// DecRef runs the destructor. The project owns its pages, proxy groups, copy buffer, LUT and
// guide entries and audio entries, and holds one reference to its render queues, its layout tool,
// its filter, each playlist and each media item.
// Texts are std::string, empty when absent, except the two remembered folders, which tell "never
// set" (no start folder) from "set to nothing".
//
// Threads: main thread only. The application-wide current folders that the path maps read live
// in App_Plx under their own lock.
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "orvel/base/Object.h"
#include "platform/DateTime.h"
#include "platform/StrBuf.h"
#include "project/document/ProjectAudio.h"
#include "script/util/LiveObjects.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class App_Plx;
class AudioClip;
class BaseNode;
class Engine2D;
class BaseGraph;
class GraphLibB;
class LutEntry;
class PlayerLayout_Layout;
class PlayerLayout_Tool;
class ProjectGuide;
class QueueControls;
class RenderLib;
class RenderNode;
class Thumb_Item;
class _ClipM;
class _ClipV;
class _TrackM;
class _trackPlaylist;
struct DropList;
struct ProjectChange;
struct LockFileHandle;
struct ProjectChat;
struct _proxyGroup;

class PlxProject;
class XmlWriter;

// One page of a project. Pages are made and destroyed with the project and never written to its
// file; nothing reads their numbers yet.
struct ProjectPage {
    PlxProject* owner = nullptr;
    std::string name;
    std::vector<void*> entries;
    float values[2] = {0.0f, 0.0f};
    float extents[2] = {100.0f, 100.0f};
    int32_t numbers[4] = {0, 0, 0, 0};
};

class PlxProject : public orvel::Object {
public:
    // Builds a new project (see PlxProject.cpp for the steps) holding the creator's reference.
    // name may be null.
    PlxProject(App_Plx* application, Engine2D* engine, RenderLib* renderEngine, const char* name);
    ~PlxProject() override;

    static ScriptInfo& Info();

    // ---- Name, path and folders ----
    // Stores a copy of the name (null: none), marks the project changed and refreshes the title.
    void SetName(const char* name);
    // Stores the project file's path (no path-map prefix: the folder is taken from the text) and
    // names the folders derived from it; marks the project changed and refreshes the title.
    void SetPath(const char* path);
    // The project file's name without its last extension; empty without a path, or when the
    // name has no dot or begins with its only dot.
    std::string GetBaseName();
    // Creates the chat and history folders when they are named.
    void MakeDataFolders();
    // Recomputes the application's resolved media folder from its current media path and this
    // project's data folder; returns a copy of it (nullopt when the media path is unset).
    std::optional<std::string> UpdateMediaFolder();
    // The full file path of a media path: a path that the current maps expand is expanded (with
    // keepMapped it comes back unchanged); a relative one is put under the media folder, else the
    // resolved default media folder, else the program folder; the result is made absolute against
    // the current folder and put in canonical form ("." and ".." resolved as text).
    std::string MakeFullPath(const char* path, bool keepMapped);

    // ---- Edit guard and change state ----
    // True when the project is not read-only or the application does not enforce read-only
    // projects. A refusal with report set flashes the lock indicator of the main tool window.
    bool AllowChanges(bool report);
    // Stores the flag; setting it also counts an edit.
    void SetNeedsSaving(bool needsSaving);
    // Raised by every change that sets NeedsSaving: a save clears the flag only when the serial
    // it wrote is still the current one.
    uint64_t EditSerial() const { return m_EditSerial; }

    // ---- Project-layer settings (layer 2 of the registry; no edit guard, no change mark) ----
    void SetWidth(int32_t width);
    void SetHeight(int32_t height);
    void SetFPS(double fps);
    void SetFrameHold(int32_t frames);
    void SetHoldPrevious(bool hold);
    // The effective values through the three layers (0, 0.0, false when no layer holds them).
    int32_t Width();
    int32_t Height();
    double FPS();
    int32_t FrameHold();
    bool HoldPrevious();

    // ---- Proxy mode, filter and pages ----
    // Stores the mode, flushes the caches, calls the proxy listeners and marks the project changed.
    void SetProxyMode(int32_t mode);
    // The project's proxy group of that name (compared exactly). When none has it, the active
    // group becomes "global", the file-cache folders are rebuilt and the first group is returned
    // (null only for a project without groups).
    _proxyGroup* FindProxyGroup(const char* name);
    // The group named by ActiveProxyGroupName, repaired as FindProxyGroup repairs.
    _proxyGroup* ActiveProxyGroup();
    // Sets the active group's name (any text, also one that no group has) and rebuilds the
    // file-cache folders.
    void SetActiveProxyGroup(const char* name);
    // Takes the caller's reference to the filter (null allowed): a new filter replaces the old
    // one (whose reference is dropped) and the overview redraws.
    void SetFilter(orvel::Object* filter);
    // A new page named after name ("newPage" for null; made an identifier and unique with
    // "%s%d"); the first page becomes the current one.
    ProjectPage* PageCreate(const char* name);

    // ---- Listeners (PlxProjectListeners.cpp) ----
    // Add appends a copy of the record; Remove takes out the first record of the target and does
    // nothing when there is none. The same target may be added more than once. Each list is
    // called with the project as sender and message 0; a listener must not remove records from
    // the list being called.
    void AddProxyListener(const orvel::Hook& hook);
    void RemoveProxyListener(void* target);
    void AddLockListener(const orvel::Hook& hook);
    void RemoveLockListener(void* target);
    void AddSelectionListener(const orvel::Hook& hook);
    void RemoveSelectionListener(void* target);
    void AddContentListener(const orvel::Hook& hook);
    void RemoveContentListener(void* target);
    void AddStatusListener(const orvel::Hook& hook);
    void RemoveStatusListener(void* target);
    // The cut view has recorded the sub and track it shows.
    void NotifySelectionListeners();

    // ---- LUT and guide slots (PlxProjectSlots.cpp) ----
    // One entry per distinct file (paths compared whole, ASCII case ignored), in the order added;
    // entries live as long as the project. Browse asks for a file with the LUT requester, starting
    // in the remembered folder: null when cancelled (nothing changes), else the file's entry,
    // with its folder remembered. Add returns the path's entry, made when missing (null for a
    // null path), and with remember set remembers the path's folder. Get clamps the index into
    // the list (null when it is empty). Reload marks every entry to be read again at its next use.
    LutEntry* BrowseLut();
    LutEntry* AddLut(const char* path, bool remember);
    LutEntry* GetLut(int32_t index);
    LutEntry* FindLut(const char* path);
    // The pointer is an entry of this project's list.
    bool HasLut(const LutEntry* entry) const;
    void ReloadLuts();
    // The entry of the first slot (0 to 4) that is switched on and holds one; null when none.
    LutEntry* FirstActiveLutSlot();
    ProjectGuide* BrowseGuide();
    ProjectGuide* AddGuide(const char* path, bool remember);
    ProjectGuide* GetGuide(int32_t index);
    void ReloadGuides();

    // ---- Copy buffer ----
    // The Lua insert script of the last clip copy: the project takes the text, and the buffer
    // holds it alone. ForgetCopiedClips empties the buffer (another program took the clipboard).
    void SetCopyBuffer(std::unique_ptr<StrBuf> text);
    void ForgetCopiedClips();

    // ---- Playlists ----
    // A new playlist named from name ("Playlist" for null; made unique with "%s%d"), appended to the list
    // with the project's reference; the caller fills in the sub and track. Listeners are not told.
    _trackPlaylist* CreatePlaylist(const char* name = nullptr);
    // The first playlist whose sub name, track name and name equal the texts exactly; null when
    // none (or a text is null).
    _trackPlaylist* FindPlaylist(const char* subName, const char* trackName, const char* name);
    // A new playlist with a copy of the source's play path, sub name and track name (no sub item
    // or track), named from the source's name; appended, and the content listeners are told.
    _trackPlaylist* CopyPlaylist(const _trackPlaylist* source);
    // Drops the list's reference of the playlist and takes it out of the list; a playlist the
    // list does not hold is left to its holders. The content listeners are told either way.
    void DeletePlaylist(_trackPlaylist* playlist);
    // Names the playlist after name made unique among all playlists (itself included); nothing
    // when either is null. The content listeners are told.
    void RenamePlaylist(_trackPlaylist* playlist, const char* name);

    // ---- The cut view's selection (nothing, or false, while it shows no sub) ----
    void SelectionClear();
    void SelectionAdd(int32_t clip, int32_t version);
    bool IsSlotSelected(int32_t clip, int32_t version);
    // Prints "get selections"; the media items of the selected slots that name a version and lie
    // inside the cut view's rows, in selection order.
    void SelectedThumbs(std::vector<void*>& out);

    // ---- Lock (PlxProjectLock.cpp) ----
    // Takes the project's lock (an exclusive lock on "<path>.lock", which is never removed) when
    // "AUTOLOCK" is on or force is set, the project has a path and does not hold it yet. Held: the
    // computer name is written as the whole of "<path>.lockby", the holder name cleared and the
    // lock listeners called. Held by another process: the holder name is read from ".lockby"
    // ("-empty-" with a warning when unreadable), printed, the project made read-only and the lock
    // listeners called. Any other failure (a folder without write permission) changes nothing.
    // The lock never makes the project writable.
    void Lock(bool force);
    // Lets go of the lock: removes ".lockby" while the lock is still held (so that it is never the
    // next holder's file), then releases ".lock" (the file stays). Clears the holder, makes a
    // project that has a path read-only and calls the lock listeners, also when nothing was held.
    void ReleaseLock();
    bool HoldsLock() const { return LockHandle != nullptr; }
    // For a save under another file name: takes the lock of that file (its real path). The held
    // lock, or null with the reason: the holder that has it, or the system's error.
    static LockFileHandle* TakeLockOf(const std::string& realPath, std::string& reason);
    // Makes a lock that TakeLockOf took for the project's current path the project's own, as Lock
    // does when it takes one (".lockby" written, holder cleared, listeners called). The project
    // holds no other lock.
    void KeepLock(LockFileHandle* handle);

    // ---- Media items (PlxProjectItems.cpp) ----
    // Items are named by one rule: the requested name made an identifier; when it collides with
    // the name of an item of the list (the item being named included, unnamed items skipped), the
    // name followed by a number that starts at the item count and grows until no item's name
    // equals it with ASCII case ignored. Whether the first test ignores case is each operation's.
    // None of these asks AllowChanges: callers that edit do so first.
    //
    // Appends an item that is not in the list yet; the project takes the caller's reference. An
    // unnamed item is named after its graph library ("newitem" without one; first test exact), and
    // its library is renamed to match. Marks the project changed (not for an item already in).
    // The page is not used.
    void AddItem(Thumb_Item* item, void* page = nullptr);
    // Gives the item the name made unique (first test exact when exact is set, else ASCII case
    // ignored), renames its library to match and marks the project changed. The item's name
    // unchanged, and nothing else done, when name is null or equals it exactly. Null for a null
    // item.
    const char* UniqueItemName(Thumb_Item* item, const char* name, bool exact);
    // Takes every occurrence of the item out of the list, drops it from the items carried by the
    // pointer and drops the project's reference; an item that is not in the list is left alone.
    // True; false, with nothing changed, when another sub still shows the item (RefuseInUse).
    // The callers mark the project.
    bool DeleteItem(Thumb_Item* item);
    // True, with "ERROR: Item in use by sub '<name>'" on the console, when a graph of another
    // library shows one of the item's graphs (a clip's version of a media item, a sub nested in
    // another sub): its release would leave that reference pointing at freed graphs. False for an
    // item that nothing else shows.
    bool RefuseInUse(Thumb_Item* item) const;
    // The first named item whose name equals the name (exact, else ASCII case ignored); null.
    Thumb_Item* FindItem(const char* name, bool exact) const;
    // Whether the item is in the project's list (through the index: no scan of the list).
    bool HoldsItem(Thumb_Item* item) const;
    // The item at the index clamped into the list; null for an empty list.
    Thumb_Item* GetItem(int32_t index) const;
    // The item at the cursor (which then moves on by one); null at the end.
    Thumb_Item* NextItem(int32_t& cursor) const;
    // The first rendered item whose graph library is the library; null (also for null).
    Thumb_Item* FindItemByGraph(GraphLibB* library) const;
    // The item whose render library's main graph is the graph; null when none is.
    Thumb_Item* FindItemByMainGraph(BaseGraph* graph) const;
    // FindItemByGraph of the library of the node's graph; null when the node has none.
    Thumb_Item* FindItemByNodeGraph(BaseNode* node) const;
    // The rendered item whose node is the render node's; else for a version node the cut view's
    // grid item at the version's clip and version index (null outside the grid); else for a
    // loader node the item of the node's graph library; else null.
    Thumb_Item* ItemOfNode(RenderNode* node) const;
    // The item a comp item was made from: the first rendered item whose library's name equals the
    // name of the library of the item's node's graph; the item itself when it has no node or its
    // node no graph; null for an item that does not render or when no item matches.
    Thumb_Item* FindOriginalItem(Thumb_Item* item) const;
    // The item's first cell in the shown cut view's grid (clip by clip, version by version): its
    // 0-based clip and version index and true. False, the outs left alone, when the cut view is
    // not shown or the item is not in its grid.
    bool LocateItem(Thumb_Item* item, int32_t* clip, int32_t* version) const;

    // ---- Subs, tracks and layouts (PlxProjectSubs.cpp) ----
    // A sub is a rendered item whose library's main graph holds a track. The next sub from the
    // cursor (items that do not render are passed over, an item without library or main graph
    // with a warning); null at the end. The count and the sub at a 0-based position follow it.
    Thumb_Item* NextSub(int32_t& cursor) const;
    int32_t SubCount() const;
    Thumb_Item* SubGet(int32_t index) const;
    // A new rendered item with its own library ("comp" graph), added and named name ("EmptySub"
    // for null) made unique. It has no track yet.
    Thumb_Item* SubCreate(const char* name);
    // Deletes the item with its sound and marks the project changed; when it was the sub loaded
    // in the cut view, the first remaining sub is loaded. An item in use is refused (RefuseInUse)
    // and nothing changes.
    void SubDelete(Thumb_Item* item);
    // A new track in the sub's main graph (name null: the node's own); null for an item that does
    // not render or has no main graph.
    _TrackM* TrackCreate(Thumb_Item* sub, const char* name);
    // The track of that name, ASCII case ignored; null as TrackCreate.
    _TrackM* TrackGet(Thumb_Item* sub, const char* name);
    // Deletes the track with its clips: the timeline's result, or, when it was the track loaded
    // in the cut view, the result of loading the first sub (0 when there is none). 0 for an item
    // that does not render.
    int32_t TrackDelete(Thumb_Item* sub, _TrackM* track);
    // Inserts the item as a clip (clip -1 appends) or as a version (version -1 appends); the cut
    // view, when there is one, rebuilds its slots. Null for a null track (or item, for versions).
    _ClipM* ItemInsert(_TrackM* track, Thumb_Item* item, int32_t clip, bool makeVersion);
    _ClipV* VersionInsert(_TrackM* track, Thumb_Item* item, int32_t clip, int32_t version);
    // The layout tool's operations (null or nothing without the tool).
    PlayerLayout_Layout* LayoutCreate(const char* name);
    PlayerLayout_Layout* LayoutGet(const char* name);
    void LayoutDelete(PlayerLayout_Layout* layout);
    PlayerLayout_Layout* LayoutActivate(PlayerLayout_Layout* layout);
    // Opens the layout tool over the shown cut view, else over the shown player view.
    void OpenLayoutTool();
    // The slip of the item's audio entry (nothing when it has none), or of every entry (null).
    void SetAudioSlip(Thumb_Item* item, double slip);
    // The 13 values of the players' colour adjustment (red, green and blue gain, offset and gamma,
    // saturation, temperature, left, right): copied out, or stored. True when any differs from
    // its default or is not a number.
    bool GetColorAdjust(float values[13]) const;
    bool SetColorAdjust(const float values[13]);

    // ---- Audio (PlxProjectAudio.cpp) ----
    // Loads the file (path-map prefixes allowed) as the item's sound, or as the sound of every
    // sub when item is null, each with its own sound. A loaded sound replaces the item's older
    // entry (slip 0.0 again); a failed load leaves it. Prints its progress on the console and
    // shows the busy cursor meanwhile.
    void LoadAudio(Thumb_Item* item, const char* fileName);
    // Gives back the sound of the item's entry and removes the entry; RemoveSubAudio does so for
    // every sub.
    void RemoveItemAudio(Thumb_Item* item);
    void RemoveSubAudio();
    // The entry, slip and file name of the item (names compared exactly); null, 0.0 or null when
    // it has none. GetAudioSlip with a null item: the first entry's slip.
    ProjectAudio* FindItemAudio(Thumb_Item* item) const;
    double GetAudioSlip(Thumb_Item* item) const;
    const char* GetAudioFile(Thumb_Item* item) const;
    // The same for the item of the active project that holds the node; GetNodeAudio also answers
    // null for a node without a name.
    ProjectAudio* FindNodeAudio(BaseNode* node) const;
    AudioClip* GetNodeAudio(BaseNode* node) const;
    double GetNodeAudioSlip(BaseNode* node) const;

    // ---- The project file (ProjectDocumentWriter.cpp, ProjectSave.cpp) ----
    // Saves the project: nothing when it is read-only and force is false. The document is made
    // here; the save thread writes it over the project file (atomically: a failed write keeps the
    // old file), backs it up into the history folder and copies the data folder's chat (and after
    // a change of path, annotation) files. NeedsSaving is cleared once the write succeeded, unless
    // the project changed meanwhile; a failed write is shown to the user.
    void testXmlwriterDoc(bool force);
    // Writes the project's document, under the project name `name`, to the file at realPath now,
    // on this thread, through the save thread's writer (the file replaced atomically). Nothing of
    // the project changes; false with errno set when the file could not be written. Save as
    // writes so before the project takes the new path.
    bool WriteFileNow(const std::string& realPath, const std::string& name);
    // Lets the save thread finish its queue (see ProjectSave.cpp); called once at shutdown.
    static void WaitForSaves();
    // The whole document as UTF-8 text, stamped savedAt (UTC); raises HistoryCount. False (with
    // its console line, errno set and text empty) when the XML writer fails at any step.
    bool WriteDocument(std::string& text, const DateTime& savedAt);
    // One media "Clip" of the document (name null: none written).
    void WriteMediaXml(XmlWriter& writer, Thumb_Item* item, const char* name);

    // ---- Dropping files (PlxProjectDrop.cpp) ----
    // Each appends the items it makes to items (never removes any) and answers whether items is
    // not empty afterwards. DropItems groups the list's names into sequences (in their given order
    // as one sequence when preGrouped) and makes an item of every sequence of media; with events
    // set it posts a "DropFiles" action per sequence. forcedLength: the items' frame count, 0 for
    // the media's own.
    bool DropItems(DropList& list, std::vector<Thumb_Item*>& items, int32_t forcedLength, bool events,
                   bool preGrouped);
    // The names as a plain list (no events, no flags).
    bool DropFileList(std::vector<std::string> names, std::vector<Thumb_Item*>& items, int32_t forcedLength,
                      bool preGrouped);
    // The sequence in the path's folder that holds the path's file.
    bool DropSequence(const char* path, std::vector<Thumb_Item*>& items);
    // The frames a frame pattern names; an empty item when nothing came, so true but for a failed
    // empty item.
    bool DropPattern(const char* pattern, std::vector<Thumb_Item*>& items);
    // The frames on disk of a pattern relative to a comp's folder ("Comp:"), from the start frame.
    bool DropPatternKestrun(const char* compPath, const char* pattern, int32_t startFrame,
                            std::vector<Thumb_Item*>& items);
    // The files of one folder (without subfolders) as dropped files.
    bool DropFolder(const char* folder, std::vector<Thumb_Item*>& items);
    // A rendered item with an empty library of its own, added and named after it; null when no
    // library was made.
    Thumb_Item* CreateEmptyItem();

    // ---- Media items as script text (PlxProjectItemScript.cpp) ----
    // Appends the Lua lines that re-create the loader's item to text, on the variable (null: the
    // item variable of the loader's library name). Nothing for a loader without media.
    void AppendItemScript(BaseNode* loader, StrBuf& text, const char* variable);

    // ---- Loading (ProjectLoader.cpp) ----
    // Applies the info block ("--[[" ... "]]") of a project script: the remembered sub and track,
    // the history count, the LUT and guide folders, LUTs, guides and their slots. Nothing without
    // the block.
    void ParseInfoBlock(const char* text, size_t length);
    // Replaces the remembered sub and track names (null: none).
    void SetLoadedNames(const char* subName, const char* trackName);
    // Takes both names from the cut view (none when it shows no sub or track), then tells the
    // selection listeners and the content listeners.
    void UpdateLoadedSub();

    // ---- Status and assignment notifications (PlxProjectNotify.cpp) ----
    // Rebuilds Changes from every version of every sub, then calls the status listeners.
    void ProcessStatusChanges();
    // Sends the status and assignment e-mails of every pending change.
    void SendNotifications();

    // ---- Chats and the project watcher (PlxProjectChats.cpp, ProjectWatcher.cpp) ----
    // Chats are found by name with ASCII letter case ignored, under the watch-list lock. A project
    // that has never been saved has none: all three answer null. GetChat makes a missing chat
    // with its file path; FindAnnotatedChat answers only a chat with annotated frames.
    ProjectChat* GetChat(const char* name);
    ProjectChat* FindChat(const char* name);
    ProjectChat* FindAnnotatedChat(const char* name);
    // The chat file of a name: the item's own chat path (see ChatPathOfItem), else "<name>.txt"
    // in the chat folder, "global_chat.txt" for a null or empty name. out is left as it was when
    // there is none (no chat folder, or a name that cannot be a file name).
    void ChatFilePath(std::string& out, const char* name);
    // Replaces path with the chat path that the named item's loader carries from its first
    // reference, when there is one and it may be written: it ends in ".txt", is no symbolic link,
    // and names no file, an empty file or a chat file. Another path is refused with one warning.
    void ChatPathOfItem(const char* itemName, std::string& path);
    // Appends a line from the local user (UTC date) to the chat at once, and queues its write
    // into the chat file on the save thread (see ProjectChat.h); marks the chat changed.
    void AddChatLine(ProjectChat* chat, const char* text);
    // Watches the chats of the items of every version of the track's clips (none for null), and
    // the global chat, in place of the chats watched so far.
    void WatchSubChats(_TrackM* track);

    // ---- Fields, in the order of the project document ----
    MappedPath Path;
    MappedPath MediaPath;
    MappedPath AnnotationFolder;
    MappedPath Folder;
    MappedPath DataFolder;
    MappedPath ChatFolder;
    MappedPath ThumbCacheFolder;
    MappedPath HistoryFolder;
    MappedPath MediaFolder;
    std::vector<_trackPlaylist*> Playlists; // one reference each
    QueueControls* RenderControl = nullptr; // one reference
    StrBuf ActiveProxyGroupName;            // may name no group: the lookups repair it to "global"
    std::vector<_proxyGroup*> ProxyGroups;  // owned
    PlayerLayout_Tool* Layouts = nullptr;   // one reference
    std::vector<std::unique_ptr<StrBuf>> CopyBuffer;
    RenderLib* RenderEngine = nullptr;
    std::vector<Thumb_Item*> Items; // one reference each
    App_Plx* App = nullptr;
    std::vector<std::unique_ptr<ProjectAudio>> Audio;
    std::vector<LutEntry*> Luts; // owned
    std::optional<std::string> LutFolder;
    LutEntry* LutSlots[5] = {};
    uint8_t LutSlotOn[5] = {};
    float ColorAdjust[13] = {1, 0, 1, 1, 0, 1, 1, 0, 1, 1, 0, 1, 1};
    uint8_t ColorAdjustOn = 0;
    std::vector<ProjectGuide*> Guides; // owned
    std::optional<std::string> GuideFolder;
    ProjectGuide* GuideSlots[5] = {};
    uint8_t GuideSlotOn[5] = {};
    int32_t PlayerStereoMode = 0;
    int32_t PlayerStereoChoice = 0;
    DateTime FileTime;
    orvel::Object* Filter = nullptr; // one reference
    std::vector<ProjectChange*> Changes;
    Engine2D* Engine = nullptr;
    ProjectPage* CurrentPage = nullptr;
    std::vector<std::unique_ptr<ProjectPage>> Pages;
    std::string Name;
    std::string OldPath;
    uint8_t NeedsSaving = 1;
    uint8_t Loading = 1;
    int32_t HistoryCount = 0;
    uint8_t ReadOnly = 1;
    LockFileHandle* LockHandle = nullptr;
    std::string LockFilePath;
    std::string LockByFilePath;
    StrBuf LockHolder;
    std::string LoadedSub;
    std::string LoadedTrack;
    int32_t ProxyMode = 0;
    orvel::HookList ProxyListeners;
    orvel::HookList LockListeners;
    orvel::HookList SelectionListeners;
    orvel::HookList ContentListeners;
    orvel::HookList StatusListeners;
    std::vector<ProjectChat*> Chats; // owned
    // Chats by ASCII-folded name, beside the list (GetChat adds to both): the cut view looks up the
    // chat of every card it draws, and a scan of the list made each pass grow with the project.
    std::unordered_map<std::string, ProjectChat*> chatsByFoldedName;
    uint8_t AudioLock = 0;

    // Scripts' handles of the project die with it.
    static constexpr const char* LiveClassName = "PlxProject";
    LiveMark liveMark{this, LiveClassName};

private:
    // Sets NeedsSaving and counts the edit.
    void MarkChanged();
    // The naming rule of the media items.
    std::string UniqueItemText(const char* wanted, bool exactFirst) const;
    // Indexes of Items, kept where the list or an item's name changes (AddItem, UniqueItemName,
    // DeleteItem, the destructor): the items by case-folded name, and the item of a render library
    // (checked when used, since an item's library may change after it was added). A load adds an
    // item for each clip version, and a scan of the whole list for each made loads quadratic.
    void IndexItemName(Thumb_Item* item, bool add) const;
    // Items is public: a list changed behind these functions' backs (its size differs from the
    // index's) has the indexes made again from it before they are used.
    void SyncItemIndexes() const;
    mutable std::unordered_set<Thumb_Item*> itemSet;
    mutable std::unordered_map<std::string, std::vector<Thumb_Item*>> itemsByFoldedName;
    mutable std::unordered_map<GraphLibB*, Thumb_Item*> itemsByLibrary;
    mutable std::unordered_map<BaseGraph*, Thumb_Item*> itemsByMainGraph;
    // Loads the file, expanded, as the item's sound.
    void LoadItemAudio(Thumb_Item* item, const char* fileName);

    uint64_t m_EditSerial = 0;
};

// Saves the project (without force) when it is writable and holds its lock.
void SaveIfLocked(PlxProject* project);

// Writes the 13 defaults of the players' colour adjustment into values; the project is not used.
void ResetColorAdjust(PlxProject* project, float values[13]);
