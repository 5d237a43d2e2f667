#pragma once
// The cut (storyboard) pane: one sub at a time, the clips of its shown track as columns in track
// order and each clip's versions as thumbnail cards, one row per version (version 0 lowest). The
// application holds one, named "Cut", made through the maker this library installs (App_Plx.h).
//
// The view keeps its visible area on the grid: the visible world width stays between w * 0.01
// and w / 20 for a content width of w pixels, row 0 with a 51-pixel footer under it is the lowest
// thing shown, and one empty row above the highest version the highest.
//
// Ownership: the cards of the slot table belong to the view (one reference each, made by
// BuildSlots); the track stack, owner item, graph and graph library are borrowed, and the graph
// library carries one use in its render library from LoadSub to Unload.
//
// Threads: main thread only; the comp scan thread (CompScan.h) reads the abort flag and the scan list.
#include "orvel/base/Object.h"
#include "platform/Locked.h"
#include "platform/StrBuf.h"
#include "render/CutSlot.h"
#include "script/util/Defrag.h"
#include "views/DropStore.h"
#include "views/PaneViews.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class BaseGraph;
class BaseNode;
class CutView;
class GraphLibB;
class RenderLib;
class RenderNode;
class Thread;
class orvel_Tool;
class Thumb_Item;
class Thumb_Render;
class _ClipM;
class _Loader;
struct CarriedItem;
struct CompScanControl;
class _TrackM;

// Cards made and given back by every cut view of the process (tests read them).
struct CutCardCounts {
    int64_t made = 0;
    int64_t givenBack = 0;
};
CutCardCounts& CutCards();

// The metadata dialog's opener, which the dialogs' library installs: made, added open to the
// view's tool window at the default place, then given the targets. Null removes it.
using CutMetaDataOpener = void (*)(orvel_Tool* window, const std::vector<RenderNode*>& targets);
void SetCutMetaDataOpener(CutMetaDataOpener opener);
// The openers of the colour adjust, stereo adjust and crop dialogs, installed the same way; the
// dialog gets the project with the targets.
using CutClipDialogOpener = void (*)(orvel_Tool* window, const std::vector<RenderNode*>& targets,
                                     PlxProject* project);
void SetCutColorAdjustOpener(CutClipDialogOpener opener);
void SetCutStereoAdjustOpener(CutClipDialogOpener opener);
void SetCutCropOpener(CutClipDialogOpener opener);

namespace orvel {
class SkinColor;
class SkinPicture;
} // namespace orvel
// The skin items declared with the view: the twelve mini-icon pictures (0 to 5 cold status,
// assign, custom, info, info without notes and tab; 6 to 11 the same hot), the updated badge,
// and the icon strip's spacing numbers (0 left, 1 right, 2 top, 3 gap).
orvel::SkinPicture& CutMiconPicture(int32_t index);
orvel::SkinPicture& CutUpdatedPicture();
double CutMiconSpacing(int32_t which);

// The media frame a card shows for a version whose media starts at mediaIn and whose clip is
// length frames long: userFrame - 1 when it lies in [mediaIn, mediaIn + length); else, with k the
// "IMPORTEDTHUMBFRAME=" value, the middle (k 0), mediaIn + k (k > 0) or k frames from the end (k < 0,
// -1 the last), clamped into the range. *write tells that "userframe" must be stored anew.
int32_t CutShownFrame(int32_t mediaIn, int32_t length, int32_t userFrame, int32_t importedFrame, bool* write);

// What the clip grid asks of the world around the view; each empty entry takes the default named.
struct CutGridHooks {
    // Monotonic milliseconds (default: the steady clock).
    std::function<uint32_t()> tickMs;
    // A file is there (default: FileExists).
    std::function<bool(const char* path)> fileExists;
    // Loads a card's picture: 1 loaded, 2 failed (try again later), anything else nothing new;
    // *flush ends the loads of the pass (default: the card's render into its thumbnail picture).
    std::function<int32_t(Thumb_Item* card, brelView* view, bool* flush)> loadCard;
    // The clip filter's verdict on a card: 0 rejects it (default: no filter, every card passes).
    std::function<int32_t(_TrackM* track, Thumb_Item* card, int32_t clip, int32_t version)> filterMatch;
    // The input pass's steps for one card and, after the slots, for the whole grid (keys, drops,
    // clicks); each answers whether it consumed the input (default: the view's CardInput and
    // GridInput).
    std::function<bool(CutView* view, Thumb_Item* card, int32_t clip, int32_t version)> cardInput;
    std::function<bool(CutView* view)> gridInput;
};
CutGridHooks& CutGrid();

// Per-card state of the grid's loads and proxy marks.
struct CutCardGridState {
    bool retry = false;
    int32_t retryFrame = 0;
    uint32_t retryStartMs = 0;
    uint32_t retryPauseMs = 0;
    uint8_t proxyBits = 0; // bit level - 1 for proxy levels 1 to 5
};

// A boolean preference; the fallback when it is missing or not a boolean.
bool CutBoolPref(const char* key, bool fallback);
// The fill of the grid's rows ("View.Cut.Versions.FillColor").
orvel::SkinColor& CutVersionsFillColor();
// The version (clip, version) of the track has a comp as its media: its media graph's loader
// holds a reference.
bool CutVersionIsComp(_TrackM* track, int32_t clip, int32_t version);

// Hover flags of the grid (recomputed by every pass).
enum HoverFlags : uint32_t {
    HOVER_CLIP = 0x2,
    HOVER_ITEM = 0x4,
    HOVER_INSERT_CLIP = 0x8,
    HOVER_INSERT_VERSION = 0x10,
    HOVER_GRID = 0x20,
    HOVER_STATUS = 0x40,
    HOVER_ASSIGN = 0x80,
    HOVER_CUSTOM = 0x100,
    HOVER_INFO = 0x200,
};

// The notes lines a card shows of count wrapped lines scrolled back by offset (clamped to 0 ..
// count, the clamped value returned): every line up to 10, else 11 lines ending offset lines
// before the newest, the oldest 11 when that would start before the first.
int32_t CutNotesWindow(int32_t count, int32_t offset, int32_t* first, int32_t* last);

// A card shows its mini-icons: mode "Always" (inverted while the back-quote key is held and the
// key switch is on), "OnHover" on the hovered slot, any mode where a popup is open on the slot.
bool CutMiconsShown(const std::string& mode, bool invert, bool slotHovered, bool popupTargets);

// The retry pause after a failed card load, in milliseconds, for a rand() value: 2 s plus up to
// 0.36 s (the value taken modulo 32768, whatever RAND_MAX is).
uint32_t CutRetryPauseMs(int value);

// How the sources mode reads the files of a comp's Loader tools (empty: the farm library's comp
// reader); tests put a fake in.
using CutCompLoaderReader = std::function<bool(const char* compPath, std::vector<std::string>& files)>;
CutCompLoaderReader& CutSourcesCompReader();

class CutView : public View_Cut, public orvel::Object {
public:
    CutView();
    // Shutdown's four steps, then the lists and strings go.
    ~CutView() override;

    // ---- Control surface (hub slot 5): 513 pans x, 514 pans y, 515 zooms; every id is taken ----
    bool AdjustValue(uint32_t control, float delta) override;
    bool GetValue(uint32_t control, float* value, bool* isDefault) override { return false; }
    bool ResetValue(uint32_t control) override { return false; }
    bool AdjustTextValue(uint32_t control, int32_t steps) override { return false; }
    bool GetTextValue(uint32_t control, StrBuf* text, bool* flag) override { return false; }
    bool ResetTextValue(uint32_t control) override { return false; }
    bool ExternalKey(uint32_t control, bool pressed) override { return false; }

    // ---- Life ----
    void Init(const char* viewName, Engine2D* drawEngine) override;
    void Shutdown() override;
    void Unload() override;
    // Mode 0 nothing; any other empties the caches and the slot table; 2 also hands the sub to the
    // player's single-viewer "default" layout.
    void Reload(int32_t mode) override;
    void Activate() override;
    // The view stops being shown: off the hub, then the base.
    void Suspend() override;
    void Update(float seconds) override;
    void Resize() override;
    bool HandleInput() override;
    void OnViewportChanged() override;
    void Draw() override;

    // ---- The sub ----
    void LoadSub(void* subItem) override;
    void ShowTrack(void* track) override;
    // The first track of the loaded graph; without a graph an error line and nothing else.
    void ShowFirstTrack();
    // Gives every card back and empties the table.
    void ClearSlots();
    void CenterOnClip(int32_t clip);
    // Resets to the world rectangle (-2, -2)-(2, 2), lays out and recentres on the player's clip.
    void FollowPlayerClip();
    void UpdateMiconExtents();
    void RestoreHelpContext();

    // ---- Slot table (CutSlots.cpp) ----
    void BuildSlots(int32_t frameMode);
    // Saves each card's thumbnail, then releases its render, last to first; the cards stay.
    void ReleaseSlotRenders();
    void ReleaseCardRender(Thumb_Item* card);
    // Every item of every open project not in keep (null: none kept).
    void ReleaseItemRenders(const std::vector<Thumb_Item*>* keep);
    void QueueCompScans();

    // ---- Grid geometry (pane pixels) ----
    // The column of the clip: left and right from its world edges, top 0, bottom the content height.
    ViewRect ColumnRect(int32_t clip);
    // Top and bottom of the row.
    void RowSpan(int32_t row, int32_t& top, int32_t& bottom);
    // The column width in design pixels (icon strip, 6, the card's 192, 6).
    float ColumnWidth() const;

    // ---- Clip grid (CutGrid.cpp) ----
    // One pass over the visible slots: mode 0 takes input, mode 1 draws. False (and nothing done)
    // without a track; else whether a card or a click consumed the input.
    bool GridPass(Thumb_Item** card, int32_t* clip, int32_t* version, int32_t mode);
    // The slot iterator over the visible range: row by row from the lowest visible row, left to
    // right, then the slot right of the last visible clip in row 0. An empty range visits (0, 0).
    bool BeginSlots();
    bool NextSlot(int32_t* clip, int32_t* row);
    // The clip under a pane point (the column after the last clip included), or -1.
    int32_t ColumnAt(PointI point);
    // The row under a pane point, or -1 (the footer has none).
    int32_t RowAt(PointI point);
    void VisibleClipRange(int32_t* first, int32_t* last);
    void VisibleRowRange(int32_t* first, int32_t* last);
    // The pointer in pane pixels; (0, 0) without a window.
    PointI MousePos() const;
    // Screen pixels per design pixel.
    float GridZoom();
    // The centre of the card of slot (clip, row).
    PointI CardCentre(int32_t clip, int32_t row);
    void DrawCardNotes(Thumb_Item* card);
    void RenderPendingThumbs();
    // What the last draw pass found changed since the project was seen (4: media newer).
    int32_t latestChanges = 0;
    // The inserting position the last pass computed (clip, version).
    int32_t insertClip = -1, insertVersion = -1;
    // Notes over the cards are shown (toggled by the user).
    bool notesShown = true;
    // Per-card load and proxy state, by card.
    std::unordered_map<Thumb_Item*, CutCardGridState> cardStates;
    // Index of the next card of the thumbnail list to render.
    size_t thumbRenderIndex = 0;
    // Passes drawn by the grid; the proxy-check counter of the process (0 to 59).
    static int32_t ProxyCheckCounter;

    // ---- Clip grid input (CutGridInput.cpp) ----
    // The input steps of one on-screen card of a mode-0 pass (scrub, band, comp keys and farm
    // state, the hovered card's keys), and the steps after the slots (Delete, the drop, clicks,
    // pick-up, the marker key); each answers whether it consumed the input.
    bool CardInput(Thumb_Item* card, int32_t clip, int32_t version);
    bool GridInput();
    // The player's loop in (out) point at the clip's in (out) point, the timeline centred there;
    // -1 takes the hovered clip. Nothing without such a clip among the slot lists.
    void SetLoopInAtClip(int32_t clip);
    void SetLoopOutAtClip(int32_t clip);
    // A plain click on a card (or on a selected slot) arms it: a drag that starts afterwards
    // picks the selected slot up. Shift and Ctrl clicks and a refused pick-up disarm it.
    static bool SelectArmed;
    // The band rectangle of a running band selection in pane pixels; false when none runs.
    bool BandRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    // The mini-icon zone at a pane height for a row starting at rowTop: 0 status, 1 assign,
    // 2 custom, 3 info, -1 below them.
    int32_t IconZone(int32_t y, int32_t rowTop);
    // The pane x lies strictly inside the clip's icon column.
    bool InIconColumn(int32_t x, int32_t clip);
    // The mini-icons answer clicks: mode "Always" (after the key inversion) or "OnHover"; set by
    // every pass.
    bool miconsClickable = true;

    // ---- Carried items into the grid (CutDrop.cpp) ----
    // At the drop moment (a batch carry on a click, a dragged carry on release) the carried items
    // become new clips or versions at the insert position, as one undo record "Drop Items"; a
    // single item moved within the track leaves its old place. True when the moment was handled.
    bool DropCarriedItems(uint32_t flags, uint32_t storedFlags, int32_t insertClip, int32_t insertVersion);
    // Deletes the version or clip the carried record stands for, as undoable script.
    void DeleteCarriedItem(const CarriedItem& record);
    // The metadata dialog takes the node alone, or without one the version node of every
    // selection record (a record without one is skipped with a warning); nothing while no opener
    // is installed (CutItemDialogs.cpp).
    virtual void OpenMetaData(void* versionNode);

    // ---- Selection, clipboard and comp commands (CutSelection.cpp, CutComp.cpp) ----
    // The selection and the pending list (slots gathered by a drag or a script before they are
    // merged) each hold slots of one level: all whole clips or all versions.
    bool IsSelected(void* sub, int32_t clip, int32_t version) const;
    bool IsPending(void* sub, int32_t clip, int32_t version) const;
    // Of the loaded sub.
    bool IsSelected(int32_t clip, int32_t version) const { return IsSelected(ownerItem, clip, version); }
    bool IsPending(int32_t clip, int32_t version) const { return IsPending(ownerItem, clip, version); }
    void ClearSelection() override;
    void ClearPending();
    // Appends a pending slot of the loaded sub and the first track, then drops the pending slots
    // of the other level.
    void AddToSelection(int32_t clip, int32_t version) override;
    // Merges the pending list into the selection: 0 replaces it, 1 adds, -1 toggles each slot.
    // The level of the first pending slot wins in both lists. 0 when nothing was pending, else 1.
    int32_t CommitSelection(int32_t mode) override;
    // Keeps the slots of the loaded sub that lie in the rows (a version slot takes its row's item),
    // gives them the sub's project and sorts them clip, then version, descending.
    virtual void ValidateSelection();
    // The item shown in the rows: the loaded sub, the first track (null: none), its clip index and
    // its position in the row; false (the outputs untouched) when no row holds it.
    bool FindItemSlot(void* item, Thumb_Item** sub, _TrackM** track, int32_t* clip, int32_t* version) const;
    // The selection (validated first) as Lua insert text in the project's copy buffer (the system clipboard
    // gets the Loader tools of a version selection); cut copies, then deletes; delete posts one "Delete"
    // block of actions, last clip first; paste runs the copy buffer at the insertion position (the end
    // without one) as one "Paste" record; defragmentation blocks until done.
    virtual void CopySelection();
    virtual void CutSelection();
    virtual void DeleteSelection();
    virtual void PasteClipsScript();
    virtual void DefragSelectedItems();
    // The defragmenter of the media files (tests record the calls); DefragSeq by default.
    static int (*DefragFunction)(const char* pattern, DefragProgress progress, void* userData);
    // "Make a Comp...": writes a comp that loads the version's media (version -1 taken as 0),
    // renders into "saver\" beside it, and inserts it as version 0 of the clip, one undo step.
    virtual void ConvertClipToComp(_TrackM* track, int32_t clip, int32_t version, Thumb_Render* item);
    // "Save Increment...": copies every comp of the comp item to its next free numbered name,
    // moves the copies' outputs to the next numbered folders and inserts the copies as version 0
    // of the clip, one undo step.
    virtual void NewCompVersion(Thumb_Item* compItem, int32_t clip);
    // The comp name suggested for a media file: its name up to the first ".", "saveme" for none.
    static std::string CompSuggestedName(const char* mediaFile);
    // The numbered name after a comp path at a count of tries: the digits before ".comp" (ASCII
    // case ignored) plus tries plus 1, at least two digits. False for a name without ".comp", and
    // with *tooHigh set when the number would pass 99,999,999.
    static bool NextCompName(const std::string& path, int32_t tries, std::string& next, bool* tooHigh);

    // ---- Comp scan (CompScan.cpp): the view's scan thread over the process-wide scan list ----
    // Starts the thread once, when the view has none and "KESTRUNSCAN=" is on (below normal
    // priority).
    void StartCompScan();
    // Ends the thread's current wait.
    void WakeCompScan();
    // With a thread: an entry for a comp item whose loader has references (copies of them, the
    // item's name, the clip's in and out point and version 0's media in point).
    void QueueCompScan(_Loader* loader, _TrackM* track, _ClipM* clip, Thumb_Item* item);
    // With a thread: sets the abort flag, waits until the thread has ended the step it was in (it
    // abandons the entry it checks at its next cancel point), deletes every entry and clears the
    // flag.
    void ClearCompScan();
    // Clears the item's needs-render mark; with a thread, for each entry of the item's loader:
    // refreshes its clip values, hands changed references to the loader (which reads them again)
    // and reloads the item (kind 11), and marks the item when a comp has frames to render.
    void ApplyCompScan(_TrackM* track, _ClipM* clip, Thumb_Item* item);
    // Stops and deletes the thread (waiting up to its stop time-out), then deletes every entry.
    void StopCompScanner();
    // The names the view's own steps call.
    void StartCompScanner() { StartCompScan(); }
    void WakeCompScanner() { WakeCompScan(); }
    void StopCompScan() { ClearCompScan(); }
    Thread* compScanThread = nullptr;
    // The abort flag and the thread's step count (CompScan.h); the thread keeps its own reference
    // (it may outlive a view that gave up waiting for it). Null until a thread starts.
    std::shared_ptr<CompScanControl> compScanControl;

    // ---- Dropped files (CutDrops.cpp) ----
    // Takes the pending drops into the view's lists and, while they last, imports up to 10 times
    // (one file and one folder group each); every item made is carried as a batch, stamped now
    // and with this machine as its creator; with plainCarry set (the sources mode) the items are
    // carried only: without the stamps and the batch marks after each import.
    void TakeDroppedFiles(bool plainCarry = false);

    void ClearMissingFiles();

    // ---- What the application and the project ask of the view ----
    int32_t FindItemSlot(void* item) const override;
    void* GetSubItem() override;
    void* GetFirstTrack() override;
    void* FirstSelectedNode() override;
    void ReleaseThumbRenders() override { ReleaseSlotRenders(); }
    void RefreshThumb(int32_t clip, int32_t version) override;
    Thumb_Item* GridItem(int32_t clip, int32_t version) override;
    bool FindGridItem(const Thumb_Item* item, int32_t* clip, int32_t* version) override;
    void MarkRebuild() override { rebuildSlots = true; }
    std::vector<std::pair<int32_t, int32_t>> SelectedSlots() override;
    void* LoadedTrack() override;
    // The active project's clip filter on the grid's item of that slot, with the clip at that
    // index of the first track; 0 without a filter or a track.
    int32_t MatchFilter(int32_t clip, int32_t version) override;

    // ---- Normal mode (CutNormal.cpp) ----
    // One pass around the grid: rebuild, follow the player, wrap the visible range around the
    // grid, the split value, the dropped files carried as a batch, the switch to the player while
    // playing forward.
    void NormalUpdate(float seconds);
    // The tools in their fixed order, the popup menu's choice, the drop buttons, the grid (or the
    // play path), the band selection, the context menu, the shortcuts and the hints; true when
    // the input was used.
    bool NormalInput();
    // The fill, the grid, the frame band and bevel, the layout tool or overview, the carried
    // items and drop buttons, the band outline, the first open tool, the menu bar and popup menu.
    void NormalDraw();
    // The frame band around the grid in the back colour and the bevel inside it (the normal and the
    // sources mode draw the same frame in their own skin colours).
    void DrawGridFrame(orvel::SkinColor& back, orvel::SkinColor& bevelHi, orvel::SkinColor& bevelLo);
    // The mouse hints of a normal-mode pass that nothing used (the drop button under the pointer,
    // -1: none).
    void NormalHints(int32_t dropButton);
    // One shortcut step of the normal mode; *stop tells that the input handling ends there with
    // the result.
    bool NormalShortcuts(Window* window, bool used, bool* stop);

    // ---- Sources mode (CutSources.cpp) ----
    // The media that each comp clip's comp loads, one column per clip whose version-0 media has
    // a loader, one row per Loader file (a null entry for a file that could not be added), shown
    // in place of the versions until ShowVersions. The items are added to the active project while
    // the columns are built and taken out of their project again when the columns are cleared;
    // the columns hold one reference on each.
    // Builds the columns under the busy cursor; a failure while building keeps the columns built
    // so far and logs one error line.
    virtual void ShowSources();
    // Leaves the sources mode and clears the columns.
    virtual void ShowVersions();
    // Every item of the columns leaves its project (when that is still open) and is released.
    void ClearSourceRows();
    // The normal mode's update, but the split value is applied whatever it is and dropped files
    // are only carried.
    void SourcesUpdate(float seconds);
    // Focus, the columns' pass, the "Show Versions" menu on a plain right click, Esc and Tab; true
    // when the pass used the input.
    bool SourcesInput();
    // The two fills, the columns' pass, the frame band and bevel, the overview, the drop progress.
    void SourcesDraw();
    // One pass over the visible columns: mode 0 gives each item its scrub, mode 1 loads (without
    // the grid's budget) and draws them with the column edges and numbers. False without a track
    // or columns; else whether an item used the input.
    bool SourcesPass(int32_t mode);
    // Follows the player's frame, wraps the visible range around the grid and remembers its
    // centre (both modes' update).
    void FollowAndWrapGrid();

    // ---- Context menu and item commands (CutContextMenu.cpp, CutItemDialogs.cpp,
    // CutItemCommands.cpp) ----
    // The context menu at the pointer in the pane's tool window, for the card under it (null:
    // none), opened only while no modifier key is held: the play path's own menu while one is
    // picked; otherwise the menu slot (menuCard, menuClip, menuVersion) is set from the hover and
    // every entry acts on it, not on where the pointer is when it is chosen. A card without a
    // loader gets no menu.
    virtual void OpenContextMenu(Thumb_Render* card);
    // The pointer on the screen: x in the low 32 bits, y in the high (0 without a window).
    uint64_t PointerScreenPosition();
    // The colour adjust, stereo adjust and stereo crop dialogs, opened as OpenMetaData is and
    // given the active project with the targets.
    virtual void OpenColorAdjust(void* versionNode);
    virtual void OpenStereoAdjust(void* versionNode);
    virtual void OpenCrop(void* versionNode);
    // The version node of a selection record, or null (a whole clip, or a slot the track does not
    // have any more).
    RenderNode* SlotMediaNode(const CutSlot& record);
    // The audio comments panel over this view for a media item's loader node.
    virtual void OpenAudioPanel(void* loader);
    // The audio panel of the item when its loader has an audio file; otherwise first asks for a
    // ".wav"/".wave" file and attaches it by script (no undo), then opens the panel when the item
    // has a loader.
    virtual void InsertAudio(Thumb_Item* item);
    // The file explorer on the item's media: the movie, else the first frame of its first clip
    // entry's or its own sequence. Kind 1 reveals the mirrored copies, 2 to 5 the proxies of
    // levels 1 to 4, each listed path in order.
    virtual void RevealItemMedia(Thumb_Item* item);
    virtual void RevealItemFiles(Thumb_Item* item, int32_t kind);
    // The preferences dialog, added open to the view's tool window.
    virtual void OpenPreferences();

    // The active project's layout tool over the grid while it is open: its input (key-help page 3
    // again when it closes) and its drawing. Not while another tool window is open.
    bool LayoutToolInput();
    void LayoutToolDraw();

    // ---- Play path picking and Conform (CutPlayPath.cpp) ----
    // A playlist's play path (a curve over the clip index whose rounded value is the version chosen
    // for that clip) is picked on the grid while playPath holds its sub, track and playlist names.
    // Forgets the names; remembers the playlist's when it has a sub and a track name; then notes the
    // loaded sub and track with the active project.
    void StartPlayPath(_trackPlaylist* playlist) override;
    // Forgets the names and notes the loaded sub and track with the active project.
    void ClearPlayPath() override;
    // Forgets the names and tells nobody.
    void ForgetPlayPath();
    // A play path is being picked: the active project has the remembered playlist, the shown sub
    // and track carry the remembered names; otherwise the names are forgotten.
    bool IsPlayPathActive();
    // The playlist being picked (nothing forgotten), or null.
    void* GetPlayPath();
    // Picking in place of the grid pass: mode 0 input (*clip receives the hovered clip), 1 draws
    // the chosen version's outline and veils the others. Always false.
    virtual bool PlayPathPass(int32_t mode, int32_t* clip);
    // The curve back to the one key (clip 0, version 0).
    virtual void ResetPlayPath(_trackPlaylist* playlist);
    // Each clip of the shown track whose choice is above 0 gets its chosen version (clamped to its
    // versions) inserted as version 0, as one undo record "Conform"; then picking ends. Nothing on
    // a project that may not change, or for a playlist of another sub or track.
    void ConformPlayPath(_trackPlaylist* playlist) override;
    // Set by a left click on a version while picking, cleared while the left button is up: only a
    // press that started on a version drags the choice.
    static bool PickArmed;

    // ---- Fields ----
    std::vector<std::vector<Thumb_Render*>> slots; // per clip, one card per version; owned
    std::vector<CutSlot> selection;
    std::vector<CutSlot> pendingSelection;
    float bandAnchor[2] = {0.0f, 0.0f};
    bool recentre = true;
    int32_t slotIterator[6] = {-1, -1, -1, -1, -1, -1};
    RenderLib* renderLibrary = nullptr;
    GraphLibB* graphLibrary = nullptr;
    BaseGraph* graph = nullptr;
    std::vector<_TrackM*> trackStack; // element 0 is the shown track
    Thumb_Item* ownerItem = nullptr;
    std::vector<Thumb_Item*> drawnCards;
    std::vector<Thumb_Item*> thumbnailList;
    Thumb_Item* hoveredCard = nullptr;
    int32_t hoveredClip = -1, hoveredVersion = -1;
    bool leftClick = false, rightClick = false, doubleClick = false;
    float centreX = 0.0f;
    bool rebuildSlots = true;
    // Dropped files waiting to be imported: single-file media, and names grouped by folder.
    std::vector<std::string> droppedFiles;
    DropGroups droppedSequences;
    // Dropped WAV files come in as media items, not as the sub's sound.
    bool noAudio = false;
    int32_t playerFrame = -1;
    uint32_t hoverFlags = 0;
    bool cardBusy = false;
    Thumb_Item* notesScrollCard = nullptr;
    bool cloneMode = false;
    // Set by the grid's input when it used the hovered card up (Delete): the pass leaves none.
    bool dropHoveredCard = false;
    bool dropButtonHover[5] = {};
    // The pointer was below the drop strip's centre line in the last input pass.
    bool dropButtonOver = false;
    double timeStep = 0.0;
    int32_t dropButtonCount = 0;
    bool sourcesMode = false;
    std::vector<std::vector<Thumb_Item*>> sourceColumns; // sources mode: one reference per item
    bool dropTarget = false;
    int32_t loadsThisPass = 0;
    std::vector<std::string> missingFiles;
    int32_t playerClip = -1;
    int32_t gridHoverClip = 0, gridHoverVersion = 0;
    Thumb_Item* menuCard = nullptr;
    int32_t menuClip = 0, menuVersion = 0;
    StrBuf playPath[3]; // sub name, track name, playlist name
    float lastPixelSize[2] = {0.0f, 0.0f};

    // The largest width and height of the twelve mini-icon pictures, at the last Draw.
    static int32_t MiconW, MiconH;

private:
    // A card goes: the project's side when one is active, off the carried items, then the view's
    // reference.
    void GiveBackCard(Thumb_Render* card);
    // The active player layout's tool bound to this view.
    void BindPlayerLayout();
    // The grid's clicks: the right click on a card's icons, the left click on the grid; the
    // icon zone a click at the pointer hits on slot (clip, v), or -1.
    bool RightClickIcons();
    bool LeftClickGrid();
    int32_t ClickedIconZone(int32_t clip, int32_t v);
    void LoopAtClip(int32_t clip, bool out);
    // Step 3 of Activate: row 0 ends 51 pixels above the bottom.
    void PlaceRows();
    // Recentres on the clip under the player's frame (moving the player to the hovered clip
    // first).
    void RecentreOnPlayer();
    _TrackM* ShownTrack() const { return trackStack.empty() ? nullptr : trackStack[0]; }
    // ---- Grid helpers (CutGrid.cpp) ----
    // The card's load through the installed hook, else its render into the thumbnail picture.
    int32_t LoadCard(Thumb_Item* card, bool* flush);
    // The chat of the card's item wraps into at least one line (remembered per chat and change).
    bool ItemHasNotes(Thumb_Item* card);
    // Looks for the proxy files of the card's shown frame at levels 1 to 5.
    void ProbeProxies(Thumb_Item* card, uint32_t now);
    // The column pass: edges, clip numbers and whole-clip selection fills.
    void DrawColumns(_TrackM* track, int32_t clipCount, bool hoverSlot);
    bool PlayerLayoutActive() const;
    // ItemHasNotes' answer per chat: the chat's line count and read serials it was taken at.
    struct NotesAnswer {
        size_t lines = 0;
        uint64_t readSerial = 0, changeCount = 0;
        bool hasNotes = false;
    };
    std::unordered_map<const void*, NotesAnswer> notesAnswers;
    // Set while OnViewportChanged lays the view out for the first time.
    bool layingOut = false;
    // The canvas has been given its first lay-out (at an activation with a content size, or by
    // OnViewportChanged once the pane has one).
    bool laidOut = false;
};
