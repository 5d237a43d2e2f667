/*
 * Plays the volume calls on a cluster bitmap in memory, one bit per cluster with the lowest bit
 * first, and on a map from path to size and runs. AddFile and MoveClusters change a file's runs
 * and the bitmap together, so the free-space answers follow the moves. The calls that take a
 * volume handle check only that it is not null, since all state lives in the object itself.
 * Failures come back as errno values, and kVolumeMoreData marks an answer that was cut short.
 */
#include "script/util/SimulatedVolume.h"

#include <algorithm>
#include <cstring>

namespace {
class SimulatedHandle final : public VolumeHandle {};
} // namespace

SimulatedVolume::SimulatedVolume(int64_t clusterCount, int32_t bytesPerCluster)
    : m_ClusterCount(clusterCount), m_BytesPerCluster(bytesPerCluster),
      m_Bitmap(static_cast<size_t>((clusterCount + 7) / 8), 0) {
    // The bits past the last cluster are set so that a search of whole bytes finds no free space
    // there. With 10 clusters the bitmap has 2 bytes, and bits 10 to 15 are set.
    for (int64_t lcn = clusterCount; lcn < int64_t(m_Bitmap.size()) * 8; ++lcn)
        m_Bitmap[lcn / 8] |= uint8_t(1u << (lcn % 8));
}

// Clusters outside the volume are skipped, so a run that overhangs either end marks only its inner
// part.
void SimulatedVolume::MarkUsed(int64_t lcn, int64_t count, bool used) {
    for (int64_t i = lcn; i < lcn + count && i < m_ClusterCount; ++i) {
        if (i < 0) continue;
        if (used)
            m_Bitmap[i / 8] |= uint8_t(1u << (i % 8));
        else
            m_Bitmap[i / 8] &= uint8_t(~(1u << (i % 8)));
    }
}

bool SimulatedVolume::IsUsed(int64_t lcn) const {
    // Outside the volume counts as used, which makes MoveClusters refuse a target beyond either
    // end without a range check of its own.
    if (lcn < 0 || lcn >= m_ClusterCount) return true;
    return m_Bitmap[lcn / 8] & (1u << (lcn % 8));
}

void SimulatedVolume::AddFile(const std::string& path, uint64_t size, const std::vector<Run>& runs) {
    File& file = m_Files[path];
    file.size = size;
    file.runs = runs;
    for (const Run& run : runs)
        MarkUsed(run.lcn, run.count);
}

void SimulatedVolume::AddFolder(const std::string& path) {
    m_Files[path].folder = true;
}

std::vector<SimulatedVolume::Run> SimulatedVolume::GetRuns(const std::string& path) const {
    auto found = m_Files.find(path);
    return found == m_Files.end() ? std::vector<Run>{} : found->second.runs;
}

int32_t SimulatedVolume::GetBytesPerCluster(const std::string&) {
    return m_BytesPerCluster;
}

bool SimulatedVolume::IsFixedDrive(const std::string&) {
    return m_Fixed;
}

VolumeHandle* SimulatedVolume::OpenVolume(const std::string&) {
    if (!m_CanOpen) {
        errno = EACCES;
        return nullptr;
    }
    return new SimulatedHandle;
}

void SimulatedVolume::CloseVolume(VolumeHandle* volume) {
    delete volume;
}

int SimulatedVolume::GetVolumeData(VolumeHandle* volume, int64_t& zoneStart, int64_t& zoneEnd) {
    if (!volume) return EBADF;
    zoneStart = m_ZoneStart;
    zoneEnd = m_ZoneEnd;
    return 0;
}

int SimulatedVolume::GetVolumeBitmap(VolumeHandle* volume, int64_t startLcn, uint8_t* bits, size_t capacity,
                                     size_t& bytesReturned) {
    bytesReturned = 0;
    if (!volume) return EBADF;
    // The answer starts at a whole byte: for startLcn 13 the first byte is 1, so the first bit
    // returned stands for cluster 8, and the caller must allow for the rounding.
    size_t first = static_cast<size_t>(startLcn / 8);
    if (startLcn < 0 || first > m_Bitmap.size()) return EINVAL;
    // The smallest of the caller's buffer, the piece limit and the remaining bytes decides. A
    // start exactly at the end of the bitmap gives 0 bytes and success.
    size_t count = std::min({capacity, m_PieceBytes, m_Bitmap.size() - first});
    memcpy(bits, m_Bitmap.data() + first, count);
    bytesReturned = count;
    return first + count < m_Bitmap.size() ? kVolumeMoreData : 0;
}

int SimulatedVolume::MoveClusters(VolumeHandle* volume, const std::string& path, int64_t vcn, int64_t lcn,
                                  uint32_t count) {
    if (!volume) return EBADF;
    auto found = m_Files.find(path);
    if (found == m_Files.end() || found->second.folder) return ENOENT;
    File& file = found->second;

    // The file cluster by cluster, with the places where a run begins.
    std::vector<int64_t> lcns;
    std::vector<bool> runStarts;
    for (const Run& run : file.runs) {
        for (int64_t i = 0; i < run.count; ++i) {
            lcns.push_back(run.lcn + i);
            runStarts.push_back(i == 0);
        }
    }
    int64_t total = static_cast<int64_t>(lcns.size());
    if (vcn < 0 || count == 0 || vcn + int64_t(count) > total) return EINVAL;
    // Every target is checked before anything changes, so a refused move leaves the runs, the
    // bitmap and the move count as they were.
    for (int64_t i = 0; i < count; ++i) {
        int64_t target = lcn + i;
        // A target cluster must be free, unless the file itself holds it at that very place.
        if (IsUsed(target) && lcns[vcn + i] != target) return EINVAL;
    }
    // The old clusters are all released before the new ones are marked further down. A cluster
    // that already sits at its target is in both sets and would end up free in the other order.
    ++m_MoveCount;
    for (int64_t i = 0; i < count; ++i)
        MarkUsed(lcns[vcn + i], 1, false);
    for (int64_t i = 0; i < count; ++i) {
        lcns[vcn + i] = lcn + i;
        runStarts[vcn + i] = i == 0;
    }
    // The cluster after the moved piece begins a run of its own. Moving 3 clusters from vcn 2 of
    // the run {100, 8} to lcn 200 gives {100, 2}, {200, 3}, {105, 3}.
    if (vcn + count < total) runStarts[vcn + count] = true;
    MarkUsed(lcn, count);

    file.runs.clear();
    for (int64_t i = 0; i < total; ++i) {
        // A recorded start splits runs even where the clusters happen to adjoin, so pieces moved
        // next to each other stay separate extents until one move covers them together.
        if (i == 0 || runStarts[i] || lcns[i] != lcns[i - 1] + 1)
            file.runs.push_back({lcns[i], 1});
        else
            ++file.runs.back().count;
    }
    return 0;
}

int SimulatedVolume::GetRetrievalPointers(const std::string& path, std::vector<VolumeExtent>& extents,
                                          size_t maxExtents) {
    extents.clear();
    auto found = m_Files.find(path);
    if (found == m_Files.end() || found->second.folder) return ENOENT;
    int64_t vcn = 0;
    for (const Run& run : found->second.runs) {
        // The check comes before the append, so a list that fits exactly returns 0, and
        // kVolumeMoreData leaves the first maxExtents extents in place.
        if (extents.size() >= maxExtents) return kVolumeMoreData;
        // An extent carries the vcn just past its end, not its length: the runs {100, 2}, {200, 3}
        // give {2, 100}, {5, 200}.
        vcn += run.count;
        extents.push_back({vcn, run.lcn});
    }
    return 0;
}

int SimulatedVolume::GetFileSize(const std::string& path, uint64_t& size) {
    auto found = m_Files.find(path);
    if (found == m_Files.end()) return ENOENT;
    size = found->second.size;
    return 0;
}

bool SimulatedVolume::ListFiles(const std::string& pattern, std::vector<FolderEntry>& entries) {
    // Without a slash, npos + 1 wraps to 0: the folder is then empty and the whole pattern is the
    // name.
    size_t slash = pattern.find_last_of('/');
    std::string folder = pattern.substr(0, slash + 1);
    std::string name = pattern.substr(slash + 1);
    bool any = false;
    for (const auto& [path, file] : m_Files) {
        if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
        std::string rest = path.substr(folder.size());
        // A further slash means the entry lies in a subfolder; only direct children are listed.
        // Matches are appended to what the caller's list already holds.
        if (rest.find('/') != std::string::npos || !MatchWildcard(name.c_str(), rest.c_str())) continue;
        FolderEntry entry;
        entry.name = rest;
        entry.size = file.size;
        entry.attributes = file.folder ? uint32_t(kFileAttrDirectory) : 0u;
        entries.push_back(entry);
        any = true;
    }
    return any;
}
