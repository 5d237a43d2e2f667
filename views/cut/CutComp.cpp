// The cut view's comp commands: "Make a Comp..." writes a comp that loads a version's media and
// inserts it as the clip's new first version; "Save Increment..." copies an item's comps to the
// next free numbered names with their outputs in the next numbered folders and inserts the copies
// as the clip's new first version. Each change is one undoable Lua run with echo.
#include "RenderDevices/LowLevel2/Files.h"
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/SequenceList.h"
#include "app/App_Plx.h"
#include "farm/CompFiles.h"
#include "farm/CompWriters.h"
#include "graph/LoaderRef.h"
#include "graph/NodeKinds.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "media/movies/VideoStream.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "project/document/PlxProject.h"
#include "script/util/LuaQuote.h"
#include "views/cut/CutView.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The highest number a new comp version may take.
constexpr int64_t kMaxCompNumber = 99999999;

// Gathers the project's name and its three paths into one value for the comp writers. The pointer
// is used unchecked, so a caller has to rule out a null project first.
CompProjectInfo CompProject(PlxProject* project) {
    CompProjectInfo info;
    info.name = project->Name;
    info.file = project->Path.GetPath();
    info.chatFolder = project->ChatFolder.GetPath();
    info.annotationFolder = project->AnnotationFolder.GetPath();
    return info;
}

// The loader's media file (the movie, else the first file of its sequence) and its length.
bool CompMediaFile(_Loader* loader, std::string& file, int32_t& length) {
    // A movie takes precedence over a sequence, and its length is the loader's frame count. Only
    // without a named movie stream does the sequence decide.
    if (loader->videoStream && loader->videoStream->GetFilename()) {
        file = loader->videoStream->GetFilename();
        length = loader->movieFrameCount;
        return !file.empty();
    }
    // GetFullPath hands over a C string that has to be released with free, so it is copied into
    // the result first. A loader without a sequence, or a sequence without a first path, counts as
    // having no media.
    FileSequence* sequence = loader->MediaSequence();
    char* first = sequence ? sequence->GetFullPath(0) : nullptr;
    if (!first) return false;
    file = first;
    std::free(first);
    length = int32_t(sequence->GetCount());
    return !file.empty();
}

// Resolves the path maps for direct file access. NewCompVersion tests and copies files under the
// expanded path, but keeps the unexpanded one for its log lines and its script.
std::string ExpandedPath(const std::string& path) {
    StrBuf out;
    ExpandPathMaps(out, path.c_str());
    return out.Text();
}

} // namespace

// Keeps what lies between the last slash, backslash or colon and the first dot after it:
// "D:\shots\a010.0001.exr" gives "a010", so a frame number goes along with the extension. A null
// name, or one such as ".exr" with nothing before the dot, gives "saveme".
std::string CutView::CompSuggestedName(const char* mediaFile) {
    std::string name = mediaFile ? mediaFile : "";
    const size_t slash = name.find_last_of("/\\:");
    if (slash != std::string::npos) name.erase(0, slash + 1);
    name = name.substr(0, name.find('.'));
    return name.empty() ? "saveme" : name;
}

// Replaces the digits directly before ".comp" with their value plus tries plus 1: "shot_03.comp"
// gives "shot_04.comp" for tries 0 and "shot_06.comp" for tries 2. Without digits the value is 0,
// so "shot.comp" becomes "shot01.comp". A path without ".comp" returns false and leaves tooHigh
// untouched, so the caller must set it to false beforehand to tell the two failures apart.
bool CutView::NextCompName(const std::string& path, int32_t tries, std::string& next, bool* tooHigh) {
    const char* found = FindNoCase(path.c_str(), ".comp");
    if (!found) return false;
    const size_t dot = size_t(found - path.c_str());
    size_t start = dot;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(path[start - 1])))
        --start;
    // Read saturating: a digit run of any length stays a number above the limit.
    int64_t value = 0;
    for (size_t i = start; i < dot; ++i)
        value = std::min<int64_t>(value * 10 + (path[i] - '0'), kMaxCompNumber + 1);
    // Added in 64 bits, so the sum cannot overflow before the limit is tested. From 99999998 the
    // first try still gives 99999999, the second is too high.
    const int64_t number = int64_t(tries) + value + 1;
    if (number > kMaxCompNumber) {
        *tooHigh = true;
        return false;
    }
    char digits[32];
    std::snprintf(digits, sizeof digits, "%02lld.comp", static_cast<long long>(number));
    next = path.substr(0, start) + digits;
    return true;
}

void CutView::ConvertClipToComp(_TrackM* track, int32_t clipIndex, int32_t version, Thumb_Render* item) {
    LogPrintf(0, "convert to comp\n");
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    // Asked before the file dialog and before anything is written, so a refusal leaves neither a
    // comp nor a folder behind.
    if (clipIndex < 0 || !project || !project->AllowChanges(true)) return;
    _Loader* loader = item ? GetItemLoader(static_cast<Thumb_Item*>(item)) : nullptr;
    ClipCompValues values;
    if (!loader || !CompMediaFile(loader, values.mediaPath, values.mediaLength)) return;
    const std::string suggested = "Projects:" + CompSuggestedName(values.mediaPath.c_str()) + ".comp";
    const char* chosen = ThePlx->AskFile(9, suggested.c_str(), "Projects:");
    if (!chosen) return;
    const std::string path = chosen;
    LogPrintf(0, "Saving comp as '%s'\n", path.c_str());

    // A negative version stands for version 0, both for the media in point here and for the lookup
    // after the script has run.
    const int32_t versionIndex = version < 0 ? 0 : version;
    _ClipM* clip = track && clipIndex < TrackClipCount(track) ? TrackClipAt(track, clipIndex) : nullptr;
    // The values are read before the script runs, because its VersionInsert at 0 changes which
    // version an index means. Without a clip the defaults of ClipCompValues stay.
    if (clip) {
        values.hasClip = true;
        values.clipIn = NodeGetValueAt(clip, kClipParamIn);
        values.clipOut = NodeGetValueAt(clip, kClipParamOut);
        if (_ClipV* node = ClipFindVersion(clip, versionIndex))
            values.mediaIn = int32_t(NodeGetValueAt(node, kClipParamMediaIn));
    }
    values.compFolder = CompFolder(path.c_str());
    values.width = project->Width();
    values.height = project->Height();
    values.project = CompProject(project);
    // "saver\" is appended directly, so CompFolder's result has to end with a separator.
    CreateFolders((values.compFolder + "saver\\").c_str(), true);
    const std::string comp = BuildClipCompText(values);
    // A comp that did not reach the disk must not become a version.
    if (!WriteWholeFile(path.c_str(), comp.data(), int64_t(comp.size()), true)) {
        LogPrintf(2, "ERROR: Could not write the comp '%s'\n", path.c_str());
        return;
    }

    // The project name and path pass through LuaQuoteString, so that quotes or backslashes in them
    // cannot break the script text.
    std::string text = "proj = App():Project( " + LuaQuoteString(project->Name) + " )\n";
    text += "item = proj:DropFiles( " + LuaQuoteString(path) + " )\n";
    text += "sub = proj:SubGet()\ntrack = sub:TrackGet()\n";
    text += "clip = track:ClipGet( " + std::to_string(clipIndex) + " )\n";
    text += "clip:VersionInsert( item, 0 )\n";
    ThePlx->RunScript(1, text.c_str(), true, true);

    // The comp names the item it was made from.
    _ClipM* after = track && clipIndex < TrackClipCount(track) ? TrackClipAt(track, clipIndex) : nullptr;
    void* made = after ? ClipGetVersionItem(after, versionIndex) : nullptr;
    // The reference info is added only when the clip holds a version with a loader at that index
    // and the comp just written can be read back, since its text is passed along.
    std::string written;
    if (made && GetItemLoader(made) && ReadCompText(path.c_str(), written))
        AddCompReferenceInfo(path.c_str(), values.project, static_cast<Thumb_Item*>(item)->Name(), written);
}

// Works in stages: find a free name for every comp, copy the files, let WriteCompSavers change the
// copies, then insert them by script. Nothing is copied until the whole set of names is settled.
void CutView::NewCompVersion(Thumb_Item* compItem, int32_t clipIndex) {
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    if (clipIndex < 0 || !project || !project->AllowChanges(true)) return;
    _Loader* loader = compItem ? GetItemLoader(compItem) : nullptr;
    if (!loader) return;
    const size_t count = loader->refs.size();
    std::vector<std::string> names(count);
    // One try count serves all comps, so they advance in step: with "a_01.comp" and "b_05.comp",
    // an existing "b_06.comp" moves both on, to "a_03.comp" and "b_07.comp". The loop ends when no
    // name of a round exists, or when the numbers run out.
    for (int32_t tries = 0;; ++tries) {
        bool taken = false;
        for (size_t n = 0; n < count; ++n) {
            const std::string& file = loader->refs[n]->file;
            LogPrintf(0, "comp '%s'\n", file.c_str());
            bool tooHigh = false;
            names[n].clear();
            if (!NextCompName(file, tries, names[n], &tooHigh)) {
                // A reference without ".comp" in its name is no error: its name stays empty, and
                // the copying and the script pass over it.
                if (!tooHigh) continue;
                LogPrintf(1, "WARNING: No comp number is left after '%s'\n", file.c_str());
                return;
            }
            LogPrintf(0, "new '%s'\n", names[n].c_str());
            if (PathExists(ExpandedPath(names[n]).c_str())) taken = true;
        }
        if (!taken) break;
    }
    std::vector<std::string> made;
    bool failed = false;
    for (size_t n = 0; n < count; ++n) {
        if (names[n].empty()) continue;
        const std::string& file = loader->refs[n]->file;
        if (!FileCopy(ExpandedPath(file).c_str(), ExpandedPath(names[n]).c_str(), false)) {
            LogPrintf(2, "ERROR: Could not copy the comp '%s' to '%s'\n", file.c_str(), names[n].c_str());
            failed = true;
        }
        made.push_back(names[n]);
    }
    if (!made.empty() && !WriteCompSavers(made)) {
        LogPrintf(2, "ERROR: Could not give the new comps their output folders\n");
        failed = true;
    }
    // A version whose comp is missing or still renders into the old folders is not inserted.
    if (failed || count == 0 || names[0].empty()) return;

    _TrackM* track = ShownTrack();
    std::string text = "proj = App():Project()\n";
    // The first comp creates the item and the others are attached to it through RefFilename, which
    // is why an empty first name ends the command earlier.
    text += "item = proj:DropSequence( " + LuaQuoteString(names[0]) + " )\n";
    for (size_t n = 1; n < count; ++n)
        if (!names[n].empty()) text += "item:RefFilename( " + LuaQuoteString(names[n]) + " )\n";
    // A missing sub or track name is passed as an empty string, never as a null pointer.
    text += "sub = proj:SubGet( " + LuaQuoteString(ownerItem && ownerItem->Name() ? ownerItem->Name() : "") +
            " )\n";
    text += "track = sub:TrackGet( " + LuaQuoteString(track && track->node ? track->node->name : "") + " )\n";
    text += "clip = track:ClipGet( " + std::to_string(clipIndex) + " )\n";
    text += "clip:VersionInsert( item, 0 )\n";
    ThePlx->RunScript(1, text.c_str(), true, true);
}
