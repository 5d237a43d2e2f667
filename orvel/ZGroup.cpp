/*
 * Passes the group's rectangle on to the selected child alone, so a hidden child keeps its old
 * bounds until Select lays it out again.
 */
#include "orvel/ZGroup.h"

namespace orvel {

void ZGroup::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    View::SetBounds(newX, newY, w, h);
    if (selected) selected->SetBounds(newX, newY, w, h);
}

void ZGroup::GetSizeHints(SizeHints& hints) {
    View::GetSizeHints(hints);
}

void ZGroup::AddChild(View* view) {
    if (!view) return;
    view->SetShown(false);
    View::AddChild(view);
}

void ZGroup::RemoveChild(View* view) {
    // Compared before the base call, which gives up the child vector's reference and may delete
    // the view.
    if (view && view == selected && view->parent == this) selected = nullptr;
    View::RemoveChild(view);
}

void ZGroup::Open() {
    View::Open();
    for (View* child : children)
        child->SetShown(child == selected);
}

void ZGroup::Select(View* view) {
    if (selected) selected->SetShown(false);
    selected = view;
    if (view) {
        view->SetBounds(x, y, width, height);
        view->SetShown(true);
    }
}

} // namespace orvel
