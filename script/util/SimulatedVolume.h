#pragma once
// SimulatedVolume: a volume held in memory, with a cluster bitmap, an MFT zone and files laid out
// in runs of clusters, on which cluster moves work. It stands in for the system's volume (see
// SetVolumeBackend) wherever the free-space search and the defragmentation moves must be run and
// checked cluster by cluster. Its files exist only in it. One thread at a time.
#include "script/ScriptApi.h"
#include "script/util/VolumeBackend.h"

#include <map>
#include <string>
#include <vector>

class ORVEL_API SimulatedVolume final : public VolumeBackend {
public:
    // A run of a file's clusters on the volume.
    struct Run {
        int64_t lcn = 0;
        int64_t count = 0;
    };

    // A volume of `clusterCount` clusters (the bitmap is padded to whole bytes with used clusters).
    SimulatedVolume(int64_t clusterCount, int32_t bytesPerCluster);

    // Setting up.
    void SetMftZone(int64_t start, int64_t end) { m_ZoneStart = start, m_ZoneEnd = end; }
    void SetFixed(bool fixed) { m_Fixed = fixed; }
    void SetCanOpenVolume(bool canOpen) { m_CanOpen = canOpen; }
    // Bytes of bitmap handed out per request (to exercise runs that cross requests).
    void SetBitmapPieceBytes(size_t bytes) { m_PieceBytes = bytes ? bytes : 1; }
    void MarkUsed(int64_t lcn, int64_t count, bool used = true);
    bool IsUsed(int64_t lcn) const;
    // A file (absolute native path) of `size` bytes in the given runs, which become used.
    void AddFile(const std::string& path, uint64_t size, const std::vector<Run>& runs);
    // A folder entry, which listings report as a folder.
    void AddFolder(const std::string& path);

    // Inspecting.
    std::vector<Run> GetRuns(const std::string& path) const;
    int MoveCount() const { return m_MoveCount; }

    // VolumeBackend.
    int32_t GetBytesPerCluster(const std::string& path) override;
    bool IsFixedDrive(const std::string& path) override;
    VolumeHandle* OpenVolume(const std::string& path) override;
    void CloseVolume(VolumeHandle* volume) override;
    int GetVolumeData(VolumeHandle* volume, int64_t& zoneStart, int64_t& zoneEnd) override;
    int GetVolumeBitmap(VolumeHandle* volume, int64_t startLcn, uint8_t* bits, size_t capacity,
                        size_t& bytesReturned) override;
    int MoveClusters(VolumeHandle* volume, const std::string& path, int64_t vcn, int64_t lcn,
                     uint32_t count) override;
    bool CanMoveClusters() const override { return true; }
    int GetRetrievalPointers(const std::string& path, std::vector<VolumeExtent>& extents,
                             size_t maxExtents) override;
    int GetFileSize(const std::string& path, uint64_t& size) override;
    bool ListFiles(const std::string& pattern, std::vector<FolderEntry>& entries) override;

private:
    struct File {
        uint64_t size = 0;
        std::vector<Run> runs;
        bool folder = false;
    };

    int64_t m_ClusterCount;
    int32_t m_BytesPerCluster;
    std::vector<uint8_t> m_Bitmap;
    int64_t m_ZoneStart = 0;
    int64_t m_ZoneEnd = 0;
    bool m_Fixed = true;
    bool m_CanOpen = true;
    size_t m_PieceBytes = 65536;
    int m_MoveCount = 0;
    std::map<std::string, File> m_Files;
};
