#include "RenderDevices/LowLevel2/LockFiles.h"

#include "script/util/NativePath.h"
#include "script/util/SaveTarget.h"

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

LockFileState ProbeLockFile(const char* path) {
    std::string native;
    if (!path || (!ResolveExistingPath(path, native) && !ResolveCreatePath(path, native)))
        return LockFileState::Free;
    // A link under the lock's name (also a dangling one) is not followed: what it names says
    // nothing about the lock.
    const int fd = OpenNoFollow(native.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? LockFileState::Free : LockFileState::Unchecked;
    LockFileState state = LockFileState::Free;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        state = errno == EWOULDBLOCK ? LockFileState::Held : LockFileState::Unchecked;
    const int error = errno;
    close(fd); // also drops the probe's own lock
    errno = error;
    return state;
}

bool IsFileInUse(const char* path) {
    return ProbeLockFile(path) != LockFileState::Free;
}

namespace {

// A lock file made by us: every user of the folder must be able to open it, whatever our umask,
// and it belongs to the folder's group where we are a member (a setgid folder gives it anyway).
void ShareNewLockFile(int fd, const std::string& native) {
    fchmod(fd, 0666);
    const size_t slash = native.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : native.substr(0, slash + 1);
    struct stat status;
    if (stat(folder.c_str(), &status) == 0) (void)!fchown(fd, uid_t(-1), status.st_gid);
}

// Opens the lock file for locking, creating it when missing; -1 with errno set.
int OpenLockFile(const std::string& native) {
    int fd = OpenNoFollow(native.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
        ShareNewLockFile(fd, native);
        return fd;
    }
    if (errno != EEXIST) return -1;
    fd = OpenNoFollow(native.c_str(), O_RDWR);
    // flock needs only a descriptor: a file we may only read is locked all the same.
    if (fd < 0 && errno == EACCES) fd = OpenNoFollow(native.c_str(), O_RDONLY);
    return fd;
}

} // namespace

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
        const int fd = OpenLockFile(native);
        if (fd < 0) return nullptr;
        if (auto hook = g_LockFileOpenHook.load()) hook(native.c_str());
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno; // EWOULDBLOCK: held by another
            close(fd);
            errno = error;
            return nullptr;
        }
        struct stat held, named;
        if (fstat(fd, &held) == 0 && lstat(native.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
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
