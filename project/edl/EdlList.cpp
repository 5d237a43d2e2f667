/*
 * Loading rebuilds the list from nothing: the old tracks go, a reader chosen by the file's type
 * fills new ones, and the cuts are normalised before the first track becomes current.
 */
#include "project/edl/EdlList.h"

#include "media/formats/ImageTypes.h"

#include <cstring>

EdlEvent* EdlTrack::AddEvent() {
    events.push_back(std::make_unique<EdlEvent>(this));
    return events.back().get();
}

void EdlList::ClearTracks() {
    // Cleared first, so it never points at a destroyed track.
    currentTrack = nullptr;
    tracks.clear();
}

EdlTrack* EdlList::FindOrAddTrack(const char* name) {
    for (const std::unique_ptr<EdlTrack>& track : tracks)
        if (std::strcmp(track->name.Text(), name) == 0) return track.get();
    tracks.push_back(std::make_unique<EdlTrack>(name));
    return tracks.back().get();
}

bool EdlList::LoadList(const char* path) {
    ClearTracks();
    switch (EdlTypeFromName(path)) {
    case 1:
        ReadTextEdl(path);
        break;
    case 2:
        ReadXmeml(path);
        break;
    default:
        break;
    }
    NormaliseCuts();
    currentTrack = tracks.empty() ? nullptr : tracks.front().get();
    return true;
}

int64_t EdlList::StartOffset() const {
    // The current-track checks also cover a load that produced no events.
    if (startMode == EdlStartMode::AsIs || !currentTrack || currentTrack->events.empty()) return 0;
    return currentTrack->events.front()->recordIn.ToFrames(frameRate);
}
