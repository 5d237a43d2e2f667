#include "platform/ProgramFolders.h"

#include "platform/Log.h"
#include "platform/StrBuf.h"
#include "script/util/CommandLine.h"
#include "script/util/DataFolders.h"
#include "script/util/NativePath.h"

#include <cstring>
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

    std::string data = DataFolderPath();
    if (data.empty()) LogPrintf(1, "WARNING: no home folder: the program data folder is unknown\n");
    StrBuf folder(data.empty() ? "" : AsFolder(data).c_str());
    StoreFolder(AllDataFolder, "the program data folder", folder.Text());
    folder.Add("profiles\\default\\");
    StoreFolder(DefaultProfileFolder, "the default profile folder", AllDataFolder[0] ? folder.Text() : "");

    StoreFolder(ProgramFolder, "the program folder", InternalPath(ProgramFolderPath().c_str()));
    free(const_cast<char*>(ProgramFolderCopy)); // only a repeated start-up has one to free
    ProgramFolderCopy = strdup(ProgramFolder);
    if (ProgramFolder[0] && chdir(NativePath(ProgramFolder).c_str()) != 0)
        LogPrintf(1, "WARNING: cannot make %s the current folder\n", ProgramFolder);
}
