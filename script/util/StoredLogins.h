#pragma once
// Stored logins of the user: the user name and password with which scripts log in to an
// application on a host. One file per user, "orvelScript-logins" in the user's profile folder
// (ProfileFilePath, script/util/DataFolders.h), mode 0600; one login a line: host, application name, user
// name and password separated by tabs. The file is ignored, with a warning, when other users may read or
// write it. Nothing here writes it.
#include "script/ScriptApi.h"

#include <string>

// The file's native path ("" when no profile folder can be found).
ORVEL_API std::string StoredLoginsPath();

// The login stored for the application name on host (both compared exactly); false, with both
// texts empty, when there is none or the file cannot be used.
ORVEL_API bool ReadStoredLogin(const char* host, const char* name, std::string& user, std::string& password);
