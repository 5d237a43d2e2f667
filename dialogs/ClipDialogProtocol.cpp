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
#include "project/EditHistory.h"
#include "project/document/PlxProject.h"

#include <algorithm>

using namespace orvel;

namespace {

// The application's tags of the active-project hooks: the project that was active.
constexpr uint32_t kClipDialogOldProjectTag = 0x60020000u;

ClipDialogHub s_ApplicationHub;
ClipDialogHub* s_ClipDialogHub = &s_ApplicationHub;

SkinBorder s_ClipDialogSeparator("View.Separator");

// Every vertical gap of the clip dialogs.
View* NewClipDialogGap() {
    return NewGap(ViewTag::FixedHeight, 10, ViewTag::Weight, 1.0, 0);
}

Button* NewClipDialogButton(const char* label, ClipDialogButton id, void* target,
                            intptr_t (*hook)(void*, Object*, uint32_t, int32_t, void*, TagList*)) {
    Hook press{target, hook, int32_t(id), nullptr};
    return NewButton(ViewTag::Title, label, ViewTag::MinWidth, 100, ViewTag::Weight, 0.0, ButtonTag::Hook,
                     &press, 0);
}

View* NewClipDialogRow(View* left, View* right, bool leadingGap) {
    View* row = NewHGroup(ViewTag::MinHeight, 22, GroupTag::Spacing, 10, ViewTag::Weight, 0.0, 0);
    if (leadingGap) row->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    if (left) row->AddChild(left);
    if (!leadingGap) row->AddChild(NewGap(ViewTag::Weight, 1.0, 0));
    row->AddChild(right);
    return row;
}

} // namespace

// ---- The hub ----

void ClipDialogHub::RegisterTarget(uint16_t slot, Object* dialog) {
    if (ThePlx) ThePlx->RegisterHubTarget(slot, dialog);
}

void ClipDialogHub::UnregisterTarget(uint16_t slot, Object* dialog) {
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

// ---- The protocol ----

ClipDialogProtocol::ClipDialogProtocol(Dialog* dialog, const ClipDialogKind& dialogKind)
    : kind(dialogKind), owner(dialog),
      current(dialogKind.defaults, dialogKind.defaults + dialogKind.valueCount) {
    if (ThePlx) {
        ThePlx->RegisterView(Hook{this, &ClipDialogProtocol::ActiveProjectChanged, 0, nullptr});
        viewHookAdded = true;
    }
}

ClipDialogProtocol::~ClipDialogProtocol() {
    targets.clear();
    saved.clear();
    ForgetProject();
    if (viewHookAdded && ThePlx) ThePlx->UnregisterView(this);
    // A dialog that goes without closing must not stay the hub's target.
    if (kind.hubSlot) TheClipDialogHub().UnregisterTarget(kind.hubSlot, owner);
}

View* ClipDialogProtocol::BuildLayout(GridView* valueGrid, const char* loadLabel, const char* saveLabel,
                                      void* hookTarget,
                                      intptr_t (*hook)(void*, Object*, uint32_t, int32_t, void*, TagList*)) {
    grid = valueGrid;
    nameLabel = NewLabel(ViewTag::Title, targetName.Text(), LabelTag::Alignment, 0x12, 0);
    header = NewVGroup(ViewTag::Weight, 0.0, 0);
    header->AddChild(nameLabel);
    header->AddChild(NewClipDialogGap());

    buttons.load = NewClipDialogButton(loadLabel, ClipDialogButton::Load, hookTarget, hook);
    buttons.revert = NewClipDialogButton("Revert", ClipDialogButton::Revert, hookTarget, hook);
    buttons.save = NewClipDialogButton(saveLabel, ClipDialogButton::Save, hookTarget, hook);
    buttons.reset = NewClipDialogButton("Reset", ClipDialogButton::Reset, hookTarget, hook);
    buttons.ok = NewClipDialogButton("OK", ClipDialogButton::Ok, hookTarget, hook);
    buttons.cancel = NewClipDialogButton("Cancel", ClipDialogButton::Cancel, hookTarget, hook);

    View* listRows = NewVGroup(GroupTag::Spacing, 10, ViewTag::Weight, 0.0, 0);
    listRows->AddChild(NewClipDialogRow(buttons.load, buttons.revert, false));
    listRows->AddChild(NewClipDialogRow(buttons.save, buttons.reset, false));
    View* closeRow = NewClipDialogRow(buttons.ok, buttons.cancel, true);

    s_ClipDialogSeparator.Resolve();
    View* root = NewVGroup(0);
    root->AddChild(header);
    root->AddChild(grid);
    root->AddChild(NewClipDialogGap());
    root->AddChild(NewGap(ViewTag::MinHeight, 2, ViewTag::Weight, 0.0, ViewTag::BorderCold,
                          s_ClipDialogSeparator.border, 0));
    root->AddChild(NewClipDialogGap());
    root->AddChild(listRows);
    root->AddChild(NewGap(ViewTag::MinHeight, 20, ViewTag::Weight, 1.0, 0));
    root->AddChild(closeRow);
    return root;
}

RenderNode* ClipDialogProtocol::Target(size_t index) const {
    return index < targets.size() ? static_cast<RenderNode*>(targets[index].Get()) : nullptr;
}

void ClipDialogProtocol::ForgetProject() {
    if (project) project->RemoveLockListener(this);
    project = nullptr;
}

void ClipDialogProtocol::TakeTargets(const std::vector<RenderNode*>& list, PlxProject* newProject) {
    targets.clear();
    saved.clear();
    ForgetProject();
    const size_t n = size_t(kind.valueCount);
    for (RenderNode* target : list) {
        if (!target) continue;
        targets.emplace_back(target);
        saved.resize(saved.size() + n);
        kind.read(target, saved.data() + saved.size() - n);
    }
    if (!saved.empty()) std::copy(saved.begin(), saved.begin() + ptrdiff_t(n), current.begin());
    project = newProject;
    if (project) {
        project->AddLockListener(Hook{this, &ClipDialogProtocol::LockChanged, 0, nullptr});
        ApplyLockRule();
    }
    changed = false;
}

void ClipDialogProtocol::SetTargetName(const std::string& name) {
    targetName.Set(name.c_str());
    if (nameLabel) nameLabel->SetTags(ViewTag::Title, targetName.Text(), 0);
}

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

void ClipDialogProtocol::Revert() {
    if (!changed || saved.empty()) return;
    const size_t n = size_t(kind.valueCount);
    std::copy(saved.begin(), saved.begin() + ptrdiff_t(n), current.begin());
    for (size_t i = 0; i < targets.size(); ++i)
        kind.write(Target(i), saved.data() + i * n);
}

void ClipDialogProtocol::ResetDefaults() {
    std::copy(kind.defaults, kind.defaults + kind.valueCount, current.begin());
}

void ClipDialogProtocol::Commit() {
    const size_t n = size_t(kind.valueCount);
    // The history records the change from what the targets held when they were taken.
    for (size_t i = 0; i < targets.size(); ++i)
        kind.write(Target(i), saved.data() + i * n);
    // Held for the loop: a script run may let the dialog's window release it.
    const std::vector<ObjRef> held = targets;
    const std::vector<float> values = current;
    BeginUndoRecord(kind.recordName);
    for (const ObjRef& each : held) {
        auto* version = dynamic_cast<_ClipV*>(static_cast<RenderNode*>(each.Get()));
        int32_t clipIndex = -1, position = -1;
        _TrackM* track = version ? LocateVersion(version, &clipIndex, &position) : nullptr;
        // A version deleted meanwhile is no longer linked into its clip: left out.
        if (!track || clipIndex < 0 || position < 0) continue;
        PlxProject* owning = GetNodeProject(track);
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
    const bool locked = !targets.empty() && !project->AllowChanges(false);
    for (View* control :
         {static_cast<View*>(grid), static_cast<View*>(buttons.revert), static_cast<View*>(buttons.reset),
          static_cast<View*>(buttons.load), static_cast<View*>(buttons.ok)})
        if (control) control->SetTags(ViewTag::Disabled, int32_t(locked), 0);
}

bool ClipDialogProtocol::HubMayChange() const {
    return project && project->AllowChanges(true);
}

bool ClipDialogProtocol::GetValue(uint32_t control, float* value, bool* isDefault) const {
    const int32_t id = int32_t(control & 0xFFFF);
    if (id < 1 || id > kind.valueCount) return false;
    if (value) *value = current[size_t(id - 1)];
    if (isDefault) *isDefault = current[size_t(id - 1)] == kind.defaults[id - 1];
    return true;
}

void ClipDialogProtocol::Report() const {
    if (!kind.hubSlot) return;
    for (int32_t id = 1; id <= kind.valueCount; ++id) {
        const uint32_t control = uint32_t(kind.hubSlot) << 16 | uint32_t(id);
        float value = 0.0f;
        bool isDefault = false;
        if (owner->GetValue(control, &value, &isDefault))
            TheClipDialogHub().SendValue(control, value, isDefault);
    }
}

void ClipDialogProtocol::RegisterHub() const {
    if (!kind.hubSlot) return;
    TheClipDialogHub().RegisterTarget(kind.hubSlot, owner);
    TheClipDialogHub().SetMode(kind.hubMode);
}

void ClipDialogProtocol::UnregisterHub() const {
    if (!kind.hubSlot) return;
    TheClipDialogHub().UnregisterTarget(kind.hubSlot, owner);
    TheClipDialogHub().UpdateMode();
}

intptr_t ClipDialogProtocol::LockChanged(void* target, Object*, uint32_t, int32_t, void*, TagList*) {
    if (auto* protocol = static_cast<ClipDialogProtocol*>(target)) protocol->ApplyLockRule();
    return 0;
}

intptr_t ClipDialogProtocol::ActiveProjectChanged(void* target, Object*, uint32_t message, int32_t, void*,
                                                  TagList* tags) {
    auto* protocol = static_cast<ClipDialogProtocol*>(target);
    if (!protocol || message != kClipDialogOldProjectTag) return 0;
    auto* old = tags ? static_cast<PlxProject*>(tags->GetPtr(kClipDialogOldProjectTag, nullptr)) : nullptr;
    if (!old) return 0;
    if (old != protocol->project) old->RemoveLockListener(protocol);
    protocol->ForgetProject();
    // Close may release the dialog and this component with it: the last act.
    if (protocol->owner->IsOpen()) protocol->owner->Close();
    return 0;
}
