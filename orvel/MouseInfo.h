#pragma once
// The one hint box of the main window: a few short lines beside the pointer, shown once the first
// line has stayed the same for half a second and faded in over the next quarter. Panes and tools
// rebuild the lines in every input pass (Begin on their pane, then AddText); the application draws
// the box once per pass on the pane under the pointer. The store also carries the manual page that
// F1 opens (helpContext), which panes and tools set while they take input.
//
// Threads: main thread only. The strings and records are owned here.
#include "platform/HitTest.h"

#include <cstdint>
#include <string>
#include <vector>

class Engine2D;
struct FontKey;

class MouseInfo {
public:
    // One line of the box: grey (0.8, 0.8, 0.8, 0.8) in "MouseInfo.Font", with its measured size.
    struct Line {
        float colour[4] = {0.8f, 0.8f, 0.8f, 0.8f};
        const FontKey* font = nullptr; // the skin's, resolved when the line was added
        std::string text;
        int32_t width = 0, height = 0;
    };

    // Starts the lines of a pane (null: none, as the main loop does at the start of each pass):
    // the first line of the lines dropped becomes the last first line (kept as it was when there
    // are none), the lines go, the pane becomes the owner and the box must be measured again. The
    // manual page is left alone.
    static void Begin(const void* ownerView);
    // Appends the text split at each line feed, one line per piece; a text ending in a line feed
    // adds an empty last line; null or empty adds nothing. Both forms are the same.
    static void AddText(const char* text);
    static void AddLine(const char* text) { AddText(text); }
    // The opacity factor of the next draw (the toolkit's hover help fades its text with it).
    static void SetOpacity(float value) { opacity = value; }
    // Adds the pass's seconds to the time the first line has stayed; true while that lies
    // between 0.5 and 0.75 seconds (both included), when the box fades in and the pass must draw.
    static bool Update(float seconds) {
        fadeTime += seconds;
        return fadeTime >= 0.5f && fadeTime <= 0.75f;
    }
    // Draws the box for a pane through its engine. pointer: the pane window's pointer minus the
    // window rectangle's origin; windowRect and contentRect in window coordinates (right and bottom
    // exclusive). Nothing at (0, 0) or for a pane that does not own the lines; a first line that
    // changed (or no line) starts the half second again.
    static void Draw(const void* view, Engine2D* engine, PointI pointer, const RectI& windowRect,
                     const RectI& contentRect);
    // Everything back to the state at start-up (tests; the program's exit).
    static void Clear();
    // The texts of the lines, top to bottom.
    static std::vector<std::string> Texts();

    static inline std::vector<Line> lines;
    static inline bool measured = false;
    static inline int32_t boxWidth = 0, boxHeight = 0;
    static inline float opacity = 1.0f;
    // Seconds the current first line has stayed unchanged.
    static inline float fadeTime = 0;
    static inline const void* owner = nullptr;
    static inline std::string lastFirstLine;
    // The manual page F1 opens (an index of the context-help table); the main loop sets 1 at the
    // start of each pass.
    static inline int32_t helpContext = 0;
};
