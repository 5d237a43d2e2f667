#pragma once
// The frame that every table of the raw Lua object API follows.
//
// An object table is a plain table without a metatable: key 0 holds the object's handle (a light
// userdata carrying the live-object handle, script/util/LiveObjects.h; 0 for the null object),
// then one native function per method, then "luaobjid", the kind code as a light userdata. A
// builder makes a new table at every push, so two tables of one object compare unequal.
//
// Methods are called with Lua's colon syntax: argument 1 is the table itself, and n counts every
// argument. A method tests its argument count first, then reads key 0 of argument 1 with an
// ordinary index (a first argument that cannot be indexed raises Lua's indexing error), and then
// resolves the handle to the C++ class that its kind stands for. A short argument list, a key 0
// that is no handle, and a stale, invented or foreign handle all make the method do nothing: no
// values, LastScriptResult 0 (or kept, where a method says so); a stale or foreign handle also
// prints "Par 1 object gone or of another kind\n". Methods raise no Lua errors of their own;
// wrong object arguments print "Par 2 not ...\n" to the process console.
//
// Lua errors longjmp: every read that can raise comes before any C++ object with a destructor is
// alive in a method.
//
// Threads: main thread only (synchronous runs).
#include <cstdint>

struct lua_State;
struct luaL_Reg;

// The kind codes under "luaobjid". 13, 14, 15 and 17 are not used; 18 is shared by the
// player-layout control and the layout.
enum LuaObjKind : uintptr_t {
    LK_App = 1,
    LK_Project = 2,
    LK_Item = 3,
    LK_Sub = 4,
    LK_Clip = 5,
    LK_Track = 6,
    LK_Playlist = 7,
    LK_ProjectRenderControl = 8,
    LK_ProxyGroup = 9,
    LK_RenderControl = 10,
    LK_Queue = 11,
    LK_QueueOutput = 12,
    LK_FarmControl = 16,
    LK_Layout = 18,
    LK_Viewer = 19,
    LK_PlayerControl = 20,
};

// The class names under which the objects at key 0 carry their live marks.
namespace LuaObjClass {
constexpr const char* App = "App_Plx";
constexpr const char* Project = "PlxProject";
constexpr const char* MediaItem = "Thumb_Item"; // media items and subs
constexpr const char* Track = "_TrackM";
constexpr const char* Clip = "_ClipM"; // clips of a track; their versions are reached through them
constexpr const char* Playlist = "_trackPlaylist";
constexpr const char* Queue = "_Queue3";
constexpr const char* QueueOutput = "_Queue3Out";
constexpr const char* ProxyGroup = "_proxyGroup";
// Kind 18 resolves to the layout: a player-layout control (kind 18 too, key 0 a project) given
// where a layout is asked resolves to nothing.
constexpr const char* Layout = "PlayerLayout_Layout";
constexpr const char* Viewer = "layoutViewer";
} // namespace LuaObjClass

// Pushes a new object table for object (null: the null object) marked as className, with the
// methods (ending with a null name) in order and the kind code. In a state that runs a project
// file, the methods are those a project file may call (LuaProjectFileCalls.h).
void PushObjectTable(lua_State* L, const void* object, const char* className, const luaL_Reg* methods,
                     uintptr_t kind);

// The object that argument 1 of a method stands for, after the count test (at least minArgs
// arguments) and the handle test; null when the method must do nothing, and then
// LastScriptResult is 0 unless keepLast. May raise (indexing argument 1).
void* MethodSelf(lua_State* L, int minArgs, const char* className, bool keepLast = false);

// An object argument (another table) as a method reads it.
struct LuaObjArg {
    enum Status {
        NotTable,  // not a table at all: the method may choose another form of the call
        WrongKind, // a table whose "luaobjid" is none of the kinds asked
        Gone,      // a table of an asked kind whose handle names no live object of the class
        Ok,
    };
    Status status = NotTable;
    uintptr_t kind = 0;     // the kind read, for Ok, Gone and WrongKind
    void* object = nullptr; // for Ok
};
// Reads argument index as an object of one of the kinds (0-terminated list), each kind resolved
// to the class that classOf gives. May raise (a "luaobjid" or key 0 behind a metamethod).
LuaObjArg ReadObjectArg(lua_State* L, int index, const uintptr_t* kinds,
                        const char* (*classOf)(uintptr_t kind));

// The class of an object at key 0 for the kinds the application table accepts as arguments.
const char* LuaObjClassOfKind(uintptr_t kind);

// Prints one of the frame's argument messages ("Par 2 not cut\n", ...) to the process console.
void PrintArgMessage(const char* message);

// Number tests as every method makes them: numbers and numeric strings count; integers are
// truncated toward zero, frame values read from the model are rounded (halves up).
bool IsNumberArg(lua_State* L, int index);
int64_t IntegerArg(lua_State* L, int index);
int64_t RoundFrame(double value);
// Text arguments: Lua strings only (a number is no text).
bool IsTextArg(lua_State* L, int index);

// Sets LastScriptResult to an object's address or to a number.
void SetLastResultObject(const void* object);
void SetLastResultNumber(int64_t value);

// The returns and argument reads that the table methods share.
// No value: LastScriptResult 0 and nothing pushed.
int ReturnNothing();
// An integer argument (as IntegerArg) clamped into the int32_t range.
int32_t Int32Arg(lua_State* L, int index);
// A number, kept as the last result as well.
int ReturnNumber(lua_State* L, int64_t value);
// An object's table, its address kept as the last result; nothing when the object is null.
template <class Object> int ReturnObject(lua_State* L, Object* object, void (*push)(lua_State*, Object*)) {
    SetLastResultObject(object);
    if (!object) return 0;
    push(L, object);
    return 1;
}
// The optional name of a create method: the second argument when it is text, else null.
const char* OptionalNameArg(lua_State* L);
