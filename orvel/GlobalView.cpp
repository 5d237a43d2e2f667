#include "orvel/GlobalView.h"

#include "orvel/MainWindowParts.h"
#include "orvel/ToolMain.h"

namespace orvel {

GlobalView::GlobalView(TagList* creation) : View(creation) {
    reservedA = true;
}

bool GlobalView::KeyDown(uint32_t, uint32_t) {
    return false;
}

bool GlobalView::KeyUp(uint32_t, uint32_t) {
    return false;
}

bool GlobalView::JogStep(int32_t step, uint32_t) {
    // In the main window the jog steps the playhead and the timeline panel follows it. (The
    // player view joins when the application has one.) Jog input stops here in every window.
    if (window && window == MainToolWindow && MainToolWindow->trackView) {
        JogTrackView(MainToolWindow->trackView, step);
    }
    return true;
}

bool GlobalView::ShuttleMove(float, uint32_t) {
    return true;
}

void GlobalView::Notify(uint32_t counter) {
    View::Notify(counter);
}

} // namespace orvel
