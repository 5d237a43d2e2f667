#pragma once
// Script values for tests: one from its Lua text, and a value's text in a flat form for
// comparisons and messages.
#include "script/core/ScriptVal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// A value from its Lua text; a text that does not read is a test failure.
inline ScriptVal ScriptValFromText(const char* text) {
    ScriptVal value;
    char error[256] = "";
    EXPECT_TRUE(value.FromText(text, nullptr, error, sizeof error)) << error;
    return value;
}

// A value's Lua text without white space and without the comma that ends the last item of a
// one-line table, for messages and for tables with number keys only.
inline std::string FlatScriptValText(const ScriptVal& value) {
    std::string text(value.ToTextLen(0) + 1, '\0');
    value.ToText(text.data(), 0);
    text.resize(std::strlen(text.c_str()));
    std::string flat;
    for (char c : text)
        if (c != ' ' && c != '\n' && c != '\t') flat += c;
    for (size_t at; (at = flat.find(",}")) != std::string::npos;)
        flat.erase(at, 1);
    return flat;
}
