#pragma once
// Small I/O records through which image readers and writers reach a file or a memory block with
// one code path: ReadStream (a C file or a memory block), reader2 (a named file or a memory block
// with read and seek) and MemWriter (a growable memory block that a writer fills in place of a
// file). Each record belongs to one thread at a time.
#include <cstdint>
#include <cstdio>

struct ReadStream {
    FILE* file = nullptr;          // the open file when reading a file
    const uint8_t* data = nullptr; // the block when reading memory; not owned
    int64_t position = 0;          // read position within data
    uint64_t size = 0;             // the file's or block's size

    // Opens a real path for binary reading; a missing file leaves file null and size 0.
    ReadStream& OpenFile(const char* path);
    ReadStream& OpenMemory(const void* block, uint64_t blockSize);
    void Close();
    bool IsOpen() const { return data || file; }
};

class reader2 {
public:
    explicit reader2(const char* name);
    reader2(const void* block, uint64_t blockSize, const char* name);
    ~reader2();
    reader2(const reader2&) = delete;
    reader2& operator=(const reader2&) = delete;

    // A memory reader is ready at once; a named one opens its file for sequential reading.
    // False (with "WARNING: filename missing reader2\n" when there is no name) otherwise.
    bool Open();
    // Up to n bytes; the number read (0 after a failed open).
    uint64_t Read(void* buffer, uint64_t n);
    // whence 0 from the start, 1 from the current position, 2 back from the end; the new
    // position. A memory reader never moves past its end.
    uint64_t Seek(int whence, uint64_t offset);

private:
    char* m_Name = nullptr;
    int m_File = -1;
    const uint8_t* m_Data = nullptr;
    uint64_t m_Position = 0;
    uint64_t m_Size = 0;
};

class MemWriter {
public:
    MemWriter(); // a block of 50000 bytes
    ~MemWriter();
    MemWriter(const MemWriter&) = delete;
    MemWriter& operator=(const MemWriter&) = delete;

    // Copies n bytes at the position, growing the block when position + n comes within 10 bytes
    // of its end. Returns n, or 0 (nothing written) when the block cannot grow.
    uint64_t Write(const void* bytes, uint64_t n);
    // whence 1 from the current position, 2 back from the size, anything else from the start.
    // A target below 0 becomes 0 and one at or past the capacity still moves; both print
    // "seek: out of bounds\n". Returns the new position.
    uint64_t Seek(int whence, int64_t offset);

    uint8_t* data = nullptr;
    uint64_t capacity = 0;
    uint64_t position = 0;
    uint64_t size = 0; // the largest position a write reached
};
