#pragma once
// What the native windows need of the subsystems above them: the tool windows that take input
// events, the main window and script window handles, the project's media folder and the poll that
// imports dropped files. Those subsystems fill these in; until they do, no tool window takes an
// event and dropped files stay with their window.
//
// Threads: main thread, except the drop poll's own thread.
#include "platform/WindowMessages.h"

#include <cstdint>

class Window;
struct InputEvent;

// A tool window's event handler: true when it took the event. `slots` are the 512 input slots of
// the window (already updated with the event), null for the tick (code 384).
using ToolWindowHandler = bool (*)(void* toolWindow, NativeHandle handle, InputEvent* slots, uint64_t code);
// Registers a tool window (registration order is offer order); registering it again replaces its
// native handle and handler.
void RegisterToolWindow(void* toolWindow, NativeHandle handle, ToolWindowHandler handler);
void UnregisterToolWindow(void* toolWindow);
// Offers one event to the tool windows of the handle until one takes it. False when none took it
// or none is registered.
bool DispatchWindowEvent(NativeHandle handle, InputEvent* slots, uint64_t code, int reserved);

// The main window, set by the application when it opens it (0 before): owner of the requesters.
extern NativeHandle MainWindowHandle;
// The scripting library's message window of the main thread, stored by the main loop.
extern NativeHandle ScriptWindowHandle;
// The current project's media folder (heap text owned by the project document), null until known.
extern char* ProjectMediaFolder;

// One pass of the drop poll over the window's queue of dropped files; installed by the views,
// which sort the names into their pending store. Called on the poll thread.
using FileDropBatch = void (*)(Window* window);
void SetFileDropBatch(FileDropBatch batch);
// Once per process: starts the thread that every 100 ms runs the batch over the window. Nothing
// when it runs already. True when the poll reads this window (started now or before).
bool StartFileDropPoll(Window* window);
// Stops the poll thread (waiting up to 10 s); nothing when none runs.
void StopFileDropPoll();
