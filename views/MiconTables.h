#pragma once
// Look-ups in the application's mini-icon tables ("Status" and "Assign": entries 1, 2, ... each
// with a "Name"), for the status and assignment code of the review tools and the project document.
// The tables are passed in; the caller holds the application's lock over them.
#include <cstdint>

class ScriptVal;

// The first entry, in index order from 1, whose "Name" equals the name exactly; its 1-based index
// goes to index when given. Null when none (or for a null table or name).
const ScriptVal* FindStatus(const ScriptVal* statusTable, const char* name, int32_t* index = nullptr);
const ScriptVal* FindAssignee(const ScriptVal* assignTable, const char* name, int32_t* index = nullptr);

// An entry's "Color" as red, green, blue and alpha: each component a finite number of the table
// at 1 to 4, else 1; a "Color" (or an entry) that is no table gives white. The tables are edited
// by hand, so any value reads without fault.
void MiconEntryColor(const ScriptVal& entry, float out[4]);
// An entry's text under the key; fallback when the entry is not a table or the value no text.
const char* MiconEntryText(const ScriptVal& entry, const char* key, const char* fallback);
