// The item dialogs of the cut view: metadata, colour adjust, stereo adjust and stereo crop, each
// opened through the opener its dialog library installs, on one version node or on the version
// nodes of the selection.
#include "views/cut/CutView.h"

#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "orvel/Tool.h"
#include "platform/Log.h"
#include "project/ProjectServices.h"
#include "script/util/DefaultMembers.h"

namespace {
CutMetaDataOpener s_MetaDataOpener = nullptr;
CutClipDialogOpener s_ColorAdjustOpener = nullptr;
CutClipDialogOpener s_StereoAdjustOpener = nullptr;
CutClipDialogOpener s_CropOpener = nullptr;

// The targets of an item dialog: the node alone, else the version node of every selection record
// in order (a record without one is skipped with a warning).
std::vector<RenderNode*> ItemDialogTargets(CutView* view, void* versionNode) {
    std::vector<RenderNode*> targets;
    if (versionNode) {
        targets.push_back(static_cast<RenderNode*>(versionNode));
        return targets;
    }
    for (const CutSlot& record : view->selection) {
        RenderNode* node = view->SlotMediaNode(record);
        if (!node) {
            LogPrintf(1, "WARNING: Item media not found\n");
            continue;
        }
        targets.push_back(node);
    }
    return targets;
}

void OpenClipDialog(CutView* view, CutClipDialogOpener opener, void* versionNode) {
    auto* window = dynamic_cast<orvel_Tool*>(view->toolWindow);
    if (!opener || !window) return;
    opener(window, ItemDialogTargets(view, versionNode), Projects().ActiveProject());
}
} // namespace

void SetCutMetaDataOpener(CutMetaDataOpener opener) {
    s_MetaDataOpener = opener;
}

void SetCutColorAdjustOpener(CutClipDialogOpener opener) {
    s_ColorAdjustOpener = opener;
}

void SetCutStereoAdjustOpener(CutClipDialogOpener opener) {
    s_StereoAdjustOpener = opener;
}

void SetCutCropOpener(CutClipDialogOpener opener) {
    s_CropOpener = opener;
}

RenderNode* CutView::SlotMediaNode(const CutSlot& record) {
    return record.VersionNode();
}

void CutView::OpenMetaData(void* versionNode) {
    auto* window = dynamic_cast<orvel_Tool*>(toolWindow);
    if (!s_MetaDataOpener || !window) return;
    s_MetaDataOpener(window, ItemDialogTargets(this, versionNode));
}

void CutView::OpenColorAdjust(void* versionNode) {
    OpenClipDialog(this, s_ColorAdjustOpener, versionNode);
}

void CutView::OpenStereoAdjust(void* versionNode) {
    OpenClipDialog(this, s_StereoAdjustOpener, versionNode);
}

void CutView::OpenCrop(void* versionNode) {
    OpenClipDialog(this, s_CropOpener, versionNode);
}

namespace {
// The openers that the dialogs' library has not installed (the program lists them on request).
std::vector<std::string> CutOpenersOnDefault() {
    return HooksOnDefault("CutView", {
                                         PLX_DEFAULT_HOOK("MetaDataOpener", s_MetaDataOpener),
                                         PLX_DEFAULT_HOOK("ColorAdjustOpener", s_ColorAdjustOpener),
                                         PLX_DEFAULT_HOOK("StereoAdjustOpener", s_StereoAdjustOpener),
                                         PLX_DEFAULT_HOOK("CropOpener", s_CropOpener),
                                     });
}
const bool s_CutOpenersListed = (RegisterDefaultMembers(&CutOpenersOnDefault), true);
} // namespace
