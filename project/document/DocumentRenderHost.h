#pragma once
// The render queue's host as the project document answers it (installed with the project
// document's services). A library above that answers more (the review tools: the paint tool's
// burn-in) derives from this class and installs its own object; the document then leaves that one
// in place.
//
// Threads: main thread only.
#include "app/App_Plx.h"
#include "graph/BaseGraph.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectAudio.h"
#include "render/CutSlot.h"
#include "render/RenderQueueHost.h"
#include "views/PaneViews.h"

#include <cstdlib>
#include <string>
#include <vector>

// The project document's own services, whatever Projects() answers at the time.
ProjectServices& DocumentProjectServices();

// What the render queues ask of the application and its projects. Queue sources travel as
// Thumb_Item pointers (items) and RenderNode pointers (clips and tracks). The cut view's selection
// is the application's cut view's.
class DocumentRenderHost : public RenderQueueHost {
public:
    void QueueScriptFile(const char* path, bool undo) override {
        if (ThePlx && path) ThePlx->QueueScriptFile(path, undo);
    }
    const ProxyFormat* FindCodec(int32_t id) override { return ThePlx ? ThePlx->FindCodec(id) : nullptr; }
    PlxProject* ActiveProject() override { return ThePlx ? ThePlx->activeProject : nullptr; }
    _proxyGroup* FindProxyGroup(PlxProject* project, const char* name) override {
        return project ? project->FindProxyGroup(name) : nullptr;
    }
    void SetActiveProxyGroup(PlxProject* project, const char* name) override {
        if (project) project->SetActiveProxyGroup(name);
    }
    PlxProject* FindProjectOfItem(void* item) override {
        return DocumentProjectServices().FindProjectOfItem(item);
    }
    PlxProject* FindProjectOfNode(void* node) override { return FindProjectOfItem(NodeItem(node)); }
    void* NodeItem(void* node) override {
        return node ? GetNodeItem(static_cast<RenderNode*>(node)) : nullptr;
    }
    std::string ItemName(void* item) override { return DocumentProjectServices().ItemName(item); }
    std::string NodeName(void* node) override {
        const BaseNode* base = node ? static_cast<RenderNode*>(node)->node : nullptr;
        return base ? base->name : std::string();
    }
    std::string ItemFrameFileName(void* item) override {
        char* name = item ? static_cast<Thumb_Item*>(item)->GetFrameName() : nullptr;
        std::string text = name ? name : "";
        free(name);
        return text;
    }
    std::string DataFolder(PlxProject* project) override {
        if (!project || project->DataFolder.IsEmpty()) return {};
        const char* mapped = project->DataFolder.GetMapped();
        std::string folder = mapped ? mapped : "";
        if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
        return folder;
    }
    bool FindAudioEntry(PlxProject* project, void* item, QueueAudioEntry* entry) override {
        ProjectAudio* audio =
            project && item ? project->FindItemAudio(static_cast<Thumb_Item*>(item)) : nullptr;
        if (!audio) return false;
        entry->slip = audio->slip;
        entry->clip = audio->sound;
        return true;
    }
    void ShowError(const char* text, int32_t code) override {
        if (ThePlx) ThePlx->ShowError(text, code);
    }
    bool RenderItemLibrary(void* item, GraphLibB** library) override {
        auto* render = item ? dynamic_cast<Thumb_Render*>(static_cast<Thumb_Item*>(item)) : nullptr;
        if (!render) return false;
        GraphLibB* own = Projects().ItemLibrary(item);
        if (!own) {
            // The library of the graph that the item's loader belongs to.
            _Loader* loader = GetObjectLoader(item);
            own = loader && loader->node ? GetNodeLibB(loader->node) : nullptr;
        }
        *library = own;
        return true;
    }
    std::string ItemStereoMode(void* item) override {
        _Loader* loader = GetObjectLoader(item);
        return loader ? loader->GetStereoMode() : std::string();
    }
    std::vector<std::string> ChatLines(PlxProject* project, void* item, int32_t width) override {
        std::vector<std::string> lines;
        ProjectChat* chat = project && item ? project->FindChat(Projects().ItemName(item).c_str()) : nullptr;
        if (chat) chat->WrapLines(lines, width);
        return lines;
    }
    double NodeAudioSlip(PlxProject* project, void* trackNode) override {
        const BaseNode* node = trackNode ? static_cast<RenderNode*>(trackNode)->node : nullptr;
        return project && node ? project->GetNodeAudioSlip(const_cast<BaseNode*>(node)) : 0.0;
    }
    bool CutViewShowsSub() override {
        View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr;
        return cut && cut->GetSubItem() && cut->GetFirstTrack();
    }
    void ClearSelection() override {
        if (View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr) cut->ClearSelection();
    }
    void AddToSelection(const CutSlot& slot) override {
        if (View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr) cut->AddToSelection(slot.clip, slot.version);
    }
    void CommitSelection(int32_t mode) override {
        if (View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr) cut->CommitSelection(mode);
    }
    std::vector<CutSlot> SelectedSlots() override {
        std::vector<CutSlot> slots;
        if (View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr)
            for (const auto& [clip, version] : cut->SelectedSlots())
                slots.push_back(CutSlot{clip, version});
        return slots;
    }
    void* RowItem(int32_t clip, int32_t version) override {
        View_Cut* cut = ThePlx ? ThePlx->cutView : nullptr;
        return cut && clip >= 0 && version >= 0 ? cut->GridItem(clip, version) : nullptr;
    }
};

// The document's one object of the class.
DocumentRenderHost& DocumentRenderHostInstalled();
