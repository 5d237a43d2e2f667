#pragma once
// orvel::ThumbView: the card of one media item scaled into the view; dragging across the strip
// at the top of the card scrubs through the item's frames.
//
// ThumbViewItem is what the view needs of a media item: the card's place and scale, its frames,
// and drawing. The media items of the thumbnail cache provide it; a plain item has no frames and
// draws nothing.
#include "orvel/Control.h"
#include "platform/HitTest.h"
#include "platform/WindowMessages.h"

namespace orvel {

class ThumbViewItem {
public:
    virtual ~ThumbViewItem() = default;

    // The card rectangle: the position minus and plus 96 and 72 times the scale, rounded.
    RectI GetRect() const;
    // In the card (left and top edges inside) and no lower than 26 x scale below its top.
    bool HitsScrubStrip(int32_t px, int32_t py) const;

    virtual int32_t GetLength() { return 0; } // frames; 0 cannot be scrubbed
    // With wrap the frame is taken modulo the length, without it clamped to 0 .. length - 1.
    virtual void SetFrame(int32_t frame, bool wrap) {}
    // Makes or requests the item's rendered image for drawing.
    virtual void Render(NativeHandle window, void* output, uint32_t flags) {}
    virtual void StampTime() {} // the current UTC time
    // Draws the card at the position and scale.
    virtual void DrawCard(float opacity, bool flag, int32_t mode) {}

    int32_t positionX = 0, positionY = 0; // the card's centre, set by the view before drawing
    float scale = 1.0f;
    uint8_t scrubbed = 0; // set when the user changed the frame by hand
};

namespace ThumbViewTag {
constexpr uint32_t Item = 0x60040000;      // ThumbViewItem pointer, not counted; readable
constexpr uint32_t FrameHook = 0x60040001; // pointer to a Hook, copied
constexpr uint32_t Frame = 0x10040000;     // moves the item (SetAttrs); the frame in the hook's list
} // namespace ThumbViewTag

class ThumbView : public Control {
public:
    explicit ThumbView(TagList* creation = nullptr); // 8 x 8 at least, 192 x 144 preferred
    bool SetAttrs(TagList* tags) override;
    bool GetAttr(uint32_t tag, void* out) override;
    void DrawSelf() override;
    bool LeftButtonDown(uint32_t modifiers) override;
    bool LeftButtonUp(uint32_t modifiers) override;
    bool MouseMove(uint32_t modifiers) override;
    void CaptureLost() override; // a lost capture ends the scrub as the release does

    ThumbViewItem* item = nullptr; // the owner keeps it alive while it is shown
    Hook frameHook;
    bool dragging = false;

private:
    void EndScrub();
};

template <class... A> ThumbView* NewThumbView(const A&... args) {
    return NewObject<ThumbView>(args...);
}

} // namespace orvel
