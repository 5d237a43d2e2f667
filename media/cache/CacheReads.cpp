/*
 * Reads a file whole in one of three ways and returns its bytes with a success flag. ReadWholeFile
 * picks the way; the two that fill memory open the file through OpenForReading, take their buffer
 * from the spare memory when it is given, and close the descriptor before they return. A FileRead
 * starts out as a failure, so an early return reports one unless ok was set. On success the buffer
 * passes to the caller.
 */
#include "media/cache/CacheReads.h"

#include "RenderDevices/LowLevel2/FileBuffer.h"
#include "RenderDevices/LowLevel2/FileDescriptors.h"
#include "RenderDevices/LowLevel2/LowLevel.h"
#include "media/cache/SpareMemory.h"
#include "media/cache/base/FileCache.h"
#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Linux's largest single read, a multiple of every sector size.
constexpr uint64_t kLargestRead = 0x7FFFF000;

// An error of 0 logs nothing, so callers clear errno before opening; otherwise a stale code from
// earlier work could be reported.
void ReportOpenFailure(const char* path, int error) {
    if (error != 0) LogPrintf(2, "ERROR: Cannot read image file %s. %s\n", path, std::strerror(error));
}

// Opens the file for a sequential read; -1 after the error line.
int OpenForReading(const char* path, int64_t* size) {
    errno = 0;
    int fd = OpenRegular(path, size);
    if (fd < 0) {
        ReportOpenFailure(path, errno);
        return -1;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

// The current flags are fetched first so that only O_DIRECT changes and the others stay as they
// were.
bool SetDirect(int fd, bool on) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    flags = on ? flags | O_DIRECT : flags & ~O_DIRECT;
    return fcntl(fd, F_SETFL, flags) == 0;
}

FileRead ReadUnbuffered(const char* path, SpareMemory* spare) {
    FileRead result;
    int64_t size = 0;
    int fd = OpenForReading(path, &size);
    if (fd < 0) return result;
    if (size == 0) {
        close(fd);
        result.ok = true;
        return result;
    }
    FileBuffer* buffer = spare ? spare->TakeBuffer((uint64_t)size) : FileBuffer::Alloc((uint64_t)size);
    if (!buffer) {
        LogPrintf(2, "ERROR: ReadFile() %d - %d / %d\n", ENOMEM, (int)size, (int)size);
        close(fd);
        return result;
    }
    bool direct = SetDirect(fd, true); // tmpfs refuses it: the reads go through the page cache
    // At least 1, because the rounding below divides by it.
    const uint64_t sector = (uint64_t)std::max(GetSectorSize(path), 1);
    char* data = static_cast<char*>(buffer->GetData());
    uint64_t done = 0;
    bool ok = true;
    while (done < (uint64_t)size) {
        const uint64_t remaining = (uint64_t)size - done;
        // Rounded up to whole sectors: 10000 bytes left with 4096-byte sectors ask for 12288. The
        // read stops at the end of the file and returns 10000, which ends the loop.
        const uint64_t request = std::min((remaining + sector - 1) / sector * sector, kLargestRead);
        ssize_t got = read(fd, data + done, request);
        // A signal came before any byte was read, so the same request is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EINVAL && direct) {
            // The file system or this offset does not allow direct reads.
            direct = false;
            // done has not moved, so the retry reads the same place through the page cache. With
            // direct now false, a second EINVAL counts as an error.
            if (SetDirect(fd, false)) continue;
        }
        if (got < 0) {
            LogPrintf(2, "ERROR: ReadFile() %d - %d / %d\n", errno, (int)size, (int)remaining);
            ok = false;
            break;
        }
        if (got == 0) { // the file became shorter
            ok = false;
            break;
        }
        done += (uint64_t)got;
    }
    close(fd);
    if (!ok) {
        FileBuffer::Release(buffer);
        return result;
    }
    result.ok = true;
    result.data = buffer;
    result.size = (uint64_t)size;
    result.direct = direct;
    return result;
}

FileRead ReadThroughCache(const char* path, SpareMemory* spare) {
    FileRead result;
    int64_t size = 0;
    int fd = OpenForReading(path, &size);
    if (fd < 0) return result;
    if (size == 0) {
        close(fd);
        result.ok = true;
        return result;
    }
    FileBuffer* buffer = spare ? spare->TakeBuffer((uint64_t)size) : FileBuffer::Alloc((uint64_t)size);
    int64_t got = buffer ? ReadFull(fd, static_cast<char*>(buffer->GetData()), size) : 0;
    // A missing buffer also lands here: got is then 0, while size is not.
    if (got != size) {
        // A short read (network file systems, huge files) leaves no undefined bytes behind.
        LogPrintf(2, "ERROR: ReadFile() %d\n", buffer ? errno : ENOMEM);
        FileBuffer::Release(buffer);
        close(fd);
        return result;
    }
    close(fd);
    result.ok = true;
    result.data = buffer;
    result.size = (uint64_t)size;
    return result;
}

FileRead ReadMapped(const char* path) {
    FileRead result;
    errno = 0;
    FileBuffer* buffer = FileBuffer::MapFile(path);
    // Saved at once, because the second open and the close below may overwrite errno before the
    // failure is reported.
    const int error = errno;
    if (!buffer) {
        // A failed mapping alone does not tell an empty file from an unreadable one, so the file
        // is opened again just to learn its size.
        int64_t size = -1;
        int fd = OpenRegular(path, &size);
        if (fd >= 0) close(fd);
        if (fd >= 0 && size == 0) { // nothing to map: an empty file
            result.ok = true;
            return result;
        }
        ReportOpenFailure(path, error);
        return result;
    }
    result.ok = true;
    result.data = buffer;
    result.size = buffer->GetSize();
    return result;
}

} // namespace

FileRead ReadWholeFile(const char* path, int readMode, SpareMemory* spare) {
    switch (readMode) {
    case kReadThrough:
        return ReadThroughCache(path, spare);
    case kReadMapped:
        return ReadMapped(path);
    // Takes kReadUnbuffered and every value without a case of its own.
    default:
        return ReadUnbuffered(path, spare);
    }
}
