#include "views/timeline/TrackLanes.h"

namespace orvel {

TrackDopeView::TrackDopeView(TagList* creation) : View(creation) {
    minHeight = preferredHeight = 14;
    weight = 0.0f;
}

} // namespace orvel
