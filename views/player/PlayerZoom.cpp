// The player's zoom operations: the whole layout, the current viewer fitted, and the current
// viewer at one picture pixel per screen pixel. While the controls show, the fit leaves room for
// the 60-pixel controls bar at the bottom.
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr int32_t kControlsBarHeight = 60;

// Halves go upward, not away from zero: 2.5 gives 3 and -2.5 gives -2.
float ZoomRound(float value) {
    return std::floor(value + 0.5f);
}

} // namespace

// Widens the rectangle along one axis, about its centre, until it has the aspect of width by
// height. The result is ordered x0, x1, y0, y1, unlike the arguments. The height must not be zero;
// ApplyFit checks that.
void View_Player::FitRect(float x0, float y0, float x1, float y1, float width, float height, float out[4]) {
    const float aspect = width / height;
    const int32_t fitWidth = int32_t(ZoomRound(x1 - x0));
    const int32_t fitHeight = int32_t(ZoomRound(float(fitWidth) / aspect));
    if (int32_t(y1 - y0) > fitHeight) {
        // Too tall for the aspect, so the width grows: 0,0 to 400,400 in 1000 by 500 has aspect 2
        // and fitHeight 200, hence w2 is 800 and x runs from -200 to 600.
        const int32_t w2 = int32_t(ZoomRound(ZoomRound(y1 - y0) * aspect));
        const int32_t xs = int32_t(x0 + x1) / 2 - w2 / 2;
        out[0] = float(xs);
        out[1] = float(xs + w2);
        out[2] = y0;
        out[3] = y1;
    } else {
        // Too wide, so the height grows: 0,0 to 1600,400 at aspect 2 needs 800, and y runs from
        // -200 to 600.
        const int32_t ys = int32_t(y0 + y1) / 2 - fitHeight / 2;
        out[0] = x0;
        out[1] = x1;
        out[2] = float(ys);
        out[3] = float(ys + fitHeight);
    }
}

void View_Player::ApplyRanges(float x0, float x1, float y0, float y1) {
    float left, right, low, high;
    mainViewport.GetWorldRangeX(left, right);
    mainViewport.GetWorldRangeY(low, high);
    // An exact comparison is enough, since it only spares the setters and the limits when the view
    // is already there.
    if (left == x0 && right == x1 && low == y0 && high == y1) return;
    mainViewport.SetWorldRangeX(x0, x1);
    mainViewport.SetWorldRangeY(y0, y1);
    ApplyViewLimits();
}

// The controls bar is taken off the window and content rectangles for the fit and given back
// after it.
namespace {
// Works by scope: the destructor gives the room back on early returns too. The flag is stored, so
// the same amount is returned even if the controls are shown or hidden in between. The viewport
// must outlive the guard.
struct ControlsBarRoom {
    ControlsBarRoom(Viewport& viewport, bool active) : viewport(viewport), active(active) {
        if (!active) return;
        viewport.windowRect.height -= kControlsBarHeight;
        viewport.contentRect.height -= kControlsBarHeight;
    }
    ~ControlsBarRoom() {
        if (!active) return;
        viewport.windowRect.height += kControlsBarHeight;
        viewport.contentRect.height += kControlsBarHeight;
    }
    Viewport& viewport;
    bool active;
};
} // namespace

void View_Player::ApplyFit(float x0, float y0, float x1, float y1) {
    ControlsBarRoom room(mainViewport, !ThePlayerHost().ControlsHidden());
    // Must be read after the guard has taken the bar off, or the fit would use the full height. A
    // pane no taller than the bar is left as it is.
    const ViewRect content = mainViewport.GetContentRect();
    if (content.width <= 0 || content.height <= 0) return;
    float fitted[4];
    FitRect(x0, y0, x1, y1, float(content.width), float(content.height), fitted);
    ApplyRanges(fitted[0], fitted[1], fitted[2], fitted[3]);
}

void View_Player::ZoomAll() {
    // Stored before the early return, so Activate repeats this zoom even if there was nothing to
    // fit now.
    zoomMode = 1;
    PlayerLayout_Layout* layout = ActiveLayout();
    if (!layout || layout->ViewerCount() == 0) return;
    float x0, y0, x1, y1;
    layout->GetBounds(&x0, &y0, &x1, &y1);
    ApplyFit(x0, y0, x1, y1);
}

void View_Player::ZoomViewerFit() {
    zoomMode = 2;
    layoutViewer* viewer = CurrentViewer();
    if (!viewer) return;
    float x0, y0, x1, y1;
    viewer->GetLayoutRect(&x0, &y0, &x1, &y1);
    ApplyFit(x0, y0, x1, y1);
}

void View_Player::ZoomNative() {
    zoomMode = 3;
    layoutViewer* viewer = CurrentViewer();
    if (!viewer) return;
    ControlsBarRoom room(mainViewport, !ThePlayerHost().ControlsHidden());
    const ViewRect content = mainViewport.GetContentRect();
    if (content.width <= 0 || content.height <= 0) return;
    const float aspect = float(content.width) / float(content.height);
    float x0, y0, x1, y1;
    viewer->GetLayoutRect(&x0, &y0, &x1, &y1);
    // The picture's own width: the shown picture of slot 0, else the viewer's.
    float pictureWidth = std::trunc(x1 - x0);
    if (viewer->renders && viewer->renders->current[0])
        pictureWidth = float(viewer->renders->currentSize[0][0]);
    if (pictureWidth <= 0) return;
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    // Half the world width to show. A viewer 960 units wide with a 1920-pixel picture in 1200
    // pixels of content gives 480 * 1200 / 1920 = 300: 600 units fill 1200 pixels, and the viewer
    // covers 1920.
    const float half = std::trunc(x1 - x0) * 0.5f * (float(content.width) / pictureWidth);
    ApplyRanges(cx - half, cx + half, cy - half / aspect, cy + half / aspect);
}
