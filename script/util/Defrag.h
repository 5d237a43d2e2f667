#pragma once
// Defragmentation of media files: Defrag makes one file contiguous; DefragSeq lays the files of a
// sequence (a folder and a wildcard name, "\shots\plate_*.dpx") one after the other, reporting
// progress through a callback that can stop it. Both work through the current volume back end
// (VolumeBackend.h): where clusters can be moved, files are moved into free runs of the cluster
// bitmap; otherwise each fragmented file is rewritten as one contiguous copy that replaces it only
// when the copy is safely on disk and the file did not change meanwhile. Progress lines go to the
// standard output. The calls block until done; the callback runs on the calling thread.
#include "script/ScriptApi.h"

// Progress: fraction done, the file about to be handled (null for the final call), the caller's
// data. Returning false stops the procedure.
typedef bool (*DefragProgress)(float fraction, const char* text, void* userData);

// 0 on success (also for a file already in one piece), otherwise an errno value.
ORVEL_API int Defrag(const char* path);
// 0 on success; -1 when the pattern matches no file; 10 when the procedure failed or was stopped
// (after the line "Failed -" and the reason); for a pattern matching one file, what Defrag
// returns for it (without calling the callback).
ORVEL_API int DefragSeq(const char* pattern, DefragProgress callback, void* userData);
