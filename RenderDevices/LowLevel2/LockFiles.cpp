#include "RenderDevices/LowLevel2/LockFiles.h"

#include "script/util/NativePath.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<void (*)(const char*)> g_LockFileOpenHook{nullptr};

} // namespace

struct LockFileHandle {
    int fd;
};

bool IsFileInUse(const char* path) {
    std::string native;
    if (!path || !ResolveExistingPath(path, native)) return false;
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return true; // exists but cannot be opened
    bool inUse = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd); // also drops the probe's own lock
    return inUse;
}

FileHandle CreateLockFile(const char* path) {
    if (!path) return nullptr;
    // Never unlink first: another holder's lock would stay on an orphaned file. A file that was
    // replaced between our open and our lock is noticed by comparing it with what the name
    // names now, and opened again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string native;
        if (!ResolveExistingPath(path, native) && !ResolveCreatePath(path, native)) {
            errno = ENOENT;
            return nullptr;
        }
        // A link planted under the lock's name by another user is refused, not followed.
        int fd = open(native.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return nullptr;
        if (auto hook = g_LockFileOpenHook.load()) hook(native.c_str());
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno; // EWOULDBLOCK: held by another
            close(fd);
            errno = error;
            return nullptr;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(native.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return new LockFileHandle{fd};
        close(fd);
    }
    // Replaced again while it was being locked: another process is at work on it.
    errno = EWOULDBLOCK;
    return nullptr;
}

int CloseFileHandle(FileHandle handle) {
    if (!handle) return 0;
    int ok = close(handle->fd) == 0;
    delete handle;
    return ok;
}

void SetLockFileOpenHook(void (*hook)(const char*)) {
    g_LockFileOpenHook = hook;
}
