// The media of the EDL import's events: the three ways of setting the media in point, choosing
// one file for several events, searching a folder tree by clip and file name, taking the camera
// files beside movie files, and probing each media file for the timecode of its first frame.
#include "project/operations/EDLImportDlg.h"

#include "RenderDevices/LowLevel2/DirScanner.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "app/App_Plx.h"
#include "engine/MediaSource.h"
#include "engine/RenderSystem.h"
#include "graph/RenderLib.h"
#include "media/cache/base/FileCache.h"
#include "media/metadata/MetaData.h"
#include "orvel/ListView.h"
#include "orvel/base/ObjRef.h"
#include "platform/StringUtil.h"
#include "project/document/PlxProject.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace orvel {

namespace {

// "Contains" of the searches: as a substring, letters without regard to case; an empty text is
// contained in nothing.
bool EdlContainsNoCase(const std::string& text, const char* part) {
    return part && *part && FindNoCase(text.c_str(), part) != nullptr;
}

void CollectFolder(const char* fullName, const char*, void* userData) {
    std::printf(" '%s'\n", fullName);
    static_cast<std::vector<std::string>*>(userData)->push_back(fullName);
}

void CollectFile(const char* fullName, const char*, void* userData) {
    static_cast<std::vector<std::string>*>(userData)->push_back(fullName);
}

void CollectRedFile(const char* fullName, const char*, void* userData) {
    if (FindNoCase(fullName, ".r3d")) static_cast<std::vector<std::string>*>(userData)->push_back(fullName);
}

// Walks the folder (alone or with its subfolders) with one file or folder callback.
void EdlScan(const char* folder, bool recursive, DirScanner::Callback onFile, DirScanner::Callback onFolder,
             std::vector<std::string>* into) {
    DirScanner scanner(into);
    scanner.SetCallbacks(onFile, onFolder, nullptr);
    scanner.Scan(folder, recursive);
}

// One event's probe of its media file's start timecode: a media source under a cache id of its
// own. Whoever lets the probe go (the probe ending, the event being deleted or the list being
// cleared) gives back the source and then the cache id, so that nothing stays in the frame cache.
class EdlTimecodeProbe : public EdlMediaProbe {
public:
    EdlTimecodeProbe(RenderSystem* renderSystem, const char* cacheName, const char* path)
        : system(renderSystem) {
        if (!system || !path || !*path) return;
        if (system->frameCache) cacheId = system->frameCache->NewCacheId(cacheName);
        source = system->CreateMediaSource(kMediaTagCacheId, int32_t(cacheId), kMediaTagFileName, path,
                                           kMediaTagOpenFlag, 1, kMediaTagSharing, 1, 0u);
    }
    ~EdlTimecodeProbe() override {
        if (!system) return;
        if (source) system->ReleaseMediaSource(source);
        if (cacheId && system->frameCache) system->frameCache->FreeCacheId(cacheId);
    }
    EdlTimecodeProbe(const EdlTimecodeProbe&) = delete;
    EdlTimecodeProbe& operator=(const EdlTimecodeProbe&) = delete;

    RenderSystem* system;
    MediaSource* source = nullptr;
    uint64_t cacheId = 0;
};

// The four numbers of the "TimeCode" string of the record's "File" table.
bool EdlReadMediaTimecode(MetaData* record, EdlTimecode& out) {
    record->ObtainLock();
    bool read = false;
    const ScriptVal& value = record->GetData("File")->FindKeyConst("TimeCode");
    if (value.IsString()) {
        EdlTimecode timecode;
        if (std::sscanf(value.ToString(""), "%02d:%02d:%02d:%02d", &timecode.hours, &timecode.minutes,
                        &timecode.seconds, &timecode.frames) == 4) {
            out = timecode;
            read = true;
        }
    }
    record->ReleaseLock();
    return read;
}

} // namespace

void EDLImportDlg::SetMediaInSourceRelative() {
    if (edl.currentTrack)
        for (int32_t row = 0; EdlEvent* event = RowEvent(row); ++row)
            if (eventList->IsRowSelected(row)) {
                event->mediaIn = event->sourceIn;
                event->followMediaTimecode = false;
                event->mediaInSet = true;
            }
    RefreshList(true);
}

void EDLImportDlg::SetMediaInRecordRelative() {
    if (EdlEvent* first = RowEvent(0)) {
        const float rate = edl.frameRate;
        const int64_t firstIn = first->recordIn.ToFrames(rate);
        for (int32_t row = 0; EdlEvent* event = RowEvent(row); ++row)
            if (eventList->IsRowSelected(row)) {
                const int64_t count =
                    int64_t(event->sourceIn.ToFrames(rate)) - event->recordIn.ToFrames(rate) + firstIn;
                event->mediaIn.SetFromFrames(
                    int32_t(std::max<int64_t>(INT32_MIN, std::min<int64_t>(INT32_MAX, count))), rate);
                event->followMediaTimecode = false;
                event->mediaInSet = true;
            }
    }
    RefreshList(true);
}

void EDLImportDlg::SetMediaInMediaTimecode() {
    for (int32_t row = 0; EdlEvent* event = RowEvent(row); ++row)
        if (eventList->IsRowSelected(row)) {
            event->mediaIn = event->mediaTimecode;
            event->followMediaTimecode = true;
            event->mediaInSet = true;
        }
    RefreshList(true);
}

void EDLImportDlg::OnLoadMedia(int32_t row) {
    ObjRef keep(this);
    const EdlEvent* current = RowEvent(row);
    const std::string start = current ? current->mediaPath.Text() : "";
    // The open-media requester takes only a start place: the row's media path.
    const char* chosen =
        ThePlx ? ThePlx->AskFile(6, nullptr, start.empty() ? nullptr : start.c_str()) : nullptr;
    if (chosen) {
        const std::string path = chosen;
        for (int32_t r = 0; EdlEvent* event = RowEvent(r); ++r)
            if (eventList->IsRowSelected(r)) {
                event->mediaPath.Set(path.c_str());
                event->mediaProbed = false;
                event->mediaSource.reset();
            }
    }
    RefreshList(true);
}

void EDLImportDlg::OnFindMedia() {
    ObjRef keep(this);
    const char* chosen =
        ThePlx ? ThePlx->AskFile(11, nullptr, lastFolder.empty() ? nullptr : lastFolder.c_str()) : nullptr;
    if (chosen) {
        lastFolder = std::string(chosen) + "\\";
        FindMedia(lastFolder.c_str());
    }
    RefreshList(true);
}

void EDLImportDlg::FindMedia(const char* folder) {
    foundFolders.clear();
    EdlScan(folder, true, nullptr, &CollectFolder, &foundFolders);

    // First pass: a folder named after the clip that holds a file named after it.
    for (int32_t row = 0; EdlEvent* event = RowEvent(row); ++row) {
        if (!eventList->IsRowSelected(row)) continue;
        std::printf(".");
        const std::string clip = event->clipName.Text();
        for (const std::string& each : foundFolders) {
            if (!EdlContainsNoCase(each, clip.c_str())) continue;
            foundFiles.clear();
            EdlScan(each.c_str(), false, &CollectFile, nullptr, &foundFiles);
            bool done = false;
            for (const std::string& file : foundFiles)
                if (EdlContainsNoCase(file, clip.c_str())) {
                    event->mediaPath.Set(file.c_str());
                    done = true;
                    break;
                }
            if (done) break;
        }
    }

    // Second pass: anywhere in the tree, a file holding the known media path or the clip name.
    for (int32_t row = 0; EdlEvent* event = RowEvent(row); ++row) {
        if (!eventList->IsRowSelected(row)) continue;
        const std::string known = event->mediaPath.Text();
        const std::string clip = event->clipName.Text();
        bool done = false;
        for (const std::string& each : foundFolders) {
            foundFiles.clear();
            EdlScan(each.c_str(), false, &CollectFile, nullptr, &foundFiles);
            for (const std::string& file : foundFiles)
                if (EdlContainsNoCase(file, known.c_str()) || EdlContainsNoCase(file, clip.c_str())) {
                    event->mediaPath.Set(file.c_str());
                    event->mediaProbed = false;
                    event->mediaSource.reset();
                    done = true;
                    break;
                }
            if (done) break;
        }
    }
    std::fflush(stdout);
    RefreshList(true);
}

void EDLImportDlg::FindRedForMovs() {
    if (edl.currentTrack)
        for (const std::unique_ptr<EdlEvent>& event : edl.currentTrack->events) {
            if (!EndsWithNoCase(event->mediaPath.Text(), ".mov")) continue;
            foundRedFiles.clear();
            char* folder = GetFolder(event->mediaPath.Text(), true);
            if (!folder) continue;
            EdlScan(folder, false, &CollectRedFile, nullptr, &foundRedFiles);
            std::free(folder);
            if (!foundRedFiles.empty()) event->mediaPath.Set(foundRedFiles.front().c_str());
        }
    RefreshList(true);
}

void EDLImportDlg::ProbeMediaTimecodes() {
    if (!edl.currentTrack) return;
    RenderSystem* system = nullptr;
    if (ThePlx && !ThePlx->renderLibs.empty() && ThePlx->renderLibs.front())
        system = ThePlx->renderLibs.front()->GetRenderSystem();
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    bool ended = false;
    for (const std::unique_ptr<EdlEvent>& event : edl.currentTrack->events) {
        if (event->mediaProbed) continue;
        if (!event->mediaSource)
            event->mediaSource = std::make_shared<EdlTimecodeProbe>(
                system, project ? project->Name.c_str() : nullptr, event->mediaPath.Text());
        auto* probe = static_cast<EdlTimecodeProbe*>(event->mediaSource.get());
        // No source (no render system, or no media path): nothing will come, so the probe ends.
        const int state = probe->source ? probe->source->Poll() : kMediaFailed;
        if (state == kMediaPending) continue;
        MetaData* record = nullptr;
        if (probe->source && probe->source->GetMetaData(&record) && record) {
            EdlTimecode timecode;
            if (EdlReadMediaTimecode(record, timecode)) {
                event->mediaTimecode = timecode;
                if (event->followMediaTimecode) {
                    event->mediaIn = timecode;
                    event->mediaInSet = true;
                }
            }
        }
        event->mediaSource.reset();
        event->mediaProbed = true;
        if (record) record->DecRef();
        ended = true;
    }
    if (ended) RefreshList(true);
}

} // namespace orvel
