#pragma once
// The volume back end behind the extent queries and the defragmentation of media files: the few
// file-system requests they need (cluster size, free-cluster bitmap, a file's extents, moving
// clusters). Two back ends exist: the Linux one (the running system's file systems; extents by
// FIEMAP, no cluster bitmap and no moves: files are made contiguous by rewriting them) and
// SimulatedVolume (a volume held in memory with a cluster bitmap, on which moves work).
//
// Paths given to a back end are absolute native paths. Error results are errno values; 0 is
// success. The current back end is process-wide: set it before any query runs (tests do).
#include "script/ScriptApi.h"
#include "script/util/FolderSearch.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Returned by the bitmap and extent requests when the buffer held only part of the answer.
constexpr int kVolumeMoreData = EOVERFLOW;
// How many extents a first request asks for (enough to tell a file in one piece), and the most.
constexpr size_t kFewExtents = 5;
constexpr size_t kManyExtents = 1023;

// errno when a failed call set it, otherwise the given error.
inline int ErrnoOr(int fallback) {
    return errno ? errno : fallback;
}

// One extent of a file: it covers the file's clusters (VCNs) from the previous extent's nextVcn
// (0 for the first) up to nextVcn, placed on the volume from cluster lcn on.
struct VolumeExtent {
    int64_t nextVcn = 0;
    int64_t lcn = 0;
};

// An open volume; made and released by its back end.
class VolumeHandle {
public:
    virtual ~VolumeHandle() = default;
};

class ORVEL_API VolumeBackend {
public:
    virtual ~VolumeBackend() = default;

    // Bytes per cluster of the drive that holds the path; 0 (errno set) when unknown.
    virtual int32_t GetBytesPerCluster(const std::string& path) = 0;
    // True when the path lies on a local fixed drive.
    virtual bool IsFixedDrive(const std::string& path) = 0;

    // The raw volume of the drive that holds the path; null with errno set on failure.
    virtual VolumeHandle* OpenVolume(const std::string& path) = 0;
    virtual void CloseVolume(VolumeHandle* volume) = 0;
    // The volume's MFT zone (clusters reserved for file records): 0 or an error.
    virtual int GetVolumeData(VolumeHandle* volume, int64_t& zoneStart, int64_t& zoneEnd) = 0;
    // Copies the cluster bitmap from startLcn (a multiple of 8) on: bit n of byte m is cluster
    // startLcn + 8m + n, 1 = in use. At most `capacity` bytes; `bytesReturned` gets the count.
    // 0 when the bitmap's end was reached, kVolumeMoreData when more follows, else an error.
    virtual int GetVolumeBitmap(VolumeHandle* volume, int64_t startLcn, uint8_t* bits, size_t capacity,
                                size_t& bytesReturned) = 0;
    // Moves `count` clusters of the file from its cluster vcn on to the volume's cluster lcn on.
    virtual int MoveClusters(VolumeHandle* volume, const std::string& path, int64_t vcn, int64_t lcn,
                             uint32_t count) = 0;
    // True when MoveClusters works; otherwise files are made contiguous with RewriteContiguous.
    virtual bool CanMoveClusters() const = 0;

    // The file's extents from cluster 0 on, at most maxExtents of them: 0, kVolumeMoreData when
    // the file has more, or an error (ENOENT and the like when it cannot be opened).
    virtual int GetRetrievalPointers(const std::string& path, std::vector<VolumeExtent>& extents,
                                     size_t maxExtents) = 0;
    // The file's size in bytes: 0 or an error.
    virtual int GetFileSize(const std::string& path, uint64_t& size);
    // Every entry of the folder whose name matches the pattern's wildcard name; false when the
    // folder cannot be read or nothing matches.
    virtual bool ListFiles(const std::string& pattern, std::vector<FolderEntry>& entries);
    // Writes the file again as one contiguous run, never losing the original: 0 or an error
    // (EMLINK for a file with other hard links, which is left alone).
    virtual int RewriteContiguous(const std::string& path);
};

// The process-wide back end (the Linux one unless replaced). SetVolumeBackend returns the previous
// one; null restores the Linux back end. The caller keeps ownership of what it sets.
ORVEL_API VolumeBackend* GetVolumeBackend();
ORVEL_API VolumeBackend* SetVolumeBackend(VolumeBackend* backend);

// Installs a back end for the life of the object and then restores the one before (for tests).
class ScopedVolumeBackend {
public:
    explicit ScopedVolumeBackend(VolumeBackend& backend) : m_Previous(SetVolumeBackend(&backend)) {}
    ~ScopedVolumeBackend() { SetVolumeBackend(m_Previous); }
    ScopedVolumeBackend(const ScopedVolumeBackend&) = delete;
    ScopedVolumeBackend& operator=(const ScopedVolumeBackend&) = delete;

private:
    VolumeBackend* m_Previous;
};

// Number of fragments of a file from its extents: the extent count less one for every extent
// that starts on the cluster right after the end of the extent before it.
ORVEL_API int CountFragments(const std::vector<VolumeExtent>& extents);

// The absolute native form of a path (internal or native; relative ones against the current
// folder); empty for an empty path or an unexpanded path-map prefix.
ORVEL_API std::string VolumeFullPath(const char* path);
