#pragma once
// orvel::ZGroup stacks its children and shows one at a time: a new child starts hidden, Open
// shows only the selected one, and Select swaps the shown child and gives it the whole group.
#include "orvel/View.h"

namespace orvel {

class ZGroup : public View {
public:
    using View::View;
    void SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) override;
    void GetSizeHints(SizeHints& hints) override; // the group's own hints only
    void AddChild(View* view) override;
    // Forgets the selection when the selected child leaves, so that it never points at a view
    // the group no longer holds.
    void RemoveChild(View* view) override;
    void Open() override;
    // Hides the selected child, selects the view (expected to be a child) and, unless null,
    // gives it the group's rectangle and shows it.
    void Select(View* view);

    View* selected = nullptr; // its reference is the child vector's
};

} // namespace orvel
