#pragma once
// The operations behind the utility functions that every script language offers (the Lua
// library "orvel" and the Python module): full paths, folders, data files, the clipboard's text,
// starting command lines and suspending the machine. Paths come in the internal form (either
// separator accepted) and are resolved case-insensitively.
#include "script/ScriptApi.h"

#include <cstddef>
#include <string>

class ScriptVal;

// The current folder in the internal form (no closing backslash); "" when it cannot be read.
ORVEL_API std::string CurrentFolder();
// The absolute internal form of path, with "." and ".." resolved as text (".." at the root stays
// at the root); a closing separator of the input is kept. False for a null or empty path, and
// for a result of `limit` bytes or more.
ORVEL_API bool FullPathName(const char* path, std::string& out, size_t limit);
// Creates the folder and its missing parents; true when the last folder was created, false when
// it existed already or could not be made. `limit` as for FullPathName.
ORVEL_API bool CreateFolderPath(const char* path, size_t limit);
// Makes path the current folder; true on success.
ORVEL_API bool SetCurrentFolder(const char* path);
// Removes an empty folder; true on success.
ORVEL_API bool RemoveFolder(const char* path);
// True when the path names an existing folder. One closing separator is dropped unless it
// follows another separator or a ':' ("C:\" and "\\server\share\" keep theirs).
ORVEL_API bool FolderExists(const char* path);

// The largest data file that is read: far above any value file the program writes.
constexpr size_t kMaxDataFileBytes = size_t{64} << 20;
// Reads a data file whole (a regular file of at most kMaxDataFileBytes, CR LF read as LF). False when it
// cannot be read; `why` (may be null) then gets the reason when there is one to tell ("not a
// regular file", "file too large"), else null.
ORVEL_API bool ReadDataText(const char* path, std::string& text, const char** why);
// The text form of value as a data file holds it (ScriptVal::ToText at depth 0). False, with the
// reason in why (whylen bytes), when that text would not read back.
ORVEL_API bool DataTextOf(const ScriptVal& value, std::string& text, char* why, int whylen);
// Replaces the file with text; the old file stays until the whole text is on disk. True when it
// was all written.
ORVEL_API bool WriteDataText(const char* path, const std::string& text);

// The process's text clipboard: the program's handlers (SetClipboardHandlers, LuaUtil.h) when
// installed, else an in-process store. GetClipboardText is false when the clipboard holds no
// text; SetClipboardText empties it and, with a text, puts a copy of it there.
ORVEL_API bool GetClipboardText(std::string& text);
ORVEL_API void SetClipboardText(const char* text);
// The in-process store alone, whatever handlers are installed: the handlers answer from it while
// they cannot reach the desktop's clipboard.
ORVEL_API bool GetStoredClipboardText(std::string& text);
ORVEL_API void SetStoredClipboardText(const char* text);

// Starts a command line (split with SplitCommandLine, never through a shell; the program looked
// up in PATH). False when it cannot be started. With wait it blocks until the child ends and
// stores its exit code in *code: the status byte read signed (exit(-1) gives -1), minus the
// signal number for a child ended by a signal. Without wait the child is left to run.
ORVEL_API bool StartCommandLine(const char* line, bool wait, int* code);

// Asks the system to suspend the machine (sleep); returns at once.
ORVEL_API void SuspendMachine();
