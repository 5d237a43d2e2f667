// Prints how fast a whole-file buffer reaches the disk: the piece-by-piece writer, the unbuffered
// save in whole sectors and the overlapped save with three writes in flight.
// Usage: file_save_bench [folder] (default: the current folder).
#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/LowLevel.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    InitLowLevel();
    std::string path = std::string(argc > 1 ? argv[1] : ".") + "/file_save_bench.tmp";
    const uint64_t size = 64ull << 20;
    FileBuffer* buffer = FileBuffer::Alloc(size);
    if (!buffer) return 1;
    memset(buffer->GetData(), 0x5A, size);
    printf("%s: sector size %d, %llu MB per save\n", path.c_str(), GetSectorSize(path.c_str()),
           static_cast<unsigned long long>(size >> 20));
    struct Way {
        const char* name;
        int mode;
        int chunk;
        bool plain;
    } ways[] = {
        {"fileSave (512-byte pieces)", 0, 0, true},
        {"unbuffered, one write", 0, 0, false},
        {"unbuffered, 1 MB chunks", 0, 1 << 20, false},
        {"overlapped, 1 MB pieces", 1, 1 << 20, false},
    };
    for (const Way& way : ways) {
        g_FileWriteMode = way.mode;
        g_FileWriteChunkSize = way.chunk;
        const int rounds = 3;
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i) {
            unlink(path.c_str());
            bool ok = way.plain ? fileSave(path.c_str(), buffer->GetData(), size, nullptr)
                                : SaveFileBuffer(path.c_str(), buffer, nullptr);
            if (!ok) printf("  save failed\n");
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        printf("%-28s %8.1f MB/s\n", way.name, double(size >> 20) * rounds / seconds);
    }
    unlink(path.c_str());
    FileBuffer::Release(buffer);
    return 0;
}
