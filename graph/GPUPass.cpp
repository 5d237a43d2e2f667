// GPU passes: pass nodes and their names, uniforms and texture inputs, linking a pass node to its
// sources while the graph is walked, the per-frame measure, and the generated shader texts.
#include "graph/GPULib.h"

#include "engine/RenderPicture.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/RenderNode.h"
#include "media/cache/PtrArray.h"
#include "media/cache/base/FileCache.h"
#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- Names ----

void GPURewriteUnderscores(std::string& text) {
    // Each step turns only the first underscore of a pair into 'O' and searches again from the
    // same place, so longer runs are handled too: "a__b" becomes "aO_b" and "a___b" becomes
    // "aOO_b". Every step removes one underscore, so the loop ends.
    size_t at = text.find("__");
    while (at != std::string::npos) {
        text[at] = 'O';
        at = text.find("__", at);
    }
}

void GPURewriteUnderscores(StrBuf& text) {
    std::string copy = text.Text();
    GPURewriteUnderscores(copy);
    text.Set(copy.c_str());
}

// Builds the key under which a pass node is stored and found again, so adding and looking up must
// pass the same node, stack and suffix. Node "Blur" in library "Sub1", entered through reference
// node "Ref", gives "Blur_Sub1_Ref"; with suffix "size" it gives "Blur__size_Sub1_Ref". A null
// node gives an empty path.
std::string GPUPass::MakeNodePath(const PtrArray<BaseNode>* stack, const BaseNode* node, const char* suffix) {
    if (!node) return std::string();
    std::string path = node->name;
    if (suffix) {
        path += "__";
        path += suffix;
    }
    path += "_";
    if (node->graph && node->graph->lib && node->graph->lib->owner) path += node->graph->lib->owner->name;
    // Entry 0 of the stack is skipped and entry top is included. The reference nodes in the path
    // keep apart two uses of the same inner node.
    if (stack)
        for (uint32_t i = 1; i <= stack->top && i < stack->capacity; ++i) {
            const BaseNode* ref = stack->items[i];
            if (!ref) break;
            path += "_";
            path += ref->name;
        }
    return path;
}

// ---- Pass nodes ----

GPUNode* GPUNode::Make(const uint16_t counts[3]) {
    // The node and its link records share one allocation, with the records directly behind the
    // node. The number of links is therefore fixed here and cannot grow later.
    const size_t links = size_t(counts[0]) + counts[1] + counts[2];
    void* block = ::operator new(sizeof(GPUNode) + links * sizeof(GPUInputLink));
    auto* node = new (block) GPUNode();
    node->links = reinterpret_cast<GPUInputLink*>(static_cast<char*>(block) + sizeof(GPUNode));
    // Zeroed records have a null source, which is how a slot that finds no source stays marked.
    std::memset(static_cast<void*>(node->links), 0, links * sizeof(GPUInputLink));
    for (int i = 0; i < 3; ++i)
        node->linkCounts[i] = counts[i];
    return node;
}

// The block came from a plain operator new, so the destructor is run by hand and the block
// released the same way. The link records go with it.
void GPUNode::Free(GPUNode* node) {
    if (!node) return;
    node->~GPUNode();
    ::operator delete(static_cast<void*>(node));
}

// Finds the record of a slot in the flat array laid out as masks, parameters, inputs. With counts
// 1, 3 and 2, parameter slot 0 is links[1 + 2] = links[3] and input slot 1 is links[4 + 0] =
// links[4]. LinkNodeInputs fills the array in this same order.
GPUInputLink* GPUNode::LinkOf(int32_t slotKind, uint32_t slotIndex) {
    uint32_t group = 0, before = 0;
    switch (slotKind) {
    case kSlotMask:
        group = 0;
        break;
    case kSlotParam:
    case kLinkParamTarget:
    case kLinkParamSource:
        group = 1;
        before = linkCounts[0];
        break;
    case kSlotInput:
        group = 2;
        before = uint32_t(linkCounts[0]) + linkCounts[1];
        break;
    default:
        return nullptr;
    }
    // Also refuses every index of an empty group, so the subtraction below cannot wrap.
    if (slotIndex >= linkCounts[group]) return nullptr;
    // Each kind's records run from its last slot to its first.
    return &links[before + (linkCounts[group] - 1 - slotIndex)];
}

// GLSL identifiers cannot start with a digit and the "gl_" prefix is reserved, so such names get
// an "n" in front: "3Blur" becomes "n3Blur". An empty name becomes "n".
std::string GPUNode::VarName() const {
    const bool digitFirst = !name.empty() && name[0] >= '0' && name[0] <= '9';
    if (digitFirst || name.rfind("gl_", 0) == 0 || name.empty()) return "n" + name;
    return name;
}

// ---- Passes ----

namespace {

FileCache* GPUPassFrameCache(const GPULib* owner) {
    return owner && owner->renderSystem ? owner->renderSystem->frameCache : nullptr;
}

// Releases a pass node's copy through the callback that made it.
void GPUPassReleaseCopy(GPUNode* node) {
    if (!node->copy) return;
    // AddNode gets the copy from the setup callback, so the same callback is told to destroy it; a
    // copy on a node without a callback just loses one reference.
    if (node->setup)
        node->setup(nullptr, node->node, node->copy, kNodeDestroyed);
    else
        node->copy->DecRef();
    node->copy = nullptr;
}

} // namespace

GPUPass::GPUPass(GPULib* owningLib, const char* passName) : name(passName ? passName : ""), owner(owningLib) {
    request.kind = 6;
    uniforms.reserve(50);
    nodes.reserve(50);
    // Without an owner, render system or frame cache no id is requested, and the destructor
    // repeats the same lookup before giving the id back.
    if (FileCache* cache = GPUPassFrameCache(owner))
        cacheId = cache->NewCacheId(owner->label.empty() ? nullptr : owner->label.c_str());
}

GPUPass::~GPUPass() {
    RenderSystem* system = owner ? owner->renderSystem : nullptr;
    if (target && system) Picture2ReleaseRoll(system, target);
    target = nullptr;
    for (PassInput* input : inputs) {
        if (system)
            for (RenderPicture* picture : input->pictures)
                system->ReleaseRenderPicture(picture);
        delete input;
    }
    inputs.clear();
    // Copies are released before their nodes are freed, because the release needs the node's
    // callback and its graph node pointer.
    for (size_t i = nodes.size(); i-- > 0;) {
        GPUNode* node = nodes[i];
        if (!node->setup && node->copy) LogPrintf(2, "ERROR: GPUPass gnode not found\n");
        GPUPassReleaseCopy(node);
        GPUNode::Free(node);
    }
    nodes.clear();
    ReleaseProgram();
    for (PassUniform* uniform : uniforms)
        delete uniform;
    uniforms.clear();
    if (cacheId)
        if (FileCache* cache = GPUPassFrameCache(owner)) cache->FreeCacheId(cacheId);
}

// Binary search over nodes, which are kept sorted by RenderLibNameCompare. On a miss, index
// receives the place where the path would have to be inserted to keep that order.
bool GPUPass::FindNodeSlot(const std::string& path, size_t* index) const {
    size_t low = 0, high = nodes.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        const int32_t order = RenderLibNameCompare(path.c_str(), nodes[mid]->name.c_str());
        if (order == 0) {
            *index = mid;
            return true;
        }
        if (order < 0)
            high = mid;
        else
            low = mid + 1;
    }
    *index = low;
    return false;
}

GPUNode* GPUPass::FindNode(const std::string& path) const {
    size_t index = 0;
    return FindNodeSlot(path, &index) ? nodes[index] : nullptr;
}

// Does not check for duplicates itself; AddNode has already refused a path that exists.
void GPUPass::InsertNode(GPUNode* node) {
    size_t index = 0;
    FindNodeSlot(node->name, &index);
    nodes.insert(nodes.begin() + std::ptrdiff_t(index), node);
    // The first node inserted becomes the pass's output. It is held by pointer, so later nodes
    // sorted in front of it do not change the choice.
    if (!outputNode) {
        outputNode = node;
        outputSlotKind = 0;
        outputSlotIndex = 0;
    }
}

// Returns null for a path already in the pass as well as for a null node, so a caller that wants
// the existing node must use FindNode, as LinkNodeInputs does.
GPUNode* GPUPass::AddNode(const std::string& path, BaseNode* node, int16_t paramIndex, int32_t selectedLink) {
    size_t index = 0;
    if (!node || FindNodeSlot(path, &index)) return nullptr;
    // Counted in the order masks, parameters, inputs, which LinkOf and LinkNodeInputs rely on.
    const uint16_t counts[3] = {uint16_t(node->CountSlots(kSlotMask)),
                                uint16_t(node->CountSlots(kLinkParamTarget)),
                                uint16_t(node->CountSlots(kSlotInput))};
    GPUNode* made = GPUNode::Make(counts);
    made->name = path;
    made->pass = this;
    made->node = node;
    made->paramIndex = paramIndex;
    made->selectedLink = selectedLink;
    // The pass works on its own copy of the RenderNode, made by the kind's callback. A node
    // without a callback gets no copy, and the steps that use copies pass over it.
    if (node->setup) {
        made->setup = node->setup;
        made->copy = node->setup(nullptr, node, node->renderNode, 7);
    }
    InsertNode(made);
    return made;
}

// Finds or makes the uniform for one parameter. A node with paramIndex of 0 or more stands for a
// single reference-node parameter, whose copy holds it at index 0, so the argument is then
// ignored.
PassUniform* GPUPass::AddUniform(GPUNode* gpuNode, int32_t paramIndex) {
    if (!gpuNode) return nullptr;
    const bool parameterNode = gpuNode->paramIndex >= 0;
    ParamValue* param = nullptr;
    if (gpuNode->copy) param = gpuNode->copy->ParamAt(parameterNode ? 0 : size_t(std::max(paramIndex, 0)));
    // A negative index on an ordinary node was raised to 0 for the lookup above; the result is
    // dropped here so that it counts as not found.
    if (!parameterNode && paramIndex < 0) param = nullptr;
    if (!param) {
        std::fputs("Par not found\n", stdout);
        LogPrintf(2, "ERROR: parlavel null\n");
        return nullptr;
    }
    // Node "Blur_Sub1" with parameter "size" gives "g_Blur_Sub1size". A parameter node already
    // carries the parameter's name in its path, so nothing is added.
    std::string key = "g_" + gpuNode->name;
    if (!parameterNode) key += param->name;
    size_t low = 0, high = uniforms.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        const int32_t order = RenderLibNameCompare(key.c_str(), uniforms[mid]->key.c_str());
        // A second request shares the existing uniform and leaves its value alone.
        if (order == 0) return uniforms[mid];
        if (order < 0)
            high = mid;
        else
            low = mid + 1;
    }
    auto* uniform = new PassUniform();
    uniform->node = gpuNode->node;
    uniform->copy = gpuNode->copy;
    // This is the index on the live node, which UpdateLinks reads from, not the index in the copy.
    uniform->paramIndex = parameterNode ? gpuNode->paramIndex : int16_t(paramIndex);
    uniform->value = param->GetNumber();
    uniform->key = key;
    // The name as it stands in the finished text, which rewrites runs of underscores.
    uniform->glslName = key;
    GPURewriteUnderscores(uniform->glslName);
    uniforms.insert(uniforms.begin() + std::ptrdiff_t(low), uniform);
    return uniform;
}

// Takes the key as AddUniform built it and returns the rewritten name, or null when there is none:
// "g_Blur__size_Sub1" gives "g_BlurO_size_Sub1". The text belongs to the uniform and lasts as long
// as it does.
const char* GPUPass::UniformName(const std::string& key) const {
    size_t low = 0, high = uniforms.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        const int32_t order = RenderLibNameCompare(key.c_str(), uniforms[mid]->key.c_str());
        if (order == 0) return uniforms[mid]->glslName.c_str();
        if (order < 0)
            high = mid;
        else
            low = mid + 1;
    }
    return nullptr;
}

const char* GPUPass::AddInput(GPUNode* gpuNode, RenderNode* source) {
    // The pair of pass node and source identifies an input, so asking again returns the same
    // sampler and uses no further texture unit.
    for (PassInput* input : inputs)
        if (input->gpuNode == gpuNode && input->source == source) return input->samplerName.c_str();
    if (inputs.size() >= size_t(kMaxInputs)) {
        // The binding tables hold eight texture units.
        if (!m_InputsRefused) LogPrintf(2, "ERROR: pass %s has more than 8 inputs\n", name.c_str());
        m_InputsRefused = true;
        return nullptr;
    }
    auto* input = new PassInput();
    input->gpuNode = gpuNode;
    input->source = source;
    input->samplerName = "s" + (gpuNode ? gpuNode->name : std::string());
    GPURewriteUnderscores(input->samplerName);
    inputs.push_back(input);
    return input->samplerName.c_str();
}

// Copies the current numbers of the live graph nodes into the uniforms and into the pass's own
// node copies. A uniform whose live parameter is gone keeps its last value.
void GPUPass::UpdateLinks() {
    for (PassUniform* uniform : uniforms) {
        RenderNode* live = uniform->node ? uniform->node->renderNode : nullptr;
        ParamValue* param =
            live && uniform->paramIndex >= 0 ? live->ParamAt(size_t(uniform->paramIndex)) : nullptr;
        if (!param) continue;
        uniform->value = param->GetNumber();
        if (!uniform->copy) continue;
        // The copy behind a reference node's parameter holds only that one parameter, at index 0,
        // while the live node has it at its own index.
        const size_t at = uniform->node->isRef ? 0 : size_t(uniform->paramIndex);
        if (ParamValue* copied = uniform->copy->ParamAt(at)) copied->SetFloat(uniform->value);
    }
}

void GPUPass::SetUniforms() {
    if (!compiledProgram) return;
    for (PassUniform* uniform : uniforms)
        compiledProgram->SetFloat(uniform->glslName.c_str(), uniform->value);
}

// Order matters: the context is reset first, then given the pass and time, and only then does the
// output node's kind run and fill it. The size is read last, from what the kinds left there.
void GPUPass::MeasureStep() {
    if (owner) owner->ClearFrameOutputs();
    shaderContext.Reset();
    shaderContext.pass = this;
    shaderContext.time = owner ? owner->time : 0.0f;
    if (outputNode && outputNode->copy) outputNode->copy->gpuTform(outputNode, &shaderContext);
    // The size is the image rectangle the kinds carry up from the media (the bounds stay as the
    // kinds set them); a pass without media measures 0 x 0.
    width = shaderContext.PassWidth();
    height = shaderContext.PassHeight();
}

void GPUPass::Measure() {
    MeasureStep();
}

void GPUPass::Prepare() {
    if (!outputNode) {
        LogPrintf(2, "ERROR: startLink nullptr in pass %s\n", name.c_str());
        return;
    }
    // Measured first, so that the copies are prepared with the pass's size and context already up
    // to date.
    MeasureStep();
    for (GPUNode* node : nodes)
        if (node->copy) node->copy->Prepare(this);
}

void GPUPass::Refresh() {
    // Must come before Prepare, because measuring and preparing run on the copies that this call
    // brings up to date.
    UpdateLinks();
    Prepare();
}

void GPUPass::ClearMarks() {
    for (GPUNode* node : nodes)
        node->evaluated = 0;
}

// Generates the shader texts from the output node and builds the program. It does nothing while
// compiled is set; ReleaseProgram clears that flag and so allows a rebuild.
void GPUPass::Compile() {
    if (!outputNode) {
        LogPrintf(2, "ERROR: Can't render selected node\n");
        return;
    }
    if (compiled) return;
    std::string code[3];
    StrBuf fragment;
    // Marks left from an earlier evaluation would otherwise carry over into this one.
    ClearMarks();
    if (outputNode->copy) outputNode->copy->gpuEval(outputNode, code, outputSlotKind, outputSlotIndex);
    const std::string output = outputNode->VarName();
    shaderContext.vertexShader.Clear();
    const bool openGL = owner && owner->deviceKind == kRenderDeviceOpenGL;
    if (openGL) {
        fragment.Append("/* ---------fragment shader-------- */\n");
        // The first code text goes ahead of main, at global scope; the second and third form its
        // body, in that order.
        fragment.AppendFormat("%s\n", code[0].c_str());
        fragment.Append("void main(){\n");
        fragment.AppendFormat("%s\n", code[1].c_str());
        fragment.AppendFormat("%s\n", code[2].c_str());
        fragment.AppendFormat("  gl_FragColor = %s;\n", output.c_str());
        fragment.Append("}\n");
        // GLSL reserves names containing two underscores. The whole text is rewritten by the rule
        // used for glslName and samplerName, so names set from outside still match those in the
        // shader.
        GPURewriteUnderscores(fragment);

        StrBuf& vertex = shaderContext.vertexShader;
        vertex.Append("/* ---------vertex shader-------- */\n");
        vertex.AppendFormat("%s", shaderContext.vertexDeclarations.Text());
        vertex.Append("void main()\n{\n");
        for (int unit = 0; unit < 8; ++unit)
            vertex.AppendFormat("  gl_TexCoord[%d] = gl_MultiTexCoord%d;\n", unit, unit);
        vertex.AppendFormat("%s", shaderContext.vertexBody.Text());
        vertex.AppendFormat("  gl_Position = %s;\n", output.c_str());
        vertex.Append("}\n");
        GPURewriteUnderscores(vertex);
    }
    fragmentText = fragment.Text();
    vertexText = shaderContext.vertexShader.Text();

    // Must run before compiled is set below, since it clears the flag along with the old program.
    ReleaseProgram();
    RenderSystem* system = owner ? owner->renderSystem : nullptr;
    if (!openGL) {
        // Only the OpenGL device takes generated texts: nothing to build for another dialect.
        compiled = 1;
        return;
    }
    // Here and after a failed build compiled stays 0, so the next call tries again.
    if (!system) return;
    compiledProgram = system->CreateShaderVF("id", vertexText.c_str(), int(vertexText.size()),
                                             fragmentText.c_str(), int(fragmentText.size()));
    if (!compiledProgram) {
        LogPrintf(2, "ERROR: shader program for pass '%s' failed to build\n", name.c_str());
        return;
    }
    compiledProgram->SetQuiet(true);
    compiled = 1;
}

// True when the pass is a built OpenGL pass without mipmaps or dependencies, its single input
// comes from a _Loader, and each node's kind reports that it keeps the picture. One node without a
// copy, or with flag 32 set, is enough to make it false.
bool GPUPass::CopiesInput() const {
    if (!owner || owner->deviceKind != kRenderDeviceOpenGL || !compiledProgram) return false;
    if (mipmap || !dependencies.empty() || inputs.size() != 1 || !inputs[0]) return false;
    if (!dynamic_cast<_Loader*>(inputs[0]->source)) return false;
    for (GPUNode* node : nodes)
        if (!node->copy || (node->copy->flags & 32) || !node->copy->gpuKeepsPicture(node)) return false;
    return true;
}

// Dependencies are compiled before this pass, from the last to the first. There is no visited
// mark, so they must not form a cycle.
void GPUPass::CompileAll() {
    for (size_t i = dependencies.size(); i-- > 0;)
        dependencies[i]->CompileAll();
    Compile();
}

// Clears the flag even when there is no program, since a pass for another device counts as
// compiled without one.
void GPUPass::ReleaseProgram() {
    compiled = 0;
    if (!compiledProgram) return;
    // program may point to the same shader, so it is cleared before the release to avoid a
    // dangling pointer; a different shader there is left alone.
    if (program == compiledProgram) program = nullptr;
    if (owner && owner->renderSystem) owner->renderSystem->ReleaseShader(compiledProgram);
    compiledProgram = nullptr;
}

// ---- Linking a pass node while the graph is walked ----

void GraphLib::LinkNodeInputs(GPUPass* pass, GPUNode* gpuNode, PtrArray<BaseNode>* stack, BaseNode* node,
                              ShaderBuildContext* context) {
    if (!pass || !gpuNode || !node || !stack) return;
    if (context) context->pass = pass;
    static const int32_t kinds[3] = {kSlotMask, kLinkParamTarget, kSlotInput};
    // Runs on across all three kinds. With counts 1, 3 and 2, record 0 is mask 0, records 1 to 3
    // are parameters 2, 1, 0 and records 4 and 5 are inputs 1 and 0, matching LinkOf.
    uint32_t j = 0;
    for (int k = 0; k < 3; ++k) {
        const int32_t kind = kinds[k];
        for (uint32_t n = gpuNode->linkCounts[k]; n-- > 0; ++j) {
            // Only input slot 0 follows the selected link; other slots use link 0, and a negative
            // selection counts as 0.
            const uint32_t link = kind == kSlotInput && n == 0 && gpuNode->selectedLink != 0
                                      ? uint32_t(std::max(gpuNode->selectedLink, 0))
                                      : 0;
            // The walk must come before the lookup: it lets the source's kind add its pass node,
            // which FindNode then finds by path.
            EvalInput(stack, node, kind, n, context, link);
            SlotRef found;
            PtrArray<BaseNode>* there = nullptr;
            const int32_t result = ResolveInput(stack, node, kind, n, &found, &there, link);
            if ((result == 1 || result == 2) && found.node) {
                GPUInputLink& record = gpuNode->links[j];
                record.sourceSlot = int16_t(found.index);
                record.sourceKind = found.kind == kLinkParamSource ? 1 : 0;
                if (result == 1) {
                    record.source = pass->FindNode(GPUPass::MakeNodePath(there, found.node, nullptr));
                } else {
                    // An unlinked slot of a reference node: the reference node's parameter becomes a
                    // node of its own whose value is a uniform.
                    RenderNode* refObject = found.node->renderNode;
                    ParamValue* param = refObject ? refObject->ParamAt(found.index) : nullptr;
                    NodeSlot* slot = found.node->SlotOf(found.kind, found.index);
                    const std::string suffix = param ? param->name : slot ? slot->name : std::string();
                    const std::string path = GPUPass::MakeNodePath(there, found.node, suffix.c_str());
                    GPUNode* made = pass->AddNode(path, found.node, int16_t(found.index), 0);
                    // A null from AddNode means another slot already made this parameter node. The
                    // parameter is then not appended again, so it stays at index 0, where
                    // AddUniform and UpdateLinks read it.
                    if (made && made->copy && param) made->copy->params.emplace_back(*param);
                    record.source = pass->FindNode(path);
                }
            }
            // The stack copy belongs to this caller; when nothing was resolved the pointer is null
            // and the delete does nothing.
            delete there;
        }
    }
}
