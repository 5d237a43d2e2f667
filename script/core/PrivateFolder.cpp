/*
 * Makes a per-user folder, then judges whatever lies at the path by the same checks, whether mkdir
 * just made it or it was there before.
 */
#include "script/core/PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool MakePrivateFolder(const std::string& folder, std::string* problem) {
    auto refuse = [&](const std::string& why) {
        if (problem) *problem = "folder " + folder + " " + why;
        return false;
    };
    if (folder.empty() || folder[0] != '/') return refuse("is not an absolute path");
    // EEXIST is no failure here: the name is taken, and the checks below decide whether what holds
    // it may be used.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse(std::string("cannot be made: ") + strerror(errno));
    struct stat info {};
    // Never followed through a link: the link's target could be anyone's.
    if (lstat(folder.c_str(), &info) != 0) return refuse(std::string("cannot be read: ") + strerror(errno));
    if (S_ISLNK(info.st_mode)) return refuse("is a symbolic link");
    if (!S_ISDIR(info.st_mode)) return refuse("is not a folder");
    if (info.st_uid != getuid())
        return refuse("belongs to uid " + std::to_string(info.st_uid) + ", not to this user (uid " +
                      std::to_string(getuid()) + ")");
    // The mask 077 covers the group and other bits: 0750 leaves 050 and is refused, 0700 leaves 0
    // and passes.
    if ((info.st_mode & 077) != 0) {
        char mode[16];
        snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
        return refuse(std::string("is open to other users (mode ") + mode + ", 700 needed)");
    }
    return true;
}

std::string TmpUserFolder() {
    return "/tmp/orvelScript-" + std::to_string(getuid());
}
