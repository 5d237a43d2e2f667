/*
 * Opens regular files and moves blocks of bytes through descriptors. OpenRegular hands out a
 * descriptor that the caller must close; ReadFull and WriteFull repeat the system call from where
 * the last transfer stopped.
 */
#include "RenderDevices/LowLevel2/FileDescriptors.h"

#include "script/util/NativePath.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int OpenRegular(const char* path, int64_t* size) {
    std::string native;
    if (!path || !ResolveExistingPath(path, native)) return -1;
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status;
    // Asked of the open descriptor, so type and size belong to the very file the caller will read.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return -1;
    }
    if (size) *size = status.st_size;
    return fd;
}

int64_t ReadFull(int fd, char* into, int64_t n) {
    int64_t done = 0;
    while (done < n) {
        ssize_t got = read(fd, into + done, size_t(n - done));
        if (got < 0 && errno == EINTR) continue;
        // Zero is the end of the file; what was read before an error still counts.
        if (got <= 0) break;
        done += got;
    }
    return done;
}

bool WriteFull(int fd, const char* from, uint64_t n) {
    uint64_t done = 0;
    while (done < n) {
        ssize_t put = write(fd, from + done, size_t(n - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += uint64_t(put);
    }
    return true;
}
