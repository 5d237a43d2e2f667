#pragma once
// Calling a member of a local script object as the script layer calls it: the arguments under
// keys 1, 2, ... and the first reply value back.
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// A method called, or a property read (set false) or written (set true).
inline ScriptVal CallScriptMember(ScriptObject* object, const char* name, std::vector<ScriptVal> values = {},
                                  bool set = false) {
    ScriptSymbol* symbol = object ? object->GetScriptInfo()->FindSymbol(name, 0) : nullptr;
    EXPECT_NE(symbol, nullptr) << name;
    if (!symbol) return {};
    ScriptArgs args;
    for (size_t n = 0; n < values.size(); ++n)
        args.FindKey(double(n + 1)) = values[n];
    symbol->m_Handler(object, args, symbol, set);
    return ScriptVal(args.FindKeyConst(-1.0));
}

inline void WriteScriptMember(ScriptObject* object, const char* name, const ScriptVal& value) {
    CallScriptMember(object, name, {value}, true);
}

// The number of a reply; NaN for any other value.
inline double ScriptNumber(const ScriptVal& value) {
    return value.IsNumber() ? value.ToNumber() : std::nan("");
}
