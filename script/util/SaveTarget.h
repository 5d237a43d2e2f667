#pragma once
// Where a whole-file save writes. The bytes go into a temporary beside the target (a hidden
// dot-name ".<name>.save-XXXXXX" that folder scans and sequence detection skip, created with
// O_EXCL), which takes the target's permission bits (a new file gets the usual 0666 less the
// umask) and takes the target's name by rename only once every byte was written and synced. So
// the name always shows the old file or the whole new one, also when the process is killed. When
// anything fails the temporary is removed and the old file stays as it was. A save also removes
// the temporaries of earlier saves of the same target that were left behind (killed saves) once
// they are a minute old and belong to us. A link that appears at the name during the save is
// replaced by the rename, never written through.
#include "script/ScriptApi.h"

#include <csignal>
#include <cstdint>
#include <string>

class ORVEL_API SaveTarget {
public:
    SaveTarget() = default;
    ~SaveTarget() { Abandon(); }
    SaveTarget(const SaveTarget&) = delete;
    SaveTarget& operator=(const SaveTarget&) = delete;

    // Opens the file to write for `path` (internal or native form; its folders resolved
    // case-insensitively, the last name used as given). With failIfExists an existing target is
    // an error (EEXIST). A symbolic link at the last name is an error (ELOOP, and an "ERROR: "
    // line naming it): the save never writes through it, while links among the folders above are
    // followed. A mode of 0 or more gives the file exactly those permission bits (a replaced file
    // too, whatever it had); -1 keeps the rule above. False with errno set when nothing could be
    // opened.
    bool Open(const char* path, bool failIfExists = false, int mode = -1);
    int Descriptor() const { return m_Fd; }
    bool IsReplacing() const { return m_Replacing; }
    const std::string& Target() const { return m_Target; }

    // Writes all bytes at the current position (a file-size limit gives EFBIG, never the signal).
    // False with errno set when they could not all be written.
    bool Write(const void* data, uint64_t size);

    // Ends the save. With complete, the temporary is synced and renamed to the target, and the
    // target's folder is synced so that the new name lasts; false with errno set when that fails
    // (the temporary is then removed; when only the folder sync failed, the new file holds the
    // name). Without complete, the temporary
    // is removed and the old file stays.
    bool Finish(bool complete);
    // Finish(false) unless finished already.
    void Abandon();

    // Tests: the call that syncs the target's folder after the rename (null: fsync). It gets the
    // folder's descriptor and answers like fsync.
    static void SetFolderSyncHook(int (*sync)(int fd));

    // Temporaries of ours left this long are taken for the remains of a killed save.
    static constexpr int kStaleSeconds = 60;

private:
    int m_Fd = -1;
    bool m_Replacing = false; // the target existed when the save began
    bool m_NoReplace = false; // failIfExists: the rename must not replace a file made meanwhile
    std::string m_Target;     // native path of the file the caller sees
    std::string m_Temporary;  // native path of the temporary; empty for a direct write
};

// The rule for every file written where other users may write (a shared project folder, the
// folders beside shared media): a symbolic link at the file's own name is refused, never written
// through, since anyone who may write the folder could have planted it to aim our write at a file
// of ours. Links among the folders above are followed (users link project roots on purpose).
// True when `native` (a native path) names a link: errno is then ELOOP and an "ERROR: " line on
// the console names the file.
ORVEL_API bool RefuseLinkAtName(const std::string& native);
// open(2) of a native path with O_NOFOLLOW and O_CLOEXEC added: a link at the name gives -1 with
// ELOOP and the line of RefuseLinkAtName.
ORVEL_API int OpenNoFollow(const char* native, int flags, int mode = 0666);

// While alive, a write beyond the process's file-size limit fails with EFBIG in this thread instead
// of ending the process with SIGXFSZ (the signal is held and then discarded).
class ORVEL_API FileSizeSignalGuard {
public:
    FileSizeSignalGuard();
    ~FileSizeSignalGuard();
    FileSizeSignalGuard(const FileSizeSignalGuard&) = delete;
    FileSizeSignalGuard& operator=(const FileSizeSignalGuard&) = delete;

private:
    sigset_t m_Previous;
};
