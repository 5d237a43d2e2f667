#pragma once
// Helpers shared by the track operations: the input slot "in1" of a track or version stack, the
// node linked at a position, frame parameters by position under the frame rule, and the deletion
// of a node with everything upstream of it.
#include "graph/BaseGraph.h"

#include <cstdint>

class RenderNode;

// Positions in the parameter list of clips and versions.
enum : int32_t {
    kClipParamIn = 0,
    kClipParamOut = 1,
    kClipParamVersion = 4,
    kClipParamMediaIn = 5,
    kClipParamDissFront = 8,
    kClipParamDissEnd = 9,
};

NodeSlot* TrackInputSlot(RenderNode* node);
// The node linked at the position of "in1"; null past the end.
BaseNode* TrackLinkedNode(RenderNode* node, int32_t position);
// A frame parameter, rounded; 0 when missing.
int32_t TrackFrameParam(RenderNode* node, int32_t position);
// Writes the frame as a float; nothing when the parameter is missing.
void TrackSetFrameParam(RenderNode* node, int32_t position, int32_t frame);
// The truncated "version"; 0 when missing.
int32_t TrackVersionNumber(RenderNode* node);
// Removes the node and every node feeding it from its graph.
void TrackDeleteUpstream(BaseNode* node);
