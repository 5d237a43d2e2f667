#pragma once
// The frame that the full-pane panels (the proxy panel, the render panel) share: a fixed-size
// rectangle centred in the pane's content, the backdrop over the whole content with the skinned
// frame, the title and the section lines, the progress bar of a render, and the "Close" label in
// the top left corner.
//
// Threads: main thread only (drawing).
#include "platform/HitTest.h"

#include <cstdint>
#include <initializer_list>

class brelView;
class DrawContext;
class Engine2D;
namespace orvel {
class SkinColor;
class SkinFont;
} // namespace orvel

// A width x height rectangle centred in the content rectangle (integer halves: the left and top
// edges are the centre minus half the size).
RectI CentredPanel(const RectI& content, int32_t width, int32_t height);

// The skin of a panel's frame.
struct PanelFrameSkin {
    const orvel::SkinColor& back;  // fill over the whole content
    const orvel::SkinColor& edge;  // the section lines
    const orvel::SkinColor& title; // the title text
    const orvel::SkinFont& titleFont;
};

// Fills the content with the back colour, draws the skinned frame on the panel, the title
// centred at T + 25 in the title font and a line from L + 13 to R - 14 at each of lineYs.
// Leaves the title font set.
void DrawPanelFrame(Engine2D* engine, const RectI& content, const RectI& panel, const char* title,
                    const PanelFrameSkin& skin, std::initializer_list<int32_t> lineYs);

// The progress bar from L + 12 to R - 12 between the two rows: the first (R - L - 24) x done /
// maximum pixels (rounded; none when the maximum is not above 0) in the done colour, the rest in the
// to-do colour. done is taken within 0 .. maximum.
void DrawPanelProgress(Engine2D* engine, const RectI& panel, int32_t top, int32_t bottom, int64_t done,
                       int64_t maximum, const orvel::SkinColor& doneColour,
                       const orvel::SkinColor& toDoColour);

// The "Close" label at (L + 20, T + 21): whether the pointer is over its text, drawn in the hot or
// cold colour when `draw` is set.
bool PanelCloseLabel(DrawContext* context, const RectI& panel, PointI pointer, bool draw,
                     const orvel::SkinColor& cold, const orvel::SkinColor& hot);
