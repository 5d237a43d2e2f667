#pragma once
// The two panes of a rename window: the one-line string edit, an editor control over the left
// pane, and the OK and Cancel bar beside it. Enter in the edit (a line break in its text, typed
// or pasted) confirms the window as OK does; Cancel, a click on Cancel or the application's Esc
// closes it with the result false. The window's opener reads the text and the result before the
// window is deleted.
//
// Threads: main thread only.
#include "scripting/panes/editor/EditorControl.h"
#include "views/PaneViews.h"

#include <cstdint>
#include <memory>
#include <string>

class View_String : public PaneView {
public:
    View_String() = default;
    ~View_String() override;

    // Names the pane and makes the control when the pane's window is known.
    void Init(const char* viewName, Engine2D* drawEngine) override;
    // Drops the control.
    void Shutdown() override;
    // The control draws through the pane's target, so the target is enabled.
    void Activate() override;
    // Makes the control when it is missing and keeps it over the content rectangle.
    void Update(float seconds) override;
    // The pointer's input to the control; a line break in the text confirms the window.
    bool HandleInput() override;
    // Update with no time passed, then the control's drawing.
    void Draw() override;
    // The control (null before it is made).
    EditorControl* GetNativeHandle() const { return control.get(); }

    // A message to the control through its direct function; 0 while there is no control.
    intptr_t SendEditor(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);
    // The whole text ("" without a control).
    std::string GetText();

    Window* owner = nullptr; // the pane's window, taken from its target on first use
    std::unique_ptr<EditorControl> control;
    void* directPointer = nullptr;
    EditorDirectFunction directFunction = nullptr;
    int32_t placedX = 0, placedY = 0, placedWidth = 500, placedHeight = 500;

private:
    bool CreateControl();
};

class View_StringOK : public PaneView {
public:
    // Names the pane; the result is false and neither half is hot.
    void Init(const char* viewName, Engine2D* drawEngine) override;
    // Keeps the window's first split 100 pixels from its right edge.
    void Update(float seconds) override;
    // Hover and click on the OK and Cancel halves; true when the shown hot half changes, on a
    // click that closes the window, or as the base navigation answers.
    bool HandleInput() override;
    // "OK" and "Cancel", the hot one in white; the hot flags are cleared afterwards.
    void Draw() override;
    // The result false and the window closed.
    void Cancel();
    // The result true and the window closed.
    void Confirm();

    bool result = false; // true OK, false Cancel
    bool okHot = false, cancelHot = false;

private:
    void CloseOwnWindow();
    bool okShown = false, cancelShown = false; // the hot halves of the last drawing
};
