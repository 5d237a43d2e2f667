// The file and folder requesters: start folders, filters, the extension of the chosen filter and
// the remembered folders, over the requester interface.
#include "platform/dialogs/FileDialogs.h"

#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "RenderDevices/LowLevel2/Process.h"
#include "platform/Log.h"
#include "platform/ProgramFolders.h"
#include "platform/dialogs/Requester.h"
#include "platform/StrBuf.h"
#include "platform/StringUtil.h"
#include "platform/WindowServices.h"
#include "script/util/NativePath.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// A request runs through two shared buffers: an asking function puts a start folder into
// DialogFolder and a preset name into DialogFile, Run expands both, shows the requester and writes
// the answer over DialogFile. The returned path points into that buffer, so a caller must copy it
// before the next request. Most opening functions then pass the path through Remember, which
// stores its folder as a later start folder; the saving ones do not. BrowseForFolder stands apart:
// it uses DialogFolder but returns its own heap text.
char DialogFolder[kDialogPathSize];
char DialogFile[kDialogPathSize];
// These start out empty, which Given treats as not given, so the first request of a kind falls
// through to its other start folders.
char LastProjectFolder[kRememberedFolderSize];
char LastCompFolder[kRememberedFolderSize];
char LastScriptFolder[kRememberedFolderSize];
char LastLutFolder[kRememberedFolderSize];
char LastEdlFolder[kRememberedFolderSize];
char LastMediaFolder[kRememberedFolderSize];

namespace {

// Filter lists are description and pattern texts in turn, each ended by a zero byte; the literal's
// own closing zero forms the empty description that ends the list. Order matters, since the
// answer's filter index counts pairs from 1: here 1 and 2 both give ".plxprj", while 3 gives ".*",
// which is never appended.
const char kProjectOpenFilter[] = "Pallex project (*.plxprj)\0*.plxprj\0Pallex project(*.plxprj)\0*.plxprj\0"
                                  "All(*.*)\0*.*\0";
const char kProjectSaveFilter[] = "Pallex project (*.plxprj)\0*.plxprj\0All(*.*)\0*.*\0";
const char kCompFilter[] = "Composition(*.comp)\0*.comp\0";
const char kScriptFilter[] = "Lua (*.lua)\0*.lua\0All(*.*)\0*.*\0";
const char kLutFilter[] =
    "All(*.*)\0*.*\0Kestrun 3d LUTs (*.alut3)\0*.alut3\0Cinespace/Iridas LUTs (*.itx)\0*.itx\0"
    "Iridas LOOKs (*.look)\0*.look\0Truelight LUTs (*.3dl)\0*.3dl\0LUT (*.txt)\0*.txt\0";
const char kEdlFilter[] = "All(*.*)\0*.*\0EDL (*.edl)\0*.edl\0FCP (*.xml)\0*.xml\0";
// With "*.*" as the first pair, index 1 adds no extension; index 3 would add ".dpx".
const char kMediaOpenFilter[] = "All(*.*)\0*.*\0Cineon sequence(*.cin)\0*.cin\0Dpx sequence(*.dpx)\0*.dpx\0"
                                "Jpeg sequence(*.jpg)\0*.jpg\0Targa sequence(*.tga)\0*.tga\0"
                                "Tiff sequence(*.tif)\0*.tif\0Png sequence(*.png)\0*.png\0"
                                "Kestrun comp(*.comp)\0*.comp\0Wav audio(*.wav)\0*.wav\0";
const char kMediaSaveFilter[] = "All(*.*)\0*.*\0";
const char kAudioFilter[] = "WAV audio(*.wav)\0*.wav\0All(*.*)\0*.*\0";

bool Given(const char* text) {
    return text && *text;
}

// Copies a text into a buffer when it fits; false (buffer emptied) when it does not.
bool CopyInto(char* buffer, size_t size, const char* text) {
    size_t n = text ? std::strlen(text) : 0;
    // The closing zero needs a byte too: a buffer of 260 takes at most 259 characters. A null text
    // counts as empty and succeeds.
    if (n >= size) {
        buffer[0] = 0;
        return false;
    }
    std::memcpy(buffer, text ? text : "", n + 1);
    return true;
}

// The start folder and preset name of a requester.
void Fill(const char* folder, const char* name) {
    // A folder that does not fit does not stop the request; it goes on with an empty start folder.
    if (!CopyInto(DialogFolder, sizeof DialogFolder, folder))
        LogPrintf(1, "WARNING: start folder too long\n");
    // Clears the previous answer, so without a given name the requester starts with none. The name
    // must therefore not point into DialogFile, or it is gone before it is copied.
    std::memset(DialogFile, 0, sizeof DialogFile);
    if (Given(name) && !CopyInto(DialogFile, sizeof DialogFile, name))
        LogPrintf(1, "WARNING: file name too long\n");
}

// The first folder that is given, in order of preference.
const char* First(const char* a, const char* b, const char* c = nullptr) {
    // The result is never null: the last choice is returned even when empty, and a null one
    // becomes "".
    if (Given(a)) return a;
    if (Given(b)) return b;
    return c ? c : "";
}

// Forward slashes to backslashes, path maps expanded, the result written back.
void ExpandBuffer(char* buffer, size_t size) {
    if (!buffer[0]) return;
    ToBackslashes(buffer);
    // Expansion writes to a separate text because the result can be longer than the buffer's
    // content. If it no longer fits, the buffer ends up empty rather than cut short.
    StrBuf expanded;
    ExpandPathMaps(expanded, buffer);
    if (!CopyInto(buffer, size, expanded.Text())) LogPrintf(1, "WARNING: expanded path too long\n");
}

void DropTrailingBackslash(char* buffer) {
    size_t n = std::strlen(buffer);
    if (n > 0 && buffer[n - 1] == '\\') buffer[n - 1] = 0;
}

// The description and pattern pairs of a filter list.
std::vector<RequesterFilter> ParseFilter(const char* filter) {
    std::vector<RequesterFilter> pairs;
    if (!filter) return pairs;
    const char* p = filter;
    while (*p) {
        RequesterFilter f;
        f.description = p;
        // Steps over the text and its zero byte. For "Lua (*.lua)" that is 11 + 1 bytes to reach
        // "*.lua", then 5 + 1 to the next description.
        p += f.description.size() + 1;
        f.pattern = p;
        p += f.pattern.size() + 1;
        pairs.push_back(f);
        // An empty pattern may be the end of the list itself, so p can already be past the last
        // byte; reading on would leave the text. The pair is still kept.
        if (f.pattern.empty()) break;
    }
    return pairs;
}

// The extension of the chosen pair: its pattern without the first character (".lua" of "*.lua").
std::string ChosenExtension(const char* filter, int index) {
    std::vector<RequesterFilter> pairs = ParseFilter(filter);
    // The index counts from 1; 0 or one beyond the list means no extension.
    if (index < 1 || index > int(pairs.size()) || pairs[index - 1].pattern.empty()) return "";
    return pairs[index - 1].pattern.substr(1);
}

void BackToProgramFolder() {
    std::string folder = NativePath(ProgramFolder);
    // The working directory belongs to the whole process, so this affects relative paths on all
    // threads. Failure is logged and the chosen file still counts.
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        LogPrintf(1, "WARNING: cannot enter the program folder\n");
}

// Several chosen files in the multi-selection form: their folder without a closing separator,
// then each file name, each ended by a zero byte, and one more zero byte after the last. The
// files must share one folder and the whole text must fit into DialogFile; otherwise nothing is
// chosen.
bool WriteSelection(const std::vector<std::string>& paths) {
    // Two files P:\a\x.cin and P:\a\y.cin become "P:\a", "x.cin" and "y.cin", each with its zero,
    // plus the last zero: 5 + 6 + 6 + 1 = 18 bytes.
    std::string text;
    std::string folder;
    for (const std::string& native : paths) {
        std::string path = InternalPath(native.c_str());
        size_t cut = path.find_last_of('\\');
        if (cut == std::string::npos || cut + 1 == path.size()) {
            LogPrintf(2, "ERROR: chosen file has no folder\n");
            return false;
        }
        // For a file directly under the root, such as \x.cin, the cut is 0 and the separator
        // itself is kept as the folder, which would otherwise be empty.
        std::string own = path.substr(0, cut == 0 ? 1 : cut);
        // Empty text marks the first file; after it the text holds at least a zero byte. Later
        // folders are compared exactly, including case.
        if (text.empty()) {
            folder = own;
            text.append(folder).push_back(0);
        } else if (own != folder) {
            LogPrintf(2, "ERROR: chosen files lie in different folders\n");
            return false;
        }
        text.append(path, cut + 1, std::string::npos).push_back(0);
    }
    text.push_back(0);
    // The size already counts all zero bytes, so a text that exactly fills DialogFile fits.
    if (text.size() > sizeof DialogFile) {
        DialogFile[0] = 0;
        LogPrintf(2, "ERROR: chosen files too long\n");
        return false;
    }
    std::memcpy(DialogFile, text.data(), text.size());
    return true;
}

// Shows the requester of the given kind for the two buffers; fills DialogFile with the answer.
const char* Run(const char* title, const char* filter, RequesterKind kind) {
    // Expansion comes before the trailing backslash is dropped, because slashes are turned and
    // maps replaced first: "luts/" becomes "luts\" and then, if no map changes it, "luts".
    ExpandBuffer(DialogFolder, sizeof DialogFolder);
    ExpandBuffer(DialogFile, sizeof DialogFile);
    DropTrailingBackslash(DialogFolder);
    DropTrailingBackslash(DialogFile);

    Requester* requester = GetRequester();
    if (!requester) return nullptr;
    RequesterRequest request;
    request.kind = kind;
    request.title = title ? title : "";
    request.filters = ParseFilter(filter);
    request.folder = NativePath(DialogFolder);
    request.name = NativePath(DialogFile);
    request.multiple = kind == RequesterKind::Open;
    RequesterAnswer answer = requester->Ask(request);
    // On cancel DialogFile still holds the preset name, so callers must go by the null result and
    // not by the buffer.
    if (!answer.chosen) return nullptr;
    if (answer.paths.size() > 1) {
        const bool fits = WriteSelection(answer.paths);
        BackToProgramFolder();
        return fits ? DialogFile : nullptr;
    }
    std::string chosen = InternalPath(answer.path.c_str());
    if (!CopyInto(DialogFile, sizeof DialogFile, chosen.c_str())) {
        LogPrintf(2, "ERROR: chosen path too long\n");
        return nullptr;
    }
    std::string extension = ChosenExtension(filter, answer.filterIndex);
    // With the Lua pair chosen, "test" becomes "test.lua" and "test.LUA" stays as it is. This
    // applies to opening as well as saving, but not to a multiple selection, which has returned
    // above.
    if (!extension.empty() && extension.find('*') == std::string::npos &&
        !EndsWithNoCase(DialogFile, extension.c_str())) {
        // An extension that would not fit with its closing zero is left off, and the path is
        // returned without it.
        if (std::strlen(DialogFile) + extension.size() < sizeof DialogFile)
            std::strcat(DialogFile, extension.c_str());
    }
    BackToProgramFolder();
    return DialogFile;
}

// After a path was returned: its folder becomes the kind's remembered folder.
const char* Remember(const char* path, char* remembered) {
    // A cancelled or failed request keeps the old remembered folder, as does a folder too long for
    // the smaller buffer.
    if (!path) return nullptr;
    char folder[kDialogPathSize];
    if (GetFolderInto(path, folder, sizeof folder) && std::strlen(folder) < kRememberedFolderSize)
        std::strcpy(remembered, folder);
    return path;
}

} // namespace

const char* RunFileDialog(const char* title, const char* filter, uint32_t flags) {
    // Any flags other than exactly kOpenDialogFlags give a save requester. The start folder and
    // name are taken from the two buffers as they stand, so they must be filled before the call.
    return Run(title, filter, flags == kOpenDialogFlags ? RequesterKind::Open : RequesterKind::Save);
}

const char* AskOpenProject(const char* folder) {
    Fill(First(folder, LastProjectFolder, "Projects:"), nullptr);
    return Remember(RunFileDialog("Open Pallex project", kProjectOpenFilter, kOpenDialogFlags),
                    LastProjectFolder);
}

const char* AskSaveProject(const char* folder, const char* name) {
    Fill(First(folder, "Projects:"), name);
    return RunFileDialog("Save Pallex project", kProjectSaveFilter, kSaveDialogFlags);
}

const char* AskOpenComp(const char* folder) {
    // Here the remembered folder wins over the caller's, the reverse of AskOpenProject.
    Fill(First(LastCompFolder, folder, "Projects:"), nullptr);
    return Remember(RunFileDialog("Open Comp", kCompFilter, kOpenDialogFlags), LastCompFolder);
}

const char* AskSaveComp(const char* folder, const char* name) {
    Fill(First(folder, "Projects:"), name);
    return RunFileDialog("Save Comp", kCompFilter, kSaveDialogFlags);
}

const char* AskLoadScript(const char* name, const char* folder) {
    // The given folder is joined without a separator, so it must end with one. The text may be
    // local because Fill copies it.
    std::string start;
    if (Given(folder))
        start = std::string(folder) + "scripts\\pallex\\";
    else if (Given(LastScriptFolder))
        start = LastScriptFolder;
    else
        start = std::string(ProgramFolder) + "scripts\\pallex\\";
    Fill(start.c_str(), name);
    return Remember(RunFileDialog("Load Script", kScriptFilter, kOpenDialogFlags), LastScriptFolder);
}

const char* AskSaveScript(const char* name, const char* folder) {
    Fill(First(folder, name), name);
    return RunFileDialog("Save Script", kScriptFilter, kSaveDialogFlags);
}

const char* AskLoadLut(const char* name, const char* folder) {
    Fill(First(LastLutFolder, folder, "luts/"), name);
    return Remember(RunFileDialog("Load LUT", kLutFilter, kOpenDialogFlags), LastLutFolder);
}

const char* AskLoadEdl(const char* name, const char* folder) {
    Fill(First(LastEdlFolder, folder, "edls/"), name);
    return Remember(RunFileDialog("Load EDL", kEdlFilter, kOpenDialogFlags), LastEdlFolder);
}

const char* AskOpenMedia(const char* folder) {
    Fill(First(LastMediaFolder, folder, ProjectMediaFolder ? ProjectMediaFolder : ""), nullptr);
    return Remember(RunFileDialog("Open Media", kMediaOpenFilter, kOpenDialogFlags), LastMediaFolder);
}

const char* AskSaveMedia(const char* folder, const char* name) {
    Fill(First(folder, "Projects:"), name);
    return RunFileDialog("Save Media", kMediaSaveFilter, kSaveDialogFlags);
}

const char* AskOpenAudio(const char* folder) {
    // Audio and media share one remembered folder, so opening either moves the start folder of
    // both.
    Fill(First(LastMediaFolder, folder, ProjectMediaFolder ? ProjectMediaFolder : ""), nullptr);
    return Remember(RunFileDialog("Open Audio", kAudioFilter, kOpenDialogFlags), LastMediaFolder);
}

const char* OpenFileDialog(const char* title, const char* filter, const char* folder) {
    Fill(First(folder, ""), nullptr);
    return RunFileDialog(title, filter, kOpenDialogFlags);
}

const char* SaveFileDialog(const char* title, const char* filter, const char* folder, const char* name) {
    // The caller's filter must have the same form as the lists above, closing empty text included,
    // since ParseFilter has no other end mark.
    Fill(First(folder, ""), name);
    return RunFileDialog(title, filter, kSaveDialogFlags);
}

char* BrowseForFolder(const char* title, const char* folder) {
    // Unlike in Fill, a start folder that does not fit ends the request with null.
    if (!CopyInto(DialogFolder, sizeof DialogFolder, Given(folder) ? folder : ProgramFolder)) return nullptr;
    ExpandBuffer(DialogFolder, sizeof DialogFolder);
    char display[260];
    // Both the start folder and the answer are limited to 259 characters here, whatever the size
    // of DialogFolder.
    if (!CopyInto(display, sizeof display, DialogFolder)) {
        LogPrintf(2, "ERROR: start folder too long\n");
        return nullptr;
    }
    Requester* requester = GetRequester();
    if (!requester) return nullptr;
    RequesterRequest request;
    request.kind = RequesterKind::Folder;
    request.title = title ? title : "";
    // A start folder of one character is not preselected.
    if (std::strlen(display) > 1) request.folder = NativePath(display);
    RequesterAnswer answer = requester->Ask(request);
    if (!answer.chosen) return nullptr;
    std::string chosen = InternalPath(answer.path.c_str());
    if (chosen.size() >= 260) {
        LogPrintf(2, "ERROR: chosen folder too long\n");
        return nullptr;
    }
    std::printf("Selected Folder: %s\n", chosen.c_str());
    // The caller owns this copy and releases it with free; later requests do not change it.
    return strdup(chosen.c_str());
}
