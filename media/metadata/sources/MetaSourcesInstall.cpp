// Linking the metadata sources installs them into the application: every program that links
// plxMetaSources pulls this file in (the library asks the linker for the symbol below), and its
// initializer fills the application's metadata hooks before main runs. Start-up then builds the
// source list with the program's Lua and Python languages and starts the metadata thread;
// shutdown stops the thread and releases the sources.
#include "app/AppServiceHooks.h"
#include "app/App_Plx.h"
#include "media/metadata/sources/MetaSources.h"
#include "scripting/LuaScriptState.h"
#include "scripting/Py2ScriptState.h"

#include <memory>
#include <mutex>

namespace {

std::unique_ptr<orvel::LuaScriptLanguage> g_Lua;
std::unique_ptr<orvel::Py2ScriptLanguage> g_Python;

// A copy of MIcon["Metadata"][kind], taken under the application's MIcon lock.
ScriptVal ApplicationDefinitions(const char* kind) {
    App_Plx* application = ThePlx;
    if (!application || !kind) return ScriptVal();
    std::scoped_lock guard(application->lock);
    ScriptVal copy = application->miconTables.FindKeyConst("Metadata").FindKeyConst(kind);
    return copy;
}

void StartSources() {
    SetMetaFieldDefinitions(&ApplicationDefinitions);
    if (!g_Lua) g_Lua = std::make_unique<orvel::LuaScriptLanguage>();
    if (!g_Python) g_Python = std::make_unique<orvel::Py2ScriptLanguage>();
    InitMetaSources(g_Lua.get(), g_Python.get());
}

void StopSources() {
    StopMetaDataThread();
    // The thread keeps its own references, so a thread left inside a script still has its
    // sources; the languages stay until exit for the same reason.
    ClearMetaSources();
    SetMetaFieldDefinitions(nullptr);
}

} // namespace

extern "C" {
extern const int plxMetaSourcesInstalled;
const int plxMetaSourcesInstalled =
    (ServiceHooks().initMetaSources = StartSources, ServiceHooks().stopMetaSources = StopSources, 1);
}
