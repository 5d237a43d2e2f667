#pragma once
// The keyboard-help registry: one page of (key, description) rows per help context, in the order
// the pages were made, each with the panes it may show on. Panes and tools register their page the
// first time they open (AddContext, and only when that made the page, one AddKey per row) and set
// the current context whenever they draw. The application owns the one registry; pages and the
// panes on them stay for the registry's life. Main thread only.
#include <cstdint>
#include <string>
#include <vector>

class brelView;

struct KeyHelpPage {
    int32_t id = 0;
    std::vector<std::string> keys;         // first column, one per row
    std::vector<std::string> descriptions; // second column, same count
    std::vector<brelView*> views;          // not owned
};

class KeyHelp {
public:
    void SetHelpContext(int32_t id) { currentContext = id; }
    // Finds the page of the id (the newest one first), making an empty one when there is none,
    // and puts the pane on it unless it is there already. True only when the page was made here.
    bool AddContext(int32_t id, brelView* view);
    // Appends a copy of the row to the id's page, made without a pane when missing.
    void AddKey(int32_t id, const char* key, const char* description);
    // The newest page of the id; null when none.
    KeyHelpPage* FindPage(int32_t id);
    // The page the overlay shows on a pane for the current context: the first, in creation order,
    // of the context's pages that lists the pane. Null when none.
    const KeyHelpPage* ShownPage(const brelView* view) const;

    int32_t currentContext = 0;
    std::vector<KeyHelpPage> pages;
};

// Stores the id as the registry's current context (nothing without a registry).
void SetHelpContext(KeyHelp* registry, int32_t id);
