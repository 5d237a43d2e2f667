/*
 * Test doubles that let scripts run with no real projects, player or dialogs behind them. One
 * recorder implements the project, operation, view and dialog interfaces; once Install has
 * registered it, calls made through those services turn into text that a test can compare. The
 * project, item and track pointers passed around are really FakeObject addresses, which is how the
 * recorder gets back to a name. The named objects and the script notes live in function-local
 * statics that outlast a single test, so they have to be cleared between tests.
 */
#pragma once
// The raw object API's tests: recording fakes of the neighbours, fake objects with live marks,
// and a binder that adds test helpers to every run's state beside the real "App".
#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "app/ViewCommands.h"
#include "app/tests/FakeMainWindow.h"
#include "orvel/MessageDlg.h"
#include "platform/Window.h"
#include "platform/WindowMessages.h"
#include "platform/WindowServices.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "script/util/LiveObjects.h"
#include "scripting/ScriptRunners.h"
#include "scripting/luaapi/LuaApp.h"
#include "scripting/luaapi/LuaObjectFrame.h"

#include <lua.hpp>

#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace luaapitest {

// A program object of any class that scripts can hold (cast to the class it stands for).
struct FakeObject {
    // The mark is given this object's own address, so a fake must stay where it was built;
    // MakeObject keeps each one on the heap.
    FakeObject(const char* className, std::string objectName)
        : mark(this, className), name(std::move(objectName)) {}
    LiveMark mark;
    std::string name;
};

// The cast is unchecked: a non-null pointer must be the address of a FakeObject, whatever class it
// is typed as.
inline std::string NameOf(const void* object) {
    return object ? static_cast<const FakeObject*>(object)->name : "null";
}

// Every neighbour as one recorder: each call appends a line to calls.
struct Recorder : ProjectServices, ProjectOperations, ViewCommands, orvel::DialogServices {
    std::vector<std::string> calls;
    // Borrowed FakeObject addresses cast to PlxProject*; an entry must not be used after its
    // object leaves Objects().
    std::vector<PlxProject*> open;
    PlxProject* active = nullptr;
    double playFrame = 0;

    void Note(const std::string& line) { calls.push_back(line); }

    // Project document.
    PlxProject* ActiveProject() override { return active; }
    std::vector<PlxProject*> OpenProjects() override { return open; }
    PlxProject* FindProject(const char* name) override {
        // The first match in list order wins, ignoring case, so "Proj" finds "proj".
        for (PlxProject* project : open)
            if (strcasecmp(NameOf(project).c_str(), name) == 0) return project;
        return nullptr;
    }
    PlxProject* CreateProject(const char* name, const char* path = nullptr) override {
        Note(std::string("create ") + (name ? name : "null"));
        // Nothing is created: the caller gets the active project, which may be null, and open
        // stays as it was.
        return active;
    }
    // Project operations.
    PlxProject* LoadProjectFile(const char* path, bool lock, bool readOnly) override {
        Note(std::string("load ") + path + " lock " + std::to_string(lock) + " readonly " +
             std::to_string(readOnly));
        return nullptr;
    }
    void ShowProject(PlxProject* project, bool lock, bool readOnly, bool reload) override {
        Note("show " + NameOf(project) + " lock " + std::to_string(lock) + " readonly " +
             std::to_string(readOnly) + " reload " + std::to_string(reload));
    }
    void CloseProject(PlxProject* project) override { Note("close " + NameOf(project)); }
    void LoadPlayerItem(void* item) override { Note("player item " + NameOf(item)); }
    void LoadPlayerTrack(void* track) override { Note("player track " + NameOf(track)); }
    int32_t LoadSubItem(void* sub) override {
        Note("sub item " + NameOf(sub));
        return 1;
    }
    void LoadSubTrack(void* track) override { Note("sub track " + NameOf(track)); }
    void ShowCutView() override { Note("cut view"); }
    void LoadViewerItem(void* sub, int32_t viewer) override {
        Note("viewer item " + NameOf(sub) + " " + std::to_string(viewer));
    }
    void LoadViewerTrack(void* track, int32_t viewer) override {
        Note("viewer track " + NameOf(track) + " " + std::to_string(viewer));
    }
    // Frames clamp to 0..100 as a player's range would.
    int32_t SetPlayPosition(int32_t what, int32_t value, double* out) override {
        Note("set " + std::to_string(what) + " " + std::to_string(value));
        // Only PP_Frame moves the position, and -1 leaves it alone: 250 is stored as 100, -5 as 0.
        // Any other selector is just recorded, and out still receives the current frame.
        if (what == PP_Frame && value != -1) playFrame = value < 0 ? 0 : value > 100 ? 100 : value;
        if (out) *out = playFrame;
        return 1;
    }
    // Queries add no line to calls, and every selector reads the same playFrame.
    int32_t GetPlayPosition(int32_t what, double* out) override {
        if (out) *out = playFrame;
        return 1;
    }
    void DropFile(const char* pattern) override { Note(std::string("drop ") + pattern); }
    void OpenFarmManager() override { Note("farm manager"); }
    void SubmitToFarm(void* item) override { Note("submit " + NameOf(item)); }
    // View commands.
    void OpenProxyTool() override { Note("open ProxyTool"); }
    void OpenProgramOut() override { Note("open ProgramOut"); }
    void CloseTool(const char* name) override { Note(std::string("close tool ") + (name ? name : "null")); }
    void OpenMainWindow(int32_t x, int32_t y, int32_t width, int32_t height) override {
        Note("main window " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) +
             " " + std::to_string(height));
    }
    // Dialogs: the hook of the last dialog opened; the test answers it.
    bool OpenMessageDlg(const char* title, const char* message, const std::vector<std::string>& buttons,
                        const orvel::Hook& resultHook) override {
        std::string line = std::string("dialog ") + title + " / " + message;
        for (const std::string& button : buttons)
            line += " [" + button + "]";
        Note(line);
        // Stored before the callback below runs, because that callback may lead to code that
        // answers through dialogHook.
        dialogHook = resultHook;
        if (onDialogOpened) onDialogOpened();
        return true;
    }
    orvel::Hook dialogHook;
    // A plain function pointer, so a lambda assigned here cannot capture.
    void (*onDialogOpened)() = nullptr;

    // The services keep pointing at this recorder until its destructor resets them, so install one
    // at a time and do not move it.
    void Install() {
        SetProjectServices(this);
        SetProjectOperations(this);
        SetViewCommands(this);
        orvel::SetDialogServices(this);
    }
    ~Recorder() override {
        SetProjectServices(nullptr);
        SetProjectOperations(nullptr);
        SetViewCommands(nullptr);
        orvel::SetDialogServices(nullptr);
    }
};

// The fake objects that Obj(kind, name) pushes, by name.
inline std::map<std::string, std::unique_ptr<FakeObject>>& Objects() {
    static std::map<std::string, std::unique_ptr<FakeObject>> objects;
    return objects;
}

inline FakeObject* MakeObject(const char* className, const std::string& name) {
    auto& slot = Objects()[name];
    // The replacement is built before the old object of that name is destroyed, so the two never
    // share an address; pointers to the old one dangle afterwards.
    slot = std::make_unique<FakeObject>(className, name);
    return slot.get();
}

// What scripts hand to Note(...), as text.
inline std::vector<std::string>& Notes() {
    static std::vector<std::string> notes;
    return notes;
}

} // namespace luaapitest
