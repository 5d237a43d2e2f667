// The project's LUT and guide lists, their slots and the folders last chosen from. LUTs and
// guides follow the same rules; only the record made for a new file differs.
#include "project/document/PlxProject.h"

#include "app/App_Plx.h"
#include "script/core/AsciiCase.h"
#include "views/guides/ProjectGuide.h"
#include "views/lut/LutEntry.h"

#include <algorithm>

namespace {

// Both kinds are asked for with the LUT requester.
constexpr int32_t kLutRequester = 4;
// The longest folder remembered.
constexpr size_t kMaxRememberedFolder = 4999;

// The folder part of the path up to and including its last separator, '/' turned into '\\';
// empty when the path has no folder part.
std::string FolderPart(const char* path) {
    std::string folder = path;
    const size_t last = folder.find_last_of("\\/");
    folder.resize(last == std::string::npos ? 0 : std::min(last + 1, kMaxRememberedFolder));
    std::replace(folder.begin(), folder.end(), '/', '\\');
    return folder;
}

template <class Entry> Entry* FindSlotEntry(const std::vector<Entry*>& list, const char* path) {
    if (!path) return nullptr;
    auto found = std::find_if(list.begin(), list.end(),
                              [path](const Entry* entry) { return AsciiEqual(entry->path, path); });
    return found == list.end() ? nullptr : *found;
}

// The path's entry, made by make and appended when missing; with remember the path's folder
// becomes the remembered one.
template <class Entry, class Make>
Entry* AddSlotEntry(std::vector<Entry*>& list, std::optional<std::string>& folder, const char* path,
                    bool remember, Make make) {
    if (!path) return nullptr;
    if (remember) folder = FolderPart(path);
    if (Entry* entry = FindSlotEntry(list, path)) return entry;
    list.push_back(make(path));
    return list.back();
}

template <class Entry> Entry* ClampedSlotEntry(const std::vector<Entry*>& list, int32_t index) {
    if (list.empty()) return nullptr;
    return list[size_t(std::clamp<int64_t>(index, 0, int64_t(list.size()) - 1))];
}

template <class Entry> void MarkForReload(const std::vector<Entry*>& list) {
    for (Entry* entry : list)
        entry->reload = 1;
}

} // namespace

LutEntry* PlxProject::BrowseLut() {
    const char* chosen =
        App ? App->AskFile(kLutRequester, nullptr, LutFolder ? LutFolder->c_str() : nullptr) : nullptr;
    return chosen ? AddLut(chosen, true) : nullptr;
}

LutEntry* PlxProject::AddLut(const char* path, bool remember) {
    // The table is read when a viewer first uses the entry.
    return AddSlotEntry(Luts, LutFolder, path, remember,
                        [this](const char* lutPath) { return new LutEntry(this, lutPath); });
}

LutEntry* PlxProject::GetLut(int32_t index) {
    return ClampedSlotEntry(Luts, index);
}

LutEntry* PlxProject::FindLut(const char* path) {
    return FindSlotEntry(Luts, path);
}

bool PlxProject::HasLut(const LutEntry* entry) const {
    return entry && std::find(Luts.begin(), Luts.end(), entry) != Luts.end();
}

void PlxProject::ReloadLuts() {
    MarkForReload(Luts);
}

LutEntry* PlxProject::FirstActiveLutSlot() {
    for (int slot = 0; slot < 5; ++slot)
        if (LutSlotOn[slot] && LutSlots[slot]) return LutSlots[slot];
    return nullptr;
}

ProjectGuide* PlxProject::BrowseGuide() {
    const char* chosen =
        App ? App->AskFile(kLutRequester, nullptr, GuideFolder ? GuideFolder->c_str() : nullptr) : nullptr;
    return chosen ? AddGuide(chosen, true) : nullptr;
}

ProjectGuide* PlxProject::AddGuide(const char* path, bool remember) {
    // A new guide is read at once.
    return AddSlotEntry(Guides, GuideFolder, path, remember, [this](const char* guidePath) {
        auto* guide = new ProjectGuide(this);
        guide->Load(guidePath);
        return guide;
    });
}

ProjectGuide* PlxProject::GetGuide(int32_t index) {
    return ClampedSlotEntry(Guides, index);
}

void PlxProject::ReloadGuides() {
    MarkForReload(Guides);
}
