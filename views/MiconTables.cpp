#include "views/MiconTables.h"

#include "script/core/ScriptVal.h"

#include <cstring>

namespace {

const ScriptVal* MiconTablesFindByName(const ScriptVal* table, const char* name, int32_t* index) {
    if (!table || !table->IsTable() || !name) return nullptr;
    for (int32_t n = 1;; ++n) {
        const ScriptVal& entry = table->FindKeyConst(static_cast<double>(n));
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
