#pragma once
// Access of other machines to this user's scripting processes.
//
// The script server's TCP port listens on loopback only unless the user's access settings open
// it, and they open it only together with a password. A connection whose peer is another
// machine (a TCP peer whose address is not loopback) may then run nothing but "__Login" and the
// few methods a process allows before login (the script server allows "ConnectHost",
// "FindHost" and "GetHostList"); every other command answers error 4 ("Not logged in.") until
// "__Login" has succeeded with the password. Local peers (the Unix socket, loopback TCP) need no
// login.
//
// The settings: one file per user, "orvelScript-access" in the user's data folder
// ($PALLEX_ALLDATA_DIR, else $XDG_DATA_HOME/Pallex, else ~/.local/share/Pallex), mode 0600,
// lines "Key=Value" ('#' starts a comment line):
//   OpenTCP=true       listen on every address of the machine, not only loopback
//   Password=pbkdf2-sha256:<iterations>:<salt, hex>:<derived key, hex>
// The password is stored only as a salted PBKDF2-HMAC-SHA256 key (WriteRemoteAccess makes it)
// and compared in constant time; it is never logged. A file that another user may read or
// write, that is not a regular file of this user, or that is reached through a symbolic link is
// ignored with a warning: then nothing is open.
//
// $ORVELSCRIPT_LOOPBACK_IS_REMOTE set to "true" (any letter case) or "1" makes loopback TCP peers
// count as other machines, so that tests can play one; it can only ask for more logins.
#include "script/ScriptApi.h"

#include <string>

class ScriptArgs;
class ScriptSymbol;

// The settings file's native path ("" when no data folder can be found).
// The user's data folder with a trailing slash ($PALLEX_ALLDATA_DIR, else $XDG_DATA_HOME/Pallex,
// else ~/.local/share/Pallex); "" when none is known. The per-user files of the scripting
// library (access settings, stored logins) live there.
ORVEL_API std::string UserDataFolder();
ORVEL_API std::string RemoteAccessPath();
// True when the settings open TCP beyond loopback and hold a usable password. Open without a
// password: a warning, and false.
ORVEL_API bool RemoteTcpOpen();
// Writes the settings file (mode 0600, replacing the old one at once): the open switch and, when
// password is not null, its salted key (null: no password). False, with an error line, when the
// file cannot be written.
ORVEL_API bool WriteRemoteAccess(bool openTcp, const char* password);
// True when password matches the stored one; false when none is stored or the file is ignored.
ORVEL_API bool CheckRemotePassword(const char* password);

// True when the stream socket s is a TCP connection with a peer on another machine.
ORVEL_API bool IsRemotePeer(int s);

// Lets a peer that has not logged in call the method `name` of this process's application
// object (object id 1). "__Login" is always allowed. The names stay for the life of the process.
ORVEL_API void AllowBeforeLogin(const char* name);
// True when a member call of `name` on object id 1 may run before login.
ORVEL_API bool IsAllowedBeforeLogin(const char* name);

// The "__Login" method (user, password): true on a local connection; on a connection that needs
// a login, true when the password matches, which lets the connection run every command from
// then on. After five failed logins the connection is closed.
ORVEL_API void RemoteLoginMethod(void* object, ScriptArgs& args, ScriptSymbol* symbol, bool set);
