#pragma once
// The Lua texts that restore or reapply an edit: each builder finds the names by which a script
// reaches its objects (project, sub, track, clip index) and returns the text that calls the
// object API. An empty text means the object could not be located (no text).
//
// The bodies live with the project operations; a program or test without them links
// plxEditScriptStubs, whose builders give no text (an edit then empties the history).
//
// Clips are clip nodes (main clips or versions), tracks main track nodes, items media items,
// projects project documents; all opaque here.
//
// Threads: main thread only.
#include <cstdint>
#include <string>

class PlxProject;
class _Clip;
class _TrackM;

// Clip prologue, then the clip's in or out point ("roll" when roll is set).
std::string ScriptClipInPoint(_Clip* clip, int32_t frame, bool roll);
std::string ScriptClipOutPoint(_Clip* clip, int32_t frame, bool roll);
// A version's media-in frame and user frame.
std::string ScriptVersionInPoint(_Clip* clip, int32_t version, int32_t frame);
std::string ScriptVersionUserFrame(_Clip* clip, int32_t version, int32_t frame);
// The start (end false) or end dissolve's length.
std::string ScriptClipDissolve(_Clip* clip, bool end, int32_t length);
// Status and assignee of a version (null: that line is left out), and their previous values.
std::string ScriptVersionStatusAssign(_Clip* clip, int32_t version, const char* status, const char* assignee);
std::string ScriptVersionPrevStatusAssign(_Clip* clip, int32_t version, const char* status,
                                          const char* assignee);
std::string ScriptVersionUUID(_Clip* clip, int32_t version, const char* uuid);
// 13 colour values in the order of ColorAdjustValues; shift x, shift y, zoom; 16 crop values.
std::string ScriptVersionColorAdjust(_Clip* clip, int32_t version, const float* values);
std::string ScriptVersionStereoAdjust(_Clip* clip, int32_t version, float shiftX, float shiftY, float zoom);
std::string ScriptVersionCrop(_Clip* clip, int32_t version, const float* values);

// Item prologue, then the item setting; no text without an item. The texts end without a line end.
std::string ScriptItemConversion(void* item, bool bypass, int32_t black, int32_t white, float stockGamma,
                                 float conversionGamma);
std::string ScriptItemSettings(void* item, float aspectX, float aspectY, float speed);
std::string ScriptItemLUT(void* item, const char* lut);
std::string ScriptItemStereoMode(void* item, const char* storedMode);

// Inserting, deleting and restoring clips, versions and gaps of a track. ItemInsert inserts an
// item whose loader a drop call can make again as a fresh copy of it ("tempitem"), otherwise as
// itself; with reuseItem (the redo of an insert) it inserts the project's item of that name and
// makes a copy only when the project has none. Inserting a version needs an item. The restore
// family (ClipRestore, ClipRestoreAt, ClipCopy) brings back the versions whose item belongs to the
// track's project, numbered 0, 1, ... in order, each with the values of the version it came from,
// showing those very items (a copy only of one the project no longer holds); with none the clip
// comes back as a gap of its length. ClipRestoreAt gives no text where the track has no clip at
// the index.
std::string ScriptRemoveInsertedClip(_TrackM* track, void* item, int32_t index);
std::string ScriptItemInsert(_TrackM* track, void* item, int32_t index, int32_t frameChoice,
                             bool reuseItem = false);
std::string ScriptRemoveInsertedVersion(_TrackM* track, void* item, int32_t clipIndex, int32_t versionIndex);
std::string ScriptVersionInsert(_TrackM* track, void* item, int32_t clipIndex, int32_t versionIndex,
                                int32_t frameChoice);
std::string ScriptVersionRestore(_Clip* clip, int32_t version);
std::string ScriptVersionDelete(_Clip* clip, int32_t version);
std::string ScriptGapInsert(_TrackM* track, int32_t index, int32_t length);
std::string ScriptClipRestore(_TrackM* track, _Clip* clip);
std::string ScriptClipDelete(_TrackM* track, _Clip* clip);
std::string ScriptClipRestoreAt(_TrackM* track, int32_t index);
std::string ScriptClipDeleteAt(_TrackM* track, int32_t index);
std::string ScriptClipCopy(_TrackM* track, _Clip* clip, int32_t index);

// Loads a project file (always a text).
std::string ScriptProjectLoad(const char* path, bool lock, bool readOnly);
// The sub's audio slip in seconds (sub null: the project's first sub).
std::string ScriptAudioSlip(PlxProject* project, void* sub, double seconds);
