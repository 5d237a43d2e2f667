/*
 * Constructs the lane as a clipping view at least 50 pixels high.
 */
#include "views/timeline/TrackLanes.h"

namespace orvel {

TrackTrackView::TrackTrackView(TagList* creation) : View(creation) {
    minHeight = preferredHeight = 50;
    clip = true;
}

} // namespace orvel
