#pragma once
// The compiled GPU form of one graph for one render instance. A GPULib holds GPUPasses: the main
// pass "MainPass", into which the graph walk puts every node it reaches, and the output passes
// into which BuildPasses splits that node set so that each can be drawn by one fragment program.
// Each pass keeps its own copies of the nodes (GPUNode, with a RenderNode copy made by the kind's
// setup callback), the links between them, the uniforms and texture inputs the node kinds ask
// for, and the generated shader texts.
//
// Ownership: a GPULib owns its passes, its version curve and its label; a pass owns its nodes
// (and their copies, released through the node's setup callback), uniforms, inputs, program
// reference, target picture and frame-cache id. A FrameResult owns its FrameOutputs.
// Threads: passes and outputPasses change under the GPULib's lock (inside the engine lock); the
// rest is used by the one consumer that owns the instance.
#include "engine/RenderSystem.h"
#include "engine/ShaderBuildContext.h"
#include "platform/Locked.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AnimCurve;
class BaseNode;
class GPULib;
class GPUPass;
class GraphLibB;
class RenderNode;
class RenderPicture;
template <class T> class PtrArray;
namespace orvel {
class Object;
}

// What a consumer asks of one frame; copied into the main pass and the first output pass.
struct RenderRequest {
    uint32_t kind = 0;      // 2 prefetch, 10 display, 16 source files, 32 source information
    uint32_t viewFlags = 0; // 2: tracks select through "selectDissolve"; 4 and 8 the eyes
    int32_t level = 0;
    float param = 0.0f;
    uint8_t sourceFlag = 0;
    uint8_t skipFailed = 0;
    uint8_t exactFrame = 1;
    // When the output pass would only copy its one loader's frame, the frame goes straight into
    // the pass's target and nothing is drawn (the same picture, without the pass's draw). Off
    // unless the consumer asks.
    uint8_t directInput = 0;
};

// One source of a frame, added by a loader while the graph is measured or prepared.
struct FrameOutput {
    FrameOutput() = default;
    ~FrameOutput();
    FrameOutput(const FrameOutput&) = delete;
    FrameOutput& operator=(const FrameOutput&) = delete;

    int32_t frame = -1;
    std::string name;
    orvel::Object* metaData = nullptr; // counted, released with the entry
    float scale[2] = {1.0f, 1.0f};
    std::string text;
    uint64_t value = 0;
};

// A consumer's record of one request.
struct FrameResult {
    FrameResult() = default;
    ~FrameResult() { Clear(); }
    FrameResult(const FrameResult&) = delete;
    FrameResult& operator=(const FrameResult&) = delete;
    // Deletes the outputs.
    void Clear();

    uint8_t done = 0;
    int32_t state = 0; // 0 pending, 1 ready, 2 failed or missing, 3 no inputs
    std::vector<FrameOutput*> outputs;
};

struct GPUNode;

// The source of one slot of a pass node.
struct GPUInputLink {
    GPUNode* source;
    uint32_t sourceKind; // 0 an output slot, 1 a parameter used as a link source
    int16_t sourceSlot;
};

// A node of a pass: its path, graph node, private copy and one link record per mask, parameter
// and input slot (masks first, then parameters, then inputs, each kind from its last slot to its
// first). Made by Make with the link records zeroed in the same block; freed by Free.
struct GPUNode {
    static GPUNode* Make(const uint16_t counts[3]);
    static void Free(GPUNode* node);

    // The link record of the slot (kind 6 mask, 1/4/5 parameter, 2 input), or null.
    GPUInputLink* LinkOf(int32_t slotKind, uint32_t slotIndex);
    uint32_t LinkCount() const { return uint32_t(linkCounts[0]) + linkCounts[1] + linkCounts[2]; }
    // The name of this node's value in the shader text: the path, with "n" in front when the path
    // is no valid shader identifier (a leading digit, or the reserved "gl_").
    std::string VarName() const;

    std::string name;
    BaseNode* node = nullptr;
    RenderNode* copy = nullptr;
    // The callback that made the copy; it releases it (event 4) when the pass goes.
    RenderNode* (*setup)(GraphLibB*, BaseNode*, RenderNode*, int32_t) = nullptr;
    int16_t paramIndex = -1;
    int32_t selectedLink = 0;
    GPUPass* pass = nullptr;
    uint8_t evaluated = 0;
    uint16_t linkCounts[4] = {};
    GPUInputLink* links = nullptr; // in the same block, after the record
};

// One texture input of a pass; its position in the pass's inputs is its texture unit.
struct PassInput {
    GPUNode* gpuNode = nullptr;
    std::string samplerName;
    RenderNode* source = nullptr;
    std::string fileName; // empty: none bound yet
    TextureDesc images[2] = {};
    std::vector<RenderPicture*> pictures;
};

// A parameter that the shader reads as a uniform.
struct PassUniform {
    BaseNode* node = nullptr;
    RenderNode* copy = nullptr;
    int16_t paramIndex = 0;
    std::string key;
    float value = 0.0f;
    std::string glslName;
};

// The shader-text rewrite of names: every run of n >= 2 underscores becomes n - 1 letters "O" and
// one "_" (a double underscore is reserved in shader names).
void GPURewriteUnderscores(std::string& text);
void GPURewriteUnderscores(StrBuf& text);

class GPUPass {
public:
    static constexpr int kMaxInputs = 8;

    GPUPass(GPULib* owningLib, const char* passName);
    // Releases the target, the inputs' pictures, the nodes' copies (through each node's setup
    // callback, event 4), the program and the frame-cache id.
    ~GPUPass();
    GPUPass(const GPUPass&) = delete;
    GPUPass& operator=(const GPUPass&) = delete;

    // ---- Building (the node kinds call these) ----
    // The node's name; "__" and the suffix when given; "_" and its library's name; "_" and the
    // name of each reference node on the stack from the bottom up.
    static std::string MakeNodePath(const PtrArray<BaseNode>* stack, const BaseNode* node,
                                    const char* suffix);
    // A new pass node for the path with the key (parameter index, selected link); null when the
    // path exists. The node's setup callback makes its private copy (event 7).
    GPUNode* AddNode(const std::string& path, BaseNode* node, int16_t paramIndex, int32_t selectedLink);
    GPUNode* FindNode(const std::string& path) const;
    // Bisection: true with the index of the path, else false with the index it would take.
    bool FindNodeSlot(const std::string& path, size_t* index) const;
    // The uniform carrying the parameter (a parameter node's own parameter); null when missing.
    PassUniform* AddUniform(GPUNode* gpuNode, int32_t paramIndex);
    const char* UniformName(const std::string& key) const;
    // The sampler name of the input (the same node and source give the same input); null past the
    // eight texture units.
    const char* AddInput(GPUNode* gpuNode, RenderNode* source);

    // ---- Per frame ----
    // The uniforms take the live graph's parameter values, and so do the copies' parameters.
    void UpdateLinks();
    // The uniforms into the compiled program.
    void SetUniforms();
    // The output node's transform with a fresh context: the pass's size and vertex code.
    void Measure();
    // Measure, then every copy's Prepare.
    void Prepare();
    void Refresh();
    void ClearMarks();

    // Whether drawing the pass would give its one loader input's frame unchanged: an OpenGL
    // program built, one input and it a loader's, every node keeping the picture, no mipmaps and
    // no pass it depends on.
    bool CopiesInput() const;

    // ---- Programs ----
    // Generates the texts and builds the program, once until ReleaseProgram.
    void Compile();
    // The dependencies (last first), then this pass.
    void CompileAll();
    void ReleaseProgram();

    uint64_t cacheId = 0;
    std::string name;
    ShaderProgram* program = nullptr;
    RenderPicture* inputPictures[kMaxInputs] = {};
    std::string samplerNames[kMaxInputs];
    RenderPicture* target = nullptr;
    uint8_t mipmap = 0;
    uint8_t mode = 0;
    std::vector<GPUPass*> dependencies;
    float viewport[4] = {};
    ShaderBuildContext shaderContext;
    int32_t width = 0;
    int32_t height = 0;
    uint8_t rebuildRequest = 0;
    RenderRequest request; // kind 6 until a request is copied in
    uint8_t compiled = 0;
    std::vector<PassUniform*> uniforms;
    std::vector<PassInput*> inputs;
    GPULib* owner = nullptr;
    std::vector<GPUNode*> nodes;
    GPUNode* outputNode = nullptr;
    uint32_t outputSlotKind = 0;
    uint16_t outputSlotIndex = 0;
    ShaderProgram* compiledProgram = nullptr;
    uint64_t draws = 0; // times the target was drawn
    // The last binding put the loader's frame straight into the target (nothing to draw), and
    // the file whose frame the target holds so (empty once the pass draws into it).
    uint8_t directBound = 0;
    std::string directFile;
    // The texts of the last compile (also when the program did not build).
    std::string fragmentText;
    std::string vertexText;

private:
    void InsertNode(GPUNode* node);
    void MeasureStep();
    bool m_InputsRefused = false;
};

// What BindInputs hands its caller: the pass's program and what its eight texture units read.
struct PassBindings {
    ShaderProgram* program = nullptr;
    RenderPicture* pictures[GPUPass::kMaxInputs] = {};
    std::string samplerNames[GPUPass::kMaxInputs];
};

// How long BindInputs waits for a frame that is still loading when the request does not ask it
// not to wait (milliseconds); then the frame counts as loading and the request is not done.
extern int32_t g_BindInputsWaitMs;

class GPULib {
public:
    explicit GPULib(RenderSystem* system);
    // Empties the result's list, deletes the passes from the last to the first.
    ~GPULib();
    GPULib(const GPULib&) = delete;
    GPULib& operator=(const GPULib&) = delete;

    GPUPass* AddPass(const char* passName);
    GPUPass* FindPass(const char* passName);
    void RemovePass(GPUPass* pass);

    // Copies S (the link's source in the main pass) into the pass, as a pass node of that path.
    // Null when the pass holds the path.
    GPUNode* CopyNode(GPUPass* pass, GPUNode* source);
    // A pass node named after the producing pass whose copy is a new cache object reading it.
    GPUNode* AddCacheNode(GPUPass* pass, const std::string& path, GPUNode* source, GPUPass* producer);

    // Splits the main pass into output passes.
    void BuildPasses();
    // out: what the link became (kind 4 with the pass of its own, or 3 with none).
    struct PassOut {
        int32_t kind = 3;
        int32_t flag = 0;
        GPUPass* pass = nullptr;
    };
    GPUPass* GetOrCreateOutputPass(GPUInputLink* link, const std::string& passName, bool rootCopy);
    void BuildPassNodes(GPUInputLink* link, GPUNode* parent, PassOut* out, GPUPass* pass, bool rootCopy);
    // Every linked source's code, in link order; the number of links.
    int32_t EvalInputs(GPUNode* gpuNode, std::string* code);

    void SetTime(float newTime, float newRate);
    // The override, else the version curve at the clip index (truncated), else the default.
    int32_t GetVersion(int32_t clip, int32_t defaultVersion);
    // No version override any more: the version curve (or each stack's own selection) decides.
    void ClearVersionOverride();
    // The next version of the selected clip as the override; false when there is none.
    bool NextVersion();
    void ReleasePrograms();
    void CompileOutput();

    // ---- Drawing ----
    // Binds the cached frames of the pass's loader inputs for the current frame (uploading a
    // frame only when its file changed) and fills the pass's table and the caller's: 3 for a
    // pass without inputs, else the worst loader input (0 loading or no loader, 1 ready, 2
    // failed or without source). Clears the request's exactFrame when the cache holds another
    // frame than the one asked for. With the request's directInput, a pass that only copies its
    // loader's frame (CopiesInput) gets the frame in its target instead, and directBound: the
    // target is then the picture, with nothing to draw.
    int32_t BindInputs(GPUPass* pass, PassBindings* table, RenderRequest* request);
    // Draws the pass into its pooled target of the viewport's size (taking a new one when the
    // size changed) and leaves the target displayable; the target (null when none could be
    // made). A viewport under one pixel draws nothing and gives the target held.
    RenderPicture* RenderPass(GPUPass* pass);
    // The frame cache drops the requests and holds of every pass's cache id; with dropPassed (a
    // user that never comes back to these frames) the ready frames nobody else uses leave it too.
    void UnlockFrames(bool dropPassed = false);

    void ClearFrameOutputs();
    FrameOutput* AddFrameOutput();
    FrameOutput* LastFrameOutput();

    GPUPass* currentPass = nullptr;
    FrameResult* result = nullptr;
    uint8_t needsBuild = 1;
    RenderSystem* renderSystem = nullptr;
    // The device the texts are written for: the render system's device kind (0 without one).
    uint32_t deviceKind = 0;
    float time = 0.0f;
    float rate = 24.0f;
    std::string label; // empty: none
    std::vector<GPUPass*> passes;
    int32_t clipCounter = 0;
    int32_t clipIndex = 0;
    std::unique_ptr<AnimCurve> versionCurve; // null: none
    int32_t versionOverride = -1;            // -1: none
    std::vector<GPUPass*> outputPasses;
    uint32_t sourceParam = 0;
    CritSec lock;
};
