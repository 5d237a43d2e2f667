/*
 * Works out the program's folders from environment variables, the account entry and
 * /proc/self/exe, and carries a user's file over from the data folder into the profile folder.
 * ProfileFilePath rests on ProfileFolderPath, which falls back to DataFolderPath and, through it,
 * to HomeFolder. An unknown folder travels up as "", and this is tested before a name is appended,
 * since "" plus a name would make a relative path.
 */
#include "script/util/DataFolders.h"

#include "script/core/ScriptLog.h"
#include "script/util/NativePath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The variable's value with blanks, tabs, line ends and double quotes dropped; "" when unset.
std::string CleanedValue(const char* name) {
    const char* value = getenv(name);
    std::string cleaned;
    // Inner characters go as well as outer ones: "my show", quotes included, becomes myshow.
    for (const char* c = value ? value : ""; *c; ++c)
        if (!strchr(" \t\r\n\"", *c)) cleaned += *c;
    return cleaned;
}

// An absolute folder from the environment with a closing '/'; "" for an unset, empty or relative
// value.
std::string AbsoluteFolder(const std::string& value) {
    if (value.empty() || value[0] != '/') return std::string();
    return value.back() == '/' ? value : value + '/';
}

std::string EnvironmentFolder(const char* name) {
    const char* value = getenv(name);
    return AbsoluteFolder(value ? value : "");
}

std::string HomeFolder() {
    std::string home = EnvironmentFolder("HOME");
    if (!home.empty()) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A user without an entry is reported as return value 0 with found null, hence both tests. The
    // strings of entry lie in buffer, which must outlive the use of pw_dir.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::string();
    return AbsoluteFolder(found->pw_dir ? found->pw_dir : "");
}

// Makes the missing folders of the native folder path (closing '/'), mode 0700.
bool MakeFolders(const std::string& folder) {
    // Starting at 1 skips the root: "/a/b/" makes "/a", then "/a/b".
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // mkdir reports EEXIST for a plain file of that name too, so the finished path is checked to
    // be a folder.
    struct stat info {};
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// lstat counts a dangling link as present, so ProfileFilePath will not rename over one.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

} // namespace

std::string ProgramFolderPath() {
    char path[PATH_MAX + 1];
    ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) return std::string();
    // readlink writes no terminating null, so the length alone bounds the text.
    std::string executable(path, size_t(length));
    size_t slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash + 1);
}

std::string DataFolderPath() {
    std::string folder = EnvironmentFolder("PALLEX_ALLDATA_DIR");
    if (!folder.empty()) return folder;
    folder = EnvironmentFolder("XDG_DATA_HOME");
    if (!folder.empty()) return folder + "Pallex/";
    folder = HomeFolder();
    return folder.empty() ? folder : folder + ".local/share/Pallex/";
}

std::string StateFolderPath(const char* programName) {
    if (!programName || !*programName) return std::string();
    std::string folder = EnvironmentFolder("XDG_STATE_HOME");
    if (folder.empty()) {
        folder = HomeFolder();
        if (folder.empty()) return folder;
        folder += ".local/state/";
    }
    return folder + programName + "/";
}

std::string ProfileFolderPath() {
    // Cleaning comes before the test for '/', or a quoted absolute path would pass for a relative
    // one.
    std::string profiles = AbsoluteFolder(CleanedValue("PALLEX_PROFILE_DIR"));
    if (profiles.empty()) {
        profiles = DataFolderPath();
        if (profiles.empty()) return profiles;
        profiles += "profiles/";
    }
    std::string name = CleanedValue("PALLEX_PROFILE");
    return profiles + (name.empty() ? "default" : name) + "/";
}

std::string ProfileFilePath(const char* fileName, bool create) {
    const std::string profile = ProfileFolderPath();
    if (profile.empty() || !fileName || !*fileName) return std::string();
    // Folder names resolve without regard to letter case, as the program's own files do.
    std::string path;
    if (!ResolveCreatePath((profile + fileName).c_str(), path)) return std::string();
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const std::string data = DataFolderPath();
    const std::string old = data.empty() ? data : data + fileName;
    // rename replaces an existing target silently, so a move is wanted only while the profile has
    // no such file.
    const bool move = !old.empty() && old != path && !Exists(path) && Exists(old);
    if ((create || move) && !MakeFolders(folder)) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: cannot make the profile folder \"%s\": %s\n", folder.c_str(),
                  strerror(errno));
        return move ? old : path;
    }
    if (move && rename(old.c_str(), path.c_str()) != 0) {
        ScriptLog(SCRIPTLOG_WARNING, "WARNING: cannot move \"%s\" to \"%s\": %s\n", old.c_str(), path.c_str(),
                  strerror(errno));
        // rename fails across file systems, for example; the file then stays in use at its old
        // place, and the next call tries again.
        return old;
    }
    return path;
}
