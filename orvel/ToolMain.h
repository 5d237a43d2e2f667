#pragma once
// orvel_ToolMain: the tool window of the program's main window. Besides what every tool window
// has, it makes the user bar (floating), the cut view's menu bar (floating; the window's menu
// bar) and the timeline panel (docked at the bottom), and places them at every Attach. The
// application keeps the one main tool window in MainToolWindow. Main thread only.
#include "orvel/Tool.h"

namespace orvel {
class Toolbar;
class Dialog;
} // namespace orvel

class orvel_ToolMain : public orvel_Tool {
public:
    // Reads "UI.ShowUserBar" (default true) and makes the three views.
    orvel_ToolMain();
    ~orvel_ToolMain() override;

    // Attaches as every tool window does, then places the user bar (opened when the user-bar flag
    // is set), the menu bar and the timeline panel.
    void Attach(brelView* pane) override;
    // Invalidates, then shows or hides the timeline panel.
    void ShowTrackView(bool show) override;
    // Shows or hides the user bar; the user-bar flag stays.
    void ShowUserBar(bool show);
    // Closes an open user bar or opens a closed one; answers whether it is open now.
    bool ToggleUserBar();
    // Makes the menu bar's edit-state entry blink (the installed blink; nothing without one).
    void BlinkEditState();

    bool userBarOpen = true;
    orvel::Toolbar* userBar = nullptr;  // one reference held
    orvel::Dialog* trackView = nullptr; // one reference held (orvel::MakeTrackView)
};

extern orvel_ToolMain* MainToolWindow;
