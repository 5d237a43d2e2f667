#pragma once
// PlxProject: the project document, the one object a user opens, edits and saves. It holds the
// project's name and file path, the folders derived from that path, its playlists, proxy groups
// and render queues, the LUT and guide slots, the listener lists, the copy buffer, the lock state
// and the flags that say whether it must be saved or may be changed. The application keeps the
// open projects (App_Plx::projects) and the active one; scripts see a project as the class
// "Project".
//
// Ownership: reference counted (orvel::Object). The creator holds the first reference; the last
// DecRef runs the destructor. The project owns its pages, proxy groups, copy buffer, LUT and
// guide entries, and holds one reference to its render queues, its filter and each playlist.
// Texts are std::string, empty when absent, except the two remembered folders, which tell "never
// set" (no start folder) from "set to nothing".
//
// Threads: main thread only. The application-wide current folders that the path maps read live
// in App_Plx under their own lock.
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "orvel/base/Object.h"
#include "platform/DateTime.h"
#include "platform/StrBuf.h"
#include "script/util/LiveObjects.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class App_Plx;
class Engine2D;
class LutEntry;
class ProjectGuide;
class QueueControls;
class RenderLib;
class Thumb_Item;
class _trackPlaylist;
struct ProjectAudio;
struct ProjectChange;
struct ProjectChat;
struct _proxyGroup;

class PlxProject;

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
    // A new playlist named from "Playlist" (made unique with "%s%d"), appended to the list with
    // the project's reference; the caller fills in the sub and track. Listeners are not told.
    _trackPlaylist* CreatePlaylist();
    // The first playlist whose sub name, track name and name equal the texts exactly; null when
    // none (or a text is null).
    _trackPlaylist* FindPlaylist(const char* subName, const char* trackName, const char* name);

    // ---- Lock ----
    // Lets go of the lock: clears the holder, makes a project that has a path read-only and calls
    // the lock listeners.
    void ReleaseLock();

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
    StrBuf ActiveProxyGroup;
    std::vector<_proxyGroup*> ProxyGroups; // owned
    orvel::Object* Layouts = nullptr;      // the player-layout tool, one reference; none yet
    std::vector<std::unique_ptr<StrBuf>> CopyBuffer;
    RenderLib* RenderEngine = nullptr;
    std::vector<Thumb_Item*> Items; // one reference each
    App_Plx* App = nullptr;
    std::vector<ProjectAudio*> Audio;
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
    int LockHandle = -1;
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
    uint8_t AudioLock = 0;

    // Scripts' handles of the project die with it.
    static constexpr const char* LiveClassName = "PlxProject";
    LiveMark liveMark{this, LiveClassName};

private:
    // Sets NeedsSaving and counts the edit.
    void MarkChanged();

    uint64_t m_EditSerial = 0;
};
