#pragma once
// The clip edits that scripts and the application's commands share: one clip value by name, the
// deletion of a clip from its track, and the tracks of a sub. Each checks its nodes and does
// nothing (or answers 0 or null) for a missing track, clip or index.
//
// Threads: main thread.
#include <cstdint>

class RenderNode;
class _TrackM;

// Applies one edit to the clip on its track. The name is searched, letter case ignored, for
// "mediaIn" (the media-in of the version numbered version), else "inPoint", else "outPoint"
// (with the roll flag); then, independently, for "dissFront" and "dissEnd" (the dissolve
// lengths). Nothing when the clip has no track.
void EditClipValue(RenderNode* clip, const char* name, int32_t version, int32_t value, bool roll);
// Removes the clip (or the clip at the index; -1 does nothing) from the track and marks the cut
// view for a rebuild.
void DeleteClip(_TrackM* track, RenderNode* clip);
void DeleteClipAt(_TrackM* track, int32_t index);
// The number of main tracks of the media item's own library, and the n-th of them; 0 and null
// for an item without a library of its own.
int32_t GetSubTrackCount(void* item);
_TrackM* GetSubTrack(void* item, int32_t n);
