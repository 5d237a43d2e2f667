// The render objects of the node kinds and the node-kind registry.
#include "graph/NodeKinds.h"

#include "graph/GraphHost.h"
#include "graph/GraphLib.h"
#include "graph/GraphWalk.h"
#include "graph/RenderLib.h"

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <vector>

// Fills a library's kind table and builds the render object behind each node. RegisterNodeKinds
// stores a setup callback per kind, and five kinds also get a timing callback. A setup callback is
// driven by an event number: in the protocol most kinds share, 1 makes the object, 6 makes a
// replacement for the current one, 4 gives it up, 5 synchronises it again and 7 copies it for a
// pass. Most kinds route this through NodeKindsSetup and supply only a small make function, while
// IO and Unknown have switches of their own. Slots and default values come from the parameter
// tables and must be in place before SyncParams runs.
const CropParamRow CropParamTable[16] = {
    {"cropL_TLX", "L_TLX", 0.0f}, {"cropL_TLY", "L_TLY", 0.0f}, {"cropL_TRX", "L_TRX", 0.0f},
    {"cropL_TRY", "L_TRY", 0.0f}, {"cropL_BLX", "L_BLX", 0.0f}, {"cropL_BLY", "L_BLY", 0.0f},
    {"cropL_BRX", "L_BRX", 0.0f}, {"cropL_BRY", "L_BRY", 0.0f}, {"cropR_TLX", "R_TLX", 0.0f},
    {"cropR_TLY", "R_TLY", 0.0f}, {"cropR_TRX", "R_TRX", 0.0f}, {"cropR_TRY", "R_TRY", 0.0f},
    {"cropR_BLX", "R_BLX", 0.0f}, {"cropR_BLY", "R_BLY", 0.0f}, {"cropR_BRX", "R_BRX", 0.0f},
    {"cropR_BRY", "R_BRY", 0.0f},
};

// The descriptors of the classes with members ("ClipM", "ClipV", "TrackM") are defined beside
// their members (ClipScriptClass.cpp, TrackScriptClass.cpp), which register into them.
ScriptInfoT<_Clip> _Clip::s_Info(1, "Clip", "", "");
ScriptInfoT<_Track> _Track::s_Info(1, "Track", "", "");
ScriptInfoT<_TrackV> _TrackV::s_Info(1, "TrackV", "", "");

namespace {

// Reached only when a fresh object is made: the copy constructors do not call it, so copying a
// node for a pass announces nothing. It runs before the setup callback has declared the object's
// slots and parameters.
void NodeKindsPostNew(ScriptObject* owner) {
    AppHost().PostAction(0, "New", owner);
}

} // namespace

// ---- Kind classes ----

_IO::_IO(RenderLib* renderEngine, BaseNode* baseNode) : RenderNode(baseNode) {
    node = baseNode;
    engine = renderEngine;
}

// The copy stands for the same node as its source and takes its parameters from the source object,
// so no slots are declared again. The other copy constructors here that call CopyParams follow the
// same pattern.
_IO::_IO(const _IO* source) : RenderNode(source) {
    node = source->node;
    CopyParams(source);
}

_Unknown::_Unknown(RenderLib* renderEngine, BaseNode* baseNode) : RenderNode(baseNode) {
    node = baseNode;
    engine = renderEngine;
}

_Value::_Value(RenderLib* renderEngine, BaseNode* baseNode) : RenderNode(baseNode) {
    node = baseNode;
    engine = renderEngine;
}

_Value::_Value(const _Value* source) : RenderNode(source) {
    node = source->node;
    CopyParams(source);
}

_Cache::_Cache(RenderLib* renderEngine, BaseNode* baseNode) : RenderNode(baseNode) {
    flags = 16;
    node = baseNode;
    engine = renderEngine;
}

// The copy reads the same input pass as its source, but cached is not carried over and starts as
// null.
_Cache::_Cache(const _Cache* source) : RenderNode(source), inputPass(source->inputPass) {
    flags = 16;
    node = source->node;
    CopyParams(source);
}

_Clip::_Clip(RenderLib* renderEngine, BaseNode* baseNode) : RenderNode(baseNode) {
    _SetScriptInfo(this, s_Info);
    node = baseNode;
    engine = renderEngine;
}

// Markers, metaData and metaDataFrame are deliberately absent from the copy: they start empty,
// null and -1. Both hold counted references that the destructor gives back, so copying the bare
// pointers without taking references would release them twice.
_Clip::_Clip(const _Clip* source) : RenderNode(source) {
    _SetScriptInfo(this, s_Info);
    node = source->node;
    CopyParams(source);
}

_Clip::~_Clip() {
    // The map owns one reference per marker. An entry may hold null, hence the test.
    for (auto& [frame, marker] : markers)
        if (marker) marker->DecRef();
    // The pointers may already be freed by the loop above, so the entries go before anything else
    // can read them.
    markers.clear();
    if (metaData) metaData->DecRef();
    metaData = nullptr;
}

_ClipM::_ClipM(RenderLib* renderEngine, BaseNode* baseNode) : _Clip(renderEngine, baseNode) {
    // The _Clip constructor has already set its own descriptor, so this call must come after it
    // for scripts to see the derived class. The other derived kinds rely on the same order.
    _SetScriptInfo(this, s_Info);
    NodeKindsPostNew(this);
}

_ClipM::_ClipM(const _ClipM* source) : _Clip(source) {
    _SetScriptInfo(this, s_Info);
}

// Posts no "New" itself, unlike _ClipM, _TrackM and _TrackV, because the decision depends on
// whether a project is loading. ClipVKindSetup makes that choice.
_ClipV::_ClipV(RenderLib* renderEngine, BaseNode* baseNode) : _Clip(renderEngine, baseNode) {
    _SetScriptInfo(this, s_Info);
}

_ClipV::_ClipV(const _ClipV* source) : _Clip(source) {
    _SetScriptInfo(this, s_Info);
}

_Track::_Track(RenderLib* renderEngine, BaseNode* baseNode) : RenderNode(baseNode) {
    _SetScriptInfo(this, s_Info);
    node = baseNode;
    engine = renderEngine;
}

// Both selection values travel with the copy, so a pass starts from the input its source had
// chosen and built with, not from the defaults 0 and -1.
_Track::_Track(const _Track* source)
    : RenderNode(source), selection(source->selection), builtSelection(source->builtSelection) {
    _SetScriptInfo(this, s_Info);
    node = source->node;
    CopyParams(source);
}

_TrackM::_TrackM(RenderLib* renderEngine, BaseNode* baseNode) : _Track(renderEngine, baseNode) {
    _SetScriptInfo(this, s_Info);
    NodeKindsPostNew(this);
}

// The cached version count is not copied: maxVersionCountAt starts at 0 in the copy, which means
// no answer has been worked out yet.
_TrackM::_TrackM(const _TrackM* source) : _Track(source) {
    _SetScriptInfo(this, s_Info);
}

_TrackV::_TrackV(RenderLib* renderEngine, BaseNode* baseNode) : _Track(renderEngine, baseNode) {
    _SetScriptInfo(this, s_Info);
    NodeKindsPostNew(this);
}

_TrackV::_TrackV(const _TrackV* source) : _Track(source) {
    _SetScriptInfo(this, s_Info);
}

// ---- Parameter tables ----

namespace {

// One row of a parameter table. Text rows use text and leave number at 0; int and float rows use
// number and leave text null.
struct NodeKindsParam {
    const char* name;
    int32_t kind; // ParamValue kind
    // Int defaults are kept here too and cast back when the parameter is made. A float holds whole
    // numbers exactly up to 16777216, so a value such as 685 survives; a larger default might not.
    float number;
    const char* text;
};

// Row order is the order in which slots and parameters are created, so a new row belongs at the
// end unless every reader of that order is changed too. With bypass at 1, a new loader starts
// without colour conversion.
const NodeKindsParam kLoaderParams[] = {
    {"filename", ParamValue::kText, 0, "empty"},    {"refname", ParamValue::kText, 0, ""},
    {"bypass", ParamValue::kInt, 1, nullptr},       {"blacklevel", ParamValue::kInt, 95, nullptr},
    {"whitelevel", ParamValue::kInt, 685, nullptr}, {"stockgamma", ParamValue::kFloat, 0.6f, nullptr},
    {"convgamma", ParamValue::kFloat, 1, nullptr},  {"aspectx", ParamValue::kFloat, 1, nullptr},
    {"aspecty", ParamValue::kFloat, 1, nullptr},    {"speed", ParamValue::kFloat, 0, nullptr},
    {"lutFilename", ParamValue::kText, 0, ""},      {"stereoMode", ParamValue::kText, 0, "none"},
};

// Shared by ClipM and ClipV, so a change here affects both. The colour rows start neutral: gain
// and gamma 1, offset 0. These 30 rows are followed by the 16 crop rows, which gives the 46
// parameters of a version.
const NodeKindsParam kClipParams[] = {
    {"inPoint", ParamValue::kInt, 0, nullptr},       {"outPoint", ParamValue::kInt, 10, nullptr},
    {"slip", ParamValue::kInt, 0, nullptr},          {"speed", ParamValue::kFloat, 1, nullptr},
    {"version", ParamValue::kInt, 0, nullptr},       {"mediaIn", ParamValue::kInt, 0, nullptr},
    {"mediaOut", ParamValue::kInt, 0, nullptr},      {"userframe", ParamValue::kInt, 0, nullptr},
    {"dissFront", ParamValue::kInt, 0, nullptr},     {"dissEnd", ParamValue::kInt, 0, nullptr},
    {"status", ParamValue::kText, 0, "None"},        {"prevstatus", ParamValue::kText, 0, "None"},
    {"assign", ParamValue::kText, 0, "None"},        {"prevassign", ParamValue::kText, 0, "None"},
    {"redGain", ParamValue::kFloat, 1, nullptr},     {"redOffset", ParamValue::kFloat, 0, nullptr},
    {"redGamma", ParamValue::kFloat, 1, nullptr},    {"greenGain", ParamValue::kFloat, 1, nullptr},
    {"greenOffset", ParamValue::kFloat, 0, nullptr}, {"greenGamma", ParamValue::kFloat, 1, nullptr},
    {"blueGain", ParamValue::kFloat, 1, nullptr},    {"blueOffset", ParamValue::kFloat, 0, nullptr},
    {"blueGamma", ParamValue::kFloat, 1, nullptr},   {"saturation", ParamValue::kFloat, 1, nullptr},
    {"temperature", ParamValue::kFloat, 0, nullptr}, {"cadjLeft", ParamValue::kFloat, 1, nullptr},
    {"cadjRight", ParamValue::kFloat, 1, nullptr},   {"shiftX", ParamValue::kFloat, 0, nullptr},
    {"shiftY", ParamValue::kFloat, 0, nullptr},      {"zoom", ParamValue::kFloat, 1, nullptr},
};

// A track carries two lock parameters that a version stack does not have; the first two rows match
// kTrackVParams.
const NodeKindsParam kTrackMParams[] = {
    {"select", ParamValue::kInt, 0, nullptr},
    {"selectDissolve", ParamValue::kInt, 0, nullptr},
    {"editLock", ParamValue::kInt, 0, nullptr},
    {"slipLock", ParamValue::kInt, 0, nullptr},
};

const NodeKindsParam kTrackVParams[] = {
    {"select", ParamValue::kInt, 0, nullptr},
    {"selectDissolve", ParamValue::kInt, 0, nullptr},
};

// The parameter with its value; its slot is declared by the caller.
void NodeKindsAddParam(RenderNode* object, const NodeKindsParam& row) {
    ParamValue* param = object->AddParam(row.name);
    // Any kind other than text or float lands in the last branch and is stored as an int, so a new
    // value kind needs a branch of its own.
    if (row.kind == ParamValue::kText)
        param->SetString(row.text);
    else if (row.kind == ParamValue::kFloat)
        param->SetFloat(row.number);
    else
        param->SetInt(static_cast<int32_t>(row.number));
}

// The rows' parameter slots, declared together (a version has 46: one at a time, each re-indexed
// every slot before it), then their values.
void NodeKindsAddRows(RenderNode* object, BaseNode* node, const std::vector<NodeKindsParam>& rows) {
    std::vector<const char*> names;
    names.reserve(rows.size());
    for (const NodeKindsParam& row : rows)
        names.push_back(row.name);
    // Slots come before values because NodeKindsAddParam only creates the parameter and relies on
    // its slot being there. Slot type 1 marks a parameter; NodeKindsInOut uses 2 for the input and
    // 3 for the output.
    NodeDeclareSlots(node, names.data(), names.size(), 1);
    // Makes room for all the rows at once, so that adding them does not keep moving the array.
    object->params.reserve(object->params.size() + rows.size());
    for (const NodeKindsParam& row : rows)
        NodeKindsAddParam(object, row);
}

// N is deduced from the table itself, so adding a row needs no count to be updated.
template <size_t N>
void NodeKindsAddParams(RenderNode* object, BaseNode* node, const NodeKindsParam (&rows)[N]) {
    NodeKindsAddRows(object, node, std::vector<NodeKindsParam>(std::begin(rows), std::end(rows)));
}

void NodeKindsAddClipParams(RenderNode* object, BaseNode* node) {
    // Built on the first call and then reused for each clip and version. The rows keep only
    // pointers to names in static tables, so they stay valid for the life of the program.
    static const std::vector<NodeKindsParam> rows = [] {
        std::vector<NodeKindsParam> all(std::begin(kClipParams), std::end(kClipParams));
        // Crop rows go last, in table order. Their defaults come from CropParamTable, so a
        // corner's default is changed there and not here.
        for (const CropParamRow& row : CropParamTable)
            all.push_back(NodeKindsParam{row.name, ParamValue::kFloat, row.defaultValue, nullptr});
        return all;
    }();
    NodeKindsAddRows(object, node, rows);
}

// A library that no engine holds, or a null library, gives a null engine, and the objects are then
// made with engine null.
RenderLib* NodeKindsEngine(GraphLibB* library) {
    return library ? library->renderLib : nullptr;
}

// The node is destroyed: its render object lets go of it (someone may still hold the object, a
// dialog's target, and must then find no node instead of freed memory), then drops the node's
// reference.
void NodeKindsRelease(BaseNode* node, RenderNode* current) {
    if (!current) return;
    // An object that already stands for another node keeps that link; only a link to the node
    // being destroyed is cut.
    if (current->node == node) current->node = nullptr;
    // Must be last, since giving back the reference may free the object.
    current->DecRef();
}

// The protocol every timeline kind shares; make builds the fresh object with its slots and
// parameters (without synchronising).
template <class T, class Make>
RenderNode* NodeKindsSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event,
                           Make make) {
    switch (event) {
    case 1:
    case 6: {
        if (!node) return nullptr;
        // make declares the slots and sets the defaults first, so the synchronising that follows
        // finds a complete object.
        RenderNode* made = make(NodeKindsEngine(library), node);
        made->SyncParams(library, node, nullptr);
        // A replacement is synchronised twice: first as a new object, then with the object it
        // replaces. That older object is not released here; its reference stays with the caller.
        if (event == 6 && current) made->SyncParams(library, node, current);
        return made;
    }
    case 4:
        NodeKindsRelease(node, current);
        return current;
    case 5:
        if (current) current->SyncParams(library, node, nullptr);
        return current;
    case 7: {
        // The cast guards against a null object or one of another kind, and both give null. The
        // copy needs no make call, because the node already has its slots.
        auto* source = dynamic_cast<T*>(current);
        return source ? new T(source) : nullptr;
    }
    default:
        return current;
    }
}

// Tracks pass true so that in1 can take several clips or versions; clips pass false and take one
// input. The output is single in both cases.
void NodeKindsInOut(BaseNode* node, bool multi) {
    NodeDeclareSlot(node, "in1", 2, multi);
    NodeDeclareSlot(node, "out1", 3, false);
}

} // namespace

// ---- Setup callbacks ----

RenderNode* IOKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event) {
    switch (event) {
    case 1:
        if (!node) return nullptr;
        // The three slots are added directly with their type and index pairs, and no parameters
        // are declared or synchronised for this kind.
        node->AddSlot("top", {1, 0});
        node->AddSlot("bot", {3, 0});
        node->AddSlot("par", {2, 0});
        return new _IO(NodeKindsEngine(library), node);
    case 6: {
        auto* source = dynamic_cast<_IO*>(current);
        return source ? new _IO(source) : nullptr;
    }
    case 4:
        NodeKindsRelease(node, current);
        return current;
    default:
        return current;
    }
}

RenderNode* UnknownKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event) {
    switch (event) {
    case 1:
    case 6: {
        if (!node) return nullptr;
        auto* made = new _Unknown(NodeKindsEngine(library), node);
        // One synchronisation serves both events: event 6 passes the object being replaced, event
        // 1 passes null. No slots or defaults are declared, since nothing is known about the kind.
        made->SyncParams(library, node, event == 6 ? current : nullptr);
        return made;
    }
    case 5:
        if (current) current->SyncParams(library, node, nullptr);
        return current;
    case 4:
        NodeKindsRelease(node, current);
        return current;
    case 7:
        // A node of an unknown kind normally holds an _Unknown, which is not a _Value, so the cast
        // fails and the next line makes a fresh _Value with no engine. Only an object that is
        // already a _Value is copied with its parameters.
        if (auto* value = dynamic_cast<_Value*>(current)) return new _Value(value);
        return new _Value(nullptr, node);
    default:
        return current;
    }
}

RenderNode* CacheKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event) {
    return NodeKindsSetup<_Cache>(library, node, current, event, [](RenderLib* engine, BaseNode* base) {
        auto* made = new _Cache(engine, base);
        // A cache declares an output but no input slot; the pass it reads is held in inputPass
        // instead.
        NodeDeclareSlot(base, "out1", 3, false);
        return made;
    });
}

RenderNode* LoaderKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event) {
    return NodeKindsSetup<_Loader>(library, node, current, event, [](RenderLib* engine, BaseNode* base) {
        auto* made = new _Loader(engine, base);
        NodeDeclareSlot(base, "out1", 3, false);
        NodeKindsAddParams(made, base, kLoaderParams);
        return made;
    });
}

RenderNode* ClipMKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event) {
    return NodeKindsSetup<_ClipM>(library, node, current, event, [](RenderLib* engine, BaseNode* base) {
        auto* made = new _ClipM(engine, base);
        NodeKindsInOut(base, false);
        NodeKindsAddClipParams(made, base);
        return made;
    });
}

RenderNode* ClipVKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event) {
    return NodeKindsSetup<_ClipV>(library, node, current, event, [](RenderLib* engine, BaseNode* base) {
        auto* made = new _ClipV(engine, base);
        // Versions made while a project file loads are not new to the event scripts.
        if (!AppHost().ProjectLoading()) NodeKindsPostNew(made);
        NodeKindsInOut(base, false);
        NodeKindsAddClipParams(made, base);
        return made;
    });
}

RenderNode* TrackMKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event) {
    return NodeKindsSetup<_TrackM>(library, node, current, event, [](RenderLib* engine, BaseNode* base) {
        auto* made = new _TrackM(engine, base);
        // True lets in1 take every clip of the track; TrackV does the same for the versions of a
        // clip.
        NodeKindsInOut(base, true);
        NodeKindsAddParams(made, base, kTrackMParams);
        return made;
    });
}

RenderNode* TrackVKindSetup(GraphLibB* library, BaseNode* node, RenderNode* current, int32_t event) {
    return NodeKindsSetup<_TrackV>(library, node, current, event, [](RenderLib* engine, BaseNode* base) {
        auto* made = new _TrackV(engine, base);
        NodeKindsInOut(base, true);
        NodeKindsAddParams(made, base, kTrackVParams);
        return made;
    });
}

// ---- Registry ----

void RegisterNodeKinds(GraphLib* lib) {
    // The kind table belongs to the owner, so a library without one is left untouched, without
    // even the graph hook.
    if (!lib || !lib->owner) return;
    GraphLibB* library = lib->owner;
    lib->SetGraphHook(LibGraphEvent);
    library->SetKindSetup("IO", IOKindSetup);
    library->SetKindSetup("Unknown", UnknownKindSetup);
    library->SetKindSetup("Cache", CacheKindSetup);
    library->SetKindSetup("Loader", LoaderKindSetup);
    library->SetKindPass("Loader", LoaderTimingCallback);
    library->SetKindSetup("ClipM", ClipMKindSetup);
    // ClipM and ClipV share one timing callback, while the two track kinds each have their own
    // because they choose their input differently. IO, Unknown and Cache register none here.
    library->SetKindPass("ClipM", ClipTimingCallback);
    library->SetKindSetup("TrackM", TrackMKindSetup);
    library->SetKindPass("TrackM", TrackMTimingCallback);
    library->SetKindSetup("ClipV", ClipVKindSetup);
    library->SetKindPass("ClipV", ClipTimingCallback);
    library->SetKindSetup("TrackV", TrackVKindSetup);
    library->SetKindPass("TrackV", TrackVTimingCallback);
}

void RegisterValueTypes(RenderLib*, GraphLibB* library) {
    if (!library) return;
    library->AddValueType("float", 3, 4);
    library->AddValueType("int", 2, 4);
}

void LibGraphEvent(GraphLibB* owner, BaseGraph* graph, void*, int32_t event) {
    // Other graph events leave the reference nodes as they are.
    if (event != 4 && event != 5) return;
    if (!owner || !graph) return;
    // The engine refreshes every library it holds; a library held by none refreshes its own.
    if (owner->renderLib)
        owner->renderLib->RefreshGraphReferences(graph);
    else
        owner->graphLib->RefreshRefNodes(graph);
}
