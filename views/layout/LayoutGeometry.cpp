// Where a layout's viewers lie: bounds, the viewer under the pointer, the grid, snapping, copies,
// and the slice line with its handle.
#include "views/layout/PlayerLayout.h"

#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "orvel/DragValue.h"
#include "orvel/ToolMain.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "views/PaneViews.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr float kLayoutGeometryPi = 3.1415927f;
// SliceGizmoAt starts its two drags under these ids and later compares the active id with them to
// tell its own drags from others. They must differ from each other and from 0, which it takes to
// mean that no drag is running.
constexpr int32_t kSliceMoveDrag = 7;
constexpr int32_t kSliceTurnDrag = 8;

// The pointer in pane pixels; false when the view is not bound to a render target.
bool LayoutGeometryPanePointer(PaneView* view, int32_t* x, int32_t* y) {
    *x = *y = 0;
    // The outputs are already zero here, so a caller that ignores the result works with 0, 0
    // rather than with unset values.
    if (!view || !view->Target()) return false;
    const PointI pane = view->ToPaneCoords(view->GetMousePos());
    *x = pane.x;
    *y = pane.y;
    return true;
}

// The right and bottom edges are left out, so a point on the edge shared by two touching
// rectangles belongs to just one of them.
bool LayoutGeometryInHalfOpen(float x, float y, float x0, float y0, float x1, float y1) {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
}

} // namespace

// ---- Bounds and hits ----

void PlayerLayout_Layout::GetBounds(float* x0, float* y0, float* x1, float* y1) const {
    // The start values lie beyond the expected coordinates so that the first viewer replaces all
    // four. With no viewers they come back unchanged, as an inverted rectangle whose left edge is
    // greater than its right one.
    float minX = 999999, minY = 999999, maxX = -999999, maxY = -999999;
    for (const auto& viewer : viewers) {
        float left, top, right, bottom;
        viewer->GetLayoutRect(&left, &top, &right, &bottom);
        minX = std::min(minX, left);
        minY = std::min(minY, top);
        maxX = std::max(maxX, right);
        maxY = std::max(maxY, bottom);
    }
    // Null outputs are skipped, so a caller may ask for some of the edges only.
    if (x0) *x0 = minX;
    if (y0) *y0 = minY;
    if (x1) *x1 = maxX;
    if (y1) *y1 = maxY;
}

layoutViewer* PlayerLayout_Layout::ViewerAtPointer(int32_t* part) {
    PaneView* view = tool ? tool->View() : nullptr;
    int32_t x = 0, y = 0;
    if (!LayoutGeometryPanePointer(view, &x, &y)) return nullptr;
    return ViewerAtPanePoint(x, y, part);
}

// Finds the viewer in world coordinates, then, if part is given, says where in it the point lies:
// 1 for the middle, 2 for a corner, 0 for anything else. When no viewer is hit, part is left
// untouched.
layoutViewer* PlayerLayout_Layout::ViewerAtPanePoint(int32_t paneX, int32_t paneY, int32_t* part) {
    PaneView* view = tool ? tool->View() : nullptr;
    if (!view) return nullptr;
    const float worldX = view->ScreenToWorldX(paneX), worldY = view->ScreenToWorldY(paneY);
    layoutViewer* hit = nullptr;
    // Walks from the last viewer to the first and stops at the first hit, so where viewers overlap
    // the later one in the list wins.
    for (auto it = viewers.rbegin(); it != viewers.rend() && !hit; ++it) {
        float x0, y0, x1, y1;
        (*it)->GetLayoutRect(&x0, &y0, &x1, &y1);
        if (LayoutGeometryInHalfOpen(worldX, worldY, x0, y0, x1, y1)) hit = it->get();
    }
    if (!hit) return nullptr;
    if (!part) return hit;
    *part = 0;
    // The first viewer reports part 0 wherever it is hit, and so does each viewer while the tool
    // is closed. The tool pointer needs no test of its own here, since a null tool has already
    // returned through the null view.
    if (hit == viewers.front().get() || !tool->IsOpen()) return hit;
    int32_t width = 0, height = 0;
    hit->GetSize(&width, &height);
    const float cx = hit->position[0], cy = hit->position[1];
    // A quarter of the size to each side of the centre makes the middle zone half as wide and half
    // as high as the viewer: a width of 1920 gives 480 either way. It is tested before the
    // corners, so it wins if the two overlap on a very small viewer.
    const float quarterX = float(width) * 0.25f, quarterY = float(height) * 0.25f;
    if (LayoutGeometryInHalfOpen(worldX, worldY, cx - quarterX, cy - quarterY, cx + quarterX,
                                 cy + quarterY)) {
        *part = 1;
        return hit;
    }
    float x0, y0, x1, y1;
    hit->GetLayoutRect(&x0, &y0, &x1, &y1);
    const float cornerX[2] = {x0, x1}, cornerY[2] = {y0, y1};
    for (float wx : cornerX)
        for (float wy : cornerY) {
            // Corners are compared in window pixels, so their reach of 10 stays the same at any
            // zoom. The point is already known to lie inside the viewer, so the part of that reach
            // outside it does not count.
            const int32_t sx = int32_t(view->WorldToWindowX(wx)), sy = int32_t(view->WorldToWindowY(wy));
            if (std::abs(paneX - sx) <= 10 && std::abs(paneY - sy) <= 10) {
                *part = 2;
                return hit;
            }
        }
    return hit;
}

// ---- Arrangement ----

void PlayerLayout_Layout::AlignToGrid(int32_t* columnsOut, int32_t* rowsOut) {
    // These are also the answers for an empty layout, which counts as one column and one row.
    int32_t columns = 1, rows = 1;
    if (!viewers.empty()) {
        int32_t width = 0, height = 0;
        viewers.front()->GetSize(&width, &height);
        // Viewers whose x lies within a quarter of the first viewer's width of the column's
        // leftmost one share its column. With a width of 1920 the tolerance is 480, so positions
        // 0, 100 and 1900 form two columns, moved to 0, 0 and 1920.
        const int32_t halfWidth = width / 2, tolerance = halfWidth / 2;
        std::vector<layoutViewer*> work;
        for (auto& viewer : viewers)
            work.push_back(viewer.get());
        // Sorting by x makes the front of the list the leftmost viewer left over, which sets the
        // reference for the next column. The stable sort keeps list order among viewers at the
        // same x.
        std::stable_sort(work.begin(), work.end(), [](const layoutViewer* a, const layoutViewer* b) {
            return a->position[0] < b->position[0];
        });
        int32_t column = 1;
        while (!work.empty()) {
            const int32_t reference = int32_t(work.front()->position[0]) + halfWidth;
            std::vector<layoutViewer*> inColumn, rest;
            for (layoutViewer* viewer : work) {
                const int32_t edge = int32_t(viewer->position[0]) + halfWidth;
                // The front viewer matches its own reference, so each round takes at least one
                // viewer and the outer loop ends.
                if (edge >= reference - tolerance && edge <= reference + tolerance) {
                    viewer->position[0] = float((column - 1) * width);
                    inColumn.push_back(viewer);
                } else {
                    rest.push_back(viewer);
                }
            }
            work.swap(rest);
            rows = std::max(rows, int32_t(inColumn.size()));
            // Within a column the viewers are packed from y 0 downwards in their old vertical
            // order, so gaps close. The row count is that of the fullest column.
            std::stable_sort(
                inColumn.begin(), inColumn.end(),
                [](const layoutViewer* a, const layoutViewer* b) { return a->position[1] < b->position[1]; });
            for (size_t i = 0; i < inColumn.size(); ++i)
                inColumn[i]->position[1] = float(int32_t(i) * height);
            ++column;
        }
        // The counter has already moved past the last column filled.
        columns = column - 1;
    }
    if (columnsOut) *columnsOut = columns;
    if (rowsOut) *rowsOut = rows;
}

// Appends to the viewers already here instead of replacing them, so a caller that wants an exact
// copy must start with an empty layout.
void PlayerLayout_Layout::CopyFrom(PlayerLayout_Layout& source) {
    for (const auto& viewer : source.viewers) {
        auto copy = std::make_unique<layoutViewer>(*viewer);
        // The copied viewer must point at the layout that now owns it, not at the source.
        copy->layout = this;
        copy->name = viewer->name;
        viewers.push_back(std::move(copy));
    }
    sliceActive = source.sliceActive;
    sliceCenter[0] = source.sliceCenter[0];
    sliceCenter[1] = source.sliceCenter[1];
    sliceAngle = source.sliceAngle;
    infoOverlay = source.infoOverlay;
    viewport.CopyFrom(source.viewport);
}

bool PlayerLayout_Layout::HasViewDimensions() {
    float left, right, low, high;
    viewport.GetWorldRangeX(left, right);
    viewport.GetWorldRangeY(low, high);
    return left != 0 || right != 0 || low != 0 || high != 0;
}

// Pulls a moved viewer against its neighbours. The moved viewer's half size stands in for that of
// the others too, so the edges meet exactly only between viewers of equal size.
void PlayerLayout_Layout::SnapViewer(layoutViewer* moved) {
    if (!moved) return;
    int32_t width = 0, height = 0;
    moved->GetSize(&width, &height);
    const int32_t halfWidth = width / 2, halfHeight = height / 2;
    // Both values are cut to whole units and may differ by up to 64, inclusive. The subtraction is
    // done in 64 bits so that it cannot overflow.
    auto near = [](float a, float b) { return std::abs(int64_t(int32_t(a)) - int64_t(int32_t(b))) <= 64; };
    float* v = moved->position;
    // Each neighbour is tested against the position as already changed by earlier ones, so list
    // order matters and a later neighbour can override a snap.
    for (auto& each : viewers) {
        if (each.get() == moved) continue;
        const float* o = each->position;
        bool snappedX = false, snappedY = false;
        // Left edge against the neighbour's right edge. With a width of 1920, a neighbour at 0 and
        // the viewer at 1950, the edges are 990 and 960, so the viewer moves to 1920.
        if (near(v[0] - float(halfWidth), o[0] + float(halfWidth))) {
            v[0] = o[0] + float(halfWidth + halfWidth);
            snappedX = true;
        }
        if (near(v[0] + float(halfWidth), o[0] - float(halfWidth))) {
            v[0] = o[0] - float(halfWidth + halfWidth);
            snappedX = true;
        }
        // Only once the sides have met are the centres levelled as well, so a viewer that is
        // merely at a similar height is not pulled.
        if (snappedX && near(v[1], o[1])) v[1] = o[1];
        if (near(v[1] - float(halfHeight), o[1] + float(halfHeight))) {
            v[1] = o[1] + float(halfHeight + halfHeight);
            snappedY = true;
        }
        if (near(v[1] + float(halfHeight), o[1] - float(halfHeight))) {
            v[1] = o[1] - float(halfHeight + halfHeight);
            snappedY = true;
        }
        if (snappedY && near(v[0], o[0])) v[0] = o[0];
    }
}

// ---- Slice ----

void PlayerLayout_Layout::SetSliceActive(layoutViewer* viewer, bool on) {
    if (on == sliceActive) return;
    if (sliceActive) {
        sliceActive = false; // the slice viewer stays recorded
        return;
    }
    // Switching on needs the main window and its track view, and without them nothing changes.
    // Switching off, handled above, needs neither.
    if (!MainToolWindow || !MainToolWindow->trackView) return;
    Projects().PlayerCommand(0);
    sliceViewer = viewer;
    sliceActive = true;
}

void PlayerLayout_Layout::ToggleSlice(layoutViewer* viewer) {
    SetSliceActive(viewer, !sliceActive);
}

SliceLinePoints ComputeSliceLine(const PlayerLayout_Layout& layout, PaneView& view) {
    const float theta = layout.sliceAngle * kLayoutGeometryPi / 180.0f;
    const float cx = layout.sliceCenter[0], cy = layout.sliceCenter[1];
    const float dx = 3000.0f * std::cos(theta), dy = 3000.0f * std::sin(theta);
    SliceLinePoints line;
    line.p1[0] = view.WorldToWindowX(cx - dx);
    line.p1[1] = view.WorldToWindowY(cy - dy);
    line.p2[0] = view.WorldToWindowX(cx + dx);
    line.p2[1] = view.WorldToWindowY(cy + dy);
    line.a[0] = int32_t(view.WorldToWindowX(cx));
    line.a[1] = int32_t(view.WorldToWindowY(cy));
    return line;
}

// Projects the point onto the segment and measures the distance to that foot, which must be under
// 5 pixels. For a line from 0, 0 to 100, 0 the point 50, 4 has t = 0.5 and distance 4 and is near;
// 50, 5 is not. A line of no length is never near.
bool SliceLineNear(const SliceLinePoints& line, float x, float y) {
    const double ex = double(line.p2[0]) - line.p1[0], ey = double(line.p2[1]) - line.p1[1];
    const double lengthSquared = ex * ex + ey * ey;
    if (lengthSquared <= 0) return false;
    const double t = ((x - line.p1[0]) * ex + (y - line.p1[1]) * ey) / lengthSquared;
    if (t < 0 || t > 1) return false;
    const double fx = line.p1[0] + t * ex - x, fy = line.p1[1] + t * ey - y;
    return std::sqrt(fx * fx + fy * fy) < 5.0;
}

bool SliceHandleHot(const SliceLinePoints& line, int32_t x, int32_t y) {
    return x >= line.a[0] - 14 && x < line.a[0] + 14 && y >= line.a[1] - 14 && y < line.a[1] + 14;
}

bool PlayerLayout_Layout::SliceGizmo(PaneView* view, bool clicked, int32_t mode) {
    int32_t x = 0, y = 0;
    LayoutGeometryPanePointer(view, &x, &y);
    Window* window = view ? view->GetNativeHandle() : nullptr;
    // Without a native window the button counts as up, which ends a slice drag in progress.
    return SliceGizmoAt(view, clicked, mode, x, y, window && window->LeftDown());
}

// Mode 1 only draws and returns false. Any other mode handles input and returns true while a slice
// drag is held.
bool PlayerLayout_Layout::SliceGizmoAt(PaneView* view, bool clicked, int32_t mode, int32_t paneX,
                                       int32_t paneY, bool leftDown) {
    if (!sliceActive || !view) return false;
    const SliceLinePoints line = ComputeSliceLine(*this, *view);
    const bool hot = SliceHandleHot(line, paneX, paneY);
    const bool near = SliceLineNear(line, float(paneX), float(paneY));
    const float worldX = view->ScreenToWorldX(paneX), worldY = view->ScreenToWorldY(paneY);
    // The angle runs from the pointer to the centre, so a pointer on the p1 half of the line gives
    // the line's own angle and one on the p2 half gives that angle turned by 180 degrees.
    const float pointerAngle =
        std::atan2(sliceCenter[1] - worldY, sliceCenter[0] - worldX) * 180.0f / kLayoutGeometryPi;

    if (mode == 1) {
        DrawContext* context = view->engine ? view->engine->Context() : nullptr;
        if (!context) return false;
        // A black copy, shifted by one pixel, goes down first as a shadow under the green line and
        // handle.
        context->SetColor255(0, 0, 0, 255);
        context->Line(line.p1[0] + 1, line.p1[1] + 1, line.p2[0] + 1, line.p2[1] + 1);
        context->Rect(float(line.a[0] - 3), float(line.a[1] - 3), float(line.a[0] + 5), float(line.a[1] + 5));
        if (hot || near)
            context->SetColor(80.0f / 255.0f, 255.0f / 255.0f, 80.0f / 255.0f, 205.0f / 255.0f);
        else
            context->SetColor(30.0f / 255.0f, 205.0f / 255.0f, 30.0f / 255.0f, 205.0f / 255.0f);
        context->Line(line.p1[0], line.p1[1], line.p2[0], line.p2[1]);
        context->Rect(float(line.a[0] - 4), float(line.a[1] - 4), float(line.a[0] + 4), float(line.a[1] + 4));
        return false;
    }

    if (orvel::DragValue::ActiveId() == 0 && clicked) {
        // The handle is tested before the line, because the line runs through it and would
        // otherwise take the click.
        if (hot) {
            orvel::DragValue::Begin(kSliceMoveDrag, 2, 3, static_cast<brelView*>(view));
            orvel::DragValue::SetStart(0.0f, worldX, worldY);
        } else if (near) {
            orvel::DragValue::Begin(kSliceTurnDrag, 2, 3, static_cast<brelView*>(view));
            orvel::DragValue::SetStart(0.0f, worldX, worldY);
            const float oldAngle = sliceAngle;
            sliceGrabOffset = oldAngle;
            sliceAngle = pointerAngle;
            // Finds which half was grabbed, so the line doesn't flip by 180 degrees. With an old
            // angle of 30 and a grab on the p2 half, the pointer angle is -150, turned is 180 and
            // the offset becomes 180, which gives 30 again. On the p1 half both angles are 30 and
            // the offset is 0.
            float turned = std::fmod(oldAngle - pointerAngle + 360.0f, 360.0f);
            if (turned < 0) turned += 360.0f;
            sliceGrabOffset = std::abs(turned - 180.0f) < 90.0f ? 180.0f : 0.0f;
        }
    }
    // The id is read again after the click was handled, so that a drag begun just above can be
    // served in this same call.
    const int32_t drag = orvel::DragValue::ActiveId();
    if (drag == kSliceMoveDrag || drag == kSliceTurnDrag) {
        if (leftDown) {
            if (drag == kSliceMoveDrag) {
                float startX, startY;
                orvel::DragValue::GetStart(startX, startY);
                sliceCenter[0] += worldX - startX;
                sliceCenter[1] += worldY - startY;
                // The start moves along with the pointer, so each call adds only the movement
                // since the previous one. Without this the whole distance would be added again
                // every time.
                orvel::DragValue::SetStart(0.0f, worldX, worldY);
            } else {
                sliceAngle = pointerAngle + sliceGrabOffset;
            }
            return true;
        }
        orvel::DragValue::End();
    }
    return false;
}
