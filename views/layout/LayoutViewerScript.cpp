// The script type "LayoutViewer": a viewer's position, source and frame offset. Wrong arguments
// make a member do nothing and return nothing; no member raises an error.
#include "orvel/base/DocScriptSymbol.h"
#include "project/ProjectServices.h"
#include "graph/BaseGraph.h"
#include "graph/RenderNode.h"
#include "script/core/ScriptArgs.h"
#include "views/layout/PlayerLayout.h"

#include <cmath>
#include <cstdint>

// Connects script reads and writes to layoutViewer objects. Each handler turns the untyped object
// back into a viewer, converts the script arguments and calls the viewer's own methods, so no
// state is kept here. The attribute handlers branch on the set flag, while Position tells a read
// from a write by its argument types. The static symbols at the end tie the handlers to their
// script names and to the type record returned here, which is a function-local static and so is
// constructed when the first symbol asks for it.
ScriptInfo& LayoutViewerInfo() {
    static ScriptInfoT<layoutViewer> info(1, "LayoutViewer", "", "");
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

layoutViewer* ViewerScriptSelf(void* object) {
    return static_cast<layoutViewer*>(object);
}

// A script number as a whole number: truncated when it lies in the int32 range (a plain cast of
// anything else is undefined); false for values outside it and for non-numbers.
bool ViewerScriptInt(const ScriptVal& value, int32_t* out) {
    if (!value.IsNumber()) return false;
    const double number = value.ToNumber();
    // The open bounds lie one beyond the int32 limits, so fractions that truncate back into range
    // pass: 2147483647.9 gives 2147483647 and -2147483648.5 gives -2147483648. NaN fails both
    // comparisons, and the negation then rejects it.
    if (!(number > -2147483649.0 && number < 2147483648.0)) return false;
    *out = int32_t(std::trunc(number));
    return true;
}

void ViewerScriptPosition(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    layoutViewer* viewer = ViewerScriptSelf(object);
    const ScriptVal& first = args[1];
    int32_t x = 0, y = 0;
    if (first.IsTable()) {
        // Both keys must convert before the viewer is touched, so a table with only x moves
        // nothing.
        if (ViewerScriptInt(first.FindKeyConst("x"), &x) && ViewerScriptInt(first.FindKeyConst("y"), &y))
            viewer->SetPosition(x, y);
        return;
    }
    if (first.IsNumber() && args[2].IsNumber()) {
        if (ViewerScriptInt(first, &x) && ViewerScriptInt(args[2], &y)) viewer->SetPosition(x, y);
        // Two numbers count as a write even when one is out of range, so such a call ends here and
        // does not fall through to the read below.
        return;
    }
    viewer->GetPosition(&x, &y);
    ScriptVal position(SVT_Table);
    position.FindKey("x") = double(x);
    position.FindKey("y") = double(y);
    args.Return(position);
}

void ViewerScriptSourceReferenceName(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    layoutViewer* viewer = ViewerScriptSelf(object);
    if (!set) {
        Thumb_Item* item = viewer->GetSourceItem(nullptr);
        // A viewer without a source item returns no value at all, not an empty string.
        if (item) args.ReturnString(Projects().ItemName(item).c_str());
        return;
    }
    if (args[1].IsString()) viewer->SetSourceItemName(args[1].ToString(""));
}

void ViewerScriptSource(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    layoutViewer* viewer = ViewerScriptSelf(object);
    if (!set || !args[1].IsLocalObject(true)) return;
    // The cast gives null for an object of another type. The lookup below is then skipped and the
    // viewer keeps its source.
    auto* node = dynamic_cast<RenderNode*>(args[1].ToLocalObject());
    PlxProject* project = viewer->layout ? viewer->layout->Project() : nullptr;
    void* item = node && node->node ? Projects().ItemOfNode(project, node->node) : nullptr;
    if (item) viewer->SetSourceItem(static_cast<Thumb_Item*>(item));
}

void ViewerScriptFrameOffset(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    layoutViewer* viewer = ViewerScriptSelf(object);
    if (!set) {
        args.ReturnNumber(viewer->GetFrameOffset());
        return;
    }
    int32_t offset = 0;
    if (ViewerScriptInt(args[1], &offset)) viewer->SetFrameOffset(offset);
}

constexpr uint32_t kViewerScriptMethod = 1;
constexpr uint32_t kViewerScriptAttribute = 770;
// The numbers are checked against the script flags at compile time, so a change to those flags
// stops the build here.
static_assert(kViewerScriptMethod == SSF_METHOD &&
              kViewerScriptAttribute == (SSF_ATTRIBUTE | SSF_READ | SSF_WRITE));

// Registered as a method, not an attribute, which is why its handler ignores the set flag.
DocScriptSymbol s_ViewerPosition(1, "Position", kViewerScriptMethod, &ViewerScriptPosition,
                                 LayoutViewerInfo(), DocShortHelp, "", DocUsage, "", DocReturnType, "table",
                                 DocReturnName, "position", DocUsage, "", DocArgType, "table", DocArgName,
                                 "position", DocUsage, "", DocArgType, "number", DocArgName, "x", DocArgType,
                                 "number", DocArgName, "y");
DocScriptSymbol s_ViewerSourceReferenceName(1, "SourceReferenceName", kViewerScriptAttribute,
                                            &ViewerScriptSourceReferenceName, LayoutViewerInfo(),
                                            DocShortHelp, "", DocUsage, "", DocArgType, "string", DocArgName,
                                            "name", DocUsage, "", DocReturnType, "string", DocReturnName,
                                            "name");
DocScriptSymbol s_ViewerSource(1, "Source", kViewerScriptAttribute, &ViewerScriptSource, LayoutViewerInfo());
DocScriptSymbol s_ViewerFrameOffset(1, "FrameOffset", kViewerScriptAttribute, &ViewerScriptFrameOffset,
                                    LayoutViewerInfo(), DocShortHelp, "", DocUsage, "", DocArgType, "number",
                                    DocArgName, "offset", DocUsage, "", DocReturnType, "number",
                                    DocReturnName, "offset");

} // namespace
