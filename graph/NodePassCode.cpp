// What the timeline kinds do while a pass is built and drawn: the timing callbacks that register
// a node in the pass and choose the time and input the walk follows below it, and the shader
// code and per-frame transforms of the track, value and cache kinds.
#include "graph/GPULib.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"
#include "graph/TrackNodes.h"
#include "graph/Tracks.h"
#include "media/cache/PtrArray.h"

#include <cmath>
#include <cstdio>

namespace {

GPUPass* NodePassCodePass(ShaderBuildContext* context) {
    return context ? context->pass : nullptr;
}

// Halves round upwards: 2.5 gives 3 and -0.5 gives 0. Values from -1.5 up to, but not including,
// -0.5 give -1, the selection at which the track timing callbacks stop the walk.
int32_t NodePassCodeRound(double value) {
    return int32_t(std::floor(value + 0.5));
}

// Registers the node in the pass under its path with the selection; when it is new there, the
// walk continues into its inputs with the context given (unless stopped).
void NodePassCodeRegister(GraphLibB* owner, BaseNode* node, PtrArray<BaseNode>* stack,
                          ShaderBuildContext* context, int32_t selection, bool walkOn) {
    // Without a pass, an owner or a node nothing is registered, and the timing callbacks still
    // return true.
    GPUPass* pass = NodePassCodePass(context);
    if (!pass || !owner || !node) return;
    // AddNode is called even when walkOn is false, so a track with selection -1 stands in the pass
    // with no inputs followed below it. A null answer ends the walk here as well.
    GPUNode* made = pass->AddNode(GPUPass::MakeNodePath(stack, node, nullptr), node, -1, selection);
    if (made && walkOn) owner->graphLib->LinkNodeInputs(pass, made, stack, node, context);
}

std::string NodePassCodeFormat(const char* format, const std::string& a,
                               const std::string& b = std::string()) {
    // The first call only measures, the second writes. The size excludes the terminator, hence the
    // + 1, which lands on the string's own closing zero. A format error gives a negative size and
    // so an empty text. The second argument is passed even to formats with one %s, as printf
    // functions ignore surplus arguments.
    const int size = std::snprintf(nullptr, 0, format, a.c_str(), b.c_str());
    std::string text(size_t(std::max(size, 0)), '\0');
    std::snprintf(text.data(), text.size() + 1, format, a.c_str(), b.c_str());
    return text;
}

// The expression of input slot 0: the source's value name, empty without a linked source.
std::string NodePassCodeInput(GPUNode* passNode, bool needCopy) {
    // With needCopy a source that has no copy counts as unlinked. The transform path asks for this
    // because it can only call gpuTform through the copy; the code path takes the name of any
    // linked source.
    GPUInputLink* record = passNode ? passNode->LinkOf(kSlotInput, 0) : nullptr;
    if (!record || !record->source || (needCopy && !record->source->copy)) return std::string();
    return record->source->VarName();
}

uint32_t NodePassCodeDevice(GPUNode* passNode) {
    // 0 when any step of the chain is null; NodePassCodeTrackEval then writes no line.
    return passNode && passNode->pass && passNode->pass->owner ? passNode->pass->owner->deviceKind : 0;
}

// The track kinds' code: the selected input's value, or a zero colour.
void NodePassCodeTrackEval(GPUNode* passNode, std::string* code) {
    if (!passNode || !code || passNode->evaluated) return;
    // Set before the inputs are visited, so a node reached again, through a second reader or from
    // below, returns at once and its variable is declared only once.
    passNode->evaluated = 1;
    // The inputs go first: what they add to the code has to stand above the line that reads their
    // variable.
    if (passNode->pass && passNode->pass->owner) passNode->pass->owner->EvalInputs(passNode, code);
    const std::string input = NodePassCodeInput(passNode, false);
    const std::string name = passNode->VarName();
    // Kind 1 gets float4 lines and kind 3 gets vec4 lines. For other kinds no line is added, yet
    // the node stays marked as evaluated.
    switch (NodePassCodeDevice(passNode)) {
    case 1:
        code[2] += input.empty() ? NodePassCodeFormat("  float4 %s = 0.0f;\n", name)
                                 : NodePassCodeFormat("  float4 %s = %s;\n", name, input);
        break;
    case 3:
        code[2] += input.empty() ? NodePassCodeFormat("  vec4 %s = vec4( 0.0, 0.0, 0.0, 0.0 );\n", name)
                                 : NodePassCodeFormat("  vec4 %s = %s;\n", name, input);
        break;
    default:
        break;
    }
}

// Steps 4 to 6 of a track's transform: the input's transform in the child, carried up.
void NodePassCodeTrackCarry(GPUNode* passNode, ShaderBuildContext* context, ShaderBuildContext& child) {
    // The source's gpuTform fills the child at the child's time. Without a usable source the
    // pass's viewport stands in as the bounds, so the union below has a rectangle to take in.
    GPUInputLink* record = passNode->LinkOf(kSlotInput, 0);
    if (record && record->source && record->source->copy) {
        record->source->copy->gpuTform(record->source, &child);
    } else if (passNode->pass) {
        std::copy(std::begin(passNode->pass->viewport), std::end(passNode->pass->viewport), child.bounds);
        child.boundsSet = true;
    }
    // The viewport replaces the one in the context, while the bounds are merged with those already
    // there.
    std::copy(std::begin(child.viewport), std::end(child.viewport), context->viewport);
    context->UnionBounds(child);
    // The child's vertex code is appended before this node's own line, since that line reads the
    // variable of the input.
    context->AppendVertexCode(child);
    const std::string input = NodePassCodeInput(passNode, true);
    const std::string name = passNode->VarName();
    context->vertexBody.Append(
        input.empty() ? NodePassCodeFormat("  vec4 %s = vec4( 0.0, 0.0, 0.0, 0.0 );\n", name).c_str()
                      : NodePassCodeFormat("  vec4 %s = %s;\n", name, input).c_str());
}

void NodePassCodeChild(ShaderBuildContext& child, const ShaderBuildContext* context) {
    // The scale is folded into the time and then reset to 1, so it is not applied a second time
    // further down. A time of 10 with a scale of 2 becomes a time of 20 with a scale of 1.
    child.time = context->time * context->timeScale;
    child.timeScale = 1.0;
    child.pass = context->pass;
}

} // namespace

// ---- Timing callbacks ----

bool LoaderTimingCallback(GraphLibB* owner, BaseNode* node, RenderNode*, int32_t, uint32_t,
                          PtrArray<BaseNode>* stack, ShaderBuildContext* context) {
    NodePassCodeRegister(owner, node, stack, context, 0, true);
    return true;
}

bool ClipTimingCallback(GraphLibB* owner, BaseNode* node, RenderNode* renderNode, int32_t, uint32_t,
                        PtrArray<BaseNode>* stack, ShaderBuildContext* context) {
    if (!context) return true;
    ShaderBuildContext child;
    child.timeScale = 1.0;
    child.time = 0;
    if (auto* clip = dynamic_cast<_Clip*>(renderNode)) {
        const ParamValue* in = clip->FindParam("inPoint");
        const ParamValue* mediaIn = clip->FindParam("mediaIn");
        // Both parameters must be present; otherwise the time stays 0 when InheritTime is given
        // the parent's context.
        if (in && mediaIn) child.time = -(double(in->GetNumber()) + double(mediaIn->GetNumber()));
    }
    child.InheritTime(*context);
    // NodePassCodeRegister takes the pass from the context it is handed, so the child must carry
    // it too.
    child.pass = context->pass;
    NodePassCodeRegister(owner, node, stack, &child, 0, true);
    return true;
}

bool TrackMTimingCallback(GraphLibB* owner, BaseNode* node, RenderNode* renderNode, int32_t, uint32_t,
                          PtrArray<BaseNode>* stack, ShaderBuildContext* context) {
    GPUPass* pass = NodePassCodePass(context);
    if (!pass) return true;
    // gpuTform picks its curve by the same flag, so the selection it compares with builtSelection
    // comes from the same parameter.
    const char* curve = (pass->request.viewFlags & 2) ? "selectDissolve" : "select";
    const ParamValue* param = renderNode ? renderNode->FindParam(curve) : nullptr;
    const int32_t selection = param ? NodePassCodeRound(param->EvaluateAt(context->time)) : 0;
    // Set before the walk goes on, because TrackVTimingCallback reads clipIndex to find its
    // version.
    if (pass->owner) {
        ++pass->owner->clipCounter;
        pass->owner->clipIndex = selection;
    }
    // Remembers the selection the pass is being built for; gpuTform asks for a rebuild when the
    // current one differs.
    if (auto* track = dynamic_cast<_Track*>(renderNode)) track->builtSelection = selection;
    NodePassCodeRegister(owner, node, stack, context, selection, selection != -1);
    return true;
}

bool TrackVTimingCallback(GraphLibB* owner, BaseNode* node, RenderNode* renderNode, int32_t, uint32_t,
                          PtrArray<BaseNode>* stack, ShaderBuildContext* context) {
    GPUPass* pass = NodePassCodePass(context);
    if (!pass) return true;
    const ParamValue* param = renderNode ? renderNode->FindParam("select") : nullptr;
    const int32_t selection = param ? NodePassCodeRound(param->EvaluateAt(context->time)) : 0;
    // This block only prints. It needs a pass with no output node yet and clips at both the
    // selected position and the next, and leaves the selection as it is.
    if (!pass->outputNode && selection >= 0) {
        BaseNode* current = TrackLinkedNode(renderNode, selection);
        BaseNode* next = TrackLinkedNode(renderNode, selection + 1);
        auto* clip = current ? dynamic_cast<_Clip*>(current->renderNode) : nullptr;
        if (clip && next && dynamic_cast<_Clip*>(next->renderNode))
            std::printf("Dissolve end %d\n", int32_t(NodeGetValueAt(clip, kClipParamDissEnd)));
    }
    // With an owner the registered selection is GetVersion's answer for the clip and the curve's
    // value; without one the curve's value is used directly.
    const int32_t version =
        pass->owner ? pass->owner->GetVersion(pass->owner->clipIndex, selection) : selection;
    if (auto* track = dynamic_cast<_Track*>(renderNode)) track->builtSelection = version;
    NodePassCodeRegister(owner, node, stack, context, version, version != -1);
    return true;
}

// ---- Tracks ----

void _TrackM::gpuEval(GPUNode* passNode, std::string* code, uint32_t, uint32_t) {
    NodePassCodeTrackEval(passNode, code);
}

void _TrackV::gpuEval(GPUNode* passNode, std::string* code, uint32_t, uint32_t) {
    NodePassCodeTrackEval(passNode, code);
}

void _TrackM::gpuTform(GPUNode* passNode, ShaderBuildContext* context) {
    if (!passNode || !context) return;
    GPUPass* pass = passNode->pass;
    ShaderBuildContext child;
    NodePassCodeChild(child, context);
    const bool dissolve = pass && (pass->request.viewFlags & 2);
    const ParamValue* param = FindParam(dissolve ? "selectDissolve" : "select");
    const double value = param ? param->EvaluateAt(child.time) : 0.0;
    // Requests of kind 32 leave the selection alone and never ask for a rebuild here.
    if (!pass || pass->request.kind != 32) {
        selection = NodePassCodeRound(value);
        // Only a request: the carry below still follows the links already in the pass. Built for
        // 3, a curve value of 4.4 rounds to 4 and raises it.
        if (selection != builtSelection && pass) pass->rebuildRequest = 1;
    }
    NodePassCodeTrackCarry(passNode, context, child);
    if (pass && pass->owner) ++pass->owner->clipCounter;
}

void _TrackV::gpuTform(GPUNode* passNode, ShaderBuildContext* context) {
    if (!passNode || !context) return;
    GPUPass* pass = passNode->pass;
    ShaderBuildContext child;
    NodePassCodeChild(child, context);
    const ParamValue* param = FindParam("select");
    const int32_t fallback = param ? int32_t(param->EvaluateAt(child.time)) : 0;
    if (!pass || pass->request.kind != 32) {
        // Mapped through GetVersion as in the timing callback, because builtSelection holds a
        // version, not the raw curve value.
        selection =
            pass && pass->owner ? pass->owner->GetVersion(pass->owner->clipIndex, fallback) : fallback;
        if (selection != builtSelection && pass) pass->rebuildRequest = 1;
    }
    NodePassCodeTrackCarry(passNode, context, child);
}

// ---- Values ----

void _Value::gpuEval(GPUNode* passNode, std::string* code, uint32_t sourceKind, uint32_t sourceSlot) {
    if (!passNode || !code || passNode->evaluated) return;
    passNode->evaluated = 1;
    GPUPass* pass = passNode->pass;
    if (pass && pass->owner) pass->owner->EvalInputs(passNode, code);
    if (passNode->linkCounts[1] > 0) {
        // The links of slot kind 0 come first in the array, so their count is the index of the
        // first parameter link: with counts 2 and 1 it is links[2].
        const GPUInputLink& record = passNode->links[passNode->linkCounts[0]];
        const std::string name = passNode->VarName();
        NodeSlot* slot = passNode->node ? passNode->node->SlotOf(kSlotParam, sourceSlot) : nullptr;
        const std::string slotName = slot ? slot->name : std::string();
        if (record.source) {
            const std::string source = record.source->VarName();
            // For source kind 1 the slot's name is added to the variable's name, here and in the
            // unlinked case below.
            if (sourceKind == 1)
                code[2] += "  float4 " + name + slotName + " = " + source + ";\n";
            else
                code[2] += "  float4 " + name + " = " + source + ";\n";
        } else if (sourceKind == 0 || sourceKind == 1) {
            // An unlinked parameter becomes a uniform: declared in code[0], read into a plain
            // float in code[2].
            PassUniform* uniform = pass ? pass->AddUniform(passNode, 0) : nullptr;
            if (!uniform) {
                std::fputs("getGlobal_Float failed\n", stdout);
            } else {
                // Enough for any finite float: the longest %f text has a sign, 39 digits, a point
                // and 6 decimals, 47 characters.
                char line[64];
                std::snprintf(line, sizeof line, "%f", double(uniform->value));
                // The number goes into the shader as a comment only; the code reads the uniform by
                // name.
                code[0] += "float " + uniform->glslName + ";\t\t/* " + line + " */\n";
                code[2] += "  float " + name + (sourceKind == 1 ? slotName : std::string()) + " = " +
                           uniform->glslName + ";\n";
            }
        }
    }
    code[2] += "\n";
}

// ---- Caches ----

void _Cache::gpuEval(GPUNode* passNode, std::string* code, uint32_t, uint32_t) {
    if (!passNode || !code || passNode->evaluated) return;
    passNode->evaluated = 1;
    // EvalInputs is not called here: the cache's content comes as a texture drawn by inputPass.
    // Without that pass, or when AddInput gives no name, a constant colour is written instead.
    const char* sampler = inputPass && passNode->pass ? passNode->pass->AddInput(passNode, this) : nullptr;
    const std::string name = passNode->VarName();
    if (sampler) {
        code[0] += NodePassCodeFormat("sampler2D %s;\n", sampler);
        code[2] += NodePassCodeFormat("  float4 %s = tex2D( %s, texcoord0 );", name, sampler);
    } else {
        code[2] += NodePassCodeFormat("  float4 %s = float4( 1.0, 0, 0, 0 );", name);
    }
    // Ends the line written by either branch, as neither format has a line break of its own.
    code[2] += "\n";
}

void _Cache::gpuTform(GPUNode* passNode, ShaderBuildContext* context) {
    if (!passNode || !context) return;
    ShaderBuildContext child;
    NodePassCodeChild(child, context);
    // Without an input pass the caller's bounds and viewport stay as they were.
    if (!inputPass) return;
    // The time is set before the links are updated and the pass prepared, and the size is read
    // only after all three.
    if (inputPass->owner) inputPass->owner->SetTime(float(child.time), 0.0f);
    inputPass->UpdateLinks();
    inputPass->Prepare();
    // A corner rectangle, not a position and size: a 1920 x 1080 input gives 0, 0, 1920, 1080.
    // GPULib::RenderPass gets its target's size by subtracting such corners.
    const float size[4] = {0.0f, 0.0f, float(inputPass->width), float(inputPass->height)};
    std::copy(std::begin(size), std::end(size), context->bounds);
    context->boundsSet = true;
    // The pass size comes from the image rectangle: a pass reading a cache keeps its size.
    std::copy(std::begin(size), std::end(size), context->viewport);
}
