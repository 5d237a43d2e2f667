#pragma once
// The list of a popup window: one 20-pixel row per item of a list that the popup's opener owns.
// The row under the pointer is hot; a click closes the popup and leaves the clicked row hot,
// which is how the opener learns the choice (it reads the flags before the window is deleted).
//
// Threads: main thread only.
#include "views/PaneViews.h"

#include <cstdint>
#include <string>
#include <vector>

struct PopupItem {
    std::string text;
    bool hot = false;      // set by the popup
    bool selected = false; // the opener's
};

class View_Popup : public PaneView {
public:
    static constexpr int32_t kRowHeight = 20;

    // Names the pane; it has no item list.
    void Init(const char* viewName, Engine2D* drawEngine) override;
    // Row hover and the closing click; true when a hot flag changed, on the click, or as the base
    // navigation answers.
    bool HandleInput() override;
    // The rows: each item's text and an outline, the hot row in white.
    void Draw() override;

    // The opener's list (not owned; null: none). It must outlive the popup's window.
    std::vector<PopupItem*>* items = nullptr;
};
