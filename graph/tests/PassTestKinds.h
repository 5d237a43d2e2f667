#pragma once
// Stand-ins for the pass code of the clip and loader kinds in the pass tests: the clips pass
// their input on, the loader gives a colour whose red is its "stockgamma" parameter as a uniform
// over a 64 x 48 image. Only the pass copies (event 7) are stand-ins; the live nodes keep their
// kinds, so the track structure and the timing callbacks work on them as usual.
#include "graph/GPULib.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderNode.h"

#include <string>

// The value of input slot 0, or a zero colour.
class PassTestThrough : public RenderNode {
public:
    explicit PassTestThrough(const RenderNode* source) : RenderNode(source) {
        node = source->node;
        CopyParams(source);
    }
    void gpuEval(GPUNode* passNode, std::string* code, uint32_t, uint32_t) override {
        if (passNode->evaluated) return;
        passNode->evaluated = 1;
        passNode->pass->owner->EvalInputs(passNode, code);
        code[2] += "  vec4 " + passNode->VarName() + " = " + Input(passNode) + ";\n";
    }
    void gpuTform(GPUNode* passNode, ShaderBuildContext* context) override {
        ShaderBuildContext child;
        child.time = context->time * context->timeScale;
        child.pass = context->pass;
        GPUInputLink* in = passNode->LinkOf(kSlotInput, 0);
        if (in && in->source && in->source->copy) in->source->copy->gpuTform(in->source, &child);
        std::copy(std::begin(child.viewport), std::end(child.viewport), context->viewport);
        context->UnionBounds(child);
        context->AppendVertexCode(child);
        context->vertexBody.Append(
            ("  vec4 " + passNode->VarName() + " = " + Input(passNode) + ";\n").c_str());
    }
    static std::string Input(GPUNode* passNode) {
        GPUInputLink* in = passNode->LinkOf(kSlotInput, 0);
        return in && in->source ? in->source->VarName() : std::string("vec4( 0.0 )");
    }
};

class PassTestColour : public RenderNode {
public:
    explicit PassTestColour(const RenderNode* source) : RenderNode(source) {
        node = source->node;
        CopyParams(source);
    }
    void gpuEval(GPUNode* passNode, std::string* code, uint32_t, uint32_t) override {
        if (passNode->evaluated) return;
        passNode->evaluated = 1;
        PassUniform* red = passNode->pass->AddUniform(passNode, 5);
        const std::string name = red ? red->glslName : "0.0";
        if (red) code[0] += "uniform float " + name + ";\n";
        code[2] += "  vec4 " + passNode->VarName() + " = vec4( " + name + ", 0.25, 0.5, 1.0 );\n" + extra;
    }
    void gpuTform(GPUNode* passNode, ShaderBuildContext* context) override {
        const float image[4] = {0.0f, 0.0f, 64.0f, 48.0f};
        std::copy(std::begin(image), std::end(image), context->viewport);
        context->vertexBody.Append(("  vec4 " + passNode->VarName() + " = ftransform();\n").c_str());
    }
    std::string extra; // appended to the body (a test changes the text with it)
};

template <NodeSetupFunc Real, class Copy>
RenderNode* PassTestSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event) {
    if (event == 7) return current ? new Copy(current) : nullptr;
    return Real(library, node, current, event);
}

// Installs the stand-ins in the library, also on the nodes it already has.
inline void PassTestStandIns(GraphLibB* library) {
    library->SetKindSetup("Loader", PassTestSetup<LoaderKindSetup, PassTestColour>);
    library->SetKindSetup("ClipM", PassTestSetup<ClipMKindSetup, PassTestThrough>);
    library->SetKindSetup("ClipV", PassTestSetup<ClipVKindSetup, PassTestThrough>);
    for (BaseGraph* graph : library->graphLib->graphs)
        for (BaseNode* node : graph->nodes) {
            if (node->kind == "Loader") node->setup = PassTestSetup<LoaderKindSetup, PassTestColour>;
            if (node->kind == "ClipM") node->setup = PassTestSetup<ClipMKindSetup, PassTestThrough>;
            if (node->kind == "ClipV") node->setup = PassTestSetup<ClipVKindSetup, PassTestThrough>;
        }
}
