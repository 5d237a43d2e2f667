/*
 * Supplies the default behaviour of a page; Commit and Revert go through the virtual SavePrefs and
 * LoadPrefs.
 */
#include "settings/pages/PrefsPage.h"

namespace orvel {

PrefsPage::PrefsPage(TagList* creation) : View(creation) {}

void PrefsPage::SetBounds(int32_t newX, int32_t newY, int32_t w, int32_t h) {
    View::SetBounds(newX, newY, w, h);
    if (content) content->SetBounds(x, y, width, height);
}

void PrefsPage::LoadPrefs() {}

void PrefsPage::SavePrefs() {}

void PrefsPage::Commit() {
    SavePrefs();
}

void PrefsPage::Revert() {
    LoadPrefs();
}

void PrefsPage::Retire() {
    retired = true;
}

void PrefsPage::SetContent(View* view) {
    // The first content view stays: a null or second view is ignored and not added.
    if (!view || content) return;
    content = view;
    AddChild(view);
}

} // namespace orvel
