#pragma once
// What the render queues, proxy groups and playlists ask of the application and its projects. The
// project document installs the real services at start-up; until then (and in tests that install
// none) every call does nothing or answers that nothing is there.
//
// Threads: main thread only.
#include "render/CutSlot.h"

#include <cstdint>
#include <string>
#include <vector>

class DrawContext;
class GraphLibB;
class PlxProject;
class RenderLib;
struct ProxyFormat;
struct _proxyGroup;
struct QueueAudioEntry;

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

    // ---- Rendering ----
    // Shows a file error of a render to the user (text, the system's error code); while the
    // message shows, the main loop does not step the renders.
    virtual void ShowError(const char* text, int32_t code) {}
    // A media item that renders through its own graph: its graph library (its own, else the one
    // its loader references; null when neither) and true; false for any other item.
    virtual bool RenderItemLibrary(void* item, GraphLibB** library) { return false; }
    // The stereo mode text of the item's loader; empty when none.
    virtual std::string ItemStereoMode(void* item) { return {}; }
    // The audio slip (seconds) of the track's sub in the project.
    virtual double NodeAudioSlip(PlxProject* project, void* trackNode) { return 0.0; }
    // The chat lines of the item's name in the project, word-wrapped to width pixels (an empty
    // text between two chat lines); empty when it has no chat.
    virtual std::vector<std::string> ChatLines(PlxProject* project, void* item, int32_t width) { return {}; }
    // The annotation painting of a media item's frame burnt into the current render target:
    // Load reads the clip's and the frame's annotation pictures, Draw draws them scaled into the
    // rectangle (target pixels).
    virtual void LoadBurnIn(RenderLib* library, DrawContext* context, void* item, int32_t mediaFrame) {}
    virtual void DrawBurnIn(RenderLib* library, DrawContext* context, void* item, int32_t x, int32_t y,
                            int32_t width, int32_t height) {}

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
