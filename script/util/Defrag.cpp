/*
 * Brings the clusters of files together on their volume, by moving clusters where the back end can
 * and by rewriting files where it cannot. Defrag and a one-file DefragSeq both end in DefragFile,
 * which may spread a file over several free runs. For more files, DefragSeq lists, sizes and sorts
 * them, stops early when AlreadyInPlace finds them end to end, and otherwise hands them to
 * MoveSequence or RewriteSequence. Neither of these undoes finished files when a later one fails.
 */
#include "script/util/Defrag.h"

#include "script/core/AsciiCase.h"
#include "script/util/VolumeBackend.h"
#include "script/util/VolumeQueries.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kStoppedByCallback = -1;

// Rounds up, so a partly filled cluster counts whole: 10000 bytes in clusters of 4096 give 14095 /
// 4096 = 3, and 0 bytes give 0. cluster must be above 0.
int64_t ClustersOf(uint64_t size, int32_t cluster) {
    return static_cast<int64_t>((size + uint64_t(cluster) - 1) / uint64_t(cluster));
}

// Closes the volume on every way out of the enclosing function; a null volume is allowed and
// skipped.
struct VolumeCloser {
    VolumeBackend* backend;
    VolumeHandle* volume;
    ~VolumeCloser() {
        if (volume) backend->CloseVolume(volume);
    }
};

// The single-file procedure on an absolute native path.
int DefragFile(VolumeBackend* backend, const std::string& path) {
    // Cleared so that an errno left by an earlier call is not taken for the cause of this failure.
    errno = 0;
    int32_t cluster = backend->GetBytesPerCluster(path);
    if (cluster <= 0) return ErrnoOr(EINVAL);
    if (!backend->IsFixedDrive(path)) return EOPNOTSUPP;

    std::vector<VolumeExtent> extents;
    int status = backend->GetRetrievalPointers(path, extents, kFewExtents);
    // kVolumeMoreData is no failure here: the only question is whether there is more than one
    // extent.
    if (status != 0 && status != kVolumeMoreData) return status;
    if (extents.size() <= 1) return 0; // in one piece, or empty (nothing on the volume)

    if (!backend->CanMoveClusters()) return backend->RewriteContiguous(path);

    VolumeHandle* volume = backend->OpenVolume(path);
    if (!volume) return ErrnoOr(EACCES);
    VolumeCloser closer{backend, volume};

    uint64_t size = 0;
    if (backend->GetFileSize(path, size) != 0) size = 0;
    int64_t remaining = ClustersOf(size, cluster);
    if (remaining < 1) return 0;

    // Run lengths from the search overstate a run by up to 7 clusters, hence the 8 taken off.
    int64_t length = remaining;
    errno = 0;
    int64_t target = GetFreeBlocks(volume, &length);
    if (target < 0) return ErrnoOr(ENOSPC);
    // The run found may be shorter than what is left, so the file goes over in pieces. With 100
    // clusters left and a run of 60, chunk is min(52, 100) = 52; the next round starts at vcn 52
    // with 48 left.
    int64_t chunk = std::min(length - 8, remaining);
    int64_t vcn = 0;
    int error = 0;
    for (;;) {
        // Without a run longer than the overstatement there is nothing to move into.
        if (chunk < 1) {
            error = ENOSPC;
            break;
        }
        printf("Moving %" PRId64 " clusters (%g MB) of file to cluster %" PRId64 "... ", chunk,
               double(chunk) * cluster / 1048576.0, target);
        fflush(stdout);
        error = backend->MoveClusters(volume, path, vcn, target, static_cast<uint32_t>(chunk));
        if (error) break;
        printf("Successful.\n");
        remaining -= chunk;
        if (remaining < 1) break;
        vcn += chunk;
        length = remaining;
        errno = 0;
        target = GetFreeBlocks(volume, &length);
        if (target < 0) {
            error = ErrnoOr(ENOSPC);
            break;
        }
        chunk = std::min(length - 8, remaining);
    }
    fflush(stdout);
    return error;
}

struct SequenceFile {
    std::string name; // full native path
    uint64_t size = 0;
    int64_t clusters = 0;
};

// The reason goes only to the standard output; the caller gets 10 whatever the code.
int Fail(int code) {
    std::string text = code == kStoppedByCallback ? "Stopped by the progress callback." : strerror(code);
    printf("Failed -\n%s\n", text.c_str());
    fflush(stdout);
    return 10;
}

// True when the files lie end to end, each in one piece, from the first one's first cluster on.
bool AlreadyInPlace(VolumeBackend* backend, const std::vector<SequenceFile>& files) {
    // expected is the cluster at which the next file must begin. With files of 3 and 5 clusters
    // and the first at 100, the second must begin at 103 and a third at 108. Files without extents
    // leave it as it is.
    bool first = true;
    int64_t expected = 0;
    std::vector<VolumeExtent> extents;
    for (const SequenceFile& file : files) {
        if (backend->GetRetrievalPointers(file.name, extents, kManyExtents) != 0) return false;
        if (extents.empty()) continue; // nothing of it on the volume
        if (CountFragments(extents) > 1) return false;
        if (first) {
            expected = extents[0].lcn;
            first = false;
        }
        if (extents[0].lcn != expected) return false;
        expected += file.clusters;
    }
    return true;
}

// Moves the files one after the other into free runs of the volume.
int MoveSequence(VolumeBackend* backend, VolumeHandle* volume, const std::vector<SequenceFile>& files,
                 int64_t total, int32_t cluster, DefragProgress callback, void* userData) {
    int64_t remaining = total + 2;
    int64_t length = remaining;
    // An avail of -1, for a null volume or a failed search, is below any cluster count, so the
    // first file searches again in the loop and an error is reported there.
    int64_t target = volume ? GetFreeBlocks(volume, &length) : -1;
    int64_t avail = target < 0 ? -1 : std::min(length - 8, remaining) - 8;

    for (size_t k = 0; k < files.size(); ++k) {
        const SequenceFile& file = files[k];
        if (avail < file.clusters) {
            // One search: the volume does not change between searches, so a run that is too short
            // now would be found again and again.
            length = remaining;
            errno = 0;
            target = volume ? GetFreeBlocks(volume, &length) : -1;
            if (target < 0) return Fail(volume ? ErrnoOr(ENOSPC) : EBADF);
            avail = std::min(length - 8, remaining);
            // Unlike in DefragFile, a file is not split over runs: it must fit whole into the one
            // found.
            if (avail < file.clusters) return Fail(ENOSPC);
        }
        // Called before the file is touched, with the share of files already handled: the third of
        // four gets 0.5. Stopping leaves the earlier files in their new places.
        if (callback && !callback(float(k) / float(files.size()), file.name.c_str(), userData))
            return Fail(kStoppedByCallback);
        if (file.clusters > 0) {
            uint64_t size = 0;
            int error = backend->GetFileSize(file.name, size);
            if (error) return Fail(error);
            int64_t count = std::max<int64_t>(ClustersOf(size, cluster), 1);
            error = backend->MoveClusters(volume, file.name, 0, target, static_cast<uint32_t>(count));
            if (error) return Fail(error);
        }
        // target walks on within the same run, so the next file begins where this one's listed
        // clusters end; files of 0 clusters take no room.
        remaining -= file.clusters;
        avail -= file.clusters;
        target += file.clusters;
    }
    if (callback) callback(1.0f, nullptr, userData);
    return 0;
}

// Rewrites every fragmented file of the sequence, in order.
int RewriteSequence(VolumeBackend* backend, const std::vector<SequenceFile>& files, DefragProgress callback,
                    void* userData) {
    std::vector<VolumeExtent> extents;
    for (size_t k = 0; k < files.size(); ++k) {
        const SequenceFile& file = files[k];
        if (callback && !callback(float(k) / float(files.size()), file.name.c_str(), userData))
            return Fail(kStoppedByCallback);
        // A file is skipped only when its extents could be read and form one piece; if the query
        // fails, it is rewritten. Files in one piece stay where they lie, even when scattered over
        // the volume.
        if (backend->GetRetrievalPointers(file.name, extents, kManyExtents) == 0 &&
            CountFragments(extents) <= 1)
            continue;
        int error = backend->RewriteContiguous(file.name);
        if (error == EMLINK) continue; // left alone and reported by the back end
        if (error) return Fail(error);
    }
    if (callback) callback(1.0f, nullptr, userData);
    return 0;
}

} // namespace

int Defrag(const char* path) {
    std::string full = VolumeFullPath(path);
    if (full.empty()) return EINVAL;
    return DefragFile(GetVolumeBackend(), full);
}

int DefragSeq(const char* pattern, DefragProgress callback, void* userData) {
    VolumeBackend* backend = GetVolumeBackend();
    std::string full = VolumeFullPath(pattern);
    if (full.empty()) return -1;
    std::string folder = full.substr(0, full.find_last_of('/') + 1);

    std::vector<FolderEntry> entries;
    backend->ListFiles(full, entries);
    int32_t cluster = backend->GetBytesPerCluster(full);

    std::vector<SequenceFile> files;
    int64_t total = 0;
    for (const FolderEntry& entry : entries) {
        if (entry.IsDir()) continue;
        SequenceFile file;
        file.name = folder + entry.name;
        file.size = entry.size;
        file.clusters = cluster > 0 ? ClustersOf(entry.size, cluster) : 0;
        total += file.clusters;
        files.push_back(std::move(file));
    }
    if (files.empty()) return -1;
    if (cluster <= 0) return 0;
    if (files.size() == 1) return DefragFile(backend, files[0].name);

    VolumeHandle* volume = backend->CanMoveClusters() ? backend->OpenVolume(full) : nullptr;
    VolumeCloser closer{backend, volume};

    // The order of names decides the order in which files are placed and reported to the callback.
    std::sort(files.begin(), files.end(),
              [](const SequenceFile& a, const SequenceFile& b) { return AsciiLess(a.name, b.name); });

    if (AlreadyInPlace(backend, files)) {
        if (callback) callback(1.0f, nullptr, userData);
        return 0;
    }
    if (backend->CanMoveClusters())
        return MoveSequence(backend, volume, files, total, cluster, callback, userData);
    return RewriteSequence(backend, files, callback, userData);
}
