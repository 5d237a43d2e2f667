/*
 * Reads script tables with a type check before each use, falling back to null, white or the
 * caller's text. FindStatus and FindAssignee share one search, and the entry they return can go
 * straight to MiconEntryColor and MiconEntryText.
 */
#include "views/MiconTables.h"

#include "script/core/ScriptVal.h"

#include <cmath>
#include <cstring>

namespace {

const ScriptVal* MiconTablesFindByName(const ScriptVal* table, const char* name, int32_t* index) {
    if (!table || !table->IsTable() || !name) return nullptr;
    for (int32_t n = 1;; ++n) {
        const ScriptVal& entry = table->FindKeyConst(static_cast<double>(n));
        // The first missing index ends the search: with entries 1, 2 and 4, entry 4 is never
        // reached. An entry that is not a table is merely skipped.
        if (entry.IsNil()) return nullptr;
        if (!entry.IsTable()) continue;
        const ScriptVal& entryName = entry.FindKeyConst("Name");
        if (entryName.IsString() && std::strcmp(entryName.ToString(""), name) == 0) {
            if (index) *index = n;
            return &entry;
        }
    }
}

} // namespace

const ScriptVal* FindStatus(const ScriptVal* statusTable, const char* name, int32_t* index) {
    return MiconTablesFindByName(statusTable, name, index);
}

const ScriptVal* FindAssignee(const ScriptVal* assignTable, const char* name, int32_t* index) {
    return MiconTablesFindByName(assignTable, name, index);
}

void MiconEntryColor(const ScriptVal& entry, float out[4]) {
    for (int i = 0; i < 4; ++i)
        out[i] = 1.0f;
    if (!entry.IsTable()) return;
    const ScriptVal& color = entry.FindKeyConst("Color");
    if (!color.IsTable()) return;
    for (int i = 0; i < 4; ++i) {
        const ScriptVal& part = color.FindKeyConst(double(i + 1));
        const float value = part.IsNumber() ? float(part.ToNumber(1.0)) : 1.0f;
        // A component that is not finite leaves the 1 set above. Finite values are not clamped, so
        // 2.5 comes out as 2.5.
        if (std::isfinite(value)) out[i] = value;
    }
}

const char* MiconEntryText(const ScriptVal& entry, const char* key, const char* fallback) {
    if (!entry.IsTable()) return fallback;
    const ScriptVal& value = entry.FindKeyConst(key);
    return value.IsString() ? value.ToString(fallback) : fallback;
}
