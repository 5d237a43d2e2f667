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

#include <atomic>
#include <condition_variable>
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

class AnimCurve;
class BaseNode;
class FileCache;
class GraphLibB;
class RenderLib;
class RenderPicture;
class ShaderProgram;
class Thread;
class _TrackM;
struct FrameResult;
struct RenderInstance;
struct RenderRequest;
template <class T> class PtrArray;

// The render engine calls of the viewers, so that tests can record and pace the prefetch renders.
// The installed one forwards to the engine given (and does nothing without one). Render is
// called from the prefetch threads with kind-2 requests, everything else from the main thread.
class ViewerEngine {
public:
    virtual ~ViewerEngine() = default;
    virtual RenderInstance* CreateInstance(RenderLib* engine, GraphLibB* library,
                                           const PtrArray<BaseNode>* stack, BaseNode* root, int32_t modeA,
                                           int32_t modeB, const AnimCurve* curve);
    virtual void DestroyInstance(RenderLib* engine, RenderInstance* instance);
    virtual RenderPicture* Render(RenderLib* engine, RenderInstance* instance, FrameResult* result,
                                  RenderRequest* request);
    virtual void ReleasePicture(RenderLib* engine, RenderPicture* picture);
    virtual void UnlockInstanceFrames(RenderLib* engine, RenderInstance* instance);
    virtual FileCache* FrameCache(RenderLib* engine);
    virtual void ReleaseShader(RenderLib* engine, ShaderProgram* program);
    virtual void ReleaseOutput(RenderLib* engine, RenderInstance* instance);
    // A picture of the same texture size and settings as the given one, cleared to transparent
    // black, owned by the picture's render system (null when it cannot be made); and its release.
    virtual RenderPicture* MakeBlackPicture(RenderPicture* like);
    virtual void FreeBlackPicture(RenderPicture* picture);
};
ViewerEngine& TheViewerEngine();
// Installs the calls (null: the forwarding ones again); the caller keeps ownership.
void SetViewerEngine(ViewerEngine* calls);

// The timeline node a viewer shows, by names, with the resolution cached until the names change.
struct SourcePath {
    SourcePath();
    ~SourcePath();
    SourcePath(const SourcePath& other); // the names and mode values; the cache starts empty
    SourcePath& operator=(const SourcePath&) = delete;

    void Clear();
    // Drops the cache and fills it again from the names (each step that fails leaves the rest
    // null).
    void Resolve();
    // (first, end) that the source covers on the timeline; (0, 1) without a library.
    void GetRange(int32_t* first, int32_t* end);
    RenderLib* Engine() const;

    std::string projectName, libraryName, graphName, nodeName;
    int32_t modes[2] = {3, 0};
    PlxProject* project = nullptr;
    GraphLibB* library = nullptr;
    std::unique_ptr<PtrArray<BaseNode>> nodes;
    BaseNode* node = nullptr;
    bool resolved = false;
};

// The prefetch state that the prefetch thread works on. The thread holds a reference of its own,
// so that a thread that outlives its viewer (a stop that timed out) still finds it.
struct ViewerPrefetch {
    // Per prefetch slot: the instance (only the thread renders it while it runs) and what the
    // main thread last read of its project for the thread.
    struct Slot {
        RenderInstance* instance = nullptr;
        bool projectOpen = false;
        double fps = 0.0;
        std::string projectName;
    };

    std::mutex rangeLock; // taken before idleLock
    bool active = false;
    int32_t first = 0, last = 0, next = 0, startOffset = 0;
    // Copies taken by the main thread for the thread.
    bool hasControls = false;
    int32_t loopIn = 0, loopOut = 0, length = 0, proxyLevel = 0;
    bool hasLayout = false;
    Slot slots[4];

    std::mutex idleLock;
    std::condition_variable parked; // signalled when idle becomes set
    bool idle = true;               // no thread at work

    RenderLib* engine = nullptr;
    // Counted after every render pass and every wake the main thread gives (for diagnostics).
    std::atomic<int64_t> passes{0};
    std::atomic<int64_t> wakes{0};
};

class layoutViewer;

// The render set of a viewer: slot = eye x 2 + input (eye 0 left or only; input 1 the dissolve
// partner of a track).
struct ViewerRenders {
    explicit ViewerRenders(layoutViewer* owner = nullptr);
    // Prints a warning for every picture still held.
    ~ViewerRenders();
    ViewerRenders(const ViewerRenders&) = delete;
    ViewerRenders& operator=(const ViewerRenders&) = delete;

    // Replaces the slot's prefetch instance while the prefetch thread is parked.
    void RebuildPrefetch(int32_t slot);
    // A slot the fetch has asked for a frame is still rendering it. Slots out of use (a mono
    // viewer's right eye, the second input of a single clip) never count: their instances are
    // never rendered and never finish. Read under the render engine's lock.
    bool Unfinished() const;

    RenderInstance* main[4] = {};
    std::unique_ptr<FrameResult> result[4];
    std::string pendingLut[4];
    float pendingScale[4][2] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    int32_t pendingSize[4][2] = {};
    RenderPicture* current[4] = {};
    int32_t currentFrame[4] = {-1, -1, -1, -1};
    std::string currentLut[4];
    float currentScale[4][2] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    int32_t currentSize[4][2] = {{1024, 768}, {1024, 768}, {1024, 768}, {1024, 768}};
    RenderPicture* pending[4] = {};
    int32_t pendingFrame[4] = {-1, -1, -1, -1};
    LutEntry* mediaLut[4] = {};
    LutEntry* lastMediaLut[4] = {};
    ShaderProgram* shader[4] = {};
    std::vector<int32_t> frameQueue[4] = {{0}, {0}, {0}, {0}};
    uint8_t ready[4] = {};
    uint8_t fresh[4] = {};
    uint8_t asked[4] = {}; // the fetch has asked the slot's instance for a frame since it was made
    uint8_t currentComplete[4] = {1, 1, 1, 1};
    uint8_t pendingComplete[4] = {1, 1, 1, 1};
    layoutViewer* viewer = nullptr;
    // The black picture a slot shows while its frame's inputs load ("HOLDPREVIOUS" off): made once
    // per slot and kept, never handed to the render engine.
    RenderPicture* black[4] = {};
};

// Renders what each slot in use lacks of the frame, keeps new pictures pending and promotes all
// slots together once every slot is ready; true when they were promoted. eyes is 1 or 2, inputs
// 1 or 2 (2 for a whole track); the stereo mode is passed through unused.
bool FetchViewerFrame(ViewerRenders* renders, RenderLib* engine, int32_t frame, double framesPerSecond,
                      int32_t stereoMode, int32_t stereoView, int32_t eyes, int32_t inputs);

class layoutViewer : public orvel::Object {
public:
    layoutViewer(PlayerLayout_Layout* owner, std::string viewerName);
    // The copy that a layout clone makes: the source path, position, crop mask, flip, flop,
    // channel view, start frame, frame offset and the version curve. Fresh renders, no reference,
    // no LUT, no prefetch thread, no layout and no name.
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
    // What the source covers on the timeline, with the frame offset added to both ends.
    void GetRange(int32_t* first, int32_t* end);
    // The item that owns the source node when it is a track (isTrack set) or a loader; null for
    // any other node and when the names do not resolve.
    Thumb_Item* GetSourceItem(bool* isTrack);
    // Points the viewer at the item's node; true when the project was marked as needing saving.
    bool SetSourceItem(Thumb_Item* item);
    // SetSourceItem with the project's item of that name; false when the project has none.
    bool SetSourceItemName(const char* itemName);
    // Frees the renders and names the node (the active project's name, the library's, the
    // node's graph's and the node's).
    void SetSourceNode(GraphLibB* library, const PtrArray<BaseNode>* stack, BaseNode* node);
    void ResolveSource() { source.Resolve(); }
    // The track at the root of slot 0's main instance and the item owning its graph.
    void GetSourceTrack(void** item, _TrackM** track);

    // ---- Versions and references ----
    int32_t GetVersion() const;
    void NextVersion();
    void PrevVersion();
    // n counts from 1.
    void SetVersion(int32_t n);
    // playlist: a playlist of the project (ProjectServices), null clears.
    void ShowReference(void* playlist);
    void ClearReference();
    // The referenced playlist while the timeline panel shows its sub and track, else null (and
    // the reference is cleared).
    void* GetReference();
    int32_t GetClipVersion(void* clip, int32_t clipIndex);
    int32_t GetShownVersion(int32_t clipIndex);

    // ---- Renders ----
    void EnsureRenders(bool withDissolve);
    void FreeRenders();
    void ReleaseShader(int32_t slot);
    void CancelLoads(bool unlockToo);
    void Reset(bool clearSource);
    // The render engine of the viewer's project (or its own without a layout).
    RenderLib* Engine() const;

    // ---- Display ----
    void SetChannel(int32_t channel, bool toggle);
    void ResetChannel();
    void SetFlipFlop(bool flip, bool flop);
    void SetCropMask(int32_t index);
    // Keeps the LUT only when it is one of the project's LUTs, else none; true when kept.
    bool SetLut(LutEntry* entry);
    void ToggleLut();
    // Called after a channel change: every slot that has a program gets it built again.
    virtual void RebuildShaders();

    // ---- Shaders (LayoutViewerShader.cpp) ----
    // Updates the program of slot eye x 2 + input when an input of its text changed, sets its
    // uniforms and gives the slot's dissolve weight (0 without a program).
    float BuildShader(int32_t stereoMode, int32_t eye, int32_t input, int32_t frame);
    // Builds the slot's program again from the cached stereo mode and swap state and the current
    // LUTs, channel view, colour adjustment and keep-alpha state; sets no uniform.
    void RebuildShader(int32_t slot);
    // The dissolve weight of a track source at a timeline frame (1.0 for any other source).
    float GetDissolve(int32_t frame);

    // ---- Information overlay (LayoutViewerInfo.cpp) ----
    // Rebuilds infoLines from a kind-32 render of slot 0's main instance (metadata, custom
    // fields, resolution, frame numbers and file name per output) and sets inputsComplete.
    void BuildInfoLines();

    // ---- Drawing (LayoutViewerDraw.cpp) ----
    // Pass 0 tracks the pointer and selects the viewer clicked; pass 1 fetches the frame and
    // draws the slots, mask bars, guides, outline, overlay and proxy label. Always false.
    bool Draw(int32_t pass);
    // Lays out the quad (window points) and the mask bars for a picture of the shown size and an
    // eye, through the view the layouts map through.
    void ComputeQuad(RenderPicture* picture, const int32_t size[2], int32_t eye);
    void DrawAnnotationOverlay(PaneView* view);

    // The quad of the last slot drawn (window points, top left, top right, bottom right, bottom
    // left, with texture coordinates) and its mask bars (window rectangles, alpha).
    struct DrawnQuad {
        float x[4] = {}, y[4] = {}, u[4] = {}, v[4] = {};
    } quad;
    struct DrawnBar {
        float x0, y0, x1, y1, alpha;
    };
    std::vector<DrawnBar> maskBars;
    // The outline colour of the last draw (0..255: red, green, blue, alpha).
    int32_t lastOutline[4] = {15, 15, 15, 100};

    // ---- Prefetch ----
    void StartPrefetch();
    // Sets the range to prefetch (first, first + count) with the start offset; a changed range
    // wakes the prefetch. The first request of a viewer starts its request timer.
    void RequestRange(int32_t first, int32_t startOffset, int32_t count);
    // The prefetch waits at the end of its range.
    bool IsPrefetchIdle();
    // Request state 0, range parked at the playhead.
    void ResetPrefetch();
    void StopPrefetch();
    bool HasPrefetchThread() const { return prefetchThread != nullptr; }

    SourcePath source;
    std::unique_ptr<ViewerRenders> renders;
    std::unique_ptr<AnimCurve> versionCurve; // null: value 0
    std::string referenceSub, referenceTrack, referenceName;
    PlayerLayout_Layout* layout;
    RenderLib* renderEngine = nullptr; // used only without a layout
    std::string name;
    float position[2] = {0, 0};
    std::string cropMask;
    uint8_t flip = 0, flop = 0;
    int32_t channel = 0;
    LutEntry* lut = nullptr;
    LutEntry* rememberedLut = nullptr;
    float dissolve = 1.0f;
    uint8_t wholeTrack = 0;
    float opacity = 1.0f;
    uint8_t keepAlpha = 0;
    std::vector<std::string> infoLines;
    bool inputsComplete = false;
    int32_t startFrame = 0;
    int32_t frameOffset = 0;
    float screenImageRect[4] = {0, 0, 0, 0};

    // What each slot's program was last built for; the channel starts out of range so that the
    // first draw always builds.
    struct ShaderInputs {
        LutEntry* viewerLut = nullptr;
        int32_t channel = -5;
        int32_t stereoMode = 0;
        bool swapEyes = false;
        bool colorAdjust = false;
        bool keepAlpha = false;
    };
    ShaderInputs shaderInputs[4];

    // Prefetch: the thread and the state it shares.
    std::shared_ptr<ViewerPrefetch> prefetch;
    std::unique_ptr<Thread> prefetchThread;
    LoopStopwatch requestTimer;
    uint8_t requestState = 0; // 0 none, 1 requested, 2 answered

    // Scripts hold viewers by the handle of this mark (a copy gets a mark of its own).
    LiveMark liveMark{this, "layoutViewer"};

private:
    void ApplyVersion(int32_t value);
    void ReplaceCurve(float value);
    void RestartAfterVersionChange(int32_t shownVersion);
    // Copies what the prefetch thread reads of the transport and the projects (under the range
    // lock, held by the caller).
    void SnapshotForPrefetch();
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
    // A viewer named "view" when the layout has none; it marks the project only when asked to.
    void EnsureViewer(bool markProject = true);
    // None for an empty layout; the only viewer when there is one; the viewer at the index when
    // it is from 0 to below the count, else the first.
    layoutViewer* GetViewer(int32_t index) const;
    // ASCII case ignored; null when none.
    layoutViewer* FindViewer(const char* viewerName) const;
    int32_t IndexOfViewer(const layoutViewer* viewer) const;
    // Moves a viewer of this layout to the index in the list (past the end: last); nothing for a
    // viewer of another layout.
    void MoveViewerTo(layoutViewer* viewer, int32_t index);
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
    // The layout tool's grid edits: each aligns the layout to the grid, runs one Lua text (one
    // undo step) that adds or deletes the viewers of a column or row, and aligns again. At most 4
    // columns and rows; a single column or row is never removed.
    void AddColumn();
    void AddRow();
    void RemoveColumn();
    void RemoveRow();
    // The thumbnail of a viewer when the layout's bounds are fitted into the area (left, top,
    // right, bottom): left, top, right, bottom, right and bottom inclusive.
    void GetThumbRect(const layoutViewer* viewer, const float area[4], int32_t rect[4]) const;
    // The last viewer whose thumbnail holds the point (left and top inclusive); null when none.
    layoutViewer* ThumbAtPoint(const float area[4], int32_t x, int32_t y) const;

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
    layoutViewer* selectedViewer = nullptr; // chosen by a left press over it in pass 0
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

// The panel of the layout tool in a view of the given content size: panel, separator and
// thumbnail area (Tool.PlayerLayout.* skin items draw it).
struct LayoutToolPanel {
    int32_t left = 0, top = 0, right = 0, bottom = 0, mid = 0;
    int32_t separatorY = 0;
    float area[4] = {0, 0, 0, 0};
};
LayoutToolPanel ComputeLayoutToolPanel(int32_t width, int32_t height);
// Where a button's text is drawn: 0 "Reset setup", 1 "<--", 2 "-->", 3 "A", 4 "V", 5 "Close".
void LayoutToolButtonAt(const LayoutToolPanel& panel, int32_t index, int32_t* x, int32_t* y);

// The keyboard-help page of the layout tool.
constexpr int32_t kLayoutToolHelpContext = 14;

class PlayerLayout_Tool : public orvel::Object {
public:
    // The tool of the project with the layout "default", which is active.
    explicit PlayerLayout_Tool(PlxProject* owner);
    ~PlayerLayout_Tool() override;

    // ---- The list of layouts ----
    // "default" (any case) while such a layout exists gives that one; otherwise a new layout with
    // no viewer, named by the naming rule (null or empty: "layout") before it is appended. Marks
    // the project changed; does not activate.
    PlayerLayout_Layout* LayoutCreate(const char* layoutName);
    // ASCII case ignored; null when none (or for null).
    PlayerLayout_Layout* LayoutGet(const char* layoutName) const;
    // The layout at the index; negative or past the end the first (null only while empty).
    PlayerLayout_Layout* GetLayout(int32_t index) const;
    PlayerLayout_Layout* LayoutAt(int32_t index) const { return GetLayout(index); }
    // The active layout when it is still listed, else the first, which becomes active. An empty
    // list first gets "default" with one viewer "view", so there always is one.
    PlayerLayout_Layout* GetActiveLayout();
    // Releases every layout fully and activates the first layout of the name; when none has it,
    // the first layout, whose viewers get the LUT of the project's first switched-on slot.
    PlayerLayout_Layout* ActivateLayoutByName(const char* layoutName);
    // Null or a layout not in the list: the active layout unchanged; else activation by its name.
    PlayerLayout_Layout* LayoutActivate(PlayerLayout_Layout* layout);
    void ActivateLayoutAt(int32_t index);
    // Deletes a listed layout other than "default" (any case); when it was active, everything is
    // released first and the first layout is activated afterwards. Marks the project changed.
    void LayoutDelete(PlayerLayout_Layout* layout);
    // On "default": renames it "stored" (numbered when taken) and activates a "default" (a new
    // one, viewer-less until the next input pass). Otherwise activates a clone of the active
    // layout named after it.
    void StoreLayout();
    // Back to a single cleared viewer at 0, 0 on "default", showing the cut view's sub.
    void Reset();
    // "default" with its first viewer alone, showing the cut view's sub.
    void ShowCutViewSub();
    // The naming rule against every layout, this one included (null: nothing; empty: "layout").
    void NameLayout(PlayerLayout_Layout* layout, const char* layoutName);
    void RenameLayout(PlayerLayout_Layout* layout, const char* layoutName) { NameLayout(layout, layoutName); }
    PlayerLayout_Layout* ActiveLayout() const { return active; }
    int32_t LayoutCount() const { return int32_t(layouts.size()); }

    // ---- Every layout ----
    void ResetPrefetch();
    // Shaders released, then viewers reset.
    void ReleaseAll();
    // The full release, each step over every layout before the next: reset prefetch, cancel
    // loads with unlocking, reset prefetch, release shaders, stop prefetch, release shaders.
    void ReleaseFully();
    // Prefetch reset on all, shaders released on all, prefetch stopped on all.
    void Unload();
    // Each viewer's renders marked for a new render, its render set-up dropped, its render
    // instances and textures freed.
    virtual void InvalidateViewers();
    virtual void ResetViewers();
    virtual void FreeRenders();
    void ClearReferences();

    // ---- The panel over a view ----
    // Opens the tool over the view and registers its keyboard-help page once.
    void Open(PaneView* view);
    void Close() { open = false; }
    bool IsOpen() const { return open; }
    // The view the layouts map through (the player records it every pass).
    void AttachView(PaneView* view) { attachedView = view; }
    PaneView* View() const { return attachedView; }
    // Open over a view with the pointer in the panel.
    bool IsPointerOverPanel();
    // The help page made current, the panel drawn, then the tool's popup menu.
    void Draw(PaneView* view);
    // Mode 1 draws, mode 0 takes the input; true when the input was used.
    bool Process(PaneView* view, int32_t mode);
    // The panel of the last call (for tests and the views).
    const LayoutToolPanel& Panel() const { return panel; }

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

private:
    bool IsListed(const PlayerLayout_Layout* layout) const;
    PlayerLayout_Layout* AppendNamed(const char* layoutName);
    void BeginPass(PaneView* view, int32_t* x, int32_t* y);
    bool Button(int32_t index, bool drawing, int32_t x, int32_t y);
    void OpenPanelMenu(int32_t x, int32_t y);
    void MenuAction(int32_t level, int32_t item);
    void DropCarried(int32_t x, int32_t y);

    LayoutToolPanel panel;
    layoutViewer* menuViewer = nullptr; // the viewer the open menu acts on (validated on use)
};
