// The small log file of the connection code (DebugLog) and the connection log itself.
#include "script/core/AsciiCase.h"
#include "script/core/MessageLayer.h"
#include "script/core/PrivateFolder.h"
#include "script/core/RemoteApp.h"
#include "script/util/DataFolders.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

DebugLog::DebugLog(const char* switchName, const char* baseName, bool defaultOn)
    : m_SwitchName(switchName), m_Default(defaultOn) {
    // $XDG_STATE_HOME/orvelScript/<base>_<pid>.log (~/.local/state when unset; the per-user
    // folder under /tmp without a home).
    std::string folder = StateFolderPath("orvelScript");
    if (folder.empty()) folder = TmpUserFolder();
    if (folder.back() != '/') folder += '/';
    snprintf(m_FileName, sizeof m_FileName, "%s%s_%d.log", folder.c_str(), baseName ? baseName : "log",
             static_cast<int>(getpid()));
    if (!SwitchOn() || !OpenFile()) return;
    char when[64] = "";
    time_t now = time(nullptr);
    tm local{};
    if (localtime_r(&now, &local)) strftime(when, sizeof when, "%d/%b/%y %H:%M:%S", &local);
    std::string command;
    if (FILE* cmdline = fopen("/proc/self/cmdline", "rb")) {
        int c;
        while ((c = fgetc(cmdline)) != EOF)
            command += c ? static_cast<char>(c) : ' ';
        fclose(cmdline);
    }
    fprintf(m_File, "\n\n-------- %s --------\n%s\n", when, command.c_str());
    fflush(m_File);
}

DebugLog::~DebugLog() {
    Close();
}

bool DebugLog::SwitchOn() const {
    const char* value = m_SwitchName ? getenv(m_SwitchName) : nullptr;
    if (!value) return m_Default;
    return AsciiEqual(value, "true");
}

bool DebugLog::OpenFile() {
    std::string folder(m_FileName);
    folder.resize(folder.rfind('/'));
    // The parents are made private to the user; the log's own folder must be this user's and
    // closed to others, else another user could read the log or point it elsewhere.
    for (size_t k = 1; k < folder.size(); ++k)
        if (folder[k] == '/') mkdir(folder.substr(0, k).c_str(), 0700);
    std::string problem;
    if (!MakePrivateFolder(folder, &problem)) {
        // The log was asked for: say why there is none.
        fprintf(stderr, "WARNING: no log %s: %s\n", m_FileName, problem.c_str());
        return false;
    }
    int fd = open(m_FileName, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    m_File = fdopen(fd, "a");
    if (!m_File) close(fd);
    return m_File != nullptr;
}

void DebugLog::PrintF(const char* format, ...) {
    std::scoped_lock lock(m_Lock);
    if (!m_File) return;
    fprintf(m_File, "%u [% 5d] ", GetTickCount(), static_cast<int>(GetMsgThreadId()));
    va_list list;
    va_start(list, format);
    vfprintf(m_File, format, list);
    va_end(list);
    fflush(m_File);
}

void DebugLog::Open() {
    std::scoped_lock lock(m_Lock);
    if (m_File || !SwitchOn()) return;
    OpenFile();
}

void DebugLog::Close() {
    std::scoped_lock lock(m_Lock);
    if (m_File) fclose(m_File);
    m_File = nullptr;
}

DebugLog& GetConnectionLog() {
    static DebugLog* log = new DebugLog("KSSCRIPT_LOG_SERVER", "orvelScriptServer", false);
    return *log;
}
