#include "views/timeline/TrackView.h"

#include "graph/Tracks.h"
#include "orvel/MainWindowParts.h"
#include "views/PlayerHost.h"
#include "views/timeline/PlayerControls.h"

namespace orvel {

TrackView::TrackView(TagList* creation) : Dialog(creation) {
    hasCloseButton = false;
    controls = NewObject<PlayerControls>();
    controls->panel = this;
    AddChild(controls); // the child entry holds the one reference
}

void TrackView::UpdateCurrentClip() {
    int32_t index = 0;
    currentClip = track ? TrackClipAtFrame(GetTrack(), controls->frame, &index) : nullptr;
}

void TrackView::RefreshAfterEdit() {}

void TrackView::CenterOnFrameAndWake(int32_t frame) {
    CenterOnFrame(frame);
    ThePlayerHost().Wake();
}

void InstallTrackViewMaker() {
    SetTrackViewMaker([]() -> Dialog* { return NewTrackView(); },
                      [](Dialog* dialog, int32_t step) {
                          if (auto* panel = dynamic_cast<TrackView*>(dialog))
                              panel->CenterOnFrame(panel->Controls().GetFrame() + step);
                      });
}

} // namespace orvel
