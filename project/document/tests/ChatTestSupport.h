#pragma once
// The chat and watcher tests' fixture: a saved project in a temporary folder, active in the
// application, with a small timeline of clips and versions whose items may carry a chat path of
// their own, and a fixed-width text measure (10 pixels per character).
#include "media/items/ThumbItem.h"
#include "project/GraphServices.h"
#include "project/document/ProjectChat.h"
#include "project/document/ProjectWatcher.h"
#include "project/document/tests/ProjectTestSupport.h"
#include "script/testing/TempFolder.h"
#include "script/util/NativePath.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// Tracks are lists of clips, clips lists of versions, versions the item they show; an item's
// loader reads its first reference's chat path from chatPaths, its comp file from compFile.
class ChatTimeline : public GraphServices {
public:
    struct Clip {
        std::vector<Thumb_Item*> versions;
    };
    struct Track {
        std::vector<Clip> clips;
    };

    _ClipM* TrackNextClip(_TrackM* track, int32_t* cursor) override {
        auto* held = reinterpret_cast<Track*>(track);
        if (!held || *cursor >= int32_t(held->clips.size())) return nullptr;
        return reinterpret_cast<_ClipM*>(&held->clips[size_t((*cursor)++)]);
    }
    int32_t ClipVersionCount(_ClipM* clip) override {
        return int32_t(reinterpret_cast<Clip*>(clip)->versions.size());
    }
    _ClipV* ClipVersion(_ClipM* clip, int32_t index) override {
        auto* held = reinterpret_cast<Clip*>(clip);
        if (index < 0 || index >= int32_t(held->versions.size())) return nullptr;
        return reinterpret_cast<_ClipV*>(&held->versions[size_t(index)]);
    }
    Thumb_Item* SourceItemOf(_ClipV* version, bool* hasSource, bool* hasGraph) override {
        if (hasSource) *hasSource = true;
        if (hasGraph) *hasGraph = true;
        return *reinterpret_cast<Thumb_Item**>(version);
    }
    BaseNode* GetItemLoader(Thumb_Item* item) override {
        return chatPaths.count(item) ? reinterpret_cast<BaseNode*>(item) : nullptr;
    }
    bool ReadLoader(BaseNode* loader, LoaderMedia* media) override {
        auto found = chatPaths.find(reinterpret_cast<Thumb_Item*>(loader));
        if (found == chatPaths.end()) return false;
        LoaderReference reference;
        reference.fileName = compFile;
        reference.chatPath = found->second;
        media->references.push_back(reference);
        return true;
    }

    std::map<Thumb_Item*, std::string> chatPaths;
    std::string compFile;
};

class ChatFixture : public ProjectFixture {
protected:
    ChatFixture() {
        SetGraphServices(&timeline);
        SetChatTextMeasure(&ChatFixture::TenPixels);
        app->computerName.Set("pc1");
        app->userName.Set("ann");
        project = NewProject("shared");
        project->SetPath(InternalPath((folder / "shared.plxprj").c_str()).c_str());
        app->activeProject = project;
        timeline.compFile = InternalPath((folder / "a.comp").c_str());
    }
    ~ChatFixture() override {
        PlxProject::WaitForSaves();
        ApplyChatWriteResults();
        ProjectWatcherStop();
        SetProjectWatcherManual(false);
        SetProjectWatcherClocks(nullptr, nullptr);
        app->activeProject = nullptr;
        SetChatTextMeasure(nullptr);
        SetGraphServices(nullptr);
    }

    static int TenPixels(const char* text, int length) {
        int characters = 0;
        for (int i = 0; i < length; ++i)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
        return characters * 10;
    }

    // A rendered item of the project with that name.
    Thumb_Item* AddItem(const char* name) {
        auto* item = new Thumb_Render(nullptr, project);
        item->name = name;
        project->AddItem(item);
        return item;
    }

    // Native paths of the chat folder's file of a name and of an annotation image folder.
    std::string ChatFile(const std::string& name) const {
        return folder / ("shared.data/chat/" + name + ".txt");
    }
    std::string AnnotationFolder(const std::string& name) const {
        return folder / ("shared.data/annotation/" + name);
    }

    // Lets the save thread finish and applies its results.
    static void FinishWrites() {
        PlxProject::WaitForSaves();
        ApplyChatWriteResults();
    }

    TempFolder folder;
    ChatTimeline timeline;
    PlxProject* project = nullptr;
};
