// The application's file and folder requesters: one operation for every kind, with the input of
// every window forgotten before and after the modal requester.
#include "app/Application.h"
#include "platform/dialogs/FileDialogs.h"

#include <cstdlib>
#include <cstring>

namespace {

// A folder requester's answer, kept in the shared result buffer like every other answer.
const char* KeepFolder(char* chosen) {
    if (!chosen) return nullptr;
    const size_t n = std::strlen(chosen);
    const bool fits = n < sizeof DialogFile;
    if (fits) std::memcpy(DialogFile, chosen, n + 1);
    std::free(chosen);
    return fits ? DialogFile : nullptr;
}

const char* RunRequester(int32_t kind, const char* name, const char* folder) {
    switch (kind) {
    case 0:
        return AskOpenProject(folder);
    case 1:
        return AskSaveProject(folder, name);
    case 2:
        return AskLoadScript(name, folder);
    case 3:
        return AskSaveScript(name, folder);
    case 4:
        return AskLoadLut(name, folder);
    case 5:
        return AskLoadEdl(name, folder);
    case 6:
        return AskOpenMedia(folder);
    case 7:
        return AskSaveMedia(folder, name);
    case 8:
        return AskOpenComp(folder);
    case 9:
        return AskSaveComp(folder, name);
    case 10:
        return AskOpenAudio(folder);
    case 11:
        return KeepFolder(BrowseForFolder("Select media path", folder));
    case 12:
        return KeepFolder(BrowseForFolder("Select proxy path", folder));
    default:
        return nullptr;
    }
}

} // namespace

const char* Application::AskFile(int32_t kind, const char* name, const char* folder) {
    // Keys and buttons held when the requester opens, and whatever the requester's own window
    // leaves behind, must not reach the views afterwards.
    ResetAllInput();
    const char* result = RunRequester(kind, name, folder);
    ResetAllInput();
    return result;
}
