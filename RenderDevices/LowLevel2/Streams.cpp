/*
 * Gives image code one way to read from a file or a memory block, and a growing block to write
 * into. ReadStream only fills in plain fields that its user then reads from directly, while
 * reader2 hides the source: a named reader needs a successful Open first, and Read and Seek use
 * the descriptor when there is one and the block otherwise. MemWriter keeps position apart from
 * size, so a writer can seek back, patch earlier bytes and still know the full length.
 */
#include "RenderDevices/LowLevel2/Streams.h"

#include "RenderDevices/LowLevel2/FileDescriptors.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "platform/Log.h"
#include "script/util/NativePath.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The file pointer is overwritten without being closed, so a record that already holds an open
// file needs Close first.
ReadStream& ReadStream::OpenFile(const char* path) {
    position = 0;
    data = nullptr;
    file = nullptr;
    size = uint64_t(GetFileLength(path));
    std::string native;
    if (path && ResolveExistingPath(path, native)) file = fopen(native.c_str(), "rbe");
    return *this;
}

ReadStream& ReadStream::OpenMemory(const void* block, uint64_t blockSize) {
    file = nullptr;
    position = 0;
    data = static_cast<const uint8_t*>(block);
    size = blockSize;
    return *this;
}

// Only a file is released: a memory record keeps its block pointer and still reports IsOpen.
void ReadStream::Close() {
    if (file) fclose(file);
    file = nullptr;
}

reader2::reader2(const char* name) : m_Name(name ? strdup(name) : nullptr) {}

reader2::reader2(const void* block, uint64_t blockSize, const char* name)
    : m_Name(name ? strdup(name) : nullptr), m_Data(static_cast<const uint8_t*>(block)), m_Size(blockSize) {}

reader2::~reader2() {
    free(m_Name);
    if (m_File >= 0) close(m_File);
}

bool reader2::Open() {
    if (m_Data) return true;
    if (!m_Name) {
        LogPrintf(1, "WARNING: filename missing reader2\n");
        return false;
    }
    int64_t size = 0;
    int fd = OpenRegular(m_Name, &size);
    if (fd < 0) return false;
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The old descriptor is given up only after the new open succeeded, so a failed reopen leaves
    // the reader as it was.
    if (m_File >= 0) close(m_File);
    m_File = fd;
    m_Size = uint64_t(size);
    return true;
}

uint64_t reader2::Read(void* buffer, uint64_t n) {
    if (m_File >= 0) {
        int64_t got = ReadFull(m_File, static_cast<char*>(buffer), int64_t(n));
        return got > 0 ? uint64_t(got) : 0;
    }
    if (!m_Data || m_Position >= m_Size) return 0;
    uint64_t count = n < m_Size - m_Position ? n : m_Size - m_Position;
    memcpy(buffer, m_Data + m_Position, size_t(count));
    m_Position += count;
    return count;
}

uint64_t reader2::Seek(int whence, uint64_t offset) {
    if (m_File >= 0) {
        int origin = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
        // From the end the offset is a distance back towards the start.
        off_t distance = whence == 2 ? -off_t(offset) : off_t(offset);
        off_t position = lseek(m_File, distance, origin);
        return position < 0 ? 0 : uint64_t(position);
    }
    if (!m_Data) return 0;
    uint64_t target;
    // The offset is unsigned, so whence 1 only moves a block reader forward; the sum stops at
    // UINT64_MAX instead of wrapping, and is then cut to the size.
    if (whence == 0)
        target = offset;
    else if (whence == 1)
        target = offset > UINT64_MAX - m_Position ? UINT64_MAX : m_Position + offset;
    else
        target = offset > m_Size ? 0 : m_Size - offset;
    m_Position = target < m_Size ? target : m_Size;
    return m_Position;
}

MemWriter::MemWriter() {
    data = static_cast<uint8_t*>(malloc(50000));
    capacity = data ? 50000 : 0;
}

MemWriter::~MemWriter() {
    free(data);
    data = nullptr;
    capacity = 0;
    position = 0;
}

uint64_t MemWriter::Write(const void* bytes, uint64_t n) {
    // The growth rule doubles position + n: refuse what would overflow.
    if (position > UINT64_MAX / 4 || n > UINT64_MAX / 4 - position) return 0;
    uint64_t newCapacity = capacity;
    // Capacities below 10 are tested first because capacity - 10 would wrap. With the initial
    // 50000 bytes, a write ending at 49990 already grows the block, to 99980. The minimum of
    // position + n + 11 makes the new block larger than the old one in every case, so copying the
    // old capacity fits.
    if (capacity < 10 || position + n >= capacity - 10) {
        newCapacity = 2 * (n + position);
        if (newCapacity < position + n + 11) newCapacity = position + n + 11;
    }
    if (newCapacity != capacity) {
        uint8_t* grown = static_cast<uint8_t*>(malloc(size_t(newCapacity)));
        if (!grown) return 0;
        if (data) memcpy(grown, data, size_t(capacity));
        free(data);
        data = grown;
        capacity = newCapacity;
    }
    memcpy(data + position, bytes, size_t(n));
    position += n;
    if (position > size) size = position;
    return n;
}

uint64_t MemWriter::Seek(int whence, int64_t offset) {
    int64_t base = whence == 1 ? int64_t(position) : whence == 2 ? int64_t(size) : 0;
    int64_t target = whence == 2 ? base - offset : base + offset;
    // Past the capacity the seek still happens (a later write grows the block); below 0 it stops
    // at 0.
    if ((offset >= 0 && uint64_t(offset) >= capacity) || target < 0) printf("seek: out of bounds\n");
    if (target < 0) target = 0;
    position = uint64_t(target);
    return position;
}
