// frame_cache_bench [folder] [frames]: how fast the frame cache fills and decodes, each against a
// baseline doing the same work in the same run.
//
// Fixtures, written into the folder (default: the current one) unless already there with the
// right size: `frames` (default 48) 2048 x 1556 10-bit DPX files through the DPX writer, and
// frames * 2 / 3 (default 32) JPEG files of the same picture at quality 95. The folder's drive
// type and whether O_DIRECT was accepted are printed: on tmpfs both read paths are buffered, so
// use a disk folder.
//
// A. Fill, read mode 1 (O_DIRECT) and read mode 3 (buffered, read-through flag set): loader-count
//    threads reading whole files into 64 KB-aligned buffers, against the real FileCache opening
//    every DPX with no render system (read, never decoded) until GetState gives 4 for all, polled
//    every millisecond. Every file leaves the page cache before every round (the share of the set
//    still resident after a drop is printed). After a warm-up the two alternate; medians in MB/s
//    and their ratio (cache / baseline) are printed. Two more kinds of baseline round read each
//    file into a new buffer held until the round ends (what the fill would cost if the cache did
//    not reuse the buffers that earlier frames gave up), and into one buffer per file reused by
//    every round (as much memory as the cache writes into).
// B. Decode, files warm in the page cache, read-through on: one thread decoding every fixture from
//    memory through ImageReader into a heap target of the form a decoder writes into, that of the
//    entry's texture when mapped (f1 frames/s; a reader that decodes nothing gives no ratio), and
//    into a new target per frame, held to the end of the round (what decoding would cost if the
//    textures that earlier frames gave up were not reused); against the cache with "CORES=" N
//    decoding into main-memory textures of a render system (fN) for N = 1, 2, 4 and half the
//    processors when larger. fN / (N x f1) is printed per format, with the load-only time of the
//    same set. Needs a display (run under xvfb-run); without one the disk-test threads of kind 2
//    stand in for the decoders, and the program says so.
//
// It prints figures and never gates anything. Pin it and note the load, e.g.
//   taskset -c 2-5 xvfb-run -a frame_cache_bench /var/tmp/fcb 48
#include "RenderDevices/LowLevel2/LowLevel.h"
#include "bench/BenchPictures.h"
#include "bench/BenchStats.h"
#include "engine/RenderSystem.h"
#include "media/cache/base/FileCache.h"
#include "media/cache/entryFileCache.h"
#include "media/formats/ImageFormat.h"
#include "media/formats/ImageTypes.h"
#include "media/formats/ImageWriter.h"
#include "settings/base/ConfigValues.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kWidth = 2048, kHeight = 1556;
constexpr size_t kAlignment = 65536;
constexpr int kRounds = 5;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The fixtures of one kind; an existing file of the first one's size is kept.
std::vector<std::string> Fixtures(const std::string& folder, const char* extension, int count, bool dpx) {
    return BenchPictureSet(folder, "fcb_", extension, count, 0, kWidth, kHeight, dpx);
}

uint64_t TotalBytes(const std::vector<std::string>& paths) {
    uint64_t total = 0;
    for (const auto& path : paths)
        total += std::filesystem::file_size(path);
    return total;
}

void DropFromPageCache(const std::vector<std::string>& paths) {
    for (const auto& path : paths) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        fdatasync(fd);
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

// The share of the set's pages in the page cache (mincore over a mapping of each file).
double ResidentShare(const std::vector<std::string>& paths) {
    const long page = sysconf(_SC_PAGESIZE);
    uint64_t resident = 0, total = 0;
    for (const auto& path : paths) {
        int fd = open(path.c_str(), O_RDONLY);
        if (fd < 0) continue;
        struct stat info;
        if (fstat(fd, &info) == 0 && info.st_size > 0) {
            void* view = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
            if (view != MAP_FAILED) {
                std::vector<unsigned char> pages((size_t(info.st_size) + page - 1) / page);
                if (mincore(view, size_t(info.st_size), pages.data()) == 0)
                    for (unsigned char p : pages)
                        resident += p & 1;
                total += pages.size();
                munmap(view, size_t(info.st_size));
            }
        }
        close(fd);
    }
    return total ? double(resident) / double(total) : 0;
}

void WarmPageCache(const std::vector<std::string>& paths) {
    std::vector<char> block(1 << 20);
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        while (in.read(block.data(), (std::streamsize)block.size()) || in.gcount() > 0) {
        }
    }
}

// The drive type of the folder: the mount whose root is the longest prefix of its path.
const char* DriveTypeName(const std::string& folder) {
    std::string internal = std::filesystem::absolute(folder).lexically_normal().string() + "/";
    std::replace(internal.begin(), internal.end(), '/', '\\');
    size_t best = 0;
    int32_t type = kDriveUnknown;
    for (const DriveInfo& drive : GetDriveTable()) {
        const std::string root = drive.root.Text();
        if (root.size() > best && internal.compare(0, root.size(), root) == 0)
            best = root.size(), type = drive.type;
    }
    switch (type) {
    case kDriveFixed:
        return "fixed (local block device)";
    case kDriveRemote:
        return "remote";
    case kDriveCdRom:
        return "cd-rom";
    case kDriveRamDisk:
        return "ram disk (tmpfs)";
    default:
        return "unknown";
    }
}

bool DirectAccepted(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECT);
    if (fd < 0) return false;
    void* block = std::aligned_alloc(kAlignment, kAlignment);
    const bool ok = read(fd, block, kAlignment) > 0;
    std::free(block);
    close(fd);
    return ok;
}

// One whole file as a loader reads it, without any cache code: whole-sector O_DIRECT requests,
// or one buffered read of the whole size.
uint64_t ReadLikeALoader(const std::string& path, bool direct, void* buffer, uint64_t capacity) {
    int fd = open(path.c_str(), O_RDONLY | (direct ? O_DIRECT : 0));
    if (fd < 0) return 0;
    struct stat info;
    fstat(fd, &info);
    const uint64_t size = (uint64_t)info.st_size;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    uint64_t done = 0;
    const uint64_t sector = 4096;
    while (done < size) {
        const uint64_t request = direct ? (size - done + sector - 1) / sector * sector : size - done;
        const ssize_t got = read(fd, static_cast<char*>(buffer) + done, std::min(request, capacity - done));
        if (got <= 0) break;
        done += (uint64_t)got;
    }
    close(fd);
    return done;
}

// Where a baseline thread reads each file: into a buffer of its own that it reuses for every
// file, into a new buffer per file held until the round ends, or into the file's own buffer, made
// once and reused by every round, as the cache reuses the buffers that the last round's frames
// gave up.
enum class Buffers { PerThread, NewPerFile, PerFile };

uint64_t BufferCapacity(const std::vector<std::string>& paths) {
    return (std::filesystem::file_size(paths[0]) + 2 * kAlignment) / kAlignment * kAlignment;
}

// Seconds for `threads` threads, each taking the next file, to read the whole set. perFile holds
// the files' own buffers for Buffers::PerFile.
double BaselineFill(const std::vector<std::string>& paths, int threads, bool direct, Buffers buffers,
                    const std::vector<void*>& perFile) {
    const uint64_t capacity = BufferCapacity(paths);
    std::atomic<size_t> next{0};
    std::vector<void*> made(paths.size(), nullptr);
    const auto start = Clock::now();
    std::vector<std::thread> readers;
    for (int t = 0; t < threads; ++t)
        readers.emplace_back([&] {
            void* own = buffers == Buffers::PerThread ? std::aligned_alloc(kAlignment, capacity) : nullptr;
            for (size_t i; (i = next.fetch_add(1)) < paths.size();) {
                void* buffer = own;
                if (buffers == Buffers::NewPerFile)
                    buffer = made[i] = std::aligned_alloc(kAlignment, capacity);
                if (buffers == Buffers::PerFile) buffer = perFile[i];
                ReadLikeALoader(paths[i], direct, buffer, capacity);
            }
            std::free(own);
        });
    for (auto& reader : readers)
        reader.join();
    const double seconds = Seconds(start);
    for (void* buffer : made)
        std::free(buffer);
    return seconds;
}

// Seconds from the first open until every frame is ready (state 4), polled every millisecond;
// the ids are released and the unused frames purged afterwards. failures counts state 5 answers.
double CacheRound(FileCache& cache, const std::vector<std::string>& paths, RenderSystem* system,
                  int* failures = nullptr) {
    const uint64_t id = cache.NewCacheId(nullptr);
    const auto start = Clock::now();
    std::vector<uint64_t> serials;
    for (const auto& path : paths)
        serials.push_back(cache.OpenSource(id, path.c_str(), 0, nullptr, system, nullptr, 0, false, 0, 0));
    std::vector<bool> done(serials.size(), false);
    size_t left = serials.size();
    while (left > 0) {
        for (size_t i = 0; i < serials.size(); ++i) {
            if (done[i]) continue;
            const int state = serials[i] ? cache.GetState(id, serials[i], 0) : kCacheStateFailed;
            if (state == kCacheStateReady || state == kCacheStateFailed) {
                done[i] = true;
                --left;
                if (state == kCacheStateFailed && failures) ++*failures;
            }
        }
        if (left) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = Seconds(start);
    cache.ReleaseCacheId(id);
    cache.PurgeUnusedReady();
    return seconds;
}

void FillPart(const std::vector<std::string>& dpx, int loaders) {
    const double megabytes = double(TotalBytes(dpx)) / 1e6;
    for (int mode : {kReadUnbuffered, kReadThrough}) {
        FileCache cache(loaders, 1);
        cache.SetMemoryLimit(int64_t(megabytes * 2e6) + 1000000000);
        cache.SetOsCacheFlags(mode == kReadThrough, false);
        const bool direct = mode == kReadUnbuffered;
        std::vector<void*> perFile;
        for (size_t i = 0; i < dpx.size(); ++i)
            perFile.push_back(std::aligned_alloc(kAlignment, BufferCapacity(dpx)));
        auto baseline = [&](Buffers buffers) {
            DropFromPageCache(dpx);
            return megabytes / BaselineFill(dpx, loaders, direct, buffers, perFile);
        };
        int failures = 0;
        auto cached = [&] {
            DropFromPageCache(dpx);
            return megabytes / CacheRound(cache, dpx, nullptr, &failures);
        };
        if (!direct) {
            // The buffered rounds must start cold: after the drop nothing of the set may be left.
            DropFromPageCache(dpx);
            std::printf("A. page cache after the drop: %.1f%% of the set resident\n",
                        100 * ResidentShare(dpx));
        }
        for (Buffers buffers : {Buffers::PerThread, Buffers::NewPerFile, Buffers::PerFile})
            baseline(buffers);
        cached(); // warm-up
        std::vector<double> base, held, own, ours, ratios, heldRatios, ownRatios;
        for (int r = 0; r < kRounds; ++r) {
            base.push_back(baseline(Buffers::PerThread));
            held.push_back(baseline(Buffers::NewPerFile));
            own.push_back(baseline(Buffers::PerFile));
            ours.push_back(cached());
            ratios.push_back(ours.back() / base.back());
            heldRatios.push_back(ours.back() / held.back());
            ownRatios.push_back(ours.back() / own.back());
        }
        for (void* buffer : perFile)
            std::free(buffer);
        std::printf("A. fill, read mode %d (%s), %d loaders, %zu files, %.0f MB:\n", mode,
                    direct ? "O_DIRECT" : "buffered, read-through", loaders, dpx.size(), megabytes);
        std::printf("   baseline median %.0f MB/s (%.0f..%.0f), cache median %.0f MB/s (%.0f..%.0f)\n",
                    Median(base), Quantile(base, 0.25), Quantile(base, 0.75), Median(ours),
                    Quantile(ours, 0.25), Quantile(ours, 0.75));
        std::printf("   cache / baseline: median %.2f (quartiles %.2f..%.2f)%s\n", Median(ratios),
                    Quantile(ratios, 0.25), Quantile(ratios, 0.75), failures ? " (some frames failed)" : "");
        // The cache keeps every file it reads, in buffers that the frames released between rounds
        // gave up. What new memory for each file costs the baseline shows what that reuse saves.
        std::printf("   baseline into a new buffer per file, held to the end of the round: median %.0f MB/s "
                    "(%.0f..%.0f); cache / that: median %.2f (quartiles %.2f..%.2f)\n",
                    Median(held), Quantile(held, 0.25), Quantile(held, 0.75), Median(heldRatios),
                    Quantile(heldRatios, 0.25), Quantile(heldRatios, 0.75));
        // One buffer per file, reused by every round: as much memory as the cache writes into.
        std::printf("   baseline into one buffer per file, reused by every round: median %.0f MB/s "
                    "(%.0f..%.0f); cache / that: median %.2f (quartiles %.2f..%.2f)\n",
                    Median(own), Quantile(own, 0.25), Quantile(own, 0.75), Median(ownRatios),
                    Quantile(ownRatios, 0.25), Quantile(ownRatios, 0.75));
        cache.Stop();
        cache.StopDecoders();
    }
}

// The decoded form of each fixture, from a load-only entry.
PixelBuf DecodedForm(FileCache& cache, const std::string& path) {
    const uint64_t id = cache.NewCacheId(nullptr);
    const uint64_t serial = cache.OpenSource(id, path.c_str(), 0, nullptr, nullptr, nullptr, 0, false, 0, 0);
    while (serial && cache.GetState(id, serial, 0) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ImagePair info = ZeroImagePair();
    cache.GetInfo(serial, &info);
    cache.ReleaseCacheId(id);
    cache.PurgeUnusedReady();
    return info.target;
}

// The pixel target a decoder writes into for an entry of this decoded form: the mapped form of a
// main-memory texture made as the cache makes it (a 3-channel image is stored with 4, for
// instance). Without a render system, the 4-channel scratch form of the kind-2 test threads.
PixelBuf MappedForm(RenderSystem* system, const PixelBuf& form) {
    PixelBuf mapped = form;
    mapped.channels = 4;
    mapped.rowBytes = uint32_t(form.width * 4 * form.depth / 8);
    mapped.data = nullptr;
    if (!system) return mapped;
    TextureDesc desc;
    desc.width = form.width;
    desc.height = uint32_t(form.height);
    desc.channels = uint32_t(form.channels);
    desc.bitsPerChannel = uint32_t(form.depth);
    desc.pixelType = uint32_t(form.kind);
    desc.spare = form.layout;
    desc.usage = kTextureUsageCpu;
    RenderTexture* texture = system->CreateTexture(desc);
    if (!texture) return mapped;
    TextureLock lock;
    if (texture->WriteStart(&lock, 0)) {
        mapped.rowBytes = lock.rowPitch;
        mapped.width = uint32_t(std::max(lock.width, 0));
        mapped.height = lock.height;
        mapped.depth = int32_t(lock.bitsPerChannel);
        mapped.channels = int32_t(lock.channels);
        mapped.kind = int32_t(lock.kind);
        mapped.layout = lock.layoutCode;
        texture->WriteEnd();
    }
    system->ReleaseTexture(texture);
    return mapped;
}

using FileBytes = std::vector<std::vector<char>>;

FileBytes ReadFiles(const std::vector<std::string>& paths) {
    FileBytes files;
    for (const auto& path : paths) {
        std::ifstream in(path, std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Decodes one file from memory into the target; false when the reader refuses it. The readers
// take the format from the name.
bool DecodeInto(const std::string& name, int32_t imageType, const std::vector<char>& file, PixelBuf target) {
    ImageReader handle;
    if (!target.data || !handle.OpenMemory(name.c_str(), imageType, file.data(), file.size(), nullptr))
        return false;
    handle.Read(&target, nullptr);
    handle.FreeMemory();
    handle.Close();
    return true;
}

// Frames per second of one thread decoding every file from memory into a heap target of the
// mapped form: one target reused for every file, or (fresh) a new target per file held until the
// round ends, as if every decode wrote into memory never used before. Files that a reader
// refuses, or that it decodes into nothing, give 0: a baseline that decodes nothing would make any
// ratio meaningless.
double OneCoreDecode(const std::vector<std::string>& paths, const PixelBuf& form, int32_t imageType,
                     bool fresh) {
    const FileBytes files = ReadFiles(paths);
    const size_t bytes = size_t(form.rowBytes) * std::max(form.height, 1);
    std::vector<uint8_t> reused(fresh ? 0 : bytes);
    std::vector<double> rates;
    for (int round = 0; round < 4; ++round) { // the first round warms the reader up
        std::fill(reused.begin(), reused.end(), uint8_t(0));
        std::vector<uint8_t*> held;
        const auto start = Clock::now();
        for (const auto& file : files) {
            PixelBuf t = form;
            if (fresh) { // new memory, never touched before
                void* view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
                held.push_back(view == MAP_FAILED ? nullptr : static_cast<uint8_t*>(view));
            }
            t.data = fresh ? held.back() : reused.data();
            if (!DecodeInto(paths[0], imageType, file, t)) {
                for (uint8_t* target : held)
                    if (target) munmap(target, bytes);
                return 0;
            }
        }
        const double seconds = Seconds(start);
        const uint8_t* last = fresh ? held.back() : reused.data();
        const bool decoded = std::any_of(last, last + bytes, [](uint8_t v) { return v != 0; });
        for (uint8_t* target : held)
            munmap(target, bytes);
        if (!decoded) return 0;
        if (round > 0) rates.push_back(double(files.size()) / seconds);
    }
    return Median(rates);
}

// Seconds for n threads to decode the set without the cache, each taking the next file into a
// target of its own that it reuses: what n decoders can give on this machine at best (processors
// that a pinned run shares may be siblings of one physical core, or busy with other work).
double ThreadsDecode(const std::vector<std::string>& paths, const FileBytes& files, const PixelBuf& form,
                     int32_t imageType, int n) {
    const size_t bytes = size_t(form.rowBytes) * std::max(form.height, 1);
    std::vector<std::vector<uint8_t>> targets(size_t(n), std::vector<uint8_t>(bytes, 0));
    std::atomic<size_t> next{0};
    const auto start = Clock::now();
    std::vector<std::thread> decoders;
    for (int t = 0; t < n; ++t)
        decoders.emplace_back([&, t] {
            PixelBuf target = form;
            target.data = targets[size_t(t)].data();
            for (size_t i; (i = next.fetch_add(1)) < files.size();)
                DecodeInto(paths[0], imageType, files[i], target);
        });
    for (auto& decoder : decoders)
        decoder.join();
    return Seconds(start);
}

void DecodePart(const std::vector<std::string>& dpx, const std::vector<std::string>& jpg, int loaders) {
    struct Set {
        const char* name;
        const std::vector<std::string>* paths;
        int32_t type;
        PixelBuf form{};
        bool measured = false;
        double f1 = 0;
        double f1Fresh = 0;
        double loadOnly = 0;
    } sets[] = {{"DPX", &dpx, kImageDpx}, {"JPEG", &jpg, kImageJpeg}};
    WarmPageCache(dpx);
    WarmPageCache(jpg);
    {
        FileCache loadOnly(loaders, 1);
        loadOnly.SetMemoryLimit(8000000000);
        loadOnly.SetOsCacheFlags(true, false);
        for (Set& set : sets) {
            set.form = DecodedForm(loadOnly, (*set.paths)[0]);
            std::vector<double> times;
            for (int r = 0; r < 3; ++r)
                times.push_back(CacheRound(loadOnly, *set.paths, nullptr));
            set.loadOnly = Median(times);
            std::printf("B. %s: decoded form %u x %d, %d channels, %d bits; load only through the cache: "
                        "%.3f s for %zu frames\n",
                        set.name, set.form.width, set.form.height, set.form.channels, set.form.depth,
                        set.loadOnly, set.paths->size());
        }
        loadOnly.Stop();
        loadOnly.StopDecoders();
    }

    std::vector<int> counts = {1, 2, 4};
    const int half = int(std::thread::hardware_concurrency() / 2);
    if (half > 4) counts.push_back(half);
    SetFileCacheFactory(&MakeFileCache);
    SetConfiguredLoaderThreads(loaders);
    for (int n : counts) {
        SetConfiguredCores(n);
        RenderSystem system;
        const bool display = RenderSystemInit(&system, RenderSystemSetup{}) != nullptr && system.frameCache;
        std::unique_ptr<FileCache> standIn;
        FileCache* cache = system.frameCache;
        if (!display) {
            // No display: kind-2 disk-test threads decode into scratch buffers instead.
            standIn = std::make_unique<FileCache>(loaders, n);
            standIn->SetTestMode(2);
            cache = standIn.get();
        }
        cache->SetMemoryLimit(8000000000);
        cache->SetOsCacheFlags(true, false);
        for (Set& set : sets) {
            if (set.measured) continue;
            set.measured = true;
            // One core, measured once the render system exists: its target is the texture form.
            const PixelBuf target = MappedForm(display ? &system : nullptr, set.form);
            set.f1 = OneCoreDecode(*set.paths, target, set.type, false);
            set.f1Fresh = OneCoreDecode(*set.paths, target, set.type, true);
            std::printf("B. %s, one core into a %d-channel %d-bit target: %.1f frames/s; into a new target "
                        "per frame: %.1f frames/s%s\n",
                        set.name, target.channels, target.depth, set.f1, set.f1Fresh,
                        set.f1 > 0 ? "" : " (the reader decoded nothing: no ratio)");
        }
        for (Set& set : sets) {
            int failures = 0;
            const PixelBuf target = MappedForm(display ? &system : nullptr, set.form);
            const FileBytes files = ReadFiles(*set.paths);
            CacheRound(*cache, *set.paths, &system, &failures); // warm-up
            ThreadsDecode(*set.paths, files, target, set.type, n);
            // The cache alternates with n threads decoding the same set without it.
            std::vector<double> rates, threadRates, shares;
            for (int r = 0; r < 5; ++r) {
                threadRates.push_back(double(files.size()) /
                                      ThreadsDecode(*set.paths, files, target, set.type, n));
                rates.push_back(double(set.paths->size()) /
                                CacheRound(*cache, *set.paths, &system, &failures));
                shares.push_back(rates.back() / threadRates.back());
            }
            const double fn = Median(rates);
            std::printf("B. %s, N = %d%s: %.1f frames/s (%.1f..%.1f), fN / (N x f1) = %.2f; against new "
                        "targets: %.2f%s\n",
                        set.name, n,
                        display ? "" : " (no display: disk-test threads of kind 2 stand in for the decoders)",
                        fn, Quantile(rates, 0), Quantile(rates, 1), set.f1 > 0 ? fn / (n * set.f1) : 0.0,
                        set.f1Fresh > 0 ? fn / (n * set.f1Fresh) : 0.0,
                        failures ? " (some frames failed)" : "");
            std::printf(
                "   %d threads decoding without the cache: %.1f frames/s, %.2f of N x f1; the cache / "
                "those threads: median %.2f (quartiles %.2f..%.2f)\n",
                n, Median(threadRates), set.f1 > 0 ? Median(threadRates) / (n * set.f1) : 0.0, Median(shares),
                Quantile(shares, 0.25), Quantile(shares, 0.75));
        }
        if (standIn) {
            standIn->Stop();
            standIn->StopDecoders();
        }
        system.Shutdown();
    }
    SetConfiguredCores(0);
}

} // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const int frames = std::max(argc > 2 ? std::atoi(argv[2]) : 48, 1);
    InitLowLevel();
    SetCachePauseFunction([](unsigned) {});
    std::filesystem::create_directories(folder);
    std::printf("frame_cache_bench: folder %s, %d DPX and %d JPEG frames of %u x %u\n", folder.c_str(),
                frames, std::max(frames * 2 / 3, 1), kWidth, kHeight);
    const auto dpx = Fixtures(folder, "dpx", frames, true);
    const auto jpg = Fixtures(folder, "jpg", std::max(frames * 2 / 3, 1), false);
    if (dpx.empty() || jpg.empty()) {
        std::printf("could not write the fixtures into %s\n", folder.c_str());
        return 1;
    }
    std::printf("drive type: %s; O_DIRECT %s; DPX file %.1f MB\n", DriveTypeName(folder),
                DirectAccepted(dpx[0]) ? "accepted" : "refused (reads are buffered)",
                double(std::filesystem::file_size(dpx[0])) / 1e6);
    const int loaders = 4;
    FillPart(dpx, loaders);
    DecodePart(dpx, jpg, loaders);
    return 0;
}
