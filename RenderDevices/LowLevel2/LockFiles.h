#pragma once
// Lock files beside shared files: an exclusive flock on a file that is never removed, so that other
// users' processes can always open it to probe whether it is held. Any thread may use these.

// A held lock file. Only CreateLockFile makes one; CloseFileHandle releases it.
struct LockFileHandle;
using FileHandle = LockFileHandle*;
// True when the file exists and another open file holds its lock.
bool IsFileInUse(const char* path);
// Opens (or creates) the file and takes its exclusive lock, without waiting. Null when another
// process holds it (errno EWOULDBLOCK) or the file cannot be opened or made (errno says why). The
// file is never removed, so other processes can always probe it.
FileHandle CreateLockFile(const char* path);
// Releases the lock and closes the file; nonzero on success.
int CloseFileHandle(FileHandle handle);
// For tests: called between opening a lock file and locking it.
void SetLockFileOpenHook(void (*hook)(const char* nativePath));
