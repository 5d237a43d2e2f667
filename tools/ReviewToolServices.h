#pragma once
// What the main loop asks of the review tools each pass: the global tools made on first use, the
// dialog box's shown state (which holds back the render step), what animates, and the drawing over
// a pane's view (overlays, the hint box, the key-help page, the frame-cache statistics). The
// review-tools library fills this interface; until then the do-nothing services draw nothing and
// report nothing, and tests install recording fakes.
//
// Threads: main thread only.
#include <cstdint>

class brelView;

class ReviewToolServices {
public:
    virtual ~ReviewToolServices() = default;
    // Makes each global tool that does not exist yet (menu, dialog box, status, assign, custom,
    // info).
    virtual void CreateGlobalTools() {}
    // Opening the user interface: the global overview tool and menu-bar tool, each made when it
    // does not exist, and the menu bar's menus.
    virtual void CreateViewTools() {}
    // Shutdown: the menu-bar tool goes after the class exit hooks; the global tools (status,
    // assign, custom, info, menu, dialog box) after the settings.
    virtual void DeleteMenuBarTool() {}
    virtual void DeleteGlobalTools() {}
    // The global dialog box is showing a box.
    virtual bool DialogBoxShowing() { return false; }
    // The paint tool is active in the focused main window, items are carried by the pointer, or
    // the proxy tool is busy.
    virtual bool IsAnimating() { return false; }
    // Drawing over a view that just drew into its pane: every overlay that accepts the view, the
    // hint box at (x, y) relative to the view's first viewport, the key-help page of a context and
    // the frame-cache statistics.
    virtual void DrawOverlays(brelView* view) {}
    virtual void DrawHintBox(brelView* view, int32_t x, int32_t y) {}
    virtual void DrawKeyHelp(brelView* view, int32_t context) {}
    virtual void DrawCacheStats(brelView* view) {}
};

// The installed services (the do-nothing ones until Set is called).
ReviewToolServices& ReviewTools();
// Installs services (null: the do-nothing ones again); the caller keeps ownership.
void SetReviewToolServices(ReviewToolServices* services);
