/*
 * Gives Lua scripts a global function App, which pushes a table built on ThePlx; its methods reach
 * projects, the player, views, path texts, undo blocks and the farm. A call enters through a
 * method table, checks its self value with AppSelf, reads its arguments and hands the work to
 * Projects(), ProjectOps(), Views() or a free function. The outcome travels on two ways: as Lua
 * return values, and in the shared last result, which the bindings set or clear once self is
 * accepted. Unsuitable arguments end a call with no value instead of raising a Lua error here.
 */
#include "scripting/luaapi/LuaApp.h"

#include "RenderDevices/LowLevel2/PathMapping.h"
#include "RenderDevices/LowLevel2/PathStrings.h"
#include "app/AppScriptObject.h"
#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "app/ViewCommands.h"
#include "platform/Log.h"
#include "platform/NativeWindowId.h"
#include "platform/Window.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "script/util/Spawn.h"
#include "scripting/luaapi/LuaMessageDlg.h"
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaRecording.h"

#include <lua.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// minArgs counts the table itself, so a method with one required argument passes 2 and reads it at
// index 2. On null the caller must return without touching the application.
App_Plx* AppSelf(lua_State* L, int minArgs, bool keepLast = false) {
    return static_cast<App_Plx*>(MethodSelf(L, minArgs, LuaObjClass::App, keepLast));
}

// Pushes the project's table and makes it the last result; nothing (and 0) for no project.
int ReturnProject(lua_State* L, PlxProject* project) {
    // Set before the null test, so that a missing project also replaces the result of the previous
    // call.
    SetLastResultObject(project);
    if (!project) return 0;
    PushLuaProject(L, project);
    return 1;
}

// Common ending of bindings without a return value: clears the last result, so no older value
// shows through, and tells Lua that nothing was pushed.
int Done() {
    LastScriptResult = 0;
    return 0;
}

// Lock mode texts, compared exactly: "EDITLOCK" asks for a lock, "READONLYLOCK" for a read-only
// lock; anything else (or none) for neither.
struct LockWish {
    // readOnly comes only together with lock: "READONLYLOCK" sets both, "EDITLOCK" sets lock
    // alone.
    bool lock = false;
    bool readOnly = false;
};
LockWish ReadLockMode(lua_State* L, int index) {
    LockWish wish;
    if (!IsTextArg(L, index)) return wish;
    const char* mode = lua_tostring(L, index);
    if (std::strcmp(mode, "EDITLOCK") == 0) wish.lock = true;
    if (std::strcmp(mode, "READONLYLOCK") == 0) wish.lock = wish.readOnly = true;
    return wish;
}

// Kinds that ReadObjectArg accepts. The lists are passed without a length, so each must keep its
// closing 0.
const uintptr_t kPlayerKinds[] = {LK_Item, LK_Sub, LK_Track, 0};
const uintptr_t kSubOrTrack[] = {LK_Sub, LK_Track, 0};
const uintptr_t kProjectOnly[] = {LK_Project, 0};
const uintptr_t kItemOnly[] = {LK_Item, 0};

int AppExit(lua_State* L) {
    if (!AppSelf(L, 1)) return 0;
    // Ends at once: no shutdown and nothing saved. Static destructors are skipped on purpose:
    // they would run while worker threads still run.
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit does not flush the stdio buffers either, hence the two flushes before it; without them
    // buffered output would be lost.
    _exit(0);
}

// The script learns nothing of how the command went: the last result is 0 in either case.
int AppSystem(lua_State* L) {
    if (!AppSelf(L, 2) || !IsTextArg(L, 2)) return Done();
    const char* command = lua_tostring(L, 2);
    LogPrintf(0, "Execute '%s'\n", command);
    RunShellCommand(command);
    return Done();
}

// A number decides alone: if GetProject finds nothing, the script gets no value. A text that
// matches no project falls through to the active project, as a call without arguments does, so a
// script cannot take a returned table as proof that the name exists.
int AppProject(lua_State* L) {
    if (!AppSelf(L, 1)) return 0;
    ProjectServices& projects = Projects();
    if (lua_gettop(L) >= 2) {
        if (IsNumberArg(L, 2)) return ReturnProject(L, projects.GetProject(IntegerArg(L, 2)));
        if (IsTextArg(L, 2))
            if (PlxProject* named = projects.FindProject(lua_tostring(L, 2))) return ReturnProject(L, named);
    }
    return ReturnProject(L, projects.ActiveProject());
}

int AppProjectLoad(lua_State* L) {
    if (!AppSelf(L, 2) || !IsTextArg(L, 2)) return Done();
    const LockWish wish = ReadLockMode(L, 3);
    // While recording, the edit history is emptied before the project changes; the activate,
    // create and delete bindings keep the same order.
    if (LuaRecordingOn(L)) EmptyEditHistory();
    const std::string path = lua_tostring(L, 2);
    return ReturnProject(L, ProjectOps().LoadProjectFile(path.c_str(), wish.lock, wish.readOnly));
}

int AppProjectActivate(lua_State* L) {
    if (!AppSelf(L, 2)) return 0;
    // The project is read before anything is changed, so a wrong argument leaves the edit history
    // as it was.
    const LuaObjArg project = ReadObjectArg(L, 2, kProjectOnly, LuaObjClassOfKind);
    if (project.status != LuaObjArg::Ok) return Done();
    const LockWish wish = ReadLockMode(L, 3);
    if (LuaRecordingOn(L)) EmptyEditHistory();
    ProjectOps().ShowProject(static_cast<PlxProject*>(project.object), wish.lock, wish.readOnly, false);
    return Done();
}

int AppProjectCreate(lua_State* L) {
    if (!AppSelf(L, 1)) return 0;
    const bool recording = LuaRecordingOn(L);
    std::string name;
    // Kept apart from the text itself, because an empty name given by the script is passed on as
    // "", while no name at all becomes null.
    const bool named = lua_gettop(L) >= 2 && IsTextArg(L, 2);
    if (named) name = lua_tostring(L, 2);
    if (recording) EmptyEditHistory();
    return ReturnProject(L, Projects().CreateProject(named ? name.c_str() : nullptr));
}

// Takes exactly one argument, the project's name; with further arguments nothing is closed. The
// history is emptied only once the project is found, so an unknown name has no effect beyond
// clearing the last result.
int AppProjectDelete(lua_State* L) {
    if (lua_gettop(L) != 2) return Done();
    if (!AppSelf(L, 2) || !IsTextArg(L, 2)) return Done();
    const bool recording = LuaRecordingOn(L);
    if (PlxProject* project = Projects().FindProject(lua_tostring(L, 2))) {
        if (recording) EmptyEditHistory();
        ProjectOps().CloseProject(project);
    }
    return Done();
}

int AppPathMap(lua_State* L) {
    if (!AppSelf(L, 2) || !IsTextArg(L, 2)) return Done();
    LastScriptResult = 0;
    const char* path = lua_tostring(L, 2);
    std::string expanded;
    {
        StrBuf out;
        ExpandPathMaps(out, path);
        // The copy has to be made inside this block, since out and its text end with it. A null
        // text becomes the empty string.
        expanded = out.Text() ? out.Text() : "";
    }
    lua_pushlstring(L, expanded.data(), expanded.size());
    return 1;
}

int AppDoubleSlashes(lua_State* L) {
    if (!AppSelf(L, 2) || !IsTextArg(L, 2)) return Done();
    LastScriptResult = 0;
    std::string doubled;
    // The returned buffer belongs to this function and is released with free after copying; null
    // gives the script an empty text.
    if (char* escaped = EscapeBackslashes(lua_tostring(L, 2))) {
        doubled = escaped;
        std::free(escaped);
    }
    lua_pushlstring(L, doubled.data(), doubled.size());
    return 1;
}

int AppLoadPlayer(lua_State* L) {
    if (!AppSelf(L, 1)) return 0;
    LastScriptResult = 0;
    // Only a call without any argument loads the null track. An explicit nil counts as an argument
    // and goes through ReadObjectArg below.
    if (lua_gettop(L) == 1) {
        ProjectOps().LoadPlayerTrack(nullptr);
        return 0;
    }
    const LuaObjArg what = ReadObjectArg(L, 2, kPlayerKinds, LuaObjClassOfKind);
    if (what.status == LuaObjArg::WrongKind) PrintArgMessage("Par 2 unknown object\n");
    if (what.status != LuaObjArg::Ok) return 0;
    // LK_Item and LK_Sub share the item call; only a track has its own.
    if (what.kind == LK_Track)
        ProjectOps().LoadPlayerTrack(what.object);
    else
        ProjectOps().LoadPlayerItem(what.object);
    return 0;
}

int AppLoadSub(lua_State* L) {
    if (!AppSelf(L, 1)) return 0;
    LastScriptResult = 0;
    const LuaObjArg what = ReadObjectArg(L, 2, kSubOrTrack, LuaObjClassOfKind);
    // Tested before the other failures, because here an argument that is no table is a request to
    // show the cut view, not a mistake.
    if (what.status == LuaObjArg::NotTable) {
        ProjectOps().ShowCutView();
        return 0;
    }
    if (what.status == LuaObjArg::WrongKind) PrintArgMessage("Par 2 not cut\n");
    if (what.status != LuaObjArg::Ok) return 0;
    if (what.kind == LK_Track)
        ProjectOps().LoadSubTrack(what.object);
    else
        ProjectOps().LoadSubItem(what.object);
    return 0;
}

int AppLoadViewer(lua_State* L) {
    if (!AppSelf(L, 2)) return 0;
    LastScriptResult = 0;
    const LuaObjArg what = ReadObjectArg(L, 2, kSubOrTrack, LuaObjClassOfKind);
    if (what.status == LuaObjArg::WrongKind) PrintArgMessage("Par 2 not cut\n");
    if (what.status != LuaObjArg::Ok) return 0;
    // The viewer number is optional; anything but a number in third place selects viewer 0.
    const int32_t viewer = IsNumberArg(L, 3) ? Int32Arg(L, 3) : 0;
    if (what.kind == LK_Track)
        ProjectOps().LoadViewerTrack(what.object, viewer);
    else
        ProjectOps().LoadViewerItem(what.object, viewer);
    return 0;
}

// "play" and "stop" only act. "in", "out", "set" and "frame" write the position when a number
// follows, then read it back and return it: with ("in", 100) the in point is set to 100 and the
// script gets what GetPlayPosition then reports, which need not be 100. Without a number they only
// read. An unknown command does nothing.
int AppPlayControl(lua_State* L) {
    if (!AppSelf(L, 2) || !IsTextArg(L, 2)) return Done();
    const bool hasValue = lua_gettop(L) >= 3 && IsNumberArg(L, 3);
    // Clamped, not wrapped: a frame past the 32-bit range is the range's end.
    const int32_t value = hasValue ? Int32Arg(L, 3) : 0;
    const std::string command = lua_tostring(L, 2);
    ProjectOperations& ops = ProjectOps();
    double out = 0;
    if (command == "play" || command == "stop") {
        ops.SetPlayPosition(command == "play" ? PP_Play : PP_Stop, 0, &out);
        return Done();
    }
    int32_t code;
    if (command == "in")
        code = PP_InPoint;
    else if (command == "out")
        code = PP_OutPoint;
    else if (command == "set" || command == "frame")
        code = PP_Frame;
    else
        return Done();
    if (hasValue) ops.SetPlayPosition(code, value, &out);
    // The set call was given the same variable, so it is cleared to keep that value from passing
    // for the position read next.
    out = 0;
    ops.GetPlayPosition(code, &out);
    const int64_t position = RoundFrame(out);
    SetLastResultNumber(position);
    lua_pushnumber(L, static_cast<lua_Number>(position));
    return 1;
}

// Runs on the main thread from the main window's message, after the script has ended. Names
// match exactly.
void OpenNamedView(void* data) {
    // The posted text is owned by this callback, which frees it after use.
    char* name = static_cast<char*>(data);
    OpenViewByName(name, false);
    std::free(name);
}

int AppOpenView(lua_State* L) {
    if (!AppSelf(L, 2) || !IsTextArg(L, 2)) return Done();
    // The view opens later, when Lua may already have collected its own string, so the message
    // carries a separate copy.
    char* name = strdup(lua_tostring(L, 2));
    // A failed post means OpenNamedView will not run, so the copy is freed here; after a
    // successful one it must not be touched again.
    if (name && !App_Plx::PostToMainWindow(OpenNamedView, name, false)) std::free(name);
    return Done();
}

int AppCloseView(lua_State* L) {
    if (!AppSelf(L, 1)) return 0;
    const std::string name = IsTextArg(L, 2) ? lua_tostring(L, 2) : "";
    // A missing name and an empty one are both passed as null.
    Views().CloseTool(name.empty() ? nullptr : name.c_str());
    return Done();
}

int AppRenderControl(lua_State* L) {
    App_Plx* application = AppSelf(L, 1);
    if (!application) return 0;
    SetLastResultObject(application);
    PushLuaRenderControl(L, application);
    return 1;
}

int AppFarmControl(lua_State* L) {
    App_Plx* application = AppSelf(L, 1);
    if (!application) return 0;
    SetLastResultObject(application);
    PushLuaFarmControl(L, application);
    return 1;
}

int AppWindowOpen(lua_State* L) {
    if (!AppSelf(L, 1)) return 0;
    // The place counts only as a whole: unless exactly four numbers are given, all four values
    // stay -1.
    int32_t place[4] = {-1, -1, -1, -1};
    if (lua_gettop(L) == 5 && IsNumberArg(L, 2) && IsNumberArg(L, 3) && IsNumberArg(L, 4) &&
        IsNumberArg(L, 5))
        for (int i = 0; i < 4; ++i)
            place[i] = static_cast<int32_t>(IntegerArg(L, 2 + i));
    Views().OpenMainWindow(place[0], place[1], place[2], place[3]);
    return Done();
}

// Joins the arguments without separators and skips those that are neither number nor text. Numbers
// get three decimals, so ("n=", 2) prints "n=2.000"; snprintf cuts a huge one to 63 characters.
int AppLog(lua_State* L) {
    if (!AppSelf(L, 2)) return 0;
    std::string line;
    for (int i = 2; i <= lua_gettop(L); ++i) {
        if (IsNumberArg(L, i)) {
            char number[64];
            std::snprintf(number, sizeof number, "%.3f", lua_tonumber(L, i));
            line += number;
        } else if (IsTextArg(L, i)) {
            size_t length = 0;
            const char* text = lua_tolstring(L, i, &length);
            line.append(text, length);
        }
    }
    App_Plx::EchoScript("%s\n", line.c_str());
    return Done();
}

int AppDropMousePattern(lua_State* L) {
    if (lua_gettop(L) != 2) return Done();
    if (!AppSelf(L, 2) || !IsTextArg(L, 2)) return Done();
    const std::string pattern = lua_tostring(L, 2);
    ProjectOps().DropFile(pattern.c_str());
    return Done();
}

int AppGetMainWnd(lua_State* L) {
    App_Plx* application = AppSelf(L, 1);
    if (!application) return 0;
    Window* main = application->FindWindow(WK_Main, "pallex");
    const uint64_t id = main ? NativeWindowId(main->GetSdlWindow()) : 0;
    // Stored before the test, so a missing window leaves 0 as the last result while the script
    // gets no value. The last result takes the integer id, Lua its lua_Number form.
    LastScriptResult = id;
    if (!id) return 0;
    lua_pushnumber(L, static_cast<lua_Number>(id));
    return 1;
}

int AppMessageDlg(lua_State* L) {
    if (!AppSelf(L, 4)) return 0;
    const int count = lua_gettop(L);
    // lua_isstring accepts numbers too. A single argument of another type, such as nil, cancels
    // the dialog before it is shown.
    for (int i = 2; i <= count; ++i)
        if (!lua_isstring(L, i)) return Done();
    for (int i = 2; i <= count; ++i)
        lua_tostring(L, i); // numbers become texts here, before the copies below are alive
    std::vector<std::string> texts;
    for (int i = 2; i <= count; ++i)
        texts.emplace_back(lua_tostring(L, i));
    // The minimum of 4 in AppSelf guarantees three texts, so this start is valid and at least one
    // button remains. With four texts a, b, c, d the buttons are c and d.
    const std::vector<std::string> buttons(texts.begin() + 2, texts.end());
    const int32_t answer = AskMessageDlg(texts[0].c_str(), texts[1].c_str(), buttons);
    texts.clear();
    SetLastResultNumber(answer);
    lua_pushnumber(L, answer);
    return 1;
}

int AppUndoStartBlock(lua_State* L) {
    if (!AppSelf(L, 1)) return 0;
    // A start always opens a level, with the empty name when none is given as text: every
    // undoEndBlock closes one, and a start that opened none would close the run's own level.
    BeginUndoRecord(IsTextArg(L, 2) ? lua_tostring(L, 2) : "");
    return Done();
}

// No count of open blocks is kept here: the script must call this once for each undoStartBlock.
int AppUndoEndBlock(lua_State* L) {
    if (!AppSelf(L, 1)) return 0;
    EndUndoRecord();
    return Done();
}

// The names on the left are what scripts call. New rows go before the null pair, which ends the
// table.
const luaL_Reg kAppMethods[] = {
    {"Exit", AppExit},
    {"System", AppSystem},
    {"Project", AppProject},
    {"ProjectLoad", AppProjectLoad},
    {"ProjectActivate", AppProjectActivate},
    {"ProjectCreate", AppProjectCreate},
    {"ProjectDelete", AppProjectDelete},
    {"PathMap", AppPathMap},
    {"LoadPlayer", AppLoadPlayer},
    {"PlayControl", AppPlayControl},
    {"LoadSub", AppLoadSub},
    {"LoadViewer", AppLoadViewer},
    {"OpenView", AppOpenView},
    {"CloseView", AppCloseView},
    {"RenderControl", AppRenderControl},
    {"FarmControl", AppFarmControl},
    {"DoubleSlashes", AppDoubleSlashes},
    {"WindowOpen", AppWindowOpen},
    {"Log", AppLog},
    {"DropMousePattern", AppDropMousePattern},
    {"GetMainWnd", AppGetMainWnd},
    {"MessageDlg", AppMessageDlg},
    {"undoStartBlock", AppUndoStartBlock},
    {"undoEndBlock", AppUndoEndBlock},
    {nullptr, nullptr},
};

int FarmManagerOpen(lua_State* L) {
    if (!AppSelf(L, 1)) return 0;
    ProjectOps().OpenFarmManager();
    return Done();
}

// An argument that is not an item submits nothing and prints no message here.
int FarmSubmit(lua_State* L) {
    if (!AppSelf(L, 2)) return 0;
    const LuaObjArg item = ReadObjectArg(L, 2, kItemOnly, LuaObjClassOfKind);
    if (item.status == LuaObjArg::Ok) ProjectOps().SubmitToFarm(item.object);
    return Done();
}

const luaL_Reg kFarmMethods[] = {
    {"ManagerOpen", FarmManagerOpen},
    {"Submit", FarmSubmit},
    {nullptr, nullptr},
};

} // namespace

// Called as a plain function, so the stack holds just its arguments: App() must have none. Before
// the application exists it returns no value.
int PushLuaApp(lua_State* L) {
    if (lua_gettop(L) != 0 || !ThePlx) {
        LastScriptResult = 0;
        return 0;
    }
    SetLastResultObject(ThePlx);
    PushObjectTable(L, ThePlx, LuaObjClass::App, kAppMethods, LK_App);
    return 1;
}

void PushLuaFarmControl(lua_State* L, App_Plx* application) {
    // Uses the same object and class as the application table, so the farm methods can check their
    // self value with AppSelf; only the method list and the kind differ.
    PushObjectTable(L, application, LuaObjClass::App, kFarmMethods, LK_FarmControl);
}

// Registers the function, not a finished table: ThePlx is read at each App() call, so binding may
// happen before the application exists.
void BindLuaRawApi(lua_State* L) {
    lua_pushcfunction(L, PushLuaApp);
    lua_setglobal(L, "App");
}
