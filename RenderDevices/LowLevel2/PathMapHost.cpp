#include "RenderDevices/LowLevel2/PathMapHost.h"

#include "platform/StrBuf.h"
#include "script/core/ScriptVal.h"
#include "script/util/KsPath.h"

#include <atomic>

namespace {

std::atomic<PathMapHost*> g_Host{nullptr};

} // namespace

void SetPathMapHost(PathMapHost* host) {
    g_Host.store(host);
}

PathMapHost* GetPathMapHost() {
    return g_Host.load();
}

int AppMapPath(KsPath& path) {
    return MapProjectTest(nullptr, path);
}

int MapProjectTest(PlxProject* project, KsPath& path) {
    PathMapHost* host = GetPathMapHost();
    if (!host) return 0;
    ScriptVal table;
    host->BuildMapTable(project, table);
    return path.Map(table);
}

StrBuf& MapProjectPath(PlxProject* project, StrBuf& out, const char* path) {
    KsPath candidates(path);
    MapProjectTest(project, candidates);
    char match[KsPath::k_MaxPath];
    if (candidates.GetClosestMatch(nullptr, match)) {
        out.Set(match);
    } else {
        const char* first = candidates.GetSegment(1);
        out.Set(first ? first : "");
    }
    return out;
}

StrBuf& ReverseMapProjectPath(PlxProject* project, StrBuf& out, const char* text) {
    KsPath path(text);
    if (PathMapHost* host = GetPathMapHost()) {
        ScriptVal table;
        host->BuildMapTable(project, table);
        path.ReverseMap(table);
    }
    const char* first = path.GetSegment(1);
    out.Set(first ? first : "");
    return out;
}
