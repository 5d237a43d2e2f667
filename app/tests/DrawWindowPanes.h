#pragma once
// Drawing a window in a display test as the main loop draws it.
#include "app/App_Plx.h"
#include "engine/WinView.h"
#include "platform/Window.h"
#include "views/PaneViews.h"

// Draws every pane's current view as the main loop does, then shows the window.
inline void DrawWindowPanes(App_Plx& app, Window* window) {
    for (WinView* pane : window->winViews) {
        PaneView* view = app.GetPaneView(window, pane);
        if (!view || !view->RenderStart()) continue;
        view->Draw();
        view->RenderEnd();
    }
    window->Present();
}
