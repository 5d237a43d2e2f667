#pragma once
// What the timeline's script classes share: counting a call's arguments, reading numbers the
// way the members read them, the edit guard and the undo texts.
//
// Threads: main thread (the members run on the script owner thread).
#include "graph/RenderNode.h"
#include "graph/Tracks.h"
#include "orvel/base/DocScriptSymbol.h"
#include "project/EditHistory.h"
#include "project/ProjectServices.h"
#include "script/core/ScriptArgs.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// Registration flags of the members: a method, a read-only attribute and a read-write attribute.
constexpr uint32_t kScriptMethod = SSF_METHOD;                              // 1
constexpr uint32_t kScriptReadOnly = SSF_ATTRIBUTE | SSF_READ;              // 258
constexpr uint32_t kScriptReadWrite = SSF_ATTRIBUTE | SSF_READ | SSF_WRITE; // 770
// Short forms for the symbol tables of the script classes (`using namespace ScriptFlagNames;`).
namespace ScriptFlagNames {
constexpr uint32_t M = kScriptMethod;
constexpr uint32_t R = kScriptReadOnly;
constexpr uint32_t RW = kScriptReadWrite;
} // namespace ScriptFlagNames

// The number of arguments: the keys of the call, less the member name under key 0 when the call
// carries it (remote calls do, local ones do not).
inline int32_t ScriptArgCount(const ScriptArgs& args) {
    const int32_t keys = args.NumKeys();
    return args.FindKeyConst(0.0).IsNil() ? keys : keys - 1;
}

inline const ScriptVal& ScriptArg(const ScriptArgs& args, int32_t n) {
    return args.FindKeyConst(double(n));
}

// The text of a string argument; null for any other value.
inline const char* ScriptTextArg(const ScriptArgs& args, int32_t n) {
    const ScriptVal& value = ScriptArg(args, n);
    return value.IsString() ? value.ToString(nullptr) : nullptr;
}

// The number converted toward zero to a 32-bit integer; outside that range (or not a number) the
// smallest 32-bit integer.
inline int32_t ScriptTruncated(double value) {
    if (!(value >= -2147483648.0 && value < 2147483648.0)) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

inline int32_t ScriptTruncatedArg(const ScriptArgs& args, int32_t n, int32_t fallback) {
    const ScriptVal& value = ScriptArg(args, n);
    return value.IsNumber() ? ScriptTruncated(value.ToNumber()) : fallback;
}

// floor(value + 0.5) of the node's float parameter; 0 when it has none.
inline int32_t ScriptNearestParam(const RenderNode* node, const char* name) {
    const ParamValue* param = node ? node->FindParam(name) : nullptr;
    return param ? TrackRoundFrame(param->GetNumber()) : 0;
}

// The edit guard of the node's project, asked without a message.
inline bool ScriptAllowed(const orvel::Object* object) {
    return object && Projects().AllowChanges(object->project, false);
}

// An undo (redo) text of a builder; an empty text empties the history.
inline void ScriptRecordUndo(const std::string& text) {
    AddUndoScript(text.empty() ? nullptr : text.c_str());
}
inline void ScriptRecordRedo(const std::string& text) {
    AddRedoScript(text.empty() ? nullptr : text.c_str());
}
// What an edit that cannot be undone records.
inline void ScriptClearHistory() {
    AddUndoScript(nullptr);
    AddRedoScript(nullptr);
}
