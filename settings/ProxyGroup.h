#pragma once
// A proxy group: a named list of folders that proxies are written to and looked up in, with the
// number of source-path components its proxy paths keep. The application holds the groups
// without project (the first is "global"); a project holds its own. The render queue's proxy
// code reads them.
//
// Threads: main thread only.
#include <cstdint>
#include <string>
#include <vector>

class PlxProject;

struct _proxyGroup {
    _proxyGroup(PlxProject* project, const char* name) : project(project), name(name ? name : "") {}

    PlxProject* project; // null: an application-wide group
    std::string name;
    std::vector<std::string> folders; // in the order they were added
    int32_t pathDepth = 4;
};
