#pragma once
// A proxy group: a named list of folders that proxies are written to and looked up in, with the
// number of source-path components its proxy paths keep. The application holds the groups
// without project (the first is "global"); a project holds its own. The render queue's proxy
// code reads them.
//
// Ownership: reference counted (orvel::Object); a new group holds one reference, its owner's (the
// application's list or the project's), which the owner drops with DecRef. A group owns its paths.
// Threads: main thread only.
#include "orvel/base/Object.h"
#include "script/util/LiveObjects.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PlxProject;
struct _proxyGroup;

// One folder of a proxy group, with the bytes free on its volume as last asked.
struct ProxyPath {
    ProxyPath(_proxyGroup* group, const char* path) : group(group), path(path ? path : "") {}

    // Asks the volume that holds the path (path maps expanded; the nearest existing folder when
    // the path does not exist yet) for the bytes available. A failed query keeps the last value.
    // Blocks on the file system.
    void FreeSpace();

    _proxyGroup* group; // the owner
    std::string path;
    uint64_t freeBytes = 0; // 0 until asked
};

struct _proxyGroup : orvel::Object {
    _proxyGroup(PlxProject* owner, const char* name) : name(name ? name : "") {
        project = owner;
        refCount = 1;
    }

    // Appends a path record owned by the group; returns it.
    ProxyPath* AddPath(const char* path) {
        paths.push_back(std::make_unique<ProxyPath>(this, path));
        return paths.back().get();
    }

    // orvel::Object::project: the owner project; null for an application-wide group.
    std::string name;                              // compared case-sensitively
    std::vector<std::unique_ptr<ProxyPath>> paths; // in the order they were added
    int32_t pathDepth = 4;

    // Scripts hold groups by the handle of this mark.
    LiveMark liveMark{this, "_proxyGroup"};
};
