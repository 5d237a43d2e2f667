// The operations shared by the script languages' utility functions (see UtilOps.h).
#include "script/util/UtilOps.h"

#include "script/core/ScriptVal.h"
#include "script/lua/ScriptValText.h"
#include "script/util/CommandLine.h"
#include "script/util/LuaUtil.h"
#include "script/util/NativePath.h"
#include "script/util/SaveTarget.h"
#include "script/util/Spawn.h"
#include "script/util/TextMode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// Doubles the buffer for as long as getcwd reports ERANGE. Any other error, or a failure with a
// buffer already above 1 MiB, gives "".
std::string CurrentFolder() {
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
    return InternalPath(buf.data());
}

bool FullPathName(const char* path, std::string& out, size_t limit) {
    if (!path || !*path) return false;
    std::string text = InternalPath(path);
    std::string base;
    if (text[0] != '\\') {
        base = CurrentFolder();
        if (base.empty()) return false;
    }
    // For an absolute path base is empty, and the doubled separator only makes an empty part that
    // is dropped below. With the current folder \home\me, "..\x\.\y\" becomes \home\me\..\x\.\y\,
    // leaves the parts home, x and y, and comes out as \home\x\y\.
    std::string all = base + "\\" + text;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\\', start);
        if (end == std::string::npos) end = all.size();
        std::string part = all.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    out.clear();
    for (const std::string& p : parts)
        out += "\\" + p;
    // A trailing separator of the input is kept (a folder named as such).
    if (out.empty() || (text.back() == '\\' && out.back() != '\\')) out += "\\";
    // The result must be shorter than limit, which leaves room for a terminator in a buffer of
    // that size. On false, out may already hold the overlong path.
    return out.size() < limit;
}

bool CreateFolderPath(const char* path, size_t limit) {
    std::string full;
    if (!FullPathName(path, full, limit)) return false;
    // Without this, the loop would create the last folder itself, and the final mkdir would then
    // fail with EEXIST and report false for a folder just made.
    if (full.size() > 1 && full.back() == '\\') full.pop_back();
    std::string native;
    // Makes the parents from the top down, for \a\b\c first \a and then \a\b, so that each one is
    // there when the next is resolved. Their mkdir results are ignored because existing parents
    // are normal; a parent that is really missing makes the last step fail.
    for (size_t i = full.find('\\', 1); i != std::string::npos; i = full.find('\\', i + 1))
        if (ResolveCreatePath(full.substr(0, i).c_str(), native)) mkdir(native.c_str(), 0777);
    return ResolveCreatePath(full.c_str(), native) && mkdir(native.c_str(), 0777) == 0;
}

bool SetCurrentFolder(const char* path) {
    std::string native;
    return path && *path && ResolveExistingPath(path, native) && chdir(native.c_str()) == 0;
}

bool RemoveFolder(const char* path) {
    std::string native;
    return path && ResolveExistingPath(path, native) && rmdir(native.c_str()) == 0;
}

bool FolderExists(const char* path) {
    if (!path) return false;
    std::string text(path);
    size_t n = text.size();
    if (n > 1 && (text[n - 1] == '\\' || text[n - 1] == '/') && text[n - 2] != '\\' && text[n - 2] != ':' &&
        text[n - 2] != '/')
        text.pop_back();
    std::string native;
    struct stat st;
    return !text.empty() && ResolveExistingPath(text.c_str(), native) && stat(native.c_str(), &st) == 0 &&
           S_ISDIR(st.st_mode);
}

// Data files are read whole, so only regular files are read (a FIFO or a device would block or
// never end), and only up to kMaxDataFileBytes.
bool ReadDataText(const char* path, std::string& text, const char** whyOut) {
    const char* why = nullptr;
    if (whyOut) *whyOut = nullptr;
    std::string native;
    if (!path || !*path || !ResolveExistingPath(path, native)) return false;
    // O_NONBLOCK keeps the open itself from hanging on a FIFO without a writer. The type and size
    // are then checked on the open descriptor, so the file checked is the file read.
    int fd = open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    if (ok && !S_ISREG(st.st_mode)) {
        why = "not a regular file";
        ok = false;
    } else if (ok && static_cast<unsigned long long>(st.st_size) > kMaxDataFileBytes) {
        why = "file too large";
        ok = false;
    }
    text.clear();
    char buf[65536];
    while (ok) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (text.size() + static_cast<size_t>(n) > kMaxDataFileBytes) {
            why = "file too large"; // it grew while being read
            ok = false;
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    // Translated once the whole text is there, so a CR LF pair split between two reads is still
    // found.
    if (ok) text.resize(TranslateCrLf(text.data(), text.size()));
    if (whyOut) *whyOut = why;
    return ok;
}

bool DataTextOf(const ScriptVal& value, std::string& text, char* why, int whylen) {
    unsigned long len = value.ToTextLen(0);
    // The buffer is zero-filled and one byte longer than ToTextLen reports; the text is then cut
    // at its first zero byte.
    text.assign(len + 1, '\0');
    value.ToText(text.data(), 0);
    text.resize(std::strlen(text.c_str()));
    return TextFormReadsBack(value, text.c_str(), why, whylen);
}

bool WriteDataText(const char* path, const std::string& text) {
    if (!path || !*path) return false;
    SaveTarget target;
    // Once the target is open, Finish runs whether or not Write succeeded, and it is given Write's
    // result.
    return target.Open(path) && target.Finish(target.Write(text.data(), text.size()));
}

// ---- clipboard

namespace {

// Guards the four variables below. It is not recursive, so it must be released before a handler is
// called.
std::mutex g_ClipboardLock;
std::string g_ClipboardText;
// Tells an empty text on the clipboard from no text at all.
bool g_ClipboardHasText = false;
ClipboardGetFn g_ClipboardGet = nullptr;
ClipboardSetFn g_ClipboardSet = nullptr;

} // namespace

void SetClipboardHandlers(ClipboardGetFn get, ClipboardSetFn set) {
    std::lock_guard<std::mutex> guard(g_ClipboardLock);
    g_ClipboardGet = get;
    g_ClipboardSet = set;
}

bool GetClipboardText(std::string& text) {
    std::unique_lock<std::mutex> guard(g_ClipboardLock);
    if (ClipboardGetFn get = g_ClipboardGet) {
        // Handlers may answer from GetStoredClipboardText, which takes the same lock, so calling
        // one with the lock held would deadlock.
        guard.unlock();
        char* copy = nullptr;
        bool have = get(&copy) && copy;
        if (have) text = copy;
        // The handler passes ownership of the copy to us, so it must come from malloc or a
        // relative of it. It is freed even when the handler returned false; a null pointer does no
        // harm here.
        std::free(copy);
        return have;
    }
    guard.unlock();
    return GetStoredClipboardText(text);
}

void SetClipboardText(const char* text) {
    std::unique_lock<std::mutex> guard(g_ClipboardLock);
    if (ClipboardSetFn set = g_ClipboardSet) {
        guard.unlock();
        set(text);
        return;
    }
    guard.unlock();
    SetStoredClipboardText(text);
}

bool GetStoredClipboardText(std::string& text) {
    std::lock_guard<std::mutex> guard(g_ClipboardLock);
    if (!g_ClipboardHasText) return false;
    text = g_ClipboardText;
    return true;
}

void SetStoredClipboardText(const char* text) {
    std::lock_guard<std::mutex> guard(g_ClipboardLock);
    // A null text empties the store, while "" is stored as a text of length zero.
    g_ClipboardHasText = text != nullptr;
    g_ClipboardText = text ? text : "";
}

// ---- processes

bool StartCommandLine(const char* line, bool wait, int* code) {
    std::vector<std::string> argv = line ? SplitCommandLine(line) : std::vector<std::string>();
    if (argv.empty()) return false;
    SpawnOptions options;
    options.searchPath = true;
    // SpawnOptions::wait stays off even for a waiting caller, since it would report a signal as
    // 128 + its number. The wait below gives minus the number instead: SIGKILL is -9 here, not
    // 137.
    int pid = SpawnProcess(argv, options);
    if (pid <= 0) return false;
    if (!wait) {
        // Handed over to be reaped in the background; the pid is not used again, and *code is left
        // as it was.
        ReleaseProcess(pid);
        return true;
    }
    int status = 0;
    pid_t r;
    // A signal handled in our own process can interrupt the wait; the child is still running then,
    // so wait again.
    while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    int result;
    // The exit status is one byte: read it signed, so that exit(-1) comes back as -1. A child
    // ended by a signal gives minus the signal number.
    if (r != pid)
        result = -1;
    else if (WIFSIGNALED(status))
        result = -WTERMSIG(status);
    else
        result = static_cast<int8_t>(WEXITSTATUS(status));
    if (code) *code = result;
    return true;
}

void SuspendMachine() {
    SpawnOptions options;
    options.searchPath = true;
    // With /dev/null for all three streams, nothing the tool prints reaches our output. Only its
    // start is attempted here; its exit status is not looked at.
    options.inheritStdio = false;
    int pid = SpawnProcess({"systemctl", "suspend"}, options);
    if (pid > 0) ReleaseProcess(pid);
}
