/*
 * Checks for regular files and rewrites paths on network mounts as UNC paths. A conversion passes
 * the native path through the mount table to the entry that holds it, checks that entry's
 * file-system type, turns its source into a root with NetworkRoot and appends what lies below the
 * mount point. CopyOut is the single way into the caller's buffer, so a result is written whole or
 * not at all.
 */
#include "script/util/PathUtil.h"

#include "script/util/MountTable.h"
#include "script/util/NativePath.h"

#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// The "\\server\share" form of a network mount's source: "//server/share/dir" (SMB) or
// "server:/export/dir" (NFS). Empty when the source has neither form.
std::string NetworkRoot(const std::string& source) {
    std::string root;
    if (source.size() > 2 && source[0] == '/' && source[1] == '/') {
        root = source;
    } else {
        // "nas:/export/dir" is cut at the colon and becomes "//nas/export/dir", then
        // "\\nas\export\dir". A colon at position 0 leaves no server name and counts as no network
        // form.
        size_t colon = source.find(":/");
        if (colon == std::string::npos || colon == 0) return std::string();
        root = "//" + source.substr(0, colon) + source.substr(colon + 1);
    }
    // The rest of the path brings its own leading separator, so a trailing one here would double
    // it. The two leading slashes stay.
    while (root.size() > 2 && root.back() == '/')
        root.pop_back();
    for (char& c : root)
        if (c == '/') c = '\\';
    return root;
}

bool CopyOut(const std::string& text, char* output, int size) {
    // The terminator counts: 259 characters fit a size of 260, 260 do not. Callers pass a size of
    // at least 1, so the cast cannot wrap.
    if (text.size() + 1 > size_t(size)) return false;
    std::memcpy(output, text.c_str(), text.size() + 1);
    return true;
}

} // namespace

bool FileExists(const char* path) {
    if (!path || !*path) return false;
    std::string resolved;
    if (!ResolveExistingPath(path, resolved)) return false;
    struct stat status;
    return stat(resolved.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsNetworkFileSystem(const char* fsType) {
    if (!fsType) return false;
    for (const char* name : {"nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "ceph", "afs", "9p"})
        if (std::strcmp(fsType, name) == 0) return true;
    return false;
}

bool ConvertToUNCPath(const char* path, char* output, int size) {
    return ConvertToUNCPath(path, output, size, "/proc/self/mountinfo");
}

bool ConvertToUNCPath(const char* path, char* output, int size, const char* mountinfoPath) {
    if (!path || !output || size < 1) return false;
    if (path[0] == '\\' && path[1] == '\\') return CopyOut(path, output, size);
    if (path[0] != '\\' && path[0] != '/') return false;
    std::string native = NativePath(path);
    std::vector<MountEntry> mounts = ReadMountTable(mountinfoPath);
    const MountEntry* mount = FindMountEntry(mounts, native);
    if (!mount || !IsNetworkFileSystem(mount->fsType.c_str())) return false;
    std::string root = NetworkRoot(mount->source);
    if (root.empty()) return false;
    // The rest below the mount point keeps its separator.
    std::string rest = native.substr(mount->mountPoint == "/" ? 0 : mount->mountPoint.size());
    if (!rest.empty() && rest[0] != '/') rest.insert(rest.begin(), '/');
    return CopyOut(root + InternalPath(rest.c_str()), output, size);
}
