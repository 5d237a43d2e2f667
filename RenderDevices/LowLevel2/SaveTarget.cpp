#include "RenderDevices/LowLevel2/SaveTarget.h"

#include "script/util/NativePath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool SaveTarget::Open(const char* path, bool failIfExists) {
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
    if (lstat(native.c_str(), &status) != 0) {
        m_Fd = open(native.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_Fd < 0 && errno == EEXIST && !failIfExists) return Open(path, failIfExists); // raced
        if (m_Fd < 0) return false;
        m_Target = native;
        return true;
    }
    if (failIfExists) {
        errno = EEXIST;
        return false;
    }
    // A link is replaced by writing through to the file it names, never by replacing the link.
    if (S_ISLNK(status.st_mode)) {
        char real[PATH_MAX];
        if (!realpath(native.c_str(), real) || stat(real, &status) != 0) {
            // A dangling link: write where it points (open follows it).
            m_Fd = open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (m_Fd < 0) return false;
            m_Target = native;
            return true;
        }
        native = real;
    }
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A file we may not write stays as it is, although its folder would let us replace it.
    if (access(native.c_str(), W_OK) != 0) return false;
    size_t slash = native.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
    std::string pattern = folder + "." + name + ".save-XXXXXX";
    m_Fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (m_Fd < 0) return false;
    fchmod(m_Fd, status.st_mode & 07777);
    m_Target = native;
    m_Temporary = pattern;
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
        close(m_Fd);
        if (complete && rename(m_Temporary.c_str(), m_Target.c_str()) != 0) {
            complete = false;
            error = errno;
        }
        if (!complete) {
            unlink(m_Temporary.c_str());
            errno = error;
            ok = false;
        }
    } else {
        ok = close(m_Fd) == 0;
    }
    m_Fd = -1;
    m_Temporary.clear();
    return ok;
}

void SaveTarget::Abandon() {
    if (m_Fd >= 0) Finish(false);
}
