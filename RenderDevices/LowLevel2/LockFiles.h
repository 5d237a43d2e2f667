#pragma once
// Lock files beside shared files: an exclusive flock on a file that is never removed, so that other
// users' processes can always open it to probe whether it is held. Any thread may use these.

// A held lock file. Only CreateLockFile makes one; CloseFileHandle releases it.
struct LockFileHandle;
using FileHandle = LockFileHandle*;
// What a probe of a lock file found.
enum class LockFileState {
    Free,      // no file, or a file nobody holds
    Held,      // another open file holds its lock
    Unchecked, // the file exists but could not be probed (errno tells why: EACCES, ELOOP for a link)
};
LockFileState ProbeLockFile(const char* path);
// True unless the probe found the lock free: a file that cannot be probed counts as held.
bool IsFileInUse(const char* path);
// Opens (or creates) the file and takes its exclusive lock, without waiting. Null with errno set
// when another process holds it (EWOULDBLOCK) or the file cannot be opened; a link at the name is
// refused (ELOOP). A new file gets mode 0666 whatever the umask and, where the user belongs to
// it, the group of its folder, so that every user of a shared folder can lock it; a file that
// may only be read is locked through a read-only descriptor. The file is never removed, so other
// processes can always probe it.
FileHandle CreateLockFile(const char* path);
// Releases the lock and closes the file; nonzero on success.
int CloseFileHandle(FileHandle handle);
// For tests: called between opening a lock file and locking it.
void SetLockFileOpenHook(void (*hook)(const char* nativePath));
