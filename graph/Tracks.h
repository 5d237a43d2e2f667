#pragma once
// The timeline of a sub as a node graph. A track ("TrackM") takes one link per clip on its
// multi-link input "in1", in clip order; a clip ("ClipM") takes its version stack ("TrackV",
// named "vers" + number), which takes one link per version ("ClipV") in number order; a version
// takes a reference node standing for the main graph of a media item's own library, whose node
// "Loader1" reads the media. The track's output feeds the graph's IO node "out1".
//
// Frames: a parameter standing for a frame is read as floor(value + 0.5) and written as the float
// of an integer; version numbers are read by truncation. A clip covers [inPoint, outPoint).
//
// Media items and projects are opaque here and reached through the project services. Every
// operation that changes a graph holds the engine lock of the engine that holds the graph's
// library while it changes it (the prefetch thread builds passes from the same graphs under that
// lock); status processing and the cut view are called after it is released.
//
// Bad input (null tracks, clips or items, indexes past the end, missing parameters) answers null,
// 0, -1 or false and leaves the graph as it is.
//
// Threads: main thread.
#include <cstdint>

class BaseGraph;
class BaseNode;
class GraphLibB;
class ParamValue;
class PlxProject;
class RenderLib;
class RenderNode;
class _Clip;
class _ClipM;
class _ClipV;
class _Loader;
class _TrackM;
class _TrackV;

// ---- Frame rule ----
// floor(value + 0.5) in double, clamped to the int32 range (0 for a NaN).
int32_t TrackRoundFrame(double value);
// The value clamped to the int32 range (0 for a NaN), truncated.
int32_t TrackClampFrame(double value);

// ---- Structure ----
// A new track linked to the graph's "out1"; the wanted name (made unique with a counter from 1)
// when given.
_TrackM* GraphAddTrack(BaseGraph* graph, const char* wanted);
// Inserts the item as a clip at the index (-1, or any index below it, appends) with a first
// version when makeVersion is set; the new clip or null.
_ClipM* TrackInsertClip(_TrackM* track, void* item, int32_t index, bool makeVersion);
// Inserts the item as version number (-1 appends) of the clip at the index; null when anything is
// missing.
_ClipV* TrackInsertVersion(_TrackM* track, void* item, int32_t clipIndex, int32_t number);
// Where the inserts above put what they are asked to put at the index or number: the position
// the undo of the insert must remove and its redo must name.
int32_t TrackInsertLanding(_TrackM* track, int32_t index);
int32_t VersionInsertLanding(_TrackV* stack, int32_t number);
// Removes the clip at the index with everything upstream of it; later clips move up.
void TrackDeleteClip(_TrackM* track, int32_t index);
// Removes every clip, then the track node; prints "Deleting slots", a dot per clip and a line
// break. False for a null track.
bool TrackDeleteAll(_TrackM* track);
// Removes the version at the link position with everything upstream of it.
void ClipDeleteVersion(_ClipM* clip, int32_t position);
// Sorts the stack, then raises every version numbered number or more by 1.
void VersionTrackMakeRoom(_TrackV* stack, int32_t number);
// Sorts the versions by number, numbers them 0, 1, 2, ... and links them in that order; drops
// every link that does not lead to a clip kind.
void VersionTrackSort(_TrackV* stack);
// Moves every clip whose in point is at or after the frame by frames.
void TrackShiftClips(_TrackM* track, int32_t from, int32_t frames);
// Sorts the clips by in point (dropping a second clip of the same in point), rebuilds "select"
// and "selectDissolve" and sets the library range to [0, sum of clip lengths].
void TrackRebuild(_TrackM* track);
// The first clip's in point plus the clips' lengths, also stored as the library range; 0 for a
// null or empty track and for a negative result.
int32_t TrackComputeLength(_TrackM* track);
// The media frame of the version number of the clip that the sequence frame shows; with useSpeed
// scaled by the loader's speed over the project's rate.
int32_t GlobalFrameToMediaFrame(PlxProject* project, _TrackM* track, _ClipM* clip, int32_t number,
                                int32_t frame, bool useSpeed);
// Called by the render queue for each node it renders; does nothing.
void ProjectNodeHook(PlxProject* project, RenderNode* node);

// ---- Lookups ----
PlxProject* GetNodeProject(RenderNode* node);
GraphLibB* GetNodeLibB(BaseNode* node);
BaseGraph* GetNodeGraph(RenderNode* node);
RenderLib* GetLibRenderLib(GraphLibB* library);
void* GetNodeItem(RenderNode* node);
void* GetLibItem(GraphLibB* library);
void* GetNodeLibItem(RenderNode* node);
GraphLibB* GetItemLib(void* item);
_TrackM* GetItemTrack(void* item);
_TrackM* GraphTrackAt(BaseGraph* graph, int32_t n);
_TrackM* GraphTrackByName(BaseGraph* graph, const char* name);
_TrackM* GraphNextTrack(BaseGraph* graph, int32_t* position);
_TrackM* GetNodeTrack(RenderNode* node);
_TrackV* GetClipVersionTrack(RenderNode* node);
BaseNode* GetSourceNode(BaseNode* node);
_ClipM* GetVersionClip(_ClipV* version);
_ClipM* TrackNextClip(_TrackM* track, int32_t* position);
_ClipV* VersionTrackNextVersion(_TrackV* stack, int32_t* position);
int32_t TrackClipCount(_TrackM* track);
int32_t VersionTrackCount(_TrackV* stack);
int32_t TrackMaxVersionCount(_TrackM* track);
// Negative: null; past the end: the last clip.
_ClipM* TrackClipAt(_TrackM* track, int32_t index);
int32_t TrackClipIndex(_TrackM* track, RenderNode* node);
_ClipM* TrackClipAtFrame(_TrackM* track, int32_t frame, int32_t* index);
int32_t ClipGetLength(_Clip* clip);
int32_t ClipVersionCount(_ClipM* clip);
_ClipV* ClipFindVersion(_ClipM* clip, int32_t number);
_ClipV* ClipGetVersion(_ClipM* clip, int32_t number);
BaseNode* VersionSourceAt(_TrackV* stack, int32_t position);
_TrackM* LocateVersion(_ClipV* version, int32_t* clipIndex, int32_t* position);
void* ClipGetVersionItem(_ClipM* clip, int32_t number);
// [start, end] of the library that version max(number, 0) refers to; (0, 0) when none.
void ClipGetVersionRange(int32_t out[2], _ClipM* clip, int32_t number);
bool ClipVersionHasRef(_TrackM* track, int32_t clipIndex, int32_t number);
// The media item of the project referenced by the version at a link position of the clip at an
// index (both clamped to the last); null for negative indexes.
void* GetVersionItem(PlxProject* project, _TrackM* track, int32_t clipIndex, int32_t position);
void* GetClipItem(_ClipM* clip, int32_t position);
void* GetTrackItemAtFrame(_TrackM* track, int32_t frame, int32_t position);
_Loader* GetGraphLoader(BaseGraph* graph);
_Loader* GetItemLoader(void* item);
_Loader* GetObjectLoader(void* item);
_Loader* GetNodeLoader(RenderNode* node);
// An item's length in frames: its library's end - start, else that of the library of the graph
// referenced at the far end of its media node's inputs, else its stored range.
int32_t ItemLength(void* item);

// ---- Editing ----
// Ripple (roll false) moves the clip with its later neighbours; roll moves only the cut.
void TrackSetClipIn(_TrackM* track, _ClipM* clip, int32_t value, bool roll);
void TrackSetClipOut(_TrackM* track, _ClipM* clip, int32_t value, bool roll);
void TrackSetClipLength(_TrackM* track, _ClipM* clip, int32_t length, bool roll);
// 1 when the media-in of version max(number, 0) (else the last) changed.
int32_t TrackSetVersionMediaIn(_TrackM* track, _ClipM* clip, int32_t number, int32_t value);
void TrackSetClipDissolve(_TrackM* track, _ClipM* clip, bool end, int32_t value);
void ClipSetRaw(RenderNode* node, const char* name, float value);
float ClipGetRaw(RenderNode* node, const char* name);
ParamValue* NodeSetValueAt(RenderNode* node, int32_t position, float value);
float NodeGetValueAt(RenderNode* node, int32_t position);
