// The render tables: the render control of a project (kind 8, key 0 the project) and of the
// application (kind 10, key 0 the application), a queue (kind 11), one output of a queue (kind 12)
// and a proxy group (kind 9). None of their methods records: the project file rebuilds queues,
// outputs and proxy settings with them, and views start renders with "rc:Render( queue )".
// A project file may build queues but not call Render (LuaProjectFileCalls.cpp).
#include "app/App_Plx.h"
#include "app/LastScriptResult.h"
#include "platform/Log.h"
#include "project/ProjectOperations.h"
#include "project/document/PlxProject.h"
#include "render/ProxyGroups.h"
#include "render/QueueControls.h"
#include "render/RenderQueue.h"
#include "scripting/luaapi/LuaApp.h"
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaTables.h"
#include "settings/ProxyGroup.h"

#include <lua.hpp>

#include <cmath>
#include <string>
#include <strings.h>

namespace {

// ---- Render controls ----

// The queue list that a render control's method works on: the project's (kind 8) or the
// application's (kind 10); null when the object is gone or has none (LastScriptResult 0).
QueueControls* RenderControlsOf(lua_State* L, int minArgs, bool application) {
    QueueControls* controls = nullptr;
    if (application) {
        auto* app = static_cast<App_Plx*>(MethodSelf(L, minArgs, LuaObjClass::App));
        controls = app ? app->queueControls : nullptr;
    } else {
        auto* project = static_cast<PlxProject*>(MethodSelf(L, minArgs, LuaObjClass::Project));
        controls = project ? project->RenderControl : nullptr;
    }
    // Covers two cases at once, an owner that is gone and an owner without a queue list, so the
    // callers need one null test and then return no Lua value.
    if (!controls) LastScriptResult = 0;
    return controls;
}

// One body for both render-control tables: application picks the owner, and the thin ProjectRc and
// AppRc wrappers further down fix it, because a Lua C function receives nothing but the state.
int RenderQueueCreate(lua_State* L, bool application) {
    QueueControls* controls = RenderControlsOf(L, 1, application);
    if (!controls) return 0;
    return ReturnObject(L, controls->QueueCreate(OptionalNameArg(L)), PushLuaQueue);
}

int RenderQueueCount(lua_State* L, bool application) {
    QueueControls* controls = RenderControlsOf(L, 2, application);
    if (!controls) return 0;
    return ReturnNumber(L, int64_t(controls->queues.size()));
}

// A number picks the queue by position and text picks it by name. With an argument of another type
// the pointer stays null, and ReturnObject gets that null just as it does when a lookup finds
// nothing.
int RenderQueueGet(lua_State* L, bool application) {
    QueueControls* controls = RenderControlsOf(L, 2, application);
    if (!controls) return 0;
    _Queue3* queue = nullptr;
    if (IsNumberArg(L, 2))
        queue = controls->GetQueue(IntegerArg(L, 2));
    else if (IsTextArg(L, 2))
        queue = controls->FindQueue(lua_tostring(L, 2));
    return ReturnObject(L, queue, PushLuaQueue);
}

// Takes the queue by position or by name, as QueueGet does. Any other argument deletes nothing and
// ends the same way as a deletion, so a script cannot tell the two apart from the result.
int RenderQueueDelete(lua_State* L, bool application) {
    QueueControls* controls = RenderControlsOf(L, 2, application);
    if (!controls) return 0;
    if (IsNumberArg(L, 2))
        controls->DeleteQueueAt(IntegerArg(L, 2));
    else if (IsTextArg(L, 2))
        controls->DeleteQueueByName(lua_tostring(L, 2));
    return ReturnNothing();
}

// The kinds ReadObjectArg may accept, ended by 0. The cast to _Queue3 in RenderRender relies on
// the queue kind being the single entry here.
const uintptr_t kRenderQueueKind[] = {LK_Queue, 0};

// Takes the queue's own table, such as one from QueueCreate or QueueGet, not an index or a name as
// QueueGet and QueueDelete do.
int RenderRender(lua_State* L, bool application) {
    QueueControls* controls = RenderControlsOf(L, 2, application);
    if (!controls) return 0;
    const LuaObjArg queue = ReadObjectArg(L, 2, kRenderQueueKind, LuaObjClassOfKind);
    // A queue whose object is gone starts nothing.
    if (queue.status == LuaObjArg::Ok) controls->Render(static_cast<_Queue3*>(queue.object));
    return ReturnNothing();
}

int ProjectRcQueueCreate(lua_State* L) {
    return RenderQueueCreate(L, false);
}
int ProjectRcQueueCount(lua_State* L) {
    return RenderQueueCount(L, false);
}
int ProjectRcQueueGet(lua_State* L) {
    return RenderQueueGet(L, false);
}
int ProjectRcQueueDelete(lua_State* L) {
    return RenderQueueDelete(L, false);
}
int ProjectRcRender(lua_State* L) {
    return RenderRender(L, false);
}

// The group of that name, else (with the project's active group switched to "global") the first.
// A name that is not text finds nothing: the lookup needs a name.
_proxyGroup* RenderProxyGroupLookup(lua_State* L, PlxProject** project) {
    *project = static_cast<PlxProject*>(MethodSelf(L, 2, LuaObjClass::Project));
    // The project goes out through the pointer because a null group is ambiguous: the callers read
    // *project to tell a project that is gone, which ends the call without a value, from a group
    // that was not found.
    if (!*project) return nullptr;
    if (!IsTextArg(L, 2)) return nullptr;
    return (*project)->FindProxyGroup(lua_tostring(L, 2));
}

int ProjectRcProxyGroupGet(lua_State* L) {
    PlxProject* project = nullptr;
    _proxyGroup* group = RenderProxyGroupLookup(L, &project);
    if (!project) return 0;
    return ReturnObject(L, group, PushLuaProxyGroup);
}

// The lookup has to come before SetActiveProxyGroup: when no group has the name, the lookup itself
// switches the active group to "global", and run second it would undo the name just set. The table
// returned is the group the lookup found, so for an unknown name it is the first group.
int ProjectRcProxyGroupActivate(lua_State* L) {
    PlxProject* project = nullptr;
    _proxyGroup* group = RenderProxyGroupLookup(L, &project);
    if (!project) return 0;
    // The lookup gives null for a name that is not text as well as for no match, so the type is
    // tested again before the name is handed to SetActiveProxyGroup.
    if (!IsTextArg(L, 2)) return ReturnNothing();
    project->SetActiveProxyGroup(lua_tostring(L, 2));
    return ReturnObject(L, group, PushLuaProxyGroup);
}

// A project file's state looks these names up as "RenderControl:" plus the name. QueueCreate,
// QueueCount, QueueGet and ProxyGroupGet are on its list; QueueDelete, Render and
// ProxyGroupActivate are refused. A method renamed here but not in LuaProjectFileCalls.cpp becomes
// refused too. The null pair ends the array.
const luaL_Reg kProjectRenderControlMethods[] = {
    {"QueueCreate", ProjectRcQueueCreate},
    {"QueueCount", ProjectRcQueueCount},
    {"QueueGet", ProjectRcQueueGet},
    {"QueueDelete", ProjectRcQueueDelete},
    {"Render", ProjectRcRender},
    {"ProxyGroupGet", ProjectRcProxyGroupGet},
    {"ProxyGroupActivate", ProjectRcProxyGroupActivate},
    {nullptr, nullptr},
};

int AppRcQueueCreate(lua_State* L) {
    return RenderQueueCreate(L, true);
}
int AppRcQueueCount(lua_State* L) {
    return RenderQueueCount(L, true);
}
int AppRcQueueGet(lua_State* L) {
    return RenderQueueGet(L, true);
}
int AppRcQueueDelete(lua_State* L) {
    return RenderQueueDelete(L, true);
}
int AppRcRender(lua_State* L) {
    return RenderRender(L, true);
}

// Exists for the application's table alone. An argument that is not text leaves the post script as
// it was.
int AppRcPostControl(lua_State* L) {
    QueueControls* controls = RenderControlsOf(L, 2, true);
    if (!controls) return 0;
    if (IsTextArg(L, 2)) controls->SetPostScript(lua_tostring(L, 2));
    return ReturnNothing();
}

// Kind 10 is named "AppRenderControl" in a project file's state, and the list of permitted calls
// has no row for that name, so each of these methods is refused there, even QueueCreate and
// QueueGet, which the project's table allows.
const luaL_Reg kAppRenderControlMethods[] = {
    {"QueueCreate", AppRcQueueCreate},
    {"QueueCount", AppRcQueueCount},
    {"QueueGet", AppRcQueueGet},
    {"QueueDelete", AppRcQueueDelete},
    {"Render", AppRcRender},
    {"PostControl", AppRcPostControl},
    {nullptr, nullptr},
};

// ---- Queue ----

_Queue3* QueueSelf(lua_State* L, int minArgs) {
    // The class name and the cast must stay in step, since static_cast checks nothing at run time.
    // The queue methods all start here and return no value on null.
    return static_cast<_Queue3*>(MethodSelf(L, minArgs, LuaObjClass::Queue));
}

const uintptr_t kQueueSourceKinds[] = {LK_Item, LK_Sub, LK_Clip, LK_Track, 0};

// Items and subs go the same way because both kinds resolve to the media item class; clips and
// tracks are graph nodes and need the other setter. A wrong kind prints a message, while any other
// status but Ok leaves the source unchanged silently.
int QueueSourceSet(lua_State* L) {
    _Queue3* queue = QueueSelf(L, 2);
    if (!queue) return 0;
    const LuaObjArg source = ReadObjectArg(L, 2, kQueueSourceKinds, LuaObjClassOfKind);
    if (source.status == LuaObjArg::WrongKind) {
        PrintArgMessage("Par 2 not Item, Cut or Clip\n");
    } else if (source.status == LuaObjArg::Ok) {
        if (source.kind == LK_Item || source.kind == LK_Sub)
            queue->SetSourceItem(source.object);
        else
            queue->SetSourceNode(source.object); // the clip or track node of the graph
    }
    return ReturnNothing();
}

// The setting form returns what SetScriptQuality answers, where the Quality of a queue output
// returns nothing after a set. A second argument that is not a number reads. A project file may
// use the bare call alone: its guard refuses as soon as there is a second argument.
int QueueQuality(lua_State* L) {
    _Queue3* queue = QueueSelf(L, 1);
    if (!queue) return 0;
    if (lua_gettop(L) >= 2 && IsNumberArg(L, 2))
        return ReturnNumber(L, queue->SetScriptQuality(lua_tonumber(L, 2)));
    return ReturnNumber(L, queue->Quality());
}

int QueueOutputCreate(lua_State* L) {
    _Queue3* queue = QueueSelf(L, 1);
    if (!queue) return 0;
    return ReturnObject(L, queue->OutputCreate(OptionalNameArg(L)), PushLuaQueueOutput);
}

int QueueOutputGet(lua_State* L) {
    _Queue3* queue = QueueSelf(L, 2);
    if (!queue) return 0;
    _Queue3Out* output = nullptr;
    if (IsNumberArg(L, 2))
        output = queue->GetOutput(IntegerArg(L, 2));
    else if (IsTextArg(L, 2))
        output = queue->FindOutput(lua_tostring(L, 2));
    return ReturnObject(L, output, PushLuaQueueOutput);
}

int QueueOutputCount(lua_State* L) {
    _Queue3* queue = QueueSelf(L, 2);
    if (!queue) return 0;
    return ReturnNumber(L, int64_t(queue->outputs.size()));
}

// Why the queue's last render stopped before its end; nothing after a render that ended well.
int QueueError(lua_State* L) {
    _Queue3* queue = QueueSelf(L, 1);
    if (!queue) return 0;
    // Cleared ahead of both exits, so it is 0 whether or not there is an error text. The text goes
    // to the script as Lua's own copy, which stays valid when a later render changes queue->error.
    LastScriptResult = 0;
    if (queue->error.empty()) return 0;
    lua_pushlstring(L, queue->error.data(), queue->error.size());
    return 1;
}

const luaL_Reg kQueueMethods[] = {
    {"SourceSet", QueueSourceSet},
    {"Quality", QueueQuality},
    {"OutputCreate", QueueOutputCreate},
    {"OutputGet", QueueOutputGet},
    {"OutputCount", QueueOutputCount},
    {"Error", QueueError},
    {nullptr, nullptr},
};

// ---- Queue output ----

_Queue3Out* OutputSelf(lua_State* L, int minArgs) {
    return static_cast<_Queue3Out*>(MethodSelf(L, minArgs, LuaObjClass::QueueOutput));
}

// A getter form: the table alone, or a second argument that is not a number.
bool OutputGetterForm(lua_State* L) {
    // Because of the second half, a setter called with an unusable value returns the current one
    // instead of changing it. The methods that test lua_gettop alone, such as ProcessAudio and
    // FrameStart, do not follow this rule.
    return lua_gettop(L) == 1 || !IsNumberArg(L, 2);
}

int OutputFilename(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 1);
    if (!output) return 0;
    if (lua_gettop(L) >= 2 && IsTextArg(L, 2)) {
        output->SetFilename(lua_tostring(L, 2));
        return ReturnNothing();
    }
    // Must run before fileName is read, so that the script gets the name as it stands after the
    // update. This path is also taken when a second argument is given that is not text.
    output->UpdateDefaultFilename();
    LastScriptResult = 0;
    if (output->fileName.empty()) return 0;
    lua_pushlstring(L, output->fileName.data(), output->fileName.size());
    return 1;
}

// The setters that take one text and do nothing for anything else.
int OutputTextSetter(lua_State* L, void (_Queue3Out::*set)(const char*)) {
    // The setter arrives as a member pointer, so Interface, Format, RescaleMode and StereoMode
    // share one type check. None of them has a reading form.
    _Queue3Out* output = OutputSelf(L, 2);
    if (!output) return 0;
    if (IsTextArg(L, 2)) (output->*set)(lua_tostring(L, 2));
    return ReturnNothing();
}

int OutputInterface(lua_State* L) {
    return OutputTextSetter(L, &_Queue3Out::SetInterface);
}

int OutputFormat(lua_State* L) {
    return OutputTextSetter(L, &_Queue3Out::SetFormat);
}

// Any second argument makes this a setter, whatever its type. The third is optional, and leaving
// it out keeps the raw-audio setting: ProcessAudio(1) touches one flag, ProcessAudio(1, 0) sets
// the first and clears the second.
int OutputProcessAudio(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 1);
    if (!output) return 0;
    if (lua_gettop(L) == 1) return ReturnNumber(L, output->processAudio ? 1 : 0);
    output->SetProcessAudio(IntegerArg(L, 2) != 0);
    if (lua_gettop(L) >= 3) output->SetSaveRawAudio(IntegerArg(L, 3) != 0);
    return ReturnNothing();
}

int OutputFrameRate(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 2);
    if (!output) return 0;
    if (IsNumberArg(L, 2)) output->SetFrameRate(lua_tonumber(L, 2));
    return ReturnNothing();
}

int OutputWidth(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 1);
    if (!output) return 0;
    if (OutputGetterForm(L)) return ReturnNumber(L, output->width);
    // Pixels and percentages (negative) are switched only through 0.
    output->SetScriptWidth(lua_tonumber(L, 2));
    return ReturnNothing();
}

int OutputHeight(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 1);
    if (!output) return 0;
    if (OutputGetterForm(L)) return ReturnNumber(L, output->height);
    output->SetScriptHeight(lua_tonumber(L, 2));
    return ReturnNothing();
}

int OutputAspect(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 1);
    if (!output) return 0;
    if (OutputGetterForm(L)) {
        const float aspect = float(output->aspect);
        // The last result holds a whole number, so the fraction is cut there: an aspect of 1.78
        // leaves 1, while the script receives 1.78 in float precision.
        SetLastResultNumber(int64_t(aspect));
        lua_pushnumber(L, aspect);
        return 1;
    }
    output->SetAspect(lua_tonumber(L, 2));
    return ReturnNothing();
}

int OutputQuality(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 1);
    if (!output) return 0;
    if (OutputGetterForm(L)) return ReturnNumber(L, output->ScriptQuality());
    output->SetScriptQuality(lua_tonumber(L, 2));
    return ReturnNothing();
}

int OutputKeyFrames(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 1);
    if (!output) return 0;
    if (OutputGetterForm(L)) return ReturnNumber(L, output->keyFrames);
    output->SetScriptKeyFrames(lua_tonumber(L, 2));
    return ReturnNothing();
}

int OutputRescaleMode(lua_State* L) {
    return OutputTextSetter(L, &_Queue3Out::SetRescaleMode);
}

int OutputStereoMode(lua_State* L) {
    return OutputTextSetter(L, &_Queue3Out::SetStereoMode);
}

int OutputBits(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 1);
    if (!output) return 0;
    // The depth follows from the interface and file kind; a number given is not used.
    const int32_t bits = output->DefaultBits();
    // The setting form is accepted without effect, so a project file that writes Bits(10) runs on
    // and the depth stays the derived one.
    if (OutputGetterForm(L)) return ReturnNumber(L, bits);
    return ReturnNothing();
}

// Each call starts with a null option and then passes the arguments in order, with null in place
// of one that is not text. Options("a", true, "b") therefore makes four calls: null, "a", null,
// "b".
int OutputOptions(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 2);
    if (!output) return 0;
    output->SetOption(nullptr);
    for (int index = 2; index <= lua_gettop(L); ++index)
        output->SetOption(IsTextArg(L, index) ? lua_tostring(L, index) : nullptr);
    return ReturnNothing();
}

// Arguments are not looked at, so Cloning(false) turns the flag on as well.
int OutputCloning(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 1);
    if (!output) return 0;
    output->cloning = true;
    return ReturnNothing();
}

int OutputProxyMode(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 2);
    if (!output) return 0;
    // The flag needs a number above 0; a Lua true does not count, as lua_tonumber gives 0 for it.
    // ProxyMode(2) passes 2 and false, ProxyMode(2, 1) passes 2 and true, and a mode that is not a
    // number becomes 1.
    const bool flag = lua_gettop(L) >= 3 && IsNumberArg(L, 3) && lua_tonumber(L, 3) > 0;
    output->SetProxyMode(IsNumberArg(L, 2) ? Int32Arg(L, 2) : 1, flag);
    return ReturnNothing();
}

int OutputSourceProxy(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 2);
    if (!output) return 0;
    if (IsNumberArg(L, 2)) output->SetSourceProxy(Int32Arg(L, 2));
    return ReturnNothing();
}

// Upper and lower case are the same here, so "Reset" works too. The text test comes first because
// lua_tostring gives null for values such as tables, which strcasecmp cannot take.
bool OutputIsReset(lua_State* L) {
    return IsTextArg(L, 2) && strcasecmp(lua_tostring(L, 2), "reset") == 0;
}

// The start and end setters keep start <= end once both are set, by moving the other bound, so the
// later call wins: FrameEnd(50) then FrameStart(80) gives 80 to 80, while FrameStart(80) then
// FrameEnd(50) gives 50 to 50.
int OutputFrameStart(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 1);
    if (!output) return 0;
    if (lua_gettop(L) == 1) return ReturnNumber(L, output->frameStart);
    if (IsNumberArg(L, 2)) {
        output->frameStart = Int32Arg(L, 2);
        output->frameStartSet = true;
        // An end that was not set is left alone: its stored 0 is no real bound and must not be
        // pulled along.
        if (output->frameEndSet && output->frameEnd < output->frameStart)
            output->frameEnd = output->frameStart;
    } else if (OutputIsReset(L)) {
        output->frameStart = 0;
        output->frameStartSet = false;
    }
    return ReturnNothing();
}

int OutputFrameEnd(lua_State* L) {
    _Queue3Out* output = OutputSelf(L, 1);
    if (!output) return 0;
    if (lua_gettop(L) == 1) return ReturnNumber(L, output->frameEnd);
    if (IsNumberArg(L, 2)) {
        output->frameEnd = Int32Arg(L, 2);
        output->frameEndSet = true;
        if (output->frameStartSet && output->frameStart > output->frameEnd)
            output->frameStart = output->frameEnd;
    } else if (OutputIsReset(L)) {
        // The getter then returns 0, the same as for an end set to frame 0; frameEndSet alone
        // tells them apart. With the flag off, a later FrameStart no longer moves the end.
        output->frameEnd = 0;
        output->frameEndSet = false;
    }
    return ReturnNothing();
}

// In a project file's state Cloning, ProxyMode and SourceProxy are refused, and FrameStart and
// FrameEnd may be read but not set. The others are open in every form.
const luaL_Reg kQueueOutputMethods[] = {
    {"Filename", OutputFilename},
    {"Interface", OutputInterface},
    {"Format", OutputFormat},
    {"ProcessAudio", OutputProcessAudio},
    {"FrameRate", OutputFrameRate},
    {"Width", OutputWidth},
    {"Height", OutputHeight},
    {"Aspect", OutputAspect},
    {"Quality", OutputQuality},
    {"KeyFrames", OutputKeyFrames},
    {"RescaleMode", OutputRescaleMode},
    {"StereoMode", OutputStereoMode},
    {"Bits", OutputBits},
    {"Options", OutputOptions},
    {"Cloning", OutputCloning},
    {"ProxyMode", OutputProxyMode},
    {"SourceProxy", OutputSourceProxy},
    {"FrameStart", OutputFrameStart},
    {"FrameEnd", OutputFrameEnd},
    {nullptr, nullptr},
};

// ---- Proxy group ----

_proxyGroup* ProxyGroupSelf(lua_State* L, int minArgs) {
    return static_cast<_proxyGroup*>(MethodSelf(L, minArgs, LuaObjClass::ProxyGroup));
}

// An argument that is not a number sets the depth to 0 here, where the Width and Height of an
// output would read instead.
int ProxyGroupPathDepth(lua_State* L) {
    _proxyGroup* group = ProxyGroupSelf(L, 1);
    if (!group) return 0;
    if (lua_gettop(L) == 1) return ReturnNumber(L, group->pathDepth);
    ProxyGroupSetDepth(group, IsNumberArg(L, 2) ? lua_tonumber(L, 2) : 0.0);
    return ReturnNothing();
}

int ProxyGroupPathClear(lua_State* L) {
    _proxyGroup* group = ProxyGroupSelf(L, 1);
    if (!group) return 0;
    ProxyGroupClearPaths(group);
    return ReturnNothing();
}

int ProxyGroupPathAdd(lua_State* L) {
    _proxyGroup* group = ProxyGroupSelf(L, 2);
    if (!group) return 0;
    if (!IsTextArg(L, 2)) return ReturnNothing();
    ProxyGroupAddPath(group, lua_tostring(L, 2));
    return ReturnNothing();
}

int ProxyGroupPathCount(lua_State* L) {
    _proxyGroup* group = ProxyGroupSelf(L, 1);
    if (!group) return 0;
    return ReturnNumber(L, int64_t(group->paths.size()));
}

int ProxyGroupPathGet(lua_State* L) {
    _proxyGroup* group = ProxyGroupSelf(L, 2);
    if (!group) return 0;
    // Has to come before ProxyGroupPathAt, whose result is dereferenced without a test: the code
    // below counts on there being at least one path. An index that is not a number asks for 0.
    if (group->paths.empty()) return ReturnNothing();
    const std::string& path = *ProxyGroupPathAt(group, IsNumberArg(L, 2) ? lua_tonumber(L, 2) : 0.0);
    lua_pushlstring(L, path.data(), path.size());
    // The pointer is to Lua's copy of the path, not to the group's string, so this must follow the
    // push, while that copy is on top of the stack.
    SetLastResultObject(lua_tostring(L, -1));
    return 1;
}

const luaL_Reg kProxyGroupMethods[] = {
    {"ProxyPathDepth", ProxyGroupPathDepth}, {"ProxyPathClear", ProxyGroupPathClear},
    {"ProxyPathAdd", ProxyGroupPathAdd},     {"ProxyPathCount", ProxyGroupPathCount},
    {"ProxyPathGet", ProxyGroupPathGet},     {nullptr, nullptr},
};

} // namespace

// The table's object is the project itself, not its queue list: RenderControlsOf resolves the
// project on each call and reads RenderControl afresh. The kind is what sets this table apart from
// the project's own.
void PushLuaProjectRenderControl(lua_State* L, PlxProject* project) {
    PushObjectTable(L, project, LuaObjClass::Project, kProjectRenderControlMethods, LK_ProjectRenderControl);
}

void PushLuaRenderControl(lua_State* L, App_Plx* application) {
    PushObjectTable(L, application, LuaObjClass::App, kAppRenderControlMethods, LK_RenderControl);
}

// The class given here must be the one QueueSelf asks for, and the kind the one in
// kRenderQueueKind, or the table would not be accepted by its own methods or by Render.
void PushLuaQueue(lua_State* L, _Queue3* queue) {
    PushObjectTable(L, queue, LuaObjClass::Queue, kQueueMethods, LK_Queue);
}

void PushLuaQueueOutput(lua_State* L, _Queue3Out* output) {
    PushObjectTable(L, output, LuaObjClass::QueueOutput, kQueueOutputMethods, LK_QueueOutput);
}

void PushLuaProxyGroup(lua_State* L, _proxyGroup* group) {
    PushObjectTable(L, group, LuaObjClass::ProxyGroup, kProxyGroupMethods, LK_ProxyGroup);
}
