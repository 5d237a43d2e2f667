#pragma once
// The render object of a timeline node: its named parameter values (ParamValue), each optionally
// animated by a curve of keys (AnimCurve), and the operations with which the pass generator asks
// a node for its shader code and its per-frame transform. The node kinds derive from RenderNode.
//
// Ownership: reference counted (the constructors take the first reference, which the node
// keeps); a render object owns its parameters, a parameter its text and its curve, a curve its
// keys.
//
// Threads: main thread; pass copies are made and used under the render engine's lock.
#include "orvel/base/Object.h"
#include "script/core/ScriptObject.h"
#include "script/core/ScriptVal.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

class BaseNode;
class GPUPass;
struct GPUNode;
class GraphLibB;
class MetaData;
class RenderLib;
class ShaderBuildContext;

// One key of a curve: a frame and its value. Only keys of kind 0 report their time.
class CurveKey {
public:
    CurveKey(int64_t keyTime, float keyValue) : time(keyTime), value(keyValue) {}
    // Writes the time for a key of kind 0 and returns 1; 0 without an out argument.
    int32_t GetTime(int64_t* out) const;

    int32_t kind = 0;
    int64_t time = 0;
    float value = 0.0f;
};

class AnimCurve {
public:
    enum : int32_t { kStep = 0, kLinear = 1 };

    AnimCurve() { keys.reserve(10); }
    AnimCurve(const AnimCurve&) = delete;
    AnimCurve& operator=(const AnimCurve&) = delete;

    // A new curve with copies of the keys and the same modes; the caller owns it.
    AnimCurve* Copy() const;
    // The value at time x; *outside (when given) tells whether x lies outside the keys (or there
    // are none).
    float Evaluate(double x, int32_t* outside = nullptr) const;
    // Replaces the value of the key at that time, else inserts a key keeping the times ascending.
    void SetKey(int64_t time, float value);
    // A new key after the last one (the caller appends in ascending time).
    void AppendKey(int64_t time, float value);
    // Bisection: true with the key's position when a key has that time; otherwise false with
    // the position a key of that time would take.
    bool FindKey(int64_t time, size_t* position) const;
    void Clear() { keys.clear(); }
    // Removes, one at a time from the front, keys whose rounded value repeats their neighbours'.
    void Simplify();

    std::vector<std::unique_ptr<CurveKey>> keys;
    int32_t interpolation = kLinear;
    int32_t beforeMode = 2;
    int32_t afterMode = 2;
};

// One named value of a render object: none (0), text (1), integer (2) or float (3); every setter
// sets the kind.
class ParamValue {
public:
    enum : int32_t { kNone = 0, kText = 1, kInt = 2, kFloat = 3 };

    explicit ParamValue(const char* valueName) : name(valueName ? valueName : "") {}
    ParamValue(const ParamValue& other);
    ParamValue& operator=(const ParamValue&) = delete;

    // Takes kind, numbers, text and a copy of the curve of the source.
    void Assign(const ParamValue* source);
    // The float as is, the integer converted, anything else 0.
    float GetNumber() const;
    // The curve's value at the time when there is a curve, else GetNumber.
    float EvaluateAt(double time) const;
    // The text of a text value (null when it holds none); null for any other kind.
    const char* GetString() const;
    void SetFloat(float value);
    void SetInt(int32_t value);
    void SetString(const char* value);
    // Keys of a step curve (made on the first key, holding its end values) at floor(time + 0.5).
    void SetKey(int32_t value, double time);
    void AppendKey(int32_t value, double time);
    void ClearCurve() { curve.reset(); }

    // The members are ordered so that no padding lies between them: a clip's or a version's node
    // holds 46 of these.
    std::string name;
    std::string text;
    std::unique_ptr<AnimCurve> curve;
    int32_t kind = kNone;
    float floatValue = 0.0f;
    int32_t intValue = 0;
    bool hasText = false;

private:
    AnimCurve& StepCurve();
};

// The ordered parameters of a render object. A clip's or a version's node holds 46 of them, and a
// large project tens of thousands of nodes: the values a node reserves room for live side by side
// in one block instead of one heap block each. A value keeps its address while it is in the list
// (moving it within the order moves only its pointer); the list owns the values, also those
// handed over with push_back, and frees a block when the list goes.
class ParamList {
public:
    using const_iterator = std::vector<ParamValue*>::const_iterator;

    ParamList() = default;
    ParamList(const ParamList&) = delete;
    ParamList& operator=(const ParamList&) = delete;
    ~ParamList() { clear(); }

    size_t size() const { return m_Order.size(); }
    bool empty() const { return m_Order.empty(); }
    ParamValue* operator[](size_t position) const { return m_Order[position]; }
    ParamValue* back() const { return m_Order.back(); }
    const_iterator begin() const { return m_Order.begin(); }
    const_iterator end() const { return m_Order.end(); }

    // Room for count values in all: the ones still to come are made in one block.
    void reserve(size_t count);
    // A new value at the end (copied from a value, or named), made in the block while it has room.
    template <class... Args> ParamValue* emplace_back(Args&&... args) {
        return Insert(m_Order.size(), std::forward<Args>(args)...);
    }
    template <class... Args> ParamValue* Insert(size_t position, Args&&... args) {
        ParamValue* made = new (Storage()) ParamValue(std::forward<Args>(args)...);
        m_Order.insert(m_Order.begin() + static_cast<std::ptrdiff_t>(position), made);
        return made;
    }
    // Takes over a value made on its own.
    void push_back(std::unique_ptr<ParamValue> param);
    // Moves the value at from to the position to, the others keeping their order.
    void Move(size_t from, size_t to);
    const_iterator erase(const_iterator at);
    void pop_back();
    void clear();

private:
    struct Block {
        std::unique_ptr<unsigned char[]> storage;
        size_t capacity = 0;
        size_t used = 0;
    };
    // Room for one value: the next free place of the last block, else a heap block of its own.
    void* Storage();
    void Destroy(ParamValue* param);

    std::vector<ParamValue*> m_Order;
    std::vector<Block> m_Blocks;
};

class RenderNode : public orvel::Object {
public:
    // A new object for the node: project from the node's library, flags 1, a new UUID, one
    // reference. The kind's constructor sets node and engine.
    explicit RenderNode(BaseNode* baseNode);
    // A copy: the source's project and UUID, no parameters, flags 1, one reference. The kind's
    // copy constructor copies the parameters.
    explicit RenderNode(const RenderNode* source);
    ~RenderNode() override;

    // ---- The pass generator's operations ----
    virtual void MetadataAt(MetaData** out, MetaData* metadata, int32_t frame, BaseNode* input);
    virtual int32_t DefaultTrue() { return 1; }
    // Writes the node's shader code for its pass node into the three code buffers
    // (declarations, body 1, body 2); source kind and slot say how the reader takes the value.
    virtual void gpuEval(GPUNode* passNode, std::string* code, uint32_t sourceKind, uint32_t sourceSlot);
    // The per-frame transform: time, bounds, image rectangle and vertex code into the context.
    virtual void gpuTform(GPUNode* passNode, ShaderBuildContext* context);
    virtual void Prepare(GPUPass* pass) {}
    virtual void gpuRenderTime();
    // Whether the node's code in the pass hands its input's picture on unchanged (no colour,
    // crop, conversion or coordinate change): a pass of such nodes over one loader draws the
    // loader's frame as it is. False unless the kind knows it does.
    virtual bool gpuKeepsPicture(GPUNode*) { return false; }
    virtual int32_t DefaultFalse() { return 0; }

    // ---- Parameters ----
    // Appends a parameter of that name holding integer 0.
    ParamValue* AddParam(const char* paramName);
    ParamValue* ParamAt(size_t position) const;
    // Case-sensitive; the first of that name.
    ParamValue* FindParam(const char* paramName) const;
    // Takes the source's engine and appends copies of its parameters; the count appended.
    size_t CopyParams(const RenderNode* source);
    // Each own parameter takes the value of the source's first parameter of the same name.
    void AssignParams(const RenderNode* source);
    // Orders the parameters as the node's parameter slots (new ones hold their position as
    // integer, ones without a slot go); then numbers of old are carried over by position.
    void SyncParams(GraphLibB* library, BaseNode* baseNode, const RenderNode* old);
    // The media item that owns the node, asked of the project services; null when none.
    void* GetItem() const;

    // ---- Status and assignment of a version (ClipStatus.cpp) ----
    // Sets the "status" (or "assign") text of the clip's version numbered version, recording the
    // undo and redo texts first when undo is set; nothing without the version or its parameter.
    // Unless the active project is loading, its status changes are processed and, when the
    // preference "Status.Notify.Send" (or "Assign.Notify.Send") is on, the version's e-mail sent.
    static void SetStatus(RenderNode* clip, int32_t version, const char* status, bool undo);
    static void SetAssign(RenderNode* clip, int32_t version, const char* assignee, bool undo);

    BaseNode* node = nullptr;
    uint32_t flags = 1;
    RenderLib* engine = nullptr;
    ParamList params;
    ScriptVal uuid;
    // The version stack that feeds the node as GetClipVersionTrack last found it, and the graph
    // change count that answer holds for (0: never asked). The cut view asks for every clip
    // several times in each pass.
    std::atomic<RenderNode*> stackFound{nullptr};
    std::atomic<uint64_t> stackFoundAt{0};

    static ScriptInfoT<RenderNode> s_Info;
};
