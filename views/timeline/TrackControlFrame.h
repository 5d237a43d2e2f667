#pragma once
// orvel::TrackControlFrame: the small titled frame around each field and read-out of the
// transport bar. It holds exactly one child, inset below the title band, and draws the list
// popup's frame pictures across its top edge with its title centred over them.
#include "orvel/View.h"

namespace orvel {

class TrackControlFrame : public View {
public:
    using View::View;
    // Its own bounds; the child gets (x + 5, y + 9, w - 10, h - 16).
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    // The child's hints grown by 10 each way, at least 100 wide; the weight is the frame's own.
    void GetSizeHints(SizeHints& hints) override;
    // The three frame pictures along the top edge, then the title.
    void DrawSelf() override;
};

// Built from a tag list like every view (the title tag names it, a child tag gives its one child).
template <class... A> TrackControlFrame* NewTrackControlFrame(const A&... args) {
    return NewObject<TrackControlFrame>(args...);
}

} // namespace orvel
