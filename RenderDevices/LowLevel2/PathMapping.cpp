/*
 * Applies the current project's path maps to paths and keeps the list of extra maps from the
 * configuration. Each request fetches the host, asks it for the current project and hands both
 * path and project to the mapping functions in PathMapHost. The extra list is read without a lock,
 * so registration has to be finished before other threads use it.
 */
#include "RenderDevices/LowLevel2/PathMapping.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "script/core/AsciiCase.h"
#include "script/core/ScriptVal.h"
#include "script/util/AssertDlg.h"
#include "script/util/KsPath.h"

#include <cstring>

std::vector<ExtraPathMap> g_ExtraPathMaps;

namespace {

PlxProject* CurrentProjectOf(PathMapHost* host) {
    return host ? host->CurrentProject() : nullptr;
}

} // namespace

StrBuf& ExpandPathMaps(StrBuf& out, const char* path) {
    return MapProjectPath(CurrentProjectOf(GetPathMapHost()), out, path);
}

bool isPathMapped(const char* path) {
    PathMapHost* host = GetPathMapHost();
    if (!host || !path) return false;
    KsPath candidates(path);
    // The mapping runs on a scratch copy just for its count, so one query costs a complete table
    // build.
    return MapProjectTest(host->CurrentProject(), candidates) > 0;
}

StrBuf& UnmapPath(StrBuf& out, const char* path) {
    PathMapHost* host = GetPathMapHost();
    if (!host) {
        out.Set(path);
        return out;
    }
    return ReverseMapProjectPath(host->CurrentProject(), out, path);
}

void AddExtraPathMap(const char* from, const char* to) {
    if (!from || !to) return;
    for (const ExtraPathMap& known : g_ExtraPathMaps)
        if (AsciiEqual(known.from.Text(), from)) return;
    g_ExtraPathMaps.push_back(ExtraPathMap{StrBuf(from), StrBuf(to)});
}

void AddExtraPathMapsTo(ScriptVal& table) {
    // A value that is already a table keeps its entries; another kind of value is replaced by an
    // empty table first.
    if (!table.IsTable()) table = SVT_Table;
    for (const ExtraPathMap& extra : g_ExtraPathMaps)
        table.FindKey(extra.from.Text()) = extra.to.Text();
}

void MappedPath::Set(const char* path, PlxProject* project) {
    m_Path.Set(path);
    m_Mapped.Set("");
    m_Project = project;
}

const char* MappedPath::GetMapped() {
    // An empty cache doubles as the "not computed yet" mark, so no separate flag is needed.
    if (m_Mapped.IsEmpty() && !m_Path.IsEmpty()) MapProjectPath(m_Project, m_Mapped, m_Path.Text());
    return m_Mapped.Text();
}

void CheckPathMapAssertion(PathMapAssertion& site, const char* path) {
    // The flag is tested first so that a disabled site skips the table build. Relaxed order is
    // enough, as the flag publishes no other data.
    if (!site.enabled.load(std::memory_order_relaxed) || !isPathMapped(path)) return;
    int answer =
        AssertDlg(site.file, site.line, site.condition, FormatAssertMsg("Unexpected path map: %s", path));
    if (answer == kAssertDisable) site.enabled.store(0, std::memory_order_relaxed);
}
