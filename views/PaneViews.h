#pragma once
// The views that the application core puts into window panes, in their least forms: each keeps
// what its operations set and clears its pane in its clear colour. PaneView is the common base
// (name, engine, redraw flag, activation, clear colour) on the render-target binding of
// brelView. The cut-view library replaces these with the real views (the player panes are in
// views/player/); the script pane,
// the title bar, the string edit with its OK bar and the popup list are in scripting/panes/.
//
// Threads: main thread only.
#include "engine/WinView.h"
#include "platform/HitTest.h"
#include "views/Viewport.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class Engine2D;
namespace orvel {
class SkinColor;
}
class PlxProject;
class Thumb_Item;
class _trackPlaylist;
class Window;

// The content pane base. Besides binding and the clear colour it gives every pane a pan-and-zoom
// canvas (the main viewport): a middle press or Alt with a left press pans it, Ctrl+Alt with a
// left press (or a left press while the middle button is held) zooms it about the pointer, through
// the toolkit's one drag state. While the review tools' dialog box shows, or a numeric drag's typed
// entry is open, the pane's navigation hands its input to them and its overlays draw them.
class PaneView : public brelView {
public:
    PaneView() = default;
    ~PaneView() override;
    PaneView(const PaneView&) = delete;
    PaneView& operator=(const PaneView&) = delete;

    // ---- Life ----
    virtual void Init(const char* viewName, Engine2D* drawEngine);
    // Unbinds the pane, forgets the name and detaches the host tool window.
    virtual void Shutdown();
    // Registers the pane with a target that it may show in; does not bind it.
    void AddToWinView(WinView* pane);
    // Makes this the pane's current view: binds it (one world unit per pixel centred on 0 along
    // each axis whose content size is known), sets the redraw flag and activates it.
    void Attach(WinView* pane);
    virtual void Activate() { active = true; }
    // The view stops being shown; it stays bound to its pane.
    virtual void Suspend() { active = false; }
    // Releases what the view has loaded (empty here).
    virtual void Unload() {}
    // The main window switches to another view mode (1 cut view, 2 player): this form sets the main
    // layout of its window to the mode (through the player host).
    virtual void Reload(int32_t mode);
    // Called by the target when it is deleted: the view forgets it.
    void Deactivate() override;
    virtual void Update(float seconds) {}
    // Lays the attached tool window out over the pane, then the canvas from the target: the
    // visible range keeps its zoom and centre (as clamped by the edge limits).
    void UpdateLayout() override;
    virtual void Resize();
    // The content rectangle (the window rectangle less the tool window's edge room) is stored in
    // the main viewport too.
    void ComputeContentRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) override;
    virtual bool HandleInput() { return false; }
    // The canvas changed by a zoom or a layout (not by a pan or a range set).
    virtual void OnViewportChanged() {}
    virtual void Draw();
    Window* GetNativeHandle() const;

    // ---- Input ----
    // Pan and zoom drags, the dialog box and the typed entry: true when the input was used.
    bool HandleNavigation() override;
    // A middle press that nothing took at level 4 starts a pan; always false.
    bool StartDrag() override;
    void StartZoomDrag();
    void PanDragStep();
    void ZoomDragStep();
    // The pointer in the target window's client pixels; (0, 0) when unbound.
    PointI GetMousePos() const;
    // A window point in pane pixels.
    PointI ToPaneCoords(PointI point) const;

    // ---- Canvas (main viewport; pane pixels, world floats) ----
    // A zero content size maps to the range's low edge (world) or to 0 (pixels and distances).
    float ScreenToWorldX(int32_t x);
    float ScreenToWorldY(int32_t y);
    float WorldToWindowX(float x);
    float WorldToWindowY(float y);
    float ScreenToWorldDX(float pixels);
    float ScreenToWorldDY(float pixels);
    float WorldToWindowDX(float distance);
    float WorldToWindowDY(float distance);
    void GetWorldPerPixel(float& x, float& y);
    // Each coordinate rounded to the nearest pixel, then converted.
    void PaneToWorld(float x, float y, float& worldX, float& worldY);
    void SetWorldRect(float lowX, float lowY, float highX, float highY);
    // Moves the visible area by that many pixels' worth of world.
    void PanPixels(float dx, float dy);
    // A factor above 1 shows less world; factors that are not positive do nothing.
    void ZoomCentre(float factor);
    void ZoomAbout(float factor, float worldX, float worldY);
    // Keeps the viewport's visible width within the pane's minimum and maximum world width.
    void LimitZoom(Viewport& viewport, float anchorX, float anchorY);
    // Square pixels: the y range takes the x range's world units per pixel about its middle.
    void ApplyViewLimits();

    // ---- Drawing ----
    bool RenderStart();
    bool RenderContinue();
    void RenderEnd();
    // 0 back buffer, 1 left eye, 2 right eye; nothing when unbound.
    void SetDrawBuffer(int32_t buffer);
    void SetFullViewport() override;
    void DrawToolOverlays() override;
    // Mode 0 takes a level-6 left (clicked 1) or right (clicked -1) press over the text, mode 1
    // draws it tinted by hover and state (1 raised, -1 lowered). Answers whether the pointer is
    // over the text.
    bool TextButton(const char* text, int32_t x, int32_t y, int32_t mode, const float colour[4],
                    int32_t state, int32_t* clicked);
    // Own clear colour (0..255); the bound pane clears in it.
    void SetClearColor(int red, int green, int blue);
    void SetClearColor(const orvel::SkinColor& colour);
    void SetClearColorRGB(float red, float green, float blue) {
        SetClearColor(int(red * 255.0f + 0.5f), int(green * 255.0f + 0.5f), int(blue * 255.0f + 0.5f));
    }
    // No own clear colour: the pane's clear flag goes off too.
    void ClearColorOff();

    std::string name;
    Engine2D* engine = nullptr;
    bool redraw = false;
    bool active = false;
    bool ownClear = false;
    int clearColour[3] = {64, 64, 64};
    int resizeCount = 0;

    Viewport mainViewport;
    // Narrowest and widest visible world width that zooming may reach.
    float minWorldWidth = 0.001f;
    float maxWorldWidth = 10000.0f;
    int32_t dragMode = 0; // 0 none, 1 panning, 2 zooming
    float zoomAnchor[2] = {0.0f, 0.0f};
    Viewport zoomSnapshot;

    // The engine of the bound render target, else the pane's own.
    Engine2D* DrawEngine() const;

protected:
    void ApplyClear();

private:
    void StartPanDrag();
    bool OwnsDrag() const;
};

// The navigation's one call upwards: dropping every window's queued mouse buttons when a drag
// ends, so that the release clicks nothing. The application installs it; null does nothing.
using DropMouseButtonsFunction = void (*)();
void SetDropMouseButtons(DropMouseButtonsFunction function);

class View_Cut : public PaneView {
public:
    // The farm panel, when made, polls on every pass. The farm, render and proxy panels, while
    // open, take the view's input (the first open one, in that order) and draw over it.
    void Update(float seconds) override;
    bool HandleInput() override;
    void Draw() override;
    // Loads the sub (a media item of a project) into the view; this form keeps nothing.
    virtual void LoadSub(void* sub) {}
    // Shows one track (a track node) of the loaded sub.
    virtual void ShowTrack(void* track) {}
    // Picking the playlist's play path starts (null: none), or ends; both note the loaded sub with
    // its project.
    virtual void StartPlayPath(_trackPlaylist* playlist) {}
    virtual void ClearPlayPath() {}
    // Makes the playlist's chosen versions the clips' versions 0; this form does nothing.
    virtual void ConformPlayPath(_trackPlaylist* playlist) {}
    // Set: the next rebuild stamps each clip's media item with the current time, then clears it.
    bool stampItemsOnRebuild = false;
    // The slot holding the item, or -1 (this form holds no slots).
    virtual int32_t FindItemSlot(void* item) const { return -1; }
    // The loaded sub item and the first track of its track list (null: none).
    virtual void* GetSubItem() { return nullptr; }
    virtual void* GetFirstTrack() { return nullptr; }
    // The node of the first selected slot; null while nothing is selected.
    virtual void* FirstSelectedNode() { return nullptr; }
    // Saves and releases the thumbnail renders.
    virtual void ReleaseThumbRenders() {}
    // Renders the thumbnail of the version of the clip again.
    virtual void RefreshThumb(int32_t clipIndex, int32_t versionIndex) {}
    // The item grid of the shown sub: one list of version items per clip, in clip order. The item
    // at a clip and version index, null outside the grid; the first cell (clip by clip, version
    // by version) holding the item, false (outs left alone) when none does.
    virtual Thumb_Item* GridItem(int32_t clip, int32_t version) { return nullptr; }
    virtual bool FindGridItem(const Thumb_Item* item, int32_t* clip, int32_t* version) { return false; }
    // The sub's clips or versions changed: the slots are built again on the next pass.
    virtual void MarkRebuild() {}
    // The selection in order: clip index and version number (-1: the slot names no version).
    virtual std::vector<std::pair<int32_t, int32_t>> SelectedSlots() { return {}; }
    // Empties the selection; adds a pending slot of the loaded sub (version -1: the whole clip);
    // merges the pending slots into the selection (mode 0 replace, 1 add, -1 toggle), 0 when
    // none were pending. This form holds no slots.
    virtual void ClearSelection() {}
    virtual void AddToSelection(int32_t clip, int32_t version) {}
    virtual int32_t CommitSelection(int32_t mode) { return 0; }
    // The track whose clips the view shows; null when none is loaded.
    virtual void* LoadedTrack() { return nullptr; }
    // The clip filter's answer for the view's entry of that clip and version: 1 accepted, 2 not
    // ready yet, anything else rejected.
    virtual int32_t MatchFilter(int32_t clip, int32_t version) { return 0; }
};
