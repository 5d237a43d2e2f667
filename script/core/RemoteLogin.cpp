// The access settings of other machines, the password check and the "__Login" method.
#include "script/core/RemoteLogin.h"

#include "script/core/AsciiCase.h"
#include "script/core/LoginCrypto.h"
#include "script/core/RemoteApp.h"
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptLog.h"
#include "script/util/DataFolders.h"
#include "script/util/NetAddress.h"

#include <arpa/inet.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Keeps the rules by which other machines may reach the script server and judges their logins. The
// settings are a small private text file holding a TCP switch and a salted, derived password
// record; WriteRemoteAccess replaces it whole, while RemoteTcpOpen and CheckRemotePassword read it
// afresh on each call. RemoteLoginMethod first asks whether the peer's address still has to wait,
// then compares user and password, and finally clears or raises that address's failure count. The
// failure counts and the logins remembered for outgoing connects are two process-wide maps, each
// used under its own mutex.
constexpr const char* kFileName = "orvelScript-access";
constexpr const char* kScheme = "pbkdf2-sha256";
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;
constexpr int kMaxFailures = 5;
constexpr size_t kMaxFileSize = 64 * 1024;

// The defaults are the closed state: no TCP and no password.
struct AccessSettings {
    bool openTcp = false;
    std::string password; // the stored record, "" when none
};

// Only "true" and "1" switch something on; null, as getenv gives for an unset variable, and all
// other text count as off.
bool SwitchValue(const char* text) {
    if (!text) return false;
    return AsciiEqual(text, "true") || std::string_view(text) == "1";
}

// Reads the settings; false (nothing open) when the file is missing or must be ignored.
bool ReadSettings(AccessSettings& settings) {
    // Resetting first means that each failing return leaves the closed defaults, whatever the
    // caller passed in.
    settings = AccessSettings();
    const std::string path = RemoteAccessPath();
    if (path.empty()) return false;
    // O_NOFOLLOW makes open fail with ELOOP when the last path component is a symbolic link.
    // O_NONBLOCK keeps the call from hanging on a FIFO, which the S_ISREG test below then rejects.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Other failures, such as a missing file, stay silent, because having no settings is a
        // normal state.
        if (errno == ELOOP)
            ScriptLog(SCRIPTLOG_WARNING, "WARNING: access settings \"%s\" ignored: a symbolic link\n",
                      path.c_str());
        return false;
    }
    struct stat info {};
    // The checks use the open descriptor and not the path, so the file tested is the very one
    // read. The mask 077 covers the group and other bits: 0640 leaves 040 and is refused, 0600
    // leaves 0 and passes.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0 || static_cast<size_t>(info.st_size) > kMaxFileSize) {
        ScriptLog(SCRIPTLOG_WARNING,
                  "WARNING: access settings \"%s\" ignored: not a private file of this user (mode 0600)\n",
                  path.c_str());
        close(fd);
        return false;
    }
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t got = 0;
    // One read may deliver less than asked for, hence the loop. If the file shrank since fstat,
    // read returns 0 and the resize below cuts off the unused zero bytes.
    while (got < text.size()) {
        ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(got);

    // The last line needs no newline: end becomes the text size, at moves past it and the loop
    // ends. When a key appears twice, the later line wins.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        // The split is at the first '=', and blanks are not trimmed, so "OpenTCP = true" yields
        // the key "OpenTCP " and is ignored.
        size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        if (key == "OpenTCP")
            settings.openTcp = SwitchValue(value.c_str());
        else if (key == "Password")
            settings.password = value;
    }
    return true;
}

// Two digits make one byte, high half first: "a3" gives 10 * 16 + 3 = 163. Empty text succeeds
// with no bytes, so callers must check the length; after a failure, bytes may be partly filled.
bool FromHex(const std::string& text, std::vector<unsigned char>& bytes) {
    if (text.size() % 2 != 0) return false;
    bytes.clear();
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

std::string ToHex(const unsigned char* bytes, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// A stored password record: scheme, iterations, salt, key.
struct PasswordRecord {
    // Stored with each record, so a password is checked with the count it was written with, even
    // if later records use another.
    int iterations = 0;
    std::vector<unsigned char> salt, key;
};

// Accepts exactly four colon-separated fields. On false the record may be half filled and must not
// be used.
bool ParseRecord(const std::string& text, PasswordRecord& record) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Pushes the text before each colon; the rest after the last colon follows below. Three colons
    // thus give four fields, and an empty record gives one empty field, which fails the count.
    for (size_t colon; (colon = text.find(':', start)) != std::string::npos; start = colon + 1)
        fields.push_back(text.substr(start, colon - start));
    fields.push_back(text.substr(start));
    if (fields.size() != 4 || fields[0] != kScheme) return false;
    char* end = nullptr;
    // strtol stops at the first character it cannot use, so the test of end refuses text such as
    // "1000x".
    long iterations = strtol(fields[1].c_str(), &end, 10);
    // The bound keeps a damaged file from making every login take minutes.
    if (fields[1].empty() || *end != 0 || iterations < 1 || iterations > kRemotePasswordMaxIterations)
        return false;
    record.iterations = static_cast<int>(iterations);
    // The exact key size matters because CheckRemotePassword compares kKeyBytes bytes from this
    // vector; a shorter key would be read past its end.
    return FromHex(fields[2], record.salt) && !record.salt.empty() && FromHex(fields[3], record.key) &&
           record.key.size() == kKeyBytes;
}

// Used both for writing and for checking a record, so the two derive keys of the same length. The
// key buffer must hold kKeyBytes bytes.
bool DeriveKey(const char* password, const std::vector<unsigned char>& salt, int iterations,
               unsigned char* key) {
    return DerivePasswordKey(password, salt.data(), salt.size(), iterations, key, kKeyBytes);
}

// Failed logins per peer address, across connections: each failure makes the address wait
// twice as long as the one before (1 s, 2 s, 4 s ... 5 min at most) before a login of it is
// checked again; a success clears it. Bounded: old entries make room for new ones.
struct FailureRecord {
    int failures = 0;
    // A steady clock time, so setting the system clock neither shortens nor lengthens a wait.
    std::chrono::steady_clock::time_point until;
};
constexpr size_t kMaxTrackedAddresses = 4096;
constexpr int kMaxDelaySeconds = 300;

// Created on first use and never deleted, so threads still running at process exit cannot meet a
// destroyed mutex.
std::mutex& FailureMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Callers must hold FailureMutex for as long as they use the returned reference.
std::map<std::string, FailureRecord>& Failures() {
    static auto* failures = new std::map<std::string, FailureRecord>;
    return *failures;
}

// Seconds (rounded up) that the address must still wait; 0 when it may log in.
int SecondsToWait(const std::string& address) {
    std::scoped_lock lock(FailureMutex());
    auto found = Failures().find(address);
    if (found == Failures().end()) return 0;
    auto left = found->second.until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    // Rounding up keeps a rest of 0.2 s at 1; rounded down it would be 0, which means the login
    // may be checked.
    return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

// Counts a failure; the delay it sets, in seconds.
int CountFailure(const std::string& address) {
    std::scoped_lock lock(FailureMutex());
    auto& failures = Failures();
    const auto now = std::chrono::steady_clock::now();
    // Only a new address needs room. Entries whose wait is over go first, and if none are, the one
    // whose wait ends soonest is dropped. A dropped address starts again at the shortest delay.
    if (failures.size() >= kMaxTrackedAddresses && !failures.count(address)) {
        std::erase_if(failures, [&](const auto& entry) { return entry.second.until <= now; });
        if (failures.size() >= kMaxTrackedAddresses) {
            auto oldest = failures.begin();
            for (auto i = failures.begin(); i != failures.end(); ++i)
                if (i->second.until < oldest->second.until) oldest = i;
            failures.erase(oldest);
        }
    }
    FailureRecord& record = failures[address];
    record.failures = std::min(record.failures + 1, 30);
    // Failure 1 gives 1 << 0 = 1 s, failure 4 gives 8 s, failure 9 gives 256 s, and failure 10
    // would give 512 s but is cut to 300. The inner limit of 16 keeps the shift within an int.
    const int delay = std::min(kMaxDelaySeconds, 1 << std::min(record.failures - 1, 16));
    record.until = now + std::chrono::seconds(delay);
    return delay;
}

void ClearFailures(const std::string& address) {
    std::scoped_lock lock(FailureMutex());
    Failures().erase(address);
}

// The peer's address as text ("local" for a Unix socket).
std::string PeerAddress(int s) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // The result when the peer cannot be determined; all such peers share one failure record, as
    // do all "local" ones. The port is left out, so a new connection from the same address meets
    // the same record.
    char text[INET6_ADDRSTRLEN] = "?";
    if (getpeername(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return text;
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
    else
        return "local";
    return text;
}

// Logins this process made with ScriptLogin, by host, for its later connects to that host.
struct KnownLogin {
    std::string user, password;
};
std::mutex& KnownMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Callers must hold KnownMutex while they use the map.
std::map<std::string, KnownLogin>& KnownLogins() {
    static auto* logins = new std::map<std::string, KnownLogin>;
    return *logins;
}

} // namespace

std::string RemoteAccessPath() {
    return ProfileFilePath(kFileName, false);
}

// The switch alone is not enough: without a parsable password record the answer stays false.
bool RemoteTcpOpen() {
    AccessSettings settings;
    if (!ReadSettings(settings) || !settings.openTcp) return false;
    PasswordRecord record;
    if (!ParseRecord(settings.password, record)) {
        ScriptLog(SCRIPTLOG_WARNING,
                  "WARNING: TCP stays on loopback: the access settings hold no usable password\n");
        return false;
    }
    return true;
}

// A null password writes no Password line, and since the whole file is replaced, an earlier
// password is gone. RemoteTcpOpen then returns false even with openTcp set.
bool WriteRemoteAccess(bool openTcp, const char* password, int iterations) {
    if (iterations < 1 || iterations > kRemotePasswordMaxIterations) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: %d key derivation rounds are out of range\n", iterations);
        return false;
    }
    const std::string path = ProfileFilePath(kFileName, true);
    if (path.empty()) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: no data folder for the access settings\n");
        return false;
    }
    std::string text = "# Access of other machines to the script server (see orvelScript)\n";
    text += openTcp ? "OpenTCP=true\n" : "OpenTCP=false\n";
    if (password) {
        // A fresh random salt for each write makes the same password give a different record each
        // time.
        std::vector<unsigned char> salt(kSaltBytes);
        unsigned char key[kKeyBytes];
        if (!RandomBytes(salt.data(), kSaltBytes) || !DeriveKey(password, salt, iterations, key)) {
            ScriptLog(SCRIPTLOG_ERROR, "ERROR: the password could not be hashed\n");
            return false;
        }
        // These are the four fields ParseRecord expects; the 16 salt bytes become 32 hex digits
        // and the 32 key bytes become 64.
        text += std::string("Password=") + kScheme + ":" + std::to_string(iterations) + ":" +
                ToHex(salt.data(), salt.size()) + ":" + ToHex(key, kKeyBytes) + "\n";
        WipeSecret(key, sizeof key);
    }
    // A private temporary file beside the settings, renamed over them once complete.
    std::string temporary = path + ".XXXXXX";
    // mkostemp writes the chosen name into the string itself, so the rename and unlink below use
    // the real name.
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: cannot write \"%s\": %s\n", path.c_str(), strerror(errno));
        return false;
    }
    // ReadSettings ignores a file with group or other bits, so the mode is set explicitly. The
    // fsync comes before the rename so that a crash does not leave the final name on incomplete
    // data; a short write counts as failure.
    bool ok = fchmod(fd, 0600) == 0 &&
              write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = close(fd) == 0 && ok;
    // The rename swaps the file in one step, so a reader sees either the old or the new settings.
    // On failure the old ones stay in place.
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: cannot write \"%s\": %s\n", path.c_str(), strerror(errno));
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool CheckRemotePassword(const char* password) {
    if (!password) return false;
    AccessSettings settings;
    PasswordRecord record;
    if (!ReadSettings(settings) || !ParseRecord(settings.password, record)) return false;
    unsigned char key[kKeyBytes];
    if (!DeriveKey(password, record.salt, record.iterations, key)) return false;
    // The comparison's time does not reveal how many leading bytes were right. The result is kept
    // before the wipe destroys the key.
    const bool match = EqualInConstantTime(key, record.key.data(), kKeyBytes);
    WipeSecret(key, sizeof key);
    return match;
}

// With the variable set to "1", even this machine's own addresses count as remote.
bool IsLocalTarget(uint32_t address) {
    return IsLocalIP(address) && !SwitchValue(getenv("ORVELSCRIPT_LOOPBACK_IS_REMOTE"));
}

// getpwuid_r places the strings in buffer, so the name is returned as a copy. It can also return 0
// with found null when the user has no entry; the result is then empty.
std::string LocalUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return std::string();
    return found->pw_name;
}

void RemoteLoginMethod(void*, ScriptArgs& args, ScriptSymbol*, bool) {
    RemoteApp* app = args.GetApp();
    // No app, or a connection that needs no login, is answered with true unchecked; this also
    // covers a repeated call after a successful login.
    if (!app || !app->IsLoginRequired()) {
        args.ReturnBoolean(true);
        return;
    }
    const std::string address = PeerAddress(app->GetSocket());
    // During the wait even the right password is refused. The attempt counts towards closing this
    // connection, but CountFailure is not called, so the address's wait does not grow.
    if (const int wait = SecondsToWait(address)) {
        // Not even checked: guessing from one address gets slower with every failure, however
        // many connections it opens.
        const int failures = app->CountLoginFailure();
        GetConnectionLog().PrintF("__Login from %s refused: %d s to wait after failed logins\n",
                                  address.c_str(), wait);
        if (failures >= kMaxFailures) app->Disconnect();
        args.ReturnBoolean(false);
        return;
    }
    const ScriptVal& user = args.FindKeyConst(1.0);
    const ScriptVal& password = args.FindKeyConst(2.0);
    const std::string self = LocalUserName();
    // An empty self means the account lookup failed; without that test an empty user name would
    // match it.
    if (user.IsString() && !self.empty() && self == user.ToString() && password.IsString() &&
        CheckRemotePassword(password.ToString())) {
        ClearFailures(address);
        app->SetLoginRequired(false);
        GetConnectionLog().PrintF("__Login from %s accepted\n", address.c_str());
        args.ReturnBoolean(true);
        return;
    }
    // Two counts are kept: the app's decides when this connection is closed, while the one by
    // address outlives it and sets the delay for later connections.
    const int failures = app->CountLoginFailure();
    const int delay = CountFailure(address);
    ScriptLog(SCRIPTLOG_WARNING, "WARNING: failed login from %s: its next login is checked in %d s\n",
              address.c_str(), delay);
    GetConnectionLog().PrintF("__Login from %s refused (%d)\n", address.c_str(), failures);
    if (failures >= kMaxFailures) {
        ScriptLog(SCRIPTLOG_WARNING, "WARNING: connection closed after %d failed logins\n", failures);
        app->Disconnect(); // ends once the answer is out
    }
    args.ReturnBoolean(false);
}

// A new pair replaces the host's earlier one; a null user or password makes the host forgotten.
void RememberLogin(const char* host, const char* user, const char* password) {
    if (!host) return;
    std::scoped_lock lock(KnownMutex());
    if (user && password)
        KnownLogins()[host] = {user, password};
    else
        KnownLogins().erase(host);
}

// The strings are copied out under the lock, so they stay valid if another thread replaces the
// entry. On false, user and password are left unchanged.
bool FindLogin(const char* host, std::string& user, std::string& password) {
    if (!host) return false;
    std::scoped_lock lock(KnownMutex());
    auto found = KnownLogins().find(host);
    if (found == KnownLogins().end()) return false;
    user = found->second.user;
    password = found->second.password;
    return true;
}
