/*
 * Joins a function name and ready-written argument texts into script call text.
 */
#include "scripting/ScriptState.h"

namespace orvel {

std::string ScriptState::CallText(const char* name, const std::vector<std::string_view>& args) {
    // A null name counts as empty, so a and b give "(a, b)".
    std::string text = name ? name : "";
    text += '(';
    for (size_t i = 0; i < args.size(); ++i) {
        if (i) text += ", ";
        text += args[i];
    }
    text += ')';
    return text;
}

} // namespace orvel
