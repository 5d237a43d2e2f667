#pragma once
// Access of other machines to this user's scripting processes.
//
// The user's own processes meet on the per-user Unix socket; only a Unix-socket peer running as
// this user is local. The script server's TCP port stays closed unless the user's access
// settings open it, and they open it only together with a password. Every TCP peer, loopback
// included, may then run nothing but "__Login" until it has logged in with this user's name and
// the password: every other command, reference count or object query it sends is refused
// (error 4, "Not logged in."), and of its replies only the answers to this process's own
// requests are taken.
//
// The settings: one file per user, "orvelScript-access" in the user's profile folder
// (ProfileFilePath, script/util/DataFolders.h), mode 0600, lines "Key=Value" ('#' starts a
// comment line):
//   OpenTCP=true       listen on every address of the machine, not only loopback
//   Password=pbkdf2-sha256:<iterations>:<salt, hex>:<derived key, hex>
// The password is stored only as a salted PBKDF2-HMAC-SHA256 key (WriteRemoteAccess makes it)
// and compared in constant time; it is never logged. A file that another user may read or
// write, that is not a regular file of this user, or that is reached through a symbolic link is
// ignored with a warning: then nothing is open.
//
// $ORVELSCRIPT_LOOPBACK_IS_REMOTE set to "true" (any letter case) or "1" makes this process reach
// a script server on loopback over TCP, as it reaches one on another machine, so that tests can
// play another machine; the server still asks that peer to log in.
#include "script/ScriptApi.h"

#include <cstdint>
#include <string>

class ScriptArgs;
class ScriptSymbol;

// The settings file's native path ("" when no profile folder can be found).
ORVEL_API std::string RemoteAccessPath();
// True when the settings open the TCP port and hold a usable password. Open without a password:
// a warning, and false.
ORVEL_API bool RemoteTcpOpen();
// The work factor of the password's key derivation (a stored record carries its own, from 1 to
// kRemotePasswordMaxIterations).
constexpr int kRemotePasswordIterations = 100000;
constexpr int kRemotePasswordMaxIterations = 10000000;
// Writes the settings file (mode 0600, replacing the old one at once): the open switch and, when
// password is not null, its salted key (null: no password), derived with iterations rounds.
// False, with an error line, when the file cannot be written or iterations is out of range.
ORVEL_API bool WriteRemoteAccess(bool openTcp, const char* password,
                                 int iterations = kRemotePasswordIterations);
// True when password matches the stored one; false when none is stored or the file is ignored.
ORVEL_API bool CheckRemotePassword(const char* password);

// True when a script server at this IPv4 address (network byte order) is this machine's: it is
// then met on this user's Unix socket only, never over TCP.
ORVEL_API bool IsLocalTarget(uint32_t address);

// The account name of this process's user: the user name "__Login" accepts.
ORVEL_API std::string LocalUserName();

// The "__Login" method (user, password): true on a local connection; on a connection that needs
// a login, true when the user is this process's user and the password matches, which lets the
// connection run every command from then on. Failures are counted per peer address across
// connections: after each one the address waits twice as long as before (1 s, 2 s, 4 s ... at
// most 5 min) until its next login is checked at all, and each is logged. After five failed
// logins a connection is closed.
ORVEL_API void RemoteLoginMethod(void* object, ScriptArgs& args, ScriptSymbol* symbol, bool set);

// The login that ScriptLogin made to a host (the host name as given), kept in this process's
// memory for its later connects to that host: a connect over TCP logs in at the script server
// with it before anything else, and the server carries the login over to the host it hands the
// connection to. Null user or password forgets it.
ORVEL_API void RememberLogin(const char* host, const char* user, const char* password);
ORVEL_API bool FindLogin(const char* host, std::string& user, std::string& password);
