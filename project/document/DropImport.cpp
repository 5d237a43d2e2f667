/*
 * Feeds dropped paths to the active project a little at a time. Each call first rewrites the paths
 * in both lists through Mapped, then takes at most one single file and one folder group off the
 * front and hands each to ImportList. That helper either loads a lone WAV as sound or lets
 * DropItems turn the list into items. Whatever stays in the lists waits for the next call.
 */
#include "project/document/DropImport.h"

#include "RenderDevices/LowLevel2/PathMapping.h"
#include "app/App_Plx.h"
#include "media/formats/ImageTypes.h"
#include "media/items/ThumbItem.h"
#include "platform/Cursor.h"
#include "project/document/PlxProject.h"
#include "views/timeline/TrackView.h"

namespace {

std::string Mapped(const std::string& path) {
    // When the conversion yields no text, the path is returned unchanged, so an entry is not lost.
    StrBuf out;
    UnmapPath(out, path.c_str());
    return out.Text() ? out.Text() : path;
}

// One list into the project: a lone WAV as the sound of the timeline panel's sub, else its items.
void ImportList(PlxProject* project, DropList& list, std::vector<Thumb_Item*>& items, bool noAudio) {
    SetCursorShape(0, true);
    if (!noAudio && list.names.size() == 1 && AudioTypeFromName(list.names[0].c_str()) == 2) {
        orvel::TrackView* panel = ThePlx ? ThePlx->GetTrackView() : nullptr;
        if (auto* sub = panel ? static_cast<Thumb_Item*>(panel->GetSubItem()) : nullptr)
            project->LoadAudio(sub, list.names[0].c_str());
        project->SetNeedsSaving(true);
    } else {
        project->DropItems(list, items, 0, true, false);
    }
    SetCursorShape(1, true);
}

} // namespace

void ImportDrop(std::vector<std::string>& files, DropGroups& groups, std::vector<Thumb_Item*>& items,
                bool noAudio) {
    for (std::string& file : files)
        file = Mapped(file);
    for (auto& group : groups) {
        // The group's old text must stay in place until its names are done, because they are
        // matched against it. If "P:/a/" maps to "D:/a/", the name "P:/a/x.png" becomes
        // "D:/a/x.png"; a name outside the folder is mapped by itself.
        const std::string folder = Mapped(group->text);
        for (std::string& name : group->names)
            if (name.compare(0, group->text.size(), group->text) == 0)
                name = folder + name.substr(group->text.size());
            else
                name = Mapped(name);
        group->text = folder;
    }
    PlxProject* project = ThePlx ? ThePlx->activeProject : nullptr;
    if (!files.empty()) {
        DropList single;
        single.names.push_back(std::move(files.front()));
        // Removed whether or not a project is active, so the lists drain either way.
        files.erase(files.begin());
        if (project) ImportList(project, single, items, noAudio);
    }
    if (!groups.empty()) {
        std::unique_ptr<DropList> group = std::move(groups.front());
        groups.erase(groups.begin());
        if (project) ImportList(project, *group, items, noAudio);
    }
}
