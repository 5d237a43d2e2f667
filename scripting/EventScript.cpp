#include "scripting/EventScript.h"

#include "RenderDevices/LowLevel2/PathMapHost.h"
#include "script/core/ScriptVal.h"
#include "script/util/KsPath.h"
#include "scripting/LuaScriptState.h"
#include "scripting/Py2ScriptState.h"

#include <cstdint>

namespace orvel {

namespace {

const char* const kModules[] = {"System", "Global", "Project", "Sub",   "TrackM",
                                "ClipM",  "TrackV", "ClipV",   "Loader"};

// The languages of the event scripts, made on first use and kept for the life of the process:
// the Python language's end would shut the runtime down under the application's own runners.
ScriptLanguage* LuaLanguage() {
    static ScriptLanguage* const language = new LuaScriptLanguage;
    return language;
}

ScriptLanguage* PythonLanguage() {
    // Loading the runtime does nothing when the application's runner loaded it already.
    static ScriptLanguage* const language = new Py2ScriptLanguage;
    return language;
}

// The control of the load that runs on this thread, if any (set by LoadEventScripts).
thread_local EventLoadControl* t_Loading = nullptr;

// Ends the state's wait for the application (and a Lua file's run) when the dispatcher goes.
std::function<void()> CancellerOf(ScriptState* state) {
    if (auto* lua = dynamic_cast<LuaScriptState*>(state)) return [lua] { lua->RequestStop(); };
    if (auto* python = dynamic_cast<Py2ScriptState*>(state)) return [python] { python->RequestStop(); };
    return {};
}

} // namespace

EventScript::EventScript(TagList* list) {
    auto* language = static_cast<ScriptLanguage*>(list->GetPtr(EventScriptLanguageTag, nullptr));
    name = list->GetString(EventScriptNameTag, "");
    path = list->GetString(EventScriptPathTag, "");
    if (!language || !(state = language->NewState())) return;
    EventLoadControl* loading = t_Loading;
    if (loading) loading->SetCanceller(CancellerOf(state));
    state->BindApp("plx", "pallex");
    for (const char* module : kModules)
        state->NewModule(module);
    state->RunFile(path.c_str());
    if (loading) loading->SetCanceller(nullptr);
}

EventScript::~EventScript() {
    delete state;
}

bool EventScript::Handle(Action* action) {
    if (!action || !state || action->kind == 0) return false;
    const char* category = Action::CategoryName(action->kind);
    if (!category) return false;
    const std::string handler = std::string(category) + "." + action->name;
    bool called = false;
    if (state->GlobalType(handler.c_str()) == SVT_Function) {
        const auto owner = reinterpret_cast<uintptr_t>(action->owner);
        state->BindObject("_obj", owner);
        state->SetGlobal("_args", action->args ? *action->args : ScriptVal(SVT_Table));
        state->Call(handler.c_str(), "_obj", "_args");
        state->BindObject("_obj", 0);
        state->SetGlobal("_args", ScriptVal());
        called = true;
    }
    state->CollectGarbage();
    return called;
}

std::vector<EventReceiver*> LoadEventScripts(const char* folder, EventLoadControl& control) {
    std::vector<EventReceiver*> scripts;
    t_Loading = &control;
    KsPath where(folder);
    AppMapPath(where);
    const struct {
        const char* pattern;
        ScriptLanguage* (*language)();
    } kinds[] = {{"*.lua", LuaLanguage}, {"*.py", PythonLanguage}};
    for (const auto& kind : kinds) {
        ScriptLanguage* language = kind.language();
        if (!language->IsAvailable()) continue;
        ScriptVal listing;
        if (!where.ReadDir(kind.pattern, listing, false, false)) continue;
        for (int number = 1;; ++number) {
            const ScriptVal& entry = listing.FindKeyConst(number);
            if (!entry.IsTable()) break;
            if (entry.FindKeyConst("IsDir").ToBoolean(false)) continue;
            if (control.Stopped()) {
                t_Loading = nullptr;
                return scripts;
            }
            EventScript* script = NewEventScript(EventScriptLanguageTag, language, EventScriptNameTag,
                                                 entry.FindKeyConst("Name").ToString(""), EventScriptPathTag,
                                                 entry.FindKeyConst("FullPath").ToString(""), 0);
            if (!script) continue;
            script->IncRef();
            scripts.push_back(script);
        }
    }
    t_Loading = nullptr;
    return scripts;
}

} // namespace orvel
