#pragma once
// What the render queues, proxy groups and playlists ask of the application and its projects. The
// project document installs the real services at start-up; until then (and in tests that install
// none) every call does nothing or answers that nothing is there.
//
// Threads: main thread only.
#include <cstdint>
#include <string>
#include <vector>

class PlxProject;
struct ProxyFormat;
struct _proxyGroup;
struct QueueAudioEntry;

// One slot of the cut view's selection: a clip and a version of it (-1 for the whole clip).
struct CutSlot {
    int32_t clip = 0;
    int32_t version = 0;
};

class RenderQueueHost {
public:
    virtual ~RenderQueueHost() = default;

    // ---- Application ----
    // Queues a script file for the next main-loop pass.
    virtual void QueueScriptFile(const char* path, bool undo) {}
    // The application's proxy level definition with that id, searched from the last; null when
    // none.
    virtual const ProxyFormat* FindCodec(int32_t id) { return nullptr; }
    virtual PlxProject* ActiveProject() { return nullptr; }
    // The project's proxy group of that name (the first group, with the active name repaired to
    // "global", when none has it), and the choice of the active group.
    virtual _proxyGroup* FindProxyGroup(PlxProject* project, const char* name) { return nullptr; }
    virtual void SetActiveProxyGroup(PlxProject* project, const char* name) {}

    // ---- Sources of queues ----
    virtual PlxProject* FindProjectOfItem(void* item) { return nullptr; }
    virtual PlxProject* FindProjectOfNode(void* node) { return nullptr; }
    // The media item that holds the node's graph; null when none.
    virtual void* NodeItem(void* node) { return nullptr; }
    virtual std::string ItemName(void* item) { return {}; }
    virtual std::string NodeName(void* node) { return {}; }
    // The file of the item's current frame when it renders through its own graph; empty
    // otherwise.
    virtual std::string ItemFrameFileName(void* item) { return {}; }
    // The project's data folder, mapped, ending in a backslash; empty when it has none.
    virtual std::string DataFolder(PlxProject* project) { return {}; }
    // The project's audio entry whose name equals the item's; false when none.
    virtual bool FindAudioEntry(PlxProject* project, void* item, QueueAudioEntry* entry) { return false; }

    // ---- The cut view's selection ----
    // True while the cut view shows a sub with at least one track.
    virtual bool CutViewShowsSub() { return false; }
    virtual void ClearSelection() {}
    virtual void AddToSelection(const CutSlot& slot) {}
    // Mode 0 replaces the committed selection, 1 adds to it.
    virtual void CommitSelection(int32_t mode) {}
    virtual std::vector<CutSlot> SelectedSlots() { return {}; }
    // The media item of a version in the cut view's rows (built on demand); null outside them.
    virtual void* RowItem(int32_t clip, int32_t version) { return nullptr; }
};

// The installed services (a do-nothing instance when none is installed).
RenderQueueHost& RenderHost();
// Installs the services (null: the do-nothing instance); the caller keeps them alive.
void SetRenderQueueHost(RenderQueueHost* host);
