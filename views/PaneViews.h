#pragma once
// The views that the application core puts into window panes, in their least forms: each keeps
// what its operations set and clears its pane in its clear colour. PaneView is the common base
// (name, engine, redraw flag, activation, clear colour) on the render-target binding of
// brelView. The player and cut-view libraries replace these with the real views; the script pane,
// the title bar, the string edit with its OK bar and the popup list are in scripting/panes/.
//
// Threads: main thread only.
#include "engine/WinView.h"

#include <cstdint>
#include <string>
#include <vector>

class Engine2D;
class PlxProject;
class Thumb_Item;
class Window;

class PaneView : public brelView {
public:
    PaneView() = default;
    ~PaneView() override = default;
    PaneView(const PaneView&) = delete;
    PaneView& operator=(const PaneView&) = delete;

    virtual void Init(const char* viewName, Engine2D* drawEngine);
    // Makes this the pane's current view: binds it, sets the redraw flag and activates it.
    void Attach(WinView* pane);
    virtual void Activate() { active = true; }
    // The view stops being shown; it stays bound to its pane.
    virtual void Suspend() { active = false; }
    // Releases what the view has loaded (empty here).
    virtual void Unload() {}
    // Called by the target when it is deleted: the view forgets it.
    void Deactivate() override;
    virtual void Update(float seconds) {}
    // Lays the attached tool window out over the pane.
    virtual void UpdateLayout();
    virtual void Resize() { ++resizeCount; }
    virtual bool HandleInput() { return false; }
    virtual void Draw();
    Window* GetNativeHandle() const;
    bool RenderStart();
    void RenderEnd();
    // Own clear colour (0..255); the bound pane clears in it.
    void SetClearColor(int red, int green, int blue);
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
    int clearColour[3] = {0, 0, 0};
    int resizeCount = 0;

protected:
    void ApplyClear();
};

class View_Cut : public PaneView {
public:
    // The slot holding the item, or -1 (this form holds no slots).
    virtual int32_t FindItemSlot(void* item) const { return -1; }
    // The loaded sub item and the first track of its track list (null: none).
    virtual void* GetSubItem() { return nullptr; }
    virtual void* GetFirstTrack() { return nullptr; }
    // The node of the first selected slot; null while nothing is selected.
    virtual void* FirstSelectedNode() { return nullptr; }
    // Saves and releases the thumbnail renders.
    virtual void ReleaseThumbRenders() {}
    // The item grid of the shown sub: one list of version items per clip, in clip order. The item
    // at a clip and version index, null outside the grid; the first cell (clip by clip, version
    // by version) holding the item, false (outs left alone) when none does.
    virtual Thumb_Item* GridItem(int32_t clip, int32_t version) { return nullptr; }
    virtual bool FindGridItem(const Thumb_Item* item, int32_t* clip, int32_t* version) { return false; }
    // The sub's clips or versions changed: the slots are built again on the next pass.
    virtual void MarkRebuild() {}
};

class View_Player : public PaneView {
public:
    explicit View_Player(bool mainWindowForm = true) : mainForm(mainWindowForm) {}
    bool mainForm;
    // Set: the next activation clears it and does not start playback on its own.
    bool skipAutoPlay = false;
    // The stereo display mode (0 off).
    virtual void SetStereoMode(int32_t mode) { stereoMode = mode; }
    int32_t stereoMode = 0;
    // The drop handling: inserts imported items at the play head.
    virtual void InsertAtPlayHead(const std::vector<void*>& items) {}
};

// The program-out view: a player view of its own window.
class View_SDI : public View_Player {
public:
    View_SDI() : View_Player(false) {}
};
