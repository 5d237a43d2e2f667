// Importing media: the project's media folder in the file manager, or media files asked for and
// imported at the play head or into the items carried by the pointer. Main thread only.
#include "app/App_Plx.h"
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/Process.h"
#include "media/formats/ImageTypes.h"
#include "platform/ProgramFolders.h"
#include "project/ProjectServices.h"
#include "views/ReviewToolServices.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"

#include <cstring>
#include <string>
#include <vector>

std::string MediaStartFolder(PlxProject* project) {
    if (!project) return {};
    std::string media = Projects().MediaFolder(project);
    if (media.empty() || IsDirectory(media.c_str())) return media;
    const std::string file = Projects().FilePath(project);
    char folder[1024];
    if (!file.empty() && GetFolderInto(file.c_str(), folder, sizeof folder) && IsDirectory(folder))
        return folder;
    return ProgramFolder;
}

namespace {

// The paths of a requester's answer: one path, or the multi-selection form's folder joined with
// each of its names.
std::vector<std::string> AnswerPaths(const char* answer) {
    const size_t folderLength = std::strlen(answer);
    const char* name = answer + folderLength + 1;
    if (!*name) return {answer};
    std::vector<std::string> paths;
    for (; *name; name += std::strlen(name) + 1)
        paths.push_back(std::string(answer) + "\\" + name);
    return paths;
}

} // namespace

void App_Plx::ImportMedia(bool explore) {
    ReviewTools().ClearMouseItems();
    PlxProject* project = Projects().ActiveProject();
    const std::string folder = MediaStartFolder(project);
    if (explore) {
        if (!folder.empty()) ExploreFolder(folder.c_str());
        return;
    }
    const char* answer = AskFile(6, nullptr, folder.empty() ? nullptr : folder.c_str());
    if (!answer) return;
    std::vector<void*> items;
    if (AudioTypeFromName(answer) == 2)
        items = Projects().ImportDrop({answer}, false); // a wave file comes in alone
    else
        items = Projects().ImportDrop(AnswerPaths(answer), true);
    if (IsShown(playerView)) {
        playerView->InsertAtPlayHead(items);
        return;
    }
    for (void* item : items)
        ReviewTools().AddMouseItem(item);
    ReviewTools().MarkMouseBatch();
}
