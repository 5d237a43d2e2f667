#pragma once
// The system's mount table, which stands in for drives: the mount whose mount point is the longest
// prefix of a path is that path's "drive" (sector size, file-system type, device).
#include "script/ScriptApi.h"

#include <cstdint>
#include <string>
#include <vector>

struct MountEntry {
    std::string mountPoint; // native form, '/' separators, escapes decoded
    std::string fsType;
    std::string source;
    // The device's logical block size from /sys/dev/block/<maj:min>/queue/logical_block_size, or
    // from its parent device for a partition; 512 when unknown.
    uint32_t logicalBlockSize = 512;
};

// Reads a mountinfo file, in its order (a later mount on the same point hides an earlier one).
// A missing file gives an empty table; malformed lines are skipped.
ORVEL_API std::vector<MountEntry> ReadMountTable(const char* mountinfoPath = "/proc/self/mountinfo");
// The same with another folder standing for /sys/dev/block (for tests).
ORVEL_API std::vector<MountEntry> ReadMountTable(const char* mountinfoPath, const char* sysDevBlockFolder);

// The entry whose mount point is the longest whole-component prefix of the native absolute path;
// of equal ones the last (topmost) mount. Null when none matches. The pointer points into `table`.
ORVEL_API const MountEntry* FindMountEntry(const std::vector<MountEntry>& table,
                                           const std::string& nativePath);
