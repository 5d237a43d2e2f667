#pragma once
// The cut view's drop strip: the row of buttons along the bottom of the pane while items are
// carried with the pointer (0 trash, 1 clone, 2 drop; with layout 5 also drop buttons 3 and 4 on the
// left), and the progress text shown while the drop poll sorts a large drop.
//
// Threads: main thread.
#include <cstdint>

class PaneView;

// The strip of the view's content rectangle, in pane pixels. Each button is hovered when the
// pointer is below the strip's centre line and strictly within 65 pixels of the button's centre
// (button 1, the clone switch, is never hovered). A hovered button sets its flag in flags (one per
// button, owned by the caller, never cleared here) and becomes the result; the last one wins, -1
// when none. *belowStrip (when given) is set when the pointer is below the centre line. With draw
// set, the strip is filled and the buttons drawn, tinted hot when hovered and green-shifted when
// their flag was already set.
int32_t DrawDropButtons(PaneView* view, int32_t layout, bool flags[5], bool* belowStrip, bool draw);

// "Scanning dropped files" with (count / 6) mod 10 dots in the middle of the view while the drop
// poll runs a batch; nothing while that number is 0.
void DrawDropProgress(PaneView* view);

// The centre x of a drop button for a content width (pane pixels).
int32_t DropButtonX(int32_t button, int32_t width);
