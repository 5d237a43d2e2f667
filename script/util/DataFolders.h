#pragma once
// The folders every part of the system derives its files from, computed in one place for the
// program and the scripting library alike. Results are native paths with a closing '/', or ""
// when the folder cannot be known. Environment values that are empty or relative are ignored,
// as if unset: a relative folder would move with the current folder. Any thread may call them;
// they read the environment on every call.
//
//   program folder  the folder of the running executable (/proc/self/exe)
//   data folder     $PALLEX_ALLDATA_DIR, else $XDG_DATA_HOME/Pallex, else <home>/.local/share/Pallex,
//                   where <home> is $HOME, else the home folder of the user's account entry
//   profile folder  ($PALLEX_PROFILE_DIR, else <data folder>profiles/) followed by the profile
//                   name ($PALLEX_PROFILE, else "default"); blanks, tabs, line ends and double
//                   quotes are dropped from both values first
//   state folder    $XDG_STATE_HOME/<program>/, else <home>/.local/state/<program>/ (logs, crash
//                   files: what a program keeps about its own runs)
#include "script/ScriptApi.h"

#include <string>

ORVEL_API std::string ProgramFolderPath();
ORVEL_API std::string DataFolderPath();
ORVEL_API std::string ProfileFolderPath();
// The state folder of the named program (not made here); "" without a home folder.
ORVEL_API std::string StateFolderPath(const char* programName);

// The native path of a file that the scripting library keeps for the user (its settings, the
// stored logins): fileName in the profile folder. When the profile holds no such file but the
// data folder does (where earlier versions kept it), the file is moved into the profile first,
// so that it is read from the old place once. With create, the profile's missing folders are
// made (mode 0700) so that the file can be written. "" when no profile folder is known.
ORVEL_API std::string ProfileFilePath(const char* fileName, bool create);
