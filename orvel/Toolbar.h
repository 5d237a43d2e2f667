#pragma once
// orvel::Toolbar: the frame of the user bar, a floating dialog without close button that never
// takes the keyboard focus on a click, holding a column of script buttons. Main thread only.
#include "orvel/Dialog.h"
#include "script/core/ScriptVal.h"

namespace orvel {

class Toolbar : public Dialog {
public:
    explicit Toolbar(TagList* creation = nullptr);

    ScriptVal entries; // the user-bar file's table
};

template <class... A> Toolbar* NewToolbar(const A&... args) {
    return NewObject<Toolbar>(args...);
}

} // namespace orvel
