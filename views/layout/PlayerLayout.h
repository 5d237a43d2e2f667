#pragma once
// The player layouts of a project. The layout tool owns the project's layouts ("default" first);
// a layout arranges its viewers in layout space (every viewer is one project frame in size and
// its position is its centre; grid cell (c, r) is centred at (c x width, r x height)), carries
// the slice line, the player's view dimensions while it was shown and the readiness gate that
// holds playback back until the viewers have buffered their frames.
//
// The viewer here keeps what the layouts, the project file and the scripts read and write: its
// name, position, source path, frame offset, its LUT, the state of its four render slots and its
// prefetch range. Rendering, the prefetch thread and the draw pass fill those states in.
//
// Ownership: the tool is reference counted (the project holds one reference); it owns its
// layouts, and a layout owns its viewers. A layout holds one reference on itself from its
// construction, so script references never free it; only its tool deletes it. Project pointers
// are not counted.
//
// Threads: main thread only, but for the viewers' prefetch ranges (their own locks).
#include "orvel/base/Object.h"
#include "platform/LoopClock.h"
#include "script/util/LiveObjects.h"
#include "views/Viewport.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LutEntry;
class PaneView;
class PlayerLayout_Layout;
class PlayerLayout_Tool;
class Thumb_Item;

// The name rule of layouts and viewers: null gives an empty name (no uniqueness check); an empty
// name takes the default; every byte that is not an ASCII letter or digit becomes '_'; when a
// name of the collection equals it (ASCII case folded) the collection's size and then the next
// numbers are appended ("%s%d") until none does.
std::string UniqueLayoutName(const char* wanted, const char* fallback, const std::vector<std::string>& taken);
// ASCII case folding only, never the locale.
bool LayoutNamesEqual(const std::string& a, const char* b);

// One render slot of a viewer (slot = eye x 2 + input).
struct ViewerSlot {
    bool mainInstance = false;  // the main render instance exists
    bool renderAgain[2] = {};   // both set: the instance renders again at the next draw
    bool fresh = false;         // the current picture is the frame asked for
    bool shaderProgram = false; // a shader program is built for the slot
};

// The render set of a viewer: four slots.
struct ViewerRenders {
    ViewerSlot slots[4];
};

class layoutViewer : public orvel::Object {
public:
    layoutViewer(PlayerLayout_Layout* owner, std::string viewerName);
    // The copy that a layout clone makes: the source path, position, start frame and frame offset;
    // no layout, no name, no renders state, no LUT, no prefetch.
    layoutViewer(const layoutViewer& source);
    ~layoutViewer() override;
    layoutViewer& operator=(const layoutViewer&) = delete;

    // ---- Place ----
    // The centre truncated to whole numbers, and set from whole numbers.
    void GetPosition(int32_t* x, int32_t* y) const;
    void SetPosition(int32_t x, int32_t y);
    // The project's frame width and height.
    void GetSize(int32_t* width, int32_t* height) const;
    // The rectangle in layout space: the centre minus and plus half the size.
    void GetLayoutRect(float* x0, float* y0, float* x1, float* y1) const;
    // Whether any of the rectangle shows in the content rectangle of the layout tool's view.
    bool IsOnScreen() const;
    // The corners of the picture quad as the last draw laid it out (window points); the draw pass
    // stores them.
    void GetScreenImageRect(float* x0, float* y0, float* x1, float* y1) const;
    void SetScreenImageRect(float x0, float y0, float x1, float y1);
    // Names the viewer through its layout's naming rule.
    void SetName(const char* text);

    // ---- Source ----
    int32_t GetFrameOffset() const { return frameOffset; }
    void SetFrameOffset(int32_t offset) { frameOffset = offset; }
    // Start frame plus frame offset.
    int32_t GetStartFrame() const { return startFrame + frameOffset; }
    // What the source covers on the timeline, with the frame offset added ((0, 1) while the
    // source does not resolve to a library).
    void GetRange(int32_t* first, int32_t* end) const;
    // The media item of the project whose graph library the source names (null when it does not
    // resolve); isTrack (may be null) tells whether the source is a whole track.
    Thumb_Item* GetSourceItem(bool* isTrack);
    // Points the viewer at the item's node (null: no source) and marks the project changed.
    void SetSourceItem(Thumb_Item* item);
    // SetSourceItem with the project's item of that name (ASCII case ignored); false when the
    // project has none.
    bool SetSourceItemName(const char* itemName);

    // ---- Display and renders ----
    // Keeps the LUT only when it is one of the project's LUTs, else none.
    void SetLut(LutEntry* entry);
    void ReleaseShader(int32_t slot);
    // Prefetch reset and stopped, the slots' instances dropped, shaders of slots 0 and 1 released.
    void FreeRenders();
    // Request state 0.
    void CancelLoads(bool unlockToo);
    // Prefetch reset and stopped; with clearSource the source path, start frame and offset too;
    // then FreeRenders.
    void Reset(bool clearSource);

    // ---- Prefetch ----
    // Sets the range to prefetch (first, first + count) with the start offset; a changed range
    // wakes the prefetch. The first request of a viewer starts its request timer.
    void RequestRange(int32_t first, int32_t startOffset, int32_t count);
    // The prefetch waits at the end of its range.
    bool IsPrefetchIdle();
    // Request state 0, range parked at its first frame.
    void ResetPrefetch();
    void StopPrefetch();

    PlayerLayout_Layout* layout;
    std::string name;
    float position[2] = {0, 0};
    // The source path; empty when the viewer has no source.
    std::string sourceProject;
    std::string sourceLibrary;
    std::string sourceGraph;
    std::string sourceNode;
    int32_t startFrame = 0;
    int32_t frameOffset = 0;
    LutEntry* lut = nullptr;
    // Null until the viewer has a render set.
    std::unique_ptr<ViewerRenders> renders;
    float screenImageRect[4] = {0, 0, 0, 0};

    // Prefetch state: the range under rangeLock, idle under idleLock (range first, then idle).
    std::mutex rangeLock;
    bool rangeActive = false;
    int32_t rangeFirst = 0, rangeLast = 0, rangeNext = 0, rangeStartOffset = 0;
    std::mutex idleLock;
    bool prefetchIdle = true;
    LoopStopwatch requestTimer;
    uint8_t requestState = 0; // 0 none, 1 requested, 2 answered
    int32_t prefetchWakes = 0;

    // Scripts hold viewers by the handle of this mark (a copy gets a mark of its own).
    LiveMark liveMark{this, "layoutViewer"};
};

class PlayerLayout_Layout : public orvel::Object {
public:
    explicit PlayerLayout_Layout(PlayerLayout_Tool* owner, std::string layoutName = {});
    ~PlayerLayout_Layout() override;

    // ---- Names and viewers ----
    // Renames the layout through the tool's layout naming.
    void SetName(const char* text);
    // A new viewer named by the viewer naming rule (null: empty name), appended; marks the project.
    layoutViewer* ViewerCreate(const char* viewerName);
    // A viewer named "view" when the layout has none.
    void EnsureViewer();
    // None for an empty layout; the only viewer when there is one; the viewer at the index when
    // it is from 0 to below the count, else the first.
    layoutViewer* GetViewer(int32_t index) const;
    // ASCII case ignored; null when none.
    layoutViewer* FindViewer(const char* viewerName) const;
    int32_t IndexOfViewer(const layoutViewer* viewer) const;
    int32_t ViewerCount() const { return int32_t(viewers.size()); }
    // Deletes the viewer when it is one of two or more viewers; marks the project in every case
    // (but for no viewer). The last viewer is never deleted.
    void ViewerDelete(layoutViewer* viewer);
    // The viewer under the pointer, else the first.
    layoutViewer* GetCurrentViewer();
    // The union of the viewers' layout rectangles (999999, 999999, -999999, -999999 when empty).
    void GetBounds(float* x0, float* y0, float* x1, float* y1) const;
    // The topmost viewer under the pointer of the tool's view and the part hit (0 body, 1 centre,
    // 2 corner; part may be null); none without a bound view.
    layoutViewer* ViewerAtPointer(int32_t* part);
    // The same for a pane position.
    layoutViewer* ViewerAtPanePoint(int32_t paneX, int32_t paneY, int32_t* part);

    // ---- Playback ----
    void SetLut(LutEntry* entry);
    int32_t GetLength() const;
    int32_t GetReadAhead() const;
    bool RequestRange(int32_t first, int32_t count);
    bool IsReady();

    // ---- Arrangement ----
    // Snaps every viewer into grid cells; gives the columns and rows.
    void AlignToGrid(int32_t* columns, int32_t* rows);
    // Appends copies of the source's viewers and takes its slice, overlay and view settings.
    void CopyFrom(PlayerLayout_Layout& source);
    bool HasViewDimensions();
    // Magnetic snapping of a moved viewer to the others (64 layout units).
    void SnapViewer(layoutViewer* moved);

    // ---- Slice ----
    void SetSliceActive(layoutViewer* viewer, bool on);
    void ToggleSlice(layoutViewer* viewer);
    // Mode 1 draws the slice line and handle; mode 0 grabs, moves and turns them. True while a
    // slice drag used the input.
    bool SliceGizmo(PaneView* view, bool clicked, int32_t mode);
    // SliceGizmo with the pointer's pane position and button given.
    bool SliceGizmoAt(PaneView* view, bool clicked, int32_t mode, int32_t paneX, int32_t paneY,
                      bool leftDown);

    // ---- Release ----
    void ResetPrefetch();
    void CancelLoads(bool unlockToo);
    void StopPrefetch();
    void ReleaseShaders();
    void ResetViewers();
    void FreeRenders();
    void InvalidateRenders();

    // The layout's project (through its tool); null without one.
    PlxProject* Project() const;

    enum State : int32_t { Idle = 0, Preparing = 1, Ready = 2 };

    layoutViewer* lastCreatedViewer = nullptr; // not owned
    std::string name;
    PlayerLayout_Tool* tool;
    std::vector<std::unique_ptr<layoutViewer>> viewers;
    layoutViewer* sliceViewer = nullptr;
    bool sliceActive = false;
    float sliceCenter[2] = {0, 0};
    float sliceAngle = 0;
    float sliceGrabOffset = 0;
    int32_t state = Idle;
    LoopStopwatch preparationTimer;
    Viewport viewport; // the view dimensions
    bool infoOverlay = false;

    // Scripts hold layouts by the handle of this mark.
    LiveMark liveMark{this, "PlayerLayout_Layout"};
};

// The slice line's window end points and handle point for a layout and view.
struct SliceLinePoints {
    float p1[2], p2[2];
    int32_t a[2];
};
SliceLinePoints ComputeSliceLine(const PlayerLayout_Layout& layout, PaneView& view);
// The pointer (pane pixels) is within 5 pixels of the segment, its foot on the segment.
bool SliceLineNear(const SliceLinePoints& line, float x, float y);
// The pointer (pane pixels) is in the handle box (A - 14 to A + 14, left and top inclusive).
bool SliceHandleHot(const SliceLinePoints& line, int32_t x, int32_t y);

class PlayerLayout_Tool : public orvel::Object {
public:
    // The tool of the project with the layout "default", which is active.
    explicit PlayerLayout_Tool(PlxProject* owner);
    ~PlayerLayout_Tool() override;

    // A new layout at the end, named as RenameLayout names it; marks the project changed.
    PlayerLayout_Layout* LayoutCreate(const char* layoutName);
    // ASCII case ignored; null when none (or for null).
    PlayerLayout_Layout* LayoutGet(const char* layoutName) const;
    // Deletes a layout of the tool other than "default" (any letter case); when it was active the
    // layouts are released and the first layout becomes active. Marks the project changed.
    void LayoutDelete(PlayerLayout_Layout* layout);
    // Activates the layout of the given layout's name (the layouts are released on a switch); the
    // active layout.
    PlayerLayout_Layout* LayoutActivate(PlayerLayout_Layout* layout);
    PlayerLayout_Layout* ActiveLayout() const { return active; }
    // The layout at the index; past either end the first.
    PlayerLayout_Layout* LayoutAt(int32_t index) const;
    int32_t LayoutCount() const { return int32_t(layouts.size()); }
    // Nothing for a null name; otherwise the layout naming rule against every layout, this one
    // included (so its own name gives a numbered name).
    void RenameLayout(PlayerLayout_Layout* layout, const char* layoutName);

    // Opens the tool over the view (recorded as the tool's view); Close clears the open flag.
    void Open(PaneView* view);
    void Close() { open = false; }
    bool IsOpen() const { return open; }
    // The view the layouts map through (the player records it every pass).
    void AttachView(PaneView* view) { attachedView = view; }
    PaneView* View() const { return attachedView; }

    // Applied to every layout: each viewer's renders marked for a new render, its render set-up
    // dropped, its render instances and textures freed.
    virtual void InvalidateViewers();
    virtual void ResetViewers();
    virtual void FreeRenders();
    // The full release, each step over every layout before the next: reset prefetch, cancel
    // loads with unlocking, reset prefetch, release shaders, stop prefetch, release shaders.
    void ReleaseAll();

    // The project needs saving.
    void MarkProjectChanged();
    // The players' source reference (a playlist shown in the first viewer) is cleared; this form
    // holds none.
    virtual void ClearPlayerReference() {}

    std::vector<std::unique_ptr<PlayerLayout_Layout>> layouts;
    PlayerLayout_Layout* active = nullptr;
    PaneView* openedOver = nullptr;   // the view of the last Open; not owned
    PaneView* attachedView = nullptr; // not owned
    bool open = false;
};
