// The cut view's commands on a media item: its audio comments (attaching a wave file first when
// it has none), its media or proxy files in the file manager, and the preferences dialog.
#include "app/App_Plx.h"
#include "app/Application.h"
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/Tracks.h"
#include "media/cache/base/FileCache.h"
#include "media/formats/ImageTypes.h"
#include "media/items/ThumbItem.h"
#include "media/movies/VideoStream.h"
#include "orvel/Tool.h"
#include "platform/Log.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "script/util/LuaQuote.h"
#include "settings/pages/Preferences.h"
#include "views/ReviewToolServices.h"
#include "views/cut/CutView.h"
#include "views/cut/MouseItems.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// The loader's media file: the movie's name, else the first file of its first clip entry's
// sequence or of its own; none without either.
std::optional<std::string> ItemMediaFile(_Loader* loader) {
    if (!loader) return std::nullopt;
    if (loader->videoStream) {
        const char* name = loader->videoStream->GetFilename();
        if (!name || !*name) return std::nullopt;
        return std::string(name);
    }
    FileSequence* sequence = loader->MediaSequence();
    char* path = sequence ? sequence->GetFullPath(0) : nullptr;
    if (!path) return std::nullopt;
    std::string file = path;
    std::free(path);
    return file;
}

} // namespace

void CutView::OpenAudioPanel(void* loader) {
    ReviewTools().OpenAudioPanel(this, loader);
}

void CutView::InsertAudio(Thumb_Item* item) {
    MouseItems::Clear();
    if (!item) return;
    _Loader* loader = GetObjectLoader(item);
    if (loader && loader->refAudioFilename && *loader->refAudioFilename) {
        OpenAudioPanel(loader);
        return;
    }
    const std::string folder = MediaStartFolder(Projects().ActiveProject());
    const char* answer =
        ThePlx ? ThePlx->AskFile(10, nullptr, folder.empty() ? nullptr : folder.c_str()) : nullptr;
    if (answer && AudioTypeFromName(answer) != 0) {
        // Both texts go in as quoted literals: a quote in the name or the path stays text.
        std::string text = "proj = App():Project()\nitem = proj:ItemGet( ";
        AppendLuaQuoted(text, item->Name() ? item->Name() : "");
        text += " )\nitem:RefAudioFilename( ";
        AppendLuaQuoted(text, answer);
        text += " )\n";
        LogPrintf(0, "Insert audio to item\n");
        ThePlx->RunScript(1, text.c_str(), false, true);
    }
    if (_Loader* after = GetObjectLoader(item)) OpenAudioPanel(after);
}

void CutView::RevealItemMedia(Thumb_Item* item) {
    if (const std::optional<std::string> file = ItemMediaFile(item ? GetObjectLoader(item) : nullptr))
        RevealInExplorer(file->c_str());
}

void CutView::RevealItemFiles(Thumb_Item* item, int32_t kind) {
    if (kind == 0) {
        RevealItemMedia(item);
        return;
    }
    const std::optional<std::string> file = ItemMediaFile(item ? GetObjectLoader(item) : nullptr);
    PlxProject* project = Projects().ActiveProject();
    RenderLib* library = project && project->RenderEngine ? project->RenderEngine : renderLibrary;
    FileCache* cache = library ? library->GetFrameCache() : nullptr;
    if (!file || !cache) return;
    const std::string full = Projects().MakeFullPath(project, file->c_str());
    const std::string projectName = Projects().ProjectName(project);
    for (const std::optional<std::string>& path :
         cache->ListProxyPaths(full.c_str(), 0, kind, projectName.empty() ? nullptr : projectName.c_str()))
        if (path) RevealInExplorer(path->c_str());
}

void CutView::OpenPreferences() {
    if (auto* host = dynamic_cast<orvel_Tool*>(toolWindow))
        host->AddView(orvel::NewPreferences(0), true, -1, -1, -1, -1);
}

// The play path's reset and conform, the sources mode and the comp commands come with their own
// code; until then the menu's entries for them do nothing.
