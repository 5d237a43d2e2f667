#pragma once
// How a loader reads a whole image file into memory, by read mode:
//   kReadUnbuffered: O_DIRECT requests of whole sectors into the buffer's aligned data (whose
//                    slack holds the rounded tail); through the page cache where the file
//                    system refuses O_DIRECT (tmpfs) or a direct read fails with EINVAL.
//   kReadThrough:    one buffered read of the whole size, repeated until all of it is in.
//   kReadMapped:     the file mapped read-only.
// A file of 0 bytes is read without data. Failures are logged at level 2.
#include <cstdint>

class FileBuffer;
class SpareMemory;

struct FileRead {
    bool ok = false;
    FileBuffer* data = nullptr; // null for an empty file and on failure
    uint64_t size = 0;
    bool direct = false; // the unbuffered read went through O_DIRECT to the end
};

// The unbuffered and read-through modes read into a spare buffer that fits when there is one.
FileRead ReadWholeFile(const char* path, int readMode, SpareMemory* spare);
