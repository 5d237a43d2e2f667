/*
 * Tells how files and free space lie on a volume and passes cluster moves on, leaving the volume
 * work to the current VolumeBackend. The path functions first make their path absolute with
 * VolumeFullPath and do without the back end's answer when that comes back empty. A handle from
 * GetVolumeHandle goes into GetMFTZone, MoveFile or GetFreeBlocks and ends in CloseVolumeHandle.
 * These look the back end up anew at each call, so it must stay the same for as long as a handle
 * is open.
 */
#include "script/util/VolumeQueries.h"

#include "script/util/NativePath.h"
#include "script/util/VolumeBackend.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/ioctl.h>
#include <unistd.h>

VolumeBackend* LinuxVolumeBackend(); // LinuxVolume.cpp

namespace {
// Null stands for the Linux back end, which is looked up when needed. Atomic, so that a swap and a
// lookup on different threads do not race on the pointer; the object itself must outlive its use.
std::atomic<VolumeBackend*> g_Backend{nullptr};

// One bitmap request fills 65536 bytes, of which 16 are its header.
constexpr size_t kBitmapBytes = 65536 - 16;

} // namespace

VolumeBackend* GetVolumeBackend() {
    VolumeBackend* backend = g_Backend.load();
    return backend ? backend : LinuxVolumeBackend();
}

VolumeBackend* SetVolumeBackend(VolumeBackend* backend) {
    // The exchange stores the new back end and fetches the old one in one step. A null predecessor
    // is returned as the Linux back end, so the result can always be passed back in to restore it.
    VolumeBackend* previous = g_Backend.exchange(backend);
    return previous ? previous : LinuxVolumeBackend();
}

int CountFragments(const std::vector<VolumeExtent>& extents) {
    int count = static_cast<int>(extents.size());
    int64_t startVcn = 0; // first cluster of the extent before
    for (size_t i = 1; i < extents.size(); ++i) {
        const VolumeExtent& before = extents[i - 1];
        // The extent before ends at its lcn plus its length in clusters. For (nextVcn, lcn) = (10,
        // 100), (20, 110), (30, 200), the second starts at 100 + 10 and is joined, the third does
        // not start at 110 + 10, so the count is 2.
        if (extents[i].lcn == before.lcn + (before.nextVcn - startVcn)) --count;
        startVcn = before.nextVcn;
    }
    return count;
}

std::string VolumeFullPath(const char* path) {
    if (!path || !*path || IsUnexpandedPrefix(path)) return {};
    std::string native = NativePath(path);
    if (native[0] == '/') return native;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return {};
    std::string full = cwd;
    // The root folder already ends in '/', so only other folders get one added.
    if (full.back() != '/') full += '/';
    return full + native;
}

// The default file services of a back end work on the real file system.
int VolumeBackend::GetFileSize(const std::string& path, uint64_t& size) {
    FolderEntry entry;
    if (!QueryFileEntry(path.c_str(), entry)) return ErrnoOr(ENOENT);
    size = entry.size;
    return 0;
}

bool VolumeBackend::ListFiles(const std::string& pattern, std::vector<FolderEntry>& entries) {
    FolderSearch search;
    FolderEntry entry;
    if (!search.First(pattern.c_str(), entry)) return false;
    do {
        // Matches are appended; entries the caller already had in the list stay there.
        entries.push_back(entry);
    } while (search.Next(entry));
    return true;
}

int VolumeBackend::RewriteContiguous(const std::string&) {
    // A back end whose CanMoveClusters is false has to override this, or its files cannot be made
    // contiguous.
    return EOPNOTSUPP;
}

bool DoIOCtl(int handle, unsigned long code, const void* in, uint32_t inSize, void* out, uint32_t outSize,
             uint32_t* bytesReturned) {
    void* argument = out;
    // ioctl takes a single pointer for both directions, so the input is first copied into the
    // output buffer, cut to the smaller size. With no output buffer, the input is passed itself.
    if (out && in && in != out) memcpy(out, in, inSize < outSize ? inSize : outSize);
    if (!out) argument = const_cast<void*>(in);
    if (ioctl(handle, code, argument) < 0) return false;
    // ioctl does not tell how many bytes it filled in, so success reports the full size of the
    // output buffer.
    if (bytesReturned) *bytesReturned = out ? outSize : 0;
    return true;
}

VolumeHandle* GetVolumeHandle(const char* path) {
    std::string full = VolumeFullPath(path);
    if (full.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    return GetVolumeBackend()->OpenVolume(full);
}

void CloseVolumeHandle(VolumeHandle* volume) {
    // Must run under the back end that opened the handle, as only that one knows how to release
    // it.
    if (volume) GetVolumeBackend()->CloseVolume(volume);
}

int32_t GetBytesPerCluster(const char* path) {
    std::string full = VolumeFullPath(path);
    if (full.empty()) return 0;
    int32_t size = GetVolumeBackend()->GetBytesPerCluster(full);
    return size > 0 ? size : 0;
}

int GetMFTZone(VolumeHandle* volume, int64_t* zoneStart, int64_t* zoneEnd) {
    int64_t start = 0, end = 0;
    // The results go through locals, so on an error the caller's variables keep their values.
    int error = volume ? GetVolumeBackend()->GetVolumeData(volume, start, end) : EBADF;
    if (error) return error;
    if (zoneStart) *zoneStart = start;
    if (zoneEnd) *zoneEnd = end;
    return 0;
}

int MoveFile(VolumeHandle* volume, const char* path, int64_t vcn, int64_t lcn, int64_t count) {
    VolumeBackend* backend = GetVolumeBackend();
    std::string full = VolumeFullPath(path);
    if (full.empty()) return EINVAL;
    uint64_t size = 0;
    // Asked even when count is given, so a missing file is reported before any move is tried.
    int error = backend->GetFileSize(full, size);
    if (error) return error;
    if (count == -1) {
        int32_t cluster = backend->GetBytesPerCluster(full);
        if (cluster > 0) {
            // A count of -1 means the whole file, rounded up to full clusters: 10000 bytes in
            // clusters of 4096 give (10000 + 4095) / 4096 = 3. An empty file counts as one
            // cluster.
            count = static_cast<int64_t>((size + cluster - 1) / cluster);
            if (count < 1) count = 1;
        }
    }
    if (!volume) return EBADF;
    return backend->MoveClusters(volume, full, vcn, lcn, static_cast<uint32_t>(count));
}

int GetNumExtents(const char* path) {
    VolumeBackend* backend = GetVolumeBackend();
    std::string full = VolumeFullPath(path);
    if (full.empty()) return 0;
    if (!backend->IsFixedDrive(full)) return -1;
    std::vector<VolumeExtent> extents;
    // Asks for no more than kFewExtents, so 5 means five or more. That still tells one piece from
    // several without fetching a long list. Adjacent extents are not joined here, unlike in
    // GetFileExtents.
    int error = backend->GetRetrievalPointers(full, extents, kFewExtents);
    if (error != 0 && error != kVolumeMoreData) {
        errno = error;
        return 0;
    }
    return static_cast<int>(extents.size());
}

int GetFileExtents(const char* path, bool verbose, int* fragments, int64_t* firstLcn) {
    VolumeBackend* backend = GetVolumeBackend();
    std::string full = VolumeFullPath(path);
    int32_t cluster = full.empty() ? 0 : backend->GetBytesPerCluster(full);
    if (cluster < 0) cluster = 0;

    std::vector<VolumeExtent> extents;
    int error = full.empty() ? EINVAL : backend->GetRetrievalPointers(full, extents, kManyExtents);
    if (error == ENOENT || error == EACCES || error == EINVAL || error == EISDIR || error == ELOOP) {
        if (verbose) printf("Could not open file \"%s\"\n", path ? path : "");
        return error;
    }
    if (error != 0 && error != kVolumeMoreData) {
        if (verbose) printf("Could not examine \"%s\"\n", path ? path : "");
        return error;
    }

    // The raw extent count; CountFragments replaces it below with the count after joining adjacent
    // extents.
    if (fragments) *fragments = static_cast<int>(extents.size());
    if (!extents.empty() && firstLcn) *firstLcn = extents[0].lcn;
    if (verbose) {
        // One line per run of adjacent extents.
        int64_t vcn = 0;
        size_t i = 0;
        while (i < extents.size()) {
            int64_t start = extents[i].lcn;
            int64_t length = extents[i].nextVcn - vcn;
            vcn = extents[i].nextVcn;
            ++i;
            while (i < extents.size() && extents[i].lcn == start + length) {
                // vcn is the first cluster of the extent being added, so the difference is that
                // extent's own length. It has to be taken before vcn moves on.
                length += extents[i].nextVcn - vcn;
                vcn = extents[i].nextVcn;
                ++i;
            }
            printf("   Start: %10" PRId64 "   Length: %10" PRId64 " (%" PRId64 " KB)\n", start, length,
                   length * cluster / 1024);
        }
    }
    int count = CountFragments(extents);
    if (fragments) *fragments = count;
    if (verbose) printf("File has %d extents\n", count);
    // Can be kVolumeMoreData: the outputs are then filled in, but describe only the first
    // kManyExtents extents.
    return error;
}

int64_t GetFreeBlocks(VolumeHandle* volume, int64_t* length) {
    VolumeBackend* backend = GetVolumeBackend();
    // *length goes in as the length looked for and comes out as the length found. With 0 or a null
    // pointer, the whole bitmap is searched for its longest run.
    const int64_t wanted = length ? *length : 0;

    int64_t zoneStart = 0, zoneEnd = 0;
    if (!volume || backend->GetVolumeData(volume, zoneStart, zoneEnd) != 0) zoneStart = zoneEnd = 0;

    std::unique_ptr<uint8_t[]> bits(new uint8_t[kBitmapBytes]);
    int64_t open = 0;     // length of the open run in whole bytes; 0 = no run open
    int64_t runStart = 0; // first cluster of the open run
    int64_t best = 0;     // longest run seen
    int64_t bestStart = -1;
    int64_t requestLcn = 0;
    bool success = false;
    bool stopped = false;

    for (;;) {
        size_t returned = 0;
        int status =
            volume ? backend->GetVolumeBitmap(volume, requestLcn, bits.get(), kBitmapBytes, returned) : EBADF;
        if (status != 0 && status != kVolumeMoreData) {
            // The search ends with -1, though *length still receives the best run seen up to here.
            errno = status;
            break;
        }
        for (size_t i = 0; i < returned && !stopped; ++i) {
            uint8_t byte = bits[i];
            int64_t byteLcn = requestLcn + 8 * static_cast<int64_t>(i);
            if (open > 0 && byte == 0) {
                ++open;
            } else if (open == 0) {
                // A run opens after the byte's highest used cluster, never inside the MFT zone.
                int p = byte ? 32 - __builtin_clz(byte) : 0;
                // p is one past the highest used bit: 0x05 gives 32 - 29 = 3, so the run starts at
                // the byte's fourth cluster. From 0x80 on p is 8 and no run opens.
                if (p < 8) {
                    runStart = byteLcn + p;
                    if (runStart < zoneStart || runStart > zoneEnd) open = 1;
                }
            } else {
                // The first byte of a run counts as 8 free clusters.
                int q = __builtin_ctz(byte);
                // q counts the free clusters below the byte's lowest used one. Two zero bytes
                // followed by 0x04 give open = 2 and q = 2, a run of 8 * 2 + 2 = 18.
                int64_t runLength = 8 * open + q;
                if (runLength > best) {
                    best = runLength;
                    bestStart = runStart;
                }
                if (wanted > 0 && runLength >= wanted) {
                    // The counter keeps the run's length, and the end-of-buffer rule below then
                    // reports eight times it.
                    open = runLength;
                    stopped = true;
                    break;
                }
                open = 0;
            }
        }
        // A run that reaches the end of the buffer is measured but stays open, so the next
        // request's bytes can lengthen it.
        if (open > 0 && 8 * open > best) {
            best = 8 * open;
            bestStart = runStart;
        }
        if (stopped || status == 0) {
            success = true;
            break;
        }
        // Advances by whole bytes, which keeps the start a multiple of 8 as GetVolumeBitmap
        // requires.
        requestLcn += 8 * static_cast<int64_t>(returned);
        if (returned == 0) { // a back end that reports more but gives nothing would never end
            errno = EIO;
            break;
        }
    }
    if (length) *length = best;
    return success ? bestStart : -1;
}

void DumpFileExtents(const char* path) {
    std::string full = VolumeFullPath(path);
    if (full.empty()) return;
    std::vector<VolumeExtent> extents;
    GetVolumeBackend()->GetRetrievalPointers(full, extents, kManyExtents);
}
