// Render objects of timeline nodes, their parameter values and key curves.
#include "graph/RenderNode.h"

#include "graph/BaseGraph.h"
#include "graph/GraphLib.h"
#include "project/ProjectServices.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// The "RenderNode" descriptor is defined beside its member (SubScriptClass.cpp).

// ---- CurveKey ----

int32_t CurveKey::GetTime(int64_t* out) const {
    if (!out) return 0;
    // A key of another kind leaves *out untouched and the method still returns 1, so the result
    // alone does not tell whether a time was written; a caller should initialise its variable
    // first.
    if (kind == 0) *out = time;
    return 1;
}

// ---- AnimCurve ----

AnimCurve* AnimCurve::Copy() const {
    auto* copy = new AnimCurve;
    for (const auto& key : keys) {
        auto made = std::make_unique<CurveKey>(key->time, key->value);
        // The constructor takes only time and value. Without this line the copied key would fall
        // back to kind 0 and start reporting its time.
        made->kind = key->kind;
        copy->keys.push_back(std::move(made));
    }
    copy->interpolation = interpolation;
    copy->beforeMode = beforeMode;
    copy->afterMode = afterMode;
    return copy;
}

float AnimCurve::Evaluate(double x, int32_t* outside) const {
    if (keys.empty()) {
        if (outside) *outside = 1;
        return 0.0f;
    }
    if (outside) *outside = 0;
    if (keys.size() == 1) return keys.front()->value;
    // Modes 0 to 2 hold the value of the end key. With another mode, a linear curve is continued
    // through its two nearest keys: keys (0, 0) and (10, 20) give 24 at x = 12.
    const auto holdsEnds = [](int32_t mode) { return mode >= 0 && mode <= 2; };
    const CurveKey* left = nullptr;
    const CurveKey* right = nullptr;
    if (x < static_cast<double>(keys.front()->time)) {
        if (outside) *outside = 1;
        if (holdsEnds(beforeMode)) return keys.front()->value;
        left = keys[0].get();
        right = keys[1].get();
    } else if (x > static_cast<double>(keys.back()->time)) {
        if (outside) *outside = 1;
        if (holdsEnds(afterMode)) return keys.back()->value;
        left = keys[keys.size() - 2].get();
        right = keys.back().get();
    } else {
        // Between the ends the scan leaves left on the last key before x and right on the first
        // key after it. An exact hit puts both on the same key, which the equal-times test below
        // turns into that key's own value.
        for (const auto& key : keys) {
            const double t = static_cast<double>(key->time);
            if (t == x) {
                left = right = key.get();
                break;
            }
            if (t < x) left = key.get();
            if (t > x && !right) right = key.get();
        }
        if (!left) left = right;
        if (!right) right = left;
    }
    if (interpolation == kStep) return left->value;
    // An interpolation that is neither step nor linear yields 0, but only from here on: single-key
    // curves and held ends have already returned their value.
    if (interpolation != kLinear) return 0.0f;
    const double t0 = static_cast<double>(left->time);
    const double t1 = static_cast<double>(right->time);
    if (t1 == t0) return left->value;
    const double y0 = left->value, y1 = right->value;
    // With keys (10, 1) and (20, 3), x = 15 gives 1 + 2 / 10 * 5 = 2.
    return static_cast<float>(y0 + (y1 - y0) / (t1 - t0) * (x - t0));
}

bool AnimCurve::FindKey(int64_t time, size_t* position) const {
    // Relies on ascending times and ends on the first key that is not earlier than time. For keys
    // at 10, 20 and 30, looking for 25 narrows to position 2 and returns false, which is where
    // SetKey then inserts.
    size_t low = 0, high = keys.size();
    while (low < high) {
        const size_t mid = (low + high) / 2;
        if (keys[mid]->time < time)
            low = mid + 1;
        else
            high = mid;
    }
    if (position) *position = low;
    return low < keys.size() && keys[low]->time == time;
}

void AnimCurve::SetKey(int64_t time, float value) {
    size_t at = 0;
    if (FindKey(time, &at)) {
        keys[at]->value = value;
        return;
    }
    keys.insert(keys.begin() + static_cast<std::ptrdiff_t>(at), std::make_unique<CurveKey>(time, value));
}

void AnimCurve::AppendKey(int64_t time, float value) {
    // The order is not checked here. A time earlier than the last key would break the bisection in
    // FindKey and the end tests in Evaluate.
    keys.push_back(std::make_unique<CurveKey>(time, value));
}

void AnimCurve::Simplify() {
    if (keys.size() < 2) return;
    const auto rounded = [this](size_t i) { return std::floor(keys[i]->value + 0.5f); };
    for (;;) {
        size_t removable = keys.size();
        for (size_t i = 0; i + 1 < keys.size(); ++i) {
            // The first key needs only its successor to match, a later one both neighbours, and
            // the last key is not a candidate. So 1, 5, 5, 5, 8 becomes 1, 5, 5, 8, keeping both
            // ends of the flat run, while a run at the very start shrinks to its last key.
            const bool same = i == 0 ? rounded(0) == rounded(1)
                                     : rounded(i) == rounded(i - 1) && rounded(i) == rounded(i + 1);
            if (same) {
                removable = i;
                break;
            }
        }
        if (removable == keys.size()) return;
        // Each removal gives the next keys new neighbours, so the search starts again from the
        // front.
        keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(removable));
    }
}

// ---- ParamValue ----

ParamValue::ParamValue(const ParamValue& other)
    : name(other.name), text(other.text), curve(other.curve ? other.curve->Copy() : nullptr),
      kind(other.kind), floatValue(other.floatValue), intValue(other.intValue), hasText(other.hasText) {}

void ParamValue::Assign(const ParamValue* source) {
    if (!source || source == this) return;
    if (kind == kText) {
        text.clear();
        hasText = false;
    }
    kind = source->kind;
    floatValue = source->floatValue;
    intValue = source->intValue;
    if (source->kind == kText) {
        text = source->text;
        hasText = source->hasText;
    }
    // The curve is replaced even when the source has none, so an existing animation is dropped.
    // The name is left alone.
    curve.reset(source->curve ? source->curve->Copy() : nullptr);
}

float ParamValue::GetNumber() const {
    if (kind == kFloat) return floatValue;
    if (kind == kInt) return static_cast<float>(intValue);
    return 0.0f;
}

float ParamValue::EvaluateAt(double time) const {
    return curve ? curve->Evaluate(time) : GetNumber();
}

const char* ParamValue::GetString() const {
    return kind == kText && hasText ? text.c_str() : nullptr;
}

void ParamValue::SetFloat(float value) {
    // Only the number and the kind change. An existing curve stays and still takes precedence in
    // EvaluateAt; ClearCurve removes it.
    floatValue = value;
    kind = kFloat;
}

void ParamValue::SetInt(int32_t value) {
    intValue = value;
    kind = kInt;
}

void ParamValue::SetString(const char* value) {
    // The old text is emptied before value is read, so value must not point into this object's own
    // text.
    if (kind == kText) {
        text.clear();
        hasText = false;
    }
    if (value) {
        text = value;
        hasText = true;
    }
    kind = kText;
}

AnimCurve& ParamValue::StepCurve() {
    if (!curve) {
        curve = std::make_unique<AnimCurve>();
        // These modes are set only when the curve is made here. A curve that was copied in keeps
        // its own interpolation, even if keys are added through SetKey.
        curve->interpolation = AnimCurve::kStep;
        curve->beforeMode = 0;
        curve->afterMode = 0;
    }
    return *curve;
}

void ParamValue::SetKey(int32_t value, double time) {
    // Halves round upward, for negative times too: 12.5 becomes frame 13 and -2.5 becomes -2.
    StepCurve().SetKey(static_cast<int64_t>(std::floor(time + 0.5)), static_cast<float>(value));
}

void ParamValue::AppendKey(int32_t value, double time) {
    StepCurve().AppendKey(static_cast<int64_t>(std::floor(time + 0.5)), static_cast<float>(value));
}

// ---- ParamList ----

void ParamList::reserve(size_t count) {
    m_Order.reserve(count);
    if (count <= m_Order.size()) return;
    // Only places never handed out count as room. With 40 values, 3 free places and a count of 46,
    // 6 values are still to come and the new block gets 3 places.
    size_t room = 0;
    for (const Block& block : m_Blocks)
        room += block.capacity - block.used;
    const size_t wanted = count - m_Order.size();
    if (wanted <= room) return;
    Block block;
    block.capacity = wanted - room;
    block.storage = std::make_unique_for_overwrite<unsigned char[]>(block.capacity * sizeof(ParamValue));
    m_Blocks.push_back(std::move(block));
}

void* ParamList::Storage() {
    // The newest block is filled first, then free places in older ones. used only grows, so a
    // place is handed out once.
    for (auto block = m_Blocks.rbegin(); block != m_Blocks.rend(); ++block)
        if (block->used < block->capacity) return block->storage.get() + sizeof(ParamValue) * block->used++;
    return ::operator new(sizeof(ParamValue));
}

void ParamList::Destroy(ParamValue* param) {
    // The destructor runs for every value, but only memory outside the blocks is given back by
    // itself. The address decides which case applies, so the blocks must still exist at this
    // point.
    param->~ParamValue();
    const auto* at = reinterpret_cast<const unsigned char*>(param);
    for (const Block& block : m_Blocks)
        if (at >= block.storage.get() && at < block.storage.get() + sizeof(ParamValue) * block.capacity)
            return; // its place stays unused until the block goes
    ::operator delete(param);
}

void ParamList::push_back(std::unique_ptr<ParamValue> param) {
    if (!param) return;
    // The pointer is stored before ownership is released: if growing the vector throws, param
    // still frees the value.
    m_Order.push_back(param.get());
    param.release();
}

void ParamList::Move(size_t from, size_t to) {
    if (from >= m_Order.size() || to >= m_Order.size() || from == to) return;
    const auto first = m_Order.begin();
    // From A B C D, moving 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C.
    if (from < to)
        std::rotate(first + static_cast<std::ptrdiff_t>(from), first + static_cast<std::ptrdiff_t>(from) + 1,
                    first + static_cast<std::ptrdiff_t>(to) + 1);
    else
        std::rotate(first + static_cast<std::ptrdiff_t>(to), first + static_cast<std::ptrdiff_t>(from),
                    first + static_cast<std::ptrdiff_t>(from) + 1);
}

ParamList::const_iterator ParamList::erase(const_iterator at) {
    // The iterator must refer to a value, not to end(). The pointer is read first because erasing
    // overwrites that position.
    ParamValue* param = *at;
    const const_iterator next = m_Order.erase(at);
    Destroy(param);
    return next;
}

void ParamList::pop_back() {
    ParamValue* param = m_Order.back();
    m_Order.pop_back();
    Destroy(param);
}

void ParamList::clear() {
    while (!m_Order.empty())
        pop_back();
    // The blocks go last, since the values destroyed above live inside them.
    m_Blocks.clear();
}

// ---- RenderNode ----

namespace {

GraphLibB* RenderNodeLibrary(BaseNode* node) {
    return node && node->graph && node->graph->lib ? node->graph->lib->owner : nullptr;
}

} // namespace

RenderNode::RenderNode(BaseNode* baseNode) : uuid(CreateUUID()) {
    _SetScriptInfo(this, s_Info);
    // A node that is not yet linked to a graph and library leaves the project unset here.
    if (GraphLibB* library = RenderNodeLibrary(baseNode)) SetProject(library->project, true);
    IncRef();
}

RenderNode::RenderNode(const RenderNode* source) : uuid(source ? source->uuid : CreateUUID()) {
    _SetScriptInfo(this, s_Info);
    if (source) SetProject(source->project, true);
    IncRef();
}

RenderNode::~RenderNode() {
    // This destroys the values only; their blocks are freed afterwards by the list's own
    // destructor.
    while (!params.empty())
        params.pop_back();
    uuid.CleanUp();
}

void RenderNode::MetadataAt(MetaData** out, MetaData* metadata, int32_t, BaseNode*) {
    // The default ignores frame and input and passes the given metadata through.
    if (out) *out = metadata;
}

void RenderNode::gpuEval(GPUNode*, std::string*, uint32_t, uint32_t) {
    // The base version leaves the code buffers untouched, so a kind that must contribute shader
    // code has to override it.
    std::fputs("gpuEval not implemented\n", stdout);
}

void RenderNode::gpuTform(GPUNode*, ShaderBuildContext*) {
    std::fputs("gpuTform not implemented\n", stdout);
}

void RenderNode::gpuRenderTime() {
    std::fputs("gpuRenderTime not implemented\n", stdout);
}

ParamValue* RenderNode::AddParam(const char* paramName) {
    ParamValue* param = params.emplace_back(paramName);
    // A fresh value has kind none; this makes it an integer. Names are not checked for duplicates,
    // and FindParam would return the earlier one.
    param->SetInt(0);
    return param;
}

ParamValue* RenderNode::ParamAt(size_t position) const {
    return position < params.size() ? params[position] : nullptr;
}

ParamValue* RenderNode::FindParam(const char* paramName) const {
    if (!paramName) return nullptr;
    for (ParamValue* param : params)
        if (param->name == paramName) return param;
    return nullptr;
}

size_t RenderNode::CopyParams(const RenderNode* source) {
    if (!source) return 0;
    engine = source->engine;
    // Reserving for existing and new values together lets the copies share block storage instead
    // of separate heap allocations.
    params.reserve(params.size() + source->params.size());
    for (const ParamValue* param : source->params)
        params.emplace_back(*param);
    return source->params.size();
}

void RenderNode::AssignParams(const RenderNode* source) {
    if (!source || source == this) return;
    // Parameters the source does not have keep their value.
    for (ParamValue* param : params)
        if (const ParamValue* from = source->FindParam(param->name.c_str())) param->Assign(from);
}

void RenderNode::SyncParams(GraphLibB*, BaseNode* baseNode, const RenderNode* old) {
    // Without a node there are no slots to follow: the list stays as it is.
    if (!baseNode) return;
    // Positions below p are settled, so the search starts at p and two slots of one name get
    // separate parameters. With parameters A B C and slots C, X, A, the list goes C A B, then C X
    // A B with X holding 1, and the loop below drops B.
    size_t p = 0;
    for (const NodeSlot& slot : baseNode->slots) {
        if (slot.kind != kSlotParam) continue;
        size_t found = params.size();
        for (size_t i = p; i < params.size(); ++i)
            if (params[i]->name == slot.name) {
                found = i;
                break;
            }
        if (found < params.size())
            params.Move(found, p);
        else
            params.Insert(p, slot.name.c_str())->SetInt(static_cast<int32_t>(p));
        ++p;
    }
    while (params.size() > p)
        params.pop_back();
    // Values are matched by position, not name, and pass through GetNumber: an integer 3 arrives
    // as float 3, a text as 0.
    if (old && old != this)
        for (size_t i = 0; i < old->params.size() && i < params.size(); ++i)
            params[i]->SetFloat(old->params[i]->GetNumber());
}

void* RenderNode::GetItem() const {
    return Projects().FindItemByNodeGraph(project, node);
}
