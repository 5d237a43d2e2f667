#pragma once
// Small path services of the scripting library: the existence of a file and the network form of
// a path.
#include "script/ScriptApi.h"

// True when the path (internal or native form, resolved case-insensitively) names an existing
// regular file.
ORVEL_API bool FileExists(const char* path);

// True for the file-system types of network mounts (NFS, SMB/CIFS and the like).
ORVEL_API bool IsNetworkFileSystem(const char* fsType);

// Writes the network form of a path into `output` (`size` bytes): a path that starts with two
// backslashes is copied; an absolute path on a network mount becomes "\\server\share" followed
// by the rest of the path below the mount point. False for anything else (a local or relative
// path), and when the result does not fit; the buffer is then unspecified.
ORVEL_API bool ConvertToUNCPath(const char* path, char* output, int size = 260);
// The same with another mountinfo file in place of the process's own (for tests).
ORVEL_API bool ConvertToUNCPath(const char* path, char* output, int size, const char* mountinfoPath);
