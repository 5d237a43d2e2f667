/*
 * Edits the values of several version nodes together, previewing them live, and records the result
 * as one undo step. TakeTargets fills three arrays that the rest relies on: the targets, a block
 * of saved values per target, and a single set of current values shared by them. Changes go into
 * the current values first and reach the nodes when WriteTargets runs, while Revert and Commit
 * write the saved blocks back. The dialog owns the changed flag's rise; here it is only lowered.
 * Hooks registered under the component's address disable the controls when the project is locked
 * and close the dialog when the active project goes.
 */
#include "dialogs/ClipDialogProtocol.h"

#include "app/App_Plx.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "orvel/Button.h"
#include "orvel/Dialog.h"
#include "orvel/Gap.h"
#include "orvel/GridView.h"
#include "orvel/GroupView.h"
#include "orvel/Label.h"
#include "orvel/Skin.h"
#include "orvel/ToolMain.h"
#include "project/EditHistory.h"
#include "project/document/PlxProject.h"
#include "settings/base/SettingsRegistry.h"

#include <algorithm>

namespace {

// The application's tags of the active-project hooks: the project that was active.
constexpr uint32_t kClipDialogOldProjectTag = 0x60020000u;

ClipDialogHub s_ApplicationHub;
// Never null: SetClipDialogHub puts the application's hub back when given null, so
// TheClipDialogHub can dereference it unchecked.
ClipDialogHub* s_ClipDialogHub = &s_ApplicationHub;

orvel::SkinBorder s_ClipDialogSeparator("View.Separator");

// Every vertical gap of the clip dialogs.
orvel::View* NewClipDialogGap() {
    return orvel::NewGap(orvel::ViewTag::FixedHeight, 10, orvel::ViewTag::Weight, 1.0, 0);
}

orvel::Button* NewClipDialogButton(const char* label, ClipDialogButton id, void* target,
                                   orvel::HookFunc hook) {
    orvel::Hook press{target, hook, int32_t(id), nullptr};
    return orvel::NewButton(orvel::ViewTag::Title, label, orvel::ViewTag::MinWidth, 100,
                            orvel::ViewTag::Weight, 0.0, orvel::ButtonTag::Hook, &press, 0);
}

// The gap takes the spare width. With leadingGap it comes first and pushes both buttons to the
// right edge; without it, it sits between them and drives them to opposite ends. Left may be null,
// right may not.
orvel::View* NewClipDialogRow(orvel::View* left, orvel::View* right, bool leadingGap) {
    orvel::View* row = orvel::NewHGroup(orvel::ViewTag::MinHeight, 22, orvel::GroupTag::Spacing, 10,
                                        orvel::ViewTag::Weight, 0.0, 0);
    if (leadingGap) row->AddChild(orvel::NewGap(orvel::ViewTag::Weight, 1.0, 0));
    if (left) row->AddChild(left);
    if (!leadingGap) row->AddChild(orvel::NewGap(orvel::ViewTag::Weight, 1.0, 0));
    row->AddChild(right);
    return row;
}

} // namespace

// ---- The hub ----

void ClipDialogHub::RegisterTarget(uint16_t slot, orvel::Object* dialog) {
    if (ThePlx) ThePlx->RegisterHubTarget(slot, dialog);
}

void ClipDialogHub::UnregisterTarget(uint16_t slot, orvel::Object* dialog) {
    if (ThePlx) ThePlx->UnregisterHubTarget(slot, dialog);
}

void ClipDialogHub::SetMode(uint32_t mode) {
    if (ThePlx) ThePlx->SetHubMode(mode);
}

void ClipDialogHub::UpdateMode() {
    if (ThePlx) ThePlx->UpdateHubMode();
}

void ClipDialogHub::SendValue(uint32_t control, float value, bool isDefault) {
    if (ThePlx) ThePlx->SendHubValue(control, value, isDefault ? 1 : 0);
}

ClipDialogHub& TheClipDialogHub() {
    return *s_ClipDialogHub;
}

void SetClipDialogHub(ClipDialogHub* hub) {
    s_ClipDialogHub = hub ? hub : &s_ApplicationHub;
}

void ClipDialogClientArea(int32_t& width, int32_t& height, int32_t& bottom) {
    // Zeroed before the window test, so callers get three zeros rather than leftovers when there
    // is no main window.
    width = height = bottom = 0;
    if (!MainToolWindow) return;
    int32_t left = 0, top = 0, right = 0;
    MainToolWindow->GetClientSize(width, height);
    MainToolWindow->GetEdgeInsets(left, top, right, bottom);
}

void ClipDialogFrameSize(int32_t& width, int32_t& height) {
    GetSettingInt("PROJECTWIDTH", width);
    GetSettingInt("PROJECTHEIGHT", height);
}

// ---- The protocol ----

ClipDialogProtocol::ClipDialogProtocol(orvel::Dialog* dialog, const ClipDialogKind& dialogKind)
    : kind(dialogKind), owner(dialog),
      current(dialogKind.defaults, dialogKind.defaults + dialogKind.valueCount) {
    // The kind is kept by reference and must outlive the component. The current values already
    // hold the defaults here, so GetValue answers before any target is taken. The flag records
    // that the hook was really added, since the application object may be absent now and present
    // at destruction.
    if (ThePlx) {
        ThePlx->RegisterView(orvel::Hook{this, &ClipDialogProtocol::ActiveProjectChanged, 0, nullptr});
        viewHookAdded = true;
    }
}

ClipDialogProtocol::~ClipDialogProtocol() {
    targets.clear();
    saved.clear();
    // The project holds this component's bare address in its lock listener, and the application
    // holds it in the view hook. Both must go before the memory does, or a later notice would call
    // into a dead object.
    ForgetProject();
    if (viewHookAdded && ThePlx) ThePlx->UnregisterView(this);
    // A dialog that goes without closing must not stay the hub's target.
    if (kind.hubSlot) TheClipDialogHub().UnregisterTarget(kind.hubSlot, owner);
}

// Call once the owner can receive button presses. The label starts with whatever SetTargetName
// stored earlier; a later name goes straight to the label. The control pointers kept here are what
// ApplyLockRule works on.
orvel::View* ClipDialogProtocol::BuildLayout(orvel::GridView* valueGrid, const char* loadLabel,
                                             const char* saveLabel, void* hookTarget, orvel::HookFunc hook) {
    grid = valueGrid;
    nameLabel =
        orvel::NewLabel(orvel::ViewTag::Title, targetName.Text(), orvel::LabelTag::Alignment, 0x12, 0);
    header = orvel::NewVGroup(orvel::ViewTag::Weight, 0.0, 0);
    header->AddChild(nameLabel);
    header->AddChild(NewClipDialogGap());

    buttons.load = NewClipDialogButton(loadLabel, ClipDialogButton::Load, hookTarget, hook);
    buttons.revert = NewClipDialogButton("Revert", ClipDialogButton::Revert, hookTarget, hook);
    buttons.save = NewClipDialogButton(saveLabel, ClipDialogButton::Save, hookTarget, hook);
    buttons.reset = NewClipDialogButton("Reset", ClipDialogButton::Reset, hookTarget, hook);
    buttons.ok = NewClipDialogButton("OK", ClipDialogButton::Ok, hookTarget, hook);
    buttons.cancel = NewClipDialogButton("Cancel", ClipDialogButton::Cancel, hookTarget, hook);

    orvel::View* listRows = orvel::NewVGroup(orvel::GroupTag::Spacing, 10, orvel::ViewTag::Weight, 0.0, 0);
    listRows->AddChild(NewClipDialogRow(buttons.load, buttons.revert, false));
    listRows->AddChild(NewClipDialogRow(buttons.save, buttons.reset, false));
    orvel::View* closeRow = NewClipDialogRow(buttons.ok, buttons.cancel, true);

    // Resolved first because the border is read from it when the separator line is made below.
    s_ClipDialogSeparator.Resolve();
    orvel::View* root = orvel::NewVGroup(0);
    root->AddChild(header);
    root->AddChild(grid);
    root->AddChild(NewClipDialogGap());
    root->AddChild(orvel::NewGap(orvel::ViewTag::MinHeight, 2, orvel::ViewTag::Weight, 0.0,
                                 orvel::ViewTag::BorderCold, s_ClipDialogSeparator.border, 0));
    root->AddChild(NewClipDialogGap());
    root->AddChild(listRows);
    root->AddChild(orvel::NewGap(orvel::ViewTag::MinHeight, 20, orvel::ViewTag::Weight, 1.0, 0));
    root->AddChild(closeRow);
    return root;
}

// Null for an index past the end, which lets FirstTargetName ask for target 0 of an empty list.
RenderNode* ClipDialogProtocol::Target(size_t index) const {
    return index < targets.size() ? static_cast<RenderNode*>(targets[index].Get()) : nullptr;
}

// Does nothing without a project, so it can be called repeatedly. The pointer is uncounted and
// must be dropped along with the listener.
void ClipDialogProtocol::ForgetProject() {
    if (project) project->RemoveLockListener(this);
    project = nullptr;
}

// Replaces the whole editing session. The old listener is removed even when the project stays the
// same, so the component is never registered twice with it.
void ClipDialogProtocol::TakeTargets(const std::vector<RenderNode*>& list, PlxProject* newProject) {
    targets.clear();
    saved.clear();
    ForgetProject();
    const size_t n = size_t(kind.valueCount);
    for (RenderNode* target : list) {
        // Nulls are dropped from both arrays alike, which keeps target i matched to the saved
        // block that starts at i * n.
        if (!target) continue;
        targets.emplace_back(target);
        // Grow first, then take the pointer, because resize may move the storage. With n = 4, the
        // third target grows saved from 8 to 12 floats and is read into indexes 8 to 11.
        saved.resize(saved.size() + n);
        kind.read(target, saved.data() + saved.size() - n);
    }
    // The first target speaks for all of them. If the targets differ, the first WriteTargets gives
    // the others its values too. With no targets, current keeps what it had.
    if (!saved.empty()) std::copy(saved.begin(), saved.begin() + ptrdiff_t(n), current.begin());
    project = newProject;
    if (project) {
        project->AddLockListener(orvel::Hook{this, &ClipDialogProtocol::LockChanged, 0, nullptr});
        ApplyLockRule();
    }
    changed = false;
}

void ClipDialogProtocol::SetTargetName(const std::string& name) {
    targetName.Set(name.c_str());
    if (nameLabel) nameLabel->SetTags(orvel::ViewTag::Title, targetName.Text(), 0);
}

// The media item is found by locating the version in its track, then asking the track's project
// for the item at that clip and position. If any link is missing or the item has no name, the
// source node's name is used, and an empty string if there is no source.
std::string ClipDialogProtocol::FirstTargetName() const {
    RenderNode* first = Target(0);
    if (!first) return "Clip";
    int32_t clipIndex = -1, position = -1;
    _TrackM* track = LocateVersion(dynamic_cast<_ClipV*>(first), &clipIndex, &position);
    PlxProject* owning = track ? GetNodeProject(track) : nullptr;
    auto* item =
        owning ? static_cast<Thumb_Item*>(GetVersionItem(owning, track, clipIndex, position)) : nullptr;
    if (item && item->Name()) return item->Name();
    BaseNode* source = GetSourceNode(first->node);
    return source ? source->name : std::string();
}

void ClipDialogProtocol::WriteTargets() const {
    for (size_t i = 0; i < targets.size(); ++i)
        kind.write(Target(i), current.data());
}

// Each target gets its own block back, so targets that differed before the edit differ again,
// although current shows only the first one's values. The changed flag is not touched.
void ClipDialogProtocol::Revert() {
    if (!changed || saved.empty()) return;
    const size_t n = size_t(kind.valueCount);
    std::copy(saved.begin(), saved.begin() + ptrdiff_t(n), current.begin());
    for (size_t i = 0; i < targets.size(); ++i)
        kind.write(Target(i), saved.data() + i * n);
}

// Touches only current; the targets keep their values until WriteTargets runs.
void ClipDialogProtocol::ResetDefaults() {
    std::copy(kind.defaults, kind.defaults + kind.valueCount, current.begin());
}

// Example: a target held 1.0 and the preview set it to 1.4. It is put back to 1.0, then the script
// sets 1.4 inside the record, so undo returns to 1.0 and not to some preview value.
void ClipDialogProtocol::Commit() {
    const size_t n = size_t(kind.valueCount);
    // The history records the change from what the targets held when they were taken.
    for (size_t i = 0; i < targets.size(); ++i)
        kind.write(Target(i), saved.data() + i * n);
    // Held for the loop: a script run may let the dialog's window release it.
    const std::vector<orvel::ObjRef> held = targets;
    // Copied so that every script gets the same values, whatever happens to current during the
    // runs.
    const std::vector<float> values = current;
    BeginUndoRecord(kind.recordName);
    // Skipped targets use continue, never return, so that EndUndoRecord still closes the record
    // opened above.
    for (const orvel::ObjRef& each : held) {
        auto* version = dynamic_cast<_ClipV*>(static_cast<RenderNode*>(each.Get()));
        int32_t clipIndex = -1, position = -1;
        _TrackM* track = version ? LocateVersion(version, &clipIndex, &position) : nullptr;
        // A version deleted meanwhile is no longer linked into its clip: left out.
        if (!track || clipIndex < 0 || position < 0) continue;
        PlxProject* owning = GetNodeProject(track);
        // A version can still be linked into a track whose project no longer lists its node graph;
        // it gets no script either.
        if (!owning || !owning->FindItemByNodeGraph(version->node)) continue;
        // The object API addresses a version by its number.
        const std::string text =
            kind.script(TrackClipAt(track, clipIndex), TrackVersionNumber(version), values.data());
        if (text.empty()) continue;
        if (ThePlx) ThePlx->RunScript(1, text.c_str(), true, true);
        owning->SetNeedsSaving(true);
    }
    EndUndoRecord();
    changed = false;
}

void ClipDialogProtocol::ApplyLockRule() {
    if (!project) return;
    // Asks without showing the read-only message, since this runs on notices rather than on a
    // user's action. Save and Cancel are left out of the list below and stay usable under a lock.
    // Controls are null until BuildLayout, so earlier calls skip them.
    const bool locked = !targets.empty() && !project->AllowChanges(false);
    for (orvel::View* control :
         {static_cast<orvel::View*>(grid), static_cast<orvel::View*>(buttons.revert),
          static_cast<orvel::View*>(buttons.reset), static_cast<orvel::View*>(buttons.load),
          static_cast<orvel::View*>(buttons.ok)})
        if (control) control->SetTags(orvel::ViewTag::Disabled, int32_t(locked), 0);
}

bool ClipDialogProtocol::HubMayChange() const {
    return project && project->AllowChanges(true);
}

// Ids count from 1 and the arrays from 0: control 0x00020003 has id 3 and changes current[2]. The
// id is tested before HubMayChange, so an unknown id brings up no message. The sum is not limited
// to a range here.
bool ClipDialogProtocol::HubChange(uint32_t control, float delta, bool reset) {
    const int32_t id = int32_t(control & 0xFFFF);
    if (id < 1 || id > kind.valueCount || !HubMayChange()) return false;
    float& value = current[size_t(id - 1)];
    value = reset ? kind.defaults[id - 1] : value + delta;
    return true;
}

bool ClipDialogProtocol::GetValue(uint32_t control, float* value, bool* isDefault) const {
    const int32_t id = int32_t(control & 0xFFFF);
    if (id < 1 || id > kind.valueCount) return false;
    if (value) *value = current[size_t(id - 1)];
    // An exact comparison: a value brought back to within a rounding error of its default still
    // counts as changed.
    if (isDefault) *isDefault = current[size_t(id - 1)] == kind.defaults[id - 1];
    return true;
}

void ClipDialogProtocol::Report() const {
    if (!kind.hubSlot) return;
    for (int32_t id = 1; id <= kind.valueCount; ++id) {
        // Slot in the high 16 bits, value id in the low 16: slot 2 with id 3 gives 0x00020003.
        // HubChange and GetValue mask the slot off again.
        const uint32_t control = uint32_t(kind.hubSlot) << 16 | uint32_t(id);
        float value = 0.0f;
        bool isDefault = false;
        // Asked of the dialog, not of this component, so a dialog that overrides GetValue decides
        // what the device shows. Ids it refuses are not sent.
        if (owner->GetValue(control, &value, &isDefault))
            TheClipDialogHub().SendValue(control, value, isDefault);
    }
}

void ClipDialogProtocol::RegisterHub() const {
    if (!kind.hubSlot) return;
    TheClipDialogHub().RegisterTarget(kind.hubSlot, owner);
    TheClipDialogHub().SetMode(kind.hubMode);
}

// The target leaves the hub before the mode is worked out again, the reverse of the order in
// RegisterHub.
void ClipDialogProtocol::UnregisterHub() const {
    if (!kind.hubSlot) return;
    TheClipDialogHub().UnregisterTarget(kind.hubSlot, owner);
    TheClipDialogHub().UpdateMode();
}

// The notice's own arguments are ignored; the lock state is read afresh from the project.
intptr_t ClipDialogProtocol::LockChanged(void* target, orvel::Object*, uint32_t, int32_t, void*,
                                         orvel::TagList*) {
    if (auto* protocol = static_cast<ClipDialogProtocol*>(target)) protocol->ApplyLockRule();
    return 0;
}

intptr_t ClipDialogProtocol::ActiveProjectChanged(void* target, orvel::Object*, uint32_t message, int32_t,
                                                  void*, orvel::TagList* tags) {
    auto* protocol = static_cast<ClipDialogProtocol*>(target);
    // The same number serves as the message and as the key of the project pointer in the tag list.
    // Other messages are ignored, as is a notice that carries no old project.
    if (!protocol || message != kClipDialogOldProjectTag) return 0;
    auto* old = tags ? static_cast<PlxProject*>(tags->GetPtr(kClipDialogOldProjectTag, nullptr)) : nullptr;
    if (!old) return 0;
    // ForgetProject covers only the stored project, so a different old one is cleared separately.
    // The dialog closes in both cases, even if it was editing another project.
    if (old != protocol->project) old->RemoveLockListener(protocol);
    protocol->ForgetProject();
    // Close may release the dialog and this component with it: the last act.
    if (protocol->owner->IsOpen()) protocol->owner->Close();
    return 0;
}
