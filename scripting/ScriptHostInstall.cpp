// Linking the script host installs its runners: every program that links plxScripting pulls
// this file in (the library asks the linker for the symbol below), and its initializer hands the
// application the factory of the runners, the raw object API's binder and the event dispatcher's
// script loader, and the script panes the debugger's variable-capture loader, before main runs,
// so any App_Plx made later has them.
#include "app/Languages.h"
#include "scripting/DebugState.h"
#include "scripting/EventScript.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"
#include "scripting/panes/ScriptPaneHost.h"

extern "C" {
extern const int plxScriptHostInstalled;
const int plxScriptHostInstalled =
    (SetLanguageRunnerFactory(MakeLanguageRunner), SetLuaRawApiBinder(BindLuaRawApi),
     orvel::SetEventScriptLoader(orvel::LoadEventScripts), SetCaptureVarsLoader(LoadCaptureVars), 1);
}
