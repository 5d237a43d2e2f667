// The script class "PlayerLayoutLayout": a layout's name, its viewers and its view dimensions.
// Wrong arguments make a member do nothing and return nothing; no member raises an error.
#include "orvel/base/DocScriptSymbol.h"
#include "script/core/ScriptArgs.h"
#include "views/layout/PlayerLayout.h"

#include <cmath>
#include <cstdint>

// Exposes a layout object to scripts. File-level symbols tie each member name to a handler, and
// the handlers share one signature: the layout arrives as an untyped pointer, script arguments
// start at index 1, and the answer goes out through args. A handler that returns without answering
// gives the script no value. Creating or deleting a viewer also marks the project changed, through
// the layout's tool when it has one. The class info sits behind a function so that it is
// constructed before the first symbol that refers to it.
ScriptInfo& PlayerLayoutLayoutInfo() {
    static ScriptInfoT<PlayerLayout_Layout> info(1, "PlayerLayoutLayout", "", "");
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

PlayerLayout_Layout* LayoutScriptSelf(void* object) {
    return static_cast<PlayerLayout_Layout*>(object);
}

// Gives null for an argument that is not a string instead of turning it into text, so SetName and
// ViewerCreate are then called with null and decide themselves what a missing name means.
const char* LayoutScriptText(const ScriptArgs& args, int index) {
    const ScriptVal& value = args[index];
    return value.IsString() ? value.ToString("") : nullptr;
}

// A script number as a viewer index: truncated when it lies in the int32 range; anything else
// (out of range, not a number) picks the first viewer, as an index past the count does.
int32_t LayoutScriptIndex(double number) {
    // Both bounds are exclusive and lie one past the int32 range, so fractions at the edges still
    // truncate into it: 2147483647.9 gives 2147483647. The negated form matters because every
    // comparison with NaN is false, which sends NaN to -1 before the cast could see it.
    if (!(number > -2147483649.0 && number < 2147483648.0)) return -1;
    return int32_t(std::trunc(number));
}

// The viewer a "ViewerGet" argument names; null when none.
layoutViewer* LayoutScriptPick(PlayerLayout_Layout* layout, const ScriptVal& value) {
    // A number is taken as an index and a string as a name. Any other type gives null, on which
    // ViewerGet answers nothing and ViewerDelete goes on to try the argument as an object.
    if (value.IsNumber()) return layout->GetViewer(LayoutScriptIndex(value.ToNumber()));
    if (value.IsString()) return layout->FindViewer(value.ToString(""));
    return nullptr;
}

// Serves both reading and writing of the property; set tells the two apart, and the new name is
// argument 1. The method handlers ignore that flag.
void LayoutScriptName(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    PlayerLayout_Layout* layout = LayoutScriptSelf(object);
    if (!set) {
        args.ReturnString(layout->name.c_str());
        return;
    }
    layout->SetName(LayoutScriptText(args, 1));
}

void LayoutScriptViewerCreate(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlayerLayout_Layout* layout = LayoutScriptSelf(object);
    layoutViewer* viewer = layout->ViewerCreate(LayoutScriptText(args, 1));
    layout->lastCreatedViewer = viewer;
    if (layout->tool) layout->tool->MarkProjectChanged();
    args.ReturnObject(viewer);
}

void LayoutScriptViewerGet(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    if (layoutViewer* viewer = LayoutScriptPick(LayoutScriptSelf(object), args[1])) args.ReturnObject(viewer);
}

void LayoutScriptViewerCount(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    args.ReturnNumber(double(LayoutScriptSelf(object)->ViewerCount()));
}

void LayoutScriptViewerDelete(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    PlayerLayout_Layout* layout = LayoutScriptSelf(object);
    layoutViewer* viewer = LayoutScriptPick(layout, args[1]);
    // Tried only after the lookup by index or name found nothing. The dynamic_cast gives null for
    // a script object of another class, so passing one deletes nothing.
    if (!viewer && args[1].IsLocalObject(true)) viewer = dynamic_cast<layoutViewer*>(args[1].ToLocalObject());
    if (!viewer) return;
    layout->ViewerDelete(viewer);
    if (layout->tool) layout->tool->MarkProjectChanged();
}

void LayoutScriptViewDimensions(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    // All four arguments are checked before the viewport is touched, so one bad value leaves both
    // ranges as they were.
    for (int index = 1; index <= 4; ++index)
        if (!args[index].IsNumber()) return;
    // Truncation goes toward zero on both sides: 10.7 becomes 10 and -10.7 becomes -10.
    auto whole = [&](int index) { return float(std::trunc(args[index].ToNumber())); };
    PlayerLayout_Layout* layout = LayoutScriptSelf(object);
    // The arguments come as left, top, right, bottom, so each axis takes every second one: (0, 10,
    // 200, 110) sets X to 0..200 and Y to 10..110.
    layout->viewport.SetWorldRangeX(whole(1), whole(3));
    layout->viewport.SetWorldRangeY(whole(2), whole(4));
}

void LayoutScriptSelectedViewers(void*, ScriptArgs&, ScriptSymbol*, bool) {}

constexpr uint32_t kLayoutScriptMethod = SSF_METHOD;
constexpr uint32_t kLayoutScriptReadWrite = SSF_ATTRIBUTE | SSF_READ | SSF_WRITE;

// The tail is a run of tag and text pairs in which each DocUsage opens one calling form: here the
// read, which returns a string, and the write, which takes one.
DocScriptSymbol s_LayoutName(1, "Name", kLayoutScriptReadWrite, &LayoutScriptName, PlayerLayoutLayoutInfo(),
                             DocShortHelp, "", DocUsage, "", DocReturnType, "string", DocReturnName, "name",
                             DocUsage, "", DocArgType, "string", DocArgName, "name");
DocScriptSymbol s_LayoutViewerCreate(1, "ViewerCreate", kLayoutScriptMethod, &LayoutScriptViewerCreate,
                                     PlayerLayoutLayoutInfo(), DocShortHelp, "", DocUsage, "", DocReturnType,
                                     "LayoutViewer", DocReturnName, "viewer", DocArgType, "string",
                                     DocArgName, "name");
// The two forms, by name and by index, mirror the two branches of LayoutScriptPick; keep them in
// step.
DocScriptSymbol s_LayoutViewerGet(1, "ViewerGet", kLayoutScriptMethod, &LayoutScriptViewerGet,
                                  PlayerLayoutLayoutInfo(), DocShortHelp, "", DocUsage, "", DocReturnType,
                                  "LayoutViewer", DocReturnName, "viewer", DocArgType, "string", DocArgName,
                                  "name", DocUsage, "", DocReturnType, "LayoutViewer", DocReturnName,
                                  "viewer", DocArgType, "number", DocArgName, "index");
DocScriptSymbol s_LayoutViewerCount(1, "ViewerCount", kLayoutScriptMethod, &LayoutScriptViewerCount,
                                    PlayerLayoutLayoutInfo(), DocShortHelp, "", DocUsage, "", DocReturnType,
                                    "number", DocReturnName, "numviewers");
// Three forms: name and index go through LayoutScriptPick, and the viewer object through the cast
// in the handler.
DocScriptSymbol s_LayoutViewerDelete(1, "ViewerDelete", kLayoutScriptMethod, &LayoutScriptViewerDelete,
                                     PlayerLayoutLayoutInfo(), DocShortHelp, "", DocUsage, "", DocArgType,
                                     "string", DocArgName, "name", DocUsage, "", DocArgType, "number",
                                     DocArgName, "index", DocUsage, "", DocArgType, "LayoutViewer",
                                     DocArgName, "viewer");
DocScriptSymbol s_LayoutViewDimensions(1, "ViewDimensions", kLayoutScriptMethod, &LayoutScriptViewDimensions,
                                       PlayerLayoutLayoutInfo(), DocShortHelp, "", DocUsage, "", DocArgType,
                                       "number", DocArgName, "left", DocArgType, "number", DocArgName, "top",
                                       DocArgType, "number", DocArgName, "right", DocArgType, "number",
                                       DocArgName, "bottom");
DocScriptSymbol s_LayoutSelectedViewers(1, "SelectedViewers", kLayoutScriptMethod,
                                        &LayoutScriptSelectedViewers, PlayerLayoutLayoutInfo(), DocShortHelp,
                                        "", DocUsage, "", DocReturnType, "table", DocReturnName, "viewers");

} // namespace
