#pragma once
// The title bar above the script editor, watch, report and chat panes of a tool window. A script
// editor's bar (kind 1) holds four text buttons that act on the window's script pane: open, save,
// watch and run; the report bars (kinds 3 and 4) name the key that submits the report; the chat
// and watch bars (kinds 5 and 6) show no text. A left click anywhere on the bar is handled there.
//
// Threads: main thread only.
#include "views/PaneViews.h"

#include <cstdint>

class View_Title : public PaneView {
public:
    // The kinds: 1 script editor, 3 bug report, 4 feature request, 5 chat, 6 script watch.
    explicit View_Title(int32_t titleKind) : kind(titleKind) {}

    // Names the pane; the window clears in 75, 75, 75.
    void Init(const char* viewName, Engine2D* drawEngine) override;
    bool HandleInput() override;
    void Draw() override;

    // A script editor bar's text button: its text, its left x and its hit rectangle (pane
    // pixels; empty while the pane cannot measure text).
    struct Button {
        const char* text;
        int32_t x;
        int32_t left, top, width, height;
        bool Holds(int32_t px, int32_t py) const {
            return px >= left && px < left + width && py >= top && py < top + height;
        }
    };
    static constexpr int kButtons = 4;
    static constexpr int32_t kBaseline = 16;
    // The four buttons of a kind 1 bar, measured in the bar's font for the current width.
    void MeasureButtons(Button (&buttons)[kButtons]);

    const int32_t kind;
};
