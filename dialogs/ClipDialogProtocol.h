#pragma once
// The shared half of the clip dialogs (colour adjust, crop, stereo adjust): they edit a list of
// target version nodes at once with a live preview, keep what each target held when it was taken
// so that Revert, Cancel and closing give it back, and turn the change into one undo step at OK
// (one generated script per target inside one undo record). They follow the project's lock state
// and close when the active project closes; the colour and stereo dialogs also serve a slot of
// the control-device hub.
//
// ClipDialogProtocol is the component a dialog holds for that: the targets (one counted reference
// each), the project (uncounted, followed through its lock listener), the saved values (N per
// target), the current values and the changed flag, the five lockable controls and the
// target-name label. The dialog keeps its own virtual operations (Apply, GetTargetName, Revert,
// ResetDefaults, Commit, SetTargets, Open, Close and the value hooks) and hands the work here;
// the component calls back into the dialog only through its View operations (Close, IsOpen).
//
// Ownership: the dialog owns the component as a member; the component holds its targets and
// registers its lock listener and active-project hook under its own address, and takes all of
// them away when destroyed. Main thread only.
#include "orvel/base/ObjRef.h"
#include "platform/StrBuf.h"

#include <cstdint>
#include <string>
#include <vector>

class PlxProject;
class RenderNode;
class _ClipM;

namespace orvel {
class Button;
class Dialog;
class GridView;
class Label;
class Object;
class TagList;
class View;
class VGroup;
} // namespace orvel

// The hub as the clip dialogs use it: by default the application's target table, mode word and
// value messages. Tests install one that records.
class ClipDialogHub {
public:
    virtual ~ClipDialogHub() = default;
    virtual void RegisterTarget(uint16_t slot, orvel::Object* dialog);
    // Clears the slot only while it still holds that dialog.
    virtual void UnregisterTarget(uint16_t slot, orvel::Object* dialog);
    virtual void SetMode(uint32_t mode);
    // Back to the player's or the cut view's mode word.
    virtual void UpdateMode();
    virtual void SendValue(uint32_t control, float value, bool isDefault);
};
ClipDialogHub& TheClipDialogHub();
// Installs a hub (null: the application's again); the caller keeps ownership.
void SetClipDialogHub(ClipDialogHub* hub);

// What tells one clip dialog class from another.
struct ClipDialogKind {
    int32_t valueCount;     // N
    const float* defaults;  // N values
    uint16_t hubSlot;       // 0: the class serves no hub slot
    uint32_t hubMode;       // the mode word while open (with a hub slot)
    const char* recordName; // the undo record's name ("Color Adjust")
    // A target's values read into N floats, and N floats written into a target (the write
    // refreshes the clip's card and the players: the live preview).
    void (*read)(RenderNode* target, float* values);
    void (*write)(RenderNode* target, const float* values);
    // The whole script that sets the version (by number) of the clip to the values, starting with
    // the project, sub, track and clip lines; empty when the clip cannot be located.
    std::string (*script)(_ClipM* clip, int32_t version, const float* values);
};

// The main tool window's client size and the height of its bottom edge area (0 without the
// window): where the clip dialogs place themselves.
void ClipDialogClientArea(int32_t& width, int32_t& height, int32_t& bottom);

// The project frame size, "PROJECTWIDTH" and "PROJECTHEIGHT", read anew at every call.
void ClipDialogFrameSize(int32_t& width, int32_t& height);

// The shared layout's button labels and the handles the dialog keeps of it.
struct ClipDialogButtons {
    orvel::Button* load = nullptr;
    orvel::Button* revert = nullptr;
    orvel::Button* save = nullptr;
    orvel::Button* reset = nullptr;
    orvel::Button* ok = nullptr;
    orvel::Button* cancel = nullptr;
};
// The press hook of every button carries one of these as its id.
enum class ClipDialogButton : int32_t { Load = 1, Revert = 2, Save = 3, Reset = 4, Ok = 5, Cancel = 6 };

// The press hook of the shared buttons for a dialog class with LoadList, SaveList, PressRevert,
// PressReset and Commit; the dialog is held for the call (OK and Cancel may release it).
template <class Dialog>
intptr_t ClipDialogButtonHook(void* target, orvel::Object*, uint32_t, int32_t id, void*, orvel::TagList*) {
    auto* dialog = static_cast<Dialog*>(target);
    if (!dialog) return 0;
    orvel::ObjRef keep(dialog);
    switch (ClipDialogButton(id)) {
    case ClipDialogButton::Load:
        dialog->LoadList();
        break;
    case ClipDialogButton::Save:
        dialog->SaveList();
        break;
    case ClipDialogButton::Revert:
        dialog->PressRevert();
        break;
    case ClipDialogButton::Reset:
        dialog->PressReset();
        break;
    case ClipDialogButton::Ok:
        dialog->Commit(1);
        break;
    case ClipDialogButton::Cancel:
        dialog->Commit(0);
        break;
    }
    return 0;
}

class ClipDialogProtocol {
public:
    ClipDialogProtocol(orvel::Dialog* owner, const ClipDialogKind& kind);
    // Releases the targets, removes the lock listener and the active-project hook.
    ~ClipDialogProtocol();
    ClipDialogProtocol(const ClipDialogProtocol&) = delete;
    ClipDialogProtocol& operator=(const ClipDialogProtocol&) = delete;

    // Builds the dialog's content: the header (target-name label, gap), the grid, a gap, the
    // separator line, a gap, the two button rows (load, gap, "Revert"; save, gap, "Reset"), a
    // flexible gap and the "OK"/"Cancel" row. The buttons call hook with their ClipDialogButton.
    orvel::View* BuildLayout(orvel::GridView* grid, const char* loadLabel, const char* saveLabel,
                             void* hookTarget, orvel::HookFunc hook);

    // SetTargets steps 1, 2 and 4: the old targets, saved values and lock listener go; each new
    // target is held and read into its saved block (the first also into the current values);
    // the project is stored and followed; changed becomes false. The name and the controls are
    // the dialog's steps (SetTargetName, its refresh).
    void TakeTargets(const std::vector<RenderNode*>& targets, PlxProject* project);
    void SetTargetName(const std::string& name);
    // "Clip" without a target; else the media item of the first target's version; else the name
    // of the node at the far end of its inputs.
    std::string FirstTargetName() const;

    // The current values into every target, in target order.
    void WriteTargets() const;
    // When changed: the first target's saved values become current and every target gets its own
    // saved values back. Neither refreshes nor reports.
    void Revert();
    void ResetDefaults();
    // OK while changed: the saved values back into the targets, then one undo record holding one
    // script per target that can still be located (run with undo and echo), each project marked
    // as needing saving; changed becomes false. The dialog closes afterwards.
    void Commit();

    // The lockable controls disabled exactly when there are targets and the project refuses
    // changes; nothing without a project.
    void ApplyLockRule();
    // The hub's adjust and reset need a project that allows changes (the refusal shows the
    // read-only message).
    bool HubMayChange() const;
    // A hub adjust (reset: back to the default) of the one value of the id (1 to N, slot bits
    // ignored); false, changing nothing, for another id or when HubMayChange refuses. The dialog
    // then refreshes, applies and marks the change.
    bool HubChange(uint32_t control, float delta, bool reset);
    // For value id 1 to N: the current value and whether it is its default.
    bool GetValue(uint32_t control, float* value, bool* isDefault) const;
    // Every value id 1 to N through the dialog's GetValue to the hub (with a hub slot).
    void Report() const;
    // The hub slot and mode word, taken at Open and given back at Close.
    void RegisterHub() const;
    void UnregisterHub() const;

    const ClipDialogKind& kind;
    orvel::Dialog* owner;
    std::vector<orvel::ObjRef> targets; // version nodes
    PlxProject* project = nullptr;      // not counted
    std::vector<float> saved;           // N per target, in target order
    std::vector<float> current;         // N
    bool changed = false;
    StrBuf targetName;
    orvel::VGroup* header = nullptr;
    orvel::Label* nameLabel = nullptr;
    orvel::GridView* grid = nullptr;
    ClipDialogButtons buttons;

private:
    RenderNode* Target(size_t index) const;
    void ForgetProject();
    static intptr_t LockChanged(void* target, orvel::Object* sender, uint32_t message, int32_t id, void* data,
                                orvel::TagList* tags);
    static intptr_t ActiveProjectChanged(void* target, orvel::Object* sender, uint32_t message, int32_t id,
                                         void* data, orvel::TagList* tags);
    bool viewHookAdded = false;
};
