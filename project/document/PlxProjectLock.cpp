// The project's lock: an exclusive flock on "<path>.lock" beside the project file, which is never
// removed (removing it would let one process lock the orphaned file while another locks a new
// one), and "<path>.lockby", which names the holder while the lock is held. The kernel drops the
// lock of a process that ends, so a holder that died leaves nothing to clean up.
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/LockFiles.h"
#include "app/App_Plx.h"
#include "platform/Log.h"
#include "project/document/PlxProject.h"
#include "settings/base/SettingsRegistry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The holder name as read from ".lockby": its first line, at most a short name's length, without
// control characters (the file is another user's and is printed on the console).
std::string PlxProjectLockHolderText(const char* text) {
    std::string name;
    for (const char* at = text; *at && *at != '\n' && name.size() < 256; ++at) {
        const unsigned char c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != 0x7f) name.push_back(char(c));
    }
    return name;
}

// The holder named by the ".lockby" file; empty when it cannot be read.
std::string PlxProjectLockHolder(const std::string& lockByPath) {
    char* text = nullptr;
    ReadTextFile(lockByPath.c_str(), &text, false);
    const std::string holder = text ? PlxProjectLockHolderText(text) : std::string();
    free(text);
    return holder;
}

} // namespace

void PlxProject::Lock(bool force) {
    bool autoLock = false;
    GetSettingBool("AUTOLOCK", autoLock);
    if (!force && !autoLock) return;
    if (LockHandle || Path.IsEmpty()) return;
    const char* real = Path.GetMapped();
    if (!real || !*real) return;
    const std::string lockPath = std::string(real) + ".lock";
    const std::string lockByPath = std::string(real) + ".lockby";

    if (LockFileHandle* handle = CreateLockFile(lockPath.c_str())) {
        KeepLock(handle);
        return;
    }
    const LockFileState state = ProbeLockFile(lockPath.c_str());
    if (state == LockFileState::Unchecked) {
        // Never taken for free: someone may hold a lock we cannot see.
        LogPrintf(1, "WARNING: cannot check the lock file '%s': %s; the project is read-only\n",
                  lockPath.c_str(), std::strerror(errno));
        ReadOnly = 1;
        orvel::CallHookList(this, 0, &LockListeners);
        return;
    }
    // Not taken: only another holder counts; a folder we may not write to changes nothing.
    if (state != LockFileState::Held) return;
    const std::string holder = PlxProjectLockHolder(lockByPath);
    if (!holder.empty()) {
        LockHolder.Set(holder.c_str());
        LogPrintf(0, "project locked '%s'\n", holder.c_str());
    } else {
        LogPrintf(1, "WARNING: couldnt get the name of the lock\n");
        LockHolder.Set("-empty-");
    }
    ReadOnly = 1;
    orvel::CallHookList(this, 0, &LockListeners);
}

LockFileHandle* PlxProject::TakeLockOf(const std::string& realPath, std::string& reason) {
    const std::string lockPath = realPath + ".lock";
    errno = 0;
    if (LockFileHandle* handle = CreateLockFile(lockPath.c_str())) return handle;
    const int error = errno;
    if (IsFileInUse(lockPath.c_str())) {
        const std::string holder = PlxProjectLockHolder(realPath + ".lockby");
        reason = "the project is locked by '" + (holder.empty() ? std::string("-empty-") : holder) + "'";
    } else {
        reason = std::strerror(error != 0 ? error : EACCES);
    }
    return nullptr;
}

void PlxProject::KeepLock(LockFileHandle* handle) {
    const char* real = Path.GetMapped();
    const std::string lockPath = std::string(real ? real : "") + ".lock";
    const std::string lockByPath = std::string(real ? real : "") + ".lockby";
    LockHandle = handle;
    const char* computer = ThePlx ? ThePlx->computerName.Text() : "";
    if (!computer || !*computer) computer = "-";
    // The lock itself is the flock; the holder file only names us. One that cannot be written (a
    // link planted under its name is refused) is said and never removed by us later.
    const bool named = WriteWholeFile(lockByPath.c_str(), computer, 0, false);
    if (!named)
        LogPrintf(1, "WARNING: the project is locked, but its holder file '%s' could not be written: %s\n",
                  lockByPath.c_str(), std::strerror(errno));
    LockFilePath = lockPath;
    LockByFilePath = named ? lockByPath : std::string();
    LockHolder.Set("");
    orvel::CallHookList(this, 0, &LockListeners);
}

void PlxProject::ReleaseLock() {
    if (LockHandle) {
        // The holder file goes while the lock is still ours: afterwards it may be the next
        // holder's.
        if (!LockByFilePath.empty()) FileDelete(LockByFilePath.c_str());
        CloseFileHandle(LockHandle);
        LockHandle = nullptr;
    }
    LockFilePath.clear();
    LockByFilePath.clear();
    LockHolder.Set("");
    if (!Path.IsEmpty()) ReadOnly = 1;
    orvel::CallHookList(this, 0, &LockListeners);
}

void SaveIfLocked(PlxProject* project) {
    if (project && !project->ReadOnly && project->HoldsLock()) project->testXmlwriterDoc(false);
}
