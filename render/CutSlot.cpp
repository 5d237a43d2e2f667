#include "render/CutSlot.h"

#include "graph/Tracks.h"

_ClipV* CutSlot::VersionNode() const {
    // TrackClipAt gives the last clip for an index past the end: a slot there names no clip.
    if (!track || version < 0 || clip < 0 || clip >= TrackClipCount(track)) return nullptr;
    _ClipM* node = TrackClipAt(track, clip);
    return node ? ClipFindVersion(node, version) : nullptr;
}
