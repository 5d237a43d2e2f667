// The project table (kind 2): the project's settings (the project layer of the settings
// registry), its folders, drops, subs and items, the controls it hands out, the cut view's
// selection and the clip filter. The rename and the creation and deletion of subs empty the edit
// history when recording: no text restores them.
#include "app/App_Plx.h"
#include "graph/NodeKinds.h"
#include "graph/Tracks.h"
#include "media/items/ThumbItem.h"
#include "platform/Log.h"
#include "project/EditHistory.h"
#include "project/ProjectOperations.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "project/document/ProjectList.h"
#include "project/document/ProjectScriptClass.h"
#include "scripting/luaapi/LuaApp.h"
#include "scripting/luaapi/LuaObjectFrame.h"
#include "scripting/luaapi/LuaRecording.h"
#include "scripting/luaapi/LuaTables.h"
#include "views/PaneViews.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Ends a method that has nothing to hand back. The returned 0 tells Lua that no value was pushed,
// and the last result becomes the number 0.
int ProjectDone() {
    SetLastResultNumber(0);
    return 0;
}

// Resolves argument 1 to the project. The count in minArgs includes that table itself, so 1 means
// "no further arguments" and 2 asks for one more. Callers must test for null before they touch the
// project.
PlxProject* ProjectSelf(lua_State* L, int minArgs, bool keepLast = false) {
    return static_cast<PlxProject*>(MethodSelf(L, minArgs, LuaObjClass::Project, keepLast));
}

// Kind lists for ReadObjectArg, each closed by a zero. They restrict a table argument to a sub, an
// item or a clip.
const uintptr_t kProjectSubKind[] = {LK_Sub, 0};
const uintptr_t kProjectItemKind[] = {LK_Item, 0};
const uintptr_t kProjectClipKind[] = {LK_Clip, 0};

// Strips blanks, tabs and line ends from both ends and leaves inner ones alone: " a.mov\n" has
// first = 1 and last = 5, so five characters remain. Null and all-blank text both give an empty
// string.
std::string ProjectTrimmed(const char* text) {
    std::string out = text ? text : "";
    const size_t first = out.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = out.find_last_not_of(" \t\r\n");
    return out.substr(first, last - first + 1);
}

// Saturates instead of wrapping when the 64-bit value does not fit: 3000000000 becomes 2147483647.
// A plain cast could turn a large positive number into a negative one.
int32_t ProjectInt(lua_State* L, int index) {
    const int64_t value = IntegerArg(L, index);
    return value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : int32_t(value);
}

// Null and empty text both return no value at all, so the script sees nil rather than "". The last
// result is 0 in either case.
int ProjectPushText(lua_State* L, const char* text) {
    SetLastResultNumber(0);
    if (!text || !*text) return 0;
    lua_pushstring(L, text);
    return 1;
}

// The last result is set even for a null item, so it never keeps the object of an earlier call.
// The push function must leave exactly one value on the stack, because 1 is returned after it.
int ProjectReturnItem(lua_State* L, Thumb_Item* item, void (*push)(lua_State*, Thumb_Item*)) {
    SetLastResultObject(item);
    if (!item) return 0;
    push(L, item);
    return 1;
}

// Reports only the first dropped item, however many the drop made. A failed drop, or one that made
// no items, returns no value.
int ProjectReturnDrop(lua_State* L, bool dropped, const std::vector<Thumb_Item*>& items) {
    return ProjectReturnItem(L, dropped && !items.empty() ? items.front() : nullptr, PushLuaItem);
}

// ---- Settings and paths ----

int ProjectName(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    SetLastResultNumber(0);
    // One argument is the project table alone, which means a read. The name is pushed with its
    // length, so its bytes are not cut at a zero.
    if (lua_gettop(L) == 1) {
        lua_pushlstring(L, project->Name.data(), project->Name.size());
        return 1;
    }
    // A refused argument leaves before the history is touched, so a bad call costs the user no
    // undo steps.
    if (!IsTextArg(L, 2)) return 0;
    const bool recording = LuaRecordingOn(L);
    // The text is copied out of Lua's memory before the history and the project are changed.
    const std::string name = lua_tostring(L, 2);
    if (recording) EmptyEditHistory();
    RenameProject(project, name.c_str());
    return 0;
}

int ProjectFilename(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    SetLastResultNumber(0);
    // An unset path is pushed as an explicit nil, so this always yields one value for a valid
    // project. ProjectPath and ProjectPathData yield none when they have nothing.
    const char* path = project->Path.IsEmpty() ? nullptr : project->Path.GetMapped();
    if (path)
        lua_pushstring(L, path);
    else
        lua_pushnil(L);
    return 1;
}

int ProjectFPS(lua_State* L) {
    // The read returns the rate without setting a last result here, unlike the reads of width,
    // height and frame hold. Only the write path ends in ProjectDone and sets it to 0.
    PlxProject* project = ProjectSelf(L, 1, true);
    if (!project) return 0;
    if (lua_gettop(L) == 1) {
        lua_pushnumber(L, project->FPS());
        return 1;
    }
    // An argument that is not a number leaves the rate as it is, and the call still ends normally.
    if (IsNumberArg(L, 2)) project->SetFPS(lua_tonumber(L, 2));
    return ProjectDone();
}

// Shared body of Width and Height, with the flag choosing the side. A read also stores the size as
// the last result; a write leaves 0 there.
int ProjectSize(lua_State* L, bool width) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    if (lua_gettop(L) == 1) {
        const int32_t size = width ? project->Width() : project->Height();
        SetLastResultNumber(size);
        lua_pushnumber(L, size);
        return 1;
    }
    if (IsNumberArg(L, 2)) {
        // SetWidth and SetHeight drop the override below 160 and store at most 8192.
        const int32_t size = ProjectInt(L, 2);
        if (width)
            project->SetWidth(size);
        else
            project->SetHeight(size);
    }
    return ProjectDone();
}

int ProjectWidth(lua_State* L) {
    return ProjectSize(L, true);
}

int ProjectHeight(lua_State* L) {
    return ProjectSize(L, false);
}

int ProjectFrameHold(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    if (lua_gettop(L) == 1) {
        const int32_t frames = project->FrameHold();
        SetLastResultNumber(frames);
        lua_pushnumber(L, frames);
        return 1;
    }
    if (IsNumberArg(L, 2)) {
        const int32_t frames = ProjectInt(L, 2);
        // A hold is at least one frame: 0 and -5 are both stored as 1, while 24 stays 24.
        project->SetFrameHold(frames <= 0 ? 1 : frames);
    }
    return ProjectDone();
}

int ProjectHoldPrevious(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    if (lua_gettop(L) == 1) {
        const bool hold = project->HoldPrevious();
        SetLastResultNumber(hold ? 1 : 0);
        lua_pushboolean(L, hold);
        return 1;
    }
    // Only a real boolean is accepted. In Lua the number 0 counts as true, so a plain
    // lua_toboolean would switch the hold on for a script that passes 0.
    if (lua_type(L, 2) == LUA_TBOOLEAN) project->SetHoldPrevious(lua_toboolean(L, 2) != 0);
    return ProjectDone();
}

int ProjectPath(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    return ProjectPushText(L, project->Folder.IsEmpty() ? nullptr : project->Folder.GetMapped());
}

int ProjectPathData(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    return ProjectPushText(L, project->DataFolder.IsEmpty() ? nullptr : project->DataFolder.GetMapped());
}

int ProjectMediaPath(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    SetLastResultNumber(0);
    if (lua_gettop(L) == 1) {
        // The optional keeps "no path" apart from an empty one: without a value the script gets
        // nothing, while an empty string is returned as "".
        const std::optional<std::string> path = ProjectOps().GetProjectMediaPath(project);
        if (!path) return 0;
        lua_pushlstring(L, path->data(), path->size());
        return 1;
    }
    if (!IsTextArg(L, 2)) return 0;
    const std::string path = lua_tostring(L, 2);
    ProjectOps().SetProjectMediaPath(project, path.c_str());
    return 0;
}

int ProjectNeedsSaving(lua_State* L) {
    // Write only, since two arguments are required. The method neither returns a value nor sets a
    // last result of its own, and anything but a boolean is ignored.
    PlxProject* project = ProjectSelf(L, 2, true);
    if (!project) return 0;
    if (lua_type(L, 2) == LUA_TBOOLEAN) project->SetNeedsSaving(lua_toboolean(L, 2) != 0);
    return 0;
}

// ---- Drops ----

int ProjectDropFiles(lua_State* L) {
    // Takes either a table of texts or a single text with an optional flag. Both forms are
    // gathered in one Lua table, then trimmed into the C++ list and dropped in a single call.
    PlxProject* project = ProjectSelf(L, 2);
    if (!project) return 0;
    int32_t flag = 0;
    // Counted before the helper table is pushed. After a call with one file that table sits at
    // index 3, where the flag would otherwise be, so the later test must use the count of the real
    // arguments.
    const int count = lua_gettop(L);
    // The texts are read into Lua strings first; the C++ list is built after every read.
    lua_newtable(L);
    const int texts = lua_gettop(L);
    int n = 0;
    if (lua_type(L, 2) == LUA_TTABLE) {
        // A nil key starts the walk. lua_next promises no order, so the files may reach the drop
        // in another order than the script wrote them.
        lua_pushnil(L);
        while (lua_next(L, 2)) {
            // lua_isstring also accepts numbers, so an entry 7 is dropped as the name "7". Entries
            // of other types are skipped without a message.
            if (lua_isstring(L, -1)) {
                lua_pushvalue(L, -1);
                lua_tostring(L, -1); // the copy, so that the key stays as it is
                lua_rawseti(L, texts, ++n);
            }
            // Removes the value and leaves the key on top, which lua_next needs to find the next
            // entry. The copy pushed above has already been taken off by lua_rawseti.
            lua_pop(L, 1);
        }
    } else if (lua_isstring(L, 2)) {
        lua_pushvalue(L, 2);
        lua_tostring(L, -1);
        lua_rawseti(L, texts, ++n);
        // The flag is read only beside a single text. A table of files is dropped with flag 0.
        if (count >= 3 && IsNumberArg(L, 3)) flag = ProjectInt(L, 3);
    }
    // An empty table, a table without texts or an argument of another type ends here, before the
    // project is asked to drop anything.
    if (n == 0) return ProjectDone();
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, texts, i);
        names.push_back(ProjectTrimmed(lua_tostring(L, -1)));
        lua_pop(L, 1);
    }
    std::vector<Thumb_Item*> items;
    const bool dropped = project->DropFileList(std::move(names), items, flag, false);
    return ProjectReturnDrop(L, dropped, items);
}

int ProjectDropSequence(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 2);
    if (!project) return 0;
    if (!IsTextArg(L, 2)) return ProjectDone();
    const std::string name = ProjectTrimmed(lua_tostring(L, 2));
    std::vector<Thumb_Item*> items;
    bool dropped = project->DropSequence(name.c_str(), items);
    // When the name yields no sequence items, it is tried again as one ordinary file with flag 0.
    // The script gets a result from whichever attempt produced items.
    if (!dropped || items.empty()) dropped = project->DropFileList({name}, items, 0, false);
    return ProjectReturnDrop(L, dropped, items);
}

int ProjectDropFolder(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 2);
    if (!project) return 0;
    if (!IsTextArg(L, 2)) {
        LogPrintf(1, "WARNING: lua DropFiles not string!\n");
        return ProjectDone();
    }
    const std::string folder = ProjectTrimmed(lua_tostring(L, 2));
    std::vector<Thumb_Item*> items;
    const bool dropped = project->DropFolder(folder.c_str(), items);
    return ProjectReturnDrop(L, dropped, items);
}

int ProjectDropPattern(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 2);
    if (!project) return 0;
    if (!IsTextArg(L, 2)) {
        LogPrintf(1, "WARNING: lua DropPattern not string !\n");
        return ProjectDone();
    }
    const std::string pattern = ProjectTrimmed(lua_tostring(L, 2));
    std::vector<Thumb_Item*> items;
    const bool dropped = project->DropPattern(pattern.c_str(), items);
    return ProjectReturnDrop(L, dropped, items);
}

int ProjectDropPatternKestrun(lua_State* L) {
    // Needs the project and two texts. Unlike the other drops, it passes both texts on untrimmed,
    // so leading and trailing blanks count.
    PlxProject* project = ProjectSelf(L, 3);
    if (!project) return 0;
    if (!IsTextArg(L, 2) || !IsTextArg(L, 3)) {
        LogPrintf(1, "WARNING: lua DropPattern not string !\n");
        return ProjectDone();
    }
    // The start number is optional and falls back to 1 when it is absent or not a number.
    const int32_t start = lua_gettop(L) >= 4 && IsNumberArg(L, 4) ? ProjectInt(L, 4) : 1;
    const std::string comp = lua_tostring(L, 2);
    const std::string pattern = lua_tostring(L, 3);
    std::vector<Thumb_Item*> items;
    const bool dropped = project->DropPatternKestrun(comp.c_str(), pattern.c_str(), start, items);
    return ProjectReturnDrop(L, dropped, items);
}

// ---- Subs and items ----

int ProjectSubCreate(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    const bool named = lua_gettop(L) >= 2 && IsTextArg(L, 2);
    // A name of the wrong type is only logged. The sub is still created, just as if no name had
    // been given.
    if (lua_gettop(L) >= 2 && !named) LogPrintf(1, "WARNING: CutCreate parameter not string\n");
    const bool recording = LuaRecordingOn(L);
    const std::string name = named ? lua_tostring(L, 2) : "";
    if (recording) EmptyEditHistory();
    // Null is passed for a missing name, so that SubCreate can tell it from an empty text given by
    // the script.
    return ProjectReturnItem(L, project->SubCreate(named ? name.c_str() : nullptr), PushLuaSub);
}

int ProjectSubCount(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    const int32_t count = project->SubCount();
    SetLastResultNumber(count);
    lua_pushnumber(L, count);
    return 1;
}

// The sub (or item) a project method names by index or name; null when none.
Thumb_Item* ProjectSubNamed(lua_State* L, PlxProject* project, int index) {
    if (IsNumberArg(L, index)) {
        const int64_t n = IntegerArg(L, index);
        // Out-of-range numbers give null here instead of being clamped as in ProjectInt. Clamping
        // would turn 3000000000 into 2147483647, an index the script never asked for.
        return n < 0 || n > INT32_MAX ? nullptr : project->SubGet(int32_t(n));
    }
    if (IsTextArg(L, index)) return project->FindItem(lua_tostring(L, index), false);
    return nullptr;
}

int ProjectSubGet(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    Thumb_Item* sub = nullptr;
    // Without an argument the answer is the sub loaded in the application, so this form does not
    // search the project's own list.
    if (lua_gettop(L) == 1)
        sub = ThePlx ? static_cast<Thumb_Item*>(ThePlx->GetLoadedSubItem()) : nullptr;
    else
        sub = ProjectSubNamed(L, project, 2);
    return ProjectReturnItem(L, sub, PushLuaSub);
}

int ProjectSubDelete(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 2);
    if (!project) return 0;
    Thumb_Item* sub = nullptr;
    // A table must hold a sub; anything that is not a table is read as an index or a name. A table
    // that fails the check leaves sub null and is not retried as a name, so nothing is deleted.
    const LuaObjArg table = ReadObjectArg(L, 2, kProjectSubKind, LuaObjClassOfKind);
    if (table.status == LuaObjArg::Ok)
        sub = static_cast<Thumb_Item*>(table.object);
    else if (table.status == LuaObjArg::NotTable)
        sub = ProjectSubNamed(L, project, 2);
    const bool recording = LuaRecordingOn(L);
    // Only an item of this project, and never its last sub.
    const bool held =
        sub && std::find(project->Items.begin(), project->Items.end(), sub) != project->Items.end();
    // One that another sub shows stays, and so does the history.
    if (!held || project->SubCount() <= 1 || project->RefuseInUse(sub)) return ProjectDone();
    // Emptied only once every refusal is passed, so a deletion that does not happen keeps the undo
    // steps.
    if (recording) EmptyEditHistory();
    project->SubDelete(sub);
    return ProjectDone();
}

int ProjectItemCreate(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    return ProjectReturnItem(L, project->CreateEmptyItem(), PushLuaItem);
}

int ProjectItemGet(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 2);
    if (!project) return 0;
    Thumb_Item* item = nullptr;
    // A number picks by position, clamped to 32 bits, and a text searches by name. Any other
    // argument leaves the item null and returns no value.
    if (IsNumberArg(L, 2))
        item = project->GetItem(ProjectInt(L, 2));
    else if (IsTextArg(L, 2))
        item = project->FindItem(lua_tostring(L, 2), false);
    return ProjectReturnItem(L, item, PushLuaItem);
}

// ---- Controls, selection and thumbs ----

int ProjectControl(lua_State* L, void (*push)(lua_State*, PlxProject*)) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    SetLastResultObject(project);
    push(L, project);
    return 1;
}

int ProjectRenderControl(lua_State* L) {
    return ProjectControl(L, PushLuaProjectRenderControl);
}

int ProjectPlayerControl(lua_State* L) {
    return ProjectControl(L, PushLuaPlayerControl);
}

int ProjectPlayerLayoutControl(lua_State* L) {
    return ProjectControl(L, PushLuaPlayerLayoutControl);
}

int ProjectSelectionClear(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    if (!project) return 0;
    project->SelectionClear();
    return ProjectDone();
}

int ProjectSelectionAdd(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 3);
    if (!project) return 0;
    // Each index that is not a number falls back to 0 by itself, so a clip of the wrong type with
    // version 2 selects clip 0, version 2.
    const int32_t clip = IsNumberArg(L, 2) ? ProjectInt(L, 2) : 0;
    const int32_t version = IsNumberArg(L, 3) ? ProjectInt(L, 3) : 0;
    project->SelectionAdd(clip, version);
    return ProjectDone();
}

// May be null, both without an application object and while it has no cut view. Callers have to
// test it.
View_Cut* ProjectCutView() {
    return ThePlx ? ThePlx->cutView : nullptr;
}

int ProjectSelectedThumbs(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1, true);
    if (!project) return 0;
    PrintArgMessage("get selections\n");
    std::vector<Thumb_Item*> items;
    View_Cut* cut = ProjectCutView();
    // The thumbs come from the cut view's current grid, and only when it shows a sub and some
    // project is active. The project argument serves only for the handle stored in the result.
    if (cut && cut->GetSubItem() && Projects().ActiveProject())
        for (const auto& [clip, version] : cut->SelectedSlots())
            if (version >= 0)
                if (Thumb_Item* item = cut->GridItem(clip, version)) items.push_back(item);
    // An empty selection returns no value rather than an empty table, so a script must check for
    // nil before it loops.
    if (items.empty()) return ProjectDone();
    lua_createtable(L, int(items.size()), 1);
    // Key 0 carries the project's live handle as light userdata. Two thumbs give t[0] as the
    // handle and t[1] and t[2] as items; ipairs and the length operator start at 1 and pass over
    // it, but pairs meets it.
    lua_pushnumber(L, 0);
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(LiveHandle(project, LuaObjClass::Project))));
    lua_rawset(L, -3);
    int n = 0;
    for (Thumb_Item* item : items) {
        PushLuaItem(L, item);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

// Reads argument 2 as an item. Null covers every failure alike: not a table, another kind, or any
// other status than Ok.
Thumb_Item* ProjectItemArg(lua_State* L) {
    const LuaObjArg item = ReadObjectArg(L, 2, kProjectItemKind, LuaObjClassOfKind);
    return item.status == LuaObjArg::Ok ? static_cast<Thumb_Item*>(item.object) : nullptr;
}

int ProjectThumbToItem(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 2);
    if (!project) return 0;
    Thumb_Item* item = ProjectItemArg(L);
    // A bad argument returns no value, whereas an item whose original is not found still returns a
    // table. Scripts can tell the two apart.
    if (!item) return ProjectDone();
    Thumb_Item* original = project->FindOriginalItem(item);
    SetLastResultObject(original);
    PushLuaItem(L, original); // a null item: a table on which every method does nothing
    return 1;
}

int ProjectThumbIndex(lua_State* L, bool clipIndex) {
    PlxProject* project = ProjectSelf(L, 2);
    if (!project) return 0;
    Thumb_Item* item = ProjectItemArg(L);
    int32_t clip = 0, version = 0;
    // LocateItem fills both positions and the flag picks one. Failure returns no value; the last
    // result cannot show it, because a valid index of 0 stores the same number.
    if (!item || !project->LocateItem(item, &clip, &version)) return ProjectDone();
    const int32_t index = clipIndex ? clip : version;
    SetLastResultNumber(index);
    lua_pushnumber(L, index);
    return 1;
}

int ProjectThumbClipIndex(lua_State* L) {
    return ProjectThumbIndex(L, true);
}

int ProjectThumbVersionIndex(lua_State* L) {
    return ProjectThumbIndex(L, false);
}

// The filter's answer for the clip's slot in the cut view's grid; false wherever it cannot be
// asked, and after the bounded wait for a filter that stays "not ready".
bool ProjectFilterMatches(PlxProject* project, _ClipM* clip, int64_t version) {
    View_Cut* cut = ProjectCutView();
    if (!cut || !project->Filter) return false;
    // The clip is looked up in the view's first track only, so a clip of another track gets no
    // index and counts as no match.
    auto* track = static_cast<_TrackM*>(cut->GetFirstTrack());
    const int32_t clipIndex = track ? TrackClipIndex(track, clip) : -1;
    // The version is still 64 bits wide here. It is checked before the casts below, which could
    // otherwise turn a huge number into a valid slot.
    if (clipIndex < 0 || version < 0 || version > INT32_MAX) return false;
    if (!cut->GridItem(clipIndex, int32_t(version))) return false; // no slot there
    const auto limit = std::chrono::milliseconds(MatchFilterWaitLimit());
    // The steady clock keeps the wait correct when the system time is changed meanwhile.
    const auto start = std::chrono::steady_clock::now();
    int32_t answer = cut->MatchFilter(clipIndex, int32_t(version));
    // The answer 2 means "not ready" and is asked again about every 5 ms, blocking the calling
    // thread. The limit is tested before each sleep: with 12 ms the filter is asked at about 0, 5,
    // 10 and 15 ms, then given up. A limit of 0 asks just once.
    while (answer == 2) {
        if (std::chrono::steady_clock::now() - start >= limit) {
            LogPrintf(2, "ERROR: clip filter not ready after %d ms\n", int(limit.count()));
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        answer = cut->MatchFilter(clipIndex, int32_t(version));
    }
    return answer == 1;
}

// Always returns one boolean, even when the project cannot be resolved or arguments are missing.
// That is why only one argument is required up front and the count is tested here.
int ProjectMatchFilter(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1);
    bool matches = false;
    if (project && lua_gettop(L) >= 3) {
        const LuaObjArg clip = ReadObjectArg(L, 2, kProjectClipKind, LuaObjClassOfKind);
        if (clip.status == LuaObjArg::Ok && IsNumberArg(L, 3))
            matches = ProjectFilterMatches(project, static_cast<_ClipM*>(clip.object), IntegerArg(L, 3));
    }
    // The last result is the reverse of the returned boolean: 0 for a match and 1 for none.
    SetLastResultNumber(matches ? 0 : 1);
    lua_pushboolean(L, matches);
    return 1;
}

// ---- Audio ----

int ProjectAudioLoad(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 2);
    if (!project) return 0;
    // Exactly one argument after the project is accepted; an extra one makes the call do nothing.
    if (lua_gettop(L) != 2 || !IsTextArg(L, 2)) return ProjectDone();
    const std::string file = lua_tostring(L, 2);
    project->LoadAudio(nullptr, file.c_str());
    return ProjectDone();
}

int ProjectAudioSlip(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 1, true);
    if (!project) return 0;
    if (lua_gettop(L) == 1) {
        lua_pushnumber(L, project->GetAudioSlip(nullptr));
        return 1;
    }
    // An argument that is not a number resets the slip to 0.0, whereas FPS ignores such a value.
    // As with FPS, the read above sets no last result itself.
    project->SetAudioSlip(nullptr, IsNumberArg(L, 2) ? lua_tonumber(L, 2) : 0.0);
    return ProjectDone();
}

int ProjectAudioLock(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 2);
    if (!project) return 0;
    // Stored as 1 or 0 only: 5 locks, while 0, -1 and anything that is not a number, a boolean
    // true included, unlock.
    project->AudioLock = IsNumberArg(L, 2) && IntegerArg(L, 2) > 0 ? 1 : 0;
    return ProjectDone();
}

int ProjectStereoMode(lua_State* L) {
    PlxProject* project = ProjectSelf(L, 2);
    if (!project) return 0;
    // A value that is not a number keeps the current mode.
    if (IsNumberArg(L, 2)) project->PlayerStereoMode = ProjectInt(L, 2);
    return ProjectDone();
}

// The method names scripts call, matched to their functions. A new method needs a row here to be
// reachable, and it must stand before the null pair that ends the table.
const luaL_Reg kProjectMethods[] = {
    {"Name", ProjectName},
    {"Filename", ProjectFilename},
    {"FPS", ProjectFPS},
    {"Width", ProjectWidth},
    {"Height", ProjectHeight},
    {"FrameHold", ProjectFrameHold},
    {"HoldPrevious", ProjectHoldPrevious},
    {"Path", ProjectPath},
    {"PathData", ProjectPathData},
    {"MediaPath", ProjectMediaPath},
    {"NeedsSaving", ProjectNeedsSaving},
    {"DropFiles", ProjectDropFiles},
    {"DropSequence", ProjectDropSequence},
    {"DropFolder", ProjectDropFolder},
    {"DropPattern", ProjectDropPattern},
    {"DropPatternKestrun", ProjectDropPatternKestrun},
    {"SubCreate", ProjectSubCreate},
    {"SubCount", ProjectSubCount},
    {"SubGet", ProjectSubGet},
    {"SubDelete", ProjectSubDelete},
    {"ItemCreate", ProjectItemCreate},
    {"ItemGet", ProjectItemGet},
    {"RenderControl", ProjectRenderControl},
    {"PlayerControl", ProjectPlayerControl},
    {"PlayerLayoutControl", ProjectPlayerLayoutControl},
    {"SelectionClear", ProjectSelectionClear},
    {"SelectionAdd", ProjectSelectionAdd},
    {"SelectedThumbs", ProjectSelectedThumbs},
    {"ThumbToItem", ProjectThumbToItem},
    {"ThumbClipIndex", ProjectThumbClipIndex},
    {"ThumbVersionIndex", ProjectThumbVersionIndex},
    {"AudioLoad", ProjectAudioLoad},
    {"AudioSlip", ProjectAudioSlip},
    {"AudioLock", ProjectAudioLock},
    {"MatchFilter", ProjectMatchFilter},
    {"StereoMode", ProjectStereoMode},
    {nullptr, nullptr},
};

} // namespace

// The only function here visible to other sources. It ties the project to the method table, and
// each method later gets that table back as argument 1 and resolves it through ProjectSelf.
void PushLuaProject(lua_State* L, PlxProject* project) {
    PushObjectTable(L, project, LuaObjClass::Project, kProjectMethods, LK_Project);
}
