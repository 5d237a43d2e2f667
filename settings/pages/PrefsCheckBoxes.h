#pragma once
// Check boxes bound to boolean preference keys, as the simple pages keep them: a table of (key,
// box) pairs filled from the store and written back to it.
//
// Main thread only.
#include "orvel/Button.h"
#include "settings/PrefsStore.h"

#include <utility>
#include <vector>

namespace orvel {

using PrefsCheckBoxes = std::vector<std::pair<const char*, CheckBox*>>;

// Sets each box from its key when the store holds a boolean there. A key that holds a value of
// another kind unticks its box when untickOtherKinds is set, else leaves it as it is.
inline void LoadCheckBoxes(PrefsStore& store, const PrefsCheckBoxes& boxes, bool untickOtherKinds) {
    for (const auto& [key, box] : boxes) {
        ScriptVal value;
        if (!store.Get(key, value) || value.IsNil()) continue;
        if (value.IsBoolean())
            box->SetChecked(value.ToBoolean());
        else if (untickOtherKinds)
            box->SetChecked(false);
    }
}

// Stores each box's state under its key as a boolean.
inline void SaveCheckBoxes(PrefsStore& store, const PrefsCheckBoxes& boxes) {
    for (const auto& [key, box] : boxes)
        store.Set(key, ScriptVal(box->IsChecked()));
}

} // namespace orvel
