#pragma once
// File operations of the main program: existence, folders and sizes, whole-file reads and
// writes, the piece-by-piece writer fileSave, folder chains, copy and delete, and file times.
//
// Paths are real paths in the internal form (backslashes) or native form; names are resolved
// case-insensitively where a file is touched. Operations with mapFirst expand path-map prefixes
// first; the others check that none is left (see FileSites). Replacing an existing file never
// truncates it in place: the new bytes go to a temporary that is renamed over it when complete.
// Every descriptor is opened close-on-exec. Any thread may call every function.
#include "platform/DateTime.h"

#include <cstdint>

bool PathExists(const char* path);
// True when the path names a folder; one trailing backslash is ignored. False for null.
bool IsDirectory(const char* path);
bool FileDelete(const char* path);
// Gives an existing file or folder a new name. Never replaces: false when the source is missing
// or something already has the new name (names resolved without regard to case).
bool FileRename(const char* from, const char* to);
// The bytes available to an unprivileged caller on the volume that holds the path (path-map
// prefixes expanded first). A path that does not exist yet is asked of its nearest existing
// folder upward. False, with *bytes unchanged, when the query fails or a prefix stays unexpanded.
bool GetFreeDiskSpace(const char* path, uint64_t* bytes);
// Size of an existing regular file; 0 for a folder, a missing or unreadable file.
int64_t GetFileLength(const char* path);

// Reads the whole file in text mode (CR LF becomes LF) into a new zero-terminated block (*out,
// free it with free). Returns the count of bytes after translation; 0 and null for an empty or
// unreadable file.
int64_t ReadTextFile(const char* path, char** out, bool mapFirst);
// Writes length bytes (0: the data's string length) as the file's whole content. False when
// there is nothing to write or not every byte reached the file; an existing file is then kept.
// A mode of 0 or more gives the file exactly those permission bits (for files no other user
// needs); -1 gives a new file 0666 less the umask and a replaced one its old bits.
bool WriteWholeFile(const char* path, const char* data, int64_t length, bool mapFirst, int mode = -1);
// Reads the whole file into a new block with `extra` zero bytes and a terminator behind it (*out,
// free it with free). Returns the file size; 0 and null for an empty or unreadable file.
int64_t ReadBinaryFile(const char* path, char** out, int64_t extra);
// Writes the bytes into a new file in pieces of at most 512 bytes. True when every byte was
// written and the file took its name. A failed write prints "write failed %d\n"; every failure
// leaves its errno in *error when *error still holds 0 (EIO for a short write), returns false and
// keeps an existing file as it was. "fileSave nullptr\n" for a null path.
bool fileSave(const char* path, const void* data, uint64_t size, uint32_t* error);
// Creates every missing folder of the path's folder part ("a\b\c.txt" creates "a" and "a\b").
void CreateFolders(const char* path, bool mapFirst);
// Copies a file with its modification time and permission bits.
bool FileCopy(const char* source, const char* destination, bool failIfExists);

// The file's last-write time in UTC (path-map prefixes expanded). False when it cannot be queried.
bool GetFileModTime(const char* path, DateTime& out);
// True when a was written later than b (compared to the second); false when either is missing.
bool IsFileNewer(const char* a, const char* b);
bool IsFileNewerThanTime(const char* path, const DateTime& t);

// For tests: called with the file offset and length of every data write of fileSave and
// SaveFileBuffer, in submission order (null: none).
using FileWriteObserver = void (*)(uint64_t offset, uint64_t length);
void SetFileWriteObserver(FileWriteObserver observer);
void NotifyFileWrite(uint64_t offset, uint64_t length);
