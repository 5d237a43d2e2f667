#include "dialogs/ClipDialogsInstall.h"

#include "dialogs/EditCustomDlg.h"
#include "dialogs/VersionCompareDlg.h"
#include "dialogs/VersionValueDlg.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "orvel/Tool.h"
#include "views/PlayerHost.h"

namespace {
constexpr int32_t kVersionCompareId = 2;
} // namespace

orvel::View* OpenVersionDialog(VersionDialogKind kind, orvel_Tool* window, _TrackM* track, int32_t clip,
                               int32_t version) {
    if (!window) return nullptr;
    switch (kind) {
    case VersionDialogKind::Status:
    case VersionDialogKind::Assign: {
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
        dialog->SetTarget(ClipFindVersion(TrackClipAt(track, clip), version));
        return dialog;
    }
    }
    return nullptr;
}

orvel::View* MakePlayerDialog(int32_t id) {
    if (id != kVersionCompareId) return nullptr;
    return orvel::NewVersionCompareDlg(orvel::ViewTag::Id, id, 0);
}

// Whoever links the dialogs gets their makers installed (see dialogs/CMakeLists.txt).
const int plxClipDialogsInstalled = (SetPlayerDialogMaker(kVersionCompareId, &MakePlayerDialog), 1);
