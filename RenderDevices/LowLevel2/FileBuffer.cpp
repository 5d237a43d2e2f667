/*
 * Holds file contents in memory and saves them quickly. MapFile and Alloc set up the two kinds of
 * FileBuffer, and one destructor serves both. SaveFileBuffer picks WriteOverlapped or
 * WriteUnbuffered by g_FileWriteMode, writes through a SaveTarget, and falls back on fileSave when
 * that attempt reports failure. Both writers take their piece size from g_FileWriteChunkSize and
 * announce their writes through NotifyFileWrite.
 */
#include "RenderDevices/LowLevel2/FileBuffer.h"

#include "RenderDevices/LowLevel2/FileDescriptors.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/LowLevel.h"
#include "script/util/SaveTarget.h"
#include "platform/Log.h"
#include "script/util/NativePath.h"

#include <aio.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

int32_t g_FileWriteMode = 0;
int32_t g_FileWriteChunkSize = 0;

// Works for either kind of buffer: members that were not set keep null or -1 and are skipped, and
// free accepts null. m_Aligned points into m_Block, so it is not freed itself.
FileBuffer::~FileBuffer() {
    if (m_View) munmap(m_View, m_ViewSize);
    if (m_File >= 0) close(m_File);
    free(m_Block);
    m_Size = 0;
}

FileBuffer* FileBuffer::MapFile(const char* path) {
    int64_t size = 0;
    int fd = OpenRegular(path, &size);
    if (fd < 0) return nullptr;
    if (size <= 0) { // the platform maps no empty file
        close(fd);
        return nullptr;
    }
    void* view = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    // From here the buffer owns the descriptor and the view, and its destructor releases them; the
    // earlier exits have to close the descriptor themselves.
    FileBuffer* buffer = new FileBuffer;
    buffer->m_Alignment = g_FileBufferAlignment;
    buffer->m_File = fd;
    buffer->m_View = view;
    buffer->m_ViewSize = uint64_t(size);
    buffer->m_Size = uint64_t(size);
    buffer->m_Capacity = uint64_t(size);
    return buffer;
}

FileBuffer* FileBuffer::Alloc(uint64_t size) {
    uint64_t alignment = g_FileBufferAlignment;
    // Keeps size + 2 * alignment from wrapping round to a small block.
    if (size > UINT64_MAX - 2 * alignment) return nullptr;
    void* block = malloc(size_t(size + 2 * alignment));
    if (!block) return nullptr;
    FileBuffer* buffer = new FileBuffer;
    buffer->m_Alignment = alignment;
    buffer->m_Size = size;
    buffer->m_Capacity = size;
    buffer->m_Block = block;
    if (alignment != 0) {
        uintptr_t start = reinterpret_cast<uintptr_t>(block);
        // Rounds up to a multiple: with an alignment of 65536 a block at 70000 gives 131072. At
        // most alignment - 1 bytes are skipped, so the size bytes and more than one further
        // alignment still fit in the block.
        buffer->m_Aligned = reinterpret_cast<void*>((start + alignment - 1) / alignment * alignment);
    }
    return buffer;
}

void FileBuffer::Release(FileBuffer* buffer) {
    delete buffer;
}

bool FileBuffer::Reuse(uint64_t size) {
    // Only m_Size changes below: after Alloc(1000), Reuse(100) can be followed by Reuse(1000),
    // since m_Capacity stays 1000.
    if (m_View || !m_Block || size > m_Capacity) return false;
    m_Size = size;
    return true;
}

namespace {

// Needs a step above 0. RoundUp(1000, 512) is 1511 / 512 * 512 = 1024.
uint64_t RoundUp(uint64_t n, uint64_t step) {
    return (n + step - 1) / step * step;
}

ssize_t PWriteVector(int fd, iovec* parts, int count, uint64_t offset) {
    ssize_t written;
    do
        written = pwritev(fd, parts, count, off_t(offset));
    while (written < 0 && errno == EINTR);
    return written;
}

// Whole sectors straight from the data, bypassing the page cache where the file system allows it
// (tmpfs refuses O_DIRECT: the same writes then go through the cache). The last partial sector
// goes from a zero-padded aligned copy, so nothing is read past the data: a mapped file's view
// ends on its last page. The file is cut back to the exact size afterwards. False after a failed
// write (reported with "write failed %d\n").
bool WriteUnbuffered(int fd, const char* data, uint64_t size, uint64_t sector) {
    bool direct = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_DIRECT) == 0;
    void* bounce = nullptr;
    // One sector is enough, because a write has at most one partial sector, its last. 4096 is the
    // floor for the alignment only, not for the size.
    if (posix_memalign(&bounce, sector < 4096 ? 4096 : sector, sector) != 0) return false;
    bool ok = true;
    uint64_t offset = 0;
    while (offset < size) {
        uint64_t left = size - offset;
        // The length is a whole number of sectors. With a chunk of 1000, a sector of 512 and 1010
        // bytes left, length is 1024, available 1010 and whole 512; the other 498 bytes go to
        // bounce, followed by 14 zeros.
        uint64_t length = g_FileWriteChunkSize != 0 && uint64_t(g_FileWriteChunkSize) < left
                              ? RoundUp(uint64_t(g_FileWriteChunkSize), sector)
                              : RoundUp(left, sector);
        uint64_t available = length < left ? length : left;
        uint64_t whole = available / sector * sector;
        iovec parts[2];
        int count = 0;
        if (whole > 0) parts[count++] = {const_cast<char*>(data + offset), size_t(whole)};
        if (whole < length) {
            memset(bounce, 0, sector);
            memcpy(bounce, data + offset + whole, size_t(available - whole));
            parts[count++] = {bounce, size_t(sector)};
        }
        NotifyFileWrite(offset, length);
        ssize_t written = PWriteVector(fd, parts, count, offset);
        if (written < 0 && errno == EINVAL && direct) {
            // Accepted the flag but not this transfer: go on through the page cache.
            direct = false;
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_DIRECT);
            written = PWriteVector(fd, parts, count, offset);
        }
        if (written < 0) {
            printf("write failed %d\n", errno);
            ok = false;
            break;
        }
        offset += uint64_t(written);
        if (written == 0 || uint64_t(written) < length) break;
    }
    free(bounce);
    if (ftruncate(fd, off_t(size)) != 0) ok = false;
    return ok;
}

// Up to three writes of `piece` bytes in flight. False when a write failed or came back short.
bool WriteOverlapped(int fd, const char* data, uint64_t size, uint64_t piece) {
    // These control blocks and the data stay in use until a request is collected, so the function
    // must not return while an entry of busy is set.
    aiocb requests[3];
    bool busy[3] = {false, false, false};
    memset(requests, 0, sizeof requests);
    uint64_t next = 0;
    bool ok = true;
    // Collects finished requests. With block false it returns once at least one slot has come
    // free, with block true only when none is busy. A timeout is just logged and the wait goes on,
    // since the requests still use this memory.
    auto collect = [&](bool block) {
        for (;;) {
            const aiocb* waiting[3];
            bool any = false;
            for (int i = 0; i < 3; ++i) {
                waiting[i] = busy[i] ? &requests[i] : nullptr;
                any = any || busy[i];
            }
            if (!any) return;
            timespec limit = {10, 0};
            if (aio_suspend(waiting, 3, &limit) != 0 && errno == EAGAIN)
                LogPrintf(2, "ERROR: write timeout\n");
            bool completed = false;
            for (int i = 0; i < 3; ++i) {
                if (!busy[i] || aio_error(&requests[i]) == EINPROGRESS) continue;
                // aio_return may be called once per finished request; clearing busy afterwards
                // prevents a second call.
                ssize_t written = aio_return(&requests[i]);
                if (written < 0 || size_t(written) != requests[i].aio_nbytes) ok = false;
                busy[i] = false;
                completed = true;
            }
            if (!block && completed) return;
        }
    };
    while (next < size && ok) {
        for (int i = 0; i < 3 && next < size && ok; ++i) {
            if (busy[i]) continue;
            aiocb& request = requests[i];
            memset(&request, 0, sizeof request);
            request.aio_fildes = fd;
            request.aio_buf = const_cast<char*>(data + next);
            request.aio_nbytes = size_t(size - next < piece ? size - next : piece);
            request.aio_offset = off_t(next);
            NotifyFileWrite(next, request.aio_nbytes);
            if (aio_write(&request) != 0) {
                ok = false;
                break;
            }
            busy[i] = true;
            // Advances only after the request was accepted, so the slots in flight cover
            // consecutive ranges without gaps or overlaps.
            next += request.aio_nbytes;
        }
        collect(false);
    }
    // Needed after a failure too: requests already in flight still use the local control blocks
    // and the caller's data.
    collect(true);
    return ok;
}

} // namespace

bool SaveFileBuffer(const char* path, FileBuffer* buffer, uint32_t* error) {
    if (!buffer || !buffer->GetData()) return false;
    const char* data = static_cast<const char*>(buffer->GetData());
    uint64_t size = buffer->GetSize();
    // The null test has to come before path[0] is read. A null path also goes to fileSave, which
    // prints its message and returns false.
    if (!path || !*path || path[0] == '\n' || path[0] == '\r' || path[0] == ';') {
        bool saved = fileSave(path, data, size, error);
        buffer->ReleaseData();
        return saved;
    }
    bool written = false;
    if (g_FileWriteMode == 1) {
        PLX_CHECK_PATH_NOT_MAPPED(kFilesSite, "!isPathMapped(fname)", path);
        SaveTarget target;
        if (target.Open(path)) {
            uint64_t piece = g_FileWriteChunkSize != 0 ? uint64_t(g_FileWriteChunkSize)
                                                       : uint64_t(GetSectorSize(target.Target().c_str()));
            // Data smaller than one piece goes out as a single write.
            if (piece > size) piece = size;
            written = WriteOverlapped(target.Descriptor(), data, size, piece);
            // Finish stands left of && so that it also runs after a failed write and is told of
            // it.
            written = target.Finish(written) && written;
        }
    } else {
        PLX_CHECK_PATH_NOT_MAPPED(kFilesSite, "!isPathMapped(fname)", path);
        std::string native;
        ResolveCreatePath(path, native);
        int32_t sector = GetSectorSize(native.c_str());
        SaveTarget target;
        // O_DIRECT wants data aligned to the sector. The data is only known to be aligned to
        // g_FileBufferAlignment, so a larger sector, or one not above 0, is left to fileSave.
        if (sector > 0 && uint32_t(sector) <= g_FileBufferAlignment && target.Open(path)) {
            written = WriteUnbuffered(target.Descriptor(), data, size, uint64_t(sector));
            written = target.Finish(written) && written;
        }
    }
    bool result = true;
    if (!written) {
        // Starts over with the whole data; nothing from the failed attempt is reused.
        result = fileSave(path, data, size, error);
        if (!result) LogPrintf(2, "ERROR: Opening file '%s' for writing\n", path);
    }
    buffer->ReleaseData();
    return result;
}

// 100 gives 128, 5000 comes back unchanged, and zero or a negative number gives 16.
int32_t RoundUpPow2(int32_t n) {
    for (int32_t size = 16; size <= 4096; size *= 2)
        if (n <= size) return size;
    return n;
}

// For 10 and 4 the result is 4 * (2 + 1) = 12. Testing step first keeps n % step from dividing by
// zero.
int32_t RoundUpToMultiple(int32_t n, int32_t step) {
    if (step <= 0 || n % step == 0) return n;
    return step * (n / step + 1);
}
