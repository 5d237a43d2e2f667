// The sounds of a project's subs: loading a wave file for an item or for every sub, giving sounds
// back, and the lookups by item and by node.
#include "RenderDevices/LowLevel2/PathMapping.h"
#include "app/App_Plx.h"
#include "engine/Engine2D.h"
#include "media/items/ThumbItem.h"
#include "platform/Cursor.h"
#include "platform/Log.h"
#include "project/GraphServices.h"
#include "project/document/PlxProject.h"

#include <algorithm>
#include <cstdio>

namespace {

// Keeps one sound entry per owner name in the project's Audio list. Loading expands the path, asks
// the engine for a clip, drops the owner's old entry and appends a new one; removal gives the clip
// back to the engine before the entry goes. Lookups by node first find the node's item in the
// active project, then go through the same search by name. Entries hold the item's name, not its
// pointer, so items with equal names share an entry.
const char* AudioOwnerName(const Thumb_Item* item) {
    return item && item->name ? item->name->c_str() : "";
}

// The item of the active project whose graph library holds the node.
Thumb_Item* AudioNodeItem(BaseNode* node) {
    PlxProject* active = ThePlx ? ThePlx->activeProject : nullptr;
    return active && node ? active->FindItemByNodeGraph(node) : nullptr;
}

} // namespace

// An entry must have its sound cleared before it is destroyed; the destructor only logs and
// releases nothing.
ProjectAudio::~ProjectAudio() {
    if (sound) LogPrintf(1, "WARNING: Audio not freed\n");
}

void PlxProject::LoadAudio(Thumb_Item* item, const char* fileName) {
    if (!fileName) fileName = "";
    std::printf("\nLoading audio '%s'", fileName);
    std::fflush(stdout);
    SetCursorShape(0, true);
    if (item) {
        LoadItemAudio(item, fileName);
    } else {
        // Each sub gets its own LoadSound call and entry: with three subs, one file is loaded
        // three times.
        int32_t cursor = 0;
        while (Thumb_Item* sub = NextSub(cursor))
            LoadItemAudio(sub, fileName);
    }
    SetCursorShape(1, true);
}

void PlxProject::LoadItemAudio(Thumb_Item* item, const char* fileName) {
    StrBuf expanded;
    ExpandPathMaps(expanded, fileName);
    AudioClip* sound = Engine && !expanded.IsEmpty() ? Engine->LoadSound(expanded.Text()) : nullptr;
    // Returning before RemoveItemAudio means a failed load leaves the item's previous sound in
    // place.
    if (!sound) {
        std::printf(" Failed\n");
        std::fflush(stdout);
        return;
    }
    RemoveItemAudio(item);
    auto entry = std::make_unique<ProjectAudio>();
    entry->ownerName = AudioOwnerName(item);
    entry->sound = sound;
    StrBuf mapped;
    // The stored name is the expanded path mapped back, so it can differ from the text passed in.
    UnmapPath(mapped, expanded.Text());
    entry->fileName = mapped.Text() ? mapped.Text() : "";
    Audio.push_back(std::move(entry));
    std::printf(" Done\n");
    std::fflush(stdout);
}

void PlxProject::RemoveItemAudio(Thumb_Item* item) {
    const std::string owner = AudioOwnerName(item);
    auto found = std::find_if(Audio.begin(), Audio.end(),
                              [&owner](const auto& entry) { return entry->ownerName == owner; });
    if (found == Audio.end()) return;
    if ((*found)->sound && Engine) Engine->ReleaseSound((*found)->sound);
    (*found)->sound = nullptr;
    (*found)->fileName.clear();
    // Erasing destroys the entry, so sound is set to null first to keep the destructor from
    // warning.
    Audio.erase(found);
}

void PlxProject::RemoveSubAudio() {
    int32_t cursor = 0;
    while (Thumb_Item* sub = NextSub(cursor))
        RemoveItemAudio(sub);
}

ProjectAudio* PlxProject::FindItemAudio(Thumb_Item* item) const {
    // Without this check a null item would give the owner name "" and match the entry of a
    // nameless item.
    if (!item) return nullptr;
    const std::string owner = AudioOwnerName(item);
    for (const auto& entry : Audio)
        if (entry->ownerName == owner) return entry.get();
    return nullptr;
}

double PlxProject::GetAudioSlip(Thumb_Item* item) const {
    // Without an item the first entry speaks for all: SetAudioSlip without one sets every entry.
    if (!item) return Audio.empty() ? 0.0 : Audio.front()->slip;
    const ProjectAudio* entry = FindItemAudio(item);
    return entry ? entry->slip : 0.0;
}

// Null means no entry. The pointer belongs to the entry, so it dies when the item's audio is
// removed or reloaded.
const char* PlxProject::GetAudioFile(Thumb_Item* item) const {
    const ProjectAudio* entry = FindItemAudio(item);
    return entry ? entry->fileName.c_str() : nullptr;
}

ProjectAudio* PlxProject::FindNodeAudio(BaseNode* node) const {
    Thumb_Item* item = AudioNodeItem(node);
    return item ? FindItemAudio(item) : nullptr;
}

AudioClip* PlxProject::GetNodeAudio(BaseNode* node) const {
    if (!node || !Graph().NodeName(node)) return nullptr;
    const ProjectAudio* entry = FindNodeAudio(node);
    return entry ? entry->sound : nullptr;
}

double PlxProject::GetNodeAudioSlip(BaseNode* node) const {
    const ProjectAudio* entry = FindNodeAudio(node);
    return entry ? entry->slip : 0.0;
}
