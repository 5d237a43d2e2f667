#pragma once
// What the timeline graph asks of the application: posting script actions for new node objects,
// whether a project file is being loaded, and the cut view's rebuild mark. Until the application
// installs its host every call does nothing (nothing is posted, nothing is loading); tests install
// recording hosts.
//
// Threads: main thread only.
#include <cstdint>

class ScriptObject;

class GraphHost {
public:
    virtual ~GraphHost() = default;
    // Posts the application action (kind 0 to 9) named name with the owner object.
    virtual void PostAction(int32_t kind, const char* name, ScriptObject* owner) {}
    // A project file is being loaded (application status bit 0).
    virtual bool ProjectLoading() { return false; }
    // The clips or versions of a sub changed: the cut view, when there is one, rebuilds its cards.
    virtual void MarkCutViewRebuild() {}
    // The application shows a cut view.
    virtual bool HasCutView() { return false; }
    // The cut view renews the thumbnail of the version of the clip.
    virtual void RefreshCutThumb(int32_t clipIndex, int32_t versionIndex) {}
    // The player view is shown.
    virtual bool PlayerViewShown() { return false; }

    // ---- What the timeline's script classes ask ----
    // The track loaded in the cut view, else the timeline panel's; null when none.
    virtual void* LoadedTrack() { return nullptr; }
};

// The installed host (the do-nothing one until SetGraphHost is called).
GraphHost& AppHost();
// Installs a host (null: the do-nothing one again); the caller keeps ownership.
void SetGraphHost(GraphHost* host);
