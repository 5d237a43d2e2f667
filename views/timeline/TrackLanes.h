#pragma once
// The lanes of the timeline panel under the transport bar: the dope strip (time ruler with the cut
// marks and the loop region), the track lane (the clips) and the audio lane (the waveform). Each
// keeps a back pointer to its panel; in this form they are empty views of their sizes.
//
// Threads: main thread only.
#include "orvel/View.h"
#include "views/timeline/TrackTrackView.h"

namespace orvel {

class TrackView;

class TrackDopeView : public View {
public:
    // Minimum and preferred height 14, weight 0.
    explicit TrackDopeView(TagList* creation = nullptr);
    // The cut image is made again on the next draw.
    void InvalidateCuts() { cutsValid = false; }

    TrackView* panel = nullptr;
    bool cutsValid = false;
};

class TrackAudioView : public View {
public:
    using View::View;
    // Called after every edit of the track; the waveform needs nothing then.
    void Refresh() {}

    TrackView* panel = nullptr;
};

template <class... A> TrackDopeView* NewTrackDopeView(const A&... args) {
    return NewObject<TrackDopeView>(args...);
}
template <class... A> TrackAudioView* NewTrackAudioView(const A&... args) {
    return NewObject<TrackAudioView>(args...);
}

} // namespace orvel
