#pragma once
// Start-up and shutdown of the main program's file layer: page size, file-buffer alignment, the
// process's run stamp and the drive table. On Linux the drives are the mounts of
// /proc/self/mountinfo: a path's drive is the mount whose mount point is the longest prefix of
// the path. InitLowLevel is the first call of the process entry, ShutdownLowLevel its last.
#include "platform/Locked.h"
#include "platform/StrBuf.h"

#include <cstdint>
#include <vector>

struct MountEntry;

// Drive types, numbered as the file layer's callers expect.
enum DriveType : int32_t {
    kDriveUnknown = 0,
    kDriveFixed = 3,  // a file system on a local block device
    kDriveRemote = 4, // a network file system
    kDriveCdRom = 5,
    kDriveRamDisk = 6,
};

struct DriveInfo {
    StrBuf root; // the mount point in the internal form with a closing backslash
    int32_t type = kDriveUnknown;
    int32_t bytesPerSector = 512; // the device's logical block size for fixed and network drives
};

// The platform's page size; 0 until InitLowLevel first runs.
extern uint32_t g_PageSize;
// Alignment of file buffers for unbuffered transfers: 65536 from the start (InitLowLevel sets it
// again).
extern uint32_t g_FileBufferAlignment;
// 15 digits "YYMMDDhhmmssmmm" (UTC) of the first InitLowLevel: unique names between runs.
extern char g_RunStamp[20];
// A process-wide flag with its own lock, false from static initialisation on, for the media
// formats' one-time set-up; nothing in the file layer takes it.
extern LockedFlag g_MediaFormatFlag;

// Once per process: page size, buffer alignment, run stamp. Every call: fills the drive table
// when it is empty. Call on the main thread before workers start.
void InitLowLevel();
// Empties the drive table (a later InitLowLevel fills it again).
void ShutdownLowLevel();
// Fills the drive table from the mount table when it is empty; nothing otherwise.
void RefreshDriveTable();
// Replaces the drive table with one made from the given mounts (RefreshDriveTable uses it with
// the process's mount table; tests give their own).
void LoadDriveTable(const std::vector<MountEntry>& mounts);
// A copy of the drive table, in mount-table order.
std::vector<DriveInfo> GetDriveTable();

// Bytes per sector of the drive of an absolute path (internal or native form); 512 for a null,
// relative or prefixed path and for a path on no known drive. Any thread may call it.
int32_t GetSectorSize(const char* path);
