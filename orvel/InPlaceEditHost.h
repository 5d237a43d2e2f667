#pragma once
// A control that edits its values with a StringEdit child placed over them (the list column and
// the script value list). It retires the editor when an edit ends: an editor that loses the focus
// while it closes is still inside its own Close, so it stays a closed child until the control
// next edits or opens; any other editor leaves at once and the focus comes back to the control.
//
// Threads: main thread only.
#include "orvel/Control.h"

namespace orvel {

class StringEdit;

class InPlaceEditHost : public Control {
public:
    using Control::Control;
    void Open() override; // drops an editor that ended while it closed

protected:
    // The edit's end, after its text was taken: edit holds one reference of the caller's, which
    // this gives back.
    void RetireEditor(StringEdit* edit, bool closing);
    void DropEndedEditor();

    StringEdit* endedEditor = nullptr;
};

} // namespace orvel
