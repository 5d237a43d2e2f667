// The program-out pane: black while it has nothing to repeat, the forced stereo mode for its own
// draw only, and a canvas never wider than the fitted current viewer.
#include "orvel/MainWindowParts.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerDisplay.h"
#include "views/layout/PlayerLayout.h"
#include "views/player/View_Player.h"

#include <algorithm>

View_SDI::~View_SDI() = default;

void View_SDI::Draw() {
    PlayerHost& host = ThePlayerHost();
    bool displayFrame = false;
    if (orvel::ReadBoolPreference) orvel::ReadBoolPreference("ProgramOut.DisplayFrame", &displayFrame);
    // 1.
    if (!displayFrame && !host.PlayerShown()) {
        SetClearColor(0, 0, 0);
        PaneView::Draw();
        return;
    }
    // 2. The forced stereo mode, for this draw only.
    PlayerDisplay& display = ThePlayerDisplay();
    const int32_t saved = display.stereoMode;
    const int32_t forced = host.ProgramOutMode();
    if (forced >= 0 && saved > 0) display.stereoMode = forced;
    // 3. The largest scale: the current viewer fitted to the content rectangle.
    const ViewRect content = mainViewport.GetContentRect();
    if (layoutViewer* viewer = CurrentViewer(); viewer && content.width > 0 && content.height > 0) {
        float x0, y0, x1, y1, fitted[4];
        viewer->GetLayoutRect(&x0, &y0, &x1, &y1);
        FitRect(x0, y0, x1, y1, float(content.width), float(content.height), fitted);
        fitScale = std::min((fitted[1] - fitted[0]) / float(content.width),
                            (fitted[3] - fitted[2]) / float(content.height));
        mainViewport.SetMaxScale(fitScale, fitScale);
    }
    // 4.
    View_Player::Draw();
    // 5.
    display.stereoMode = saved;
}
