#pragma once
// Preference definitions: every preference key the program relies on, with its default. The
// records register themselves, in one source file and in a fixed order, before the program's entry
// point; after loading the store, the application fills every key the store lacks.
//
// Threads: the list is built before main and only read afterwards.
#include "script/core/ScriptVal.h"

#include <vector>

class PrefsStore;

struct PrefDefault {
    // Appends the record to PrefDefaultList. key is not copied: a constant text of the program.
    PrefDefault(const char* key, const ScriptVal& defaultValue);
    const char* key;
    ScriptVal defaultValue;
};

// The records in registration order (made by the first record that registers).
std::vector<PrefDefault*>& PrefDefaultList();

// Puts a copy of the default of every key the store does not hold (nil counts as not held);
// keys held with another kind stay as they are.
void FillPrefDefaults(PrefsStore& store);
