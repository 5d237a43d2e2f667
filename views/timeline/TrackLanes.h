#pragma once
// The lanes of the timeline panel under the transport bar: the dope strip (time ruler with the cut
// marks and the loop region), the track lane (the clips) and the audio lane (the waveform). Each
// keeps a back pointer to its panel and has its own files.
//
// Threads: main thread only.
#include "views/timeline/TrackAudioView.h"
#include "views/timeline/TrackDopeView.h"
#include "views/timeline/TrackTrackView.h"
