#pragma once
// Volume and extent queries for the defragmentation of media files, over the current volume back
// end (VolumeBackend.h). Where a drive is asked for, the path of any file or folder on it is given:
// the drive is the mount that holds it. Results that are error codes are errno values, 0 success.
// Any thread may call them; each call opens and closes what it uses.
#include "script/ScriptApi.h"

#include <cstdint>

class VolumeHandle;

// The system's device control request on an open descriptor. The request's argument is the output
// buffer (the input is copied into it first when both are given) or, without one, the input.
// True on success; the output size is stored in bytesReturned when asked.
ORVEL_API bool DoIOCtl(int handle, unsigned long code, const void* in, uint32_t inSize, void* out,
                       uint32_t outSize, uint32_t* bytesReturned = nullptr);

// The raw volume of the drive that holds the path; null (errno set) when it cannot be opened,
// which is always so on Linux volumes. Release it with CloseVolumeHandle.
ORVEL_API VolumeHandle* GetVolumeHandle(const char* path);
ORVEL_API void CloseVolumeHandle(VolumeHandle* volume);
// Bytes per cluster of the drive that holds the path; 0 when it cannot be told.
ORVEL_API int32_t GetBytesPerCluster(const char* path);
// The MFT zone: 0 with both clusters stored, or an error code.
ORVEL_API int GetMFTZone(VolumeHandle* volume, int64_t* zoneStart, int64_t* zoneEnd);
// Moves clusters of a file (count -1: the whole file) to the volume's cluster lcn: 0 or an error.
ORVEL_API int MoveFile(VolumeHandle* volume, const char* path, int64_t vcn, int64_t lcn, int64_t count);
// The file's extent count, at most 5; -1 when it is not on a fixed drive, 0 when it cannot be
// opened or queried.
ORVEL_API int GetNumExtents(const char* path);
// Examines the file's extents: stores its fragment count and first cluster, and with verbose
// prints one line per run of adjacent extents and the fragment count. Returns the error code of
// the query (0 on success).
ORVEL_API int GetFileExtents(const char* path, bool verbose, int* fragments, int64_t* firstLcn);
// Searches the cluster bitmap for a free run outside the MFT zone. In: the wanted length in
// clusters (0 or less: find the longest run). Out: the length found. Returns the run's first
// cluster, or -1 when the bitmap cannot be read (or no run exists).
ORVEL_API int64_t GetFreeBlocks(VolumeHandle* volume, int64_t* length);
// Reads the file's extents and reports nothing.
ORVEL_API void DumpFileExtents(const char* path);
