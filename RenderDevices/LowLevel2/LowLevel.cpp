#include "RenderDevices/LowLevel2/LowLevel.h"

#include "script/util/MountTable.h"
#include "script/util/NativePath.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>

uint32_t g_PageSize = 0;
uint32_t g_FileBufferAlignment = 65536;
char g_RunStamp[20];
LockedFlag g_MediaFormatFlag;

namespace {

// The table is filled before workers start and read from any thread afterwards; the lock keeps a
// late ShutdownLowLevel from pulling it from under a reader.
std::mutex& DriveTableLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
std::vector<DriveInfo>& DriveTable() {
    static std::vector<DriveInfo>* table = new std::vector<DriveInfo>;
    return *table;
}

bool IsOneOf(const std::string& text, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (text == name) return true;
    }
    return false;
}

int32_t TypeOf(const MountEntry& mount) {
    if (IsOneOf(mount.fsType, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "ceph", "afs"}))
        return kDriveRemote;
    if (IsOneOf(mount.fsType, {"iso9660", "udf"})) return kDriveCdRom;
    if (IsOneOf(mount.fsType, {"tmpfs", "ramfs"})) return kDriveRamDisk;
    // Local disks: a block device as source, or a layered or pooled file system whose source is
    // not a device path but whose data lies on local disks.
    if (mount.source.rfind("/dev/", 0) == 0 || IsOneOf(mount.fsType, {"overlay", "zfs", "btrfs"}))
        return kDriveFixed;
    return kDriveUnknown;
}

void MakeRunStamp() {
    auto now = std::chrono::system_clock::now();
    time_t seconds = std::chrono::system_clock::to_time_t(now);
    int milliseconds =
        int(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64]; // roomy, so that no field can be cut; the stamp itself has 15 digits
    snprintf(text, sizeof text, "%02d%02d%02d%02d%02d%02d%03d", utc.tm_year % 100, utc.tm_mon + 1,
             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, milliseconds);
    snprintf(g_RunStamp, sizeof g_RunStamp, "%.15s", text);
}

} // namespace

void InitLowLevel() {
    if (g_PageSize == 0) {
        long pageSize = sysconf(_SC_PAGESIZE);
        g_PageSize = pageSize > 0 ? uint32_t(pageSize) : 4096;
        g_FileBufferAlignment = 65536;
        MakeRunStamp();
    }
    RefreshDriveTable();
}

void ShutdownLowLevel() {
    std::scoped_lock lock(DriveTableLock());
    auto& table = DriveTable();
    while (!table.empty())
        table.pop_back(); // last first
}

void RefreshDriveTable() {
    {
        std::scoped_lock lock(DriveTableLock());
        if (!DriveTable().empty()) return;
    }
    LoadDriveTable(ReadMountTable());
}

void LoadDriveTable(const std::vector<MountEntry>& mounts) {
    std::vector<DriveInfo> table;
    table.reserve(mounts.size());
    for (const MountEntry& mount : mounts) {
        DriveInfo drive;
        std::string root = InternalPath(mount.mountPoint.c_str());
        if (root.empty() || root.back() != '\\') root += '\\';
        drive.root.Set(root.c_str());
        drive.type = TypeOf(mount);
        if ((drive.type == kDriveFixed || drive.type == kDriveRemote) && mount.logicalBlockSize > 0)
            drive.bytesPerSector = int32_t(mount.logicalBlockSize);
        table.push_back(std::move(drive));
    }
    std::scoped_lock lock(DriveTableLock());
    DriveTable() = std::move(table);
}

std::vector<DriveInfo> GetDriveTable() {
    std::scoped_lock lock(DriveTableLock());
    return DriveTable();
}

int32_t GetSectorSize(const char* path) {
    if (!path) return 512;
    std::string internal = InternalPath(path);
    if (internal.empty() || internal[0] != '\\')
        return 512; // relative or still prefixed with a path map: no drive
    std::string asFolder = internal.back() == '\\' ? internal : internal + '\\';
    std::scoped_lock lock(DriveTableLock());
    const DriveInfo* best = nullptr;
    uint64_t bestLength = 0;
    for (const DriveInfo& drive : DriveTable()) {
        uint64_t length = drive.root.Length();
        // The root ends with a backslash, so a match is always a whole-component prefix; of equal
        // roots the last one is the mount on top.
        if (length >= bestLength && asFolder.compare(0, length, drive.root.Text()) == 0) {
            best = &drive;
            bestLength = length;
        }
    }
    return best ? best->bytesPerSector : 512;
}
