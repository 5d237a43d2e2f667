// Linking the script host installs its runners: every program that links plxScripting pulls
// this file in (the library asks the linker for the symbol below), and its initializer hands the
// application the factory of the runners before main runs, so any App_Plx made later has them.
#include "app/Languages.h"
#include "scripting/ScriptRunners.h"

extern "C" {
extern const int plxScriptHostInstalled;
const int plxScriptHostInstalled = (SetLanguageRunnerFactory(MakeLanguageRunner), 1);
}
