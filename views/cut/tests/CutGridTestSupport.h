#pragma once
// What the grid's tests and its benchmark share: a mini-icon list entry with a colour, the pane
// point of a card's mini-icon, and a frame cache that only makes proxy paths (the cut view
// fixture's render engine has no device, so no cache of its own).
#include "media/cache/base/FileCache.h"
#include "platform/HitTest.h"
#include "script/core/ScriptVal.h"
#include "views/cut/CutView.h"

// An entry of a mini-icon list ("Status", "Assign"): its "Name" and its "Color" { r, g, b }.
inline ScriptVal CutMiconEntry(const char* name, double r, double g, double b) {
    ScriptVal entry(SVT_Table);
    entry.FindKey("Name") = name;
    ScriptVal colour(SVT_Table);
    colour.FindKey(1.0) = r;
    colour.FindKey(2.0) = g;
    colour.FindKey(3.0) = b;
    entry.FindKey("Color") = colour;
    return entry;
}

// The centre of the mini-icon of a zone (0 status, 1 assign, 2 custom, 3 info) on the card of
// (clip, row), in pane pixels.
inline PointI CutIconPoint(CutView* cut, int32_t clip, int32_t row, int32_t zone) {
    const ViewRect col = cut->ColumnRect(clip);
    int32_t top = 0, bottom = 0;
    cut->RowSpan(row, top, bottom);
    const float z = cut->GridZoom();
    const float step = float(CutView::MiconH) + float(CutMiconSpacing(3));
    const float y = float(CutMiconSpacing(2)) + float(zone) * step + float(CutView::MiconH) / 2.0f;
    return {col.x + int32_t((float(CutMiconSpacing(0)) + float(CutView::MiconW) / 2.0f) * z),
            top + int32_t(y * z)};
}

// The frame cache without its threads: mirror folders and proxy paths only.
class MirrorOnlyCache : public FileCache {
public:
    MirrorOnlyCache() = default;
};
