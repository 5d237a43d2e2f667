#include "script/util/SaveTarget.h"

#include "script/core/ScriptLog.h"
#include "script/util/NativePath.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kTemporaryMark[] = ".save-";
constexpr size_t kRandomLength = 6;

bool IsRandomChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Removes ".<name>.save-XXXXXX" files in folder that belong to us and were last written more
// than kStaleSeconds ago: what saves of this target that were killed left behind.
void RemoveStaleTemporaries(const std::string& folder, const std::string& name) {
    const std::string prefix = "." + name + kTemporaryMark;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return;
    const time_t now = time(nullptr);
    const uid_t us = geteuid();
    while (dirent* entry = readdir(dir)) {
        const std::string found = entry->d_name;
        if (found.size() != prefix.size() + kRandomLength || found.compare(0, prefix.size(), prefix) != 0)
            continue;
        bool random = true;
        for (size_t i = prefix.size(); i < found.size(); ++i)
            random = random && IsRandomChar(found[i]);
        struct stat status;
        if (!random || fstatat(dirfd(dir), found.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(status.st_mode) || status.st_uid != us ||
            now - status.st_mtime <= SaveTarget::kStaleSeconds)
            continue;
        unlinkat(dirfd(dir), found.c_str(), 0);
    }
    closedir(dir);
}

// Creates a new temporary for name in folder with O_EXCL; mode is given to open, so the umask
// applies. Returns the descriptor (or -1 with errno) and its path in `path`.
int CreateTemporary(const std::string& folder, const std::string& name, mode_t mode, std::string& path) {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char bytes[kRandomLength];
        if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) return -1;
        path = folder + "." + name + kTemporaryMark;
        for (unsigned char b : bytes)
            path += kChars[b % (sizeof kChars - 1)];
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

int (*g_SaveTargetFolderSync)(int fd) = nullptr;

// Makes the rename itself durable: the folder that holds the target is synced, so that after a
// power cut the name points at the new file. False with errno set when that fails.
bool SyncTargetFolder(const std::string& target) {
    size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : target.substr(0, slash + 1);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int result = g_SaveTargetFolderSync ? g_SaveTargetFolderSync(fd) : fsync(fd);
    int error = errno;
    close(fd);
    errno = error;
    return result == 0;
}

} // namespace

bool RefuseLinkAtName(const std::string& native) {
    struct stat status;
    if (lstat(native.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return false;
    ScriptLog(SCRIPTLOG_ERROR, "ERROR: '%s' is a symbolic link: the file is not written through it\n",
              native.c_str());
    errno = ELOOP;
    return true;
}

int OpenNoFollow(const char* native, int flags, int mode) {
    const int fd = open(native, flags | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    if (fd < 0 && errno == ELOOP) RefuseLinkAtName(native);
    return fd;
}

void SaveTarget::SetFolderSyncHook(int (*sync)(int fd)) {
    g_SaveTargetFolderSync = sync;
}

bool SaveTarget::Open(const char* path, bool failIfExists, int mode) {
    Abandon();
    std::string native;
    if (!path || !*path || !ResolveCreatePath(path, native)) {
        errno = ENOENT;
        return false;
    }
    // An existing name found with another case is the file to replace.
    std::string existing;
    if (ResolveExistingPath(path, existing)) native = existing;

    struct stat status;
    const bool exists = lstat(native.c_str(), &status) == 0;
    if (exists && failIfExists) {
        errno = EEXIST;
        return false;
    }
    if (exists && S_ISLNK(status.st_mode) && RefuseLinkAtName(native)) return false;
    if (exists && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A file we may not write stays as it is, although its folder would let us replace it.
    if (exists && access(native.c_str(), W_OK) != 0) return false;
    size_t slash = native.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    RemoveStaleTemporaries(folder, name);
    std::string temporary;
    m_Fd = CreateTemporary(folder, name, exists || mode >= 0 ? 0600 : 0666, temporary);
    if (m_Fd < 0) return false;
    if (mode >= 0)
        fchmod(m_Fd, mode_t(mode) & 07777);
    else if (exists)
        fchmod(m_Fd, status.st_mode & 07777);
    m_Target = native;
    m_Temporary = temporary;
    m_Replacing = exists;
    m_NoReplace = failIfExists;
    return true;
}

bool SaveTarget::Write(const void* data, uint64_t size) {
    FileSizeSignalGuard guard;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t put = write(m_Fd, bytes, size_t(size < (1u << 30) ? size : (1u << 30)));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            if (put == 0) errno = EIO;
            return false;
        }
        bytes += put;
        size -= uint64_t(put);
    }
    return true;
}

bool SaveTarget::Finish(bool complete) {
    if (m_Fd < 0) return false;
    bool ok = true;
    if (!m_Temporary.empty()) {
        int error = errno;
        // The new bytes reach the disk before the name points at them.
        if (complete && fsync(m_Fd) != 0) {
            complete = false;
            error = errno;
        }
        if (close(m_Fd) != 0 && complete) {
            complete = false;
            error = errno;
        }
        if (complete && m_NoReplace) {
            // Only where nothing took the name meanwhile.
            if (renameat2(AT_FDCWD, m_Temporary.c_str(), AT_FDCWD, m_Target.c_str(), RENAME_NOREPLACE) != 0) {
                if (errno == EINVAL && link(m_Temporary.c_str(), m_Target.c_str()) == 0) {
                    unlink(m_Temporary.c_str());
                } else {
                    complete = false;
                    error = errno;
                }
            }
        } else if (complete && rename(m_Temporary.c_str(), m_Target.c_str()) != 0) {
            complete = false;
            error = errno;
        }
        if (!complete) {
            unlink(m_Temporary.c_str());
            errno = error;
            ok = false;
        } else if (!SyncTargetFolder(m_Target)) {
            // The new file holds the name, but whether the name survives a power cut is unknown.
            ok = false;
        }
    } else {
        ok = close(m_Fd) == 0 && complete;
    }
    m_Fd = -1;
    m_Temporary.clear();
    m_Replacing = m_NoReplace = false;
    return ok;
}

void SaveTarget::Abandon() {
    if (m_Fd >= 0) Finish(false);
}

FileSizeSignalGuard::FileSizeSignalGuard() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &held, &m_Previous);
}

FileSizeSignalGuard::~FileSizeSignalGuard() {
    // The failed write's errno (EFBIG) is the caller's answer: the clean-up keeps it.
    const int error = errno;
    if (!sigismember(&m_Previous, SIGXFSZ)) {
        sigset_t held;
        sigemptyset(&held);
        sigaddset(&held, SIGXFSZ);
        const timespec now{};
        while (sigtimedwait(&held, nullptr, &now) == SIGXFSZ) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
    errno = error;
}
