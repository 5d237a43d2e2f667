#pragma once
// The lanes of the timeline panel under the transport bar: the dope strip (time ruler with the cut
// marks and the loop region), the track lane (the clips) and the audio lane (the waveform). Each
// keeps a back pointer to its panel. The dope strip and the audio lane have their own files.
//
// Threads: main thread only.
#include "orvel/View.h"
#include "views/timeline/TrackAudioView.h"
#include "views/timeline/TrackDopeView.h"

namespace orvel {

class TrackView;

class TrackTrackView : public View {
public:
    // Minimum and preferred height 50; drawing clipped to the lane.
    explicit TrackTrackView(TagList* creation = nullptr);

    TrackView* panel = nullptr;
};

template <class... A> TrackTrackView* NewTrackTrackView(const A&... args) {
    return NewObject<TrackTrackView>(args...);
}
} // namespace orvel
