#pragma once
// orvel::AssignDlg and orvel::StatusDlg: the whole configured list of artists (the MIcon list
// "Assign") or of statuses ("Status") in one list view, from which the user picks the value of one
// version. "OK" writes the picked name through the edit script of the version's status or
// assignment (one undo step) and marks the active project as changed; every way of closing leaves
// the window and releases the dialog.
//
// The target is a track node held by a counted reference, with a clip index and a version number:
// a track that is unloaded meanwhile finds no clip, and then nothing is written.
//
// Built with NewAssignDlg or NewStatusDlg (no tags of their own), added open to a tool window and
// given the target with SetTarget. Main thread only.
#include "orvel/Dialog.h"
#include "orvel/base/ObjRef.h"

#include <cstdint>

class _TrackM;

namespace orvel {

class Button;
class ListView;

class VersionValueDlg : public Dialog {
public:
    // The differences of the two dialogs.
    struct Kind {
        const char* title; // also the dialog's name in the window
        const char* list;  // the MIcon list
        const char* param; // the version parameter holding the value
        bool status;       // the name goes into the script's status position
    };

    VersionValueDlg(TagList* creation, const Kind& kind);

    // Stores the target and selects the last row whose name equals the version's current value.
    void SetTarget(_TrackM* track, int32_t clip, int32_t version);
    // The buttons' hook: ok 1 writes the selected name (when the project allows edits and the
    // target still has its version), then the dialog closes in every case.
    static intptr_t OnButton(void* target, Object* sender, uint32_t message, int32_t ok, void* data,
                             TagList* tags);

    const Kind& kind;
    ListView* list = nullptr; // a descendant
    Button* okButton = nullptr;
    ObjRef track; // the target track node
    int32_t clipIndex = -1;
    int32_t versionIndex = 0;

private:
    void FillRows();
    void WriteSelected();
};

class AssignDlg : public VersionValueDlg {
public:
    explicit AssignDlg(TagList* creation = nullptr);
};

class StatusDlg : public VersionValueDlg {
public:
    explicit StatusDlg(TagList* creation = nullptr);
};

template <class... A> AssignDlg* NewAssignDlg(const A&... args) {
    return NewObject<AssignDlg>(args...);
}
template <class... A> StatusDlg* NewStatusDlg(const A&... args) {
    return NewObject<StatusDlg>(args...);
}

} // namespace orvel
