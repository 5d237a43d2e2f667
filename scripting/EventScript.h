#pragma once
// Event scripts: one Lua or Python file of "Scripts:Events/Events/" in an interpreter state of its
// own that lives as long as the event dispatcher. The file defines handlers as members of nine
// category modules ("System", "Global", "Project", "Sub", "TrackM", "ClipM", "TrackV", "ClipV",
// "Loader"), for example Project.DropFiles(obj, args); the dispatcher's worker offers it every
// posted action. Its state reaches the application through the script server ("plx", "pallex",
// "_thisapp"), so its calls into the program run on the main thread.
//
// Threads: made and used on the dispatcher's worker; deleted wherever the last reference goes.
#include "orvel/base/ClassDef.h"
#include "scripting/events/EventDispatcher.h"

#include <functional>
#include <string>
#include <vector>

namespace orvel {

class ScriptLanguage;
class ScriptState;

// Tags of NewEventScript.
enum EventScriptTag : uint32_t {
    EventScriptLanguageTag = 0x60020000, // the orvel::ScriptLanguage to make the state with (borrowed)
    EventScriptNameTag = 0x30020000,     // the script's name (the file name)
    EventScriptPathTag = 0x30020001,     // the path of the file
};

class EventScript : public EventReceiver {
public:
    // Asks the language for a state; with one, binds the application as "plx" and "pallex",
    // makes the nine category modules and runs the file (a file that fails to load or run keeps
    // what it defined before the failure, reported as the language reports it).
    explicit EventScript(TagList* list);
    // Deletes the state.
    ~EventScript() override;

    // Offers one action: kind 0 never; otherwise, when "<Category>.<name>" is a function of the
    // state, binds the owner as `_obj` and the args (an empty table without) as `_args`, calls
    // the handler with them and resets both. The state's garbage is collected in every case.
    bool Handle(Action* action) override;

    ScriptState* state = nullptr; // owned; null when the language could not make one
    std::string name;
    std::string path;
};

// The factory: a script with its state, or null (nothing kept) when the language could not make
// a state. Count 0, as every factory gives.
template <class... A> EventScript* NewEventScript(const A&... args) {
    EventScript* script = NewObject<EventScript>(args...);
    if (script->state) return script;
    delete script;
    return nullptr;
}

// The dispatcher's loader (installed by the script host): the folder mapped through the
// application's path maps; its "*.lua" files in listing order with the Lua language, then, when
// Python is available, its "*.py" files with the Python language. Folders are left out. A stop of
// the control ends the load between two files, and ends a script's wait for the application.
std::vector<EventReceiver*> LoadEventScripts(const char* folder, EventLoadControl& control);

} // namespace orvel
