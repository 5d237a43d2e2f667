#pragma once
// orvel::TrackDopeView: the thin strip of the timeline panel between the transport bar and the
// track lane. It always shows the whole sequence, frame 0 at the left end of its bar and the
// sequence length at the right end: the clips of the shown track as alternately tinted segments
// (drawn once into an offscreen image), the current clip, the play head, the loop region and the
// two numbers. A plain press and drag scrubs the play head; Shift-clicks and a small menu set and
// clear the loop region.
//
// The bar runs from x + 64 to x + w - 64 (L = w - 128 pixels); the cut image is W pixels wide,
// W = L + 3 rounded down to a multiple of 16. The frame under the pointer always uses L.
//
// Threads: main thread only.
#include "orvel/View.h"

#include <cstdint>

class Engine2D;
class Sprite;

namespace orvel {

class TrackView;

class TrackDopeView : public View {
public:
    // Minimum and preferred height 14, weight 0.
    explicit TrackDopeView(TagList* creation = nullptr);
    // Gives the cut image back to its engine.
    ~TrackDopeView() override;

    // The next draw makes a new cut image and draws the clip segments into it again.
    void InvalidateCuts() { spriteLength = 0; }

    void DrawSelf() override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool LeftButtonUp(uint32_t modifiers) override;
    bool RightButtonDown(uint32_t modifiers) override;
    bool MouseMove(uint32_t modifiers) override;

    // The sequence frame under the window x position: 0 left of the bar, shownLength - 1 right of
    // it, and 0 while the length is 0.
    int32_t FrameAt(int32_t mx) const;
    // The bar's width L and the cut image's width W for the strip's width.
    int32_t BarWidth() const { return width - 128; }
    int32_t CutImageWidth() const;

    // The context menu's hooks; the hook's integer is the frame under the pointer at the press.
    static intptr_t OnLoopIn(void* target, Object* sender, uint32_t message, int32_t frame, void*, TagList*);
    static intptr_t OnLoopOut(void* target, Object* sender, uint32_t message, int32_t frame, void*, TagList*);
    static intptr_t OnRemoveLoop(void* target, Object* sender, uint32_t message, int32_t frame, void*,
                                 TagList*);

    bool cutsDirty = true;
    Sprite* cutSprite = nullptr;
    Engine2D* spriteEngine = nullptr; // the engine that made cutSprite
    int32_t spriteLength = 0;
    int32_t spriteWidth = 0;
    int32_t shownLength = 0;
    bool dragging = false;
    TrackView* panel = nullptr;

private:
    void ReleaseCutSprite();
    // Draws the clip segments into the cut image, then binds the window's target again.
    void DrawCuts(int32_t imageWidth);
    int32_t PointerFrame() const;
};

template <class... A> TrackDopeView* NewTrackDopeView(const A&... args) {
    return NewObject<TrackDopeView>(args...);
}

} // namespace orvel
