// The compiled form of a graph: its passes, the split of the main pass into output passes, the
// version it shows of every clip, and the frame outputs of the request in progress.
#include "graph/GPULib.h"

#include "engine/RenderDevice.h"
#include "graph/GraphLib.h"
#include "graph/NodeKinds.h"
#include "graph/RenderLib.h"
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "media/cache/PtrArray.h"
#include "orvel/base/Object.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Turns the node set that the graph walk left in the main pass into output passes, and holds the
// time, version and result state that a request shares. BuildPasses discards the earlier output
// passes and walks back from the main pass's output node, copying each node by its path. Where the
// flags of a node and its reader do not go together, the walk starts a pass for the node and
// leaves a cache node in its place. Passes are looked up by name, so links to the same source slot
// share one. The lock covers the pass lists and is taken again by nested calls.
FrameOutput::~FrameOutput() {
    if (metaData) metaData->DecRef();
}

void FrameResult::Clear() {
    for (FrameOutput* output : outputs)
        delete output;
    // Emptied after the deletes, so that a second Clear, such as the destructor's, does not delete
    // the same entries again.
    outputs.clear();
}

GPULib::GPULib(RenderSystem* system) : renderSystem(system) {
    if (system && system->device) deviceKind = system->device->kind;
}

GPULib::~GPULib() {
    // This list only borrows its passes; the deletes below go through the owning list.
    outputPasses.clear();
    for (size_t i = passes.size(); i-- > 0;)
        delete passes[i];
    passes.clear();
}

GPUPass* GPULib::AddPass(const char* passName) {
    auto* pass = new GPUPass(this, passName);
    std::scoped_lock guard(lock);
    passes.push_back(pass);
    // The first pass becomes current, and so does the next one added after RemovePass dropped the
    // current pass.
    if (!currentPass) currentPass = pass;
    return pass;
}

GPUPass* GPULib::FindPass(const char* passName) {
    if (!passName) return nullptr;
    std::scoped_lock guard(lock);
    for (GPUPass* pass : passes)
        if (RenderLibNameCompare(pass->name.c_str(), passName) == 0) return pass;
    return nullptr;
}

void GPULib::RemovePass(GPUPass* pass) {
    if (!pass) return;
    {
        std::scoped_lock guard(lock);
        passes.erase(std::remove(passes.begin(), passes.end(), pass), passes.end());
        outputPasses.erase(std::remove(outputPasses.begin(), outputPasses.end(), pass), outputPasses.end());
        if (currentPass == pass) currentPass = nullptr;
        // Other passes hold plain pointers in their dependencies, so these go before the pass is
        // deleted.
        for (GPUPass* other : passes)
            other->dependencies.erase(
                std::remove(other->dependencies.begin(), other->dependencies.end(), pass),
                other->dependencies.end());
    }
    delete pass;
}

// ---- Splitting into output passes ----

void GPULib::BuildPasses() {
    GPUPass* main = FindPass("MainPass");
    if (!main) {
        LogPrintf(2, "ERROR: Processing failed\n");
        return;
    }
    main->ClearMarks();
    // RemovePass edits the list being emptied, so each round fetches the front afresh instead of
    // iterating.
    for (;;) {
        GPUPass* first = nullptr;
        {
            std::scoped_lock guard(lock);
            if (!outputPasses.empty()) first = outputPasses.front();
        }
        if (!first) break;
        RemovePass(first);
    }
    currentPass = main;
    if (!main->outputNode) return;
    const std::string passName = main->outputNode->name + "out1";
    if (FindPass(passName.c_str())) return;
    GPUPass* output = AddPass(passName.c_str());
    {
        std::scoped_lock guard(lock);
        // Listed before the walk, so it stays at the front: passes split off during the walk are
        // appended behind it, and drawing and compiling start from the front one.
        outputPasses.push_back(output);
    }
    currentPass = output;
    GPUInputLink link{main->outputNode, 0, 0};
    PassOut out;
    // With flag 4 set and no root copy, the walk would send the root to yet another pass and leave
    // this one without nodes.
    const bool rootCopy = main->outputNode->copy && (main->outputNode->copy->flags & 4) != 0;
    BuildPassNodes(&link, nullptr, &out, output, rootCopy);
    currentPass = main;
}

GPUPass* GPULib::GetOrCreateOutputPass(GPUInputLink* link, const std::string& passName, bool rootCopy) {
    // A second link to the same source slot gets the pass already made, without walking its nodes
    // again.
    if (GPUPass* existing = FindPass(passName.c_str())) return existing;
    GPUPass* made = AddPass(passName.c_str());
    {
        std::scoped_lock guard(lock);
        outputPasses.push_back(made);
    }
    // Calls nest when a split pass needs a split of its own, so the outer pass is restored
    // afterwards.
    GPUPass* saved = currentPass;
    currentPass = made;
    PassOut out;
    BuildPassNodes(link, nullptr, &out, made, rootCopy);
    currentPass = saved;
    return made;
}

void GPULib::BuildPassNodes(GPUInputLink* link, GPUNode* parent, PassOut* out, GPUPass* pass, bool rootCopy) {
    if (out) *out = PassOut{};
    GPUNode* source = link ? link->source : nullptr;
    if (!source || !pass) return;
    const uint32_t s = source->copy ? source->copy->flags : 0;
    if (!rootCopy) {
        bool separate = false;
        if (parent && parent->copy) {
            const uint32_t p = parent->copy->flags;
            // A source with flag 2 may join a reader whose flags are 2 or 0, but not one with
            // other bits; a source without flag 2 may not join a reader that has it. So source 2
            // under reader 2 stays, while source 2 under reader 1, or source 1 under reader 2, is
            // split.
            separate = (s & 2) ? (p & ~2u) != 0 : (p & 2) != 0;
            if (p & 4) separate = true;
        }
        if (s & 4) separate = true;
        if (separate) {
            std::string passName = source->name;
            if (source->node) {
                const int32_t kind = link->sourceKind == 1 ? kLinkParamSource : kSlotOutput;
                // The slot's name is part of the pass name, so two outputs of one node get
                // separate passes.
                if (NodeSlot* slot =
                        source->node->SlotOf(kind, uint32_t(std::max<int16_t>(link->sourceSlot, 0))))
                    passName += slot->name;
            }
            // The new walk starts at this same source; for flag 4 the root copy makes it copy the
            // node instead of splitting it again.
            GPUPass* own = GetOrCreateOutputPass(link, passName, (s >> 2) != 0);
            if (out) *out = PassOut{4, 0, own};
            return;
        }
    }
    GPUNode* copied = CopyNode(pass, source);
    // Null also when the pass already holds the path, so a node read by several links is walked
    // once.
    if (!copied) return;
    for (uint32_t i = 0; i < source->LinkCount() && i < copied->LinkCount(); ++i) {
        GPUInputLink* record = &source->links[i];
        GPUNode* cache = nullptr;
        if (record->source && record->source->copy) {
            PassOut inner;
            BuildPassNodes(record, source, &inner, pass, false);
            if (inner.pass) {
                cache = AddCacheNode(pass, inner.pass->name, record->source, inner.pass);
                // Another link has already placed a cache node for this producer, so it is shared.
                if (!cache) cache = pass->FindNode(inner.pass->name);
                if (std::find(pass->dependencies.begin(), pass->dependencies.end(), inner.pass) ==
                    pass->dependencies.end())
                    pass->dependencies.push_back(inner.pass);
            }
        }
        copied->links[i] = *record;
        if (cache)
            copied->links[i].source = cache;
        else
            copied->links[i].source = record->source ? pass->FindNode(record->source->name) : nullptr;
    }
}

GPUNode* GPULib::CopyNode(GPUPass* pass, GPUNode* source) {
    if (!pass || !source || pass->FindNode(source->name)) return nullptr;
    GPUNode* made = GPUNode::Make(source->linkCounts);
    made->name = source->name;
    made->node = source->node;
    made->pass = pass;
    // A parameter node stays one: its uniform follows the reference node's parameter.
    made->paramIndex = source->paramIndex;
    made->setup = source->node ? source->node->setup : nullptr;
    if (made->setup && source->copy) made->copy = made->setup(nullptr, source->node, source->copy, 7);
    // Without a copy there is nothing for the setup callback to release when the pass goes.
    if (made->copy == nullptr) made->setup = nullptr;
    size_t index = 0;
    pass->FindNodeSlot(made->name, &index);
    // Inserting at the index found keeps the nodes in the order that the bisection in FindNodeSlot
    // needs.
    pass->nodes.insert(pass->nodes.begin() + std::ptrdiff_t(index), made);
    // The walk copies a node before its inputs, so the first node in is the pass's output.
    if (!pass->outputNode) pass->outputNode = made;
    return made;
}

GPUNode* GPULib::AddCacheNode(GPUPass* pass, const std::string& path, GPUNode* source, GPUPass* producer) {
    if (!pass || !source || pass->FindNode(path)) return nullptr;
    const uint16_t none[3] = {0, 0, 0};
    GPUNode* made = GPUNode::Make(none);
    made->name = path;
    made->node = source->node;
    made->pass = pass;
    auto* cache = new _Cache(source->copy ? source->copy->engine : nullptr, source->node);
    cache->inputPass = producer;
    made->copy = cache;
    made->setup = CacheKindSetup;
    size_t index = 0;
    pass->FindNodeSlot(made->name, &index);
    pass->nodes.insert(pass->nodes.begin() + std::ptrdiff_t(index), made);
    if (!pass->outputNode) pass->outputNode = made;
    return made;
}

int32_t GPULib::EvalInputs(GPUNode* gpuNode, std::string* code) {
    if (!gpuNode) return 0;
    const uint32_t count = gpuNode->LinkCount();
    for (uint32_t i = 0; i < count; ++i) {
        const GPUInputLink& record = gpuNode->links[i];
        if (record.source && record.source->copy)
            record.source->copy->gpuEval(record.source, code, record.sourceKind,
                                         uint32_t(std::max<int16_t>(record.sourceSlot, 0)));
    }
    // Unlinked slots are counted too, though they add no code.
    return int32_t(count);
}

// ---- Time and versions ----

void GPULib::SetTime(float newTime, float newRate) {
    time = newTime;
    // A rate of zero or less keeps the previous one.
    if (newRate > 0) rate = newRate;
}

int32_t GPULib::GetVersion(int32_t clip, int32_t defaultVersion) {
    if (versionOverride != -1) return versionOverride;
    if (versionCurve) return int32_t(versionCurve->Evaluate(double(clip)));
    return defaultVersion;
}

void GPULib::ClearVersionOverride() {
    std::scoped_lock guard(lock);
    versionOverride = -1;
}

bool GPULib::NextVersion() {
    std::scoped_lock guard(lock);
    // FindPass takes the same lock again, so the lock has to be re-entrant.
    GPUPass* main = FindPass("MainPass");
    BaseNode* node = main && main->outputNode ? main->outputNode->node : nullptr;
    // Stays 0 when no clip is found at the selected link, which refuses a candidate of 1 or more.
    int32_t limit = 0;
    NodeSlot* input = node ? node->SlotOf(kSlotInput, 0) : nullptr;
    if (input && clipIndex >= 0 && input->links.size() > size_t(clipIndex)) {
        BaseNode* linked = input->links[size_t(clipIndex)].node;
        if (auto* clip = linked ? dynamic_cast<_ClipM*>(linked->renderNode) : nullptr)
            limit = ClipVersionCount(clip);
    }
    int32_t candidate = 1;
    if (versionOverride != -1)
        candidate = versionOverride + 1;
    else if (versionCurve)
        candidate = int32_t(versionCurve->Evaluate(double(clipIndex)) + 1.0f);
    // Versions run from 0 to limit - 1: with three versions, an override of 2 gives candidate 3
    // and is refused, leaving the override as it was.
    if (candidate >= limit) return false;
    versionOverride = candidate;
    return true;
}

// ---- Programs ----

void GPULib::ReleasePrograms() {
    std::vector<GPUPass*> list;
    {
        std::scoped_lock guard(lock);
        // Works on a copy of the list, so the lock is not held while programs are released; no
        // pass may be removed meanwhile.
        list = outputPasses;
    }
    for (GPUPass* pass : list)
        pass->ReleaseProgram();
}

void GPULib::CompileOutput() {
    GPUPass* first = nullptr;
    {
        std::scoped_lock guard(lock);
        if (!outputPasses.empty()) first = outputPasses.front();
    }
    if (first) first->CompileAll();
    // Only this clears the flag, so a request that releases programs without compiling leaves the
    // build due for the next one.
    needsBuild = 0;
}

// ---- Frame outputs ----

void GPULib::ClearFrameOutputs() {
    if (result) result->Clear();
}

FrameOutput* GPULib::AddFrameOutput() {
    // The result is set only while a request runs; outside one, nothing is recorded. The entry
    // returned belongs to the result and lasts until its Clear.
    if (!result) return nullptr;
    result->outputs.push_back(new FrameOutput());
    return result->outputs.back();
}

FrameOutput* GPULib::LastFrameOutput() {
    return result && !result->outputs.empty() ? result->outputs.back() : nullptr;
}
