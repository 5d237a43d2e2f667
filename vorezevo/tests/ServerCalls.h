#pragma once
// Requests of the movie server's application class run in this process, as the script layer
// runs them for a client: arguments 1.. from the values (nil leaves a hole), the reply at -1.
#include "script/core/ScriptArgs.h"
#include "script/core/ScriptObject.h"
#include "vorezevo/VORezevoApp.h"

#include <gtest/gtest.h>
#include <initializer_list>

inline ScriptArgs ServerCall(const char* name, std::initializer_list<ScriptVal> values) {
    ScriptSymbol* symbol = KsVORezevoApp::s_Info.FindSymbol(name, 0);
    EXPECT_NE(symbol, nullptr) << name;
    ScriptArgs args;
    int n = 0;
    for (const ScriptVal& value : values) {
        ++n;
        if (!value.IsNil()) args.FindKey(double(n)) = value;
    }
    if (symbol) symbol->m_Handler(nullptr, args, symbol, false);
    return args;
}
inline ScriptVal ServerReply(const ScriptArgs& args) {
    return args.FindKeyConst(-1.0);
}
