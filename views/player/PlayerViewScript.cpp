// The script class "PlayerView": zoom, the clip-information overlay, slice mode and the stereo
// output of a player pane. A boolean argument sets a switch; anything else toggles it.
#include "orvel/base/DocScriptSymbol.h"
#include "script/core/ScriptArgs.h"
#include "views/layout/PlayerDisplay.h"
#include "views/player/View_Player.h"

#include <cmath>

// Binds the script members of "PlayerView" to the pane. The symbol objects at the end are built
// with this descriptor, a name, access flags and a callback; a callback gets the pane as an
// untyped pointer, reads its arguments from index 1 and forwards to View_Player. The descriptor is
// a function-local static, so it is built on the first call and exists before the first symbol
// that needs it, whatever the start-up order of other statics.
ScriptInfo& PlayerViewInfo() {
    static ScriptInfoT<View_Player> info(1, "PlayerView", "", "");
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

// The cast checks nothing and adjusts nothing: the pointer handed in must be the address of a
// View_Player.
View_Player* PlayerScriptSelf(void* object) {
    return static_cast<View_Player*>(object);
}

// A number argument as an integer; 0 when missing, not a number or out of the int32 range.
int32_t PlayerScriptInt(const ScriptVal& value) {
    if (!value.IsNumber()) return 0;
    const double number = value.ToNumber();
    // The open bounds admit what truncates into int32: 2147483647.9 gives 2147483647 and
    // -2147483648.5 gives -2147483648. A NaN fails both comparisons and gives 0.
    return number > -2147483649.0 && number < 2147483648.0 ? int32_t(std::trunc(number)) : 0;
}

void PlayerScriptZoomAll(void* object, ScriptArgs&, ScriptSymbol*, bool) {
    PlayerScriptSelf(object)->ZoomAll();
}

void PlayerScriptZoomFit(void* object, ScriptArgs&, ScriptSymbol*, bool) {
    PlayerScriptSelf(object)->ZoomViewerFit();
}

void PlayerScriptZoomNative(void* object, ScriptArgs&, ScriptSymbol*, bool) {
    PlayerScriptSelf(object)->ZoomNative();
}

void PlayerScriptClipInfo(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    View_Player* player = PlayerScriptSelf(object);
    // Only the flag changes here; Process passes it to the active layout on its next run.
    player->overlayClipInfo = args[1].IsBoolean() ? args[1].ToBoolean() : !player->overlayClipInfo;
}

void PlayerScriptSlice(void* object, ScriptArgs& args, ScriptSymbol*, bool) {
    View_Player* player = PlayerScriptSelf(object);
    // Without a layout IsSliceActive is false, so a toggle asks for true and SliceActivate returns
    // without effect.
    player->SliceActivate(args[1].IsBoolean() ? args[1].ToBoolean() : !player->IsSliceActive());
}

void PlayerScriptStereoMode(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    if (!set) {
        // Reads the shared display state and not the pane, so the answer is the same for whichever
        // pane is asked.
        args.ReturnNumber(double(ThePlayerDisplay().stereoDisplayMode));
        return;
    }
    PlayerScriptSelf(object)->SetStereoMode(PlayerScriptInt(args[1]));
}

void PlayerScriptStereoShow(void* object, ScriptArgs& args, ScriptSymbol*, bool set) {
    if (!set) {
        args.ReturnNumber(double(ThePlayerDisplay().stereoView.load()));
        return;
    }
    // A view that is missing or not a number is sent on as 0. The second argument becomes the save
    // flag and counts as true unless a boolean is given.
    PlayerScriptSelf(object)->SetStereoView(PlayerScriptInt(args[1]),
                                            args[2].IsBoolean() ? args[2].ToBoolean() : true);
}

constexpr uint32_t kPlayerScriptMethod = SSF_METHOD;
constexpr uint32_t kPlayerScriptReadWrite = SSF_ATTRIBUTE | SSF_READ | SSF_WRITE;

// Nothing refers to these objects by name afterwards; their construction at start-up is what
// matters.
DocScriptSymbol s_PlayerZoomAll(1, "ZoomAll", kPlayerScriptMethod, &PlayerScriptZoomAll, PlayerViewInfo(),
                                DocShortHelp, "", DocUsage, "");
DocScriptSymbol s_PlayerZoomFit(1, "ZoomFit", kPlayerScriptMethod, &PlayerScriptZoomFit, PlayerViewInfo(),
                                DocShortHelp, "", DocUsage, "");
DocScriptSymbol s_PlayerZoomNative(1, "ZoomNative", kPlayerScriptMethod, &PlayerScriptZoomNative,
                                   PlayerViewInfo(), DocShortHelp, "", DocUsage, "");
// The two usages match the two paths of the callback: no boolean flips the flag, a boolean stores
// it.
DocScriptSymbol s_PlayerClipInfo(1, "ClipInfoOverlayActivate", kPlayerScriptMethod, &PlayerScriptClipInfo,
                                 PlayerViewInfo(), DocShortHelp, "", DocUsage, "Toggle", DocUsage, "Set",
                                 DocArgType, "boolean", DocArgName, "show");
DocScriptSymbol s_PlayerSlice(1, "SliceActivate", kPlayerScriptMethod, &PlayerScriptSlice, PlayerViewInfo(),
                              DocShortHelp, "", DocUsage, "Toggle", DocUsage, "Set", DocArgType, "boolean",
                              DocArgName, "show");
// One callback serves both reading and writing and tells them apart by its last parameter.
DocScriptSymbol s_PlayerStereoMode(1, "StereoMode", kPlayerScriptReadWrite, &PlayerScriptStereoMode,
                                   PlayerViewInfo(), DocShortHelp, "", DocUsage, "", DocArgType, "number",
                                   DocArgName, "mode", DocUsage, "", DocReturnType, "number", DocReturnName,
                                   "mode");
DocScriptSymbol s_PlayerStereoShow(1, "StereoShow", kPlayerScriptReadWrite, &PlayerScriptStereoShow,
                                   PlayerViewInfo(), DocShortHelp, "", DocUsage, "", DocArgType, "number",
                                   DocArgName, "mode", DocUsage, "", DocReturnType, "number", DocReturnName,
                                   "mode");

} // namespace
