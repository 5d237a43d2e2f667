#pragma once
// The clip points as the transport bar reads them: truncated to whole frames for moves, rounded
// (floor(v + 0.5)) for the fields that show them.
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"

#include <cmath>
#include <cstdint>

namespace orvel {

inline int32_t TruncatedClipIn(_ClipM* clip) {
    return int32_t(NodeGetValueAt(reinterpret_cast<RenderNode*>(clip), kClipParamIn));
}
inline int32_t TruncatedClipOut(_ClipM* clip) {
    return int32_t(NodeGetValueAt(reinterpret_cast<RenderNode*>(clip), kClipParamOut));
}
inline int32_t RoundedPoint(float v) {
    return int32_t(std::floor(double(v) + 0.5));
}
// A clip's or version's named point ("inPoint", "outPoint", "mediaIn"), rounded.
template <class Node> int32_t RoundedParam(Node* node, const char* name) {
    return RoundedPoint(ClipGetRaw(reinterpret_cast<RenderNode*>(node), name));
}

} // namespace orvel
