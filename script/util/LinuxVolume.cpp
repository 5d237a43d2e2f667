// The volume back end of the running system. Drives are mounts: a path's drive is the mount that
// holds it, a fixed drive is a file system on a block device, and a cluster is the file system's
// block. Extents come from the FIEMAP request. There is no cluster bitmap and no way to move a
// file's blocks, so a file is made contiguous by writing a preallocated copy beside it and
// renaming the copy over it once it is safely on disk.
#include "script/core/ScriptLog.h"
#include "script/util/ExtendedAttributes.h"
#include "script/util/MountTable.h"
#include "script/util/NativePath.h"
#include "script/util/VolumeBackend.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_Fd(fd) {}
    ~FileDescriptor() {
        if (m_Fd >= 0) close(m_Fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_Fd; }
    int Release() {
        int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }

private:
    int m_Fd;
};

// The existing path, resolved case-insensitively; errno set when missing.
bool ResolveFile(const std::string& path, std::string& resolved) {
    if (ResolveExistingPath(path.c_str(), resolved)) return true;
    errno = ENOENT;
    return false;
}

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

class LinuxVolume final : public VolumeBackend {
public:
    int32_t GetBytesPerCluster(const std::string& path) override {
        std::string resolved;
        if (!ResolveFile(path, resolved)) {
            // The drive of a path about to be made: the nearest existing folder tells.
            std::string folder = path.substr(0, path.find_last_of('/') + 1);
            if (folder.empty() || !ResolveExistingPath(folder.c_str(), resolved)) return 0;
        }
        struct statvfs info;
        if (statvfs(resolved.c_str(), &info) != 0) return 0;
        if (info.f_bsize == 0 || info.f_bsize > INT32_MAX) return 0;
        return static_cast<int32_t>(info.f_bsize);
    }

    bool IsFixedDrive(const std::string& path) override {
        std::string resolved;
        if (!ResolveExistingPath(path.c_str(), resolved)) resolved = path;
        char* real = realpath(resolved.c_str(), nullptr);
        if (real) {
            resolved = real;
            free(real);
        }
        std::vector<MountEntry> mounts = ReadMountTable();
        const MountEntry* mount = FindMountEntry(mounts, resolved);
        return mount && mount->source.compare(0, 5, "/dev/") == 0;
    }

    VolumeHandle* OpenVolume(const std::string&) override {
        errno = EOPNOTSUPP;
        return nullptr;
    }
    void CloseVolume(VolumeHandle* volume) override { delete volume; }
    int GetVolumeData(VolumeHandle*, int64_t&, int64_t&) override { return EOPNOTSUPP; }
    int GetVolumeBitmap(VolumeHandle*, int64_t, uint8_t*, size_t, size_t& bytesReturned) override {
        bytesReturned = 0;
        return EOPNOTSUPP;
    }
    int MoveClusters(VolumeHandle*, const std::string&, int64_t, int64_t, uint32_t) override {
        return EOPNOTSUPP;
    }
    bool CanMoveClusters() const override { return false; }

    int GetRetrievalPointers(const std::string& path, std::vector<VolumeExtent>& extents,
                             size_t maxExtents) override;
    int RewriteContiguous(const std::string& path) override;
};

int LinuxVolume::GetRetrievalPointers(const std::string& path, std::vector<VolumeExtent>& extents,
                                      size_t maxExtents) {
    extents.clear();
    std::string resolved;
    if (!ResolveFile(path, resolved)) return errno;
    FileDescriptor file(open(resolved.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) return errno;
    int32_t cluster = GetBytesPerCluster(resolved);
    if (cluster <= 0) return errno ? errno : EIO;

    constexpr uint32_t kBatch = 256;
    size_t bytes = sizeof(fiemap) + kBatch * sizeof(fiemap_extent);
    std::unique_ptr<uint8_t[]> block(new uint8_t[bytes]);
    fiemap* map = reinterpret_cast<fiemap*>(block.get());

    // Byte-level extents, adjacent ones merged: the file system splits long runs into several
    // extents that lie end to end.
    struct Run {
        uint64_t logical, physical, length;
    };
    std::vector<Run> runs;
    uint64_t start = 0;
    bool last = false;
    while (!last) {
        memset(map, 0, bytes);
        map->fm_start = start;
        map->fm_length = FIEMAP_MAX_OFFSET - start;
        map->fm_flags = FIEMAP_FLAG_SYNC;
        map->fm_extent_count = kBatch;
        if (ioctl(file.Get(), FS_IOC_FIEMAP, map) < 0) return errno;
        if (map->fm_mapped_extents == 0) break;
        for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
            const fiemap_extent& e = map->fm_extents[i];
            if (!runs.empty() && runs.back().logical + runs.back().length == e.fe_logical &&
                runs.back().physical + runs.back().length == e.fe_physical) {
                runs.back().length += e.fe_length;
            } else {
                runs.push_back({e.fe_logical, e.fe_physical, e.fe_length});
            }
            if (e.fe_flags & FIEMAP_EXTENT_LAST) last = true;
            start = e.fe_logical + e.fe_length;
        }
    }
    for (const Run& run : runs) {
        if (extents.size() >= maxExtents) return kVolumeMoreData;
        VolumeExtent extent;
        extent.nextVcn = static_cast<int64_t>((run.logical + run.length + cluster - 1) / cluster);
        extent.lcn = static_cast<int64_t>(run.physical / cluster);
        extents.push_back(extent);
    }
    return 0;
}

int LinuxVolume::RewriteContiguous(const std::string& path) {
    std::string resolved;
    if (!ResolveFile(path, resolved)) return errno;
    // A link is followed: the file it names is the one rewritten, and the link stays.
    char* realName = realpath(resolved.c_str(), nullptr);
    if (!realName) return errno;
    std::string real = realName;
    free(realName);

    FileDescriptor source(open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (source.Get() < 0) return errno;
    struct stat before;
    if (fstat(source.Get(), &before) != 0) return errno;
    if (!S_ISREG(before.st_mode)) return EINVAL;
    if (before.st_nlink > 1) {
        // Replacing the file would split it from its other names.
        ScriptLog(SCRIPTLOG_WARNING, "WARNING: \"%s\" has %lu hard links and is left as it is\n",
                  real.c_str(), static_cast<unsigned long>(before.st_nlink));
        return EMLINK;
    }

    size_t slash = real.find_last_of('/');
    std::string folder = real.substr(0, slash + 1);
    std::string name = real.substr(slash + 1);

    struct statvfs space;
    if (statvfs(folder.c_str(), &space) != 0) return errno;
    uint64_t available = uint64_t(space.f_bavail) * (space.f_frsize ? space.f_frsize : space.f_bsize);
    uint64_t margin = space.f_bsize ? space.f_bsize : 4096;
    if (available < uint64_t(before.st_size) + margin) return ENOSPC;

    std::string copyName = folder + "." + name + ".defrag-XXXXXX";
    FileDescriptor copy(mkostemp(copyName.data(), O_CLOEXEC));
    if (copy.Get() < 0) return errno;

    auto fail = [&](int error) {
        unlink(copyName.c_str());
        return error;
    };

    const off_t size = before.st_size;
    if (size > 0 && fallocate(copy.Get(), 0, 0, size) != 0) {
        int error = errno;
        if (error != EOPNOTSUPP && error != ENOSYS) return fail(error);
    }
    constexpr size_t kChunk = 1 << 20;
    std::unique_ptr<char[]> buffer(new char[kChunk]);
    off_t offset = 0;
    while (offset < size) {
        ssize_t got = pread(source.Get(), buffer.get(), kChunk, offset);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        if (got == 0) break; // the file shrank: caught by the check below
        ssize_t done = 0;
        while (done < got) {
            ssize_t put = pwrite(copy.Get(), buffer.get() + done, got - done, offset + done);
            if (put < 0) {
                if (errno == EINTR) continue;
                return fail(errno);
            }
            done += put;
        }
        offset += got;
    }
    if (offset != size) return fail(EAGAIN);

    // Owner where allowed (only root may give a file away); set-id bits are dropped when the owner
    // could not be kept. Then mode and times.
    mode_t mode = before.st_mode & 07777;
    if (fchown(copy.Get(), before.st_uid, before.st_gid) != 0) {
        if (fchown(copy.Get(), static_cast<uid_t>(-1), before.st_gid) != 0) mode &= ~S_ISGID;
        mode &= ~S_ISUID;
    }
    if (fchmod(copy.Get(), mode) != 0) return fail(errno);
    // Extended attributes and access lists after the owner and mode (a change of owner clears
    // some of them); a file that cannot take all of them is not replaced.
    if (int error = CopyExtendedAttributes(source.Get(), copy.Get())) return fail(error);
    timespec times[2] = {before.st_atim, before.st_mtim};
    if (futimens(copy.Get(), times) != 0) return fail(errno);
    if (fsync(copy.Get()) != 0) return fail(errno);

    // Only a file that nobody changed while it was copied is replaced.
    struct stat after;
    if (stat(real.c_str(), &after) != 0) return fail(errno);
    if (after.st_dev != before.st_dev || after.st_ino != before.st_ino || after.st_size != before.st_size ||
        !SameTime(after.st_mtim, before.st_mtim) || after.st_nlink != before.st_nlink) {
        return fail(EAGAIN);
    }
    struct stat copied;
    if (fstat(copy.Get(), &copied) != 0) return fail(errno);
    if ((copied.st_mode & 07777) != mode) return fail(EIO);
    if (int error = CompareExtendedAttributes(source.Get(), copy.Get())) return fail(error);
    if (rename(copyName.c_str(), real.c_str()) != 0) return fail(errno);
    FileDescriptor folderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.Get() >= 0) fsync(folderFd.Get());
    return 0;
}

} // namespace

VolumeBackend* LinuxVolumeBackend() {
    static LinuxVolume backend;
    return &backend;
}
