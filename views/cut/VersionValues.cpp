/*
 * Looks up a name's colour in the application's mini-icon tables and reads a version's text
 * parameters. The four public functions only choose a table or parameter name and pass it to one
 * of two shared helpers. A typical caller reads a version's text first and then asks for the
 * colour of that text.
 */
#include "views/cut/VersionValues.h"

#include "app/App_Plx.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "platform/StrBuf.h"
#include "script/core/ScriptVal.h"
#include "views/MiconTables.h"

#include <mutex>

namespace {

bool VersionValueColor(const char* list, const char* name, float* red, float* green, float* blue) {
    if (!ThePlx || !name) return false;
    // Held until return because table and entry refer into the shared tables; the colour is copied
    // to locals before the lock goes.
    std::scoped_lock guard(ThePlx->lock);
    const ScriptVal& table = ThePlx->miconTables.FindKeyConst(list);
    const ScriptVal* entry = FindStatus(&table, name); // the same first-name look-up on any list
    if (!entry) return false;
    float parts[4];
    MiconEntryColor(*entry, parts);
    if (red) *red = parts[0];
    if (green) *green = parts[1];
    if (blue) *blue = parts[2];
    return true;
}

bool VersionValueText(_TrackM* track, int32_t clip, int32_t version, const char* param, StrBuf& out) {
    out.Set("");
    // TrackClipAt answers the last clip past the end: the index is checked first.
    if (!track || clip < 0 || clip >= TrackClipCount(track)) return false;
    _ClipV* node = ClipFindVersion(TrackClipAt(track, clip), version);
    // A missing version, parameter or text each ends as a null text and the one false below. An
    // empty text still answers true, so out alone cannot tell the two apart.
    const ParamValue* value = node ? node->FindParam(param) : nullptr;
    const char* text = value ? value->GetString() : nullptr;
    if (!text) return false;
    out.Set(text);
    return true;
}

} // namespace

bool GetStatusColor(const char* name, float* red, float* green, float* blue) {
    return VersionValueColor("Status", name, red, green, blue);
}

bool GetAssignColor(const char* name, float* red, float* green, float* blue) {
    return VersionValueColor("Assign", name, red, green, blue);
}

bool GetVersionStatus(_TrackM* track, int32_t clip, int32_t version, StrBuf& out) {
    return VersionValueText(track, clip, version, "status", out);
}

bool GetVersionAssign(_TrackM* track, int32_t clip, int32_t version, StrBuf& out) {
    return VersionValueText(track, clip, version, "assign", out);
}
