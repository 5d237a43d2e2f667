#pragma once
// The base of every review tool: a panel, box, strip or menu drawn over one pane (a cut view, a
// player view, or any pane for the message box) that takes that pane's input while it is open.
// Tools are no views of the toolkit: the pane calls its tools explicitly, once for input (mode 0)
// and once for drawing (mode 1) in every main-loop pass, after copying its content rectangle in.
// A tool lays out, hit-tests and then draws or acts in one routine, so that drawn and hit geometry
// never differ. The base adds no virtual operation: each class's Process, Draw and Close are
// reached through its entry in the review-tools services (ReviewToolsInstall.h).
//
// Ownership: each class has one global instance, held (one reference) by the installed services.
// Threads: main thread only; tools draw inside the window draw, under the render lock.
#include "orvel/base/Object.h"
#include "platform/HitTest.h"

#include <cstdint>

class PaneView;
class brelView;
struct FontKey;

class brelTool : public orvel::Object {
public:
    ~brelTool() override = default;

    // The content rectangle of the pane that shows the tool, in that pane's window coordinates
    // (right and bottom exclusive).
    RectI ContentRect() const { return {contentLeft, contentTop, contentRight, contentBottom}; }
    // Copies the pane's content rectangle in; a pane that is not a content pane leaves it empty.
    void CopyContentRect(brelView* pane);

    int32_t contentLeft = 0, contentTop = 0, contentRight = 0, contentBottom = 0;
};

// What every tool's Draw does first: selects its keyboard-help page (negative: none) in the
// application's registry.
void BeginToolDraw(int32_t keyHelpContext);
// What every tool's Process does first: starts the hint lines on the pane and stores the tool's
// manual page (negative: leaves the page alone).
void BeginToolProcess(brelView* pane, int32_t manualPage);

// The pane window's pointer minus the origin of the pane's window rectangle; (0, 0) without a
// window.
PointI PanePointer(brelView* pane);

// A tool's text button: the label at (x, y) in the font (null: the current one), hit-tested on
// its measured rectangle (left and top inclusive). Mode 1 draws it in the hot colour under the
// pointer, else in the plain one, and answers whether it is hot. Mode 0 asks the pane's window
// for a left click at level 6 whether the label is hit or not (the click is used up either way)
// and answers true when the label was hit and clicked.
struct LabelColours {
    float text[4];
    float hot[4];
};
bool LabelButton(brelView* pane, const FontKey* font, const char* label, int32_t x, int32_t y, int32_t mode,
                 const LabelColours& colours);
