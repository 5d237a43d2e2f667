#include "platform/ProgramFolders.h"

#include "platform/Log.h"
#include "platform/StrBuf.h"
#include "script/util/CommandLine.h"
#include "script/util/NativePath.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>

const char* CommandLine = "";
char AllDataFolder[kFolderTextSize];
char DefaultProfileFolder[kFolderTextSize];
char ProgramFolder[kFolderTextSize];
const char* ProgramFolderCopy = nullptr;
WindowPlacement MainWindowPlacement = {-1, -1, 1600, 1000};

namespace {

std::string& CommandLineText() {
    static std::string* text = new std::string; // lives to process exit, like the pointer to it
    return *text;
}

// Copies text into a folder variable. A text that does not fit would name another folder: the
// variable is left empty and the failure reported.
void StoreFolder(char (&folder)[kFolderTextSize], const char* name, const std::string& text) {
    if (text.size() >= size_t(kFolderTextSize)) {
        LogPrintf(2, "ERROR: %s is longer than %d characters: %s\n", name, kFolderTextSize - 1, text.c_str());
        folder[0] = 0;
        return;
    }
    memcpy(folder, text.c_str(), text.size() + 1);
}

// Internal form with a closing backslash.
std::string AsFolder(const std::string& nativePath) {
    std::string folder = InternalPath(nativePath.c_str());
    if (folder.empty() || folder.back() != '\\') folder += '\\';
    return folder;
}

std::string HomeFolder() {
    const char* home = getenv("HOME");
    if (home && *home) return home;
    const passwd* entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

std::string DataFolder() {
    const char* allData = getenv("PALLEX_ALLDATA_DIR");
    if (allData && *allData) return allData;
    const char* dataHome = getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') // a relative value is invalid and ignored
        return std::string(dataHome) + "/Pallex";
    std::string home = HomeFolder();
    if (home.empty()) {
        LogPrintf(1, "WARNING: no home folder: the program data folder is unknown\n");
        return "";
    }
    return home + "/.local/share/Pallex";
}

} // namespace

void InitProgramFolders(int argc, const char* const* argv) {
    std::string text;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) text += ' ';
        text += QuoteCommandLineArg(argv[i]);
    }
    InitProgramFolders(text.c_str());
}

void InitProgramFolders(const char* commandLine) {
    CommandLineText() = commandLine ? commandLine : "";
    CommandLine = CommandLineText().c_str();

    std::string data = DataFolder();
    StrBuf folder(data.empty() ? "" : AsFolder(data).c_str());
    StoreFolder(AllDataFolder, "the program data folder", folder.Text());
    folder.Add("profiles\\default\\");
    StoreFolder(DefaultProfileFolder, "the default profile folder", AllDataFolder[0] ? folder.Text() : "");

    char exe[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
    std::string programFolder;
    if (n > 0) {
        std::string path(exe, size_t(n));
        size_t slash = path.rfind('/');
        if (slash != std::string::npos) programFolder = InternalPath(path.substr(0, slash + 1).c_str());
    }
    StoreFolder(ProgramFolder, "the program folder", programFolder);
    free(const_cast<char*>(ProgramFolderCopy)); // only a repeated start-up has one to free
    ProgramFolderCopy = strdup(ProgramFolder);
    if (ProgramFolder[0] && chdir(NativePath(ProgramFolder).c_str()) != 0)
        LogPrintf(1, "WARNING: cannot make %s the current folder\n", ProgramFolder);
}
