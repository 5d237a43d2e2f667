/*
 * Maps paths forwards and backwards through a map table, taken either from the installed host or
 * from the caller. The forward functions expand a path into a list of candidates and let
 * PickCandidate choose one; the reverse functions take the first segment. The host pointer is the
 * only shared state, and each call that uses it builds its own local table.
 */
#include "RenderDevices/LowLevel2/PathMapHost.h"

#include "platform/StrBuf.h"
#include "script/core/ScriptVal.h"
#include "script/util/KsPath.h"

#include <atomic>

namespace {

// The atomic protects the pointer alone, not the host's lifetime, so the host must be removed
// before it is destroyed.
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

// The candidate that exists (or under which the longest leading part exists), else the first
// candidate in full.
static StrBuf& PickCandidate(StrBuf& out, const KsPath& candidates) {
    char match[KsPath::k_MaxPath];
    if (candidates.GetClosestMatch(nullptr, match)) {
        out.Set(match);
    } else {
        const char* first = candidates.GetSegment(1);
        out.Set(first ? first : "");
    }
    return out;
}

StrBuf& MapProjectPath(PlxProject* project, StrBuf& out, const char* path) {
    KsPath candidates(path);
    // The replacement count is ignored because an unmapped path or list still has to go through
    // the pick.
    MapProjectTest(project, candidates);
    return PickCandidate(out, candidates);
}

StrBuf& ReverseMapProjectPath(PlxProject* project, StrBuf& out, const char* text) {
    ScriptVal table;
    // Without a host the table stays as constructed, and the text still passes through the reverse
    // mapping.
    if (PathMapHost* host = GetPathMapHost()) host->BuildMapTable(project, table);
    return UnmapPathWithTable(out, text, table);
}

StrBuf& MapPathWithTable(StrBuf& out, const char* path, const ScriptVal& table) {
    KsPath candidates(path);
    candidates.Map(table);
    return PickCandidate(out, candidates);
}

StrBuf& UnmapPathWithTable(StrBuf& out, const char* path, const ScriptVal& table) {
    KsPath reversed(path);
    reversed.ReverseMap(table);
    const char* first = reversed.GetSegment(1);
    out.Set(first ? first : "");
    return out;
}
