#pragma once
// orvel::Toolbar: the user bar, a floating dialog without close button that never takes the
// keyboard focus on a click, holding a column of buttons that run the user's scripts. The buttons
// come from the user-bar file "Profile:UserBar.cfg" (a script table named "Toolbar"; the program's
// "Pallex:UserBar.cfg" is copied there when the user has none) and from the script files in
// "Scripts:userbar/"; both are read once, when the bar is built. Main thread only.
#include "orvel/Dialog.h"
#include "script/core/ScriptVal.h"

#include <cstdint>

namespace orvel {

// What the user bar's buttons ask of the script host and the script editor. The application
// fills it once its script host runs; a member left null logs one line per call instead.
struct UserBarActions {
    // Runs a script file on a worker.
    void (*runScriptFile)(const char* path, int32_t undo, int32_t echo) = nullptr;
    // Runs script text on a worker; language 1 Lua, 2 Python 2, 3 Python 3.
    void (*runScript)(int32_t language, const char* text, int32_t undo, int32_t echo) = nullptr;
    // Opens the script editor window and loads the script file into its script pane.
    void (*editScriptFile)(const char* path) = nullptr;
};
void SetUserBarActions(const UserBarActions& actions);
// The actions the buttons call now (the logging ones where none was set).
const UserBarActions& GetUserBarActions();

class Toolbar : public Dialog {
public:
    // Reads the user-bar file and the script folder and makes one button per entry.
    explicit Toolbar(TagList* creation = nullptr);

    // The press of entry i (from 1): starts its "Script", "Command", "Py2Command" and
    // "Py3Command", in this order, each that holds a string.
    void RunEntry(int32_t index);
    // The right press of entry i: opens its "Script" in the script editor.
    void EditEntry(int32_t index);

    ScriptVal entries; // the user-bar file's table, then the script folder's entries
};

template <class... A> Toolbar* NewToolbar(const A&... args) {
    return NewObject<Toolbar>(args...);
}

} // namespace orvel
