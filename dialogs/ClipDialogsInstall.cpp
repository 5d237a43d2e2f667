/*
 * Creates the clip, version and metadata dialogs and points them at their versions, and registers
 * the functions that do so with the player, the cut view and the icon popups. Registration happens
 * as a side effect of initialising a constant at the end, with no explicit call. The player makes
 * a dialog by id and aims it in a separate step, whereas the cut view's openers create, add and
 * aim in one go. Wherever a dialog is added to a window here, that comes before its target is set.
 */
#include "dialogs/ClipDialogsInstall.h"

#include "dialogs/ColorAdjustDlg.h"
#include "dialogs/CropDlg.h"
#include "dialogs/EditCustomDlg.h"
#include "dialogs/MetaDataDlg.h"
#include "dialogs/StereoAdjustDlg.h"
#include "dialogs/VersionCompareDlg.h"
#include "dialogs/VersionValueDlg.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "orvel/Tool.h"
#include "tools/MiconPopups.h"
#include "views/cut/CutView.h"
#include "views/PlayerHost.h"

#include <vector>

namespace {
// Each number is both the view id given to the dialog and the key its maker and targeter are
// registered under, so MakePlayerDialog and InstallDialogMakers must agree on it.
constexpr int32_t kPlayerColorAdjustId = 1, kVersionCompareId = 2, kColorAdjustId = 3, kMetaDataId = 4,
                  kStereoCropId = 5, kStereoAdjustId = 6;
} // namespace

// The window is tested before anything is made, so a null window leaves no dialog without a
// parent. The returned view has already been added to the window.
orvel::View* OpenVersionDialog(VersionDialogKind kind, orvel_Tool* window, _TrackM* track, int32_t clip,
                               int32_t version) {
    if (!window) return nullptr;
    switch (kind) {
    case VersionDialogKind::Status:
    case VersionDialogKind::Assign: {
        // The two makers return different classes, and a conditional expression needs one common
        // type; casting one side to the shared base lets the other convert to it. Both are then
        // aimed through the same SetTarget.
        orvel::VersionValueDlg* dialog = kind == VersionDialogKind::Status
                                             ? static_cast<orvel::VersionValueDlg*>(orvel::NewStatusDlg(0))
                                             : orvel::NewAssignDlg(0);
        window->AddView(dialog, true, -1, -1, -1, -1);
        dialog->SetTarget(track, clip, version);
        return dialog;
    }
    case VersionDialogKind::Custom: {
        orvel::EditCustomDlg* dialog = orvel::NewEditCustomDlg(0);
        window->AddView(dialog, true, -1, -1, -1, -1);
        // This editor takes the version node itself, so the track, clip and version number are
        // resolved here instead of being passed on.
        dialog->SetTarget(ClipFindVersion(TrackClipAt(track, clip), version));
        return dialog;
    }
    }
    // Reached when a number outside the three kinds was cast to VersionDialogKind.
    return nullptr;
}

orvel::View* MakePlayerDialog(int32_t id) {
    switch (id) {
    case kPlayerColorAdjustId:
        return orvel::NewPlayerColorAdjustDlg(orvel::ViewTag::Id, id, 0);
    case kVersionCompareId:
        return orvel::NewVersionCompareDlg(orvel::ViewTag::Id, id, 0);
    case kColorAdjustId:
        return orvel::NewColorAdjustDlg(orvel::ViewTag::Id, id, 0);
    case kStereoCropId:
        return orvel::NewCropDlg(orvel::ViewTag::Id, id, 0);
    case kStereoAdjustId:
        return orvel::NewStereoAdjustDlg(orvel::ViewTag::Id, id, 0);
    case kMetaDataId:
        return orvel::NewMetaDataDlg(orvel::ViewTag::Id, id, 0);
    default:
        return nullptr;
    }
}

// Registered for four ids but chooses by the dialog's real class, not by its id. A view of another
// class, or a null one, fails all three casts and is left alone.
void SetPlayerDialogTarget(orvel::View* dialog, PlxProject* project, void* track, int32_t clip,
                           int32_t version) {
    // The clip dialogs, the player's colour dialog included (it takes the project without a target).
    auto* colour = dynamic_cast<orvel::ColorAdjustDlg*>(dialog);
    auto* crop = dynamic_cast<orvel::CropDlg*>(dialog);
    auto* stereo = dynamic_cast<orvel::StereoAdjustDlg*>(dialog);
    if (!colour && !crop && !stereo) return;
    _ClipV* target =
        track ? ClipGetVersion(TrackClipAt(static_cast<_TrackM*>(track), clip), version) : nullptr;
    std::vector<RenderNode*> targets;
    // Without a version the list stays empty, yet SetTargets still runs, so the dialog receives
    // the project on its own.
    if (target) targets.push_back(target);
    if (colour) colour->SetTargets(targets, project);
    if (crop) crop->SetTargets(targets, project);
    if (stereo) stereo->SetTargets(targets, project);
}

// The project is unused; the parameter is there because this is registered through the same
// SetPlayerDialogTargeter as SetPlayerDialogTarget. A missing version leads to SetTarget with an
// empty list, not to an early return.
void AimMetaDataDialog(orvel::View* dialog, PlxProject*, void* track, int32_t clip, int32_t version) {
    auto* metadata = dynamic_cast<orvel::MetaDataDlg*>(dialog);
    if (!metadata) return;
    _ClipV* node =
        track ? ClipFindVersion(TrackClipAt(static_cast<_TrackM*>(track), clip), version) : nullptr;
    std::vector<RenderNode*> targets;
    if (node) targets.push_back(node);
    metadata->SetTarget(targets);
}

void OpenMetaDataDialog(orvel_Tool* window, const std::vector<RenderNode*>& targets) {
    if (!window) return;
    orvel::MetaDataDlg* dialog = orvel::NewMetaDataDlg(0);
    window->AddView(dialog, true, -1, -1, -1, -1);
    dialog->SetTarget(targets);
}

namespace {
// The cut view's openers of the clip dialogs: made from an empty tag list, added open at the
// default place and size, then given the targets and the project.
template <class Dialog>
void OpenCutClipDialog(Dialog* dialog, orvel_Tool* window, const std::vector<RenderNode*>& targets,
                       PlxProject* project) {
    // The window must not be null here; the callers test it. Dialog is the concrete class, so its
    // own SetTargets is called without the classes needing a common base that declares one.
    window->AddView(dialog, true, -1, -1, -1, -1);
    dialog->SetTargets(targets, project);
}
} // namespace

void OpenColorAdjustDialog(orvel_Tool* window, const std::vector<RenderNode*>& targets, PlxProject* project) {
    // The dialog is created as an argument of the call, so it is made only once the window test
    // has passed. The two openers below rely on the same order.
    if (window) OpenCutClipDialog(orvel::NewColorAdjustDlg(0), window, targets, project);
}

void OpenStereoAdjustDialog(orvel_Tool* window, const std::vector<RenderNode*>& targets,
                            PlxProject* project) {
    if (window) OpenCutClipDialog(orvel::NewStereoAdjustDlg(0), window, targets, project);
}

void OpenCropDialog(orvel_Tool* window, const std::vector<RenderNode*>& targets, PlxProject* project) {
    if (window) OpenCutClipDialog(orvel::NewCropDlg(0), window, targets, project);
}

namespace {
// The dialogs a right click on a card's status, assign or custom icon opens.
void AimValueDialog(orvel::View* dialog, _TrackM* track, int32_t clip, int32_t version) {
    // An unchecked cast, valid because the two hooks that use this function make only status and
    // assign dialogs. A hook with another kind of dialog needs its own aiming function, as the
    // custom one has.
    static_cast<orvel::VersionValueDlg*>(dialog)->SetTarget(track, clip, version);
}
// The popups are given the addresses of these hooks, so they must last as long as the program.
// They also stand before the constant that triggers the installation, because objects in one
// source file are initialised from top to bottom.
const MiconDialogHook kStatusHook{[]() -> orvel::View* { return orvel::NewStatusDlg(0); }, &AimValueDialog};
const MiconDialogHook kAssignHook{[]() -> orvel::View* { return orvel::NewAssignDlg(0); }, &AimValueDialog};
const MiconDialogHook kCustomHook{[]() -> orvel::View* { return orvel::NewEditCustomDlg(0); },
                                  [](orvel::View* dialog, _TrackM* track, int32_t clip, int32_t version) {
                                      static_cast<orvel::EditCustomDlg*>(dialog)->SetTarget(
                                          ClipFindVersion(TrackClipAt(track, clip), version));
                                  }};

// Runs during static initialisation, whose order between source files is not fixed. It should
// therefore only hand over ids and addresses and create no views. The return value exists just to
// initialise the constant.
int InstallDialogMakers() {
    for (int32_t id : {kPlayerColorAdjustId, kVersionCompareId, kColorAdjustId, kMetaDataId, kStereoCropId,
                       kStereoAdjustId})
        SetPlayerDialogMaker(id, &MakePlayerDialog);
    // The version compare dialog has a maker but gets no targeter here. The metadata dialog gets
    // its own below, because SetPlayerDialogTarget ignores its class.
    for (int32_t id : {kPlayerColorAdjustId, kColorAdjustId, kStereoCropId, kStereoAdjustId})
        SetPlayerDialogTargeter(id, &SetPlayerDialogTarget);
    SetPlayerDialogTargeter(kMetaDataId, &AimMetaDataDialog);
    SetCutMetaDataOpener(&OpenMetaDataDialog);
    SetCutColorAdjustOpener(&OpenColorAdjustDialog);
    SetCutStereoAdjustOpener(&OpenStereoAdjustDialog);
    SetCutCropOpener(&OpenCropDialog);
    SetMiconDialogHook(ReviewToolServices::Tool::Status, &kStatusHook);
    SetMiconDialogHook(ReviewToolServices::Tool::Assign, &kAssignHook);
    SetMiconDialogHook(ReviewToolServices::Tool::Custom, &kCustomHook);
    return 1;
}
} // namespace

// Whoever links the dialogs gets their makers installed (see dialogs/CMakeLists.txt).
const int plxClipDialogsInstalled = InstallDialogMakers();
