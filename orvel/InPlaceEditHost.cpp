/*
 * Ends an in-place edit either by removing the editor at once or by parking it in endedEditor for
 * a later DropEndedEditor.
 */
#include "orvel/InPlaceEditHost.h"

#include "orvel/StringEdit.h"
#include "orvel/Tool.h"

namespace orvel {

void InPlaceEditHost::RetireEditor(StringEdit* edit, bool closing) {
    if (closing) {
        DropEndedEditor();
        endedEditor = edit;
        edit->DecRef();
        return;
    }
    if (window) window->RemoveView(edit);
    RemoveChild(edit);
    edit->DecRef();
    if (window && IsVisible()) window->SetFocus(this);
}

void InPlaceEditHost::DropEndedEditor() {
    if (StringEdit* ended = endedEditor) {
        // Cleared before RemoveChild, so a repeated call finds nothing left to drop.
        endedEditor = nullptr;
        RemoveChild(ended);
    }
}

void InPlaceEditHost::Open() {
    DropEndedEditor();
    Control::Open();
}

} // namespace orvel
