#include "views/cut/CutView.h"

#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "orvel/Tool.h"
#include "platform/Log.h"

namespace {
CutMetaDataOpener s_MetaDataOpener = nullptr;
} // namespace

void SetCutMetaDataOpener(CutMetaDataOpener opener) {
    s_MetaDataOpener = opener;
}

void CutView::OpenMetaData(void* versionNode) {
    auto* window = dynamic_cast<orvel_Tool*>(toolWindow);
    if (!s_MetaDataOpener || !window) return;
    std::vector<RenderNode*> targets;
    if (versionNode) {
        targets.push_back(static_cast<RenderNode*>(versionNode));
    } else {
        for (const CutSlot& record : selection) {
            _ClipV* version = record.track && record.version >= 0
                                  ? ClipFindVersion(TrackClipAt(record.track, record.clip), record.version)
                                  : nullptr;
            if (!version) {
                LogPrintf(1, "WARNING: Item media not found\n");
                continue;
            }
            targets.push_back(version);
        }
    }
    s_MetaDataOpener(window, targets);
}
