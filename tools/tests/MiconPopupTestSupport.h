#pragma once
// Points of the cut view's grid that the popup tests click: the middle of a mini-icon of a version
// cell (zone 0 status, 1 assign, 2 custom, 3 info), in pane pixels.
#include "platform/HitTest.h"
#include "views/cut/CutView.h"

inline PointI MiconIconPoint(CutView* cut, int32_t clip, int32_t row, int32_t zone) {
    const ViewRect col = cut->ColumnRect(clip);
    int32_t top = 0, bottom = 0;
    cut->RowSpan(row, top, bottom);
    const float z = cut->GridZoom();
    const float step = float(CutView::MiconH) + float(CutMiconSpacing(3));
    const float y = float(CutMiconSpacing(2)) + float(zone) * step + float(CutView::MiconH) / 2.0f;
    return {col.x + int32_t((float(CutMiconSpacing(0)) + float(CutView::MiconW) / 2.0f) * z),
            top + int32_t(y * z)};
}
