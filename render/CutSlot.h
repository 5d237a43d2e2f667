#pragma once
// One selected or pending cell of the cut view: a clip of the shown sub's first track, and a
// version of it (-1 for the whole clip). The cut view keeps its selection and pending list as
// these; the render queues and the project see only the clip and version.
//
// Threads: main thread only.
#include <cstdint>

class PlxProject;
class Thumb_Item;
class _ClipV;
class _TrackM;

struct CutSlot {
    int32_t clip = 0;
    int32_t version = 0;
    // The sub loaded in the view when the slot was made, and the view's first track (null: none).
    Thumb_Item* sub = nullptr;
    _TrackM* track = nullptr;
    // Filled by the view's validation: the project of the sub, and a version slot's media item.
    PlxProject* project = nullptr;
    Thumb_Item* item = nullptr;
    // The version index a copy of the slot had before it was made relative; -1 otherwise.
    int32_t savedVersion = -1;

    // Two slots are the same cell when sub, clip and version agree.
    bool operator==(const CutSlot& other) const {
        return sub == other.sub && clip == other.clip && version == other.version;
    }
    bool WholeClip() const { return version < 0; }
    // The track's clip at the clip index, then its version with that number; null for a whole
    // clip, without a track, or when either is gone.
    _ClipV* VersionNode() const;
};
