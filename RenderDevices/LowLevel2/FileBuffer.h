#pragma once
// FileBuffer: a whole file's bytes, either a read-only mapping of an existing file or a heap block
// whose data starts on a multiple of g_FileBufferAlignment (64 KB) so that it can go to disk with
// unbuffered writes. SaveFileBuffer writes a buffer to a file as fast as the platform allows.
//
// Buffers are made by MapFile and Alloc and released by Release; GetData and ReleaseData bracket
// every access. A buffer is used by one thread at a time; any thread may make and save buffers.
#include <cstdint>

class FileBuffer {
public:
    // Maps the whole file read-only; null for a missing or empty file and for a folder.
    static FileBuffer* MapFile(const char* path);
    // An aligned buffer of `size` bytes (contents undefined); null when memory is short.
    static FileBuffer* Alloc(uint64_t size);
    static void Release(FileBuffer* buffer);
    // Makes a heap buffer hold `size` bytes again, within what it was made for (its capacity):
    // the memory is reused as it is, contents undefined. False for a mapped file or a larger size.
    bool Reuse(uint64_t size);

    // The mapped view, else the aligned data, else the block.
    void* GetData() const { return m_View ? m_View : m_Aligned ? m_Aligned : m_Block; }
    void ReleaseData() {}
    uint64_t GetSize() const { return m_Size; }
    // The bytes a heap buffer can hold (its size when made); a mapping's size.
    uint64_t GetCapacity() const { return m_Capacity; }
    // True for a mapped file (its view ends on the last mapped page, not 64 KB further).
    bool IsMapped() const { return m_View != nullptr; }

private:
    FileBuffer() = default;
    ~FileBuffer();
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;

    void* m_Block = nullptr;   // heap block of size + 2 * alignment bytes
    void* m_Aligned = nullptr; // first multiple of the alignment in the block
    uint64_t m_Size = 0;
    uint64_t m_Capacity = 0;
    uint64_t m_Alignment = 0;
    int m_File = -1;        // the open file of a mapping
    void* m_View = nullptr; // the mapping
    uint64_t m_ViewSize = 0;
};

// 1 selects overlapped saving (three writes in flight); any other value unbuffered saving.
extern int32_t g_FileWriteMode;
// Bytes per write; 0: one sector per write (overlapped) or the whole buffer in one write
// (unbuffered).
extern int32_t g_FileWriteChunkSize;

// Writes the buffer's data as the file at the path, with the exact size of the data; falls back
// on fileSave when the fast path fails. A path that is empty or begins with LF, CR or ';' goes to
// fileSave directly. False, with "ERROR: Opening file '%s' for writing\n", when nothing worked.
bool SaveFileBuffer(const char* path, FileBuffer* buffer, uint32_t* error);

// The smallest of 16, 32, ..., 4096 not below n; n itself above 4096.
int32_t RoundUpPow2(int32_t n);
// n when a multiple of step, else the next multiple.
int32_t RoundUpToMultiple(int32_t n, int32_t step);
