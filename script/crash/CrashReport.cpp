// The crash report: the dialog's flow, the archive and the mail.
#include "script/crash/CrashReport.h"

#include "script/core/ScriptLog.h"
#include "script/crash/CrashReportAddresses.h"
#include "script/crash/ExceptionHandler.h"
#include "script/crash/Mail.h"
#include "script/crash/Smtp.h"
#include "script/util/DataFolders.h"
#include "script/util/SaveTarget.h"
#include "script/util/Spawn.h"

#include <minizip/zip.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace KsExceptionHandler {

namespace {

// Applied to values read from the settings file and again to what the dialog returns, so both
// sources obey one limit.
constexpr size_t kCrashReportTextLimit = 1023; // the sender and server texts
constexpr size_t kCrashReportSettingsLimit = 64 * 1024;
constexpr size_t kCrashReportCopyChunk = 16384;

// Maps null to an empty text, since building a std::string from a null pointer is undefined. The
// later steps then need only test for empty.
std::string CrashReportText(const char* text) {
    return text ? text : "";
}

// A backslash takes precedence over a slash, so module paths in either style work: "C:\x\a.dll"
// gives "a.dll" and "/lib/a.so" gives "a.so". A path without a separator comes back whole.
std::string CrashReportBaseName(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    if (slash == std::string::npos) slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Uses UTC, and dashes instead of colons, because the text becomes part of file and archive entry
// names.
std::string CrashReportTimeStamp(time_t now) {
    struct tm utc {};
    gmtime_r(&now, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &utc);
    return text;
}

// A dump or log of the crash: a regular file of ours, not a link, directly in the crash folder.
bool CrashReportOwnFile(const std::string& path, const std::string& folder, std::string* why) {
    if (folder.empty()) {
        *why = "no crash folder";
        return false;
    }
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        *why = "not a full path";
        return false;
    }
    // Only the directory part is resolved, so a crash folder reached through a link still matches
    // while the file name itself stays unresolved for lstat below. Keeping the slash in the
    // substring makes "/x" resolve "/" and not an empty path. realpath allocates both results, and
    // free accepts the null of a failed one.
    char* real = realpath(path.substr(0, slash + 1).c_str(), nullptr);
    char* realFolder = realpath(folder.c_str(), nullptr);
    bool inside = real && realFolder && std::strcmp(real, realFolder) == 0;
    std::free(real);
    std::free(realFolder);
    if (!inside) {
        *why = "outside the crash folder";
        return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        *why = std::strerror(errno);
        return false;
    }
    // lstat describes a link itself and not its target, so a link fails the regular file test
    // here.
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        *why = "not a regular file of this user";
        return false;
    }
    return true;
}

// Pairs the path on disk with the name the file gets inside the archive; for the dump and the log
// that name carries the time stamp.
struct CrashReportArchiveFile {
    std::string path;
    std::string entry;
};

// Makes the archive anew: false (and no archive) when it cannot be created.
bool CrashReportWriteArchive(const std::string& archive, const std::vector<CrashReportArchiveFile>& files) {
    // A former attempt's archive is ours; anything else at that name is left alone.
    struct stat old {};
    // When lstat fails, usually because nothing is there yet, the exclusive open below decides
    // whether the name can be used.
    if (lstat(archive.c_str(), &old) == 0) {
        if (!S_ISREG(old.st_mode) || old.st_uid != geteuid() || unlink(archive.c_str()) != 0) {
            ScriptLog(SCRIPTLOG_ERROR, "ERROR: the report archive \"%s\" cannot be replaced\n",
                      archive.c_str());
            return false;
        }
    }
    // O_EXCL makes this fail if something has appeared at the name since the check above. Creating
    // the file here also fixes its mode at 0600; zipOpen64 then reopens it by name, which leaves
    // the mode as it is.
    int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: the report archive \"%s\" cannot be made: %s\n", archive.c_str(),
                  std::strerror(errno));
        return false;
    }
    close(fd);
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    if (!zip) {
        unlink(archive.c_str());
        return false;
    }
    bool ok = true;
    std::vector<char> buffer(kCrashReportCopyChunk);
    for (const CrashReportArchiveFile& file : files) {
        zip_fileinfo info{};
        int in = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
        // Zeroed so that after a failed open the S_ISREG test below is false and the entry stays
        // empty. The entry's date fields remain zero in that case too.
        struct stat st {};
        if (in >= 0 && fstat(in, &st) == 0) {
            struct tm local {};
            time_t modified = st.st_mtime;
            if (localtime_r(&modified, &local)) {
                info.tmz_date.tm_sec = local.tm_sec;
                info.tmz_date.tm_min = local.tm_min;
                info.tmz_date.tm_hour = local.tm_hour;
                info.tmz_date.tm_mday = local.tm_mday;
                // minizip counts months from 0 as struct tm does, so the month goes over
                // unchanged, while the year is wanted in full: tm_year 100 becomes 2000.
                info.tmz_date.tm_mon = local.tm_mon;
                info.tmz_date.tm_year = local.tm_year + 1900;
            }
        }
        if (zipOpenNewFileInZip(zip, file.entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                9) != ZIP_OK) {
            // No entry is open at this point, so the loop is left without zipCloseFileInZip; only
            // the input descriptor needs closing.
            ok = false;
            if (in >= 0) close(in);
            break;
        }
        // An unreadable file (or a folder) gives an empty entry.
        if (in >= 0 && S_ISREG(st.st_mode)) {
            // Copies in chunks of 16384 bytes: a file of 20000 bytes takes one full read and one
            // of 3616, and the short read ends the loop without a further call. A read interrupted
            // by a signal is repeated.
            for (;;) {
                ssize_t n = read(in, buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                if (zipWriteInFileInZip(zip, buffer.data(), unsigned(n)) != ZIP_OK) {
                    ok = false;
                    break;
                }
                if (size_t(n) < buffer.size()) break;
            }
        }
        if (in >= 0) close(in);
        // An opened entry is closed even after a failed write, before the next entry or the
        // archive's end.
        if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
        if (!ok) break;
    }
    // Runs after failures as well, since it frees the handle. It also writes the central
    // directory, without which the archive cannot be read, so its result counts as much as those
    // of the writes.
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    if (!ok) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: the report archive \"%s\" could not be written\n",
                  archive.c_str());
        // No partial archive stays behind, so a later CrashReportAddReportText finds no file and
        // returns.
        unlink(archive.c_str());
    }
    return ok;
}

// Adds "bug_report_<ts>.txt" with the subject and the body (CR LF line ends) to the archive.
void CrashReportAddReportText(const std::string& archive, const std::string& timeStamp, time_t now,
                              const std::string& subject, const std::string& body) {
    // The archive may be absent, because nothing was attached, writing it failed or the dialog was
    // cancelled. That is no error here, and nothing is created in its place.
    struct stat st {};
    if (lstat(archive.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    // APPEND_STATUS_ADDINZIP keeps the entries already in the archive and adds to them, whereas
    // the create mode would discard them.
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_ADDINZIP);
    if (!zip) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: the report text cannot be added to \"%s\"\n", archive.c_str());
        return;
    }
    std::string text = subject + "\r\n\r\n";
    for (char c : body) {
        if (c == '\n')
            text += "\r\n";
        else
            text += c;
    }
    zip_fileinfo info{};
    struct tm utc {};
    // The entry's time is in UTC to agree with the stamp in its name; the entries made by
    // CrashReportWriteArchive carry the local modification time of their files.
    gmtime_r(&now, &utc);
    info.tmz_date.tm_sec = utc.tm_sec;
    info.tmz_date.tm_min = utc.tm_min;
    info.tmz_date.tm_hour = utc.tm_hour;
    info.tmz_date.tm_mday = utc.tm_mday;
    info.tmz_date.tm_mon = utc.tm_mon;
    info.tmz_date.tm_year = utc.tm_year + 1900;
    std::string entry = "bug_report_" + timeStamp + ".txt";
    if (zipOpenNewFileInZip(zip, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9) ==
        ZIP_OK) {
        zipWriteInFileInZip(zip, text.data(), unsigned(text.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

// True means that the opener was started, not that it showed anything. The process is released at
// once because nothing here waits for its result. The target may be a folder or a web address, and
// xdg-open picks the program for it.
bool CrashReportSpawnOpen(const std::string& target) {
    SpawnOptions options;
    options.searchPath = true; // a system tool
    options.detached = true;
    options.inheritStdio = false;
    int pid = SpawnProcess({"xdg-open", target}, options);
    if (pid < 0) return false;
    ReleaseProcess(pid);
    return true;
}

} // namespace

namespace {
// Stays null until SetCrashReportUIFactory is called, so users of the getter must expect null.
// DoCrashDump does not read it; its caller passes the UI in.
CrashReportUIFactory s_CrashReportUIFactory = nullptr;
} // namespace

void SetCrashReportUIFactory(CrashReportUIFactory factory) {
    s_CrashReportUIFactory = factory;
}
CrashReportUIFactory GetCrashReportUIFactory() {
    return s_CrashReportUIFactory;
}

void RevealFolderWithSystem(const std::string& folder) {
    CrashReportSpawnOpen(folder);
}
void OpenWebWithSystem(const std::string& address) {
    CrashReportSpawnOpen(address);
}

// Drops a trailing ".exe" in any letter case: "Game.EXE" gives "Game". The size test ensures that
// four characters exist before the pointer steps back by four. A name of just ".exe" becomes
// empty, for which DoCrashDump has a fallback folder name.
std::string CrashReportProgramName(const char* program) {
    std::string name = CrashReportText(program);
    if (name.size() > 3 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0)
        name.resize(name.size() - 4);
    return name;
}

// The second part keeps its dot and gets an underscore before it: with stamp T, "crash.dmp"
// becomes "crash_T_.dmp", while "core", having no dot, becomes "core_T". Only the last dot counts,
// so "a.b.log" becomes "a.b_T_.log".
std::string CrashReportEntryName(const char* path, const std::string& timeStamp) {
    std::string name = CrashReportBaseName(CrashReportText(path));
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return name + "_" + timeStamp;
    return name.substr(0, dot) + "_" + timeStamp + "_" + name.substr(dot);
}

// Module and address are each optional: "a.so" and "0x10" give "Error in a.so at 0x10", and with
// both empty only "Error" is left. A snapshot ignores both. The cut at 200 bytes keeps a long
// module name from swelling the title.
std::string CrashReportTitle(bool snapshot, const std::string& moduleName, const std::string& address) {
    if (snapshot) return "Snapshot Handler";
    std::string title = "Error";
    if (!moduleName.empty()) title += " in " + moduleName;
    if (!address.empty()) title += " at " + address;
    return title.substr(0, 200);
}

// For program P, "x64", version 1 and module "a.so" at 0x10 the subject starts "[CrashDump] P x64
// 1 (a.so+0x10): ", and a module version 2 makes the bracket "(a.so 2+0x10)". Without an address
// the module is left out too. The user's own subject text follows last.
std::string CrashReportSubject(const std::string& program, const std::string& processor,
                               const std::string& version, const std::string& moduleName,
                               const std::string& moduleVersion, const std::string& address,
                               const std::string& subjectField) {
    std::string subject = "[CrashDump] " + program + " " + processor + " " + version;
    if (address.empty())
        subject += ": ";
    else if (!moduleVersion.empty())
        subject += " (" + moduleName + " " + moduleVersion + "+" + address + "): ";
    else
        subject += " (" + moduleName + "+" + address + "): ";
    return subject + subjectField;
}

// Program, version, module and address are all required, and one missing part gives an empty
// result; only the module version may be absent, and its path level then disappears. DoCrashDump
// puts the result both in the dialog and in the mail body.
std::string CrashReportWikiAddress(const std::string& program, const std::string& version,
                                   const std::string& moduleName, const std::string& moduleVersion,
                                   const std::string& address) {
    if (program.empty() || version.empty() || moduleName.empty() || address.empty()) return {};
    std::string path = "/index.php?title=Crash/" + program + "/" + version + "/" + moduleName + "/";
    if (!moduleVersion.empty()) path += moduleVersion + "/";
    path += address;
    return std::string("http://") + kCrashReportWikiHost + path;
}

// A test of shape only: something before the first '@', then a dot after it with at least two
// characters behind. With that dot at index 3, a text of 6 characters passes (6 - 3 = 3) and one
// of 5 fails (5 - 3 = 2).
bool CrashReportSenderValid(const std::string& sender) {
    size_t at = sender.find('@');
    if (at == std::string::npos || at == 0) return false;
    size_t dot = sender.find('.', at + 1);
    return dot != std::string::npos && sender.size() - dot >= 3;
}

// Writes an output only when its key occurs, so defaults set by the caller survive a missing line.
// A repeated key takes the last value, and a key with nothing after '=' empties the text. Unknown
// keys are skipped.
void ParseCrashReportSettings(const std::string& text, std::string* sender, std::string* server) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its line end; at then becomes size + 1, which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        // Splitting at the first '=' lets a value contain further ones. Nothing is trimmed, so
        // blanks around the key keep it from matching.
        std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        if (value.size() > kCrashReportTextLimit) value.resize(kCrashReportTextLimit);
        if (key == "MailSender")
            *sender = value;
        else if (key == "MailServer")
            *server = value;
    }
}

// Each early return leaves both outputs untouched, so the caller presets them. Problems are at
// most logged, and the report goes on with the presets.
void ReadCrashReportSettings(std::string* sender, std::string* server) {
    const std::string path = ProfileFilePath("ExceptionHandler", false);
    if (path.empty()) return;
    // O_NOFOLLOW makes a link at the name fail with ELOOP, the one open error worth a warning;
    // others, such as no file yet, stay quiet. O_NONBLOCK keeps the open from waiting forever if
    // the name is a pipe.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ELOOP)
            ScriptLog(SCRIPTLOG_WARNING, "WARNING: crash report settings \"%s\" ignored: a symbolic link\n",
                      path.c_str());
        return;
    }
    struct stat info {};
    // The checks use the descriptor and not the name, so they describe the very file that is read
    // below. The mask 077 refuses any right for group or others: mode 0600 passes, 0640 does not.
    // The size limit also bounds the allocation that follows.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 077) != 0 || size_t(info.st_size) > kCrashReportSettingsLimit) {
        ScriptLog(
            SCRIPTLOG_WARNING,
            "WARNING: crash report settings \"%s\" ignored: not a private file of this user (mode 0600)\n",
            path.c_str());
        close(fd);
        return;
    }
    std::string text(size_t(info.st_size), '\0');
    size_t got = 0;
    // A read may deliver less than asked, so it is repeated until the size is reached. If the file
    // shrank meanwhile, the text is cut to what arrived.
    while (got < text.size()) {
        ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    close(fd);
    text.resize(got);
    ParseCrashReportSettings(text, sender, server);
}

bool WriteCrashReportSettings(const std::string& sender, const std::string& server) {
    const std::string path = ProfileFilePath("ExceptionHandler", true);
    if (path.empty()) return false;
    // One line each: a line end inside a value would make a key of its own.
    auto line = [](const char* key, std::string value) {
        for (char& c : value)
            if (c == '\r' || c == '\n') c = ' ';
        return std::string(key) + "=" + value + "\n";
    };
    // The two keys must match those compared in ParseCrashReportSettings, or the stored values are
    // not found again.
    std::string text = line("MailSender", sender) + line("MailServer", server);
    SaveTarget save;
    // The steps run in this order and the first failure skips the rest. Mode 0600 is needed
    // because ReadCrashReportSettings ignores a file that grants group or others anything.
    if (!save.Open(path.c_str(), false, 0600) || !save.Write(text.data(), text.size()) ||
        !save.Finish(true)) {
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: crash report settings \"%s\" cannot be written: %s\n",
                  path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// Runs the whole dialogue and returns true only when the mail was sent. Declining the question
// ends it before settings, message or archive are touched. After that each ending stores the
// settings, shows the crash folder if nothing was sent, and releases the message. The text
// pointers may be null and then count as empty.
bool DoCrashDump(CrashReportUI& ui, const char* program, const char* dumpPath, const char* logPath,
                 const char* processor, const char* version, const char* modulePath, const char* address,
                 bool snapshot, const CrashReportEnvironment& environment) {
    // 1. The derived texts.
    const std::string programName = CrashReportProgramName(program);
    const std::string moduleName = CrashReportBaseName(CrashReportText(modulePath));
    const std::string versionText = CrashReportText(version);
    const std::string processorText = CrashReportText(processor);
    const std::string addressText = CrashReportText(address);
    const std::string dump = CrashReportText(dumpPath), log = CrashReportText(logPath);
    // A nonzero time from the environment replaces the clock. It is read once, so the archive
    // name, the entry names and the report text share one stamp.
    const time_t now = environment.now ? environment.now : std::time(nullptr);
    const std::string timeStamp = CrashReportTimeStamp(now);
    const std::string dumpEntry = CrashReportEntryName(dumpPath, timeStamp);
    const std::string logEntry = CrashReportEntryName(logPath, timeStamp);

    // 2., 3. The question.
    char question[4001];
    // snprintf cuts the question at 4000 characters, so an overlong path shortens the text and
    // cannot overrun the buffer.
    if (snapshot)
        std::snprintf(
            question, sizeof question,
            "A snapshot of %s has been written to \"%s\".\n\nWould you like to submit it to orvel Software?",
            programName.c_str(), dump.c_str());
    else
        std::snprintf(
            question, sizeof question,
            "%s has encountered a problem, and needs to close. We are sorry for the inconvenience.\n\n"
            "Would you like to submit a crash dump to orvel Software?",
            programName.c_str());
    const std::string title = CrashReportTitle(snapshot, moduleName, addressText);
    if (!ui.Ask(question, title)) return false;

    // 4. Modules carry no version block here: the module version stays empty.
    const std::string moduleVersion;
    const std::string wiki =
        CrashReportWikiAddress(programName, versionText, moduleName, moduleVersion, addressText);

    // 5., 7. The message and the sender: the default account, then the stored settings.
    auto* message = new MailMessage;
    CrashReportFields fields;
    // The message's default sender is set first, as the stored settings replace it only when they
    // hold a sender. The fields live outside the loop, so what the user typed is there when the
    // dialog reopens.
    fields.sender = message->m_Sender.Format();
    ReadCrashReportSettings(&fields.sender, &fields.server);

    // 8. The archive goes into the crash folder, beside the dump.
    const std::string folder = CrashFolderPath(programName.empty() ? "orvelScript" : programName.c_str());
    // Stays empty without a crash folder, and the later steps test for that. The name is joined
    // without a separator, so this relies on the folder text ending in a slash. With "x64" the
    // file is "crashdump_x64_", the stamp and ".zip".
    std::string archive;
    if (!folder.empty())
        archive = folder + "crashdump" + (processorText.empty() ? "" : "_" + processorText) + "_" +
                  timeStamp + ".zip";
    else
        ScriptLog(SCRIPTLOG_ERROR, "ERROR: no crash folder for the report archive\n");

    CrashReportDialogContent content;
    content.title = title;
    content.wikiAddress = wiki;
    bool sent = false, loop = true;
    // Declared outside the loop because the step for an unsent report still needs them. They stay
    // empty until the fields pass both checks.
    std::string subject, body;
    // Comes round again only after a failed field check. Once a message is built, the inner loop
    // sets loop to false on either way out, so the archive is made at most once per call.
    while (loop) {
        message->ClearRecipients();
        message->ClearAttachments();
        CrashReportButton button = ui.ShowDialog(content, fields);
        // Cut before the button is looked at, because the settings are stored after Cancel as
        // well.
        if (fields.sender.size() > kCrashReportTextLimit) fields.sender.resize(kCrashReportTextLimit);
        if (fields.server.size() > kCrashReportTextLimit) fields.server.resize(kCrashReportTextLimit);
        if (button == CrashReportButton::Cancel) break;
        if (!CrashReportSenderValid(fields.sender)) {
            ui.MessageBox("Please specify a valid email address for the From field!\n", "Exception Handler",
                          CrashReportBoxStyle::ErrorOk);
            content.focus = CrashReportFocus::Sender;
            continue;
        }
        // A description of nothing but white space counts as missing. The focus set below makes
        // the reopened dialog point at the field in question.
        if (fields.description.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
            ui.MessageBox("Please provide a description for the crash!\n", "Exception Handler",
                          CrashReportBoxStyle::ErrorOk);
            content.focus = CrashReportFocus::Description;
            continue;
        }

        // The message.
        message->SetFrom(fields.sender.c_str());
        message->SetServer(fields.server.c_str());
        subject = CrashReportSubject(programName, processorText, versionText, moduleName, moduleVersion,
                                     addressText, fields.subject);
        body = fields.description + "\n\n---\n\n" + dumpEntry + "\n" + logEntry + "\n\n" + wiki + "\n";
        message->SetSubject(subject.c_str());
        message->SetBody(body.c_str());

        // The archive, made anew for this attempt.
        std::vector<CrashReportArchiveFile> files;
        std::string why;
        if (fields.attachMiniDump) {
            if (CrashReportOwnFile(dump, folder, &why))
                files.push_back({dump, dumpEntry});
            else
                ScriptLog(SCRIPTLOG_WARNING, "WARNING: the dump \"%s\" is left out of the report: %s\n",
                          dump.c_str(), why.c_str());
        }
        if (fields.attachApplicationInfo) {
            if (CrashReportOwnFile(log, folder, &why))
                files.push_back({log, logEntry});
            else
                ScriptLog(SCRIPTLOG_WARNING, "WARNING: the log \"%s\" is left out of the report: %s\n",
                          log.c_str(), why.c_str());
        }
        // Files the user picked may lie anywhere and so skip the crash folder check; they keep
        // their base name without a stamp.
        for (const std::string& attachment : fields.attachments)
            if (!attachment.empty()) files.push_back({attachment, CrashReportBaseName(attachment)});
        // Without files or an archive the mail still goes out, just with no attachment.
        if (!files.empty() && !archive.empty() && CrashReportWriteArchive(archive, files)) {
            auto* zip = new MailAttachment;
            if (zip->LoadFile(archive.c_str())) message->AddAttachment(zip);
            // Gives up the creating reference whether or not the file loaded; the message must
            // hold its own for the send. The recipient below follows the same pattern.
            zip->Release();
        }
        auto* mailbox = new MailAddress(nullptr, kCrashReportMailbox);
        message->AddRecipient(mailbox);
        mailbox->Release();

        // Send, with Retry and Cancel.
        for (;;) {
            KsID error;
            // Retry sends the same message again, with no return to the dialog and no new archive.
            // error starts fresh on each try, and its text, if there is one, is shown after a
            // success too.
            if (message->Send(error, environment.replyTimeoutMs, environment.resolver)) {
                sent = true;
                ui.MessageBox(std::string("Bug report sent successfully.\n") + (error ? error : ""),
                              "Exception Handler", CrashReportBoxStyle::InformationOk);
                loop = false;
                break;
            }
            std::string text =
                std::string("Bug report could not be sent!\nTry again, or Cancel to get a zip file "
                            "to mail to ") +
                kCrashReportHandAddress + ".\n\n" + (error ? error : "");
            if (ui.MessageBox(text, "Exception Handler", CrashReportBoxStyle::ErrorRetryCancel) !=
                CrashReportAnswer::Retry) {
                loop = false;
                // Only the message loses its attachment; the archive file stays on disk for the
                // user to mail by hand.
                message->ClearAttachments();
                break;
            }
        }
    }

    // 10. The settings, after every ending.
    WriteCrashReportSettings(fields.sender, fields.server);

    // 11. Not sent: the description joins the archive, which is shown.
    if (!sent) {
        if (!archive.empty()) {
            // Both are empty when the user cancelled before a message was built; then no text is
            // added and only the folder is shown.
            if (!subject.empty() || !body.empty())
                CrashReportAddReportText(archive, timeStamp, now, subject, body);
            ui.Reveal(folder);
        }
    }
    // The loop is left only by break or its flag, so each path after the allocation arrives here
    // and the message is released once.
    message->Release();
    return sent;
}

} // namespace KsExceptionHandler
