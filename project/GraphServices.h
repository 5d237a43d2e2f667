#pragma once
// What the application core asks of the timeline graph and the media items about objects that
// scripts hand in: which kind of model object a script object is (a media item, a main track, the
// graph library of a sub, a timeline node) and the objects they lead to. The graph library fills
// this interface; until then no script object is of these kinds, and tests install fakes.
//
// Media items, tracks and nodes are opaque here.
//
// Threads: main thread only.
class ScriptObject;

class GraphServices {
public:
    virtual ~GraphServices() = default;
    // The media item that the object is; null for any other object.
    virtual void* AsMediaItem(ScriptObject* object) { return nullptr; }
    // The main track that the object is; null for any other object.
    virtual void* AsMainTrack(ScriptObject* object) { return nullptr; }
    // The object is the graph library of a sub: the sub's media item; null otherwise (and for a
    // library without an item).
    virtual void* SubLibraryItem(ScriptObject* object, bool* isSubLibrary) {
        if (isSubLibrary) *isSubLibrary = false;
        return nullptr;
    }
    // The timeline node that the object is; null for any other object.
    virtual void* AsRenderNode(ScriptObject* object) { return nullptr; }
    // The media-file node that a version clip's graph uses, the node itself when it is a media-file
    // node, else null.
    virtual void* MediaFileNodeOf(void* node) { return nullptr; }
    // The media item that owns the node; null when none.
    virtual void* NodeItem(void* node) { return nullptr; }
};

// The installed services (the do-nothing ones until Set is called).
GraphServices& Graph();
// Installs services (null: the do-nothing ones again); the caller keeps ownership.
void SetGraphServices(GraphServices* services);
