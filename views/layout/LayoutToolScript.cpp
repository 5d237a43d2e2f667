// The script class "PlayerLayoutTool": a project's layout tool as the project's
// "PlayerLayoutControl" gives it. Wrong arguments make a method do nothing.
#include "orvel/base/DocScriptSymbol.h"
#include "project/ProjectServices.h"
#include "script/core/ScriptArgs.h"
#include "views/PlayerHost.h"
#include "views/layout/PlayerLayout.h"

#include <cmath>

// Gives scripts the methods of PlayerLayout_Tool. Each handler unpacks its arguments, calls the
// tool, the project services or the player host, and hands back a result if it has one. The symbol
// objects at the end bind the handlers to their script names as static objects. Each of them calls
// PlayerLayoutToolInfo(), whose local static is built on first use, so the class info exists
// before a symbol refers to it, whatever the order of static initialisation across files.
ScriptInfo& PlayerLayoutToolInfo() {
    static ScriptInfoT<PlayerLayout_Tool> info(1, "PlayerLayoutTool", "", "");
    return info;
}

namespace {

using orvel::DocArgName;
using orvel::DocArgType;
using orvel::DocReturnName;
using orvel::DocReturnType;
using orvel::DocScriptSymbol;
using orvel::DocShortHelp;
using orvel::DocUsage;

// The cast is unchecked, so a handler that uses it may be bound only to symbols registered under
// PlayerLayoutToolInfo().
PlayerLayout_Tool* ToolScriptSelf(void* object) {
    return static_cast<PlayerLayout_Tool*>(object);
}

// A layout of this tool given as argument 1; null for anything else.
PlayerLayout_Layout* ToolScriptLayoutArg(ScriptArgs& args) {
    // The type of the argument is tested before it is read as an object; an object of another
    // class then comes out of the dynamic_cast as null.
    if (!args[1].IsLocalObject(true)) return nullptr;
    return dynamic_cast<PlayerLayout_Layout*>(args[1].ToLocalObject());
}

void ToolScriptOpenTool(void* object, ScriptArgs&, ScriptSymbol*, bool) {
    ThePlayerHost().OpenLayoutTool(ToolScriptSelf(object)->project);
}

void ToolScriptLutReload(void* object, ScriptArgs&, ScriptSymbol*, bool) {
    Projects().ReloadLuts(ToolScriptSelf(object)->project);
}

void ToolScriptLayoutActivate(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    if (PlayerLayout_Layout* layout = ToolScriptLayoutArg(args))
        ToolScriptSelf(object)->LayoutActivate(layout);
}

void ToolScriptLayoutCreate(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    // A missing or non-string name does not stop the call: LayoutCreate is then given null instead
    // of a text.
    const char* name = args[1].IsString() ? args[1].ToString("") : nullptr;
    args.ReturnObject(ToolScriptSelf(object)->LayoutCreate(name));
}

// A number selects by index and a string by name. Any other argument leaves layout null, and then
// no return value is set.
void ToolScriptLayoutGet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlayerLayout_Tool* tool = ToolScriptSelf(object);
    PlayerLayout_Layout* layout = nullptr;
    if (args[1].IsNumber()) {
        // Out of the int32 range, or not a number: the first layout, as an index past the end.
        const double number = args[1].ToNumber();
        // Truncation goes toward zero, so 2.9 gives 2 and -0.5 gives 0. The lower bound lies one
        // below the int32 minimum because -2147483648.5 still truncates to a value that fits. A
        // NaN fails both comparisons; without the test the cast would be undefined for it.
        const int32_t index =
            number > -2147483649.0 && number < 2147483648.0 ? int32_t(std::trunc(number)) : 0;
        layout = tool->GetLayout(index);
    } else if (args[1].IsString())
        layout = tool->LayoutGet(args[1].ToString(""));
    if (layout) args.ReturnObject(layout);
}

void ToolScriptLayoutCount(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(double(ToolScriptSelf(object)->LayoutCount()));
}

void ToolScriptLayoutDelete(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    if (PlayerLayout_Layout* layout = ToolScriptLayoutArg(args)) ToolScriptSelf(object)->LayoutDelete(layout);
}

constexpr uint32_t kToolScriptMethod = SSF_METHOD;

// After the class info come pairs of a Doc tag and its text, so a tag added or removed must take
// its text along.
DocScriptSymbol s_ToolOpenTool(1, "OpenTool", kToolScriptMethod, &ToolScriptOpenTool, PlayerLayoutToolInfo(),
                               DocShortHelp, "", DocUsage, "");
DocScriptSymbol s_ToolLutReload(1, "LUTReload", kToolScriptMethod, &ToolScriptLutReload,
                                PlayerLayoutToolInfo(), DocShortHelp, "", DocUsage, "");
DocScriptSymbol s_ToolLayoutActivate(1, "LayoutActivate", kToolScriptMethod, &ToolScriptLayoutActivate,
                                     PlayerLayoutToolInfo(), DocShortHelp, "", DocUsage, "", DocArgType,
                                     "PlayerLayoutLayout", DocArgName, "layout");
DocScriptSymbol s_ToolLayoutCreate(1, "LayoutCreate", kToolScriptMethod, &ToolScriptLayoutCreate,
                                   PlayerLayoutToolInfo(), DocShortHelp, "", DocUsage, "", DocReturnType,
                                   "PlayerLayoutLayout", DocReturnName, "layout", DocArgType, "string",
                                   DocArgName, "name");
// The second DocUsage starts another call form: first by name, then by index, matching the two
// branches of ToolScriptLayoutGet.
DocScriptSymbol s_ToolLayoutGet(1, "LayoutGet", kToolScriptMethod, &ToolScriptLayoutGet,
                                PlayerLayoutToolInfo(), DocShortHelp, "", DocUsage, "", DocReturnType,
                                "PlayerLayoutLayout", DocReturnName, "layout", DocArgType, "string",
                                DocArgName, "name", DocUsage, "", DocReturnType, "PlayerLayoutLayout",
                                DocReturnName, "layout", DocArgType, "number", DocArgName, "index");
DocScriptSymbol s_ToolLayoutCount(1, "LayoutCount", kToolScriptMethod, &ToolScriptLayoutCount,
                                  PlayerLayoutToolInfo(), DocShortHelp, "", DocUsage, "", DocReturnType,
                                  "number", DocReturnName, "numlayouts");
DocScriptSymbol s_ToolLayoutDelete(1, "LayoutDelete", kToolScriptMethod, &ToolScriptLayoutDelete,
                                   PlayerLayoutToolInfo(), DocShortHelp, "", DocUsage, "", DocArgType,
                                   "PlayerLayoutLayout", DocArgName, "layout");

} // namespace
