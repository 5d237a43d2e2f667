// Prints how long a whole-file save takes until its data is durable, over an existing file: the
// piece-by-piece writer, the unbuffered save in whole sectors and the overlapped save with three
// writes in flight, each against a plain write + fsync of the same bytes over the same file in
// the same run. Each save ends with an fsync of the file and of its folder (the durable point);
// the old file is put back outside the timed part. The two run in alternating blocks after a
// warm-up; the median and quartiles of the blocks' ratios are printed.
// Usage: file_save_bench [folder] [megabytes] [blocks]   (default: the current folder, 16, 8)
#include "bench/BenchStats.h"
#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/LowLevel.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// An existing file of the same size with other bytes: what each save replaces.
void PutOldFile(const std::string& path, uint64_t size) {
    static std::vector<char> old;
    old.assign(size, 'o');
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, old.data(), old.size()) != ssize_t(old.size()))
        std::printf("  cannot put the old file\n");
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The durable point: the file's data and its name in the folder are on the disk.
void SyncFileAndFolder(const std::string& path, const std::string& folder) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

} // namespace

int main(int argc, char** argv) {
    InitLowLevel();
    const std::string folder = argc > 1 ? argv[1] : ".";
    const uint64_t size = uint64_t(argc > 2 ? std::atoi(argv[2]) : 16) << 20;
    const int blocks = argc > 3 ? std::atoi(argv[3]) : 8;
    const std::string path = folder + "/file_save_bench.tmp";
    FileBuffer* buffer = FileBuffer::Alloc(size);
    if (!buffer) return 1;
    memset(buffer->GetData(), 0x5A, size);
    std::printf("%s: sector size %d, %llu MB per save, %d blocks\n", path.c_str(),
                GetSectorSize(path.c_str()), static_cast<unsigned long long>(size >> 20), blocks);

    auto timed = [&](const std::function<bool()>& save) {
        PutOldFile(path, size);
        auto start = Clock::now();
        if (!save()) std::printf("  save failed\n");
        SyncFileAndFolder(path, folder);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto plain = [&] {
        int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return false;
        const char* bytes = static_cast<const char*>(buffer->GetData());
        uint64_t done = 0;
        while (done < size) {
            ssize_t put = write(fd, bytes + done, size - done);
            if (put <= 0) break;
            done += uint64_t(put);
        }
        bool ok = done == size && fsync(fd) == 0;
        return close(fd) == 0 && ok;
    };

    struct Way {
        const char* name;
        int mode;
        int chunk;
        bool pieces;
    } ways[] = {
        {"fileSave (512-byte pieces)", 0, 0, true},
        {"unbuffered, one write", 0, 0, false},
        {"unbuffered, 1 MB chunks", 0, 1 << 20, false},
        {"overlapped, 1 MB pieces", 1, 1 << 20, false},
    };
    for (const Way& way : ways) {
        g_FileWriteMode = way.mode;
        g_FileWriteChunkSize = way.chunk;
        auto save = [&] {
            return way.pieces ? fileSave(path.c_str(), buffer->GetData(), size, nullptr)
                              : SaveFileBuffer(path.c_str(), buffer, nullptr);
        };
        timed(save); // warm-up
        timed(plain);
        std::vector<double> ratios, saves, plains;
        for (int b = 0; b < blocks; ++b) {
            double s = timed(save), p = timed(plain);
            saves.push_back(s);
            plains.push_back(p);
            ratios.push_back(s / p);
        }
        double mb = double(size >> 20);
        std::printf(
            "%-28s %7.1f MB/s vs write+fsync %7.1f MB/s: ratio of times %.2f (quartiles %.2f .. %.2f)\n",
            way.name, mb / Quantile(saves, 0.5), mb / Quantile(plains, 0.5), Quantile(ratios, 0.5),
            Quantile(ratios, 0.25), Quantile(ratios, 0.75));
    }
    unlink(path.c_str());
    FileBuffer::Release(buffer);
    return 0;
}
