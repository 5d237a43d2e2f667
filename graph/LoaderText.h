#pragma once
// The comp Loader tool of a clip's version, for the clipboard: what the track holds, handed to
// the comp writer.
//
// Threads: main thread.
#include <cstdint>
#include <string>

class _TrackM;

// Appends the Loader tool for the version at versionIndex of the clip at clipIndex of the track
// (the process-wide counter of AppendLoaderTool numbers it). Writes nothing (and answers false)
// when an index is -1, the track is null, the clip or version has no media item, the item has no
// loader, or the loader has neither a movie nor a sequence.
bool WriteLoaderText(std::string& text, _TrackM* track, int32_t clipIndex, int32_t versionIndex);
// The clipboard text of Loader tools appended to a text that began with kLoaderClipboardHeader.
std::string LoaderToolsClipboardText(const std::string& tools);
// Puts the version's Loader tool, inside the clipboard text's table, on the system clipboard;
// nothing when WriteLoaderText writes nothing.
void CopyClipsAsComp(_TrackM* track, int32_t clipIndex, int32_t versionIndex);
