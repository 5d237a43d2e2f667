#pragma once
// orvel_Tool: a tool window, the tree of toolkit views laid over one pane of a native window. It
// holds the root view (an orvel::GlobalView), four edge groups docked along the pane's edges
// (children of the root), the focus, capture and hot views, the modal and popup stacks and the
// clip stack that views push while they draw.
//
// Ownership: one reference to the root view; every floating or docked view is held through the
// view tree. The focus, capture, hot, modal and popup pointers hold no reference: a closing view
// gives up what it holds, and RemoveView clears what lies inside the removed view.
//
// The virtual operations call each other through the virtual table, so a subclass's override
// (the main tool window's) changes every operation that uses it. Main thread only.
#include "engine/WinView.h"
#include "orvel/base/Object.h"
#include "platform/WindowMessages.h"

#include <cstdint>
#include <vector>

class Engine2D;
struct InputEvent;

namespace orvel {
class View;
class GlobalView;
} // namespace orvel

class orvel_Tool : public orvel::Object, public PaneToolWindow {
public:
    // The root view and the four empty edge groups (left, top, right, bottom), the client
    // rectangle (0, 0, 100000, 100000) and cursor shape 1.
    orvel_Tool();
    // Closes every open view of the tree, leaves the window list and releases the root view.
    ~orvel_Tool() override;

    // Routes one input event to the views; true when taken.
    virtual bool HandleEvent(InputEvent* slots, uint64_t code);
    // Draws the view tree with the tool window's engine made the current engine.
    virtual void Draw();
    virtual bool IsActive(brelView* pane);
    virtual brelView* GetHostPane();
    virtual void SetHostPane(brelView* pane);
    virtual NativeHandle GetHwnd();
    virtual void GetClientSize(int32_t& w, int32_t& h);
    virtual orvel::View* GetRootView();
    virtual orvel::View* GetCaptureView();
    virtual orvel::View* GetFocusView();
    virtual orvel::View* GetHotView();
    // False while any view holds the capture (the same view too).
    virtual bool SetCapture(orvel::View* view);
    virtual bool ReleaseCapture(orvel::View* view);
    // False for a view that is not visible; null clears the focus.
    virtual bool SetFocus(orvel::View* view);
    virtual bool ClearFocus(orvel::View* view);
    // Forgets the hot view when it is this view: a view that closes (and may be freed next, as
    // a row's button when its list removes the row) is hot no more.
    virtual void ClearHot(orvel::View* view);
    virtual void Attach(brelView* pane);
    virtual void Unregister();
    // Stores the client rectangle and lays out the edge groups (the root view keeps its size).
    virtual void SetBounds(int32_t x, int32_t y, int32_t w, int32_t h);
    // Adds a floating view to the root, fitted (-1: current position, preferred size) and
    // clamped into the client rectangle.
    virtual void AddView(orvel::View* view, bool open, int32_t x, int32_t y, int32_t w, int32_t h);
    virtual void AddEdgeView(orvel::View* view, int32_t edge); // 1 left, 2 top, 3 right, 4 bottom
    // Takes a view out of the window; its last reference may go with it.
    virtual void RemoveView(orvel::View* view);
    virtual void MoveView(orvel::View* view, int32_t x, int32_t y);
    virtual void SetViewBounds(orvel::View* view, int32_t x, int32_t y, int32_t w, int32_t h);
    // Room the visible edge groups take: left width, top height, right width, bottom height.
    virtual void GetEdgeInsets(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
    virtual void AddViewAtPos(orvel::View* view, int32_t x, int32_t y);
    virtual void AddViewAt(orvel::View* view, int32_t x, int32_t y);
    virtual void AddViewAtMouse(orvel::View* view);
    virtual orvel::View* FindViewAt(int32_t x, int32_t y);
    virtual bool HasViewAt(int32_t x, int32_t y);
    virtual bool HasModal();
    virtual bool ShowMenuBar(bool show);
    // Intersects the rectangle with the current clip (all zero: none) and applies the result
    // with the engine's scissor; PopClip restores the rectangle below. Without an engine the
    // rectangles are only kept.
    virtual void PushClip(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    virtual void PopClip();
    virtual void PushModal(orvel::View* view);
    virtual orvel::View* PopModal();
    // Takes the view out of the modal chain wherever it stands: on top it is popped; below, the
    // views above it stay modal (a dialog under another modal dialog may close first).
    virtual void RemoveModal(orvel::View* view);
    virtual orvel::View* GetModal();
    virtual void PushPopup(orvel::View* menu);
    virtual orvel::View* PopPopup();
    // Whether the menu's root menu (a view that is no menu: the view itself) is the current popup.
    virtual bool IsCurrentPopup(orvel::View* menu);
    virtual orvel::View* GetPopup();
    virtual void GetMousePos(int32_t& x, int32_t& y);
    virtual void WarpMouse(int32_t x, int32_t y);
    // Whether a mouse button is down now, on the desktop: the input being handled may be older.
    virtual bool MouseButtonHeldNow();
    virtual void ShowCursor(bool show);
    virtual void SetCursorShape(uint32_t shape);
    virtual bool IsKeyDown(uint64_t code);
    virtual uint32_t GetModifiers();
    virtual void FitView(orvel::View* view, bool notify);
    virtual void FitAllViews();
    virtual void ShowTrackView(bool show);
    // Told whenever the arrangement of views changed; nothing here.
    virtual void Invalidate();
    // The character (code point) that the key of the event being handled typed; 0 when it typed
    // none, for other codes and outside an event.
    virtual uint32_t GetTypedChar(uint64_t code);

    // The host pane's side: it lays the window out, asks for the edges' room and says it is gone.
    void PaneBounds(int32_t x, int32_t y, int32_t width, int32_t height) override {
        SetBounds(x, y, width, height);
    }
    void PaneEdgeInsets(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) override {
        GetEdgeInsets(left, top, right, bottom);
    }
    void PaneDraw() override { Draw(); }
    void PaneGone() override { SetHostPane(nullptr); }

    struct ClipRect {
        int32_t x0, y0, x1, y1;
    };

    Engine2D* drawEngine = nullptr; // the host pane's engine, from Attach
    brelView* hostPane = nullptr;   // not owned
    NativeHandle hwnd = 0;
    bool active = false;
    int32_t pointerX = 0, pointerY = 0;
    InputEvent* currentInput = nullptr; // the slots while an event is handled
    uint32_t modifiers = 0;             // 1 Shift, 2 Ctrl, 4 Alt
    int32_t clientX = 0, clientY = 0, clientWidth = 100000, clientHeight = 100000;
    orvel::GlobalView* rootView = nullptr;
    orvel::View* edgeGroups[4] = {}; // left, top, right, bottom
    orvel::View* focusView = nullptr;
    orvel::View* captureView = nullptr;
    orvel::View* hotView = nullptr;
    orvel::View* menuBar = nullptr;
    ClipRect clipRect = {0, 0, 0, 0};
    std::vector<ClipRect> clipStack;
    orvel::View* modalView = nullptr;
    std::vector<orvel::View*> modalStack;
    orvel::View* popup = nullptr;
    std::vector<orvel::View*> popupStack;
    uint32_t tickCount = 0;
    int32_t helpStartTick = 0;
    const char* lastHelpText = nullptr; // compared by identity only
    bool helpVisible = false;
    float helpFade = 0;
    uint32_t cursorShape = 1;

private:
    // The chains of the input dispatch; each answers whether a view took the event.
    bool Eligible(orvel::View* view, bool device);
    bool RouteKey(InputEvent* slots, uint64_t code, bool device);
    bool RoutePointer(InputEvent* slots, uint64_t code);
    // One pointer event to one view; the caller holds a reference on it.
    bool CallPointer(orvel::View* view, InputEvent* slots, uint64_t code);
    void HelpTick();
    void ApplyClip();
    // The clamping rule of placed views: left or top of the client is kept, a view that starts
    // inside but does not fit is moved to end at the far edge.
    void ClampIntoClient(int32_t& x, int32_t& y, int32_t w, int32_t h) const;
};

// The attached tool windows, in attach order; no references.
extern std::vector<orvel_Tool*> ToolWindowList;
