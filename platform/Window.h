#pragma once
// Window: a top-level native window of the main program (an SDL window). It owns its native
// handle (a handle of the message layer, see WindowMessages.h), its InputState, the files dropped
// onto it and the sizes and frame sizes that the geometry operations work with. One window
// procedure serves every Window: it turns input into queued input events, reports painting,
// sizing, closing and clipboard loss to five process-wide hooks, and runs functions that other
// threads post or send with MSG_RUN_CALLBACK.
//
// Threads: everything runs on the main thread (the one that opened the windows and pumps their
// messages), except posting or sending to the native handle and TakeDroppedFile/GetDropPoint,
// which any thread may call.
#include "platform/HitTest.h"
#include "platform/InputState.h"
#include "platform/WindowFrame.h"
#include "platform/WindowMessages.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Engine2D;
class WinView;
struct SavedPlacement;

// A control drawn inside a window that can hold the window's keyboard focus. Every pass, the
// application's input step lets the window's focused control take its keys (HandleKeys: true when
// it took any) before the view under the pointer handles its input.
class KeyboardControl {
public:
    virtual bool HandleKeys() = 0;

protected:
    ~KeyboardControl() = default;
};

// Files of one drop, given to the window procedure with MSG_DROPFILES (paths in the native form).
struct DroppedFiles {
    std::vector<std::string> paths;
    float x = 0, y = 0; // client coordinates
};

class Window {
public:
    using Hook = void (*)(Window* window);

    // Without an engine the window has no input state and must not be opened; making and deleting
    // such a window needs no display (the settings code does it to probe for a tablet).
    Window(Window* parent, Engine2D* engine);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Opens the native window with a client area of width x height at (x, y) (screen
    // coordinates of the client area). False with an error line when it cannot be made.
    bool Open(const char* title, int32_t x, int32_t y, uint32_t width, uint32_t height, bool popup,
              int showCommand);
    void SetTitle(const char* text);       // stores a copy and sets the native title
    void SetNativeTitle(const char* text); // native title only
    std::string GetNativeTitle() const;    // the caption the window shows
    const char* GetTitle() const { return m_Title.empty() && !m_HasTitle ? nullptr : m_Title.c_str(); }
    const char* GetClassName() const { return m_ClassName.c_str(); }

    // Process-wide hooks (null: none).
    static void SetRedrawHook(Hook hook);
    static void SetInputHook(Hook hook);
    static void SetCloseHook(Hook hook);
    static void SetSizeHook(Hook hook);
    static void SetClipboardHook(Hook hook);
    // The clipboard hook runs at every change of the desktop's clipboard, the program's own writes
    // included: this tells whether the clipboard still holds the text of the program's last
    // write (false when it never wrote). Main thread.
    static bool ClipboardHoldsOwnCopy();

    void Capture();
    // Moves the system cursor to (x, y) of the client area.
    void WarpMouse(int32_t x, int32_t y);
    // Whether a mouse button is down on the desktop now, not as far as the queued input has got.
    static bool MouseButtonHeldNow();
    void ReleaseCapture();

    // The oldest dropped path (internal form), or null; the caller frees it with free().
    char* TakeDroppedFile();
    PointF GetDropPoint();
    void StartDropPolling();

    // Registers a child control whose input reaches this window (see ChildWindowProc).
    void HookChild(NativeHandle child, void* view);
    void UnhookChild(NativeHandle child, void* view);

    // Polled input (see InputState.h). Queries marked hover-only in the header of InputState answer
    // false or 0 for a window that is not the hover window.
    bool KeyDown(uint32_t key);
    bool KeyHit(uint32_t key, uint32_t modifiers); // modifiers: 1 Shift, 2 Ctrl, 4 Alt
    // The code point (32 and above) that the key-down the queue waits at typed, taken like a
    // KeyHit so that the next call answers the next typed key. Key releases and presses of Shift,
    // Ctrl and Alt on the way are passed over. 0 when the waiting event is anything else (the event
    // stays for the other queries).
    uint32_t TakeTypedChar();
    bool LeftClicked(int16_t level, bool* doubleClick = nullptr);
    bool MiddleClicked(int16_t level);
    bool RightClicked(int16_t level);
    int16_t TakeWheel();
    bool LeftDown(PenData* pen = nullptr);
    bool MiddleDown();
    bool RightDown(PenData* pen = nullptr);
    bool Dragging(PenData* pen = nullptr);
    bool NoModifiers();
    bool ShiftOnly();
    bool AltOnly();
    bool CtrlOnly();
    bool CtrlAltOnly();
    PointI GetMousePos();
    PointF GetMousePosF();
    void ClearInput();
    void CancelButtons();

    // Geometry (WindowGeometry.cpp).
    int32_t GetScreenX() const;
    int32_t GetScreenY() const;
    RectI GetRect(WindowFrame* frame = nullptr) const; // outer rectangle
    void SetRect(int32_t x, int32_t y, int32_t width, int32_t height, bool adjust);
    bool HasFocus() const;
    void BringToFront();
    int EnterBorderless();
    void LeaveBorderless();
    int ToggleFullscreen();
    int SetFullscreen(bool on);

    // Render targets (defined with WinView in the engine library). The window deletes its
    // targets when it is destroyed.
    WinView* AddWinView(const char* name, bool enabled);
    void RemoveWinView(WinView* target);
    WinView* FindWinView(const char* name);
    WinView* NextWinView(int* index);
    WinView* PrevWinView(int* index);
    void* GetWinViewView(WinView* target);
    void Present();
    std::vector<WinView*> winViews;

    NativeHandle GetHandle() const { return m_Handle; }
    void* GetSdlWindow() const { return m_SdlWindow; } // SDL_Window*, for the render device
    InputState* GetInput() const { return m_Input; }
    Engine2D* GetEngine() const { return m_Engine; }
    Window* GetParent() const { return m_Parent; }

    // The control drawn inside this window that has the keyboard focus (null: the window itself).
    // A left press anywhere in the window clears it as the press is applied to the input slots;
    // the control under the press names itself again while the same input step handles it.
    KeyboardControl* focusedControl = nullptr;

    // Application-owned values.
    uint8_t drawnThisPass = 0;
    uint8_t wasMinimised = 0;
    uint64_t appValue = 0;
    uint32_t appLayoutMode = 0;
    int32_t splitPositions[4] = {200, 300, 200, 400};
    void (*closeHook)(Window* window, uint64_t data) = nullptr;
    uint64_t closeHookData = 0;

    // Sizes (see WindowFrame.h for the frame arithmetic).
    uint32_t sizeWidth = 640, sizeHeight = 480;     // outer size (or clamped client size)
    uint32_t clientWidth = 640, clientHeight = 480; // current client size
    uint32_t style = 0;
    uint8_t resized = 1;
    WindowFrame styleFrame{};
    WindowFrame currentFrame{};
    uint8_t borderless = 0;
    uint8_t minimised = 0;
    int32_t captureCount = 0;
    PointI rememberedPointer{0, 0};

    // The procedure of every Window; also reached directly by tests with synthetic messages.
    static MsgResult WindowProc(NativeHandle hwnd, uint32_t message, MsgWParam wParam, MsgLParam lParam);
    // The procedure of hooked child controls: input other than clicks reaches the owner's queue;
    // Shift+Return, Alt keys and control characters are kept from the child. `previous` is the
    // child's own procedure (may be null).
    static MsgResult ChildWindowProc(NativeHandle hwnd, uint32_t message, MsgWParam wParam, MsgLParam lParam,
                                     MsgProc previous, void* previousUser);

private:
    friend struct WindowAccess;
    void OnSize(MsgLParam lParam);
    void OnDropFiles(DroppedFiles* drop);
    void ReadClientSize();
    void ApplyPointerOrigin(PointI& p) const;

    Window* m_Parent;
    Engine2D* m_Engine;
    InputState* m_Input = nullptr;
    NativeHandle m_Handle = 0;
    void* m_SdlWindow = nullptr;
    uint32_t m_SdlId = 0;
    bool m_HasTitle = false;
    std::string m_Title;
    std::string m_ClassName;
    std::recursive_mutex m_Lock; // guards the dropped files and the drop point
    std::vector<std::string> m_Dropped;
    PointF m_DropPoint{0, 0};
    SavedPlacement* m_SavedPlacement = nullptr;
    bool m_DropPolling = false;
    int m_TimerId = 0;
};

// The window that last had the pointer over it (directly or through a hooked child).
Window* GetHoverWindow();
bool IsHoverWindow(const Window* window);
void SetHoverWindow(Window* window);

// Dispatches every waiting message and SDL event of the calling thread; returns how many.
int DispatchPendingMessages();
// Blocks until a message for a window other than the script window (or any SDL event) has been
// dispatched, then dispatches what waits behind it.
void WaitForMessage();

// The system's mouse capture (the pointer keeps reporting to the window while a button is held
// outside it). Window::Capture and InputState use these.
void SetNativeCapture(NativeHandle handle);
void ReleaseNativeCapture();

// The Window of a native handle (registered windows and hooked children), or null.
Window* FindWindow(NativeHandle handle);

// The virtual screen (all monitors) in screen coordinates, read when a window opens
// (WindowGeometry.cpp).
extern int32_t VirtualScreenX, VirtualScreenY, VirtualScreenWidth, VirtualScreenHeight;

// The screen as the window layer sees it; false, with nothing written, before a window opened
// the video subsystem. usableArea becomes the usable area of the first display (left as it is
// when that cannot be read), virtualScreen the union of all displays (empty without one).
bool GetScreenRects(RectI& usableArea, RectI& virtualScreen);
