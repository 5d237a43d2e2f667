/*
 * Keeps the help pages in one vector, searched from the back when rows or panes are added and from
 * the front when a page is picked for display. Adding a page can move the others, so a page
 * pointer holds only until the next page is made.
 */
#include "views/KeyHelp.h"

#include <algorithm>

KeyHelpPage* KeyHelp::FindPage(int32_t id) {
    for (auto page = pages.rbegin(); page != pages.rend(); ++page) {
        if (page->id == id) return &*page;
    }
    return nullptr;
}

bool KeyHelp::AddContext(int32_t id, brelView* view) {
    KeyHelpPage* page = FindPage(id);
    const bool made = page == nullptr;
    if (made) {
        pages.emplace_back();
        page = &pages.back();
        page->id = id;
    }
    if (view && std::find(page->views.begin(), page->views.end(), view) == page->views.end())
        page->views.push_back(view);
    return made;
}

void KeyHelp::AddKey(int32_t id, const char* key, const char* description) {
    KeyHelpPage* page = FindPage(id);
    if (!page) {
        pages.emplace_back();
        page = &pages.back();
        page->id = id;
    }
    // Both columns grow together, with empty text for null, so that row n of one belongs to row n
    // of the other.
    page->keys.emplace_back(key ? key : "");
    page->descriptions.emplace_back(description ? description : "");
}

const KeyHelpPage* KeyHelp::ShownPage(const brelView* view) const {
    for (const KeyHelpPage& page : pages) {
        if (page.id == currentContext &&
            std::find(page.views.begin(), page.views.end(), view) != page.views.end())
            return &page;
    }
    return nullptr;
}

void SetHelpContext(KeyHelp* registry, int32_t id) {
    if (registry) registry->SetHelpContext(id);
}
