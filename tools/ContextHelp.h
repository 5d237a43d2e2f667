#pragma once
// F1: the manual of what the user is working in. Panes and tools store a manual page index while
// they take input (MouseInfo::helpContext); the index picks an entry of a 29-entry table, each a
// document and the chapter it stands for.
//
// Threads: main thread.
#include <cstdint>
#include <string>

struct ContextHelpEntry {
    const char* document;    // a mapped path; null: the user manual
    const char* destination; // the chapter's named destination; null: the title page
};

constexpr int32_t kContextHelpEntries = 29;
// The entry of an index; an index outside 0 to 28 (negative ones included) gives entry 0.
const ContextHelpEntry& ContextHelpEntryOf(int32_t index);
// The entry's document through the path maps (the closest existing alternative).
void ContextHelpDocument(int32_t index, std::string& out);

// Opens the entry's document with the desktop's opener at its start (the opener takes no named
// destination) and does not wait. A missing document, or an opener that fails to start, is
// ignored.
void OpenContextHelp(int32_t index);
