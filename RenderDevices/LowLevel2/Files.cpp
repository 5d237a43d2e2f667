/*
 * Carries out file operations on resolved paths. Reads open the file with OpenRegular and return a
 * heap block that the caller frees. WriteWholeFile, fileSave and FileCopy share one order: open a
 * SaveTarget, write to it, then call Finish with the outcome, and report success only if both the
 * writing and Finish succeeded. The only state kept between calls is the write observer, which is
 * atomic because threads may write while it is being set.
 */
#include "RenderDevices/LowLevel2/Files.h"

#include "RenderDevices/LowLevel2/FileDescriptors.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "script/util/SaveTarget.h"
#include "script/util/NativePath.h"
#include "script/util/TextMode.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

std::atomic<FileWriteObserver> g_WriteObserver{nullptr};

} // namespace

void SetFileWriteObserver(FileWriteObserver observer) {
    g_WriteObserver = observer;
}

void NotifyFileWrite(uint64_t offset, uint64_t length) {
    // Loaded once into a local, so a change to null by another thread between the test and the
    // call does no harm.
    if (FileWriteObserver observer = g_WriteObserver.load()) observer(offset, length);
}

bool PathExists(const char* path) {
    if (!path) return false;
    PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(fname)", path);
    std::string native;
    return ResolveExistingPath(path, native);
}

bool IsDirectory(const char* path) {
    if (!path) return false;
    PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(fname)", path);
    std::string copy(path);
    // The size test keeps a lone "\" from becoming an empty text.
    if (copy.size() > 1 && copy.back() == '\\') copy.pop_back();
    std::string native;
    struct stat status;
    return ResolveExistingPath(copy.c_str(), native) && stat(native.c_str(), &status) == 0 &&
           S_ISDIR(status.st_mode);
}

bool FileDelete(const char* path) {
    std::string native;
    if (!path || !ResolveExistingPath(path, native)) return false;
    // unlink does not remove folders, so a folder path gives false.
    return unlink(native.c_str()) == 0;
}

bool FileRename(const char* from, const char* to) {
    std::string source, target;
    // PathExists finds a taken name that differs only in case, which the rename itself would not
    // see on a case-sensitive file system. The no-replace flag below covers a name that appears
    // after this test.
    if (!from || !to || !ResolveExistingPath(from, source) || PathExists(to) ||
        !ResolveCreatePath(to, target))
        return false;
    if (renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File systems without the no-replace rename: a hard link also refuses a taken name.
    if (link(source.c_str(), target.c_str()) != 0) return false;
    // The file has both names until this call; the new one was already complete when link
    // returned.
    unlink(source.c_str());
    return true;
}

int64_t GetFileLength(const char* path) {
    if (!path) return 0;
    PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(fname)", path);
    int64_t size = 0;
    int fd = OpenRegular(path, &size);
    if (fd < 0) return 0;
    close(fd);
    return size;
}

int64_t ReadTextFile(const char* path, char** out, bool mapFirst) {
    if (out) *out = nullptr;
    if (!path || !out) return 0;
    StrBuf expanded;
    if (mapFirst)
        path = ExpandPathMaps(expanded, path).Text();
    else
        PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(fname)", path);
    // Opened once, the length taken from what was opened: nothing can change between measuring
    // and reading, and the path is resolved once.
    int64_t size = 0;
    int fd = OpenRegular(path, &size);
    if (fd < 0 || size == 0) {
        if (fd >= 0) close(fd);
        return 0;
    }
    // The extra byte leaves room for the terminator when the translation removes nothing.
    char* block = static_cast<char*>(calloc(size_t(size) + 1, 1));
    if (!block) {
        close(fd);
        return 0;
    }
    int64_t count = ReadFull(fd, block, size);
    close(fd);
    // Works in place and can only shorten the text: the 4 bytes "a", CR, LF, "b" become 3. The
    // count comes from ReadFull, so a read that ends early yields a shorter text.
    count = int64_t(TranslateCrLf(block, size_t(count)));
    block[count] = 0;
    *out = block;
    return count;
}

bool WriteWholeFile(const char* path, const char* data, int64_t length, bool mapFirst, int mode) {
    if (!path || !data) return false;
    StrBuf expanded;
    if (mapFirst)
        path = ExpandPathMaps(expanded, path).Text();
    else
        PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(fname)", path);
    // A length of 0 requires zero-terminated data: "abc" gives 3, while an empty string stays 0
    // and is refused on the next line, as is a negative length.
    if (length == 0) length = int64_t(strlen(data));
    if (length <= 0) return false;
    SaveTarget target;
    if (!target.Open(path, false, mode)) return false;
    bool complete = target.Write(data, uint64_t(length));
    // Finish has to run even when the write failed, so it comes before the && test.
    return target.Finish(complete) && complete;
}

int64_t ReadBinaryFile(const char* path, char** out, int64_t extra) {
    if (out) *out = nullptr;
    if (!path || !out) return 0;
    PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(fname)", path);
    // Opened once, the length taken from what was opened (as ReadTextFile).
    int64_t size = 0;
    int fd = OpenRegular(path, &size);
    // A negative extra is refused because it would make the block smaller than the file.
    if (fd < 0 || size == 0 || extra < 0) {
        if (fd >= 0) close(fd);
        return 0;
    }
    // calloc supplies the zeros behind the file's bytes, so no terminator has to be written later.
    char* block = static_cast<char*>(calloc(size_t(extra + size + 1), 1));
    if (!block) {
        close(fd);
        return 0;
    }
    ReadFull(fd, block, size);
    close(fd);
    *out = block;
    return size;
}

bool fileSave(const char* path, const void* data, uint64_t size, uint32_t* error) {
    if (!path) {
        printf("fileSave nullptr\n");
        return false;
    }
    PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(fname)", path);
    SaveTarget target;
    if (!target.Open(path)) {
        if (error) *error = uint32_t(errno);
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    uint64_t done = 0;
    bool failed = false;
    FileSizeSignalGuard guard;
    while (done < size) {
        // 1200 bytes go out as pieces of 512, 512 and 176. With a size of 0 the loop is skipped
        // and Finish is called at once.
        uint64_t piece = size - done < 512 ? size - done : 512;
        NotifyFileWrite(done, piece);
        ssize_t put;
        do
            put = write(target.Descriptor(), bytes + done, size_t(piece));
        while (put < 0 && errno == EINTR);
        if (put < 0) {
            // Copied before printf, which may change errno.
            int code = errno;
            printf("write failed %d\n", code);
            if (error && *error == 0) *error = uint32_t(code);
            failed = true;
            break;
        }
        done += uint64_t(put);
        if (uint64_t(put) < piece) {
            // A short write: the next one would tell why (a full disk, the file-size limit).
            if (error && *error == 0) *error = uint32_t(EIO);
            failed = true;
            break;
        }
    }
    bool saved = target.Finish(!failed) && !failed;
    // Every byte was written but the new file could not take the target's place.
    if (!saved && !failed && error && *error == 0) *error = uint32_t(errno);
    return saved;
}

void CreateFolders(const char* path, bool mapFirst) {
    if (!path) return;
    StrBuf expanded;
    if (mapFirst)
        path = ExpandPathMaps(expanded, path).Text();
    else
        PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(fname)", path);
    // A bare file name has no folder part, so there is nothing to create.
    if (!strchr(path, '\\') && !strchr(path, '/')) return;
    char* folder = GetFolder(path, true);
    if (!folder) return;
    ToBackslashes(folder);
    // Saves the walk over the levels in the common case that the folder is already there.
    if (!IsDirectory(folder)) {
        std::string text(folder);
        // Cuts the text at its backslashes from left to right, because mkdir makes one level and
        // needs the parent to exist. "a\b\" yields "a", then "a\b"; text after the last backslash
        // is not made a folder. Position 0 is skipped, so level is not empty when back() is
        // called.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\\' || i == 0) continue;
            std::string level = text.substr(0, i);
            // A level such as "C:" is a prefix, not a folder to create.
            if (level.back() == ':' || IsDirectory(level.c_str())) continue;
            std::string native;
            if (ResolveCreatePath(level.c_str(), native)) mkdir(native.c_str(), 0777);
        }
    }
    free(folder);
}

bool FileCopy(const char* source, const char* destination, bool failIfExists) {
    if (!source || !destination) return false;
    PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(source)", source);
    PLX_CHECK_PATH_NOT_MAPPED(kFiles2Site, "!isPathMapped(dest)", destination);
    int64_t size = 0;
    int in = OpenRegular(source, &size);
    if (in < 0) return false;
    struct stat status;
    // Taken from the open source, so the bits and times applied later belong to the file being
    // copied.
    fstat(in, &status);
    SaveTarget target;
    if (!target.Open(destination, failIfExists)) {
        close(in);
        return false;
    }
    int out = target.Descriptor();
    bool ok = true;
    FileSizeSignalGuard guard;
    int64_t left = size;
    while (left > 0) {
        // With null offsets the kernel advances both descriptors' own positions, so a partial copy
        // simply continues. An error or 0 leaves the loop with the rest in left.
        ssize_t moved = copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        if (moved < 0 && errno == EINTR) continue;
        if (moved <= 0) break;
        left -= moved;
    }
    if (left > 0) {
        // Some file systems cannot copy in the kernel: carry on with plain reads and writes.
        char buffer[65536];
        // Both positions are set to the first byte not yet copied: with a size of 100000 and 60000
        // left, that is 40000.
        lseek(in, size - left, SEEK_SET);
        lseek(out, size - left, SEEK_SET);
        while (ok && left > 0) {
            int64_t got = ReadFull(in, buffer, left < int64_t(sizeof buffer) ? left : int64_t(sizeof buffer));
            // Reading 0 bytes here means that the source ended before its measured size or could
            // not be read, and the copy fails.
            ok = got > 0 && WriteFull(out, buffer, uint64_t(got));
            left -= got;
        }
    }
    close(in);
    if (ok) {
        // The mask drops the file-type bits. The times are set after the last write, because
        // writing would move the modification time again.
        fchmod(out, status.st_mode & 07777);
        struct timespec times[2] = {status.st_atim, status.st_mtim};
        futimens(out, times);
    }
    return target.Finish(ok) && ok;
}

bool GetFileModTime(const char* path, DateTime& out) {
    if (!path) return false;
    StrBuf expanded;
    ExpandPathMaps(expanded, path);
    std::string native;
    if (!ResolveExistingPath(expanded.Text(), native)) return false;
    struct statx status;
    // The call can succeed without supplying the time, so the returned mask is tested as well.
    if (statx(AT_FDCWD, native.c_str(), 0, STATX_MTIME, &status) != 0 || !(status.stx_mask & STATX_MTIME))
        return false;
    time_t seconds = time_t(status.stx_mtime.tv_sec);
    tm utc{};
    if (!gmtime_r(&seconds, &utc)) return false;
    // tm counts years from 1900 and months from 0.
    out.year = uint16_t(utc.tm_year + 1900);
    out.month = uint16_t(utc.tm_mon + 1);
    out.dayOfWeek = uint16_t(utc.tm_wday);
    out.day = uint16_t(utc.tm_mday);
    out.hour = uint16_t(utc.tm_hour);
    out.minute = uint16_t(utc.tm_min);
    out.second = uint16_t(utc.tm_sec);
    // Nanoseconds to milliseconds, cut off rather than rounded: 250999999 gives 250.
    out.milliseconds = uint16_t(status.stx_mtime.tv_nsec / 1000000);
    return true;
}

bool IsFileNewer(const char* a, const char* b) {
    DateTime timeA, timeB;
    // Equal times give false, so neither file is newer than the other.
    return GetFileModTime(a, timeA) && GetFileModTime(b, timeB) && timeA.IsLaterThan(timeB);
}

bool IsFileNewerThanTime(const char* path, const DateTime& t) {
    DateTime time;
    return GetFileModTime(path, time) && time.IsLaterThan(t);
}

bool GetFreeDiskSpace(const char* path, uint64_t* bytes) {
    if (!path || !*path || !bytes) return false;
    StrBuf expanded;
    ExpandPathMaps(expanded, path);
    // An unexpanded "Name:" prefix is no folder of the file system: a proxy path of an old
    // project ("C:\...") resolves only through a map the user defines.
    if (IsUnexpandedPrefix(expanded.Text())) return false;
    std::string folder = NativePath(expanded.Text());
    // No drive root to cut to: the volume is the one of the nearest folder that exists.
    struct stat info;
    // Climbs one name per round: "/a/b/" becomes "/a", then "/". A relative path ends at ".". If
    // even "/" or "." cannot be queried the search gives up, which keeps the loop finite.
    while (stat(folder.c_str(), &info) != 0) {
        if (folder == "/" || folder == ".") return false;
        // The parent: up to the separator before the last name, trailing separators skipped.
        const size_t end = folder.find_last_not_of('/');
        const size_t slash = end == std::string::npos ? std::string::npos : folder.find_last_of('/', end);
        // A slash at position 0 is the root and is kept, otherwise "/a" would turn into an empty
        // text.
        folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash == 0 ? 1 : slash);
    }
    struct statvfs space;
    if (statvfs(folder.c_str(), &space) != 0) return false;
    *bytes = uint64_t(space.f_bavail) * uint64_t(space.f_frsize ? space.f_frsize : space.f_bsize);
    return true;
}
