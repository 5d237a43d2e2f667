// The clipboard Loader tool of a clip's version.
#include "graph/LoaderText.h"

#include "RenderDevices/LowLevel2/SequenceList.h"
#include "farm/CompWriters.h"
#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/movies/VideoStream.h"
#include "script/util/UtilOps.h"

#include <cstdlib>

bool WriteLoaderText(std::string& text, _TrackM* track, int32_t clipIndex, int32_t versionIndex) {
    // Comes before the checks, so it runs even for a call that then answers false.
    ResetLoaderCounterFor(text);
    if (clipIndex == -1 || versionIndex == -1 || !track) return false;
    _ClipM* clip = TrackClipAt(track, clipIndex);
    // A missing clip, version item or loader travels down as null, so the single test below
    // catches them all.
    void* item = clip ? ClipGetVersionItem(clip, versionIndex) : nullptr;
    _Loader* loader = item ? GetItemLoader(item) : nullptr;
    if (!loader || (!loader->videoStream && !loader->sequence)) return false;
    LoaderToolValues values;
    // A loader that has both is written as a movie, with the frame count kept in the loader.
    if (loader->videoStream) {
        values.movie = true;
        values.file = loader->videoStream->GetFilename() ? loader->videoStream->GetFilename() : "";
        values.frames = loader->movieFrameCount;
    } else {
        // The path of the first frame stands for the sequence; it must be freed after copying.
        char* first = loader->sequence->GetFullPath(0);
        values.file = first ? first : "";
        std::free(first);
        values.frames = int32_t(loader->sequence->GetCount());
    }
    values.clipIn = NodeGetValueAt(reinterpret_cast<RenderNode*>(clip), kClipParamIn);
    values.clipOut = NodeGetValueAt(reinterpret_cast<RenderNode*>(clip), kClipParamOut);
    // Without a version, mediaIn keeps its default and the tool is still written.
    if (_ClipV* version = ClipFindVersion(clip, versionIndex))
        values.mediaIn = int32_t(NodeGetValueAt(reinterpret_cast<RenderNode*>(version), kClipParamMediaIn));
    AppendLoaderTool(text, values);
    return true;
}

std::string LoaderToolsClipboardText(const std::string& tools) {
    // The tools were written after the header so that the Loader counter runs on across copies.
    const size_t header = std::char_traits<char>::length(kLoaderClipboardHeader);
    // A text no longer than the header holds no tools and counts as empty; the test also keeps
    // substr from starting past the end.
    return LoaderClipboardText(tools.size() > header ? tools.substr(header) : std::string());
}

void CopyClipsAsComp(_TrackM* track, int32_t clipIndex, int32_t versionIndex) {
    // The text must begin with this header, because LoaderToolsClipboardText cuts off exactly its
    // length.
    std::string tools = kLoaderClipboardHeader;
    // On failure the clipboard keeps what it held.
    if (!WriteLoaderText(tools, track, clipIndex, versionIndex)) return;
    SetClipboardText(LoaderToolsClipboardText(tools).c_str());
}
