#pragma once
// How a recording setter of the raw Lua object API stores its undo and redo texts. Every
// recording setter goes through RecordSetter, so the order of the steps is the same everywhere:
//   1. when recording: the text that sets the value in effect back goes to AddUndoScript;
//   2. the change, through the model's own operation;
//   3. when recording: the value in effect is read again (clamping or rounding may have changed
//      it) and the text that sets it goes to AddRedoScript; when the change failed, the pair
//      just made is taken back with DropLastUndoPair;
//   4. the result is the value read in step 3 when recording, else the value asked.
// A method "records" only when the global "pallexUndoEnabled" is true when it runs.
//
// Threads: main thread only (the edit history has no lock).
#include "project/EditHistory.h"

#include <string>

struct lua_State;

// Whether the global "pallexUndoEnabled" is true now. Every recording setter calls it before it
// changes anything, with or without recording: when the project of the object at argument 1 is not
// open for edit, it refuses the edit as the user interface does (the lock indicator flashes) and
// raises the refusal, which the table method's frame (LuaObjectFrame.cpp) turns into a call that
// answers nothing. May raise (that, or a global behind a metamethod): call it before any C++
// object with a destructor is alive.
bool LuaRecordingOn(lua_State* L);
// Whether the value at index is the error value of a refused edit.
bool IsLuaEditRefusal(lua_State* L, int index);

template <class Value> struct RecordedChange {
    bool changed; // the change took
    Value value;  // the value to return
};

// read(): the value in effect. apply(asked): makes the change, false when it failed.
// script(value): the Lua text that sets that value; empty when the object cannot be reached from
// App(), which stores no text and so empties the history.
template <class Value, class Read, class Apply, class Script>
RecordedChange<Value> RecordSetter(bool recording, const Value& asked, Read read, Apply apply,
                                   Script script) {
    auto store = [](void (*add)(const char*), const std::string& text) {
        add(text.empty() ? nullptr : text.c_str());
    };
    if (recording) store(AddUndoScript, script(read()));
    const bool changed = apply(asked);
    if (!recording) return {changed, asked};
    Value now = read();
    store(AddRedoScript, script(now));
    // The redo text is stored first even for a failed change, so that the pair leaves as a whole.
    if (!changed) DropLastUndoPair();
    return {changed, now};
}
