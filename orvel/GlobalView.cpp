#include "orvel/GlobalView.h"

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

bool GlobalView::JogStep(int32_t, uint32_t) {
    // Jog input stops at the root of every window.
    return true;
}

bool GlobalView::ShuttleMove(float, uint32_t) {
    return true;
}

void GlobalView::Notify(uint32_t counter) {
    View::Notify(counter);
}

} // namespace orvel
