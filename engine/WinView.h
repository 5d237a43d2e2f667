#pragma once
// A named rectangle of a Window's client area into which one pane draws through the OpenGL
// device: it owns one window surface of the device and brackets each pane's drawing with
// RenderStart and RenderEnd. Window::Present shows the window once all its targets are drawn.
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WindowMessages.h"

class Engine2D;
class Window;
class WinView;

// What a pane needs of the tool window laid over it (the toolkit's tool window implements it):
// the pane's window rectangle to lay out in, the room its edge groups take, drawing the tool
// window's views over what the pane drew, and word that the pane is going away.
class PaneToolWindow {
public:
    virtual void PaneBounds(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void PaneEdgeInsets(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) = 0;
    virtual void PaneDraw() = 0;
    virtual void PaneGone() = 0;

protected:
    ~PaneToolWindow() = default;
};

// The base of a pane that renders into a WinView: it binds itself to the target, and the
// target deactivates it when the target goes away. While a tool window is attached to the pane,
// the pane lays it out with its window rectangle and keeps the edge groups' room free.
class brelView {
public:
    virtual ~brelView(); // tells an attached tool window that the pane is gone
    void Bind(WinView* target);
    // Called by the target it is bound to when the target is deleted; the view forgets it.
    virtual void Deactivate() { target = nullptr; }
    WinView* Target() const { return target; }

    // The target's engine and its window's native handle (null and 0 without a target).
    Engine2D* GetEngine() const;
    NativeHandle GetNativeWindow() const;
    // The target's rectangle in its window's client area.
    void GetWindowRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const;
    // Lays the attached tool window out over the window rectangle; the content rectangle is what
    // its edge groups leave.
    virtual void UpdateLayout();
    virtual void ComputeContentRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height);

    // The pane's own navigation and dragging of its content, the full-pane viewport and the
    // review tools' overlays. Panes that have them override these; the base has none of them.
    virtual bool HandleNavigation() { return false; }
    virtual bool StartDrag() { return false; }
    virtual void SetFullViewport() {}
    virtual void DrawToolOverlays() {}

    PaneToolWindow* toolWindow = nullptr; // not owned

protected:
    WinView* target = nullptr;
};

class WinView {
public:
    WinView(Window* owner, const char* name, bool enabled);
    ~WinView();
    WinView(const WinView&) = delete;
    WinView& operator=(const WinView&) = delete;

    void SetEnabled(bool on) { enabled = on; }
    void SetClearColour(int red, int green, int blue);
    void SetRect(int x, int y, int width, int height);
    void Recreate();
    bool RenderStart();
    void RenderContinue();
    void SetDrawBuffer(int buffer);
    void RenderEnd();
    void AddView(void* view);
    void RemoveView(void* view);

    Engine2D* engine = nullptr;
    uint64_t reserved = 0;
    uint8_t enabled = 0;
    uint8_t stereoRequest = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t surfaceStereo = 0;
    int64_t surface = 0;
    int32_t clearColour[3] = {37, 37, 37};
    uint8_t clearColourSet = 0;
    uint8_t rendering = 0;
    Window* owner = nullptr;
    // Null when made without a name.
    char* name = nullptr;
    brelView* boundView = nullptr;
    std::vector<void*> views;

private:
    void Release();
    void MakeSurface();
    bool OwnerMinimised() const;
    // For calls that bind the target again while a frame renders: false (after logging or
    // releasing a minimised owner's target) when the target cannot be drawn to now.
    bool ReadyToRebind();
};
